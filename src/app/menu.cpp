#include "app/menu.h"

#include <string>

#include "app/list_screen.h"
#include "app/search_results.h"

#include "manual/catalogue.h"
#include "pc/words.h"
#include "print/printout.h"
#include "grid/console.h"
#include "screen/screen_helpers.h"
#include "screen/search_prompt.h"

namespace {

constexpr int MENU_COLUMN = 15;
constexpr int MENU_FIRST_ROW = 4;
constexpr size_t HEADING_MAX = 78;

// Row 1 with a shelf in front, made when the manual is opened; empty without one.
std::string shelf_heading;

}  // namespace

// The manual's title and its path, cut from its left so that the row holds at
// most 78 characters.
void set_menu_shelf_path(const std::string& path) {
    shelf_heading.clear();
    if (path.empty()) return;
    std::string start = std::string(MANUAL_TITLE) + ": ";
    shelf_heading = start + cut_from_left(path, HEADING_MAX - start.size());
}

void draw_menu_item(int16_t index, int16_t highlighted) {
    set_scheme(highlighted ? SCHEME_SELECTED : SCHEME_NORMAL);
    char entry[ENTRY_TEXT_SIZE];
    if (index < chapter_count) {
        set_text_position(index + MENU_FIRST_ROW, MENU_COLUMN);
        entry_text(entry, sizeof entry, chapter_letter(index), chapter_table[index].title);
    } else if (index == chapter_count) {
        set_text_position(index + MENU_FIRST_ROW + 1, MENU_COLUMN);
        entry_text(entry, sizeof entry, chapter_letter(index), "Print entire manual");
    } else {
        set_text_position(index + MENU_FIRST_ROW + 2, MENU_COLUMN);
        entry_text(entry, sizeof entry, 'Q', "Quit");
    }
    // The entry, with blanks to 53 columns.
    screen_printf("%-53s", entry);
}

void draw_menu(int16_t selection) {
    set_scheme(SCHEME_TITLE);
    clear_screen(0);
    put_centered(1, shelf_heading.empty() ? MANUAL_TITLE : shelf_heading.c_str());
    draw_rule(2, 0, SCREEN_COLUMNS);
    for (int16_t i = 0; i <= chapter_count + 1; ++i) draw_menu_item(i, i == selection);
}

int16_t run_menu(int16_t selection) {
    draw_menu(selection);
    int16_t current = selection;
    for (;;) {
        // A spooler failure that came late covers the menu: it is drawn again.
        if (report_late_verdict()) {
            draw_menu(current);
            continue;
        }
        int16_t key = read_key();
        if (key == KEY_ENTER) return current;
        if (key == KEY_UP || key == KEY_DOWN) {
            draw_menu_item(current, 0);
            if (key == KEY_UP && current > 0) current--;
            if (key == KEY_DOWN && current <= chapter_count) current++;
            draw_menu_item(current, 1);
            continue;
        }
        if (key == '/') {
            std::string text;
            if (ask_search_text(&text)) {
                int16_t opened = run_search_results(text);
                if (opened >= 0) current = opened;
            }
            draw_menu(current);
            continue;
        }
        if (key >= 'a' && key <= 'z') key = static_cast<int16_t>(key - 32);
        // Letters come before Q, so Q means Quit only while no entry has that letter.
        if (key >= 'A' && key <= chapter_letter(chapter_count)) return static_cast<int16_t>(key - 'A');
        if (key == 'Q') return static_cast<int16_t>(chapter_count + 1);
    }
}
