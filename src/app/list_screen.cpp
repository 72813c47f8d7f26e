/*
 * Draws the fixed parts of a list screen; the frame clears everything, so it comes before the
 * rows, and leaves the normal scheme set.
 */
#include "app/list_screen.h"

#include "grid/console.h"
#include "screen/screen_helpers.h"

namespace {

constexpr int COUNTS_COLUMN = 3;

}  // namespace

void draw_list_frame(const std::string& heading, const std::string& counts, const char* key_line) {
    set_scheme(SCHEME_TITLE);
    clear_screen(0);
    put_centered(1, heading.c_str());
    draw_rule(3, 0, SCREEN_COLUMNS);
    draw_rule(24, 0, SCREEN_COLUMNS);
    put_centered(25, key_line);
    set_scheme(SCHEME_NORMAL);
    set_text_position(2, COUNTS_COLUMN);
    out_chars(counts.data(), counts.size());
}

void blank_list_row(int row) {
    set_scheme(SCHEME_TITLE);
    set_text_position(row, 1);
    put_blanks(SCREEN_COLUMNS);
}

std::string cut_from_left(const std::string& text, size_t max) {
    if (text.size() <= max) return text;
    // With max 8, a ten-byte text keeps its last 5 bytes; max must be at least 3.
    return "..." + text.substr(text.size() - (max - 3));
}
