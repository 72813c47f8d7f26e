// The 80x25 colour text console and the keyboard, as the reader sees them.
//
// The grid kept here is the truth: a backend (the terminal one in the program,
// a headless one in tests) only shows it and supplies key bytes.
#pragma once

#include <cstddef>

constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLUMNS = 80;

struct screen_cell {
    unsigned char ch;                // code page 437 byte
    unsigned char text_color;        // 0..15, 16..31 blinking
    unsigned char background_color;  // 0..7
};

struct console_state {
    screen_cell cells[SCREEN_ROWS][SCREEN_COLUMNS];
    int row;     // text position, 1-based
    int column;  // 1-based
    int text_color;
    int background_color;
    bool cursor_shown;
    // Set by every change, cleared by the backend once it has shown them.
    bool row_changed[SCREEN_ROWS];
    bool cursor_changed;
};

struct text_position {
    int row;
    int column;
};

// Console operations.
void clear_screen(int area);
void set_text_position(int row, int column);
text_position get_text_position();
void out_text(const char* text);
// out_text of at most max_bytes bytes of text (fewer if its string end comes first).
void out_text_prefix(const char* text, size_t max_bytes);
void out_chars(const char* buffer, size_t count);
void set_text_color(int color);
void set_background_color(long color);
void show_cursor(int on);

// Keyboard operations.
int key_waiting();
int get_key_byte();

// For backends and tests.
const console_state& console_view();
void console_take_changes();
// Back to the state at start: a blank grid, light grey on black, position (1, 1),
// cursor shown, every row marked changed.
void console_reset();
