// Text to the code page (437 here): the one conversion, over UTF-8 and over
// the locale's set, with each rule for a character the code page lacks.
#include "pc/code_page_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

TEST(CodePageText, EachCharacterAsItsByteAndEachRuleForOneTheCodePageLacks) {
    constexpr size_t ROOM = 64;
    const struct {
        text_encoding from;
        missing_character rule;
        std::string text;
        size_t size;
        std::string bytes;
        code_page_stop stop;
    } cases[] = {
        {TEXT_UTF8, MISSING_STOPS, "caf\u00e9 \u2550\u2591", ROOM, "caf\x82 \xcd\xb0", {false, false, 0, 0}},
        {TEXT_UTF8, MISSING_STOPS, "", ROOM, "", {false, false, 0, 0}},
        // A character the code page lacks, a control, a byte that starts no character.
        {TEXT_UTF8, MISSING_STOPS, "a\u20acb", ROOM, "a", {true, false, 1, 3}},
        {TEXT_UTF8, MISSING_STOPS, "tab\there", ROOM, "tab", {true, false, 3, 1}},
        {TEXT_UTF8, MISSING_STOPS, "a\xff\u20ac", ROOM, "a", {true, true, 1, 0}},
        {TEXT_UTF8, MISSING_STOPS, "cut \xc3", ROOM, "cut ", {true, true, 4, 0}},
        {TEXT_UTF8, MISSING_AS_QUESTION_MARK, "a\u20ac\xff\tb\u00e9", ROOM, "a???b\x82", {false, false, 0, 0}},
        {TEXT_UTF8, MISSING_AS_QUESTION_MARK, std::string("nul\0!", 5), ROOM, "nul?!", {false, false, 0, 0}},
        // The locale's set (UTF-8 here) read by the locale.
        {TEXT_LOCALE, MISSING_STOPS, "Handb\u00fccher", ROOM, "Handb\x81" "cher", {false, false, 0, 0}},
        {TEXT_LOCALE, MISSING_STOPS, "x\u0100y", ROOM, "x", {true, false, 1, 2}},
        {TEXT_LOCALE, MISSING_STOPS, "x\xc3", ROOM, "x", {true, true, 1, 0}},
        {TEXT_LOCALE, MISSING_AS_QUESTION_MARK, "\u0100\xc3\x1b!", ROOM, "\?\?\?!", {false, false, 0, 0}},
        // No more than the room given.
        {TEXT_UTF8, MISSING_AS_QUESTION_MARK, "abc\u20acdef", 4, "abc?", {false, false, 0, 0}},
        {TEXT_LOCALE, MISSING_STOPS, "abcdef", 3, "abc", {false, false, 0, 0}},
    };
    std::string before = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char out[ROOM];
        code_page_stop stop{true, true, 99, 99};
        size_t written = text_to_code_page(c.text, c.from, c.rule, out, c.size, &stop);
        EXPECT_EQ(std::string(out, written), c.bytes);
        EXPECT_EQ(stop.stopped, c.stop.stopped);
        EXPECT_EQ(stop.undecodable, c.stop.undecodable);
        if (c.stop.stopped) {
            EXPECT_EQ(stop.at, c.stop.at);
            EXPECT_EQ(stop.length, c.stop.length);
        }
    }
    std::setlocale(LC_CTYPE, before.c_str());
}

}  // namespace
