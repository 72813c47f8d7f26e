#include "print/print_all.h"

#include <cstdio>
#include <new>
#include <string>

#include "manual/catalogue.h"
#include "manual/chapter_model.h"
#include "manual/line_rules.h"
#include "pc/printer_page.h"
#include "pc/text.h"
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

void compose_sheet_note(char* area, size_t sheets) {
    // Grouped by thousands as the band's page count is, without taking memory.
    char digits[24];  // a size_t in decimal: 20 digits at most
    int length = std::snprintf(digits, sizeof digits, "%zu", sheets);
    char grouped[28];  // and a comma for each three of them
    int at = 0;
    for (int i = 0; i < length; ++i) {
        if (i > 0 && (length - i) % 3 == 0) grouped[at++] = ',';
        grouped[at++] = digits[i];
    }
    grouped[at] = '\0';
    std::snprintf(area, PRINT_AREA_SIZE, "Note: The entire manual is about %s %s.", grouped, sheets == 1 ? "page" : "pages");
}

size_t manual_sheet_count() {
    page_reader reader;
    page_reader_start(&reader, nullptr, 0);
    size_t sheets = 0;
    std::string printout;
    for (int16_t i = 0; i < chapter_count; ++i) {
        chapter_model chapter{};
        if (!chapter_load(&chapter, chapter_table[i].file_name)) continue;
        // The chapter's bytes as print_line puts them, read in one piece: a
        // printer code at a line's end takes the line end as it would on paper.
        printout.clear();
        bool whole = true;
        try {
            for (size_t line = 0; line < chapter.line_count; ++line) {
                const char* pieces[MAX_LINE_PIECES];
                int count = line_print_pieces(chapter.line_table[line], pieces);
                for (int k = 0; k < count; ++k) printout += pieces[k];
            }
        } catch (const std::bad_alloc&) {
            whole = false;  // counted as a chapter that cannot be read
        }
        chapter_free(&chapter);
        if (!whole) continue;
        page_reader_feed(&reader, reinterpret_cast<const unsigned char*>(printout.data()), printout.size());
        placed_glyph glyph;
        while (page_reader_next(&reader, &glyph)) sheets = glyph.page + 1;
    }
    return sheets;
}

void print_all_chapters() {
    set_scheme(SCHEME_TITLE);
    clear_screen(0);
    char heading[BAND_WIDTH + 1];
    std::snprintf(heading, sizeof heading, "%s: Print all chapters", MANUAL_TITLE);
    put_centered(1, heading);
    draw_rule(2, 0, SCREEN_COLUMNS);
    draw_rule(24, 0, SCREEN_COLUMNS);
    size_t sheets = manual_sheet_count();
    set_scheme(SCHEME_NORMAL);
    char note[PRINT_AREA_SIZE];
    compose_sheet_note(note, sheets);
    put_centered(5, note);
    put_centered(8, "You can view or print chapters individually (answer 'N'),");
    put_centered(9, "or print the entire manual (answer 'Y').");
    if (!ask_yes_no("--- Print ALL chapters? (Y/N) ---")) return;

    // The whole run is one printout; a stopped chapter ends it.
    std::string chapters;
    for (int16_t i = 0; i < chapter_count; ++i) chapters.push_back(static_cast<char>(i));
    print_printout({chapters, true, nullptr, nullptr, PRINTOUT_ON_SCREEN, nullptr});
}
