/*
 * Finds a text in the viewed chapter and draws the page with its occurrences marked. A text_search
 * holds the prepared text and a search_scan walks a range of lines with it; the hits on the page
 * become page_mark entries for draw_marked_page. Each successful text_search_begin is paired with
 * a text_search_end on the paths out. search_in_view draws the page before it returns, whatever
 * the outcome, so its caller need not.
 */
#include "viewer/view_search.h"

#include <new>
#include <vector>

#include "manual/line_rules.h"
#include "manual/search.h"
#include "screen/screen_helpers.h"
#include "screen/search_prompt.h"

namespace {

constexpr char SEARCH_QUESTION[] = "--- Not found below. Search from the top? (Y/N) ---";
constexpr char NO_MEMORY[] = "Not enough memory to search.  Press any key to continue.";

// The marks of the page from the line found on: the scan goes on to the page's
// end and keeps what shows in the first 75 columns.
void mark_page(search_scan* scan, size_t line, size_t occurrence, size_t needle_length,
               std::vector<page_mark>* marks) {
    // The break leaves the inner loop alone: the rest of that line lies too far right to show, but
    // the next lines may still have marks.
    do {
        do {
            if (occurrence >= SHOWN_TEXT_MAX) break;
            marks->push_back({line, occurrence, needle_length});
        } while (search_next_in_line(scan, &occurrence));
    } while (search_next_line(scan, &line, &occurrence));
}

}  // namespace

void draw_page_with_matches(const chapter_view* view, const std::string& text) {
    std::vector<page_mark> marks;
    text_search search;
    if (text_search_begin(&search, text)) {
        search_scan scan;
        search_scan_begin(&scan, &search, &view->chapter, static_cast<size_t>(view->top_line), page_end_line(view));
        size_t line = 0;
        size_t occurrence = 0;
        try {
            if (search_next_line(&scan, &line, &occurrence)) mark_page(&scan, line, occurrence, search.needle.size(), &marks);
        } catch (const std::bad_alloc&) {
            marks.clear();  // the page is shown without its marks
        }
        text_search_end(&search);
    }
    draw_marked_page(view, marks.data(), marks.size());
}

void search_in_view(chapter_view* view, const std::string& text) {
    text_search search;
    if (!text_search_begin(&search, text)) {
        show_message(NO_MEMORY);
        read_key();
        draw_page(view);
        return;
    }
    size_t count = view->chapter.line_count;
    size_t top = static_cast<size_t>(view->top_line);
    search_scan scan;
    search_scan_begin(&scan, &search, &view->chapter, top + 1, count);
    size_t line = 0;
    size_t occurrence = 0;
    bool found = search_next_line(&scan, &line, &occurrence);
    if (!found) {
        // Nothing of the search is held while the question waits.
        text_search_end(&search);
        if (!ask_yes_no(SEARCH_QUESTION)) {
            draw_page(view);
            return;
        }
        // The first search was ended before the question, so it has to be prepared again, and this
        // can fail too.
        if (!text_search_begin(&search, text)) {
            show_message(NO_MEMORY);
            read_key();
            draw_page(view);
            return;
        }
        search_scan_begin(&scan, &search, &view->chapter, 0, top + 1);
        found = search_next_line(&scan, &line, &occurrence);
    }
    if (!found) {
        text_search_end(&search);
        show_not_found(text);
        draw_page(view);
        return;
    }
    view->top_line = static_cast<ptrdiff_t>(line);
    // top_line must be set first, because page_end_line counts from it. The same scan then goes on
    // from the hit, now stopping at the page's end.
    search_scan_limit(&scan, page_end_line(view));
    bool marked = true;
    std::vector<page_mark> marks;
    try {
        mark_page(&scan, line, occurrence, search.needle.size(), &marks);
    } catch (const std::bad_alloc&) {
        marked = false;  // the page is shown without its marks
    }
    text_search_end(&search);
    draw_marked_page(view, marks.data(), marked ? marks.size() : 0);
    draw_label_left_by_downs(view);
}
