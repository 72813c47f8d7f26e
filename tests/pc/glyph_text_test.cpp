// Text from files and from the command line on a terminal: never a control
// byte, always something a terminal shows.
#include <gtest/gtest.h>

#include <string>

#include "pc/glyph_text.h"

namespace {

TEST(GlyphTextTest, EachByteAsTheUtf8OfItsGlyph) {
    const struct {
        std::string bytes;
        const char* shown;
    } cases[] = {
        {"plain ASCII ~", "plain ASCII ~"},
        {std::string("\0", 1), " "},
        {"\x01\x07\x08\x09\x0a\x0d\x1b\x7f", "\u263a\u2022\u25d8\u25cb\u25d9\u266a\u2190\u2302"},
        {"\x1b[2J\x1b]0;title\x07", "\u2190[2J\u2190]0;title\u2022"},
        {"\x80\x9b\xb0\xc4\xe1\xff", "\u00c7\u00a2\u2591\u2500\u00df\u00a0"},
        // UTF-8 from a file is code page 437 all the same.
        {"\xc3\xa4", "\u251c\u00f1"},
    };
    for (const auto& c : cases) EXPECT_EQ(glyph_text(c.bytes), c.shown) << c.bytes;
}

TEST(GlyphTextTest, TypedTextStaysAsItIsOnlyWhenItIsPlainUtf8) {
    const struct {
        std::string typed;
        const char* shown;
    } cases[] = {
        {"docs/manual", "docs/manual"},
        {"/home/j\xc3\xbcrgen/Handb\xc3\xbc"
         "cher",
         "/home/j\u00fcrgen/Handb\u00fccher"},
        {"\xe2\x82\xac \xf0\x9f\x93\x96", "\u20ac \U0001f4d6"},
        {"", ""},
        // Anything else as glyphs, the whole of it.
        {"a\x1b[31m", "a\u2190[31m"},
        {"tab\there", "tab\u25cbhere"},
        {"del\x7f", "del\u2302"},
        {"c1 \xc2\x9b", "c1 \u252c\u00a2"},
        {"latin1 \xfc", "latin1 \u207f"},
        {"cut \xc3", "cut \u251c"},
        {"overlong \xc0\xaf", "overlong \u2514\u00bb"},
        {"surrogate \xed\xa0\x80", "surrogate \u03c6\u00e1\u00c7"},
    };
    for (const auto& c : cases) EXPECT_EQ(typed_text(c.typed), c.shown) << c.typed;
}

}  // namespace
