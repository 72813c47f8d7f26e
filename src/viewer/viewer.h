// The chapter viewer: one chapter on the whole screen, moved through by lines
// and by twenty lines, with its page label and a print key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "manual/chapter_model.h"

constexpr int PAGE_FIRST_ROW = 3;
constexpr int PAGE_LAST_ROW = 23;
constexpr int PAGE_MOVE_LINES = 20;
constexpr int TEXT_COLUMN = 5;

// The state of one view: the loaded chapter and the line at the top of the page.
struct chapter_view {
    chapter_model chapter;
    ptrdiff_t top_line;  // never negative, never past the table's end
};

// The keys a pager's user reaches for (--keys less), off unless asked: Space
// and b page, Home/g and End/G go to the top and to the last page, q leaves,
// n finds the text searched last again.
void viewer_use_less_keys(bool on);

// A C name, so that the session fuzz target can tell the view's chapter from
// the others it loads.
extern "C" void view_chapter(int16_t chapter_index);
// The view as --open starts it: from start_line (a line table index, settled as
// Down settles: on it or the first shown line after it, else the table's last
// line), with the label field as the Downs from the top would leave it. -1: the
// chapter's top, as view_chapter. loaded (when given) is the chapter as --open
// loaded it already, a failed load included; the viewer frees it.
constexpr ptrdiff_t START_AT_TOP = -1;
// With found (the text a search of the manual found there), every occurrence
// on the first page is marked as the viewer's own search marks it.
void view_chapter_from(int16_t chapter_index, ptrdiff_t start_line, chapter_model* loaded = nullptr,
                       const std::string* found = nullptr);

// Where --open's WHERE after the letter puts the view in a chapter: a page label
// (code page 437, matched whole ignoring case as --find does) or, when no label
// matches, a line number of the chapter's file. The line to give
// view_chapter_from, or -1 when the chapter has no such label or line.
// line_only: place is a line number, never a label (PATH:LINE).
ptrdiff_t open_start_line(const chapter_model* chapter, const char* place, bool line_only = false);
// The same for a chapter of the catalogue, loaded for the question: false when
// it has no such label or line. A chapter that cannot be loaded gives true and
// START_AT_TOP: the viewer then shows its failure as usual. With loaded given,
// the chapter stays there for view_chapter_from (freed on false).
bool chapter_open_start(int16_t chapter_index, const char* place, ptrdiff_t* start_line,
                        chapter_model* loaded = nullptr, bool line_only = false);

// The moves, on top_line alone.
void step_forward(chapter_view* view);
void step_back(chapter_view* view);
void step_up(chapter_view* view);
// Where a view starts: the first shown line, or the table's end when there is none.
void start_at_first_shown_line(chapter_view* view);

// Rows 3 to 23 from top_line.
void draw_page(const chapter_view* view);
// An occurrence of a searched text on the page, from offset in its line's text.
struct page_mark {
    size_t line;
    size_t offset;
    size_t length;
};
// draw_page with the marks (in line and offset order) in SCHEME_SELECTED.
void draw_marked_page(const chapter_view* view, const page_mark* marks, size_t mark_count);
// The line after the last one the page from top_line shows (hidden lines
// before it included).
size_t page_end_line(const chapter_view* view);
// Past the last page break the field keeps the label the Downs from the top
// showed last: that of the last page break before top_line.
void draw_label_left_by_downs(const chapter_view* view);
// The label of the page at top_line in columns 74 to 79, if there is one.
void draw_page_label(const chapter_view* view);
