/*
 * Checks the code page 437 tables and lookups in both directions against strings written out by
 * hand, sixteen characters to a row, so that a byte stands at row byte / 16, column byte % 16. The
 * glyph table is compared with those strings first, and later tests take CP437_GLYPHS itself as
 * their expectation, so a wrong entry shows in the first test. The looks by locale depend on the
 * process-wide LC_CTYPE, which a local object sets at the start of the test that needs it; its
 * ok() has to hold before a result means anything.
 */
#include "pc/cp437.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The IBM PC glyph set written out as text, sixteen bytes a line. Byte 0x00
// is a blank and 0xFF the no-break space.
const char* const GLYPH_ROWS[16] = {
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼", "►◄↕‼¶§▬↨↑↓→←∟↔▲▼",  " !\"#$%&'()*+,-./", "0123456789:;<=>?",
    "@ABCDEFGHIJKLMNO", "PQRSTUVWXYZ[\\]^_", "`abcdefghijklmno",  "pqrstuvwxyz{|}~⌂",
    "ÇüéâäàåçêëèïîìÄÅ", "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",  "áíóúñÑªº¿⌐¬½¼¡«»",  "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧", "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",  "αßΓπΣσµτΦΘΩδ∞φε∩",  "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0",
};

// Neither lead nor continuation bytes are checked, so the text must be whole, well-formed UTF-8,
// as the literals above are.
std::vector<char32_t> decode_utf8(const std::string& text) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The shifted mask clears the length marker of the lead byte. U+263A is E2 98 BA: length
        // 3, 0xE2 & 0x0F = 0x02, then 0x02 << 6 | 0x18 = 0x98, and 0x98 << 6 | 0x3A = 0x263A.
        char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(cp);
        i += static_cast<size_t>(length);
    }
    return out;
}

TEST(Cp437Glyphs, EveryByteShowsItsIbmPcGlyph) {
    for (int row = 0; row < 16; ++row) {
        std::vector<char32_t> expected = decode_utf8(GLYPH_ROWS[row]);
        // Counts code points, not bytes; a row of another size would shift its columns or send the
        // index below out of range.
        ASSERT_EQ(expected.size(), 16u) << "row " << row;
        for (int column = 0; column < 16; ++column) {
            int byte = row * 16 + column;
            EXPECT_EQ(CP437_GLYPHS[static_cast<size_t>(byte)], expected[static_cast<size_t>(column)])
                << "byte 0x" << std::hex << byte;
        }
    }
}

// The one ASCII look-alike of every byte, sixteen a line.
const char* const LOOK_ALIKE_ROWS[16] = {
    " oo*****#o#oodd*", "><|!PS-|^v><L-^v",  " !\"#$%&'()*+,-./", "0123456789:;<=>?",
    "@ABCDEFGHIJKLMNO", "PQRSTUVWXYZ[\\]^_", "`abcdefghijklmno",  "pqrstuvwxyz{|}~^",
    "CueaaaaceeeiiiAA", "EaAooouuyOUcLYPf",  "aiounNao?--//!<>",  "###|++++++|+++++",
    "++++-++++++++=++", "+++++++++++#####",  "aBGpSsutFOOd8fen",  "=+><()/~o..vn2# ",
};

// What the C locale shows: the line-drawing pieces (letters of the terminal's
// line-drawing set) from 0xB0 to 0xDF, printable ASCII as itself, the rest as
// the look-alike.
const char* const C_LOCALE_ROWS[16] = {
    " oo*****#o#oodd*", "><|!PS-|^v><L-^v",  " !\"#$%&'()*+,-./", "0123456789:;<=>?",
    "@ABCDEFGHIJKLMNO", "PQRSTUVWXYZ[\\]^_", "`abcdefghijklmno",  "pqrstuvwxyz{|}~^",
    "CueaaaaceeeiiiAA", "EaAooouuyOUcLYPf",  "aiounNao?--//!<>",  "aaaxuuukkuxkjjjk",
    "mvwtqnttmlvwtqnv", "vwwmmllnnjl00000",  "aBGpSsutFOOd8fen",  "=+><()/~o..vn2# ",
};

// Three whole rows of the table, so shades and blocks such as 0xB0 and 0xDB count along with the
// lines.
bool is_line_drawing(int byte) { return byte >= 0xB0 && byte <= 0xDF; }

TEST(Cp437Fallback, EveryByteHasItsPinnedLookAlike) {
    for (int byte = 0; byte < 256; ++byte) {
        char expected = LOOK_ALIKE_ROWS[byte / 16][byte % 16];
        EXPECT_EQ(cp437_fallback_for(static_cast<unsigned char>(byte)).ascii, expected)
            << "byte 0x" << std::hex << byte;
    }
}

TEST(Cp437Fallback, NeverAControlOrHighByte) {
    for (int byte = 0; byte < 256; ++byte) {
        char shown = cp437_fallback_for(static_cast<unsigned char>(byte)).ascii;
        // Where char is signed, a byte from 0x80 up is negative and fails this lower bound; where
        // it is unsigned, the upper bound catches it.
        EXPECT_GE(shown, 0x20) << byte;
        EXPECT_LE(shown, 0x7E) << byte;
    }
}

