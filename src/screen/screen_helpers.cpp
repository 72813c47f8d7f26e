/*
 * Draws the shared screen pieces through the console's cursor and current colours, and joins key
 * bytes into single key codes. Centred texts and rules place the cursor themselves; blanks and
 * formatted text go wherever it stands. The message band is built from these pieces, and the
 * yes/no question puts a read_key loop on top of it. Colours and covered text are not restored, so
 * that is left to the caller.
 */
#include "screen/screen_helpers.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "grid/console.h"

namespace {

constexpr int CENTRE_COLUMN = 40;
constexpr int BLANK_RUN = 85;
constexpr int FORMAT_BUFFER_SIZE = 512;

// Indexed by the SCHEME_ numbers, so the rows must stay in the order of those numbers.
constexpr scheme_colors SCHEMES[] = {
    {1, 15},  // SCHEME_TITLE
    {1, 7},   // SCHEME_NORMAL
    {7, 0},   // SCHEME_SELECTED
    {1, 15},  // SCHEME_BRIGHT
    {1, 11},  // SCHEME_ACCENT
    {4, 14},  // SCHEME_MESSAGE
};
constexpr int SCHEME_COUNT = sizeof(SCHEMES) / sizeof(SCHEMES[0]);

constexpr char BLANKS[BLANK_RUN + 1] =
    "                                                                                     ";
static_assert(sizeof(BLANKS) - 1 == BLANK_RUN);

constexpr int RULE_MAX = SCREEN_COLUMNS;

}  // namespace

int screen_printf(const char* format, ...) {
    char buffer[FORMAT_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    int formatted = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (formatted < 0) return 0;
    out_text(buffer);
    // vsnprintf returns the length the whole text needed: of 600 characters the buffer holds 511,
    // and 511 is returned.
    return formatted < FORMAT_BUFFER_SIZE ? formatted : FORMAT_BUFFER_SIZE - 1;
}

void put_centered(int row, const char* text) {
    size_t half = std::strlen(text) / 2;
    // A column of 0 or less is clamped to the first column by the console.
    int column = half >= static_cast<size_t>(CENTRE_COLUMN) ? 0 : CENTRE_COLUMN - static_cast<int>(half);
    set_text_position(row, column);
    out_text(text);
}

void draw_rule(int row, int column, int count) {
    char rule[RULE_MAX + 1];
    int length = count < 0 ? 0 : (count > RULE_MAX ? RULE_MAX : count);
    std::memset(rule, RULE_BYTE, static_cast<size_t>(length));
    rule[length] = '\0';
    set_text_position(row, column);
    out_text(rule);
}

scheme_colors colors_of_scheme(int scheme) {
    return SCHEMES[(scheme >= 0 && scheme < SCHEME_COUNT) ? scheme : SCHEME_NORMAL];
}

void set_scheme(int scheme) {
    scheme_colors colors = colors_of_scheme(scheme);
    set_background_color(colors.background);
    set_text_color(colors.text);
}

int16_t read_key() {
    int first = get_key_byte();
    // An extended key comes as two bytes: 0 or 224, then 72 for Up, gives 256 + 72 = 328, which is
    // KEY_UP and clear of the one-byte codes.
    if (first == 0 || first == 224) return static_cast<int16_t>(256 + get_key_byte());
    return static_cast<int16_t>(first);
}

void put_blanks(int count) {
    if (count <= 0) return;
    out_chars(BLANKS, static_cast<size_t>(count > BLANK_RUN ? BLANK_RUN : count));
}

void show_message(const char* text) {
    set_scheme(SCHEME_MESSAGE);
    draw_rule(MESSAGE_ROW - 1, 0, SCREEN_COLUMNS);
    draw_rule(MESSAGE_ROW + 1, 0, SCREEN_COLUMNS);
    set_text_position(MESSAGE_ROW, 0);
    put_blanks(SCREEN_COLUMNS);
    put_centered(MESSAGE_ROW, text);
}

// Other keys, Enter included, leave the question waiting. Yes is -1, so callers test for nonzero,
// not for 1.
int16_t ask_yes_no(const char* question) {
    show_message(question);
    for (;;) {
        switch (read_key()) {
            case 'y':
            case 'Y':
                return -1;
            case 'n':
            case 'N':
            case KEY_ESC:
                return 0;
            default:
                break;
        }
    }
}
