// Printing one chapter: the exact printer bytes, and the keyboard looked at
// once before every line with a confirmed stop on Esc.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/headless/headless_backend.h"
#include "print/print_lines.h"
#include "grid/console.h"
#include "support/test_support.h"

namespace {

constexpr char NOTICE[] = "Printing... (Esc to abort)";
constexpr char ABORT_QUESTION[] = "Abort print? (Y/N)";
constexpr colors START_COLORS{7, 0};  // the console before anything is drawn

// A line table over its own copies of the lines, ended by two nulls as a
// loaded chapter's table is.
class test_table {
  public:
    // The pointers are taken from lines_ after the move, so they refer to the strings this object
    // keeps. The two nulls are the only end mark print_lines gets, as no length is passed to it.
    explicit test_table(std::vector<std::string> lines) : lines_(std::move(lines)) {
        for (std::string& line : lines_) entries_.push_back(line.data());
        entries_.push_back(nullptr);
        entries_.push_back(nullptr);
    }
    // A copied entries_ would still point into the other object's strings and dangle once that is
    // gone.
    test_table(const test_table&) = delete;
    test_table& operator=(const test_table&) = delete;
    // The pointers are valid only while the table lives, so each test keeps it in a local variable
    // across the call.
    char* const* get() const { return entries_.data(); }

