/*
 * Shows one chapter on the whole screen: it loads the chapter or takes over a loaded one, indexes
 * its lines, draws the frame once, then handles keys until Esc and frees the chapter. The moves
 * change top_line alone, and the drawing reads it to fill rows 3 to 23. The message band and the
 * search prompt lie inside those rows, so redrawing the page wipes them. The index has to exist
 * before any move or drawing, since hidden lines are skipped through it.
 */
#include "viewer/viewer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "manual/catalogue.h"
#include "manual/search.h"
#include "manual/line_rules.h"
#include "pc/words.h"
#include "print/printout.h"
#include "grid/console.h"
#include "screen/screen_helpers.h"
#include "screen/search_prompt.h"
#include "viewer/view_search.h"

namespace {

constexpr int LABEL_COLUMN = 74;
constexpr int HEADING_SIZE = BAND_WIDTH + 1;

constexpr char KEY_LINE[] = "Up/Down PgUp/PgDn  P - Print  Esc - menu";
constexpr char FAILURE_END[] = "  Press any key to continue.";
constexpr char PRINT_QUESTION[] = "--- Print this chapter? (Y/N) ---";
constexpr char PRINT_NOTICE[] = "Printing... (Esc to abort)";

constexpr int16_t KEY_HOME = 256 + 71;
constexpr int16_t KEY_END = 256 + 79;

// Shared by all views: set through viewer_use_less_keys, read at each key in run_key_loop.
bool less_keys = false;

ptrdiff_t line_count(const chapter_view* view) { return static_cast<ptrdiff_t>(view->chapter.line_count); }

// On a hidden line, forward to the next shown one; off the table's end, back by one.
void settle_forward(chapter_view* view) {
    view->top_line = static_cast<ptrdiff_t>(next_shown_line(&view->chapter.index, static_cast<size_t>(view->top_line)));
    if (view->top_line >= line_count(view)) view->top_line--;
}

// The line's text with its marks (of this line, in order) in SCHEME_SELECTED.
void draw_marked_text(const char* text, int scheme, const page_mark* marks, size_t mark_count) {
    size_t shown = strnlen(text, SHOWN_TEXT_MAX);
    size_t at = 0;
    // Marks have to be sorted and must not overlap, since the gap before each one is an unsigned
    // difference. A mark that starts in the shown part but runs beyond it is cut at the edge: with
    // 75 characters shown, offset 72 and length 6 highlight three.
    for (size_t i = 0; i < mark_count && marks[i].offset < shown; ++i) {
        size_t end = std::min(shown, marks[i].offset + marks[i].length);
        out_text_prefix(text + at, marks[i].offset - at);
        set_scheme(SCHEME_SELECTED);
        out_text_prefix(text + marks[i].offset, end - marks[i].offset);
        set_scheme(scheme);
        at = end;
    }
    out_text_prefix(text + at, shown - at);
}

void draw_line(int row, const chapter_model* chapter, size_t line, const page_mark* marks, size_t mark_count) {
    line_kind kind = chapter_line_kind(chapter, line);
    if (kind == LINE_KIND_PAGE_BREAK) {
        set_scheme(SCHEME_NORMAL);
        draw_rule(row, 0, SCREEN_COLUMNS);
        return;
    }
    int scheme = kind == LINE_KIND_BRIGHT ? SCHEME_BRIGHT : (kind == LINE_KIND_ACCENT ? SCHEME_ACCENT : SCHEME_NORMAL);
    // Relies on SCHEME_NORMAL being in force on entry, which draw_marked_page sets up, and puts it
    // back at the end for the next row.
    if (scheme != SCHEME_NORMAL) set_scheme(scheme);
    set_text_position(row, 1);
    put_blanks(TEXT_COLUMN - 1);
    // Column 80 stays blank.
    draw_marked_text(chapter_line_text(chapter, line), scheme, marks, mark_count);
    // Overwrites what an earlier page left to the right. Ten characters from column 5 leave the
    // cursor in column 15, so 81 - 15 = 66 blanks fill columns 15 to 80.
    put_blanks(SCREEN_COLUMNS + 1 - get_text_position().column);
    if (scheme != SCHEME_NORMAL) set_scheme(SCHEME_NORMAL);
}

void draw_frame(const char* title) {
    set_scheme(SCHEME_TITLE);
    clear_screen(0);
    char heading[HEADING_SIZE];
    std::snprintf(heading, sizeof heading, "%s: %s", MANUAL_TITLE, title);
    put_centered(1, heading);
    draw_rule(2, 0, SCREEN_COLUMNS);
    draw_rule(24, 0, SCREEN_COLUMNS);
    put_centered(25, KEY_LINE);
}

// One printout: the chapter, under its own title.
void print_chapter(const chapter_view* view, int16_t chapter_index) {
    // The string carries the chapter's index as a byte, not its letter: chapter 2 is one byte of
    // value 2.
    print_printout({std::string(1, static_cast<char>(chapter_index)), false, &view->chapter, PRINT_NOTICE,
                    PRINTOUT_ON_SCREEN, nullptr});
}

// The first shown line after the chapter's last page break; line 0 when it has none.
void go_to_last_page(chapter_view* view) {
    ptrdiff_t last = last_page_break(&view->chapter.index, line_count(view) - 1);
    view->top_line = last < 0 ? 0 : last + 1;
    if (last >= 0) settle_forward(view);
}

// A key of --keys less as the viewer's own key it stands for; KEY_HOME and
// KEY_END for the moves of their own; 0 for a key it leaves as it is.
int16_t less_key(int16_t key) {
    switch (key) {
        case ' ':
            return KEY_PGDN;
        case 'b':
            return KEY_PGUP;
        case 'g':
        case KEY_HOME:
            return KEY_HOME;
        case 'G':
        case KEY_END:
            return KEY_END;
        case 'q':
            return KEY_ESC;
        default:
            return 0;
    }
}

// A break out of the switch leads to draw_page; a continue skips it, either because the page is
// already drawn or because nothing changed. Both ways return to the top, where the label is
// refreshed before the next key is read.
void run_key_loop(chapter_view* view, int16_t chapter_index) {
    std::string text;
    for (;;) {
        draw_page_label(view);
        if (report_late_verdict()) {
            draw_page(view);
            continue;
        }
        int16_t key = read_key();
        if (less_keys) {
            // Translation comes first, so the switch below needs no cases for Space, b and q. Home
            // and End have no case there: without the less keys they fall to the default and do
            // nothing.
            if (int16_t stands_for = less_key(key)) key = stands_for;
            if (key == 'n') {
                // As / then Enter on the text searched last; nothing before the first search.
                if (last_search_text().empty()) continue;
                text = last_search_text();
                search_in_view(view, text);
                continue;
            }
            if (key == KEY_HOME) {
                start_at_first_shown_line(view);
                draw_page(view);
                continue;
            }
            if (key == KEY_END) {
                go_to_last_page(view);
                draw_page(view);
                continue;
            }
        }
        switch (key) {
            case KEY_UP:
                step_up(view);
                break;
            case KEY_DOWN:
                step_forward(view);
                break;
            case KEY_PGUP:
                // Twenty moves on a page of 21 rows keep one line in view as a landmark when no
                // end is reached. The steps stop by themselves at the chapter's ends.
                for (int i = 0; i < PAGE_MOVE_LINES; ++i) step_back(view);
                break;
            case KEY_PGDN:
                for (int i = 0; i < PAGE_MOVE_LINES; ++i) step_forward(view);
                break;
            case 'P':
            case 'p':
                // Yes or no, the page is redrawn afterwards, which removes the question.
                if (ask_yes_no(PRINT_QUESTION)) print_chapter(view, chapter_index);
                break;
            case '/':
                if (ask_search_text(&text)) {
                    search_in_view(view, text);
                    continue;  // the search drew the page
                }
                break;
            case KEY_ESC:
                return;
            default:
                continue;  // no action, no redraw
        }
        draw_page(view);
    }
}

}  // namespace

