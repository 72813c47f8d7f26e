// The code page the manual's bytes are read in: 437, the PC's own, unless the
// user loads a national page (as DOS did with MODE CON CP SELECT). One page is
// in use for the whole run; everything that shows, writes or matches the
// manual's text asks it. Bytes 0x00..0x7F are 437's in every page: the PC's
// pictures for the control bytes, ASCII, the house at 0x7F.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "pc/cp437.h"

// The pages the reader knows, 437 first.
inline constexpr int CODE_PAGE_NUMBERS[] = {437, 737, 775, 850, 852, 855, 857, 860, 861, 863, 865, 866, 869};
// "437, 737, ..., 869", as usage errors list them.
extern const char CODE_PAGE_LIST[];

struct code_page {
    int number;
    const char* name;  // "Cyrillic"; "United States" for 437
    // The glyph each byte shows on the screen and in the PDF: a byte the page
    // leaves undefined shows its 437 glyph.
    std::array<char32_t, 256> glyphs;
    std::array<bool, 256> defined;
    // Matching: the byte each byte folds to (many to one), whether it has a
    // case at all, and whether its case goes beyond ASCII's pairs.
    std::array<unsigned char, 256> fold;
    std::array<bool, 256> has_case;
    std::array<bool, 256> beyond_ascii;
    // 'l' for a small letter, 'u' for a capital, 0 for a byte that is no letter.
    std::array<char, 256> letter;
    // Without its glyph: the line-drawing piece (0 for none) and ASCII look-alike.
    std::array<char, 256> piece;
    std::array<char, 256> ascii;
};

// --codepage auto: the page --check would name.
constexpr int CODE_PAGE_AUTO = -1;

// Whether number is a page the reader knows.
bool code_page_known(int number);
// Reads "866" or "auto" (auto is -1): false for anything else.
bool code_page_parse(std::string_view text, int* number);

// Loads the page (a known number) for the rest of the run; 437 until then.
void code_page_select(int number);
// The page's facts without loading it (detection weighs every page).
const code_page& code_page_numbered(int number);

namespace code_page_detail {
extern code_page in_use;
}
inline const code_page& code_page_in_use() { return code_page_detail::in_use; }

// The glyph a byte shows as in the page in use.
inline char32_t page_glyph(unsigned char byte) { return code_page_in_use().glyphs[byte]; }
// The character a byte stands for in a text written out (export): U+FFFD for
// a byte the page leaves undefined.
char32_t page_text_character(unsigned char byte);
// A byte with its case folded in the page in use.
inline unsigned char page_fold(unsigned char byte) { return code_page_in_use().fold[byte]; }
// The byte of the page in use whose glyph is code_point, or -1 when it has
// none. Printable ASCII gives itself; the blank gives 0x20, not 0x00.
int page_byte_for(char32_t code_point);
// The UTF-8 of a byte's glyph in the page in use; returns its length (1 to 3).
size_t page_glyph_utf8(unsigned char byte, char* out);
// What a terminal in the current locale is given for a byte of the page in
// use, as cp437_look_in_locale gives it for 437's.
cp437_look page_look_in_locale(unsigned char byte, bool utf8);

// The glyphs of the page in use as plain code points (for a module's ABI),
// and the other way: a module shows the glyphs it is handed (256).
const unsigned int* page_glyph_codes();
void code_page_use_glyphs(const unsigned int* glyphs);
