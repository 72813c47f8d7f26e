// --print: the same bytes as printing from the screen, with no screen and no
// key tests; chapters that cannot be loaded are reported and skipped.
#include <gtest/gtest.h>

#include <string>

#include "app/report.h"
#include "manual/catalogue.h"
#include "platform/headless/headless_backend.h"
#include "print/print_all.h"
#include "print/print_command.h"
#include "print/printout.h"
#include "robustness/session_support.h"

namespace {

constexpr char ONE_TEXT[] = " First line\nBSecond line\n\nHHidden\n";
// The empty source line still prints its margin and line end, and the H line prints like the
// others.
constexpr char ONE_PRINTED[] = "      First line\r\n      Second line\r\n      \r\n      Hidden\r\n";
constexpr char TWO_TEXT[] =
    " Page one\nPp. 1\nCAccent "
    "\xb0\xb1\xb2"
    "\n";
// The x is dropped as the line's code but the space after it is text, so "End" gets seven spaces.
// The CR before the newline is not doubled in the output.
constexpr char THREE_TEXT[] = "CLast\nx End\r\n";

class PrintCommand : public reader_test {
  protected:
    void write_three_chapters() {
        write_file("ONE.TXT", ONE_TEXT);
        write_file("TWO.TXT", TWO_TEXT);
        // The file name is in lower case while the catalogue says THREE.TXT, so these tests also
        // need the lookup to find a name that differs in case.
        write_file("three.txt", THREE_TEXT);
        load_manual({"ONE.TXT", "Getting started", "TWO.TXT", "Pages", "THREE.TXT", "Last words"});
    }
};

TEST_F(PrintCommand, TheBytesOfPrintingTheWholeManualFromTheScreen) {
    write_three_chapters();
    headless_feed_keys("y");
    print_all_chapters();
    // Saved before the clear below, so that the second path is compared with real output and not
    // with a hand-written copy.
    std::string interactive = printed;
    ASSERT_FALSE(interactive.empty());
    printed.clear();
    // Resets the key-test count, which printing from the screen has raised; the zero expected
    // below then belongs to print_chapters alone.
    headless_reset();
    EXPECT_TRUE(print_chapters({0, 1, 2}, true, report_text));
    EXPECT_EQ(printed, interactive);
    EXPECT_EQ(headless_key_tests(), 0);
}

TEST_F(PrintCommand, ChaptersInTheOrderGivenRepeatsIncluded) {
    write_three_chapters();
    std::string three = "      Last\r\n       End\r\n";
    // Chapters are given by zero-based catalogue index.
    EXPECT_TRUE(print_chapters({2, 0, 2}, false, report_text));
    EXPECT_EQ(printed, three + ONE_PRINTED + three);
}

TEST_F(PrintCommand, AChapterThatCannotBeLoadedIsReportedAndSkipped) {
    write_file("ONE.TXT", ONE_TEXT);
    load_manual({"ONE.TXT", "One", "GONE.TXT", "Gone", "/etc/passwd", "Outside", "ONE.TXT", "Again"});
    testing::internal::CaptureStderr();
    // The result is false as soon as some chapter fails, yet later ones still print. The absolute
    // path is reported like the missing file, and nothing from it reaches the printer.
    EXPECT_FALSE(print_chapters({0, 1, 2, 3}, true, report_text));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tarvix-manual: cannot access chapter: GONE.TXT\n"
              "tarvix-manual: cannot access chapter: /etc/passwd\n");
    EXPECT_EQ(printed, std::string(ONE_PRINTED) + ONE_PRINTED);
}

TEST_F(PrintCommand, NamesInMessagesGoOutAsGlyphs) {
    load_manual({"\x1b[31mX", "Red"});
    testing::internal::CaptureStderr();
    EXPECT_FALSE(print_chapters({0}, false, report_text));
    // The escape byte 0x1B in the name is written as its code page glyph, a left arrow, so the
    // terminal shows the sequence as text and does not act on it.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tarvix-manual: cannot access chapter: \u2190[31mX\n");
}

TEST_F(PrintCommand, TheTitleOfThePrintout) {
    write_three_chapters();
    // The flag decides, not the list: 0, 1, 2 without it is named by letters, index 0 being A.
    // Repeats of a single chapter count as one and take its title, while in a mixed list they
    // stay, as in "C, A, C".
    const struct {
        std::string chapters;
        bool all;
        const char* title;
    } cases[] = {
        {{0, 1, 2}, true, "Tarvix User Manual"},
        {{}, true, "Tarvix User Manual"},
        {{1}, false, "Tarvix User Manual: Pages"},
        {{1, 1}, false, "Tarvix User Manual: Pages"},
        {{0, 2, 1}, false, "Tarvix User Manual: chapters A, C, B"},
        {{0, 1, 2}, false, "Tarvix User Manual: chapters A, B, C"},
        {{2, 0, 2}, false, "Tarvix User Manual: chapters C, A, C"},
    };
    for (const auto& c : cases) EXPECT_EQ(printout_title(c.chapters, c.all), c.title);
}

}  // namespace
