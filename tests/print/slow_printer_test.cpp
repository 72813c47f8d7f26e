// Printing to a slow printer (a 4 KB pipe drained at 8,000 bytes a second) and
// to one that takes nothing (never drained), with keys typed while the printer
// keeps a write waiting: Esc brings the abort question before the printer takes
// more than two further lines, both answers give the bytes they should,
// another key is taken and dropped, and the reader can be left afterwards on
// the keys typed. Keys are typed on events (bytes taken, a write waiting),
// never after a pause.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_loop.h"
#include "manual/catalogue.h"
#include "manual/chapter_model.h"
#include "print/printer_stream.h"
#include "print/print_lines.h"
#include "screen/screen_helpers.h"
#include "support/test_printers.h"
#include "support/test_support.h"

namespace {

constexpr char NOTICE[] = "Printing... (Esc to abort)";
constexpr char ABORT_QUESTION[] = "Abort print? (Y/N)";
const std::string ESC_KEY = "\x1b";

// About 21 KB printed: several times what the printer's buffer holds, and a few
// seconds of a slow printer's time.
std::string long_chapter() {
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text += (i % 60 == 59) ? "Ppage\n" : " line " + std::to_string(i) + " of a chapter long enough to wait on\n";
    }
    return text;
}

// A throttled printer has taken this much while the reader still prints; a
// stalled one's buffer is nearly full by then, and the keys wait for the write
// that does not fit to wait (again, after an answer).
constexpr size_t THROTTLED_AT = 8000;
constexpr size_t STALLED_AT = 3500;
constexpr bool WHILE_WAITING = true;

struct waiting_key_case {
    const char* what;
    printer_speed speed;
    std::vector<typing_step> steps;
    int16_t result;
    size_t questions;  // how many times the abort question is asked
};

const waiting_key_case WAITING_KEY_CASES[] = {
    {"Esc, yes", printer_speed::THROTTLED, {{THROTTLED_AT, false, ESC_KEY + "y"}}, 0, 1},
    {"Esc, no", printer_speed::THROTTLED, {{THROTTLED_AT, false, ESC_KEY + "n"}}, -1, 1},
    {"another key", printer_speed::THROTTLED, {{THROTTLED_AT, false, "x"}}, -1, 0},
    {"an extended key", printer_speed::THROTTLED, {{THROTTLED_AT, false, "\xE0H"}}, -1, 0},
    {"Esc, yes", printer_speed::STALLED, {{STALLED_AT, WHILE_WAITING, ESC_KEY + "Y"}}, 0, 1},
    {"Esc, no, then Esc, yes",
     printer_speed::STALLED,
     {{STALLED_AT, WHILE_WAITING, ESC_KEY + "N"}, {0, WHILE_WAITING, ESC_KEY + "y"}},
     0,
     2},
    {"Esc answered with Esc, then Esc, yes",
     printer_speed::STALLED,
     {{STALLED_AT, WHILE_WAITING, ESC_KEY + ESC_KEY}, {0, WHILE_WAITING, ESC_KEY + "y"}},
     0,
     2},
    {"another key, then Esc, yes",
     printer_speed::STALLED,
     {{STALLED_AT, WHILE_WAITING, "x"}, {0, WHILE_WAITING, ESC_KEY + "y"}},
     0,
     1},
};

class SlowPrinter : public reader_test {
  protected:
    void TearDown() override {
        printer_bind_capture(&printed);
        reader_test::TearDown();
    }
};

// The key waits that showed the abort question.
size_t questions_asked() {
    size_t count = 0;
    const std::vector<console_state>& frames = headless_frames();
    for (long at = 0; (at = first_frame_showing(frames, size_t(at), MESSAGE_ROW, ABORT_QUESTION)) >= 0; ++at) count++;
    return count;
}

