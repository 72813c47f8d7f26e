// Text everywhere in the program: case pairs, UTF-8 both ways, the message prefix.
#include <gtest/gtest.h>

#include <string>

#include "pc/cp437.h"
#include "pc/text.h"

namespace {

// Fixed tables and full byte ranges run through the text helpers, and each result is compared with
// a literal, the glyph table or plain ASCII arithmetic. Case folding is tried on chosen pairs and
// then over all 256 bytes. UTF-8 is encoded into one string and decoded again by walking it with
// the lengths returned, while malformed input has a table of its own. The tests share no state, so
// they can run in any order.
TEST(Text, CasePairsFoldEachCapitalOntoItsSmallLetter) {
    const struct {
        unsigned char capital;
        unsigned char small;
    } pairs[] = {{'A', 'a'}, {'Z', 'z'}, {0x80, 0x87}, {0x9A, 0x81}, {0x90, 0x82}, {0x8E, 0x84}, {0x8F, 0x86},
                 {0x92, 0x91}, {0x99, 0x94}, {0xA5, 0xA4}, {0xE4, 0xE5}, {0xE8, 0xED}};
    for (const auto& pair : pairs) {
        EXPECT_EQ(cp437_lower(pair.capital), pair.small) << int{pair.capital};
        EXPECT_EQ(cp437_lower(pair.small), pair.small) << int{pair.small};
        // The high-pair query is for bytes from 0x80 up: it answers false for 'A', though
        // cp437_lower folds that letter too.
        if (pair.capital >= 0x80) {
            EXPECT_TRUE(cp437_has_high_case_pair(pair.capital));
            EXPECT_TRUE(cp437_has_high_case_pair(pair.small));
        }
    }
    // Letters without their other case in the code page, and what is no letter.
    for (unsigned char lone : {0x98, 0xE1, 0xE0, 0x40, 0x5B, 0x60, 0x7B, 0xC1}) {
        EXPECT_EQ(cp437_lower(lone), lone) << int{lone};
        EXPECT_FALSE(cp437_has_high_case_pair(lone)) << int{lone};
    }
    EXPECT_FALSE(cp437_has_high_case_pair('A'));
    for (int c = 0; c < 256; ++c) {
        char byte = static_cast<char>(c);
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        // 'A' is 65 and becomes 97. Bytes from 0x80 up must come back unchanged from both ASCII
        // helpers.
        EXPECT_EQ(ascii_lower(byte), c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : byte) << c;
        EXPECT_EQ(ascii_upper(byte), c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : byte) << c;
        if (!letter && c < 0x80) {
            EXPECT_EQ(cp437_lower(static_cast<unsigned char>(c)), c);
        }
    }
}

TEST(Text, Utf8RoundTripsEveryGlyphAndTheLongestForms) {
    std::string all;
    for (int byte = 0; byte < 256; ++byte) utf8_append(&all, CP437_GLYPHS[byte]);
    utf8_append(&all, U'\U0001F600');
    utf8_append(&all, U'\U0010FFFF');
    size_t at = 0;
    for (int byte = 0; byte < 256; ++byte) {
        char32_t code_point = 0;
        size_t length = utf8_decode(all, at, &code_point);
        ASSERT_GT(length, 0u) << byte;
        EXPECT_EQ(code_point, CP437_GLYPHS[byte]) << byte;
        at += length;
    }
    char32_t code_point = 0;
    EXPECT_EQ(utf8_decode(all, at, &code_point), 4u);
    EXPECT_EQ(code_point, U'\U0001F600');
    // Nothing advances at after the loop, so the second long form is found by adding the four
    // bytes of the first.
    EXPECT_EQ(utf8_decode(all, at + 4, &code_point), 4u);
    EXPECT_EQ(code_point, U'\U0010FFFF');
}

TEST(Text, Utf8ThatIsNotWellFormedDecodesToNothing) {
    // The lead byte C3 and its "A" are two literals because a hex escape would take the A as
    // another digit.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a stray continuation byte", "\x80"},
        {"a cut-off sequence", "\xE2\x94"},
        {"a lead byte before an ASCII one", "\xC3" "A"},
        {"an overlong two-byte form", "\xC1\x81"},
        {"an overlong three-byte form", "\xE0\x81\x81"},
        {"an overlong four-byte form", "\xF0\x80\x81\x81"},
        {"a surrogate", "\xED\xA0\x80"},
        {"past U+10FFFF", "\xF4\x90\x80\x80"},
        {"a byte no sequence starts with", "\xFF"},
    };
    for (const auto& c : cases) {
        // A preset value shows that a failed decode leaves the caller's variable untouched.
        char32_t code_point = 0x1234;
        EXPECT_EQ(utf8_decode(c.bytes, 0, &code_point), 0u) << c.what;
        EXPECT_EQ(code_point, 0x1234u) << c.what;
    }
}

TEST(Text, MessagesStartWithTheProgramsName) {
    EXPECT_EQ(program_message("cannot open x"), "tarvix-manual: cannot open x\n");
    // Even an empty message gets the prefix, its blank and the line end.
    EXPECT_EQ(program_message(""), "tarvix-manual: \n");
}

TEST(Text, CountsTakeAMarkEveryThreeDigits) {
    const struct {
        size_t number;
        const char* shown;
    } cases[] = {{0, "0"},        {999, "999"},         {1000, "1,000"},
                 {1200, "1,200"}, {10000, "10,000"},    {123456, "123,456"},
                 {1000000, "1,000,000"}};
    for (const auto& c : cases) EXPECT_EQ(with_thousands(c.number), c.shown) << c.number;
}

}  // namespace
