// The chapter viewer on the headless console: whole screens compared cell by
// cell, the moves on small line tables, and the line index against a plain walk.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "manual/catalogue.h"
#include "platform/headless/headless_backend.h"
#include "platform/heap/heap.h"
#include "grid/console.h"
#include "screen/screen_helpers.h"
#include "support/test_support.h"
#include "manual/line_index.h"
#include "viewer/viewer.h"

namespace {

// open_chapter writes this file and loads a catalogue entry with the same name, so view_chapter(0)
// finds it. Tests that rewrite the file keep the entry and change only the text behind it.
constexpr char CHAPTER_FILE[] = "CHAP1.TXT";
// The viewer is expected to show this one text both when the chapter file is absent and when
// memory for loading it runs out.
constexpr char FAILURE_MESSAGE[] = "Cannot access chapter.  Press any key to continue.";
constexpr char PRINT_QUESTION[] = "--- Print this chapter? (Y/N) ---";
constexpr colors START_COLORS{7, 0};  // the console before anything is drawn

// A page row holding a line's text after the four-blank indent.
void paint_text_row(screen_model* model, int row, std::string_view text, colors c) {
    // The indent puts the text's first character in column 5, so 75 characters end in column 79.
    paint_row(model, row, "    " + std::string(text), c);
}

// The field is row 1, columns 74 to 79. Callers pad shorter labels with blanks to the full six, so
// characters left over from a longer label make the comparison fail.
void paint_label(screen_model* model, std::string_view six_columns) { paint(model, 1, 74, six_columns, NORMAL_COLORS); }

// The zero keeps the names up to 99 at seven characters, which lets a test cut one out of a row
// with a fixed length.
std::string line_name(int number) { return std::string("Line ") + (number < 10 ? "0" : "") + std::to_string(number); }

// Plain lines " Line 01" ... for first to last.
std::string numbered_lines(int first, int last) {
    // The leading blank is the line's code character and is not shown; it makes the line a plain
    // one.
    std::string text;
    for (int n = first; n <= last; ++n) text += " " + line_name(n) + "\n";
    return text;
}

// Rows from 3 on show Line first, first + 1, ... up to last (as far as row 23).
void paint_numbered(screen_model* model, int first, int last) {
    for (int n = first, row = 3; n <= last && row <= 23; ++n, ++row) {
        paint_text_row(model, row, line_name(n), NORMAL_COLORS);
    }
}

// A test opens a chapter, runs it through view and compares the returned screens with painted
// models. Tests that open several chapters in a loop call headless_reset before each round and
// free_catalogue after it, because open_chapter loads the catalogue anew.
class ViewerScreen : public reader_test {
  protected:
    void open_chapter(std::string_view text, std::string_view title = "Basics") {
        write_file(CHAPTER_FILE, text);
        load_manual({CHAPTER_FILE, title});
    }

