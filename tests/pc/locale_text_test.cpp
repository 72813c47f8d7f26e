// Every text for a person in the locale's character set: UTF-8, an 8-bit set
// (Latin-1, made here with localedef) and the C locale's ASCII. Names the
// user gave stay as typed where the set can show them; nothing ever drives
// the terminal.
#include "pc/locale_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "support/test_support.h"

namespace {

constexpr char LATIN_1[] = "en_US.ISO-8859-1";

enum function_id { GLYPHS, TYPED, FROM_UTF8 };

std::string convert(function_id function, const std::string& text) {
    switch (function) {
        case GLYPHS:
            return locale_glyphs(text);
        case TYPED:
            return locale_typed(text);
        case FROM_UTF8:
            return locale_from_utf8(text);
    }
    return "";
}

class LocaleTextTest : public testing::Test {
  protected:
    // A Latin-1 locale of the test's own, in a directory LOCPATH names.
    static void SetUpTestSuite() {
        char name[] = "/tmp/tarvix-locale-XXXXXX";
        directory = mkdtemp(name) != nullptr ? name : "/tmp";
        std::string command = "localedef -i en_US -f ISO-8859-1 '" + directory + "/" + LATIN_1 + "' >/dev/null 2>&1";
        latin_1_made = std::system(command.c_str()) == 0;
        if (latin_1_made) setenv("LOCPATH", directory.c_str(), 1);
    }
    static void TearDownTestSuite() {
        unsetenv("LOCPATH");
        command_output("rm -rf '" + directory + "'");
    }
    void SetUp() override { before = std::setlocale(LC_CTYPE, nullptr); }
    void TearDown() override { std::setlocale(LC_CTYPE, before.c_str()); }

    // False (the test then skips) when the locale cannot be had here.
    bool use(const char* locale) {
        if (std::string(locale) == LATIN_1 && !latin_1_made) return false;
        return std::setlocale(LC_CTYPE, locale) != nullptr;
    }

