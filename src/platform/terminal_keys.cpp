#include "platform/terminal_keys.h"

#include <curses.h>

#include "platform/cp437.h"

namespace {

constexpr unsigned char CURSOR_PREFIX = 224;  // the separate cursor block
constexpr unsigned char FUNCTION_PREFIX = 0;  // function keys and the keypad

struct key_translation {
    int curses_key;
    int count;  // 1 for a key that stands for an ordinary one, else 2
    unsigned char bytes[2];
};

constexpr key_translation cursor_key(int curses_key, unsigned char scan_code) {
    return {curses_key, 2, {CURSOR_PREFIX, scan_code}};
}

constexpr key_translation function_key(int curses_key, unsigned char scan_code) {
    return {curses_key, 2, {FUNCTION_PREFIX, scan_code}};
}

constexpr key_translation ordinary_key(int curses_key, unsigned char byte) { return {curses_key, 1, {byte, 0}}; }

constexpr unsigned char ENTER = 13;
constexpr unsigned char BACKSPACE = 8;

// Shifted cursor keys give what the unshifted key gives, as on a PC. The
// keypad corners (numeric keypad with Num Lock off) carry the 0 prefix.
// clang-format off
constexpr key_translation CURSES_KEYS[] = {
    cursor_key(KEY_UP, 72),
    cursor_key(KEY_DOWN, 80),
    cursor_key(KEY_LEFT, 75),
    cursor_key(KEY_RIGHT, 77),
    cursor_key(KEY_PPAGE, 73),
    cursor_key(KEY_NPAGE, 81),
    cursor_key(KEY_HOME, 71),
    cursor_key(KEY_END, 79),
    cursor_key(KEY_IC, 82),
    cursor_key(KEY_DC, 83),
    cursor_key(KEY_SR, 72),
    cursor_key(KEY_SF, 80),
    cursor_key(KEY_SLEFT, 75),
    cursor_key(KEY_SRIGHT, 77),
    cursor_key(KEY_SPREVIOUS, 73),
    cursor_key(KEY_SNEXT, 81),
    cursor_key(KEY_SHOME, 71),
    cursor_key(KEY_SEND, 79),
    cursor_key(KEY_SIC, 82),
    cursor_key(KEY_SDC, 83),
    function_key(KEY_A1, 71),
    function_key(KEY_A3, 73),
    function_key(KEY_C1, 79),
    function_key(KEY_C3, 81),
    function_key(KEY_BTAB, 15),
    function_key(KEY_F(1), 59),
    function_key(KEY_F(2), 60),
    function_key(KEY_F(3), 61),
    function_key(KEY_F(4), 62),
    function_key(KEY_F(5), 63),
    function_key(KEY_F(6), 64),
    function_key(KEY_F(7), 65),
    function_key(KEY_F(8), 66),
    function_key(KEY_F(9), 67),
    function_key(KEY_F(10), 68),
    function_key(KEY_F(11), 133),
    function_key(KEY_F(12), 134),
    ordinary_key(KEY_ENTER, ENTER),
    ordinary_key(KEY_BACKSPACE, BACKSPACE),
};
// clang-format on

}  // namespace

int pc_bytes_for_curses_key(int curses_key, unsigned char out[2]) {
    for (const key_translation& key : CURSES_KEYS) {
        if (key.curses_key != curses_key) continue;
        for (int i = 0; i < key.count; ++i) out[i] = key.bytes[i];
        return key.count;
    }
    return 0;
}

int pc_bytes_for_character(unsigned int ch, unsigned char out[2]) {
    if (ch == 0) return 0;
    if (ch == '\r' || ch == '\n') {
        out[0] = ENTER;
        return 1;
    }
    if (ch == 0x7F) {
        out[0] = BACKSPACE;
        return 1;
    }
    if (ch < 0x80) {
        out[0] = static_cast<unsigned char>(ch);
        return 1;
    }
    int byte = cp437_byte_for(static_cast<char32_t>(ch));
    // Alpha is byte 224 in code page 437: read_key would take it for a cursor key.
    if (byte < 0 || byte == CURSOR_PREFIX) return 0;
    out[0] = static_cast<unsigned char>(byte);
    return 1;
}
