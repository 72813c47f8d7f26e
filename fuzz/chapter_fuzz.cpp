// Chapter loading and split_lines on arbitrary bytes: a chapter file is written
// from the input, loaded and cut into lines, and the lines are compared with a
// plain model of the format; the viewer's line searches are checked over them.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "line_index_check.h"
#include "manual/chapter_model.h"
#include "platform/heap.h"
#include "platform/manual_files.h"

namespace {

// The lines a chapter file holds: its text up to a NUL byte, cut at each line
// feed; what follows the last line feed belongs to no line.
std::vector<std::string> expected_lines(const uint8_t* data, size_t size) {
    std::string text = text_mode_model(data, size);
    text = text.substr(0, text.find('\0'));
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    make_fuzz_dir();
    // Names are taken beneath the manual's directory, as the reader takes them.
    fuzz_check(manual_dir_open(fuzz_path(".").c_str()) == 0, "the scratch directory is the manual's");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    write_fuzz_file("chapter", data, size);
    long blocks_before = heap_live_blocks();
    chapter_model chapter;
    fuzz_check(chapter_load(&chapter, "chapter"), "a regular file loads");
    char* const* table = chapter.line_table;
    std::vector<std::string> want = expected_lines(data, size);
    size_t count = chapter.line_count;
    fuzz_check(count == want.size(), "the number of lines");
    fuzz_check(table[count] == nullptr, "the end marker is null");
    for (size_t i = 0; i < count; ++i) fuzz_check(want[i] == table[i], "each line, without its line end");
    fuzz_check(table[count + 1] == nullptr, "the entry after the end marker is null");

    std::vector<size_t> every_place;
    for (size_t i = 0; i < count; ++i) every_place.push_back(i);
    check_line_index(table, count, every_place);

    chapter_free(&chapter);
    fuzz_check(heap_live_blocks() == blocks_before, "the chapter gives back its blocks");
    return 0;
}
