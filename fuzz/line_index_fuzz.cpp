// The viewer's line searches over long line tables: each input byte is a run of
// lines of one kind (its low two bits) and a length that grows fast with its
// high bits, so a few bytes reach the quarter million lines that use every
// level of the summary.
#include <cstdint>
#include <vector>

#include "line_index_check.h"

namespace {

// Just past the 64^3 lines where the summary takes its fourth level.
constexpr size_t MAX_LINES = (size_t{1} << 18) + (size_t{1} << 13);
char hidden_line[] = "Hx";
char plain_line[] = " x";
char page_break_line[] = "Plabel";
char bright_line[] = "Bx";
char* const LINE_KINDS[] = {hidden_line, plain_line, page_break_line, bright_line};

// 1..32 lines; a length near a power of two from 64 to 4096 lines, either
// side of it; or, for the four byte values at the top, 2^18 lines. A table of
// 2^18 lines costs milliseconds to index, so few inputs pay for one.
size_t run_length(unsigned char byte) {
    unsigned size = byte >> 2;  // 0..63
    if (size < 32) return size + 1;
    if (size == 63) return size_t{1} << 18;
    unsigned step = size - 32;  // 0..30: 64 << (step / 5), and -2..+2 of it
    return (size_t{64} << (step / 5)) + (step % 5) - 2;
}

// The table's pointers as plain stores, without coverage or sanitizer checks:
// the searches under test read them, checked. Static, so that a long table
// costs no fresh pages.
char* table[MAX_LINES + 2];

__attribute__((no_sanitize("coverage"), no_sanitize("address"), no_sanitize("undefined"), noinline)) void fill_run(
    size_t start, size_t length, char* line) {
    for (size_t k = start; k < start + length; ++k) table[k] = line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<size_t> places;
    places.clear();
    size_t count = 0;
    for (size_t i = 0; i < size && count < MAX_LINES; ++i) {
        size_t start = count;
        size_t length = run_length(data[i]);
        if (length > MAX_LINES - start) length = MAX_LINES - start;
        fill_run(start, length, LINE_KINDS[data[i] & 3]);
        count += length;
        // Either side of every run boundary, and the run's middle.
        for (size_t place : {start == 0 ? 0 : start - 1, start, start + 1, start + length / 2}) places.push_back(place);
    }
    table[count] = nullptr;
    table[count + 1] = nullptr;
    check_line_index(table, count, places);
    return 0;
}
