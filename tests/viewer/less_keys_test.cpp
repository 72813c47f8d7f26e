// The keys of --keys less in the chapter viewer, on the headless console:
// each key's screen cell by cell, against the screen the viewer's own key for
// it draws, or against the page it must show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manual/catalogue.h"
#include "platform/headless/headless_backend.h"
#include "grid/console.h"
#include "support/test_support.h"
#include "screen/search_prompt.h"
#include "viewer/viewer.h"

namespace {

constexpr char QUESTION[] = "--- Not found below. Search from the top? (Y/N) ---";

std::string line_name(int number) { return std::string("Line ") + (number < 10 ? "0" : "") + std::to_string(number); }

// Plain lines from first to last, a page break labelled "P<n>" after every
// tenth when breaks is set.
std::string chapter_lines(int first, int last, bool breaks) {
    std::string text;
    for (int n = first; n <= last; ++n) {
        text += " " + line_name(n) + "\n";
        if (breaks && n % 10 == 0) text += "PP" + std::to_string(n / 10) + "\n";
    }
    return text;
}

class LessKeys : public reader_test {
  protected:
    void SetUp() override {
        reader_test::SetUp();
        forget_search_text();
    }
    void TearDown() override {
        viewer_use_less_keys(false);
        forget_search_text();
        reader_test::TearDown();
    }

