/*
 * Runs the screen helpers against a headless console and reads the outcome back from it. A test
 * places the cursor or feeds key bytes, calls the helpers, then compares rows, cursor, colours or
 * answers with what it expects. The console is shared state, so the fixture resets it before each
 * test and some loops reset it again per case. Rows and columns count from 1 in cursor calls and
 * row_text, but string offsets and cells count from 0.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/headless/headless_backend.h"
#include "grid/console.h"
#include "screen/screen_helpers.h"
#include "support/test_support.h"

namespace {

class ScreenHelpersTest : public ::testing::Test {
  protected:
    void SetUp() override { headless_reset(); }
};

TEST_F(ScreenHelpersTest, PutCenteredPlacesTextsOfEveryLength) {
    // The expected columns follow 40 - length / 2 in whole numbers, but not below 1: 18 gives 40 -
    // 9 = 31, 79 gives 40 - 39 = 1, and 80 would give 0 and is held at 1.
    struct {
        size_t length;
        int column;
    } cases[] = {{0, 40}, {1, 40}, {18, 31}, {40, 20}, {79, 1}, {80, 1}};
    for (const auto& c : cases) {
        headless_reset();
        std::string text(c.length, 'x');
        put_centered(5, text.c_str());
        // An empty text leaves no x to find, so the cursor alone shows where centring put it.
        if (c.length == 0) {
            EXPECT_EQ(get_text_position().column, 40);
            EXPECT_EQ(row_text(console_view(), 5), std::string(80, ' '));
            continue;
        }
        std::string row = row_text(console_view(), 5);
        EXPECT_EQ(row.find('x'), static_cast<size_t>(c.column - 1)) << c.length;
    }
}

TEST_F(ScreenHelpersTest, PutCenteredWithEightyOrMoreCharactersRunsOnFromColumnOne) {
    put_centered(5, std::string(80, 'a').c_str());
    EXPECT_EQ(row_text(console_view(), 5), std::string(80, 'a'));
    EXPECT_EQ(get_text_position().row, 6);
    EXPECT_EQ(get_text_position().column, 1);
    put_centered(8, (std::string(80, 'b') + "cd").c_str());
    EXPECT_EQ(row_text(console_view(), 8), std::string(80, 'b'));
    EXPECT_EQ(row_text(console_view(), 9).substr(0, 3), "cd ");
}

// A text used as a format would make %s and %n take arguments nobody passed, so both kinds of text
// must come out character for character.
TEST_F(ScreenHelpersTest, TextsAreNeverFormats) {
    put_centered(3, "100% %s %n");
    EXPECT_NE(row_text(console_view(), 3).find("100% %s %n"), std::string::npos);
    set_text_position(4, 1);
    screen_printf("%s", "50%d");
    EXPECT_EQ(row_text(console_view(), 4).substr(0, 4), "50%d");
}

TEST_F(ScreenHelpersTest, ScreenPrintfGivesTheStandardConversions) {
    set_text_position(4, 15);
    screen_printf("%c. %-50s", 'A' + 2, "Title");
    std::string row = row_text(console_view(), 4);
    // Column 15 is offset 14, and 53 is the three characters of "C. " plus the field of 50, in
    // which Title is padded with 45 blanks.
    EXPECT_EQ(row.substr(14, 53), "C. Title" + std::string(45, ' '));
    set_text_position(1, 74);
    screen_printf("%-6s", "p1");
    EXPECT_EQ(row_text(console_view(), 1).substr(73, 7), "p1     ");
}

TEST_F(ScreenHelpersTest, ScreenPrintfIsBoundedAt511Characters) {
    set_text_position(1, 1);
    std::string long_text(600, 'z');
    int formatted = screen_printf("%s", long_text.c_str());
    EXPECT_EQ(formatted, 511);
    // 511 characters from (1, 1) end at row 7, column 31.
    EXPECT_EQ(get_text_position().row, 7);
    EXPECT_EQ(get_text_position().column, 32);
    EXPECT_EQ(console_view().cells[6][31].ch, ' ');
}

TEST_F(ScreenHelpersTest, DrawRuleFillsTheRowAndMovesOn) {
    draw_rule(2, 0, 80);
    EXPECT_EQ(row_text(console_view(), 2), std::string(80, '\xCD'));
    EXPECT_EQ(get_text_position().row, 3);
    EXPECT_EQ(get_text_position().column, 1);
    // With nothing to draw the row stays blank, yet the cursor must still go to the given place.
    for (int count : {0, -3}) {
        headless_reset();
        draw_rule(10, 20, count);
        EXPECT_EQ(row_text(console_view(), 10), std::string(80, ' '));
        EXPECT_EQ(get_text_position().row, 10);
        EXPECT_EQ(get_text_position().column, 20);
    }
}

TEST_F(ScreenHelpersTest, SchemesGiveTheirColoursAndUnknownNumbersActAsNormal) {
    struct {
        int scheme;
        colors want;
    } cases[] = {
        {0, TITLE_COLORS},   {1, NORMAL_COLORS}, {2, SELECTED_COLORS}, {3, BRIGHT_COLORS},  {4, ACCENT_COLORS},
        {5, MESSAGE_COLORS}, {6, NORMAL_COLORS}, {7, NORMAL_COLORS},   {-1, NORMAL_COLORS}, {32767, NORMAL_COLORS},
    };
    // No reset between cases: each starts with the colours of the one before, so 6 must replace
    // the message colours, not keep them.
    for (const auto& c : cases) {
        set_scheme(c.scheme);
        EXPECT_EQ(console_view().text_color, c.want.text) << c.scheme;
        EXPECT_EQ(console_view().background_color, c.want.background) << c.scheme;
    }
}

TEST_F(ScreenHelpersTest, PutBlanksWritesTheGivenCount) {
    set_text_position(1, 1);
    out_text("xxxxxxxxxx");
    set_text_position(1, 1);
    // A count of 0 must not move the cursor: one stray blank here would leave it at column 5, not
    // 4.
    put_blanks(0);
    put_blanks(3);
    EXPECT_EQ(row_text(console_view(), 1).substr(0, 4), "   x");
    EXPECT_EQ(get_text_position().column, 4);
}

TEST_F(ScreenHelpersTest, ReadKeyFoldsBothExtendedPrefixes) {
    // A prefix byte of 0xE0 or 0 and the byte after it make one key; 0x3B is 59, hence 256 + 59.
    // Strings with a zero byte give their length, since conversion from a plain literal would stop
    // at that byte.
    struct {
        std::string bytes;
        int16_t key;
    } cases[] = {
        {"\xE0\x48", KEY_UP},
        {std::string("\0\x48", 2), KEY_UP},
        {"\xE0\x51", KEY_PGDN},
        {std::string("\0\x51", 2), KEY_PGDN},
        {"\xE0\x49", KEY_PGUP},
        {"\xE0\x50", KEY_DOWN},
        {"\r", KEY_ENTER},
        {"\x1b", KEY_ESC},
        {"a", 'a'},
        {"\xFF", 255},
        {std::string("\0\x3B", 2), 256 + 59},
    };
    for (const auto& c : cases) {
        headless_feed_keys(c.bytes);
        EXPECT_EQ(read_key(), c.key);
        // Both bytes of an extended key must be taken, or the second would be read as the next
        // key.
        EXPECT_EQ(headless_keys_left(), 0u);
    }
}

TEST_F(ScreenHelpersTest, ShowMessageDrawsTheBandOverTheScreen) {
    set_scheme(SCHEME_TITLE);
    clear_screen(0);
    show_message("Hello");
    screen_model want = blank_model(TITLE_COLORS);
    paint_band(&want, "Hello");
    EXPECT_TRUE(screen_matches(want, console_view()));
    EXPECT_EQ(console_view().text_color, 14);
    EXPECT_EQ(console_view().background_color, 4);
}

TEST_F(ScreenHelpersTest, AMessageOver80CharactersRunsOverTheLowerRule) {
    std::string text = std::string(80, 'm') + "tail";
    show_message(text.c_str());
    EXPECT_EQ(row_text(console_view(), 13), std::string(80, 'm'));
    EXPECT_EQ(row_text(console_view(), 14).substr(0, 5), "tail\xCD");
}

TEST_F(ScreenHelpersTest, AskYesNoAnswersAndIgnoresEverythingElse) {
    // The answer is -1 for yes and 0 for no, Esc included; left is what must stay unread, so "yn"
    // stops at y and leaves one key.
    struct {
        std::string keys;
        int16_t answer;
        size_t left;
    } cases[] = {
        {"y", -1, 0},  {"Y", -1, 0}, {"n", 0, 0},
        {"N", 0, 0},   {ESC, 0, 0},  {"z" + ENTER + UP + PGDN + F1 + "q1 y", -1, 0},
        {"yn", -1, 1},
    };
    for (const auto& c : cases) {
        headless_reset();
        headless_record_frames(true);
        headless_feed_keys(c.keys);
        EXPECT_EQ(ask_yes_no("Question?"), c.answer) << c.keys;
        EXPECT_EQ(headless_keys_left(), c.left) << c.keys;
        // Ignored keys change nothing on the screen.
        for (const console_state& frame : headless_frames()) {
            EXPECT_EQ(row_text(frame, 13), row_text(headless_frames().front(), 13));
        }
    }
}

}  // namespace