    std::string before;
    static std::string directory;
    static bool latin_1_made;
};

std::string LocaleTextTest::directory;
bool LocaleTextTest::latin_1_made = false;

TEST_F(LocaleTextTest, EachTextInTheLocalesCharacterSet) {
    const struct {
        const char* locale;
        function_id function;
        std::string text;
        std::string written;
    } cases[] = {
        // Glyphs of the manual: UTF-8, the set's own byte, or the look-alike.
        {"C.UTF-8", GLYPHS, "\xbc\xbd\xbe", "\u255d\u255c\u255b"},
        {LATIN_1, GLYPHS, "\xbc\xbd\xbe", "+++"},
        {"C", GLYPHS, "\xbc\xbd\xbe", "+++"},
        {LATIN_1, GLYPHS, "caf\x82 \x9b", "caf\xe9 \xa2"},
        {"C", GLYPHS, "caf\x82 \x9b", "cafe c"},
        {"C.UTF-8", GLYPHS, "\x1b]2;owned\x07", "\u2190]2;owned\u2022"},
        {LATIN_1, GLYPHS, "\x1b]2;owned\x07\n", "<]2;owned*#"},
        // Names the user gave: as typed where printable, the rest as glyphs.
        {"C.UTF-8", TYPED, "Handb\xc3\xbc" "cher/", "Handb\u00fc" "cher/"},
        {"C.UTF-8", TYPED, "Handb\xc3\xbc" "cher/\x1b]2;owned\x07", "Handb\u00fc" "cher/\u2190]2;owned\u2022"},
        {"C.UTF-8", TYPED, "two\nlines", "two\u25d9lines"},
        {"C.UTF-8", TYPED, "\xe2\x82\xac \xf0\x9f\x93\x96", "\u20ac \U0001f4d6"},
        {"C.UTF-8", TYPED, "", ""},
        {"C.UTF-8", TYPED, "tab\there", "tab\u25cbhere"},
        {"C.UTF-8", TYPED, "del\x7f", "del\u2302"},
        {"C.UTF-8", TYPED, "c1 \xc2\x9b", "c1 <U+009B>"},
        {"C.UTF-8", TYPED, "c1 \xc2\x80\xc2\x9f\xc2\xa0", "c1 <U+0080><U+009F>\u00a0"},
        // Format characters: the bidirectional overrides and isolates, and the other marks that show nothing.
        {"C.UTF-8", TYPED, "abc\u202edef", "abc<U+202E>def"},
        {"C.UTF-8", TYPED, "\u200e\u200f\u202a\u202b\u202c\u202d", "<U+200E><U+200F><U+202A><U+202B><U+202C><U+202D>"},
        {"C.UTF-8", TYPED, "\u2066\u2067\u2068\u2069x", "<U+2066><U+2067><U+2068><U+2069>x"},
        {"C.UTF-8", TYPED, "zero\u200bwidth \ufeff soft\u00adhyphen", "zero<U+200B>width <U+FEFF> soft<U+00AD>hyphen"},
        {"C.UTF-8", TYPED, "tag\U000e0041 \u0600", "tag<U+E0041> <U+0600>"},
        {"C.UTF-8", TYPED, "\u2010\u2070\u206f", "\u2010\u2070<U+206F>"},
        {"C.UTF-8", TYPED, "latin1 \xfc", "latin1 \u207f"},
        {"C.UTF-8", TYPED, "cut \xc3", "cut \u251c"},
        {"C.UTF-8", TYPED, "overlong \xc0\xaf", "overlong \u2514\u00bb"},
        {"C.UTF-8", TYPED, "surrogate \xed\xa0\x80", "surrogate \u03c6\u00e1\u00c7"},
        {LATIN_1, TYPED, "Handb\xfc" "cher/", "Handb\xfc" "cher/"},
        {LATIN_1, TYPED, "c1 \x9b\x1b[2J", "c1 <U+009B><[2J"},
        {LATIN_1, TYPED, "soft\xadhyphen", "soft<U+00AD>hyphen"},
        {LATIN_1, TYPED, "utf-8 \xc3\xa9", "utf-8 \xc3\xa9"},
        {"C", TYPED, "Handb\xc3\xbc" "cher", "Handb++cher"},
        // The program's own UTF-8.
        {"C.UTF-8", FROM_UTF8, "\u00e9 \u255d", "\u00e9 \u255d"},
        {LATIN_1, FROM_UTF8, "\u00e9 \u255d \u0080", "\xe9 ? ?"},
        {"C", FROM_UTF8, "\u00e9 ok", "? ok"},
        {LATIN_1, FROM_UTF8, "cut \xc3", "cut ?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + ": " + c.text);
        if (!use(c.locale)) {
            ADD_FAILURE() << "no locale " << c.locale << " here";
            continue;
        }
        EXPECT_EQ(convert(c.function, c.text), c.written);
    }
}

// Whatever a byte is, in an 8-bit set it never comes out as a C0 or C1 control.
TEST_F(LocaleTextTest, NoControlByteInAnyLocale) {
    for (const char* locale : {"C.UTF-8", LATIN_1, "C"}) {
        if (!use(locale)) {
            ADD_FAILURE() << "no locale " << locale << " here";
            continue;
        }
        bool eight_bit = !locale_is_utf8();
        for (int byte = 0; byte < 256; ++byte) {
            std::string one(1, static_cast<char>(byte));
            for (function_id function : {GLYPHS, TYPED}) {
                for (char c : convert(function, one)) {
                    auto out = static_cast<unsigned char>(c);
                    EXPECT_FALSE(out < 0x20 || out == 0x7f) << locale << " byte " << byte;
                    EXPECT_FALSE(eight_bit && out >= 0x80 && out < 0xa0) << locale << " byte " << byte;
                }
            }
        }
    }
}

}  // namespace
