// Rendering is printing: while a printout's PDF is rendered (into a --pdf file
// or for the spooler) the keyboard is watched between pages. Esc asks the
// abort question; yes ends the printout at that page, no goes on; any other
// key is taken and dropped. A render longer than half a second shows its page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock/clock.h"
#include "platform/headless/headless_backend.h"
#include "print/printer_stream.h"
#include "print/print_lines.h"
#include "print/printout.h"
#include "screen/screen_helpers.h"
#include "support/test_support.h"

namespace {

constexpr int PAGES = 3000;
constexpr int MESSAGE_ROW = 13;
constexpr char NOTICE[] = "Printing... (Esc to abort)";
constexpr char STAND_IN_LP[] = "#!/bin/sh\ncat > \"$LP_REPORT\"\n";

// Full pages of the printer: 66 lines each, one form feed between.
std::string pages_of_text(int pages) {
    std::string bytes;
    for (int page = 0; page < pages; ++page) {
        for (int line = 0; line < 66; ++line) bytes += "      page " + std::to_string(page + 1) + "\r\n";
    }
    return bytes;
}

int pdf_pages(const std::string& path) {
    std::smatch found;
    std::string info = command_output("pdfinfo '" + path + "' 2>/dev/null");
    if (!std::regex_search(info, found, std::regex("Pages:\\s+(\\d+)"))) return -1;
    return std::stoi(found[1]);
}

// A clock that moves on by 100 ms each time it is read: every render is long.
long long slow_now = 0;
long long slow_clock() { return slow_now += 100; }

enum binding_id { PDF_FILE, SPOOLER };

class RenderAbortTest : public reader_test {
  protected:
    void TearDown() override {
        clock_table = clock_defaults;
        printer_unbind();
        if (!saved_path.empty()) restore_path(saved_path);
        unsetenv("LP_REPORT");
        reader_test::TearDown();
    }

    // Where the PDF of the printout lands.
    std::string bind(binding_id binding) {
        if (binding == PDF_FILE) {
            EXPECT_FALSE(failure_known(printer_bind_at_startup("out.pdf")));
            return dir.path + "/out.pdf";
        }
        saved_path = put_stand_in_lp(dir.path, STAND_IN_LP, false);
        setenv("LP_REPORT", (dir.path + "/job.pdf").c_str(), 1);
        printer_bind_spooler();
        return dir.path + "/job.pdf";
    }

    // The printout's lines are in; then the user's keys are there while it is
    // rendered, as the viewer ends a printout.
    void print_then_render(const std::string& keys) {
        show_message(NOTICE);
        printer_begin_printout("Tarvix User Manual: Long");
        printer_put_text(pages_of_text(PAGES).c_str());
        headless_feed_keys(keys);
        headless_record_frames(true);
        end_printout_and_report();
        failure ignored;
        printer_finish_all(&ignored, true);
    }

    std::string saved_path;
};

TEST_F(RenderAbortTest, EscBetweenPagesAsksAndYesEndsThePrintoutThere) {
    const struct {
        const char* what;
        std::string keys;
        int pages;    // in the PDF
        bool asked;   // the abort question was shown
    } cases[] = {
        {"no key: every page", "", PAGES, false},
        {"Esc, then yes: the first page alone", "\x1by", 1, true},
        {"Esc, then no: every page", "\x1bn", PAGES, true},
        {"another key is taken and dropped, then Esc and yes", "x\x1bY", 2, true},
        {"an extended key is one key", std::string("\0\x50\x1by", 4), 2, true},
        {"keys the question ignores, then yes", "\x1bzq\ry", 1, true},
    };
    for (binding_id binding : {PDF_FILE, SPOOLER}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(binding == PDF_FILE ? "--pdf file: " : "spooler: ") + c.what);
            headless_reset();
            std::string pdf = bind(binding);
            print_then_render(c.keys);
            EXPECT_EQ(pdf_pages(pdf), c.pages);
            EXPECT_EQ(headless_keys_left(), 0u) << "every key is taken while rendering";
            bool asked = false;
            for (const console_state& frame : headless_frames()) {
                asked |= row_text(frame, MESSAGE_ROW).find(ABORT_QUESTION) != std::string::npos;
            }
            EXPECT_EQ(asked, c.asked);
            printer_unbind();
        }
    }
}

// The document keeps the printout as it was ended: a later printout of the
// same --pdf file renders it again with the same pages.
TEST_F(RenderAbortTest, AnEndedPrintoutStaysEndedInTheDocument) {
    std::string pdf = bind(PDF_FILE);
    print_then_render("x\x1by");
    EXPECT_EQ(pdf_pages(pdf), 2);
    printer_begin_printout("Tarvix User Manual: Short");
    printer_put_text("      one line\r\n");
    failure why;
    EXPECT_TRUE(printer_end_printout(&why)) << format_failure(why).text;
    EXPECT_EQ(pdf_pages(pdf), 3);
}

TEST_F(RenderAbortTest, ARenderLongerThanHalfASecondShowsItsPage) {
    std::string pdf = bind(PDF_FILE);
    // A clock of the test's own makes the render long, or not at all.
    clock_table.now_ms = slow_clock;
    print_then_render("");
    EXPECT_EQ(pdf_pages(pdf), PAGES);
    EXPECT_NE(row_text(console_view(), MESSAGE_ROW).find("Printing page 3,000... (Esc to abort)"), std::string::npos);
    // On a clock that stands still the band keeps the notice.
    clock_table.now_ms = [] { return 7LL; };
    print_then_render("");
    EXPECT_NE(row_text(console_view(), MESSAGE_ROW).find(NOTICE), std::string::npos);
}

}  // namespace
