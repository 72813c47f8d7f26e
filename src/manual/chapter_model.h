// One loaded chapter, as everything that reads a chapter takes it: the viewer,
// --open, printing, --check and --find. It holds the chapter's text, its line
// table over that text, the line count and the index of shown lines and page
// breaks, and answers for every line its kind, its text and its page label.
// A chapter is loaded once per use and freed once, the line table before the
// text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "manual/line_index.h"
#include "manual/line_rules.h"
#include "pc/printer_page.h"
#include "manual/manual_files.h"

struct chapter_model {
    char* chapter_text;  // the file as text mode read it, with a string end
    char** line_table;   // the lines, pointing into chapter_text
    size_t line_count;   // entries before the table's end marker
    line_index index;    // shown lines and page breaks, for moves and labels
};

// Loads file_name (load_chapter_text, then split_lines). False with nothing
// allocated when the file cannot be read or memory runs out: the chapter
// cannot be accessed. *file (when given) tells how the name was found. The
// index answers by walking the table until chapter_index_lines builds its
// summary, so that printing and a search without a hit pay nothing for it.
bool chapter_load(chapter_model* chapter, const char* file_name, manual_file* file = nullptr);
// The batch modes' words for a chapter that chapter_load could not load:
// "cannot access chapter: NAME", and why where an archive's member could not
// be unpacked (": too large").
std::string cannot_access_chapter(const char* file_name, const manual_file& file);
// The same over a text that read_chapter_text gave; the chapter owns it once
// this succeeds. False, the text left as it was and its caller's, when there is
// no memory for the line table.
bool chapter_from_text(chapter_model* chapter, char* chapter_text);
// Builds the index's summary, after which moves and labels cost the same
// whatever the chapter's length: the viewer, --open and --find at their first
// label. Once per chapter; without memory for it the index goes on walking.
void chapter_index_lines(chapter_model* chapter);
// Frees the line table, then the text. A chapter that was never loaded, or is
// freed already, is left alone.
void chapter_free(chapter_model* chapter);

// What line i (below line_count) is, as the viewer and the printer take it.
inline line_kind chapter_line_kind(const chapter_model* chapter, size_t line) {
    return kind_of_line(chapter->line_table[line]);
}
// The line's text, after its code (a page-break line's text is its label).
inline const char* chapter_line_text(const chapter_model* chapter, size_t line) {
    return line_text(chapter->line_table[line]);
}
// The bytes of the line, its code included (0 for a line with no characters):
// each line ends where the next begins, its line end turned string end.
inline size_t chapter_line_size(const chapter_model* chapter, size_t line) {
    if (line + 1 < chapter->line_count) {
        return static_cast<size_t>(chapter->line_table[line + 1] - chapter->line_table[line]) - 1;
    }
    return std::strlen(chapter->line_table[line]);
}
// The page label of line i: the text of the first page-break line at or after
// it, or null when none follows. The page-break line it comes from in *from
// (when given).
const char* chapter_page_label(const chapter_model* chapter, size_t line, size_t* from = nullptr);
// The same for lines asked in increasing order, as a search meets them:
// *cursor (LABEL_CURSOR_START before the first line) keeps the page break found
// for the line before, so that a pass over the chapter walks it once, with or
// without the index's summary.
constexpr size_t LABEL_CURSOR_START = SIZE_MAX;
const char* chapter_page_label_onward(const chapter_model* chapter, size_t line, size_t* cursor);

// One byte looked for in a text by a pass over its lines in order: the answer
// of one memchr over the rest of the text is kept for the lines up to it, so
// that the pass reads the text once, not once per line.
struct byte_finder {
    const char* next;  // the byte's first place at or after the last ask; end when none
    const char* end;
    char byte;
};
void byte_finder_start(byte_finder* finder, const char* begin, const char* end, char byte);
// The byte's first place in [from, to), or null. from never goes back from one
// ask to the next, and to is at most the text's end.
inline const char* byte_finder_in(byte_finder* finder, const char* from, const char* to) {
    if (finder->next < from) {
        const void* found = std::memchr(from, finder->byte, static_cast<size_t>(finder->end - from));
        finder->next = found != nullptr ? static_cast<const char*>(found) : finder->end;
    }
    return finder->next < to ? finder->next : nullptr;
}

// The chapter's printout as printing writes it, read by the printer page model
// for the lines that wrap on paper: printer codes take no column, a backspace
// steps back, and ESC W at a line's end takes the line's CR as its parameter,
// so that the next line goes on from that column. Not part of loading: only
// --check asks, line by line as it walks the chapter.
struct printed_columns_reading {
    const chapter_model* chapter;
    page_reader reader;    // where the lines read so far leave the paper
    // The bytes the next line may have (its code and text) without a glyph
    // past WIDE_COLUMNS: ROOM_AT_MARGIN when the paper is at the left margin,
    // less when a line before carried its column on, below 0 for none.
    ptrdiff_t room;
    byte_finder codes;     // ESC, which begins every printer code
    std::string printed;   // a line with a printer code, read with its line end
};
constexpr ptrdiff_t ROOM_AT_MARGIN = WIDE_COLUMNS - static_cast<ptrdiff_t>(PRINT_INDENT);
void printed_columns_start(printed_columns_reading* reading, const chapter_model* chapter);
// The page model's reading of the line, for printed_columns_of_wrapping.
size_t printed_columns_read(printed_columns_reading* reading, size_t line);
// The columns line's glyphs reach on paper when that is past WIDE_COLUMNS, where
// the line wraps; 0 when it does not wrap. Asked for every line in order, from
// the first; begin and size are the line's (line_table[line], chapter_line_size).
inline size_t printed_columns_of_wrapping(printed_columns_reading* reading, size_t line, const char* begin,
                                          size_t size) {
    // No byte puts more than one glyph, so a line without a printer code that
    // has the room for its bytes does not wrap, and its CR (or form feed) takes
    // the paper back to the left margin: its bytes are not read.
    if (static_cast<ptrdiff_t>(size) <= reading->room && reading->codes.next >= begin + size) {
        if (reading->room != ROOM_AT_MARGIN) reading->room = ROOM_AT_MARGIN;
        return 0;
    }
    return printed_columns_read(reading, line);
}
