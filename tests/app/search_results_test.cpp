// The menu's search and its results screen on the headless console: the
// layout cell by cell, the moves, the round trips through the viewer, a
// chapter that cannot be read, and the cap on what is kept.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/menu.h"
#include "manual/catalogue.h"
#include "pc/code_page.h"
#include "pc/text.h"
#include "platform/headless/headless_backend.h"
#include "support/test_support.h"
#include "screen/search_prompt.h"

namespace {

constexpr char KEY_LINE[] = "Up/Down move  PgUp/PgDn 20 lines  Enter opens  Esc returns";

struct result_row {
    char letter;
    std::string label;
    std::string text;
};

// The results screen with the rows given from row 4 and row current highlighted
// (an index into rows).
screen_model results_screen(const std::string& text, const std::string& counts, const std::vector<result_row>& rows,
                            size_t current) {
    // The expected screen is painted from scratch rather than taken from the menu, so comparing
    // with it checks text, position and colours together.
    screen_model model = blank_model(TITLE_COLORS);
    std::string heading = "Found: " + text;
    paint(&model, 1, centred_column(heading), heading, TITLE_COLORS);
    paint(&model, 2, 3, counts, NORMAL_COLORS);
    paint_rule(&model, 3, TITLE_COLORS);
    // Rows 4 to 23 are the list's window of 20. Callers may pass a longer tail of the results;
    // whatever would fall below row 23 is ignored here.
    for (size_t i = 0; i < rows.size() && i < 20; ++i) {
        char head[16];
        // The head takes 11 columns: a blank, the letter, a blank, six for the label and two
        // blanks. %-6s pads a short label but does not cut a long one, so a caller must pass
        // labels already cut to six characters.
        std::snprintf(head, sizeof head, " %c %-6s  ", rows[i].letter, rows[i].label.c_str());
        std::string row = head + rows[i].text;
        // resize both pads and cuts. Of the 78 columns, 11 go to the head and 67 are left for the
        // text; the padding makes the highlight run to column 79 even on a short row.
        row.resize(78, ' ');
        paint(&model, 4 + static_cast<int>(i), 2, row, i == current ? SELECTED_COLORS : NORMAL_COLORS);
    }
    paint_rule(&model, 24, TITLE_COLORS);
    paint(&model, 25, centred_column(KEY_LINE), KEY_LINE, TITLE_COLORS);
    return model;
}

// The search text outlives a single menu run, so it is forgotten before and after each test;
// otherwise one test's word could show up in the next one's prompt.
class SearchResults : public reader_test {
  protected:
    void SetUp() override {
        reader_test::SetUp();
        forget_search_text();
    }
    void TearDown() override {
        forget_search_text();
        reader_test::TearDown();
    }

    // Chapters CH0.TXT, ... with these texts (null: a file that is not there).
    void make_manual(const std::vector<const char*>& chapters) {
        std::string catalogue;
        // Chapter i gets the letter 'A' + i on the screens, so CH1.TXT is chapter B with the title
        // "Chapter 2". A null text still gets its catalogue entry, which is what makes the chapter
        // listed but unreadable.
        for (size_t i = 0; i < chapters.size(); ++i) {
            std::string name = "CH" + std::to_string(i) + ".TXT";
            catalogue += name + "\nChapter " + std::to_string(i + 1) + "\n";
            if (chapters[i] != nullptr) write_file(name, chapters[i]);
        }
        write_file("MANUAL.INF", catalogue);
        ASSERT_EQ(load_catalogue(), -1);
    }

