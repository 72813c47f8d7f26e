// Text from the manual's files as UTF-8: never a control byte.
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

}  // namespace
