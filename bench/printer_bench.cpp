// How long Esc takes to bring the abort question while a printer keeps the
// writes waiting: a 4 KB pipe read at 8,000 bytes a second, and one never read.
// Each iteration prints a chapter on the headless backend, a typist types Esc
// and y once the printer is well into it, and the time from the Esc to the
// question's key wait is the iteration's time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "manual/chapter_text.h"
#include "platform/headless/headless_backend.h"
#include "print/printer_stream.h"
#include "print/print_lines.h"
#include "screen/screen_helpers.h"
#include "support/test_printers.h"

namespace {

constexpr int ITERATIONS = 10;

std::vector<std::string> chapter_lines() {
    std::vector<std::string> lines;
    for (int i = 0; i < 400; ++i) lines.push_back(" line " + std::to_string(i) + " of a chapter for a slow printer");
    return lines;
}

void bench_abort_question(benchmark::State& state, printer_speed speed) {
    std::vector<std::string> lines = chapter_lines();
    std::vector<char*> table;
    for (std::string& line : lines) table.push_back(line.data());
    table.push_back(nullptr);
    table.push_back(nullptr);
    size_t stop_at = speed == printer_speed::THROTTLED ? 8000 : 3500;
    bool while_waiting = speed == printer_speed::STALLED;
    for (auto _ : state) {
        headless_reset();
        headless_record_frames(true);
        test_printer printer(speed);
        printer_bind_fd(printer.write_end());
        typist keys(printer, {{stop_at, while_waiting, "\x1by"}});
        print_lines(table.data(), "Printing... (Esc to abort)");
        keys.finish();
        printer_unbind();
        printer.received();
        long asked = first_frame_showing(headless_frames(), 0, MESSAGE_ROW, "Abort print? (Y/N)");
        if (asked < 0) {
            state.SkipWithError("no abort question");
            return;
        }
        std::chrono::duration<double> delay = headless_frame_times()[size_t(asked)] - keys.typed_at(0);
        state.SetIterationTime(delay.count());
    }
}

BENCHMARK_CAPTURE(bench_abort_question, throttled, printer_speed::THROTTLED)
    ->Name("abort_question/throttled")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ITERATIONS);
BENCHMARK_CAPTURE(bench_abort_question, stalled, printer_speed::STALLED)
    ->Name("abort_question/stalled")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ITERATIONS);

}  // namespace