    // The screens at every key wait of the menu run with keys (one key per entry),
    // and the entry it returned.
    std::vector<console_state> run(const std::vector<std::string>& keys, int16_t* chosen = nullptr) {
        // screens[i] is the screen shown while key i is awaited, before it acts. The effect of key
        // i is therefore seen in screens[i + 1]: after the six keys of "/word\r", the results are
        // in screens[6].
        return screens_at_key_waits(keys, [chosen] {
            int16_t choice = run_menu(0);
            if (chosen != nullptr) *chosen = choice;
        });
    }
};

// Splits plain characters only. Keys such as DOWN or PGDN are strings of their own and must be
// pushed whole, or the one-key-per-entry numbering of the screens breaks.
std::vector<std::string> typed(const std::string& text) {
    std::vector<std::string> keys;
    for (char c : text) keys.push_back(std::string(1, c));
    return keys;
}

TEST_F(SearchResults, LayoutWithLabelsAChapterThatCannotBeReadAndTheTextCut) {
    // The text after the leading code character is 101 characters long: 61 up to the z's and 40
    // z's. The row keeps 67 of them, so six z's remain, which is the substr(1, 67) expected below.
    std::string long_line = " The word starts a line far longer than the row has room for: " + std::string(40, 'z') + "\n";
    // A result takes its label from the next P line after it: "1-1" for the first match, "page-l"
    // for "Words", and none for the last, which no P line follows. The H line holds the word too
    // but is not a result, and "Words" shows that case and word ends do not matter.
    make_manual({" No match here\n A word on page one\nP1-1\nHhidden word\n Words\nPpage-label-long\n Word after it\n",
                 nullptr, long_line.c_str()});
    std::vector<std::string> keys = typed("/word\r");
    // Esc leaves the results and q ends the menu. The keys have to bring run_menu to its return,
    // since the screens are collected around that call.
    keys.push_back(ESC);
    keys.push_back("q");
    std::vector<console_state> screens = run(keys);
    ASSERT_EQ(screens.size(), keys.size());
    screen_model expected = results_screen("word", "4 lines in 2 chapters, 1 chapter could not be read",
                                           {{'A', "1-1", "A word on page one"},
                                            {'A', "page-l", "Words"},
                                            {'A', "", "Word after it"},
                                            {'C', "", long_line.substr(1, 67)}},
                                           0);
    EXPECT_TRUE(screen_matches(expected, screens[6]));
}

TEST_F(SearchResults, MovesStopAtTheEndsAndTheListScrolls) {
    std::string chapter;
    for (int i = 1; i <= 45; ++i) chapter += " word " + std::to_string(i) + "\n";
    make_manual({chapter.c_str()});
    std::vector<std::string> keys = typed("/word\r");
    const struct {
        std::string key;
        size_t current;  // result highlighted after the key, from 0
        size_t first;    // result on row 4
    } moves[] = {// PgDn and PgUp move the list twenty rows, the highlight keeping its row:
                 // on as far as the last result at the top, back as far as the first.
                 {UP, 0, 0},     {DOWN, 1, 0},   {PGDN, 21, 20}, {PGDN, 41, 40}, {PGDN, 44, 44},
                 {DOWN, 44, 44}, {PGUP, 24, 24}, {UP, 23, 23},   {DOWN, 24, 23}, {PGUP, 4, 3},
                 {PGUP, 0, 0},   {DOWN, 1, 0},   {"x", 1, 0},    {F1, 1, 0},     {PGUP, 0, 0}};
    for (const auto& move : moves) keys.push_back(move.key);
    keys.push_back(ESC);
    keys.push_back("q");
    std::vector<console_state> screens = run(keys);
    ASSERT_EQ(screens.size(), keys.size());
    for (size_t i = 0; i < std::size(moves); ++i) {
        std::vector<result_row> rows;
        for (size_t r = moves[i].first; r < 45; ++r) rows.push_back({'A', "", "word " + std::to_string(r + 1)});
        EXPECT_TRUE(screen_matches(results_screen("word", "45 lines in 1 chapter", rows, moves[i].current - moves[i].first),
                                   screens[7 + i]))
            << "after move " << i;
    }
}

TEST_F(SearchResults, EnterOpensTheLineAndEscComesBackToTheSameResultThenToTheMenu) {
    std::string chapter;
    for (int i = 1; i <= 60; ++i) chapter += " Line " + std::to_string(i) + (i % 10 == 0 ? " word" : "") + "\n";
    make_manual({" nothing\n", chapter.c_str(), " nothing\n"});
    std::vector<std::string> keys = typed("/word\r");
    for (const std::string& key : {DOWN, DOWN, ENTER, ESC, ESC}) keys.push_back(key);
    keys.push_back(ENTER);  // on the menu: the entry of the chapter opened last
    int16_t chosen = -1;
    std::vector<console_state> screens = run(keys, &chosen);
    ASSERT_EQ(screens.size(), keys.size());
    // The viewer opens on the line, every occurrence on its page marked as its own search marks them.
    screen_model opened = viewer_frame("Chapter 2");
    for (int n = 30, row = 3; row <= 23; ++n, ++row) {
        std::string line = "Line " + std::to_string(n) + (n % 10 == 0 ? " word" : "");
        paint_row(&opened, row, "    " + line, NORMAL_COLORS);
        if (n % 10 == 0) paint(&opened, row, 13, "word", SELECTED_COLORS);
    }
    EXPECT_TRUE(screen_matches(opened, screens[9]));
    std::vector<result_row> rows;
    for (int i = 1; i <= 6; ++i) rows.push_back({'B', "", "Line " + std::to_string(i * 10) + " word"});
    EXPECT_TRUE(screen_matches(results_screen("word", "6 lines in 1 chapter", rows, 2), screens[10]))
        << "Esc from the viewer: the results, the same result highlighted";
    EXPECT_EQ(row_text(screens[11], 1).substr(30, 18), "Tarvix User Manual") << "Esc again: the menu";
    EXPECT_EQ(screens[11].cells[4][14].background_color, 7) << "chapter B highlighted";
    EXPECT_EQ(chosen, 1);
}

TEST_F(SearchResults, EscWithoutOpeningKeepsTheMenuEntryAndNothingFoundSaysSo) {
    make_manual({" one\n", " two\n"});
    // The menu is moved to chapter B first because "one" is found in chapter A: had merely listing
    // the result moved the menu, the entry would be 0 and not 1.
    std::vector<std::string> keys = {DOWN};
    for (const std::string& key : typed("/one\r")) keys.push_back(key);
    keys.push_back(ESC);
    for (const std::string& key : typed("/zeppelin\r")) keys.push_back(key);
    keys.push_back("x");
    keys.push_back(ENTER);
    int16_t chosen = -1;
    std::vector<console_state> screens = run(keys, &chosen);
    ASSERT_EQ(screens.size(), keys.size());
    EXPECT_EQ(row_text(screens[7], 1).substr(30, 18), "Tarvix User Manual");
    EXPECT_EQ(screens[7].cells[4][14].background_color, 7) << "the entry the menu had";
    // Ten keys from index 7 make up the second search, so its outcome is screens[17]. The message
    // holds the new word alone, although "one" was searched earlier in the same run.
    EXPECT_EQ(row_text(screens[17], 13).substr(30, 19), "Not found: zeppelin");
    EXPECT_EQ(row_text(screens[18], 1).substr(30, 18), "Tarvix User Manual") << "the key after it: the menu";
    EXPECT_EQ(chosen, 1);
}

TEST_F(SearchResults, AtMostTenThousandAreKeptAndAllAreCounted) {
    std::string chapter;
    for (int i = 1; i <= 10050; ++i) chapter += " word " + std::to_string(i) + "\n";
    make_manual({chapter.c_str(), " word\n"});
    std::vector<std::string> keys = typed("/word\r");
    for (int i = 0; i < 501; ++i) keys.push_back(PGDN);
    keys.push_back(ESC);
    keys.push_back("q");
    std::vector<console_state> screens = run(keys);
    ASSERT_EQ(screens.size(), keys.size());
    const console_state& last = screens[6 + 501];
    EXPECT_EQ(row_text(last, 2).substr(2, 52), "10,051 lines in 2 chapters, the first 10,000 shown  ");
    EXPECT_EQ(row_text(last, 4).substr(1, 22), " A         word 10000 ");
    EXPECT_EQ(last.cells[3][1].background_color, 7) << "the last result kept is highlighted, at the top";
    EXPECT_EQ(row_text(last, 5).substr(1, 22), std::string(22, ' '));
}

}  // namespace

