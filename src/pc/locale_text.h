// Every text for a person (messages on standard error, usage errors, --check's
// findings, --find's lines) in the character set of the locale (LC_CTYPE): as
// it is where that is UTF-8; otherwise each character the set has as the set
// writes it, and never a byte 0x80..0x9F in an 8-bit set (a terminal would take
// it for a control).
#pragma once

#include <cwchar>
#include <string>
#include <string_view>

// The locale's character set is UTF-8.
bool locale_is_utf8();

// Text from the manual (the code page in use): each byte as its glyph, control bytes
// included. Where the set lacks a glyph, its ASCII look-alike stands for it,
// as on the screen.
std::string locale_glyphs(std::string_view cp437);

// Text the user gave (DIR, FILE, TERM, arguments echoed in usage errors), in
// the locale's set: each character that is printable there as typed, so that
// a path stays one the user can give again; control characters and bytes that
// are no character of the set as the glyphs of their bytes; C1 controls and
// Unicode's format characters (U+202E and the other marks that reorder or
// hide text) by their numbers, as <U+202E>.
std::string locale_typed(std::string_view typed);

// The character of the locale's set that starts at typed[at]: its length, its
// code point in *code_point; 0 when none starts there (a byte that begins no
// character, one cut off by the end, a byte 0), *state then reset. The one
// reading of typed text by the locale, for its callers' own rules.
size_t locale_decode(std::string_view typed, size_t at, std::mbstate_t* state, char32_t* code_point);

// The program's own UTF-8 text in the locale's set: '?' for each character the
// set lacks.
std::string locale_from_utf8(std::string_view utf8);

// locale_glyphs of every byte, made once for writing much text.
struct locale_glyph_table {
    std::string of[256];
};
void locale_glyph_table_fill(locale_glyph_table* table);