TEST(Cp437Look, EveryByteInTheCLocale) {
    InLocale c_locale("C");
    ASSERT_TRUE(c_locale.ok());
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << byte);
        // The second argument tells whether the locale is UTF-8, and agrees with the locale set
        // above.
        cp437_look look = cp437_look_in_locale(static_cast<unsigned char>(byte), false);
        char expected = C_LOCALE_ROWS[byte / 16][byte % 16];
        if (is_line_drawing(byte)) {
            // In these rows the expected character is a line-drawing letter, not text: 0xC4 is row
            // 12, column 4, which holds 'q'.
            EXPECT_EQ(look.piece, expected);
        } else {
            // A zero piece means that the look is in code_point instead.
            EXPECT_EQ(look.piece, '\0');
            EXPECT_EQ(look.code_point, static_cast<char32_t>(static_cast<unsigned char>(expected)));
        }
    }
}

TEST(Cp437Look, EveryByteIsItsGlyphInUtf8) {
    InLocale utf8("C.UTF-8");
    ASSERT_TRUE(utf8.ok());
    for (int byte = 0; byte < 256; ++byte) {
        cp437_look look = cp437_look_in_locale(static_cast<unsigned char>(byte), true);
        EXPECT_EQ(look.piece, '\0') << byte;
        EXPECT_EQ(look.code_point, CP437_GLYPHS[static_cast<size_t>(byte)]) << byte;
    }
}

// A locale with a character set of its own: ISO-8859-1, made with localedef
// into a scratch directory (the system may have none installed).
class Latin1Locale {
  public:
    // The name is copied into a string because a later setlocale call may overwrite what the
    // returned pointer refers to.
    Latin1Locale() : before_(std::setlocale(LC_CTYPE, nullptr)) {
        char directory[] = "/tmp/cp437-test-XXXXXX";
        // mkdtemp writes the name over the X's, hence the writable array. A return here leaves
        // directory_ empty; this one and the next leave ok_ false.
        if (mkdtemp(directory) == nullptr) return;
        directory_ = directory;
        std::string command = "localedef -i C -f ISO-8859-1 " + directory_ + "/C.ISO-8859-1 >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return;
        // Has to come before setlocale, which in glibc looks in LOCPATH for compiled locales; the
        // name asked for is that of the directory localedef wrote.
        setenv("LOCPATH", directory_.c_str(), 1);
        ok_ = std::setlocale(LC_CTYPE, "C.ISO-8859-1") != nullptr;
    }
    ~Latin1Locale() {
        // Also runs when the constructor returned early, where this sets the unchanged locale
        // again. A failed removal below goes into ignored instead of being thrown.
        std::setlocale(LC_CTYPE, before_.c_str());
        unsetenv("LOCPATH");
        std::error_code ignored;
        if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
    }
    bool ok() const { return ok_; }

  private:
    std::string before_;
    std::string directory_;
    bool ok_ = false;
};

// Latin-1 has every code point up to U+00FF: those glyphs show as themselves.
TEST(Cp437Look, GlyphsTheLocaleHasShowAsThemselves) {
    Latin1Locale latin1;
    if (!latin1.ok()) GTEST_SKIP() << "no ISO-8859-1 locale could be made";
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << byte);
        cp437_look look = cp437_look_in_locale(static_cast<unsigned char>(byte), false);
        char32_t glyph = CP437_GLYPHS[static_cast<size_t>(byte)];
        cp437_fallback fallback = cp437_fallback_for(static_cast<unsigned char>(byte));
        // Asked first: these glyphs lie above U+00FF and would otherwise be expected as
        // look-alikes, while the locale shows them as pieces.
        if (is_line_drawing(byte)) {
            EXPECT_EQ(look.piece, fallback.piece);
        } else if (glyph <= 0xFF) {
            // Printable ASCII comes here as well as the accented letters. Byte 0x82 is U+00E9 and
            // stays so, where the C locale gives 'e'.
            EXPECT_EQ(look.piece, '\0');
            EXPECT_EQ(look.code_point, glyph);
        } else {
            EXPECT_EQ(look.piece, '\0');
            EXPECT_EQ(look.code_point, static_cast<char32_t>(static_cast<unsigned char>(fallback.ascii)));
        }
    }
    // A few by name: e acute and the pound sign themselves, alpha and the smiley look-alikes.
    EXPECT_EQ(cp437_look_in_locale(0x82, false).code_point, U'é');
    EXPECT_EQ(cp437_look_in_locale(0x9C, false).code_point, U'£');
    EXPECT_EQ(cp437_look_in_locale(0xE0, false).code_point, U'a');
    EXPECT_EQ(cp437_look_in_locale(0x01, false).code_point, U'o');
}

// 0x00 shares its blank with 0x20; the blank reads back as 0x20.
TEST(Cp437Reverse, EveryGlyphGivesItsByteBack) {
    for (int byte = 1; byte < 256; ++byte) {
        // 0xFF has to come back as 255 through U+00A0, distinct from the -1 that stands for no
        // byte.
        EXPECT_EQ(cp437_byte_for(CP437_GLYPHS[static_cast<size_t>(byte)]), byte) << "byte 0x" << std::hex << byte;
    }
    EXPECT_EQ(cp437_byte_for(U' '), 0x20);
}

// A code point is matched against the glyphs, not taken as a byte: 0x1B gives -1 because byte 0x1B
// shows U+2190. The Greek beta is not the sharp s of byte 0xE1, and 0x110000 is one past the last
// Unicode code point.
TEST(Cp437Reverse, CharactersOutsideTheCodePage) {
    const char32_t outside[] = {
        U'\0', 0x01, 0x1B, 0x7F, 0x80, 0x9B, 0x9F, U'€', U'À', U'ſ', U'β', 0x2603, 0x1F600, 0x10FFFF, 0x110000,
    };
    for (char32_t cp : outside) EXPECT_EQ(cp437_byte_for(cp), -1) << "U+" << std::hex << unsigned(cp);
}

}  // namespace