namespace {

// UTF-8 text as the bytes of the code page in use (ASCII as itself).
std::string in_page(std::string_view utf8) {
    std::string out;
    for (size_t at = 0; at < utf8.size();) {
        char32_t code_point = 0;
        size_t length = utf8_decode(utf8, at, &code_point);
        out.push_back(static_cast<char>(code_point < 0x80 ? static_cast<int>(code_point) : page_byte_for(code_point)));
        at += length;
    }
    return out;
}

// Greek in code page 737: σ, ς and Σ are one letter to the search, across the
// manual, and the results screen shows the page's bytes.
TEST_F(SearchResults, AGreekManualIsSearchedWithItsOwnCase) {
    struct back_to_437 {
        ~back_to_437() { code_page_select(437); }
    } restored;
    code_page_select(737);
    std::string a = in_page(" ο σοφος ανθρωπος\n πολλα λογια\n");
    std::string b = in_page(" ΣΟΦΟΣ\n");
    std::string c = in_page(" σοφοσ και σοφός\n");
    make_manual({a.c_str(), b.c_str(), c.c_str()});
    std::vector<std::string> keys = typed("/" + in_page("σΟφΟς") + "\r");
    keys.push_back(ESC);
    keys.push_back("q");
    std::vector<console_state> screens = run(keys);
    screen_model expected = results_screen(
        in_page("σΟφΟς"), "3 lines in 3 chapters",
        {{'A', "", in_page("ο σοφος ανθρωπος")}, {'B', "", in_page("ΣΟΦΟΣ")}, {'C', "", in_page("σοφοσ και σοφός")}}, 0);
    ASSERT_EQ(screens.size(), keys.size());
    EXPECT_TRUE(screen_matches(expected, screens[7]));
}

}  // namespace