void viewer_use_less_keys(bool on) { less_keys = on; }

void step_forward(chapter_view* view) {
    view->top_line++;
    settle_forward(view);
}

void step_back(chapter_view* view) {
    view->top_line--;
    if (view->top_line > 0) {
        ptrdiff_t shown = last_shown_line(&view->chapter.index, view->top_line);
        view->top_line = shown < 0 ? 0 : shown;
    }
    if (view->top_line < 0) view->top_line = 0;
}

void step_up(chapter_view* view) {
    if (view->top_line == 0) return;
    step_back(view);
    settle_forward(view);
}

void start_at_first_shown_line(chapter_view* view) {
    // Not pulled back as settle_forward does: if all lines are hidden, top_line equals the line
    // count and the page is drawn as blank rows.
    view->top_line = static_cast<ptrdiff_t>(next_shown_line(&view->chapter.index, 0));
}

void draw_page(const chapter_view* view) { draw_marked_page(view, nullptr, 0); }

void draw_marked_page(const chapter_view* view, const page_mark* marks, size_t mark_count) {
    set_scheme(SCHEME_NORMAL);
    size_t line = static_cast<size_t>(view->top_line);
    int row = PAGE_FIRST_ROW;
    // First mark not yet passed. It moves forward only, so marks out of line order would be lost.
    size_t mark = 0;
    for (; row <= PAGE_LAST_ROW; ++row, ++line) {
        // A hidden line takes no row: line jumps ahead while row stays.
        line = next_shown_line(&view->chapter.index, line);
        if (line >= view->chapter.line_count) break;
        while (mark < mark_count && marks[mark].line < line) mark++;
        size_t line_marks = 0;
        while (mark + line_marks < mark_count && marks[mark + line_marks].line == line) line_marks++;
        draw_line(row, &view->chapter, line, marks + mark, line_marks);
    }
    // When the chapter ends before row 23, the rows below must be cleared of the page shown
    // before.
    for (; row <= PAGE_LAST_ROW; ++row) {
        set_text_position(row, 1);
        put_blanks(SCREEN_COLUMNS);
    }
}

