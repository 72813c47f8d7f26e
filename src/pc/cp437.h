// Code page 437: the glyph of every byte, the way back from a character, and
// how a byte shows where the locale is not UTF-8.
#pragma once

#include <array>
#include <cstddef>

// Unicode code point of the IBM PC glyph of each byte (0x00 and 0x20 blank).
extern const std::array<char32_t, 256> CP437_GLYPHS;

// How a byte shows without its glyph. piece is the letter of the terminal's
// line-drawing set (ncurses' ACS characters: 'q' horizontal line, 'x' vertical
// line, 'l' 'k' 'm' 'j' corners, 't' 'u' 'w' 'v' tees, 'n' cross, 'a'
// checkerboard, '0' block) for a box-drawing or block glyph, 0 for the others;
// double and mixed lines take the nearest single-line piece, the shades the
// checkerboard, full and half blocks the block. ascii is the byte's one
// printable ASCII look-alike.
struct cp437_fallback {
    char piece;
    char ascii;
};
cp437_fallback cp437_fallback_for(unsigned char byte);

// What a terminal in the current locale (LC_CTYPE) is given for a byte: its
// line-drawing piece (piece non-zero), else the character code_point. In a
// UTF-8 locale that is the glyph; otherwise box-drawing and block glyphs are
// pieces, a glyph the locale's character set has is itself, and the rest their
// ASCII look-alike. A glyph the locale cannot show in one column is its
// look-alike in any locale.
struct cp437_look {
    char32_t code_point;
    char piece;
};
cp437_look cp437_look_in_locale(unsigned char byte, bool utf8);
// The same for any glyph with its piece and look-alike (a national page's).
cp437_look look_in_locale(char32_t glyph, cp437_fallback fallback, bool utf8);

// The byte whose glyph is code_point, or -1 when code page 437 has no such glyph.
// Printable ASCII gives itself; the blank gives 0x20, not 0x00.
int cp437_byte_for(char32_t code_point);

// The UTF-8 of byte's glyph (1 to 3 bytes, no string end); returns its length.
size_t cp437_to_utf8(unsigned char byte, char* out);
