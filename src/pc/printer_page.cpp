#include "pc/printer_page.h"

#include <cstdint>

namespace {

constexpr unsigned char BS = 8;
constexpr unsigned char LF = 10;
constexpr unsigned char FF = 12;
constexpr unsigned char CR = 13;
constexpr unsigned char SO = 14;
constexpr unsigned char SI = 15;
constexpr unsigned char DC2 = 18;
constexpr unsigned char DC4 = 20;
constexpr unsigned char ESC = 27;

// Codes that take one parameter byte and change nothing the page shows.
constexpr char SWALLOWED_WITH_PARAMETER[] = "W!x3AJCp";
// Codes of one letter that change nothing the page shows.
constexpr char SWALLOWED[] = "0289MPg";

bool listed(const char* list, unsigned char byte) {
    for (const char* p = list; *p != '\0'; ++p) {
        if (static_cast<unsigned char>(*p) == byte) return true;
    }
    return false;
}

void next_line(page_reader* reader) {
    reader->fresh_by_overflow = false;
    if (++reader->line < PAGE_LINES) return;
    reader->line = 0;
    reader->page++;
    reader->fresh_by_overflow = true;
}

// An overflow followed at once by a form feed ends one page, not two.
void form_feed(page_reader* reader) {
    if (!reader->fresh_by_overflow) {
        reader->page++;
        reader->line = 0;
    }
    reader->fresh_by_overflow = false;
    reader->column = 0;
    reader->unwrapped_column = 0;
    reader->manual_page_sheet = reader->page;
}

void place(page_reader* reader, unsigned char byte, placed_glyph* glyph) {
    if (reader->column >= WIDE_COLUMNS) {
        reader->column = 0;
        next_line(reader);
    }
    *glyph = {reader->page, reader->line, reader->column, byte, reader->modes, reader->unwrapped_column};
    reader->column++;
    reader->unwrapped_column++;
    reader->fresh_by_overflow = false;
}

// ESC - n: 1 or '1' underline on, 0 or '0' off. False when n is no such byte.
bool underline_code(page_reader* reader) {
    if (reader->at >= reader->count) return false;
    unsigned char n = reader->bytes[reader->at];
    if (n != 0 && n != 1 && n != '0' && n != '1') return false;
    reader->modes.underline = n == 1 || n == '1';
    reader->at++;
    return true;
}

// After ESC: true when the code was taken whole; false when ESC is to print as
// its glyph (what follows is then read as ordinary bytes).
bool printer_code(page_reader* reader) {
    if (reader->at >= reader->count) return false;
    unsigned char code = reader->bytes[reader->at];
    printer_modes& modes = reader->modes;
    switch (code) {
        case '@':
            modes = printer_modes{};
            break;
        case 'E':
            modes.bold = true;
            break;
        case 'F':
            modes.bold = false;
            break;
        case 'G':
            modes.double_strike = true;
            break;
        case 'H':
            modes.double_strike = false;
            break;
        case '4':
            modes.italic = true;
            break;
        case '5':
            modes.italic = false;
            break;
        case '-':
            reader->at++;
            if (underline_code(reader)) return true;
            reader->dash_pending = true;
            return false;
        default:
            if (listed(SWALLOWED_WITH_PARAMETER, code)) {
                reader->at++;
                // A parameter cut off by the printout's end is simply missing.
                if (reader->at < reader->count) reader->at++;
                return true;
            }
            if (!listed(SWALLOWED, code)) return false;
    }
    reader->at++;
    return true;
}

}  // namespace

void page_reader_start(page_reader* reader, const unsigned char* bytes, size_t count) {
    *reader = page_reader{};
    reader->bytes = bytes;
    reader->count = count;
}

void page_reader_feed(page_reader* reader, const unsigned char* bytes, size_t count) {
    reader->bytes = bytes;
    reader->count = count;
    reader->at = 0;
}

bool page_reader_next(page_reader* reader, placed_glyph* glyph) {
    return page_reader_next_before(reader, reader->count, glyph);
}

