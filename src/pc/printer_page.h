// Where a PC printer puts each byte of its stream: pages of 66 lines, up to 132
// columns, the printer codes of a dot-matrix printer. Pure: no system calls, so
// the renderer, the spooler binding and the fuzz target share one reading.
#pragma once

#include <cstddef>

constexpr int PAGE_LINES = 66;      // 11 inches at 6 lines per inch
constexpr int NARROW_COLUMNS = 80;  // 8 inches at 10 characters per inch
constexpr int WIDE_COLUMNS = 132;   // the widest a printout is condensed to

struct printer_modes {
    bool bold;
    bool double_strike;
    bool italic;
    bool underline;
};

// One glyph on paper.
struct placed_glyph {
    size_t page;         // from 0
    int line;            // 0..PAGE_LINES-1
    int column;          // 0..WIDE_COLUMNS-1
    unsigned char byte;  // code page 437
    printer_modes modes;
    // The column on paper without an end: from WIDE_COLUMNS on, the glyph went
    // to the next line because the line was full.
    size_t unwrapped_column;
};

// Reading position in one printout's bytes; modes start reset.
struct page_reader {
    const unsigned char* bytes;
    size_t count;
    size_t at;
    size_t page;
    int line;
    int column;
    size_t unwrapped_column;  // column, but never wrapped
    // The page was reached by running past its predecessor's last line and has
    // had nothing since: a form feed now ends nothing more.
    bool fresh_by_overflow;
    bool dash_pending;  // ESC - with a bad n: the '-' is still to be put
    printer_modes modes;
    // The sheet the manual page being read began on: the page a form feed
    // moved to, or the first. A manual page is what lies between two form feeds.
    size_t manual_page_sheet;
};

void page_reader_start(page_reader* reader, const unsigned char* bytes, size_t count);
// The printout goes on in bytes: the reader reads them next, from the page,
// line, column and modes it stands at. A printer code cut by the end of the
// earlier bytes is read as cut off by the printout's end.
void page_reader_feed(page_reader* reader, const unsigned char* bytes, size_t count);
// The next glyph put on paper, in stream order; false once the bytes run out.
bool page_reader_next(page_reader* reader, placed_glyph* glyph);
// The same, taking only what starts before the byte at end: the reader then
// stands where that byte lands (page, line, manual page).
bool page_reader_next_before(page_reader* reader, size_t end, placed_glyph* glyph);

// Reads on up to the byte at end as page_reader_next_before does, glyph by
// glyph; returns the widest unwrapped column the glyphs took, plus one (0 when
// none was put).
size_t page_reader_widest_before(page_reader* reader, size_t end);

struct printout_layout {
    size_t pages;  // 0: nothing was put on paper
    int columns;   // NARROW_COLUMNS..WIDE_COLUMNS: what the widest line needs
};
printout_layout measure_printout(const unsigned char* bytes, size_t count);
