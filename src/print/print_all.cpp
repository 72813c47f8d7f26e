#include "print/print_all.h"

#include <cstdio>
#include <string>

#include "manual/catalogue.h"
#include "pc/words.h"
#include "print/printout.h"
#include "grid/console.h"
#include "screen/screen_helpers.h"

// A title of more than 42 characters, or a file name of more than 27, is cut so
// that the text keeps to the 79 characters of the work area.
void compose_print_notice(char* area, const char* title) {
    std::snprintf(area, PRINT_AREA_SIZE, "Printing chapter: %.42s...  (Esc to abort)", title);
}

void compose_failure_message(char* area, const char* file_name) {
    std::snprintf(area, PRINT_AREA_SIZE, "Cannot access chapter: %.27s   Press any key to continue.", file_name);
}

void print_all_chapters() {
    set_scheme(SCHEME_TITLE);
    clear_screen(0);
    char heading[BAND_WIDTH + 1];
    std::snprintf(heading, sizeof heading, "%s: Print all chapters", MANUAL_TITLE);
    put_centered(1, heading);
    draw_rule(2, 0, SCREEN_COLUMNS);
    draw_rule(24, 0, SCREEN_COLUMNS);
    set_scheme(SCHEME_NORMAL);
    put_centered(5, "Note: The entire manual is about 100 pages.");
    put_centered(8, "You can view or print chapters individually (answer 'N'),");
    put_centered(9, "or print the entire manual (answer 'Y').");
    if (!ask_yes_no("--- Print ALL chapters? (Y/N) ---")) return;

    // The whole run is one printout; a stopped chapter ends it.
    std::string chapters;
    for (int16_t i = 0; i < chapter_count; ++i) chapters.push_back(static_cast<char>(i));
    print_printout({chapters, true, nullptr, nullptr, PRINTOUT_ON_SCREEN, nullptr});
}
