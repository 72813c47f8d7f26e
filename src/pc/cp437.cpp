/*
 * Holds the 256 glyphs in one table and derives the way back from it at compile time, as pairs
 * sorted by code point that cp437_byte_for searches by halving. Two strings indexed by byte give
 * the look-alikes and line-drawing pieces, and look_in_locale chooses between glyph, piece and
 * look-alike. The static_asserts tie the strings to their lengths and the glyphs to being
 * distinct, so an edit that breaks either does not build. What the locale can show is asked anew
 * at each call, so LC_CTYPE must be set before.
 */
#include "pc/cp437.h"

#include "pc/text.h"

#include <wchar.h>  // wcwidth

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cwchar>
#include <utility>

namespace {

// The IBM PC glyph set. Bytes 0x00 and 0x20 are both a blank; 0xFF is the
// no-break space.
// clang-format off
constexpr std::array<char32_t, 256> GLYPHS = {
    // 0x00
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    // 0x10
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 0x20..0x7E are ASCII
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    // 0x80
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    // 0x90
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    // 0xA0
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    // 0xB0
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    // 0xC0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    // 0xD0
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    // 0xF0
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

// The ASCII look-alike of every byte, sixteen a line.
constexpr char ASCII_LOOK_ALIKES[] =
    " oo*****#o#oodd*"
    "><|!PS-|^v><L-^v"
    " !\"#$%&'()*+,-./"
    "0123456789:;<=>?"
    "@ABCDEFGHIJKLMNO"
    "PQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmno"
    "pqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--//!<>"
    "###|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "aBGpSsutFOOd8fen"
    "=+><()/~o..vn2# ";
// 16 rows of 16 characters and the string end make 257.
static_assert(sizeof(ASCII_LOOK_ALIKES) == 257, "one look-alike per byte");

// The line-drawing pieces of the box-drawing and block glyphs, 0xB0..0xDF.
constexpr unsigned char FIRST_PIECE_BYTE = 0xB0;
// Indexed by byte - 0xB0: 0xC4 is entry 20, the 'q' of the second row, and 0xDB is entry 43, the
// first '0' of the third.
constexpr char LINE_PIECES[] =
    "aaaxuuukkuxkjjjk"
    "mvwtqnttmlvwtqnv"
    "vwwmmllnnjl00000";
static_assert(sizeof(LINE_PIECES) == 49, "one piece per byte from 0xB0 to 0xDF");

struct glyph_byte {
    char32_t code_point;
    unsigned char byte;
};

// Every byte but 0x00, whose blank is 0x20's, sorted by code point.
constexpr int REVERSE_COUNT = 255;

// Byte 0x00 is left out because its glyph is U+0020 as well: with it the table would hold that
// code point twice, and a search for the blank could give 0x00. Byte n starts at entry n - 1, then
// the sort moves it.
constexpr std::array<glyph_byte, REVERSE_COUNT> build_reverse() {
    std::array<glyph_byte, REVERSE_COUNT> table{};
    for (int byte = 1; byte < 256; ++byte) {
        table[static_cast<size_t>(byte - 1)] = {GLYPHS[static_cast<size_t>(byte)], static_cast<unsigned char>(byte)};
    }
    std::sort(table.begin(), table.end(),
              [](const glyph_byte& a, const glyph_byte& b) { return a.code_point < b.code_point; });
    return table;
}

constexpr std::array<glyph_byte, REVERSE_COUNT> REVERSE = build_reverse();

// The table is sorted, so equal code points would be neighbours and comparing each entry with the
// one before it finds them all.
constexpr bool reverse_has_no_duplicates() {
    for (size_t i = 1; i < REVERSE.size(); ++i) {
        if (REVERSE[i - 1].code_point == REVERSE[i].code_point) return false;
    }
    return true;
}
static_assert(reverse_has_no_duplicates(), "two bytes share a glyph");

}  // namespace

// The copy other files link to; GLYPHS stays constexpr here because build_reverse reads it at
// compile time.
const std::array<char32_t, 256> CP437_GLYPHS = GLYPHS;

cp437_fallback cp437_fallback_for(unsigned char byte) {
    // The - 1 drops the string end, so 0xDF is the last byte with a piece and 0xE0 already gets
    // '\0'. Byte 0xC4 gives piece 'q' and look-alike '-'.
    bool drawn = byte >= FIRST_PIECE_BYTE && byte < FIRST_PIECE_BYTE + sizeof(LINE_PIECES) - 1;
    return {drawn ? LINE_PIECES[byte - FIRST_PIECE_BYTE] : '\0', ASCII_LOOK_ALIKES[byte]};
}

namespace {

bool locale_shows(char32_t code_point) {
    auto ch = static_cast<wchar_t>(code_point);
    char bytes[MB_LEN_MAX];
    // wcwidth is -1 for a character the locale cannot print and 2 for a wide one, which would push
    // the rest of a line out of its columns; wctomb is -1 when the character set has no bytes for
    // it. The bytes themselves are not used.
    return wcwidth(ch) == 1 && std::wctomb(bytes, ch) > 0;
}

}  // namespace

cp437_look look_in_locale(char32_t glyph, cp437_fallback fallback, bool utf8) {
    // The piece is tested first, so outside UTF-8 a box glyph is drawn as a piece even where the
    // character set has the glyph. In UTF-8 the piece is passed over, and a box glyph that cannot
    // be shown becomes its look-alike.
    if (!utf8 && fallback.piece != '\0') return {static_cast<char32_t>(fallback.piece), fallback.piece};
    if (locale_shows(glyph)) return {glyph, '\0'};
    return {static_cast<char32_t>(fallback.ascii), '\0'};
}

cp437_look cp437_look_in_locale(unsigned char byte, bool utf8) {
    return look_in_locale(GLYPHS[byte], cp437_fallback_for(byte), utf8);
}

int cp437_byte_for(char32_t code_point) {
    const glyph_byte* end = REVERSE.data() + REVERSE.size();
    const glyph_byte* found = std::lower_bound(
        REVERSE.data(), end, code_point, [](const glyph_byte& entry, char32_t cp) { return entry.code_point < cp; });
    // The search stops at the first entry not below code_point, which may be a larger neighbour or
    // the end. U+00E9 is found and gives 0x82; U+00E3 stops at the entry of U+00E4 and gives -1.
    if (found == end || found->code_point != code_point) return -1;
    return found->byte;
}

size_t cp437_to_utf8(unsigned char byte, char* out) { return utf8_encode(GLYPHS[byte], out); }
