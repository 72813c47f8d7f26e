// The console grid and its operations. Positions clamp, writes wrap at column
// 80 and scroll past row 25; colours affect only later output.
#include "grid/console.h"

#include <cstring>

namespace {

constexpr unsigned char BLANK = ' ';
constexpr int START_TEXT_COLOR = 7;
constexpr int MAX_TEXT_COLOR = 31;  // 16..31 blink

console_state start_state() {
    console_state state{};
    for (auto& row : state.cells) {
        for (screen_cell& cell : row) cell = {' ', START_TEXT_COLOR, 0};
    }
    state.row = 1;
    state.column = 1;
    state.text_color = START_TEXT_COLOR;
    state.cursor_shown = true;
    for (bool& changed : state.row_changed) changed = true;
    state.cursor_changed = true;
    return state;
}

// The one grid behind the functions here. A change to it must also set its mark, row_changed or
// cursor_changed, or a backend that goes by the marks will not show it.
console_state console = start_state();

int clamp(int value, int low, int high) { return value < low ? low : (value > high ? high : value); }

void mark_all_rows() {
    for (bool& changed : console.row_changed) changed = true;
}

// Blanks take the current colours: after set_background_color(1), clearing or scrolling fills the
// new cells with background 1, not with the colours at start.
screen_cell blank_cell() {
    return {BLANK, static_cast<unsigned char>(console.text_color),
            static_cast<unsigned char>(console.background_color)};
}

void scroll_up_one_row() {
    // The two ranges overlap, hence memmove. Rows 2 to 25 land on 1 to 24, and only then is the
    // last row blanked.
    std::memmove(&console.cells[0], &console.cells[1], sizeof(console.cells[0]) * (SCREEN_ROWS - 1));
    for (screen_cell& cell : console.cells[SCREEN_ROWS - 1]) cell = blank_cell();
    mark_all_rows();
}

// A line feed returns to column 1 as well. The cursor's mark is left to the callers, which set it
// once for a whole text.
void next_row() {
    console.column = 1;
    if (console.row == SCREEN_ROWS) {
        scroll_up_one_row();
    } else {
        console.row++;
    }
}

// The wrap comes at once, not with the next byte: a glyph put at (25, 80) scrolls the grid and
// leaves the position at (25, 1). The row is marked before the position moves on, since
// console.row may name another row afterwards.
void put_glyph(unsigned char byte) {
    screen_cell& cell = console.cells[console.row - 1][console.column - 1];
    cell.ch = byte;
    cell.text_color = static_cast<unsigned char>(console.text_color);
    cell.background_color = static_cast<unsigned char>(console.background_color);
    console.row_changed[console.row - 1] = true;
    if (console.column == SCREEN_COLUMNS) {
        next_row();
    } else {
        console.column++;
    }
}

void put_text_byte(unsigned char byte) {
    if (byte == '\r') {
        console.column = 1;
    } else if (byte == '\n') {
        next_row();
    } else {
        put_glyph(byte);
    }
}

}  // namespace

void clear_screen(int /*area*/) {
    for (auto& row : console.cells) {
        for (screen_cell& cell : row) cell = blank_cell();
    }
    console.row = 1;
    console.column = 1;
    mark_all_rows();
    console.cursor_changed = true;
}

void set_text_position(int row, int column) {
    console.row = clamp(row, 1, SCREEN_ROWS);
    console.column = clamp(column, 1, SCREEN_COLUMNS);
    console.cursor_changed = true;
}

text_position get_text_position() { return {console.row, console.column}; }

void out_text(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) put_text_byte(static_cast<unsigned char>(*p));
    console.cursor_changed = true;
}

void out_text_prefix(const char* text, size_t max_bytes) {
    for (size_t i = 0; i < max_bytes && text[i] != '\0'; ++i) {
        put_text_byte(static_cast<unsigned char>(text[i]));
    }
    console.cursor_changed = true;
}

void out_chars(const char* buffer, size_t count) {
    // Goes straight to put_glyph, so '\r', '\n' and 0 fill cells like other bytes; out_text would
    // move the position or stop at them.
    for (size_t i = 0; i < count; ++i) put_glyph(static_cast<unsigned char>(buffer[i]));
    console.cursor_changed = true;
}

// A colour out of range becomes 15, not the nearest limit: 32 and -1 both give 15.
void set_text_color(int color) { console.text_color = (color < 0 || color > MAX_TEXT_COLOR) ? 15 : color; }

// Only the low three bits count, so 9 gives 1 and the result stays within 0..7.
void set_background_color(long color) { console.background_color = static_cast<int>(color & 7); }

void show_cursor(int on) {
    console.cursor_shown = on != 0;
    console.cursor_changed = true;
}

const console_state& console_view() { return console; }

// For after the marked rows have been shown: marks still unread at this point are lost.
void console_take_changes() {
    for (bool& changed : console.row_changed) changed = false;
    console.cursor_changed = false;
}

void console_reset() { console = start_state(); }