    // The screens at the viewer's key waits for keys on chapter text, with the
    // keys of --keys less or without them.
    std::vector<console_state> view(const std::string& text, const std::vector<std::string>& keys, bool less) {
        headless_reset();
        write_file("CHAP1.TXT", text);
        load_manual({"CHAP1.TXT", "Basics"});
        viewer_use_less_keys(less);
        show_cursor(0);  // as the main loop leaves it
        std::vector<console_state> screens = screens_at_key_waits(keys, [] { view_chapter(0); });
        viewer_use_less_keys(false);
        free_catalogue();
        return screens;
    }
};

TEST_F(LessKeys, EachKeyDrawsWhatTheKeyItStandsForDraws) {
    const std::string paged = chapter_lines(1, 75, true);
    const struct {
        std::string text;
        std::vector<std::string> before;  // keys that lead to the place the key is tried from
        std::string key;
        std::vector<std::string> same_as;  // the viewer's own keys for it, without --keys less
    } cases[] = {
        {paged, {}, " ", {PGDN}},
        {paged, {PGDN, PGDN}, " ", {PGDN}},
        {paged, {PGDN, PGDN}, "b", {PGUP}},
        {paged, {DOWN, DOWN}, "b", {PGUP}},
        // The top line as on entering: the first shown line, its page's label.
        {paged, {PGDN, PGDN, DOWN}, "g", {PGUP, PGUP, PGUP, PGUP}},
        {paged, {PGDN, PGDN, DOWN}, HOME, {PGUP, PGUP, PGUP, PGUP}},
        {"H hidden first\n" + paged, {PGDN, DOWN}, HOME, {PGUP, PGUP, PGUP}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("key " + std::to_string(static_cast<unsigned char>(c.key.back())) + " after " +
                     std::to_string(c.before.size()) + " keys");
        std::vector<std::string> keys = c.before;
        keys.push_back(c.key);
        std::vector<console_state> less = view(c.text, keys, true);
        keys = c.before;
        keys.insert(keys.end(), c.same_as.begin(), c.same_as.end());
        std::vector<console_state> own = view(c.text, keys, false);
        ASSERT_EQ(less.size(), c.before.size() + 2);
        ASSERT_EQ(own.size(), keys.size() + 1);
        ASSERT_FALSE(screen_matches(model_of_screen(less[c.before.size()]), less.back())) << "the key moved nothing";
        EXPECT_TRUE(screen_matches(model_of_screen(own.back()), less.back()));
    }
}

TEST_F(LessKeys, EndShowsTheLinesAfterTheLastPageBreakAsPgDnDrawsThem) {
    const std::string two_pages = " A\nPL1\n B\nPL2\n C\n D\n";
    const struct {
        std::string text;
        std::vector<std::string> keys;
        std::vector<std::string> rows;  // from row 3: a line's text, or "-" for a rule
        std::string label;              // the field, as it was left: PgDn draws no label past the last break
    } cases[] = {
        {two_pages, {"G"}, {"C", "D"}, "L1    "},
        {two_pages, {DOWN, DOWN, DOWN, END}, {"C", "D"}, "L2    "},
        {two_pages, {END, UP}, {"-", "C", "D"}, "L2    "},
        // No page break: line 0.
        {" A\n B\n C\n", {DOWN, DOWN, "G"}, {"A", "B", "C"}, ""},
        // Nothing shown after the last break: the table's last line, as Down leaves it.
        {" A\n B\nPEnd\n", {"G"}, {"-"}, "End   "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " after " + std::to_string(c.keys.size()) + " keys");
        std::vector<console_state> screens = view(c.text, c.keys, true);
        ASSERT_EQ(screens.size(), c.keys.size() + 1);
        screen_model expected = viewer_frame("Basics");
        int row = 3;
        for (const std::string& shown : c.rows) {
            if (shown == "-") {
                paint_rule(&expected, row++, NORMAL_COLORS);
            } else {
                paint_row(&expected, row++, "    " + shown, NORMAL_COLORS);
            }
        }
        if (!c.label.empty()) paint(&expected, 1, 74, c.label, NORMAL_COLORS);
        EXPECT_TRUE(screen_matches(expected, screens.back()));
    }
}

TEST_F(LessKeys, QLeavesAsEscDoes) {
    const std::vector<std::string> keys = {DOWN, "q", "x"};
    EXPECT_EQ(view(chapter_lines(1, 30, false), keys, true).size(), 2u) << "the viewer reads no key after q";
    EXPECT_EQ(view(chapter_lines(1, 30, false), keys, false).size(), 4u) << "without --keys less q is no key";
}

TEST_F(LessKeys, NFindsTheTextSearchedLastAgainAsSlashThenEnter) {
    std::string text = chapter_lines(1, 60, false);
    for (const char* at : {" Line 05\n", " Line 30\n"}) {
        text.replace(text.find(at), std::string(at).size(), std::string(at, 8) + " word\n");
    }
    const std::vector<std::string> search = {"/", "w", "o", "r", "d", ENTER};
    std::vector<std::string> keys = search;
    keys.insert(keys.end(), {"n", "n"});
    std::vector<console_state> less = view(text, keys, true);
    forget_search_text();
    keys = search;
    keys.insert(keys.end(), {"/", ENTER, "/", ENTER});
    std::vector<console_state> own = view(text, keys, false);
    ASSERT_EQ(less.size(), 9u);
    ASSERT_EQ(own.size(), 11u);
    EXPECT_TRUE(screen_matches(model_of_screen(own[8]), less[7])) << "the next line found, its marks drawn";
    EXPECT_EQ(row_text(less[7], 3).substr(4, 7), "Line 30");
    // Nothing further below: the question, as Enter on the prompt gives it.
    screen_model question = model_of_screen(less[7]);
    paint_band(&question, QUESTION);
    EXPECT_TRUE(screen_matches(question, less[8]));
    EXPECT_TRUE(screen_matches(model_of_screen(own[10]), less[8]));
}

TEST_F(LessKeys, NBeforeAnySearchDrawsNothing) {
    std::vector<console_state> screens = view(chapter_lines(1, 30, false), {DOWN, "n"}, true);
    ASSERT_EQ(screens.size(), 3u);
    EXPECT_TRUE(screen_matches(model_of_screen(screens[1]), screens[2]));
    for (int row = 1; row <= SCREEN_ROWS; ++row) EXPECT_FALSE(screens[2].row_changed[row - 1]) << "row " << row;
}

}  // namespace