  private:
    std::vector<std::string> lines_;
    std::vector<char*> entries_;
};

// The screen print_lines leaves: a blank console under the band.
screen_model band_over_blank(std::string_view text) {
    screen_model model = blank_model(START_COLORS);
    paint_band(&model, text);
    return model;
}

class PrintLines : public reader_test {};

TEST_F(PrintLines, EveryKindOfLineGivesItsBytes) {
    test_table table({
        "PFront",
        " Plain",
        "HHidden",
        "BBright",
        "CAccent",
        "PLabel",
        "P",
        "",
        " ",
        "pSmall p",
        " \xB3\xC4\xFF\x80 box",
        " a\rb",
    });
    // -1 means that the chapter was printed to its end; a confirmed stop gives 0.
    EXPECT_EQ(print_lines(table.get(), NOTICE), -1);
    // Capital P gives a bare form feed with or without text after it, while small p is an ordinary
    // code. An empty line and a lone space print alike. Bytes above 0x7F and a CR inside the text
    // pass through unchanged.
    EXPECT_EQ(printed,
              "\f"
              "      Plain\r\n"
              "      Hidden\r\n"
              "      Bright\r\n"
              "      Accent\r\n"
              "\f"
              "\f"
              "      \r\n"
              "      \r\n"
              "      Small p\r\n"
              "      \xB3\xC4\xFF\x80 box\r\n"
              "      a\rb\r\n");
    // Twelve lines, three of them page breaks: those get a key test too, although they print no
    // text.
    EXPECT_EQ(headless_key_tests(), 12) << "one key test before every line, none after the last";
    EXPECT_TRUE(screen_matches(band_over_blank(NOTICE), console_view()));
}

TEST_F(PrintLines, EmptyTableShowsNoticeAndReadsNoKey) {
    test_table table({});
    // The key is queued to show that it is left alone: without a line there is no key test, though
    // the notice is still drawn.
    headless_feed_keys("x");
    EXPECT_EQ(print_lines(table.get(), NOTICE), -1);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(headless_keys_left(), 1u);
    EXPECT_EQ(headless_key_tests(), 0);
    EXPECT_TRUE(screen_matches(band_over_blank(NOTICE), console_view()));
}

TEST_F(PrintLines, OneWaitingKeyIsTakenBeforeEachLine) {
    struct key_case {
        int lines;
        size_t keys_left;
    };
    // Three keys queued: a line takes one, and never more than one.
    const key_case cases[] = {{1, 2}, {2, 1}, {3, 0}, {5, 0}};
    for (const key_case& c : cases) {
        headless_reset();
        printed.clear();
        std::vector<std::string> lines;
        std::string expected;
        for (int i = 1; i <= c.lines; ++i) {
            lines.push_back(" Line " + std::to_string(i));
            expected += "      Line " + std::to_string(i) + "\r\n";
        }
        test_table table(lines);
        headless_feed_keys("abc");
        EXPECT_EQ(print_lines(table.get(), NOTICE), -1) << c.lines << " lines";
        EXPECT_EQ(printed, expected) << c.lines << " lines";
        EXPECT_EQ(headless_keys_left(), c.keys_left) << c.lines << " lines";
    }
}

TEST_F(PrintLines, WaitingExtendedKeyIsTakenWhole) {
    // The last one is an extended key whose scan code is 27: it is no Esc.
    const std::string keys[] = {PGDN, UP, F1, std::string("\0\x1B", 2)};
    for (const std::string& key : keys) {
        headless_reset();
        printed.clear();
        test_table table({" Only line"});
        headless_feed_keys(key);
        EXPECT_EQ(print_lines(table.get(), NOTICE), -1) << "key " << int(key.back());
        EXPECT_EQ(printed, "      Only line\r\n") << "key " << int(key.back());
        EXPECT_EQ(headless_keys_left(), 0u) << "key " << int(key.back());
        EXPECT_TRUE(screen_matches(band_over_blank(NOTICE), console_view())) << "key " << int(key.back());
    }
}

TEST_F(PrintLines, EscAsksWhetherToAbort) {
    struct abort_case {
        const char* what;
        std::vector<std::string> keys;
        int16_t result;
        std::string printed;
        const char* band;
    };
    const std::string all = "      One\r\n      Two\r\n      Three\r\n";
    // Answers other than y, n and Esc are skipped, extended keys included. After a no, the line
    // that was interrupted still prints and later Esc keys ask again: Esc, n, Esc, y prints "One"
    // and stops before "Two". A stop adds CR LF and a form feed to what has already gone out. The
    // band gets the notice back after a no but keeps the question after a yes.
    const abort_case cases[] = {
        {"Esc, y before the first line", {ESC, "y"}, 0, "\r\n\f", ABORT_QUESTION},
        {"Esc, Y before the first line", {ESC, "Y"}, 0, "\r\n\f", ABORT_QUESTION},
        {"Esc, y before the second line", {"x", ESC, "y"}, 0, "      One\r\n\r\n\f", ABORT_QUESTION},
        {"Esc, y before the last line", {"x", "x", ESC, "y"}, 0, "      One\r\n      Two\r\n\r\n\f", ABORT_QUESTION},
        {"Esc, n", {ESC, "n"}, -1, all, NOTICE},
        {"Esc, N", {ESC, "N"}, -1, all, NOTICE},
        {"Esc, Esc", {ESC, ESC}, -1, all, NOTICE},
        {"Esc, n before the second line", {"x", ESC, "n"}, -1, all, NOTICE},
        {"a second Esc after a no", {ESC, "n", ESC, "y"}, 0, "      One\r\n\r\n\f", ABORT_QUESTION},
        {"other keys ignored, then y", {ESC, "z", ENTER, UP, F1, " ", "y"}, 0, "\r\n\f", ABORT_QUESTION},
        {"other keys ignored, then n", {ESC, "q", DOWN, "1", "n"}, -1, all, NOTICE},
    };
    for (const abort_case& c : cases) {
        headless_reset();
        printed.clear();
        test_table table({" One", " Two", " Three"});
        std::string script;
        for (const std::string& key : c.keys) script += key;
        headless_record_frames(true);
        headless_feed_keys(script);
        EXPECT_EQ(print_lines(table.get(), NOTICE), c.result) << c.what;
        EXPECT_EQ(printed, c.printed) << c.what;
        EXPECT_EQ(headless_keys_left(), 0u) << c.what;
        // Zero shows that the scripted keys settled the question, not an Esc supplied at the end
        // of the script, which would count as a no.
        EXPECT_EQ(headless_finish_bytes_served(), 0) << c.what;
        EXPECT_TRUE(screen_matches(band_over_blank(c.band), console_view())) << c.what;
        // The question stood in the band while its answer was awaited.
        ASSERT_FALSE(headless_frames().empty()) << c.what;
        // The answer is the last key read in every script, so the last recorded frame is the one
        // in which the question waited for it.
        EXPECT_TRUE(screen_matches(band_over_blank(ABORT_QUESTION), headless_frames().back())) << c.what;
    }
}

TEST_F(PrintLines, KeyArrivingAfterTheLastLineStaysWaiting) {
    test_table table({" One", " Two"});
    // The two lines take a and b. The Esc would bring up the question at a third key test, but
    // none follows the last line, so it is left for whoever reads keys next.
    headless_feed_keys("ab" + ESC);
    EXPECT_EQ(print_lines(table.get(), NOTICE), -1);
    EXPECT_EQ(printed, "      One\r\n      Two\r\n");
    EXPECT_EQ(headless_keys_left(), 1u);
    EXPECT_EQ(headless_key_tests(), 2);
    EXPECT_TRUE(screen_matches(band_over_blank(NOTICE), console_view()));
}

}  // namespace
