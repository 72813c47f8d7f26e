// The common look and the common way of asking: colour schemes, centred texts,
// rules, blanks, formatted output, key codes, the message band, yes/no questions.
#pragma once

#include <cstdint>

constexpr int16_t SCHEME_TITLE = 0;
constexpr int16_t SCHEME_NORMAL = 1;
constexpr int16_t SCHEME_SELECTED = 2;
constexpr int16_t SCHEME_BRIGHT = 3;
constexpr int16_t SCHEME_ACCENT = 4;
constexpr int16_t SCHEME_MESSAGE = 5;

// The console colours a scheme selects; any other number selects SCHEME_NORMAL's.
struct scheme_colors {
    long background;
    int text;
};
scheme_colors colors_of_scheme(int scheme);

constexpr int16_t KEY_ENTER = 13;
constexpr int16_t KEY_ESC = 27;
constexpr int16_t KEY_UP = 256 + 72;
constexpr int16_t KEY_PGUP = 256 + 73;
constexpr int16_t KEY_DOWN = 256 + 80;
constexpr int16_t KEY_PGDN = 256 + 81;

constexpr int MESSAGE_ROW = 13;  // the band covers rows 12..14
// The characters a band or a heading holds: a line of the screen but its last column.
constexpr int BAND_WIDTH = 79;
// The byte every rule is drawn with: the double horizontal line.
constexpr unsigned char RULE_BYTE = 205;

int screen_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void put_centered(int row, const char* text);
void draw_rule(int row, int column, int count);
void set_scheme(int scheme);
int16_t read_key();
void put_blanks(int count);
void show_message(const char* text);
int16_t ask_yes_no(const char* question);
