// Translation from what ncurses reports to the byte sequence of a PC keyboard.
#pragma once

// A key that ncurses reports as a key code (KEY_UP, KEY_F(1), ...). Writes 0..2
// bytes to out and returns how many: 224 or 0 followed by the scan code for an
// extended key, 13 for Enter, 8 for Backspace; 0 for a key with no PC equivalent.
int pc_bytes_for_curses_key(int curses_key, unsigned char out[2]);

// A character that ncurses reports (wide character). Writes 0 or 1 byte: ASCII
// and code page 437 characters give their byte; the others, NUL and the one
// character whose byte would read as the extended-key prefix (224) give none.
// CR and LF give 13 (Enter), DEL gives 8 (Backspace).
int pc_bytes_for_character(unsigned int ch, unsigned char out[2]);
