// Chapter loading and split_lines on arbitrary bytes: a chapter file is written
// from the input, loaded and cut into lines, and the lines are compared with a
// plain model of the format; the viewer's line searches are checked over them,
// and the lines --check finds wrapping on paper against the page model's
// reading of the whole printout.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "line_index_check.h"
#include "manual/chapter_model.h"
#include "pc/printer_page.h"
#include "platform/heap/heap.h"
#include "manual/manual_files.h"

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

struct wide_printed_line {
    size_t line;
    size_t columns;
    bool operator==(const wide_printed_line&) const = default;
};

// The lines that wrap on paper, read by the page model glyph by glyph from the
// chapter's whole printout as printing writes it: the line and the widest
// column its glyphs reach, plus one.
std::vector<wide_printed_line> wrapping_lines(const chapter_model& chapter) {
    std::string printout;
    std::vector<size_t> line_ends;
    for (size_t i = 0; i < chapter.line_count; ++i) {
        const char* pieces[MAX_LINE_PIECES] = {};
        int count = line_print_pieces(chapter.line_table[i], pieces);
        for (int p = 0; p < count; ++p) printout += pieces[p];
        line_ends.push_back(printout.size());
    }
    page_reader reader;
    page_reader_start(&reader, reinterpret_cast<const unsigned char*>(printout.data()), printout.size());
    std::vector<wide_printed_line> wide;
    placed_glyph glyph;
    for (size_t i = 0; i < chapter.line_count; ++i) {
        size_t widest = 0;
        while (page_reader_next_before(&reader, line_ends[i], &glyph)) widest = std::max(widest, glyph.unwrapped_column + 1);
        if (widest > static_cast<size_t>(WIDE_COLUMNS)) wide.push_back({i, widest});
    }
    return wide;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    make_fuzz_dir();
    // Names are taken beneath the manual's directory, as the reader takes them.
    fuzz_check(!failure_known(manual_dir_open(fuzz_path(".").c_str())), "the scratch directory is the manual's");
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

    std::vector<wide_printed_line> wide_want = wrapping_lines(chapter);
    printed_columns_reading paper;
    printed_columns_start(&paper, &chapter);
    std::vector<wide_printed_line> wide_got;
    for (size_t i = 0; i < count; ++i) {
        size_t columns = printed_columns_of_wrapping(&paper, i, chapter.line_table[i], chapter_line_size(&chapter, i));
        if (columns > 0) wide_got.push_back({i, columns});
    }
    fuzz_check(wide_got == wide_want, "the lines that wrap on paper, as the page model reads the whole printout");

    std::vector<size_t> every_place;
    for (size_t i = 0; i < count; ++i) every_place.push_back(i);
    check_line_index(table, count, every_place);

    chapter_free(&chapter);
    fuzz_check(heap_live_blocks() == blocks_before, "the chapter gives back its blocks");
    return 0;
}
