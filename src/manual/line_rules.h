// What a chapter line is, for everything that reads a chapter: the viewer, the
// printer, --check and --find. A line's first character is its line code; the
// code gives its kind, the rest is its text, and a page-break line's text is the
// label of the page it closes. The limits the viewer and the printer apply to a
// line are defined here too.
#pragma once

#include <cstddef>

constexpr char LINE_HIDDEN = 'H';
constexpr char LINE_PAGE_BREAK = 'P';
constexpr char LINE_BRIGHT = 'B';
constexpr char LINE_ACCENT = 'C';

enum line_kind : int { LINE_KIND_HIDDEN, LINE_KIND_PAGE_BREAK, LINE_KIND_BRIGHT, LINE_KIND_ACCENT, LINE_KIND_PLAIN };

// The screen shows the first 75 characters of a text (columns 5 to 79) and the
// first 6 of a page label (columns 74 to 79); the printer puts 6 blanks before
// each printed line.
constexpr size_t SHOWN_TEXT_MAX = 75;
constexpr size_t PAGE_LABEL_MAX = 6;
constexpr size_t PRINT_INDENT = 6;

// Codes are case-sensitive; any other code, and a line with no characters at
// all, make a plain line.
inline line_kind kind_of_line(const char* line) {
    switch (line[0]) {
        case LINE_HIDDEN:
            return LINE_KIND_HIDDEN;
        case LINE_PAGE_BREAK:
            return LINE_KIND_PAGE_BREAK;
        case LINE_BRIGHT:
            return LINE_KIND_BRIGHT;
        case LINE_ACCENT:
            return LINE_KIND_ACCENT;
        default:
            return LINE_KIND_PLAIN;
    }
}

// Hidden lines take no row on the screen; every other line does, page breaks too.
inline bool is_shown_line(const char* line) { return kind_of_line(line) != LINE_KIND_HIDDEN; }
inline bool is_page_break_line(const char* line) { return kind_of_line(line) == LINE_KIND_PAGE_BREAK; }
// Whose text the screen shows: plain, bright and accent lines.
inline bool shows_text(const char* line) {
    line_kind kind = kind_of_line(line);
    return kind != LINE_KIND_HIDDEN && kind != LINE_KIND_PAGE_BREAK;
}

// The text of a line: what follows its code. A line with no characters at all
// has no code and an empty text.
inline const char* line_text(const char* line) { return line[0] == '\0' ? line : line + 1; }
// A page-break line's label is its text.
inline const char* page_label(const char* page_break_line) { return line_text(page_break_line); }

// What a line is on paper, in order: a page-break line a form feed alone, any
// other line six blanks, its text and CR LF. Returns how many pieces (1 or 3).
constexpr int MAX_LINE_PIECES = 3;
inline constexpr char PRINT_INDENT_TEXT[] = "      ";
static_assert(sizeof PRINT_INDENT_TEXT - 1 == PRINT_INDENT);
inline int line_print_pieces(const char* line, const char* pieces[MAX_LINE_PIECES]) {
    if (kind_of_line(line) == LINE_KIND_PAGE_BREAK) {
        pieces[0] = "\f";
        return 1;
    }
    pieces[0] = PRINT_INDENT_TEXT;
    pieces[1] = line_text(line);
    pieces[2] = "\r\n";
    return 3;
}

// A code that means what it says: H, P, B, C or the blank.
inline bool is_usual_line_code(char code) {
    return code == LINE_HIDDEN || code == LINE_PAGE_BREAK || code == LINE_BRIGHT || code == LINE_ACCENT || code == ' ';
}
