/*
 * Finds the lines that hold a text and lets the user open them from a scrolling list. Gathering
 * runs to its end before the list is drawn: the matcher is built once, chapters are loaded one at
 * a time, and hits are copied into rows, so the list needs no loaded chapter. The catalogue is
 * global state that one manual at a time fills; on a shelf a manual is therefore opened and closed
 * around its search, and again around the viewing of a result. The key loop works on the copied
 * rows, with current as the highlight and first as the top row.
 */
#include "app/search_results.h"

#include "app/list_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "manual/catalogue.h"
#include "manual/manual_files.h"
#include "manual/chapter_model.h"
#include "manual/line_rules.h"
#include "manual/search.h"
#include "pc/text.h"
#include "grid/console.h"
#include "pc/words.h"
#include "screen/screen_helpers.h"
#include "screen/search_prompt.h"
#include "viewer/viewer.h"

namespace {

constexpr int FIRST_RESULT_ROW = 4;
constexpr int RESULT_ROWS = 20;
constexpr int RESULT_COLUMN = 3;
constexpr int HIGHLIGHT_FIRST_COLUMN = 2;
constexpr int LAST_COLUMN = 79;
// The letter, a blank, the label's six columns and two blanks before the text.
constexpr size_t TEXT_COLUMNS = LAST_COLUMN - RESULT_COLUMN + 1 - (2 + PAGE_LABEL_MAX + 2);
constexpr char KEY_LINE[] = "Up/Down move  PgUp/PgDn 20 lines  Enter opens  Esc returns";
constexpr char NO_MEMORY[] = "Not enough memory to search.  Press any key to continue.";

// A shelf's row begins with its manual's path, cut from its left to this, and a blank.
constexpr size_t SHELF_PATH_COLUMNS = 20;

// A hit copied out of its chapter, because the chapter is freed before the list is drawn. The two
// indexes lead back to the line when it is opened.
struct search_result {
    size_t manual;  // on a shelf: the manual's index, else 0
    // Index into chapter_table, which on a shelf is the right table only while this result's
    // manual is open.
    int16_t chapter;
    size_t line;
    char label[PAGE_LABEL_MAX + 1];  // cut to the field, empty after the last page break
    char text[TEXT_COLUMNS + 1];     // cut to fit the row
};

struct search_results {
    std::vector<search_result> kept;  // at most SEARCH_RESULTS_MAX
    size_t lines;                     // every line found, kept or not
    // Chapters with a hit, counted even when the cap kept none of their lines.
    int chapters_found;
    int chapters_unreadable;
    const search_shelf* shelf;  // null: the manual in front
    size_t manuals_found;
};

// Writes up to max bytes and a string end, so out needs max + 1 bytes; both arrays of
// search_result are sized that way. strnlen keeps the read of a long text within max.
void copy_cut(char* out, const char* text, size_t max) {
    size_t length = strnlen(text, max);
    std::memcpy(out, text, length);
    out[length] = '\0';
}

// Makes one pass over the chapter and adds to the totals in results. push_back may throw
// std::bad_alloc, which gather_manual catches.
void search_chapter(size_t manual, int16_t index, const chapter_model* chapter, const text_search& search,
                    search_results* results) {
    search_scan scan;
    search_scan_begin(&scan, &search, chapter, 0, chapter->line_count);
    size_t line = 0;
    size_t occurrence = 0;
    bool found = false;
    // Carried from one label lookup to the next within this chapter, and begun anew for the next
    // one.
    size_t label_cursor = LABEL_CURSOR_START;
    while (search_next_line(&scan, &line, &occurrence)) {
        found = true;
        results->lines++;
        // Past the cap the scan goes on for the sake of the count, but no label is looked up and
        // no row stored.
        if (results->kept.size() >= SEARCH_RESULTS_MAX) continue;
        search_result result{manual, index, line, {}, {}};
        const char* label = chapter_page_label_onward(chapter, line, &label_cursor);
        copy_cut(result.label, label != nullptr ? label : "", PAGE_LABEL_MAX);
        copy_cut(result.text, chapter_line_text(chapter, line), TEXT_COLUMNS);
        results->kept.push_back(result);
    }
    // The flag adds 1 or 0, so a chapter with many hits still counts once.
    results->chapters_found += found;
}

// The chapters of the manual in front (manual: its index on a shelf); false
// when memory ran out.
bool gather_manual(size_t manual, const text_search& search, search_results* results) {
    bool done = true;
    int found_before = results->chapters_found;
    for (int16_t i = 0; i < chapter_count && done; ++i) {
        chapter_model chapter;
        // An unreadable chapter is counted for the heading and passed over; the rest are still
        // searched.
        if (!chapter_load(&chapter, chapter_table[i].file_name)) {
            results->chapters_unreadable++;
            continue;
        }
        // Caught here and not further up, so that chapter_free still runs for the loaded chapter.
        // Clearing done then ends this loop and the one over the shelf.
        try {
            search_chapter(manual, i, &chapter, search, results);
        } catch (const std::bad_alloc&) {
            done = false;
        }
        chapter_free(&chapter);
    }
    // The manual counts once if the chapter total rose: from 5 to 8 adds 1, from 5 to 5 adds 0.
    results->manuals_found += results->chapters_found > found_before;
    return done;
}

// A manual of the shelf in front, its catalogue read: false when it cannot be.
bool open_shelf_manual(const search_shelf& shelf, size_t manual) {
    // After a failure at either step both the catalogue and the directory are let go, so a caller
    // that gets false has nothing to close. After true it must call close_shelf_manual.
    if (!failure_known(manual_dir_open(shelf.dirs[manual].c_str(), CATALOGUE_NAME)) && load_catalogue()) return true;
    free_catalogue();
    manual_dir_close();
    return false;
}

void close_shelf_manual() {
    free_catalogue();
    manual_dir_close();
}

// False when memory ran out (nothing is held then).
bool gather_results(const std::string& text, search_results* results) {
    text_search search;
    if (!text_search_begin(&search, text)) return false;
    bool done = true;
    if (results->shelf == nullptr) {
        done = gather_manual(0, search, results);
    } else {
        for (size_t m = 0; m < results->shelf->dirs.size() && done; ++m) {
            // A manual that cannot be opened is left out without a message and adds nothing to the
            // counts.
            if (!open_shelf_manual(*results->shelf, m)) continue;
            done = gather_manual(m, search, results);
            // Runs after a failed gather too, so that no manual is left open when the loop ends
            // early.
            close_shelf_manual();
        }
    }
    text_search_end(&search);
    return done;
}

// "N lines in M chapters", and what was left out.
std::string counts_line(const search_results& results) {
    // With 1,234 lines in 3 chapters of 2 manuals this gives "1,234 lines in 3 chapters of 2
    // manuals"; the manuals part appears on a shelf alone.
    std::string out = with_thousands(results.lines) + (results.lines == 1 ? " line in " : " lines in ") +
                      std::to_string(results.chapters_found) +
                      (results.chapters_found == 1 ? " chapter" : " chapters");
    if (results.shelf != nullptr) {
        out += " of " + std::to_string(results.manuals_found) + (results.manuals_found == 1 ? " manual" : " manuals");
    }
    // The number is written out in the text, so it has to change together with SEARCH_RESULTS_MAX.
    if (results.lines > SEARCH_RESULTS_MAX) out += ", the first 10,000 shown";
    if (results.chapters_unreadable > 0) {
        out += ", " + std::to_string(results.chapters_unreadable) +
               (results.chapters_unreadable == 1 ? " chapter could not be read" : " chapters could not be read");
    }
    return out;
}

// Fills columns 2 to 79 whatever the text's length, so the highlight spans the row and nothing of
// an earlier row shows through.
void draw_result(const search_results& results, const search_result& result, int row, bool highlighted) {
    set_scheme(highlighted ? SCHEME_SELECTED : SCHEME_NORMAL);
    set_text_position(row, HIGHLIGHT_FIRST_COLUMN);
    size_t text_columns = TEXT_COLUMNS;
    if (results.shelf != nullptr) {
        // " PATH " and the row as a manual's own results give it.
        const std::string& path = results.shelf->shown[result.manual];
        // Cut from its left without dots: the manual's own end is what tells rows apart.
        std::string cut = path.size() <= SHELF_PATH_COLUMNS ? path : path.substr(path.size() - SHELF_PATH_COLUMNS);
        cut.resize(SHELF_PATH_COLUMNS, ' ');
        out_chars(" ", 1);
        out_chars(cut.data(), cut.size());
        // The path takes 21 columns from the text: 67 become 46, and the row still ends in column
        // 79.
        text_columns -= SHELF_PATH_COLUMNS + 1;
    }
    // Room for the 11 characters of the format (blank, letter, blank, six of label, two blanks)
    // and the string end.
    char head[2 + PAGE_LABEL_MAX + 2 + 2];
    std::snprintf(head, sizeof head, " %c %-6s  ", chapter_letter(result.chapter), result.label);
    out_chars(head, std::strlen(head));
    size_t length = std::min(std::strlen(result.text), text_columns);
    out_chars(result.text, length);
    put_blanks(static_cast<int>(text_columns - length));
}

void draw_results_page(const search_results& results, size_t first, size_t current) {
    for (int row = 0; row < RESULT_ROWS; ++row) {
        size_t index = first + static_cast<size_t>(row);
        if (index < results.kept.size()) {
            draw_result(results, results.kept[index], FIRST_RESULT_ROW + row, index == current);
            continue;
        }
        // Rows past the last result are blanked, or a short page would keep rows of the one before
        // it.
        blank_list_row(FIRST_RESULT_ROW + row);
    }
}

void draw_results_screen(const std::string& text, const search_results& results, size_t first, size_t current) {
    draw_list_frame("Found: " + text.substr(0, SEARCH_TEXT_MAX), counts_line(results), KEY_LINE);
    draw_results_page(results, first, current);
}

// The results of the manual in front, or of every manual of shelf.
int16_t run_results(const std::string& text, const search_shelf* shelf) {
    search_results results{{}, 0, 0, 0, shelf, 0};
    if (!gather_results(text, &results)) {
        show_message(NO_MEMORY);
        read_key();
        return -1;
    }
    if (results.kept.empty()) {
        show_not_found(text);
        return -1;
    }
    // Cannot wrap below zero, since an empty list has returned above.
    size_t last = results.kept.size() - 1;
    size_t current = 0;
    size_t first = 0;
    int16_t opened = -1;
    draw_results_screen(text, results, first, current);
    for (;;) {
        size_t moved = current;
        int16_t key = read_key();
        switch (key) {
            case KEY_UP:
                moved = current == 0 ? 0 : current - 1;
                break;
            case KEY_DOWN:
                moved = std::min(last, current + 1);
                break;
            case KEY_PGUP:
            case KEY_PGDN:
                // Moves the top row as well as the highlight, unlike the arrow keys, which leave
                // first to the scrolling below.
                list_page_move(key == KEY_PGDN, last, RESULT_ROWS, &first, &moved);
                break;
            case KEY_ENTER: {
                const search_result& result = results.kept[current];
                opened = result.chapter;
                if (shelf == nullptr) {
                    view_chapter_from(result.chapter, static_cast<ptrdiff_t>(result.line), nullptr, &text);
                } else if (open_shelf_manual(*shelf, result.manual)) {
                    // The viewer runs while the result's manual is open, since the chapter index
                    // is looked up in that manual's catalogue.
                    view_chapter_from(result.chapter, static_cast<ptrdiff_t>(result.line), nullptr, &text);
                    close_shelf_manual();
                }
                // The viewer has drawn over the whole screen, so the frame is drawn again too;
                // first and current are unchanged and the list comes back as it was.
                draw_results_screen(text, results, first, current);
                continue;
            }
            case KEY_ESC:
                return opened;
            default:
                continue;
        }
        current = moved;
        // The list scrolls to keep the highlight on screen.
        if (current < first) first = current;
        // Moves the top just far enough: with first 0 and current 20, first becomes 1 and rows 1
        // to 20 show, the highlight on the last.
        if (current >= first + RESULT_ROWS) first = current - RESULT_ROWS + 1;
        draw_results_page(results, first, current);
    }
}

}  // namespace

int16_t run_search_results(const std::string& text) { return run_results(text, nullptr); }

// The chapter returned is dropped, as its index means nothing without the manual it belongs to.
void run_shelf_search_results(const std::string& text, const search_shelf& shelf) { run_results(text, &shelf); }
