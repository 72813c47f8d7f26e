// "Print entire manual": the confirmation screen, every chapter in catalogue
// order, chapters that cannot be loaded, and a stop that ends the run.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "manual/catalogue.h"
#include "platform/headless/headless_backend.h"
#include "platform/heap/heap.h"
#include "pc/printer_page.h"
#include "print/print_all.h"
#include "grid/console.h"
#include "support/test_support.h"

namespace {

// The text in the band while the answer is awaited; a notice or a failure message later replaces
// it there.
constexpr char QUESTION[] = "--- Print ALL chapters? (Y/N) ---";

// Two chapters that print, and what the printer gets for them.
constexpr char ONE_TEXT[] = " First line\nBSecond line\n";
// The first character of a source line is a code and is not printed: "BSecond line" loses its B,
// gains a six-space margin and ends in CR LF.
constexpr char ONE_PRINTED[] = "      First line\r\n      Second line\r\n";
constexpr char TWO_TEXT[] = " Page one\nPp. 1\nHNotes\n";
// The line "Pp. 1" comes out as a lone form feed, its text dropped, so "Notes" starts a new sheet.
constexpr char TWO_PRINTED[] = "      Page one\r\n\f      Notes\r\n";
constexpr char THREE_TEXT[] = "CLast\n End\n";
constexpr char THREE_PRINTED[] = "      Last\r\n      End\r\n";

std::string notice_for(const std::string& title) { return "Printing chapter: " + title + "...  (Esc to abort)"; }

std::string failure_for(const std::string& file_name) {
    return "Cannot access chapter: " + file_name + "   Press any key to continue.";
}

// The confirmation screen with text in the band, for a manual whose printout
// takes that many sheets (the three chapters below: two).
screen_model confirmation_with(std::string_view band_text, size_t sheets = 2) {
    // The singular is used for exactly one sheet; zero reads "0 pages". The three chapters make
    // two sheets because the one form feed, in the second chapter, is the only break: the third
    // chapter continues on the sheet that "Notes" began.
    std::string note = "Note: The entire manual is about " + std::to_string(sheets) + (sheets == 1 ? " page." : " pages.");
    screen_model model = blank_model(TITLE_COLORS);
    paint(&model, 1, 21, "Tarvix User Manual: Print all chapters", TITLE_COLORS);
    paint_rule(&model, 2, TITLE_COLORS);
    paint_rule(&model, 24, TITLE_COLORS);
    // The column depends on the length of the note, so a different sheet count can move the text
    // as well as change it.
    paint(&model, 5, centred_column(note), note, NORMAL_COLORS);
    paint(&model, 8, 12, "You can view or print chapters individually (answer 'N'),", NORMAL_COLORS);
    paint(&model, 9, 20, "or print the entire manual (answer 'Y').", NORMAL_COLORS);
    paint_band(&model, band_text);
    return model;
}

class PrintAll : public reader_test {
  protected:
    // Runs print_all_chapters with these key bytes; the screens seen at each
    // blocking key read, in order.
    std::vector<console_state> run(const std::string& keys) {
        // Frames from earlier runs may still be in the list, so its length is noted first and only
        // what this run adds is returned. In the result, index 0 is the confirmation question and
        // later entries are waits or key reads after it.
        size_t first_frame = headless_frames().size();
        headless_record_frames(true);
        headless_feed_keys(keys);
        print_all_chapters();
        headless_record_frames(false);
        const std::vector<console_state>& frames = headless_frames();
        // A copy, so the caller's screens do not depend on the backend's list, which a later run
        // or reset may change.
        return std::vector<console_state>(frames.begin() + static_cast<ptrdiff_t>(first_frame), frames.end());
    }