TEST_F(SlowPrinter, KeysTypedWhileAWriteWaits) {
    write_file("long.txt", long_chapter());
    chapter_model chapter;
    ASSERT_TRUE(chapter_load(&chapter, "long.txt"));
    char* const* table = chapter.line_table;
    std::string stream;
    printer_bind_capture(&stream);
    print_lines(table, NOTICE);
    EXPECT_GT(stream.size(), 3u * PRINTER_PIPE_SIZE);

    for (const waiting_key_case& c : WAITING_KEY_CASES) {
        SCOPED_TRACE(std::string(speed_name(c.speed)) + ": " + c.what);
        headless_reset();
        headless_record_frames(true);
        test_printer printer(c.speed);
        printer_bind_fd(printer.write_end());
        typist keys(printer, c.steps);
        int16_t result = print_lines(table, NOTICE);
        keys.finish();
        printer_unbind();
        std::string received = printer.received();

        EXPECT_EQ(result, c.result);
        EXPECT_EQ(questions_asked(), c.questions);
        EXPECT_EQ(headless_keys_left(), 0u) << "every key typed was taken";
        if (c.result == -1) {
            EXPECT_TRUE(received == stream)
                << "everything exactly once: " << received.size() << " of " << stream.size() << " bytes";
        } else {
            bool throttled = c.speed == printer_speed::THROTTLED;
            ASSERT_TRUE(prefix_then_abort_bytes(received, stream, throttled)) << received.size() << " bytes";
            // After Esc at most two more lines than the printer had already
            // taken: a reader that did not watch the keys while the write
            // waited would ask only once the stalled printer gave up its stall.
            size_t last = c.steps.size() - 1;
            size_t printed_part = received.size() - (throttled ? 3 : 0);
            EXPECT_LE(line_ends_between(stream, keys.accepted_when_typed(last), printed_part), 2);
        }
    }
    chapter_free(&chapter);
}

// Whole sessions: the chapter printed from the viewer and the whole manual, the
// printout stopped while the printer keeps a write waiting, then Quit.
struct session_case {
    const char* what;
    printer_speed speed;
    std::string keys;  // queued before the session: what starts the printout
    size_t stop_at;
    bool stop_while_waiting;
    std::string after;  // typed with the answer: back to the menu and Quit
    int screen_row;     // where the caller's screen, shown again, says
    const char* screen_text;
};

const session_case SESSION_CASES[] = {
    {"the viewer", printer_speed::STALLED, "apy", STALLED_AT, WHILE_WAITING, ESC_KEY + "q", 1, "Long chapter"},
    {"the viewer", printer_speed::THROTTLED, "apy", THROTTLED_AT, false, ESC_KEY + "q", 1, "Long chapter"},
    {"the whole manual", printer_speed::STALLED, "cy", STALLED_AT, WHILE_WAITING, "q", 7, "C. Print entire manual"},
    {"the whole manual", printer_speed::THROTTLED, "cy", THROTTLED_AT, false, "q", 7, "C. Print entire manual"},
};

TEST_F(SlowPrinter, SessionsStopAndQuitPromptly) {
    write_file("long.txt", long_chapter());
    write_file("short.txt", " short\n");
    load_manual({"long.txt", "Long chapter", "short.txt", "Short chapter"});
    chapter_model chapter;
    ASSERT_TRUE(chapter_load(&chapter, "long.txt"));
    std::string chapter_stream;
    printer_bind_capture(&chapter_stream);
    print_lines(chapter.line_table, NOTICE);
    chapter_free(&chapter);

    for (const session_case& c : SESSION_CASES) {
        SCOPED_TRACE(std::string(speed_name(c.speed)) + ", " + c.what);
        headless_reset();
        headless_record_frames(true);
        headless_set_finish_limit(20);
        headless_feed_keys(c.keys);
        test_printer printer(c.speed);
        printer_bind_fd(printer.write_end());
        // The keys after the answer wait in the keyboard for the screen that takes them.
        typist keys(printer, {{c.stop_at, c.stop_while_waiting, ESC_KEY + "y" + c.after}});
        run_main_loop();
        printer_unbind();
        keys.finish();
        std::string received = printer.received();

        EXPECT_EQ(headless_finish_bytes_served(), 0) << "the session ended on the typed keys";
        EXPECT_TRUE(prefix_then_abort_bytes(received, chapter_stream, c.speed == printer_speed::THROTTLED))
            << received.size() << " bytes";
        EXPECT_EQ(questions_asked(), 1u);
        // The caller's own screen comes back once the printout is stopped.
        const std::vector<console_state>& frames = headless_frames();
        long asked = first_frame_showing(frames, 0, MESSAGE_ROW, ABORT_QUESTION);
        ASSERT_GE(asked, 0);
        ASSERT_LT(size_t(asked) + 1, frames.size());
        const console_state& after = frames[size_t(asked) + 1];
        EXPECT_EQ(row_text(after, MESSAGE_ROW).find(ABORT_QUESTION), std::string::npos);
        EXPECT_NE(row_text(after, c.screen_row).find(c.screen_text), std::string::npos)
            << "the screen of " << c.what << " is shown again";
    }
}

}  // namespace