size_t page_end_line(const chapter_view* view) {
    size_t line = static_cast<size_t>(view->top_line);
    for (int row = PAGE_FIRST_ROW; row <= PAGE_LAST_ROW && line < view->chapter.line_count; ++row) {
        line = next_shown_line(&view->chapter.index, line);
        if (line < view->chapter.line_count) line++;
    }
    return line;
}

namespace {

void draw_label(const char* label) {
    set_text_position(1, LABEL_COLUMN);
    // Labels are cut to the six columns of their field.
    constexpr int WIDTH = static_cast<int>(PAGE_LABEL_MAX);
    // Pads as well as cuts, so a short label wipes the rest of a longer one drawn before it.
    screen_printf("%-*.*s", WIDTH, WIDTH, label);
}

}  // namespace

void draw_label_left_by_downs(const chapter_view* view) {
    // A label found from top_line on is drawn by draw_page_label in the key loop, so there is
    // nothing to carry over.
    if (chapter_page_label(&view->chapter, static_cast<size_t>(view->top_line)) != nullptr) return;
    ptrdiff_t last = last_page_break(&view->chapter.index, view->top_line - 1);
    if (last >= 0) draw_label(chapter_page_label(&view->chapter, static_cast<size_t>(last)));
}

void draw_page_label(const chapter_view* view) {
    const char* label = chapter_page_label(&view->chapter, static_cast<size_t>(view->top_line));
    if (label != nullptr) draw_label(label);
}

ptrdiff_t open_start_line(const chapter_model* chapter, const char* place, bool line_only) {
    size_t previous_break_end = 0;  // the line after the page break before the one looked at
    size_t line = 0;
    for (const char* label; !line_only && (label = chapter_page_label(chapter, line, &line)) != nullptr; ++line) {
        if (same_text_ignoring_case(label, place)) return static_cast<ptrdiff_t>(previous_break_end);
        previous_break_end = line + 1;
    }
    // Line numbers count from 1, in decimal digits only.
    size_t number = 0;
    if (place[0] == '\0') return -1;
    for (const char* p = place; *p != '\0'; ++p) {
        // Checking the size before multiplying keeps the number from overflowing however many
        // digits follow. With 500 lines, '99999' reaches 999 and is refused at the fourth digit.
        if (*p < '0' || *p > '9' || number > chapter->line_count) return -1;
        number = number * 10 + static_cast<size_t>(*p - '0');
    }
    if (number == 0 || number > chapter->line_count) return -1;
    return static_cast<ptrdiff_t>(number - 1);
}

bool chapter_open_start(int16_t chapter_index, const char* place, ptrdiff_t* start_line, chapter_model* loaded,
                        bool line_only) {
    *start_line = START_AT_TOP;
    chapter_model local;
    chapter_model* chapter = loaded != nullptr ? loaded : &local;
    // True on a failed load lets the caller go on to the viewer, which reports the failure itself.
    if (!chapter_load(chapter, chapter_table[chapter_index].file_name)) return true;
    chapter_index_lines(chapter);
    *start_line = open_start_line(chapter, place, line_only);
    bool found = *start_line != START_AT_TOP;
    // The chapter outlives this call only when a place was found and the caller supplied the
    // model; otherwise it is freed here.
    if (!found || loaded == nullptr) chapter_free(chapter);
    return found;
}

void view_chapter(int16_t chapter_index) { view_chapter_from(chapter_index, START_AT_TOP); }

void view_chapter_from(int16_t chapter_index, ptrdiff_t start_line, chapter_model* loaded, const std::string* found) {
    chapter_view view{};
    // For a chapter handed over, a null line_table is the sign that its load failed.
    bool ready = loaded != nullptr ? loaded->line_table != nullptr
                                   : chapter_load(&view.chapter, chapter_table[chapter_index].file_name);
    // Ownership moves to the view: the caller's model is emptied after the copy, so that the table
    // is freed once, at the end of this function.
    if (loaded != nullptr) {
        view.chapter = *loaded;
        *loaded = chapter_model{};
    }
    if (!ready) {
        char message[BAND_WIDTH + 1];
        std::snprintf(message, sizeof message, "%s%s", CANNOT_ACCESS_CHAPTER, FAILURE_END);
        show_message(message);
        read_key();
        return;
    }
    chapter_index_lines(&view.chapter);
    draw_frame(chapter_table[chapter_index].title);
    start_at_first_shown_line(&view);
    // A start_line beyond the table is ignored, and the view stays at the first shown line.
    if (start_line != START_AT_TOP && start_line < line_count(&view)) {
        view.top_line = start_line;
        settle_forward(&view);
    }
    // The label takes the page's scheme, which draw_page leaves.
    if (found != nullptr) {
        draw_page_with_matches(&view, *found);
    } else {
        draw_page(&view);
    }
    if (start_line != START_AT_TOP) draw_label_left_by_downs(&view);
    run_key_loop(&view, chapter_index);
    chapter_free(&view.chapter);
}
