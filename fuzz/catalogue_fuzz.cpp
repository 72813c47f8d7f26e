// The catalogue reader on arbitrary bytes: MANUAL.INF is written from the input,
// read, compared entry by entry with a plain model of the format, and freed.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "manual/catalogue.h"
#include "platform/heap/heap.h"
#include "manual/manual_files.h"

namespace {

constexpr size_t READ_AT_MOST = CATALOGUE_LINE_LIMIT - 1;

using entry = std::pair<std::string, std::string>;

// A line as the table keeps it: up to its line end or a NUL byte.
std::string stored(const std::string& line) { return line.substr(0, line.find_first_of(std::string("\n\0", 2))); }

bool starts_with_end(const std::string& line) {
    if (line.size() < 3) return false;
    for (int i = 0; i < 3; ++i) {
        char c = line[static_cast<size_t>(i)];
        if (c == '\0' || (c | 0x20) != "end"[i]) return false;
    }
    return true;
}

struct model_reader {
    const std::string& data;
    size_t at;
};

// Like a C line read: at most 49 characters, stopping after a line feed.
bool model_read_line(model_reader* reader, std::string* line) {
    if (reader->at == reader->data.size()) return false;
    size_t length = 0;
    while (length < READ_AT_MOST && reader->at + length < reader->data.size() &&
           reader->data[reader->at + length++] != '\n') {}
    *line = reader->data.substr(reader->at, length);
    reader->at += length;
    return true;
}

std::vector<entry> catalogue_model(const std::string& data) {
    std::vector<entry> entries;
    model_reader reader{data, 0};
    std::string line;
    while (entries.size() < static_cast<size_t>(MAX_CHAPTERS) && model_read_line(&reader, &line) &&
           !starts_with_end(line)) {
        std::string file_name = stored(line);
        std::string title = model_read_line(&reader, &line) ? stored(line) : file_name;
        entries.emplace_back(file_name, title);
    }
    return entries;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    make_fuzz_dir();
    // Names are taken beneath the manual's directory, as the reader takes them.
    fuzz_check(!failure_known(manual_dir_open(fuzz_path(".").c_str())), "the scratch directory is the manual's");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    write_fuzz_file("MANUAL.INF", data, size);
    long blocks_before = heap_live_blocks();
    fuzz_check(load_catalogue_from("MANUAL.INF") == -1, "a catalogue that opens gives -1");
    std::vector<entry> want = catalogue_model(text_mode_model(data, size));
    fuzz_check(chapter_count == static_cast<int16_t>(want.size()), "the number of entries");
    for (int16_t i = 0; i < chapter_count; ++i) {
        const chapter& got = chapter_table[i];
        fuzz_check(got.file_name != nullptr && got.title != nullptr, "both strings of an entry exist");
        fuzz_check(want[static_cast<size_t>(i)].first == got.file_name, "file name as the catalogue gives it");
        fuzz_check(want[static_cast<size_t>(i)].second == got.title, "title as the catalogue gives it");
    }
    fuzz_check(heap_live_blocks() == blocks_before + 2 * chapter_count, "two heap blocks per entry");
    free_catalogue();
    fuzz_check(heap_live_blocks() == blocks_before, "the catalogue gives back every block");
    return 0;
}
