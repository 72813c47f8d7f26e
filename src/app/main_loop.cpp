#include "app/main_loop.h"

#include <cstdint>

#include "app/menu.h"
#include "manual/catalogue.h"
#include "print/print_all.h"
#include "print/printout.h"
#include "grid/console.h"
#include "viewer/viewer.h"

void run_main_loop(int16_t open_chapter, ptrdiff_t open_line, chapter_model* opened) {
    show_cursor(0);
    int16_t selection = 0;
    if (open_chapter != OPEN_NO_CHAPTER) {
        // A chapter that cannot be opened shows its failure over the menu as it
        // first comes up, as choosing the chapter there would.
        draw_menu(selection);
        selection = open_chapter;
        view_chapter_from(selection, open_line, opened);
    }
    while (selection <= chapter_count) {
        selection = run_menu(selection);
        if (selection == chapter_count) {
            print_all_chapters();
        } else if (selection < chapter_count) {
            view_chapter(selection);
        }
    }
    hand_over_before_leaving();
    set_background_color(0);
    clear_screen(0);
    show_cursor(1);
    set_text_position(1, 1);
}
