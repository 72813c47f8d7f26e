// --find's reading of text: the case pairs of code page 437, and TEXT taken
// from the user's locale; an output that fails.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cwctype>
#include <string>

#include "app/report.h"
#include "manual/find.h"
#include "manual/search.h"
#include "pc/cp437.h"
#include "support/test_support.h"

namespace {

// Two bytes are the same letter ignoring case exactly when the C library, in a
// UTF-8 locale, makes one glyph the other's capital.
TEST(FindText, CaseIsIgnoredForEveryLetterPairOfTheCodePage) {
    InLocale utf8("C.UTF-8");
    ASSERT_TRUE(utf8.ok());
    int pairs = 0;
    for (int a = 1; a < 256; ++a) {
        for (int b = 1; b < 256; ++b) {
            wint_t glyph_a = static_cast<wint_t>(CP437_GLYPHS[a]);
            wint_t glyph_b = static_cast<wint_t>(CP437_GLYPHS[b]);
            bool pair = a != b && std::towupper(glyph_a) == glyph_b;
            bool same = a == b || pair || (a != b && std::towupper(glyph_b) == glyph_a);
            pairs += pair;
            std::string one(1, static_cast<char>(a));
            std::string other(1, static_cast<char>(b));
            EXPECT_EQ(same_text_ignoring_case(one, other), same) << a << " " << b;
        }
    }
    // The 26 of ASCII and the ten of the code page's own letters.
    EXPECT_EQ(pairs, 36);
    EXPECT_TRUE(same_text_ignoring_case("Caf\x82 \x9A", "CAF\x90 \x81"));
    EXPECT_FALSE(same_text_ignoring_case("ab", "abc"));
}

TEST(FindText, TextFromTheLocaleAsTheCodePage) {
    InLocale utf8("C.UTF-8");
    ASSERT_TRUE(utf8.ok());
    const struct {
        const char* typed;
        bool good;
        std::string cp437;
        std::string bad;
    } cases[] = {
        {"plain words", true, "plain words", ""},
        {"caf\xc3\xa9 \xc3\x9c", true, "caf\x82 \x9a", ""},
        {"\xe2\x95\x90 \xe2\x96\x88", true, "\xcd \xdb", ""},  // a double rule, a block
        {"5 \xe2\x82\xac", false, "", "\xe2\x82\xac"},          // the euro sign
        {"tab\there", false, "", "\t"},
        {"bad \xff byte", false, "", ""},
        {"cut \xc3", false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string cp437;
        std::string bad = "unset";
        EXPECT_EQ(cp437_from_locale(c.typed, &cp437, &bad), c.good);
        if (c.good) {
            EXPECT_EQ(cp437, c.cp437);
        }
        EXPECT_EQ(bad, c.bad);
    }
}

// An output whose write fails with an error, or takes nothing and tells
// none: the search stops with status 2 and the failure says what happened.
class FindOutput : public reader_test {};

ssize_t takes_nothing(void*, const char*, size_t) { return 0; }
ssize_t no_space(void*, const char*, size_t) {
    errno = ENOSPC;
    return -1;
}

TEST_F(FindOutput, AWriteThatFailsIsToldAsIt) {
    write_file("one.txt", " second line\n");
    load_manual({"one.txt", "Chapter 1"});
    struct output_row {
        cookie_write_function_t* write;
        std::string told;
    };
    const output_row rows[] = {
        {takes_nothing, "wrote nothing"},
        {no_space, "No space left on device"},
    };
    for (const output_row& row : rows) {
        SCOPED_TRACE(row.told);
        FILE* out = fopencookie(nullptr, "w", {nullptr, row.write, nullptr, nullptr});
        ASSERT_NE(out, nullptr);
        setvbuf(out, nullptr, _IONBF, 0);
        failure failed;
        find_output output{out, false, &failed};
        errno = EAGAIN;  // an earlier call's: no reason of the write's
        EXPECT_EQ(find_in_manual("", "second", output, report_text), FIND_INCOMPLETE);
        EXPECT_EQ(std::string(format_failure(failed).text), row.told);
        std::fclose(out);
    }
}

}  // namespace