bool page_reader_next_before(page_reader* reader, size_t end, placed_glyph* glyph) {
    if (end > reader->count) end = reader->count;
    if (reader->dash_pending) {
        reader->dash_pending = false;
        place(reader, '-', glyph);
        return true;
    }
    while (reader->at < end) {
        unsigned char byte = reader->bytes[reader->at++];
        switch (byte) {
            case CR:
                reader->column = 0;
                reader->unwrapped_column = 0;
                continue;
            case LF:
                next_line(reader);
                continue;
            case FF:
                form_feed(reader);
                continue;
            case BS:
                if (reader->column > 0) reader->column--;
                if (reader->unwrapped_column > 0) reader->unwrapped_column--;
                continue;
            case SO:
            case SI:
            case DC2:
            case DC4:
                continue;
            case ESC:
                if (printer_code(reader)) continue;
                break;
            default:
                break;
        }
        place(reader, byte, glyph);
        return true;
    }
    return false;
}

namespace {

// A byte that is put as its glyph whatever the reader's state, unless a '-'
// is still to be put first.
constexpr uint32_t CONTROL_BYTES = 1u << BS | 1u << LF | 1u << FF | 1u << CR | 1u << SO | 1u << SI | 1u << DC2 |
                                   1u << DC4 | 1u << ESC;
bool plain_glyph_byte(unsigned char byte) { return byte >= 32 || ((CONTROL_BYTES >> byte) & 1) == 0; }

// How many bytes from bytes[0] on are glyphs whatever the reader's state (no
// printer code, control or backspace among them). Blocks of text without a byte
// below 32 are passed in vector code.
size_t page_plain_run(const unsigned char* bytes, size_t count) {
    constexpr size_t BLOCK = 32;
    size_t run = 0;
    for (; run + BLOCK <= count; run += BLOCK) {
        unsigned char low = 0;  // counted, not or-ed: that is what the compiler vectorises
        for (size_t j = 0; j < BLOCK; ++j) low += bytes[run + j] < 32;
        if (low != 0) break;
    }
    while (run < count && plain_glyph_byte(bytes[run])) run++;
    return run;
}

// Puts the run of count plain bytes at the reader's position as place() puts
// each of them, a full line at a time.
void place_run(page_reader* reader, size_t count) {
    while (count > 0) {
        if (reader->column >= WIDE_COLUMNS) {
            reader->column = 0;
            next_line(reader);
        }
        size_t room = static_cast<size_t>(WIDE_COLUMNS - reader->column);
        size_t taken = count < room ? count : room;
        reader->column += static_cast<int>(taken);
        reader->unwrapped_column += taken;
        reader->fresh_by_overflow = false;
        reader->at += taken;
        count -= taken;
    }
}

}  // namespace

size_t page_reader_widest_before(page_reader* reader, size_t end) {
    if (end > reader->count) end = reader->count;
    size_t widest = 0;
    placed_glyph glyph;
    for (;;) {
        // Runs of plain bytes, the bulk of any text, are put without a step per glyph.
        size_t run = 0;
        if (!reader->dash_pending && reader->at < end) run = page_plain_run(reader->bytes + reader->at, end - reader->at);
        if (run > 0) {
            place_run(reader, run);
            if (reader->unwrapped_column > widest) widest = reader->unwrapped_column;
            continue;
        }
        if (!page_reader_next_before(reader, end, &glyph)) return widest;
        if (glyph.unwrapped_column + 1 > widest) widest = glyph.unwrapped_column + 1;
    }
}

printout_layout measure_printout(const unsigned char* bytes, size_t count) {
    page_reader reader;
    page_reader_start(&reader, bytes, count);
    printout_layout layout{0, NARROW_COLUMNS};
    placed_glyph glyph;
    while (page_reader_next(&reader, &glyph)) {
        layout.pages = glyph.page + 1;
        if (glyph.column + 1 > layout.columns) layout.columns = glyph.column + 1;
    }
    return layout;
}
