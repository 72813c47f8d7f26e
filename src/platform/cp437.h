// Code page 437: the glyph of every byte, and the way back from a character.
#pragma once

#include <array>
#include <cstddef>

// Unicode code point of the IBM PC glyph of each byte (0x00 and 0x20 blank).
extern const std::array<char32_t, 256> CP437_GLYPHS;

// ASCII look-alike of each byte, for terminals whose locale is not UTF-8.
char cp437_ascii_fallback(unsigned char byte);

// The byte whose glyph is code_point, or -1 when code page 437 has no such glyph.
// Printable ASCII gives itself; the blank gives 0x20, not 0x00.
int cp437_byte_for(char32_t code_point);

// The UTF-8 of byte's glyph (1 to 3 bytes, no string end); returns its length.
size_t cp437_to_utf8(unsigned char byte, char* out);