    // Views chapter 0 with these keys. Entry 0 is the screen while the viewer
    // waited for the first key, entry i the one after key i (seen at the next
    // key wait; after the last key that is the wait the closing Esc answers).
    std::vector<console_state> view(const std::vector<std::string>& keys) {
        // The result holds one screen more than there are keys. No keys at all still gives one
        // screen, the page as it opened.
        std::vector<console_state> screens = screens_at_key_waits(keys, [] { view_chapter(0); });
        // A viewer that left early leaves too few screens. The failure added here does not stop
        // the test, so each caller asserts the size before it indexes into the result.
        if (screens.size() <= keys.size())
            ADD_FAILURE() << "the viewer stopped reading keys after " << screens.size() << " keys";
        return screens;
    }
};

// The first character of a line is its code and is not part of the text. H, B, C and P act only as
// capitals; small letters, digits and blanks all give a plain line. Thirteen lines with one hidden
// fill rows 3 to 14.
TEST_F(ViewerScreen, FirstPageShowsEveryKindOfLine) {
    open_chapter(
        " Plain line\n"
        "HHidden line\n"
        "BBright line\n"
        "CAccent line\n"
        "Pp. 1\n"
        "\n"
        "pSmall p is plain\n"
        "hSmall h is plain\n"
        "9Digit code\n"
        "  Indented by its own blank\n"
        " \xB3\xC4\xDA\xFE box\n"
        "PSecond\n"
        " Last\n");
    std::vector<console_state> screens = view({});
    ASSERT_EQ(screens.size(), 1u);

    // Rows that are not painted below are expected blank, since whole screens are compared; here
    // these are rows 15 to 23.
    screen_model expected = viewer_frame("Basics");
    paint_text_row(&expected, 3, "Plain line", NORMAL_COLORS);
    paint_text_row(&expected, 4, "Bright line", BRIGHT_COLORS);
    paint_text_row(&expected, 5, "Accent line", ACCENT_COLORS);
    paint_rule(&expected, 6, NORMAL_COLORS);
    paint_row(&expected, 7, "", NORMAL_COLORS);
    paint_text_row(&expected, 8, "Small p is plain", NORMAL_COLORS);
    paint_text_row(&expected, 9, "Small h is plain", NORMAL_COLORS);
    paint_text_row(&expected, 10, "Digit code", NORMAL_COLORS);
    // Of the two leading blanks the first is the code and the second is text, so the words start
    // one column further right than in the other rows.
    paint_text_row(&expected, 11, " Indented by its own blank", NORMAL_COLORS);
    paint_text_row(&expected, 12, "\xB3\xC4\xDA\xFE box", NORMAL_COLORS);
    paint_rule(&expected, 13, NORMAL_COLORS);
    paint_text_row(&expected, 14, "Last", NORMAL_COLORS);
    // Both page breaks are on the screen, and the label comes from the first one at or below the
    // top line, not from "Second".
    paint_label(&expected, "p. 1  ");
    EXPECT_TRUE(screen_matches(expected, screens[0]));
}

TEST_F(ViewerScreen, DownScrollsByOneLine) {
    open_chapter(numbered_lines(1, 30));
    std::vector<console_state> screens = view({DOWN});
    ASSERT_EQ(screens.size(), 2u);

    screen_model first = viewer_frame("Basics");
    paint_numbered(&first, 1, 30);
    EXPECT_TRUE(screen_matches(first, screens[0]));
    screen_model scrolled = viewer_frame("Basics");
    paint_numbered(&scrolled, 2, 30);
    EXPECT_TRUE(screen_matches(scrolled, screens[1]));
}

TEST_F(ViewerScreen, PgDnFromFullPageBringsRow23ToRow3) {
    open_chapter(numbered_lines(1, 50));
    std::vector<console_state> screens = view({PGDN});
    ASSERT_EQ(screens.size(), 2u);
    ASSERT_EQ(row_text(screens[0], 23).substr(4, 7), "Line 21");

    screen_model expected = viewer_frame("Basics");
    paint_numbered(&expected, 21, 50);
    EXPECT_TRUE(screen_matches(expected, screens[1]));
}

TEST_F(ViewerScreen, PgUpGoesBackTwentyLinesOrToTheStart) {
    open_chapter(numbered_lines(1, 50));
    // The top line goes 1, 21, 41, 21, 22, 23, 24, 4. The three Downs move it off the multiples of
    // twenty, so the last PgUp has to count back from where it stands.
    std::vector<console_state> screens = view({PGDN, PGDN, PGUP, DOWN, DOWN, DOWN, PGUP});
    ASSERT_EQ(screens.size(), 8u);

    screen_model from_41 = viewer_frame("Basics");
    // Only ten lines are left from here, so rows 13 to 23 must be blank, with nothing remaining of
    // the page before.
    paint_numbered(&from_41, 41, 50);
    EXPECT_TRUE(screen_matches(from_41, screens[2]));
    screen_model from_21 = viewer_frame("Basics");
    paint_numbered(&from_21, 21, 50);
    EXPECT_TRUE(screen_matches(from_21, screens[3]));
    screen_model from_24 = viewer_frame("Basics");
    paint_numbered(&from_24, 24, 50);
    EXPECT_TRUE(screen_matches(from_24, screens[6]));
    // Twenty steps back from Line 24 would pass Line 4: PgUp stops at Line 4.
    screen_model from_4 = viewer_frame("Basics");
    paint_numbered(&from_4, 4, 50);
    EXPECT_TRUE(screen_matches(from_4, screens[7]));
}

TEST_F(ViewerScreen, PgUpWithFewerThanTwentyLinesAboveGoesToLineOne) {
    open_chapter(numbered_lines(1, 50));
    std::vector<console_state> screens = view({DOWN, DOWN, DOWN, PGUP});
    ASSERT_EQ(screens.size(), 5u);
    screen_model expected = viewer_frame("Basics");
    paint_numbered(&expected, 1, 50);
    EXPECT_TRUE(screen_matches(expected, screens[4]));
}

TEST_F(ViewerScreen, PgDnNearTheEndStopsOnTheLastLine) {
    open_chapter(numbered_lines(1, 30));
    std::vector<console_state> screens = view({PGDN, PGDN, DOWN});
    ASSERT_EQ(screens.size(), 4u);

    screen_model from_21 = viewer_frame("Basics");
    paint_numbered(&from_21, 21, 30);
    EXPECT_TRUE(screen_matches(from_21, screens[1]));
    screen_model last_alone = viewer_frame("Basics");
    paint_numbered(&last_alone, 30, 30);
    EXPECT_TRUE(screen_matches(last_alone, screens[2]));
    EXPECT_TRUE(screen_matches(last_alone, screens[3]));
}

TEST_F(ViewerScreen, ChapterStartingWithHiddenLinesOpensOnFirstShownLine) {
    open_chapter("HSecret 1\nHSecret 2\n First\n Second\n");
    std::vector<console_state> screens = view({});
    ASSERT_EQ(screens.size(), 1u);
    screen_model expected = viewer_frame("Basics");
    paint_text_row(&expected, 3, "First", NORMAL_COLORS);
    paint_text_row(&expected, 4, "Second", NORMAL_COLORS);
    EXPECT_TRUE(screen_matches(expected, screens[0]));
}

TEST_F(ViewerScreen, HiddenLinesBetweenTakeNoRowAndDownPassesOverThem) {
    open_chapter(" A\nHX\n B\nHY\nHZ\n C\n D\n");
    std::vector<console_state> screens = view({DOWN, DOWN});
    ASSERT_EQ(screens.size(), 3u);

    // Entry i is the page after i Downs, matching the order of the screens.
    const std::vector<std::vector<std::string>> pages = {{"A", "B", "C", "D"}, {"B", "C", "D"}, {"C", "D"}};
    for (size_t i = 0; i < pages.size(); ++i) {
        screen_model expected = viewer_frame("Basics");
        for (size_t row = 0; row < pages[i].size(); ++row) {
            paint_text_row(&expected, 3 + static_cast<int>(row), pages[i][row], NORMAL_COLORS);
        }
        EXPECT_TRUE(screen_matches(expected, screens[i])) << "after " << i << " Downs";
    }
}

TEST_F(ViewerScreen, DownOntoTrailingHiddenLinesBlanksPageButKeepsLabel) {
    open_chapter(" A\nPEnd\n B\nHX\nHY\n");
    std::vector<console_state> screens = view({DOWN, DOWN, DOWN, UP});
    ASSERT_EQ(screens.size(), 5u);

    screen_model on_b = viewer_frame("Basics");
    paint_text_row(&on_b, 3, "B", NORMAL_COLORS);
    paint_label(&on_b, "End   ");
    EXPECT_TRUE(screen_matches(on_b, screens[2]));

    screen_model past_b = viewer_frame("Basics");
    // No break lies at or after the top line any more, so the label of the last one before it has
    // to stay.
    paint_label(&past_b, "End   ");
    EXPECT_TRUE(screen_matches(past_b, screens[3])) << "Down from the last shown line";

    EXPECT_TRUE(screen_matches(on_b, screens[4])) << "Up goes back to the last shown line";
}

// With nothing to show, the top starts at the table's end, as the start case "HHH" in
// MovesOnSmallTables has it. Keys may move it among the hidden lines, but neither a row nor a
// label may appear.
TEST_F(ViewerScreen, ChapterOfHiddenLinesOnlyStaysBlankWhateverTheKeys) {
    open_chapter("HA\nHB\nHC\n");
    std::vector<console_state> screens = view({DOWN, PGDN, UP, PGUP, DOWN, UP, UP});
    ASSERT_EQ(screens.size(), 8u);
    screen_model expected = viewer_frame("Basics");
    for (size_t i = 0; i < screens.size(); ++i) {
        EXPECT_TRUE(screen_matches(expected, screens[i])) << "screen " << i;
    }
}

TEST_F(ViewerScreen, UpOnFirstShownLineStays) {
    struct up_case {
        const char* chapter;
        const char* why;
    };
    const up_case cases[] = {
        {" A\n B\n", "line 0 on top"},
        {"HX\nHY\n A\n B\n", "hidden lines before the first shown line"},
    };
    for (const up_case& c : cases) {
        headless_reset();
        open_chapter(c.chapter);
        std::vector<console_state> screens = view({UP, UP});
        // Released before the assertion, so the catalogue is gone even when the test stops here,
        // and the next round can load its own.
        free_catalogue();
        ASSERT_EQ(screens.size(), 3u) << c.why;
        screen_model expected = viewer_frame("Basics");
        paint_text_row(&expected, 3, "A", NORMAL_COLORS);
        paint_text_row(&expected, 4, "B", NORMAL_COLORS);
        for (const console_state& screen : screens) EXPECT_TRUE(screen_matches(expected, screen)) << c.why;
    }
}

TEST_F(ViewerScreen, PgUpOntoHiddenLineZeroThenFirstDownChangesNothing) {
    open_chapter("HX\n" + numbered_lines(1, 30));
    std::vector<console_state> screens = view({DOWN, DOWN, DOWN, PGUP, DOWN, DOWN});
    ASSERT_EQ(screens.size(), 7u);

    screen_model from_1 = viewer_frame("Basics");
    paint_numbered(&from_1, 1, 30);
    EXPECT_TRUE(screen_matches(from_1, screens[0]));
    EXPECT_TRUE(screen_matches(from_1, screens[4])) << "PgUp lands on hidden line 0";
    EXPECT_TRUE(screen_matches(from_1, screens[5])) << "Down from line 0 to the first shown line";
    screen_model from_2 = viewer_frame("Basics");
    paint_numbered(&from_2, 2, 30);
    EXPECT_TRUE(screen_matches(from_2, screens[6]));
}

TEST_F(ViewerScreen, LabelFieldStaysBlankWithoutPageBreaks) {
    open_chapter(numbered_lines(1, 30));
    std::vector<console_state> screens = view({DOWN, PGDN, PGUP});
    ASSERT_EQ(screens.size(), 4u);
    // The top line after opening, Down, PgDn and PgUp: 1, then 2, then 2 + 20 = 22, then 2 again.
    const int tops[] = {1, 2, 22, 2};
    for (size_t i = 0; i < screens.size(); ++i) {
        screen_model expected = viewer_frame("Basics");
        paint_numbered(&expected, tops[i], 30);
        EXPECT_TRUE(screen_matches(expected, screens[i])) << "screen " << i;
    }
}

// A break with nothing after its P still counts as the next break. Once B is on top, its empty
// label replaces "Long", so the old characters must be overwritten with blanks and not just left.
TEST_F(ViewerScreen, EmptyLabelClearsTheField) {
    open_chapter(" A\nPLong\n B\nP\n C\n");
    std::vector<console_state> screens = view({DOWN, DOWN});
    ASSERT_EQ(screens.size(), 3u);

    screen_model on_break = viewer_frame("Basics");
    paint_rule(&on_break, 3, NORMAL_COLORS);
    paint_text_row(&on_break, 4, "B", NORMAL_COLORS);
    paint_rule(&on_break, 5, NORMAL_COLORS);
    paint_text_row(&on_break, 6, "C", NORMAL_COLORS);
    paint_label(&on_break, "Long  ");
    EXPECT_TRUE(screen_matches(on_break, screens[1]));

    screen_model cleared = viewer_frame("Basics");
    paint_text_row(&cleared, 3, "B", NORMAL_COLORS);
    paint_rule(&cleared, 4, NORMAL_COLORS);
    paint_text_row(&cleared, 5, "C", NORMAL_COLORS);
    paint_label(&cleared, "      ");
    EXPECT_TRUE(screen_matches(cleared, screens[2]));
}

// The top line itself counts when the label is looked up. At the start "PFirst" is on top and
// gives "First"; one line down the next break is "PSecond", although A still belongs to the page
// before it.
TEST_F(ViewerScreen, PageBreakOnTopLineShowsItsOwnLabel) {
    open_chapter("PFirst\n A\nPSecond\n B\n");
    std::vector<console_state> screens = view({DOWN});
    ASSERT_EQ(screens.size(), 2u);

    screen_model at_start = viewer_frame("Basics");
    paint_rule(&at_start, 3, NORMAL_COLORS);
    paint_text_row(&at_start, 4, "A", NORMAL_COLORS);
    paint_rule(&at_start, 5, NORMAL_COLORS);
    paint_text_row(&at_start, 6, "B", NORMAL_COLORS);
    paint_label(&at_start, "First ");
    EXPECT_TRUE(screen_matches(at_start, screens[0]));

    screen_model next = viewer_frame("Basics");
    paint_text_row(&next, 3, "A", NORMAL_COLORS);
    paint_rule(&next, 4, NORMAL_COLORS);
    paint_text_row(&next, 5, "B", NORMAL_COLORS);
    paint_label(&next, "Second");
    EXPECT_TRUE(screen_matches(next, screens[1]));
}

TEST_F(ViewerScreen, LastLabelStaysAfterScrollingPastTheLastBreak) {
    open_chapter(" A\nPL1\n B\n C\n D\n");
    std::vector<console_state> screens = view({DOWN, DOWN, DOWN});
    ASSERT_EQ(screens.size(), 4u);
    screen_model expected = viewer_frame("Basics");
    paint_text_row(&expected, 3, "C", NORMAL_COLORS);
    paint_text_row(&expected, 4, "D", NORMAL_COLORS);
    paint_label(&expected, "L1    ");
    EXPECT_TRUE(screen_matches(expected, screens[3]));
}

TEST_F(ViewerScreen, LabelLongerThanSixIsCutToSix) {
    open_chapter(" A\nPChapter 12\n");
    std::vector<console_state> screens = view({});
    ASSERT_EQ(screens.size(), 1u);
    screen_model expected = viewer_frame("Basics");
    paint_text_row(&expected, 3, "A", NORMAL_COLORS);
    paint_rule(&expected, 4, NORMAL_COLORS);
    paint_label(&expected, "Chapte");
    EXPECT_TRUE(screen_matches(expected, screens[0]));
}

// The heading is 20 characters plus the 49 of the title, 69 in all. Starting in column 6 it ends
// in column 74, which is also the first column of the label field.
TEST_F(ViewerScreen, LongestTitleRunsToColumn74AndTheLabelCoversItsLastCharacter) {
    constexpr char TITLE[] = "Appendix C: Configuring the network print servers";
    // Without the closing zero byte. The column count this test rests on holds only for a title of
    // exactly 49 characters.
    static_assert(sizeof(TITLE) - 1 == 49);
    // The title is the catalogue's last line, without a line end: 49 characters
    // and a line feed would not fit one catalogue read.
    write_file("MANUAL.INF", std::string(CHAPTER_FILE) + "\n" + TITLE);
    ASSERT_EQ(load_catalogue(), -1);
    ASSERT_EQ(chapter_count, 1);
    const std::string heading = std::string("Tarvix User Manual: ") + TITLE;

    write_file(CHAPTER_FILE, " A\n");
    std::vector<console_state> unlabelled = view({});
    ASSERT_EQ(unlabelled.size(), 1u);
    screen_model expected = viewer_frame(TITLE);
    // Painted in full over the frame, so the test itself fixes the heading's place down to its
    // last character in column 74.
    paint(&expected, 1, 6, heading, TITLE_COLORS);
    paint_text_row(&expected, 3, "A", NORMAL_COLORS);
    EXPECT_TRUE(screen_matches(expected, unlabelled[0]));

    // The catalogue is kept and only the file changes; the second view reads the new text because
    // the chapter is loaded each time it is opened.
    write_file(CHAPTER_FILE, " A\nPIntro\n");
    std::vector<console_state> labelled = view({});
    ASSERT_EQ(labelled.size(), 1u);
    paint_rule(&expected, 4, NORMAL_COLORS);
    paint_label(&expected, "Intro ");
    EXPECT_TRUE(screen_matches(expected, labelled[0]));
}

TEST_F(ViewerScreen, PrintQuestionAnsweredNoTakesTheBandAwayAndStaysOpen) {
    // Esc normally closes the viewer, but while the question is up it only means no.
    for (const std::string& answer : {std::string("n"), std::string("N"), ESC}) {
        headless_reset();
        open_chapter(" A\nPOne\n" + numbered_lines(1, 30));
        std::vector<console_state> screens = view({DOWN, "P", answer});
        free_catalogue();
        ASSERT_EQ(screens.size(), 4u);

        screen_model page = viewer_frame("Basics");
        paint_rule(&page, 3, NORMAL_COLORS);
        // Down put the page break on row 3, so the numbered lines start on row 4 and twenty of
        // them fit.
        for (int n = 1, row = 4; row <= 23; ++n, ++row) paint_text_row(&page, row, line_name(n), NORMAL_COLORS);
        paint_label(&page, "One   ");

        screen_model asking = page;
        paint_band(&asking, PRINT_QUESTION);
        EXPECT_TRUE(screen_matches(asking, screens[2])) << "answer " << answer;
        EXPECT_TRUE(screen_matches(page, screens[3])) << "answer " << answer;
        // The one finish byte is the closing Esc that follows the given keys. A count of 1 shows
        // that the viewer read all of them and was still open afterwards; had the answer closed
        // it, the count would be 0.
        EXPECT_EQ(headless_finish_bytes_served(), 1) << "the viewer left on answer " << answer;
        EXPECT_EQ(printed, "");
    }
}

TEST_F(ViewerScreen, PrintAnsweredYesPrintsTheChapterAndShowsTheSamePage) {
    for (const std::string& print_key : {std::string("P"), std::string("p")}) {
        headless_reset();
        // The text is compared as a whole below, so what the round before printed must not remain
        // in it.
        printed.clear();
        open_chapter(" One\nPL\nBTwo\n");
        // The 'x' waits while printing starts, so the first line's key test takes it.
        std::vector<console_state> screens = view({print_key, "y", "x"});
        free_catalogue();
        ASSERT_EQ(screens.size(), 4u);

        screen_model page = viewer_frame("Basics");
        paint_text_row(&page, 3, "One", NORMAL_COLORS);
        paint_rule(&page, 4, NORMAL_COLORS);
        paint_text_row(&page, 5, "Two", BRIGHT_COLORS);
        paint_label(&page, "L     ");
        screen_model printing = page;
        paint_band(&printing, "Printing... (Esc to abort)");
        EXPECT_TRUE(screen_matches(printing, screens[2])) << print_key;
        EXPECT_TRUE(screen_matches(page, screens[3])) << print_key;
        // On paper the margin is six blanks, not the screen's four. The page break becomes a form
        // feed without its label, and the bright line prints like a plain one.
        EXPECT_EQ(printed, "      One\r\n\f      Two\r\n") << print_key;
        EXPECT_EQ(headless_finish_bytes_served(), 1) << print_key;
    }
}

TEST_F(ViewerScreen, AbortedPrintoutShowsTheSamePageAgain) {
    open_chapter(" One\n Two\n");
    // Esc interrupts the printing and brings up the second question; "y" answers that one, so the
    // viewer itself stays open.
    std::vector<console_state> screens = view({"P", "y", ESC, "y"});
    ASSERT_EQ(screens.size(), 5u);

    screen_model page = viewer_frame("Basics");
    paint_text_row(&page, 3, "One", NORMAL_COLORS);
    paint_text_row(&page, 4, "Two", NORMAL_COLORS);
    screen_model asking = page;
    paint_band(&asking, "Abort print? (Y/N)");
    EXPECT_TRUE(screen_matches(asking, screens[3]));
    EXPECT_TRUE(screen_matches(page, screens[4]));
    // Esc is already waiting when printing starts, so it is seen before the first line goes out:
    // neither "One" nor "Two" is on the paper, only the line end and form feed of the abort.
    EXPECT_EQ(printed, "\r\n\f");
    EXPECT_EQ(headless_finish_bytes_served(), 1);
}

TEST_F(ViewerScreen, KeysWithoutActionDrawNothing) {
    // Every letter but P, digits and the other keys that have no action (/ has one),
    // the keys of --keys less among them: without it they are keys like any other.
    const std::string keys[] = {ENTER, HOME, END, LEFT, RIGHT, F1, F12, "x", "q", "a", "Z", "0", "9", "?", "\\", " ",
                                "b", "g", "G", "n"};
    for (const std::string& key : keys) {
        headless_reset();
        open_chapter(numbered_lines(1, 30));
        std::vector<console_state> screens = view({DOWN, key});
        free_catalogue();
        ASSERT_EQ(screens.size(), 3u);
        // row_changed counts from 0, so entry 2 is row 3, the first row of the page. This shows
        // that a redraw does set the flags; without it the checks for unset flags below would
        // prove nothing.
        ASSERT_TRUE(screens[1].row_changed[2]) << "Down redraws the page";
        EXPECT_TRUE(screen_matches(model_of_screen(screens[1]), screens[2])) << "key " << int(key.back());
        for (int row = 1; row <= SCREEN_ROWS; ++row) {
            EXPECT_FALSE(screens[2].row_changed[row - 1]) << "key " << int(key.back()) << " changed row " << row;
        }
        EXPECT_EQ(headless_finish_bytes_served(), 1);
    }
}

// The limit counts the text without its code: exact_text makes a line of 76 characters and is
// still shown whole, while one character more is cut.
TEST_F(ViewerScreen, LineLongerThan75ShowsItsFirst75) {
    const std::string long_text(90, 'L');
    const std::string exact_text(75, 'E');
    const std::string one_over(76, 'O');
    std::string chapter = " " + long_text + "\n " + exact_text + "\n " + one_over + "\n";
    // Three long lines take rows 3 to 5 and these seventeen take rows 6 to 22, which leaves row 23
    // for the bright one.
    chapter += numbered_lines(4, 20);
    chapter += "B" + long_text + "\n";  // lands on row 23, next to the rule
    open_chapter(chapter);
    std::vector<console_state> screens = view({});
    ASSERT_EQ(screens.size(), 1u);

    screen_model expected = viewer_frame("Basics");
    paint_text_row(&expected, 3, long_text.substr(0, 75), NORMAL_COLORS);
    paint_text_row(&expected, 4, exact_text, NORMAL_COLORS);
    paint_text_row(&expected, 5, one_over.substr(0, 75), NORMAL_COLORS);
    for (int n = 4, row = 6; n <= 20; ++n, ++row) paint_text_row(&expected, row, line_name(n), NORMAL_COLORS);
    paint_text_row(&expected, 23, long_text.substr(0, 75), BRIGHT_COLORS);
    EXPECT_TRUE(screen_matches(expected, screens[0]));
}

// An empty line has no code character, so there is no text one place after it either. Taking the
// text from there regardless would read beyond the line's end and could show "Next" on row 3.
TEST_F(ViewerScreen, EmptyLineShowsBlankRowWithoutTheNextLinesText) {
    open_chapter("\n Next\n\n");
    std::vector<console_state> screens = view({});
    ASSERT_EQ(screens.size(), 1u);
    screen_model expected = viewer_frame("Basics");
    paint_text_row(&expected, 4, "Next", NORMAL_COLORS);
    EXPECT_TRUE(screen_matches(expected, screens[0]));
}

TEST_F(ViewerScreen, CarriageReturnInLineGoesBackToColumnOne) {
    // The text after the CR starts in column 1; the closing blanks follow it.
    open_chapter(" Before\rAB\n After\n");
    std::vector<console_state> screens = view({});
    ASSERT_EQ(screens.size(), 1u);
    screen_model expected = viewer_frame("Basics");
    // "Before" would have stood in columns 5 to 10. AB covers only columns 1 and 2, and the blanks
    // written after it remove the rest.
    paint_row(&expected, 3, "AB", NORMAL_COLORS);
    paint_text_row(&expected, 4, "After", NORMAL_COLORS);
    EXPECT_TRUE(screen_matches(expected, screens[0]));
}

TEST_F(ViewerScreen, EmptyChapterShowsBlankPageThatNoKeyChanges) {
    open_chapter("");
    std::vector<console_state> screens = view({UP, DOWN, PGUP, PGDN, "P", "y"});
    ASSERT_EQ(screens.size(), 7u);
    screen_model blank_page = viewer_frame("Basics");
    // Screen 5 is left out because the print question covers the page there. Screen 6 follows the
    // "y": with no lines to print, the page is back at once and nothing has gone to the printer.
    for (int i : {0, 1, 2, 3, 4, 6}) EXPECT_TRUE(screen_matches(blank_page, screens[i])) << "screen " << i;
    screen_model asking = blank_page;
    paint_band(&asking, PRINT_QUESTION);
    EXPECT_TRUE(screen_matches(asking, screens[5]));
    EXPECT_EQ(printed, "");
}

// The screen is filled beforehand in other colors to show that the failure band is laid over what
// was there, with no viewer frame drawn first.
TEST_F(ViewerScreen, MissingChapterFileShowsFailureOverTheScreenAndTakesOneKey) {
    load_manual({"ABSENT.TXT", "Not there"});
    set_scheme(SCHEME_SELECTED);
    clear_screen(0);
    set_text_position(5, 10);
    out_text("Menu");
    screen_model expected = blank_model(SELECTED_COLORS);
    paint(&expected, 5, 10, "Menu", SELECTED_COLORS);
    paint_band(&expected, FAILURE_MESSAGE);

    headless_record_frames(true);
    // Two keys are fed and only the first may be used up; the second must remain for whoever reads
    // keys next.
    headless_feed_keys("xy");
    view_chapter(0);
    ASSERT_EQ(headless_frames().size(), 1u);
    EXPECT_TRUE(screen_matches(expected, headless_frames()[0]));
    EXPECT_TRUE(screen_matches(expected, console_view())) << "nothing is drawn after the key";
    EXPECT_EQ(headless_keys_left(), 1u);
    // The closing Esc was never needed, so the viewer did not enter its key loop.
    EXPECT_EQ(headless_finish_bytes_served(), 0);
}

TEST_F(ViewerScreen, LoadAllocationFailureShowsFailureMessage) {
    struct load_failure {
        long allocation;
        const char* what;
    };
    // The viewer's first two requests for memory, without which a chapter cannot be shown. The
    // third may fail, as the next test shows.
    const load_failure failures[] = {{1, "text block"}, {2, "line table"}};
    for (const load_failure& failure : failures) {
        headless_reset();
        open_chapter(" A\n B\n");
        screen_model expected = blank_model(START_COLORS);
        paint_band(&expected, FAILURE_MESSAGE);
        headless_record_frames(true);
        headless_feed_keys("x");
        // Set after the chapter and the model are ready, so that the count starts with the
        // viewer's own requests, and switched off straight after the call.
        heap_fail_at(failure.allocation);
        view_chapter(0);
        heap_fail_at(0);
        free_catalogue();
        ASSERT_EQ(headless_frames().size(), 1u) << failure.what;
        EXPECT_TRUE(screen_matches(expected, headless_frames()[0])) << failure.what;
        EXPECT_EQ(headless_finish_bytes_served(), 0) << failure.what;
        // When the line table fails, the text block has already been obtained and must be given
        // back. The catalogue is freed earlier in the round so that its blocks do not disturb the
        // count.
        EXPECT_EQ(heap_live_blocks(), live_blocks_before) << failure.what;
    }
}

TEST_F(ViewerScreen, WithoutItsSearchSummaryTheViewerShowsTheSameScreens) {
    // Hidden lines stand at the start, after a break and at the very end, and one break has an
    // empty label, so the keys lead the moves and the label lookup over each of them.
    std::string chapter = "HH\n" + numbered_lines(1, 10) + "PFirst\nHX\nHY\n" + numbered_lines(11, 40) + "P\n" +
                          numbered_lines(41, 45) + "PLast one\nHZ\n";
    open_chapter(chapter);
    const std::vector<std::string> keys = {DOWN, PGDN, DOWN, PGDN, PGDN, DOWN, UP, PGUP, PGUP, UP, PGDN, "P", "n"};
    std::vector<console_state> with_summary = view(keys);

    long allocations_before = heap_allocation_count();
    // The third request is the block behind the line index. Failing it must not be treated as a
    // load error; the index then finds its answers by walking the lines.
    heap_fail_at(3);
    std::vector<console_state> without_summary = view(keys);
    heap_fail_at(0);
    // With fewer than three requests the failure would never have struck, and the test would
    // compare two runs that both had the summary.
    ASSERT_GE(heap_allocation_count() - allocations_before, 3) << "the viewer asked for no third block";

    ASSERT_EQ(with_summary.size(), keys.size() + 1);
    ASSERT_EQ(without_summary.size(), with_summary.size());
    for (size_t i = 0; i < with_summary.size(); ++i) {
        EXPECT_TRUE(screen_matches(model_of_screen(with_summary[i]), without_summary[i])) << "screen " << i;
    }
}

// Line tables for the moves and the index: one character per line, 'H' hidden,
// 'P' page break, 'E' an empty line, anything else a plain line.
std::vector<char*> table_of(const std::string& codes) {
    // Static, because the table keeps pointers to these texts after the function returns. Many
    // entries share one text, so nothing may write through them.
    static char hidden[] = "Hx";
    static char page_break[] = "Px";
    static char empty[] = "";
    static char plain[] = " x";
    std::vector<char*> table;
    table.reserve(codes.size() + 2);
    for (char code : codes) {
        table.push_back(code == 'H' ? hidden : code == 'P' ? page_break : code == 'E' ? empty : plain);
    }
    // Two null entries close the table, so the number of lines is the vector's size less 2.
    table.push_back(nullptr);
    table.push_back(nullptr);
    return table;
}

void build_index(line_index* index, const std::vector<char*>& table, bool with_summary) {
    // Failing the only request the build makes leaves index.block null, the state in which lookups
    // walk the table. The call with 0 afterwards keeps the failure from reaching later requests.
    if (!with_summary) heap_fail_at(1);
    line_index_build(index, table.data(), table.size() - 2);
    heap_fail_at(0);
}

TEST(ViewerMoves, MovesOnSmallTables) {
    struct move_case {
        const char* codes;
        const char* move;
        ptrdiff_t from;
        ptrdiff_t to;
    };
    const move_case cases[] = {
        {"SSS", "forward", 0, 1}, {"SHS", "forward", 0, 2}, {"SHHS", "forward", 0, 3},
        {"SS", "forward", 1, 1},                             // last shown line, nothing after it
        {"SHH", "forward", 0, 2},                            // only hidden lines after: onto the last line
        {"SHH", "forward", 2, 2}, {"HHH", "forward", 3, 3},  // the table's end stays
        {"", "forward", 0, 0},    {"SSS", "back", 2, 1},    {"SHS", "back", 2, 0},
        {"SHHHS", "back", 4, 0},  {"SSHH", "back", 3, 1},   {"HHS", "back", 2, 0},  // stops on hidden line 0
        {"HSS", "back", 1, 0},    {"SSS", "back", 0, 0},    {"HHH", "back", 3, 0},
        {"", "back", 0, 0},       {"SSS", "up", 0, 0},      {"SSS", "up", 2, 1},
        {"SHS", "up", 2, 0},      {"HHS", "up", 2, 2},  // the first shown line stays
        {"SHH", "up", 2, 0},      {"HHH", "up", 3, 2},  // from the table's end onto its last line
        {"HHH", "up", 0, 0},      {"", "up", 0, 0},         {"HHS", "start", 0, 2},
        {"SH", "start", 0, 0},    {"HHH", "start", 0, 3},   {"", "start", 0, 0},
    };
    // The moves have to give the same result whether the index has its summary or walks.
    for (bool with_summary : {true, false}) {
        for (const move_case& c : cases) {
            std::vector<char*> table = table_of(c.codes);
            chapter_view view{};
            // The view only points into the vector, which therefore has to stay unchanged until
            // the round is over.
            view.chapter.line_table = table.data();
            view.chapter.line_count = table.size() - 2;
            build_index(&view.chapter.index, table, with_summary);
            view.top_line = c.from;
            std::string move = c.move;
            if (move == "forward") step_forward(&view);
            if (move == "back") step_back(&view);
            if (move == "up") step_up(&view);
            if (move == "start") start_at_first_shown_line(&view);
            EXPECT_EQ(view.top_line, c.to) << c.move << " from " << c.from << " on \"" << c.codes << "\""
                                           << (with_summary ? "" : " without the summary");
            line_index_free(&view.chapter.index);
        }
    }
}

// Each line is hidden with probability p_hidden; a shown line is a page break
// with probability p_break, otherwise plain or (now and then) empty.
std::string random_codes(size_t count, double p_hidden, double p_break, std::mt19937* random) {
    // The draws are nested: with 0.5 and 0.1, half the lines are hidden and a tenth of the other
    // half, about 5 in 100 of the whole, are breaks. The generator comes in by pointer, so that
    // each call continues the sequence.
    std::bernoulli_distribution hidden(p_hidden), page_break(p_break), empty(0.05);
    std::string codes(count, 'S');
    for (char& code : codes) {
        if (hidden(*random)) {
            code = 'H';
        } else if (page_break(*random)) {
            code = 'P';
        } else if (empty(*random)) {
            code = 'E';
        }
    }
    return codes;
}

// Hidden everywhere but at a few places that sit on word and summary boundaries.
std::string lone_lines(size_t count) {
    std::string codes(count, 'H');
    // 64 is one word, 4096 is 64 times 64 and 262144 is 64 times 4096; each is paired with the
    // place just before it. For a count of 0 the last entry wraps to a huge number, which the
    // range test below rejects along with the others.
    const size_t places[] = {0, 63, 64, 4095, 4096, 262143, 262144, count - 1};
    char code = 'S';
    for (size_t place : places) {
        if (place < count) codes[place] = code;
        code = code == 'S' ? 'P' : 'S';
    }
    return codes;
}

// Works out the answers with two simple passes over the codes, then asks the index at each chosen
// place and compares all four lookups.
void expect_index_matches_walk(const std::string& codes, bool with_summary, const std::string& what) {
    std::vector<char*> table = table_of(codes);
    line_index index{};
    build_index(&index, table, with_summary);
    // Makes sure the intended variant is being tested. A block is expected even for an empty
    // table.
    ASSERT_EQ(index.block == nullptr, !with_summary) << what;

    const size_t n = codes.size();
    auto shown = [&](size_t i) { return codes[i] != 'H'; };
    // The answers of a plain walk, for every place at once.
    std::vector<size_t> next_shown(n + 1, n), next_break(n + 1, n);
    std::vector<ptrdiff_t> last_shown(n, -1), last_break(n, -1);
    // Tests before it counts down, so i runs from n - 1 to 0 and the unsigned value never goes
    // below zero inside the loop; n = 0 skips it.
    for (size_t i = n; i-- > 0;) {
        next_shown[i] = shown(i) ? i : next_shown[i + 1];
        next_break[i] = codes[i] == 'P' ? i : next_break[i + 1];
    }
    for (size_t i = 0; i < n; ++i) {
        last_shown[i] = shown(i) ? static_cast<ptrdiff_t>(i) : (i > 0 ? last_shown[i - 1] : -1);
        last_break[i] = codes[i] == 'P' ? static_cast<ptrdiff_t>(i) : (i > 0 ? last_break[i - 1] : -1);
    }

    // The walk behind a missing summary costs the distance it walks: a long
    // table is asked at a sample of places only.
    std::vector<size_t> places;
    if (with_summary || n <= 4097) {
        // Goes two places beyond the last line on purpose, as the lookups must also answer from
        // there.
        for (size_t i = 0; i <= n + 1; ++i) places.push_back(i);
    } else {
        std::mt19937 random(7);
        std::uniform_int_distribution<size_t> any(0, n + 1);
        for (size_t i = 0; i < 20; ++i) places.push_back(any(random));
        // The ends are added by hand, because a random sample would seldom hit them.
        for (size_t place : {size_t{0}, n - 1, n, n + 1}) places.push_back(place);
    }

    int failures = 0;
    for (size_t from : places) {
        // From beyond the last line, next_shown_line returns the place it was given, while
        // next_page_break returns n. The backward lookups start from the last line instead. For
        // "SHS" asked at 4 the answers are 4, 3, 2 and -1.
        size_t want_next = from < n ? next_shown[from] : from;
        size_t want_break = from < n ? next_break[from] : n;
        ptrdiff_t want_last = n == 0 ? -1 : last_shown[from < n ? from : n - 1];
        ptrdiff_t want_last_break = n == 0 ? -1 : last_break[from < n ? from : n - 1];
        size_t got_next = next_shown_line(&index, from);
        size_t got_break = next_page_break(&index, from);
        ptrdiff_t got_last = last_shown_line(&index, static_cast<ptrdiff_t>(from));
        ptrdiff_t got_last_break = last_page_break(&index, static_cast<ptrdiff_t>(from));
        if (got_next != want_next || got_break != want_break || got_last != want_last ||
            got_last_break != want_last_break) {
            ADD_FAILURE() << what << " at " << from << ": next_shown_line " << got_next << " (walk " << want_next
                          << "), next_page_break " << got_break << " (walk " << want_break << "), last_shown_line "
                          << got_last << " (walk " << want_last << "), last_page_break " << got_last_break
                          << " (walk " << want_last_break << ")";
            // One mistake in the index can spoil thousands of places; five reports are enough to
            // see the pattern.
            if (++failures == 5) break;
        }
    }
    // Before the first line there is nothing to find, and -1 must come back as -1 and not be used
    // as an index.
    EXPECT_EQ(last_shown_line(&index, -1), -1) << what;
    EXPECT_EQ(last_page_break(&index, -1), -1) << what;
    line_index_free(&index);
}

TEST(ViewerLineIndex, AnswersEqualAPlainWalk) {
    // Sizes just below, at and just above 64, 4096 and 262144, where a table fills its last word
    // or summary word exactly or needs one more.
    const size_t sizes[] = {0, 1, 2, 63, 64, 65, 127, 128, 4095, 4096, 4097, 262143, 262144, 262145};
    long live_before = heap_live_blocks();
    // A fixed seed, and the braces below are filled in order, so the tables are the same on each
    // run and a reported place can be found again.
    std::mt19937 random(20240611);
    for (size_t n : sizes) {
        struct pattern {
            const char* name;
            std::string codes;
        };
        const pattern patterns[] = {
            {"dense", random_codes(n, 0.5, 0.1, &random)},
            {"sparse", random_codes(n, 0.9997, 0.5, &random)},
            {"lone lines", lone_lines(n)},
            {"all hidden", std::string(n, 'H')},
            {"all shown", random_codes(n, 0.0, 0.0, &random)},
        };
        for (const pattern& p : patterns) {
            for (bool with_summary : {true, false}) {
                std::string what = std::string(p.name) + " table of " + std::to_string(n) + " lines" +
                                   (with_summary ? "" : " without the summary");
                expect_index_matches_walk(p.codes, with_summary, what);
            }
        }
    }
    // Each index has been freed by now, with or without its summary, so no block may be left over.
    EXPECT_EQ(heap_live_blocks(), live_before);
}

}  // namespace
