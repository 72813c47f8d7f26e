// Printing to a slow printer (a 4 KB pipe drained at 8,000 bytes a second) and
// to one that takes nothing (never drained), with keys typed while the printer
// keeps a write waiting: Esc brings the abort question within the bound, both
// answers give the bytes they should, another key is taken and dropped, and the
// reader can be left at once afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "manual/catalogue.h"
#include "manual/chapter_model.h"
#include "printer/printer_stream.h"
#include "print/print_lines.h"
#include "screen/screen_helpers.h"
#include "support/test_printers.h"
#include "support/test_support.h"

namespace {

using std::chrono::steady_clock;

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
// stalled one's buffer is nearly full by then, and the pause lets the write that
// does not fit begin to wait.
constexpr size_t THROTTLED_AT = 8000;
constexpr size_t STALLED_AT = 3500;
constexpr int STALLED_PAUSE_MS = 100;
// Long enough for the printer stream to be waiting again after an answer.
constexpr int AGAIN_PAUSE_MS = 300;

struct waiting_key_case {
    const char* what;
    printer_speed speed;
    std::vector<typing_step> steps;
    int16_t result;
    size_t questions;  // how many times the abort question is asked
};

const waiting_key_case WAITING_KEY_CASES[] = {
    {"Esc, yes", printer_speed::THROTTLED, {{THROTTLED_AT, 0, ESC_KEY + "y"}}, 0, 1},
    {"Esc, no", printer_speed::THROTTLED, {{THROTTLED_AT, 0, ESC_KEY + "n"}}, -1, 1},
    {"another key", printer_speed::THROTTLED, {{THROTTLED_AT, 0, "x"}}, -1, 0},
    {"an extended key", printer_speed::THROTTLED, {{THROTTLED_AT, 0, "\xE0H"}}, -1, 0},
    {"Esc, yes", printer_speed::STALLED, {{STALLED_AT, STALLED_PAUSE_MS, ESC_KEY + "Y"}}, 0, 1},
    {"Esc, no, then Esc, yes",
     printer_speed::STALLED,
     {{STALLED_AT, STALLED_PAUSE_MS, ESC_KEY + "N"}, {0, AGAIN_PAUSE_MS, ESC_KEY + "y"}},
     0,
     2},
    {"Esc answered with Esc, then Esc, yes",
     printer_speed::STALLED,
     {{STALLED_AT, STALLED_PAUSE_MS, ESC_KEY + ESC_KEY}, {0, AGAIN_PAUSE_MS, ESC_KEY + "y"}},
     0,
     2},
    {"another key, then Esc, yes",
     printer_speed::STALLED,
     {{STALLED_AT, STALLED_PAUSE_MS, "x"}, {0, AGAIN_PAUSE_MS, ESC_KEY + "y"}},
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

// The frames that showed the abort question, each at its key wait.
std::vector<steady_clock::time_point> question_times() {
    std::vector<steady_clock::time_point> times;
    const std::vector<console_state>& frames = headless_frames();
    for (long at = 0; (at = first_frame_showing(frames, size_t(at), MESSAGE_ROW, ABORT_QUESTION)) >= 0; ++at) {
        times.push_back(headless_frame_times()[size_t(at)]);
    }
    return times;
}

// Each step that begins with Esc brings the question within the bound.
void expect_questions_in_time(const typist& keys, const std::vector<typing_step>& steps) {
    std::vector<steady_clock::time_point> asked = question_times();
    size_t question = 0;
    for (size_t step = 0; step < steps.size(); ++step) {
        if (steps[step].keys.rfind(ESC_KEY, 0) != 0) continue;
        ASSERT_LT(question, asked.size()) << "step " << step << ": no question after Esc";
        auto delay = asked[question++] - keys.typed_at(step);
        EXPECT_GE(delay.count(), 0) << "step " << step;
        EXPECT_LT(delay, QUESTION_BOUND) << "step " << step << ": Esc to the question took "
                                         << std::chrono::duration<double>(delay).count() << " s";
    }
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
        EXPECT_EQ(question_times().size(), c.questions);
        EXPECT_EQ(headless_keys_left(), 0u) << "every key typed was taken";
        if (c.result == -1) {
            EXPECT_TRUE(received == stream)
                << "everything exactly once: " << received.size() << " of " << stream.size() << " bytes";
        } else {
            bool throttled = c.speed == printer_speed::THROTTLED;
            ASSERT_TRUE(prefix_then_abort_bytes(received, stream, throttled)) << received.size() << " bytes";
            // After Esc at most two more lines than the printer had already taken.
            size_t last = c.steps.size() - 1;
            size_t printed_part = received.size() - (throttled ? 3 : 0);
            EXPECT_LE(line_ends_between(stream, keys.accepted_when_typed(last), printed_part), 2);
        }
        expect_questions_in_time(keys, c.steps);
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
    int stop_pause_ms;
    std::string after;  // typed once the abort is over: back to the menu and Quit
    int screen_row;     // where the caller's screen, shown again, says
    const char* screen_text;
};

constexpr int AFTER_ABORT_PAUSE_MS = 1500;  // past what the abort's bytes are offered

const session_case SESSION_CASES[] = {
    {"the viewer", printer_speed::STALLED, "apy", STALLED_AT, STALLED_PAUSE_MS, ESC_KEY + "q", 1, "Long chapter"},
    {"the viewer", printer_speed::THROTTLED, "apy", THROTTLED_AT, 0, ESC_KEY + "q", 1, "Long chapter"},
    {"the whole manual", printer_speed::STALLED, "cy", STALLED_AT, STALLED_PAUSE_MS, "q", 7, "C. Print entire manual"},
    {"the whole manual", printer_speed::THROTTLED, "cy", THROTTLED_AT, 0, "q", 7, "C. Print entire manual"},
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
        std::vector<typing_step> steps = {{c.stop_at, c.stop_pause_ms, ESC_KEY + "y"},
                                          {0, AFTER_ABORT_PAUSE_MS, c.after}};
        typist keys(printer, steps);
        run_main_loop();
        printer_unbind();
        auto ended = steady_clock::now();
        keys.finish();
        std::string received = printer.received();

        EXPECT_EQ(headless_finish_bytes_served(), 0) << "the session ended on the typed keys";
        EXPECT_LT(ended - keys.typed_at(1), QUESTION_BOUND) << "Quit is not held by the printer";
        EXPECT_TRUE(prefix_then_abort_bytes(received, chapter_stream, c.speed == printer_speed::THROTTLED))
            << received.size() << " bytes";
        expect_questions_in_time(keys, {steps[0]});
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
