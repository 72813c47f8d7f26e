// --open: the viewer started at a place, compared cell by cell with the screen
// that the chapter's letter and Downs give from the menu, and Esc back to the
// menu with that chapter highlighted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_loop.h"
#include "manual/catalogue.h"
#include "platform/headless/headless_backend.h"
#include "support/test_support.h"
#include "viewer/viewer.h"

namespace {

// Lines by number: 1 hidden, 3 "1-1", 5 hidden, 7 and 9 both "2-2", 11 "Last1",
// 13 hidden and the last line.
constexpr char CHAPTER[] =
    "HHidden first\n"
    " Intro line\n"
    "P1-1\n"
    " Page two a\n"
    "HHidden mid\n"
    " Page two b\n"
    "P2-2\n"
    " Page three\n"
    "P2-2\n"
    "BPage four\n"
    "PLast1\n"
    " After the last break\n"
    "HHidden tail\n";

class OpenTest : public reader_test {
  protected:
    void SetUp() override {
        reader_test::SetUp();
        write_file("A.TXT", " Chapter A\n");
        write_file("B.TXT", CHAPTER);
        load_manual({"A.TXT", "Alpha", "B.TXT", "Beta", "C.TXT", "Gone"});
    }

    // The screens shown at each key wait while the main loop runs on keys.
    std::vector<console_state> run(int16_t chapter, ptrdiff_t line, const std::string& keys) {
        headless_reset();
        headless_record_frames(true);
        headless_feed_keys(keys);
        run_main_loop(chapter, line);
        return headless_frames();
    }
};

TEST_F(OpenTest, StartsWhereTheLetterAndDownsLeaveTheViewer) {
    const struct {
        const char* what;
        const char* place;  // null: the letter alone
        int downs;
    } cases[] = {
        {"the chapter's top", nullptr, 0},
        {"the first page, by its label", "1-1", 0},
        {"a label two page breaks share: the first", "2-2", 2},
        {"the last page, its label in another case", "lAST1", 7},
        {"a line number on a hidden line", "5", 3},
        {"a line number on a page-break line", "7", 4},
        {"a line after the last page break keeps the label Downs leave", "12", 9},
        {"a hidden line with only hidden lines after it: the table's last line", "13", 10},
        {"the first line, hidden", "1", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ptrdiff_t line = START_AT_TOP;
        if (c.place != nullptr) {
            ASSERT_TRUE(chapter_open_start(1, c.place, &line));
        }
        std::vector<console_state> opened = run(1, line, ESC + "q");
        std::string downs;
        for (int i = 0; i < c.downs; ++i) downs += DOWN;
        std::vector<console_state> by_keys = run(OPEN_NO_CHAPTER, START_AT_TOP, "b" + downs + ESC + "q");
        // Opened: the viewer, then the menu after Esc. By keys: the menu, the
        // viewer after each key (a key of two bytes shows twice), the viewer
        // that Esc leaves, then the menu.
        ASSERT_EQ(opened.size(), 2u);
        ASSERT_GE(by_keys.size(), 3u);
        EXPECT_TRUE(screen_matches(model_of_screen(by_keys[by_keys.size() - 2]), opened[0]));
        EXPECT_TRUE(screen_matches(model_of_screen(by_keys.back()), opened[1]));
        EXPECT_EQ(row_text(opened[1], 5).substr(14, 7), "B. Beta");
        EXPECT_EQ(opened[1].cells[4][14].background_color, SELECTED_COLORS.background);
    }
}

TEST_F(OpenTest, LabelsAndLinesTheChapterLacks) {
    for (const char* place : {"3-3", "0", "14", "99999999999999999999", "-1", "2-", "", "1-1 "}) {
        SCOPED_TRACE(place);
        ptrdiff_t line = 0;
        EXPECT_FALSE(chapter_open_start(1, place, &line));
    }
}

TEST_F(OpenTest, ALabelIsTriedBeforeALineNumber) {
    write_file("B.TXT", " one\nP3\n two\n three\nP4\n");
    ptrdiff_t line = START_AT_TOP;
    // "3" is the label of line 2's page break: its page starts at line 1.
    ASSERT_TRUE(chapter_open_start(1, "3", &line));
    EXPECT_EQ(line, 0);
    ASSERT_TRUE(chapter_open_start(1, "4", &line));
    EXPECT_EQ(line, 2);
    ASSERT_TRUE(chapter_open_start(1, "5", &line));
    EXPECT_EQ(line, 4);
}

TEST_F(OpenTest, AChapterThatCannotBeOpenedShowsTheFailureOverTheMenu) {
    ptrdiff_t line = 0;
    ASSERT_TRUE(chapter_open_start(2, "7", &line));
    EXPECT_EQ(line, START_AT_TOP);
    std::vector<console_state> opened = run(2, line, " q");
    std::vector<console_state> by_keys = run(OPEN_NO_CHAPTER, START_AT_TOP, "c q");
    ASSERT_EQ(opened.size(), 2u);
    ASSERT_EQ(by_keys.size(), 3u);
    EXPECT_TRUE(screen_matches(model_of_screen(by_keys[1]), opened[0]));
    EXPECT_TRUE(screen_matches(model_of_screen(by_keys[2]), opened[1]));
    EXPECT_NE(row_text(opened[0], 13).find("Cannot access chapter."), std::string::npos);
}

}  // namespace