    void write_three_chapters() {
        write_file("ONE.TXT", ONE_TEXT);
        write_file("TWO.TXT", TWO_TEXT);
        write_file("THREE.TXT", THREE_TEXT);
        // The list alternates file name and title. Its order is the catalogue order, and so the
        // expected printing order.
        load_manual({"ONE.TXT", "Getting started", "TWO.TXT", "Pages", "THREE.TXT", "Last words"});
    }
};

TEST_F(PrintAll, ConfirmationScreen) {
    write_three_chapters();
    // A single key is read, so a single screen is recorded: the question as it stood before the
    // answer.
    std::vector<console_state> screens = run("n");
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_TRUE(screen_matches(confirmation_with(QUESTION), screens[0]));
}

TEST_F(PrintAll, AnswerNoLoadsAndPrintsNothing) {
    // Esc counts as a no. In the last script x, Enter and the two-byte Down key are neither yes
    // nor no, so the question has to stay up until the final n.
    const std::string answers[] = {"n", "N", ESC, "x" + ENTER + DOWN + "n"};
    for (const std::string& answer : answers) {
        // Each answer starts with a fresh backend and catalogue, so keys, counters and heap blocks
        // of one round cannot affect the next.
        headless_reset();
        free_catalogue();
        write_three_chapters();
        // Counting the sheets loads each chapter and keeps nothing of it.
        long live_before = heap_live_blocks();
        std::vector<console_state> screens = run(answer);
        EXPECT_EQ(heap_live_blocks(), live_before) << "answer " << int(answer.back());
        EXPECT_EQ(printed, "");
        EXPECT_EQ(headless_keys_left(), 0u);
        // When the script runs out, the backend supplies Esc bytes of its own and counts them
        // here. Zero shows that the scripted answer itself ended the wait, which matters because a
        // supplied Esc would also mean no.
        EXPECT_EQ(headless_finish_bytes_served(), 0);
        for (const console_state& screen : screens) {
            EXPECT_TRUE(screen_matches(confirmation_with(QUESTION), screen)) << "answer " << int(answer.back());
        }
        // The question is still in the band after the call returns: a refusal draws nothing over
        // it.
        EXPECT_TRUE(screen_matches(confirmation_with(QUESTION), console_view()));
    }
}

TEST_F(PrintAll, CatalogueWithoutChaptersStillAsks) {
    load_manual({});
    // Taken after load_manual, so the comparison below covers just the run: with no chapters,
    // neither counting sheets nor printing may allocate.
    long allocations_before = heap_allocation_count();
    std::vector<console_state> screens = run("y");
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_TRUE(screen_matches(confirmation_with(QUESTION, 0), screens[0]));
    EXPECT_EQ(printed, "");
    EXPECT_EQ(heap_allocation_count(), allocations_before);
    EXPECT_EQ(headless_finish_bytes_served(), 0);
}

TEST_F(PrintAll, EveryChapterPrintsInCatalogueOrder) {
    write_three_chapters();
    std::vector<console_state> screens = run("y");
    // The key tests before the lines find nothing waiting and record no screen, which leaves the
    // question as the one frame.
    EXPECT_EQ(screens.size(), 1u);
    EXPECT_EQ(printed, std::string(ONE_PRINTED) + TWO_PRINTED + THREE_PRINTED);
    EXPECT_EQ(headless_finish_bytes_served(), 0);
    // Finishing does not clear the band, so the last chapter's notice remains.
    EXPECT_TRUE(screen_matches(confirmation_with(notice_for("Last words")), console_view()));
}

TEST_F(PrintAll, MissingFirstChapterIsNamedByFileAndOneKeyDismissesIt) {
    write_file("ONE.TXT", ONE_TEXT);
    load_manual({"GONE.TXT", "Lost chapter", "ONE.TXT", "Getting started"});
    // The y answers the question. The first chapter is missing, so no line's key test comes before
    // the failure wait and the x goes to that wait.
    std::vector<console_state> screens = run("yx");
    ASSERT_EQ(screens.size(), 2u);
    // The message carries the file name, not the title "Lost chapter", and the missing chapter
    // adds nothing to the count of one sheet.
    EXPECT_TRUE(screen_matches(confirmation_with(failure_for("GONE.TXT"), 1), screens[1]));
    EXPECT_EQ(printed, ONE_PRINTED);
    EXPECT_EQ(headless_keys_left(), 0u);
    EXPECT_EQ(headless_finish_bytes_served(), 0);
}

TEST_F(PrintAll, EscDismissingAFailureDoesNotStopTheRun) {
    write_file("ONE.TXT", ONE_TEXT);
    write_file("THREE.TXT", THREE_TEXT);
    load_manual({"ONE.TXT", "Getting started", "GONE.TXT", "Lost chapter", "THREE.TXT", "Last words"});
    // Keys queued now would go to the key tests of the first chapter's lines;
    // the failure wait gets the Esc that follows the script.
    std::vector<console_state> screens = run("y");
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_TRUE(screen_matches(confirmation_with(failure_for("GONE.TXT"), 1), screens[1]));
    // One supplied Esc dismissed the message. THREE.TXT still prints below, so Esc at this wait
    // must not be taken as a request to abort.
    EXPECT_EQ(headless_finish_bytes_served(), 1);
    EXPECT_EQ(printed, std::string(ONE_PRINTED) + THREE_PRINTED);
}

TEST_F(PrintAll, EveryChapterMissingGivesOneMessageAndKeyEach) {
    load_manual({"A.TXT", "First", "B.TXT", "Second", "C.TXT", "Third"});
    std::vector<console_state> screens = run("y");
    // One screen for the question and one for each of the three messages, hence the i + 1 below.
    ASSERT_EQ(screens.size(), 4u);
    const char* names[] = {"A.TXT", "B.TXT", "C.TXT"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(screen_matches(confirmation_with(failure_for(names[i]), 0), screens[i + 1])) << names[i];
    }
    // The script ends with y, so each message is dismissed by one supplied Esc.
    EXPECT_EQ(headless_finish_bytes_served(), 3);
    EXPECT_EQ(printed, "");
}

TEST_F(PrintAll, EmptyChapterShowsItsNoticeAndPrintsNothing) {
    write_file("ONE.TXT", ONE_TEXT);
    write_file("EMPTY.TXT", "");
    load_manual({"ONE.TXT", "Getting started", "EMPTY.TXT", "Nothing here"});
    std::vector<console_state> screens = run("y");
    EXPECT_EQ(screens.size(), 1u) << "no failure message waited for a key";
    EXPECT_EQ(printed, ONE_PRINTED);
    // A zero-length file loads as a chapter without lines: its notice replaces the previous one
    // although no byte follows it. It must not be mistaken for a file that cannot be read.
    EXPECT_TRUE(screen_matches(confirmation_with(notice_for("Nothing here"), 1), console_view()));
}

TEST_F(PrintAll, EscDuringAChapter) {
    struct stop_case {
        const char* what;
        std::string keys;  // after the confirming 'y'; each key meets the key test of one line
        std::string printed;
    };
    // The keys are counted through the source lines, page breaks included. With "abc" then Esc, a
    // and b go to the two lines of ONE, c to "Page one", and Esc meets the line "Pp. 1", whose
    // form feed is not sent. A confirmed stop sends CR LF and a form feed instead; a no, or a
    // second Esc, lets the whole manual print.
    const stop_case cases[] = {
        {"stopped before the first line", ESC + "y", "\r\n\f"},
        {"stopped in the second chapter", "abc" + ESC + "y", std::string(ONE_PRINTED) + "      Page one\r\n\r\n\f"},
        {"stopped before the last line", "abcdef" + ESC + "y",
         std::string(ONE_PRINTED) + TWO_PRINTED + "      Last\r\n\r\n\f"},
        {"answered no", "abc" + ESC + "n", std::string(ONE_PRINTED) + TWO_PRINTED + THREE_PRINTED},
        {"answered Esc", ESC + ESC, std::string(ONE_PRINTED) + TWO_PRINTED + THREE_PRINTED},
    };
    for (const stop_case& c : cases) {
        headless_reset();
        free_catalogue();
        // The printer text accumulates across runs, so it is emptied before each case.
        printed.clear();
        write_three_chapters();
        // Measured with the catalogue loaded, since that stays in memory. A stop in the middle of
        // a chapter must still release the chapter's own blocks.
        long live_with_catalogue = heap_live_blocks();
        run("y" + c.keys);
        EXPECT_EQ(printed, c.printed) << c.what;
        EXPECT_EQ(headless_keys_left(), 0u) << c.what;
        EXPECT_EQ(headless_finish_bytes_served(), 0) << c.what;
        EXPECT_EQ(heap_live_blocks(), live_with_catalogue) << c.what << ": chapter blocks left behind";
    }
}

// The sheets counted are those the page model reads in what printing the
// whole manual sends: pages that run over, wrapped lines, printer codes that
// take a line's end, form feeds in a line's text, a chapter that cannot be read.
TEST_F(PrintAll, SheetsCountedAreThoseOfTheWholePrintout) {
    // Each line is six characters long, newline included, so substr(0, n * 6) cuts exactly n whole
    // lines. A sheet holds 66 lines, which makes 67 the smallest text that runs over.
    const std::string sixty_seven = [] {
        std::string text;
        for (int i = 0; i < 67; ++i) text += " line\n";
        return text;
    }();
    const struct {
        const char* what;
        std::vector<std::string> chapters;  // "" for a chapter file that is missing
        size_t sheets;
    } cases[] = {
        {"three short chapters", {ONE_TEXT, TWO_TEXT, THREE_TEXT}, 2},
        {"one line too many for a sheet", {sixty_seven}, 2},
        {"the overflow and a page break at once", {sixty_seven.substr(0, 66 * 6) + "Pp1\n line\n"}, 2},
        {"chapters that run on over a sheet", {sixty_seven.substr(0, 40 * 6), sixty_seven.substr(0, 40 * 6)}, 2},
        {"a line wrapped past 132 columns", {sixty_seven.substr(0, 65 * 6) + " " + std::string(140, 'x') + "\n"}, 2},
        // The next line goes on from column 107 and wraps onto a 67th line.
        {"ESC W at a line's end takes its CR", {sixty_seven.substr(0, 64 * 6) + " " + std::string(100, 'x') + "\x1bW\n " +
                                                    std::string(100, 'y') + "\n"}, 2},
        {"the same without the code", {sixty_seven.substr(0, 64 * 6) + " " + std::string(100, 'x') + "\n " +
                                           std::string(100, 'y') + "\n"}, 1},
        {"a form feed in a line's text", {" one\f two\n"}, 2},
        {"a trailing page break adds no sheet", {" one\nPend\n"}, 1},
        {"an unreadable chapter counts none", {ONE_TEXT, "", TWO_TEXT}, 2},
        {"nothing on paper", {"Pa\nPb\n"}, 0},
        {"hidden lines print, after a blank sheet", {"Pa\nH hidden\n"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        headless_reset();
        free_catalogue();
        printed.clear();
        std::vector<std::string> names;
        std::string catalogue;
        for (size_t i = 0; i < c.chapters.size(); ++i) {
            names.push_back("CHAP" + std::to_string(i) + ".TXT");
            // A missing chapter keeps its name and its catalogue entry; only the file is left out,
            // so loading it fails during counting and during printing.
            if (!c.chapters[i].empty()) write_file(names.back(), c.chapters[i]);
            catalogue += names.back() + "\nChapter\n";
        }
        write_file("MANUAL.INF", catalogue);
        // load_catalogue gives -1 on success. The assertion ends the whole test, because counting
        // without the intended catalogue would say nothing about the case.
        ASSERT_EQ(load_catalogue(), -1);
        // Counted before anything prints, as the confirmation screen needs the number in advance.
        size_t counted = manual_sheet_count();
        // The x keys are there for a failure wait. In the unreadable-chapter case ONE's two lines
        // take two of them and the third dismisses the message; elsewhere key tests take them, and
        // none is an Esc that could stop the run.
        headless_feed_keys("y" + std::string(c.chapters.size(), 'x'));
        print_all_chapters();
        const auto* bytes = reinterpret_cast<const unsigned char*>(printed.data());
        // Two separate checks: the advance count must agree with the page model run over the bytes
        // really sent, and both must equal the number worked out by hand. The first alone would
        // pass if both went wrong together.
        EXPECT_EQ(counted, measure_printout(bytes, printed.size()).pages);
        EXPECT_EQ(counted, c.sheets);
    }
}

TEST_F(PrintAll, LongTitleIsCutTo42InTheNotice) {
    struct title_case {
        std::string title;
        std::string notice;
    };
    // The first title is 42 characters long and must come through whole. The second has 48 and
    // loses its last six, "erver.".
    const title_case cases[] = {
        {"A chapter title of exactly forty-two chars", notice_for("A chapter title of exactly forty-two chars")},
        {"Setting up the reader for a shared print server.", notice_for("Setting up the reader for a shared print s")},
    };
    for (const title_case& c : cases) {
        headless_reset();
        free_catalogue();
        write_file("ONE.TXT", ONE_TEXT);
        load_manual({"ONE.TXT", c.title});
        // The 'x' waits for the first line's key test: the notice is on screen then.
        std::vector<console_state> screens = run("yx");
        // The waiting x gives a second frame, which a plain "y" would not, as a key test that
        // finds no key records nothing.
        ASSERT_EQ(screens.size(), 2u) << c.title;
        EXPECT_TRUE(screen_matches(confirmation_with(c.notice, 1), screens[1])) << c.title;
    }
}

TEST_F(PrintAll, LongFileNameIsCutTo27InTheFailureMessage) {
    struct name_case {
        std::string file_name;
        std::string shown;
    };
    // The first name is exactly 27 characters long and stays whole. The second is cut in the
    // middle of "TABLES", so its extension is lost too.
    const name_case cases[] = {
        {"THE-TWENTY-SEVEN-CHARS-.TXT", "THE-TWENTY-SEVEN-CHARS-.TXT"},
        {"CHAPTER-ELEVEN-APPENDIX-TABLES.TXT", "CHAPTER-ELEVEN-APPENDIX-TAB"},
    };
    for (const name_case& c : cases) {
        headless_reset();
        free_catalogue();
        load_manual({c.file_name, "Missing"});
        std::vector<console_state> screens = run("y");
        ASSERT_EQ(screens.size(), 2u) << c.file_name;
        EXPECT_TRUE(screen_matches(confirmation_with(failure_for(c.shown), 0), screens[1])) << c.file_name;
    }
}

TEST_F(PrintAll, AllocationFailureAtEachStepOfLoading) {
    write_file("ONE.TXT", ONE_TEXT);
    write_file("EMPTY.TXT", "");
    write_file("TWO.TXT", TWO_TEXT);
    load_manual(
        {"ONE.TXT", "Getting started", "GONE.TXT", "Lost chapter", "EMPTY.TXT", "Nothing here", "TWO.TXT", "Pages"});
    // The level each failing run must return to: the catalogue stays loaded throughout, and
    // chapter blocks must not outlive the run.
    const long live_with_catalogue = heap_live_blocks();

    // A run without failures first counts the allocations, so that the loop below can make each
    // one fail in turn.
    long allocations_before = heap_allocation_count();
    run("y");
    const long allocations = heap_allocation_count() - allocations_before;
    ASSERT_EQ(printed, std::string(ONE_PRINTED) + TWO_PRINTED);

    // Each chapter that loads takes its text and then its line table, once
    // while the sheets are counted (a chapter that fails there counts none),
    // then once as it prints.
    struct step {
        const char* failing_file;
        bool counting;
        size_t sheets;
        std::string printed;
    };
    // Entry n - 1 describes the run whose nth allocation fails. Three loadable chapters, two
    // blocks each, in two passes make 12; GONE.TXT allocates nothing. A failure while counting
    // leaves the printout whole and changes at most the note: without TWO.TXT the count falls to
    // 1, while without ONE.TXT it stays 2. A failure while printing drops that chapter's text,
    // which for EMPTY.TXT makes no difference to the bytes.
    const step steps[] = {
        {"ONE.TXT", true, 2, std::string(ONE_PRINTED) + TWO_PRINTED},
        {"ONE.TXT", true, 2, std::string(ONE_PRINTED) + TWO_PRINTED},
        {"EMPTY.TXT", true, 2, std::string(ONE_PRINTED) + TWO_PRINTED},
        {"EMPTY.TXT", true, 2, std::string(ONE_PRINTED) + TWO_PRINTED},
        {"TWO.TXT", true, 1, std::string(ONE_PRINTED) + TWO_PRINTED},
        {"TWO.TXT", true, 1, std::string(ONE_PRINTED) + TWO_PRINTED},
        {"ONE.TXT", false, 2, TWO_PRINTED},
        {"ONE.TXT", false, 2, TWO_PRINTED},
        {"EMPTY.TXT", false, 2, std::string(ONE_PRINTED) + TWO_PRINTED},
        {"EMPTY.TXT", false, 2, std::string(ONE_PRINTED) + TWO_PRINTED},
        {"TWO.TXT", false, 2, ONE_PRINTED},
        {"TWO.TXT", false, 2, ONE_PRINTED},
    };
    // Keeps steps[n - 1] in range and stops the test if loading begins to allocate differently,
    // since the table would then describe the wrong allocations.
    ASSERT_EQ(allocations, static_cast<long>(std::size(steps)));

    for (long n = 1; n <= allocations; ++n) {
        const step& s = steps[n - 1];
        headless_reset();
        printed.clear();
        heap_fail_at(n);
        std::vector<console_state> screens = run("y");
        // Turned off again before the checks, so that the failure setting cannot reach allocations
        // made after this run.
        heap_fail_at(0);
        EXPECT_EQ(printed, s.printed) << "allocation " << n;
        EXPECT_EQ(heap_live_blocks(), live_with_catalogue) << "allocation " << n << ": blocks left behind";

        // Expected messages follow catalogue order. GONE.TXT fails in every run; ONE.TXT stands
        // before it in the catalogue, EMPTY.TXT and TWO.TXT after it. A failure while counting
        // adds no message, because the chapter is loaded afresh for printing.
        std::vector<std::string> failures = {"GONE.TXT"};
        if (!s.counting && std::string(s.failing_file) == "ONE.TXT") {
            failures.insert(failures.begin(), s.failing_file);
        } else if (!s.counting) {
            failures.push_back(s.failing_file);
        }
        // The question plus one screen per message. The size is asserted because the loop below
        // indexes screens[i + 1].
        ASSERT_EQ(screens.size(), failures.size() + 1) << "allocation " << n;
        for (size_t i = 0; i < failures.size(); ++i) {
            EXPECT_TRUE(screen_matches(confirmation_with(failure_for(failures[i]), s.sheets), screens[i + 1]))
                << "allocation " << n << ", message " << i;
        }
    }
}

}  // namespace
