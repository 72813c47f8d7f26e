// The one matcher of the manual, for --find, the viewer's search and the
// menu's: a fixed string (in the code page in use, not a pattern), case
// ignored as that page's fold table has it (ASCII's pairs, its own letters),
// found in the text of shown
// lines only (plain, bright, accent: never in a hidden line, a page label or a
// line code), the whole text, past the screen's 75 columns too. No occurrence
// spans two lines.
//
// The scan runs over the chapter's text as one block (the lines are string ends
// apart): sixteen bytes at a time folded as they are compared when the text's
// letters are ASCII, else a window of it at a time folded to one case and
// searched with memmem; the line is found around each hit, so the cost does
// not grow with the number of lines, and the occurrences a caller highlights
// are those the scan found.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "manual/chapter_model.h"

// The text to find, folded, and the window its scans fold the chapter into.
struct text_search {
    std::string needle;  // folded; never empty
    bool any_case;       // the needle has a letter with a case
    bool all_pairs;      // ... and one of a code page pair beyond ASCII
    char* window;        // the chapter's text folded, for all_pairs only
    size_t window_size;
};

// False when text is empty or the window cannot be allocated (nothing is held then).
bool text_search_begin(text_search* search, std::string_view text);
void text_search_end(text_search* search);

// One scan over lines [first_line, end_line) of a chapter.
struct search_scan {
    const text_search* search;
    const chapter_model* chapter;
    const char* text;     // the chapter's text; every line points into it
    size_t length;        // up to the last line's string end
    size_t at;            // where the scan goes on, from text
    size_t end;           // where it stops
    size_t window_start;  // the window holds text[window_start, window_end) folded
    size_t window_end;
    size_t line;      // the line of the last hit
    size_t line_end;  // that line's string end, from text, while its occurrences are asked for
};

void search_scan_begin(search_scan* scan, const text_search* search, const chapter_model* chapter, size_t first_line,
                       size_t end_line);
// The scan goes on to end_line instead (before it or past it).
void search_scan_limit(search_scan* scan, size_t end_line);

// The next line whose shown text holds the needle: its index and where its
// first occurrence starts in the line's text. False when there is none.
bool search_next_line(search_scan* scan, size_t* line, size_t* occurrence);
// The next occurrence in the same line, after the one last given (occurrences
// do not overlap); false when the line has no more. The next search_next_line
// goes on after it.
bool search_next_in_line(search_scan* scan, size_t* occurrence);

// a and b are the same text when case is ignored as the matcher ignores it.
bool same_text_ignoring_case(std::string_view a, std::string_view b);
