/*
 * Drives the text console through its own calls and reads the outcome back from the headless
 * backend: cells, position, colours, change marks and waiting keys. All of that is state shared by
 * the whole process, so the fixture resets it before each test, and within a test every call goes
 * on from where the previous one left the position and colours. The cases sit mostly at the edges:
 * column 80, row 25, control bytes and values out of range.
 */
#include <gtest/gtest.h>

#include "platform/headless/headless_backend.h"
#include "grid/console.h"
#include "support/test_support.h"

namespace {

class ConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override { headless_reset(); }
};

// Takes rows and columns from 1, as set_text_position does, while the cells are stored from 0.
// Nothing is checked, so stay within the screen.
const screen_cell& cell_at(int row, int column) { return console_view().cells[row - 1][column - 1]; }

TEST_F(ConsoleTest, PositionsClampToTheScreen) {
    struct {
        int row, column, want_row, want_column;
    } cases[] = {
        {0, 0, 1, 1}, {-5, 90, 1, 80}, {26, 81, 25, 80}, {12, 40, 12, 40}, {32767, -32768, 25, 1},
    };
    for (const auto& c : cases) {
        set_text_position(c.row, c.column);
        EXPECT_EQ(get_text_position().row, c.want_row) << c.row << "," << c.column;
        EXPECT_EQ(get_text_position().column, c.want_column) << c.row << "," << c.column;
    }
}

TEST_F(ConsoleTest, WritingColumn80WrapsToTheNextRow) {
    // The b fills column 80 and the position moves on at once, without waiting for a further
    // character.
    set_text_position(3, 79);
    out_text("ab");
    EXPECT_EQ(cell_at(3, 79).ch, 'a');
    EXPECT_EQ(cell_at(3, 80).ch, 'b');
    EXPECT_EQ(get_text_position().row, 4);
    EXPECT_EQ(get_text_position().column, 1);
    out_text("c");
    EXPECT_EQ(cell_at(4, 1).ch, 'c');
}

TEST_F(ConsoleTest, PassingRow25ScrollsWithABlankBottomRowInTheCurrentColours) {
    set_text_position(1, 1);
    out_text("top");
    set_text_position(2, 1);
    out_text("second");
    // The colours change after the first two rows are written, so the blank row that scrolls in
    // can be told from the older ones. The x is written on row 25 and found on row 24, because
    // filling the last cell already scrolls.
    set_text_color(14);
    set_background_color(4);
    set_text_position(25, 80);
    out_chars("x", 1);  // fills column 80 of row 25
    EXPECT_EQ(row_text(console_view(), 1).substr(0, 6), "second");
    EXPECT_EQ(cell_at(24, 80).ch, 'x');
    for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
        EXPECT_EQ(cell_at(25, column).ch, ' ');
        EXPECT_EQ(cell_at(25, column).text_color, 14);
        EXPECT_EQ(cell_at(25, column).background_color, 4);
    }
    EXPECT_EQ(get_text_position().row, 25);
    EXPECT_EQ(get_text_position().column, 1);
}

TEST_F(ConsoleTest, LineFeedOnRow25Scrolls) {
    set_text_position(25, 5);
    out_text("a\nb");
    EXPECT_EQ(cell_at(24, 5).ch, 'a');
    EXPECT_EQ(cell_at(25, 1).ch, 'b');
}

TEST_F(ConsoleTest, OutTextActsOnCrAndLfButShowsOtherControlsAsGlyphs) {
    set_text_position(5, 10);
    // CR returns to column 1, so c lands left of ab on row 5, and LF starts row 6 at column 1. The
    // other three controls take one cell each, the tab too, which leaves the position at column 5.
    out_text("ab\rc\nd\x1b\t\x07");
    EXPECT_EQ(cell_at(5, 1).ch, 'c');
    EXPECT_EQ(cell_at(5, 11).ch, 'b');
    EXPECT_EQ(cell_at(6, 1).ch, 'd');
    EXPECT_EQ(cell_at(6, 2).ch, 0x1b);
    EXPECT_EQ(cell_at(6, 3).ch, '\t');
    EXPECT_EQ(cell_at(6, 4).ch, 0x07);
    EXPECT_EQ(get_text_position().column, 5);
}

TEST_F(ConsoleTest, OutCharsShowsEveryByteIncludingCrLfAndNul) {
    set_text_position(1, 1);
    out_chars("a\r\n\0b", 5);
    // The length is needed here as well: without it the string would end at the NUL.
    EXPECT_EQ(row_text(console_view(), 1).substr(0, 5), std::string("a\r\n\0b", 5));
    EXPECT_EQ(get_text_position().column, 6);
}

TEST_F(ConsoleTest, OutTextPrefixStopsAtTheLimitOrTheStringEnd) {
    set_text_position(1, 1);
    out_text_prefix("abcdef", 3);
    out_text_prefix("xy", 10);
    EXPECT_EQ(row_text(console_view(), 1).substr(0, 6), "abcxy ");
}

TEST_F(ConsoleTest, ColoursAffectOnlyLaterOutputAndAreReduced) {
    struct {
        // 0 to 31 are kept, and values on either side of that range become 15.
        int given, want;
    } text_cases[] = {{0, 0}, {15, 15}, {16, 16}, {31, 31}, {32, 15}, {1000, 15}, {-1, 15}};
    for (const auto& c : text_cases) {
        set_text_color(c.given);
        set_text_position(1, 1);
        out_text("x");
        EXPECT_EQ(cell_at(1, 1).text_color, c.want) << c.given;
    }
    struct {
        long given;
        // Only the low three bits count: 12 is 8 + 4 and gives 4, and 8 gives 0.
        int want;
    } background_cases[] = {{0, 0}, {7, 7}, {8, 0}, {12, 4}, {0x7fffffffL, 7}};
    for (const auto& c : background_cases) {
        set_background_color(c.given);
        set_text_position(1, 1);
        out_text("x");
        EXPECT_EQ(cell_at(1, 1).background_color, c.want) << c.given;
    }
    EXPECT_EQ(cell_at(2, 1).background_color, 0) << "earlier cells keep their colours";
}

TEST_F(ConsoleTest, ClearScreenBlanksInTheCurrentColoursAndHomes) {
    set_text_color(15);
    set_background_color(1);
    set_text_position(10, 10);
    clear_screen(0);
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
            ASSERT_EQ(cell_at(row, column).ch, ' ');
            ASSERT_EQ(cell_at(row, column).text_color, 15);
            ASSERT_EQ(cell_at(row, column).background_color, 1);
        }
    }
    EXPECT_EQ(get_text_position().row, 1);
    EXPECT_EQ(get_text_position().column, 1);
}

TEST_F(ConsoleTest, ChangesAreMarkedUntilTaken) {
    // Takes the marks left by the reset, so that row 7 can be the only one marked below.
    console_take_changes();
    set_text_position(7, 1);
    out_text("x");
    for (int row = 1; row <= SCREEN_ROWS; ++row) EXPECT_EQ(console_view().row_changed[row - 1], row == 7);
    console_take_changes();
    show_cursor(1);
    EXPECT_TRUE(console_view().cursor_changed);
}

TEST_F(ConsoleTest, KeyWaitingNeitherWaitsNorConsumes) {
    EXPECT_EQ(key_waiting(), 0);
    headless_feed_keys("a");
    EXPECT_NE(key_waiting(), 0);
    // The second look shows that the first one left the byte in place.
    EXPECT_NE(key_waiting(), 0);
    EXPECT_EQ(get_key_byte(), 'a');
    EXPECT_EQ(key_waiting(), 0);
}

}  // namespace
