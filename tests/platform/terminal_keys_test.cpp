/*
 * Table-driven checks of how terminal input turns into the byte sequences of a PC keyboard. One
 * table feeds curses key codes to the converter, the other feeds Unicode characters, and two small
 * helpers turn the converter's buffer and count into a string that can be compared directly. Keys
 * give two bytes (a prefix, then a scan code), one byte, or nothing; characters give one byte or
 * nothing. An empty expected string therefore means that the input must be dropped.
 */
#include "platform/terminal_keys.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <string>

namespace {

std::string bytes_for_key(int curses_key) {
    // Both bytes start as filler, so a byte that is counted but never written shows up as 0xEE in
    // the comparison.
    unsigned char out[2] = {0xEE, 0xEE};
    int count = pc_bytes_for_curses_key(curses_key, out);
    // The explicit length keeps a leading zero byte, which a plain C-string conversion would take
    // for the end. A negative count becomes an empty string instead of a huge size_t.
    return std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(count < 0 ? 0 : count));
}

std::string bytes_for_character(unsigned int ch) {
    unsigned char out[2] = {0xEE, 0xEE};
    int count = pc_bytes_for_character(ch, out);
    return std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(count < 0 ? 0 : count));
}

struct key_case {
    int curses_key;
    const char* name;
    std::string bytes;
};

TEST(TerminalKeys, CursesKeyCodesGivePcKeyBytes) {
    // Sequences that begin with a zero byte are built with a length of 2: from the bare literal,
    // std::string would stop at the zero and expect nothing. Shifted arrows expect the same bytes
    // as plain ones, while KEY_A1 and KEY_HOME share scan code 0x47 but differ in prefix.
    const key_case cases[] = {
        {KEY_UP, "Up", "\xE0\x48"},
        {KEY_DOWN, "Down", "\xE0\x50"},
        {KEY_LEFT, "Left", "\xE0\x4B"},
        {KEY_RIGHT, "Right", "\xE0\x4D"},
        {KEY_PPAGE, "PgUp", "\xE0\x49"},
        {KEY_NPAGE, "PgDn", "\xE0\x51"},
        {KEY_HOME, "Home", "\xE0\x47"},
        {KEY_END, "End", "\xE0\x4F"},
        {KEY_IC, "Insert", "\xE0\x52"},
        {KEY_DC, "Delete", "\xE0\x53"},
        {KEY_SR, "Shift-Up", "\xE0\x48"},
        {KEY_SF, "Shift-Down", "\xE0\x50"},
        {KEY_SNEXT, "Shift-PgDn", "\xE0\x51"},
        {KEY_A1, "keypad Home", std::string("\0\x47", 2)},
        {KEY_C3, "keypad PgDn", std::string("\0\x51", 2)},
        {KEY_BTAB, "Shift-Tab", std::string("\0\x0F", 2)},
        {KEY_F(1), "F1", std::string("\0\x3B", 2)},
        {KEY_F(5), "F5", std::string("\0\x3F", 2)},
        {KEY_F(10), "F10", std::string("\0\x44", 2)},
        {KEY_F(11), "F11", std::string("\0\x85", 2)},
        {KEY_F(12), "F12", std::string("\0\x86", 2)},
        {KEY_ENTER, "keypad Enter", "\r"},
        {KEY_BACKSPACE, "Backspace", "\b"},
        {KEY_F(13), "F13", ""},
        {KEY_B2, "keypad centre", ""},
        {KEY_MOUSE, "mouse", ""},
        {KEY_RESIZE, "resize", ""},
        {KEY_MAX + 7, "an extended key of the terminfo", ""},
    };
    for (const key_case& c : cases) EXPECT_EQ(bytes_for_key(c.curses_key), c.bytes) << c.name;
}

struct character_case {
    unsigned int ch;
    const char* name;
    std::string bytes;
};

TEST(TerminalKeys, CharactersGiveTheirCodePageByte) {
    // LF and CR both become CR, and DEL and Ctrl-H both become backspace. Alpha has a code page
    // byte, 0xE0, but sending it would make the next byte look like a scan code, so nothing is
    // expected.
    const character_case cases[] = {
        {'a', "a", "a"},
        {'Z', "Z", "Z"},
        {' ', "space", " "},
        {'~', "tilde", "~"},
        {'\r', "CR", "\r"},
        {'\n', "LF", "\r"},
        {'\t', "Tab", "\t"},
        {0x7F, "DEL", "\b"},
        {0x08, "Ctrl-H", "\b"},
        {0x1B, "Esc", "\x1B"},
        {0x01, "Ctrl-A", "\x01"},
        {0x00, "NUL", ""},
        {U'é', "e acute", "\x82"},
        {U'Ç', "C cedilla", "\x80"},
        {U'£', "pound", "\x9C"},
        {U'ß', "sharp s", "\xE1"},
        {U'═', "double rule", "\xCD"},
        {0xA0, "no-break space", "\xFF"},
        {U'α', "alpha, whose byte is the extended-key prefix", ""},
        {U'€', "euro", ""},
        {U'β', "beta", ""},
        {0x9B, "C1 control", ""},
        {0x1F600, "emoji", ""},
    };
    for (const character_case& c : cases) EXPECT_EQ(bytes_for_character(c.ch), c.bytes) << c.name;
}

}  // namespace
