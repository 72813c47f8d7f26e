// The viewer's line searches over long line tables: each input byte is a run of
// lines of one kind (its low two bits) and a length that grows fast with its
// high bits, so a few bytes reach the half million lines that use every level
// of the summary.
#include <cstdint>
#include <vector>

#include "line_index_check.h"

namespace {

constexpr size_t MAX_LINES = size_t{1} << 19;
char hidden_line[] = "Hx";
char plain_line[] = " x";
char page_break_line[] = "Plabel";
char bright_line[] = "Bx";
char* const LINE_KINDS[] = {hidden_line, plain_line, page_break_line, bright_line};

size_t run_length(unsigned char byte) {
    unsigned size = byte >> 2;  // 0..63
    return size < 32 ? size + 1 : size_t{1} << (size - 32 < 19 ? size - 32 : 19);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Kept from one input to the next: a long table then costs no fresh pages.
    static std::vector<char*> table;
    static std::vector<size_t> places;
    table.clear();
    places.clear();
    for (size_t i = 0; i < size && table.size() < MAX_LINES; ++i) {
        size_t start = table.size();
        size_t length = run_length(data[i]);
        if (length > MAX_LINES - start) length = MAX_LINES - start;
        table.insert(table.end(), length, LINE_KINDS[data[i] & 3]);
        // Either side of every run boundary, and the run's middle.
        for (size_t place : {start == 0 ? 0 : start - 1, start, start + 1, start + length / 2}) places.push_back(place);
    }
    size_t count = table.size();
    table.push_back(nullptr);
    table.push_back(nullptr);
    check_line_index(table.data(), count, places);
    return 0;
}
