// Printers that make writes wait, for the tests of printing on the raw binding:
// a pipe with a 4 KB buffer drained at 8,000 bytes a second (a slow printer) or
// never drained (one that is off), and a typist who types on the headless
// backend's keyboard from a thread of its own while the reader prints.
// (Header only, and free of the test framework: the benchmarks use it too.)
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/headless/headless_backend.h"
#include "grid/console.h"

// What the printer stream offers a device that takes nothing, at an abort and at the end.
constexpr std::chrono::milliseconds OFFER_TIME{1000};

constexpr int PRINTER_PIPE_SIZE = 4096;
constexpr double THROTTLED_BYTES_PER_SECOND = 8000;

enum class printer_speed { THROTTLED, STALLED };
constexpr std::chrono::seconds STALL_LIMIT{20};

inline const char* speed_name(printer_speed speed) {
    return speed == printer_speed::THROTTLED ? "throttled printer" : "stalled printer";
}

// A pipe as the printer. The printer stream is given write_end() and owns it;
// once the stream has closed it, received() holds everything that came.
class test_printer {
  public:
    explicit test_printer(printer_speed speed) : speed_(speed) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return;
        read_end_ = ends[0];
        write_end_ = ends[1];
        fcntl(write_end_, F_SETPIPE_SZ, PRINTER_PIPE_SIZE);
        drainer_ = std::thread([this] { drain(); });
    }
    test_printer(const test_printer&) = delete;
    test_printer& operator=(const test_printer&) = delete;
    ~test_printer() {
        if (drainer_.joinable()) drainer_.join();
        if (read_end_ >= 0) close(read_end_);
    }

    int write_end() const { return write_end_; }
    int read_end() const { return read_end_; }

    // What the device has taken from write(): read by the printer, or in its buffer.
    size_t accepted() const {
        int queued = 0;
        if (ioctl(read_end_, FIONREAD, &queued) != 0) queued = 0;
        return count_.load() + static_cast<size_t>(queued);
    }

    // From now on the printer reads as fast as it can.
    void speed_up() { fast_.store(true); }

    // Everything the printer got, once the writer is gone (a stalled printer
    // gives what its buffer holds).
    std::string received() {
        speed_up();
        if (drainer_.joinable()) drainer_.join();
        std::lock_guard<std::mutex> lock(mutex_);
        return data_;
    }

  private:
    // A stalled printer reads nothing until the test is done with it, or until
    // a reader that never stops waiting on it has had far more time than any
    // bound: then the test fails on what it sees instead of hanging.
    void drain() {
        auto start = std::chrono::steady_clock::now();
        while (speed_ == printer_speed::STALLED && !fast_.load() &&
               std::chrono::steady_clock::now() - start < STALL_LIMIT) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        fast_.store(fast_.load() || speed_ == printer_speed::STALLED);
        char buffer[4096];
        for (;;) {
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            long allowed =
                fast_.load() ? long(sizeof buffer) : long(seconds * THROTTLED_BYTES_PER_SECOND) - long(count_.load());
            if (allowed <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            pollfd readable{read_end_, POLLIN, 0};
            if (poll(&readable, 1, 10) <= 0) continue;
            ssize_t n = read(read_end_, buffer, std::min(size_t(allowed), sizeof buffer));
            if (n <= 0) return;  // the writer is gone
            std::lock_guard<std::mutex> lock(mutex_);
            data_.append(buffer, size_t(n));
            count_.store(data_.size());
        }
    }

    printer_speed speed_;
    int read_end_ = -1;
    int write_end_ = -1;
    std::thread drainer_;
    std::atomic<bool> fast_{false};
    std::atomic<size_t> count_{0};
    std::mutex mutex_;
    std::string data_;
};

// One thing the typist does: waits until the printer has accepted this many
// bytes and, when while_waiting, until a write waits on the printer (one begun
// since the step before), then types the keys.
struct typing_step {
    size_t after_accepted;
    bool while_waiting;
    std::string keys;
};

// Types the steps on the headless keyboard from its own thread, then closes the
// keyboard. When each step was typed, and what the printer had accepted by then,
// is kept.
class typist {
  public:
    typist(const test_printer& printer, std::vector<typing_step> steps)
        : keyboard_(headless_open_keyboard()), times_(steps.size()), accepted_(steps.size()) {
        // Counted before the reader can begin to print: a wait may begin before the thread runs.
        long waits_at_start = headless_printer_waits();
        thread_ = std::thread([this, &printer, steps, waits_at_start] {
            long waits_before = waits_at_start;
            for (size_t i = 0; i < steps.size(); ++i) {
                // Past this the reader is stuck: the keys are typed anyway, and the test fails on what it sees.
                auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while ((printer.accepted() < steps[i].after_accepted ||
                        (steps[i].while_waiting && headless_printer_waits() == waits_before)) &&
                       std::chrono::steady_clock::now() < give_up) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                waits_before = headless_printer_waits();
                // The time is taken first: the reader may answer before write returns.
                times_[i] = std::chrono::steady_clock::now();
                ssize_t typed = write(keyboard_, steps[i].keys.data(), steps[i].keys.size());
                (void)typed;
                accepted_[i] = printer.accepted();
            }
            close(keyboard_);
        });
    }
    typist(const typist&) = delete;
    typist& operator=(const typist&) = delete;
    ~typist() { finish(); }

    void finish() {
        if (thread_.joinable()) thread_.join();
    }
    std::chrono::steady_clock::time_point typed_at(size_t step) const { return times_[step]; }
    size_t accepted_when_typed(size_t step) const { return accepted_[step]; }

  private:
    int keyboard_;
    std::vector<std::chrono::steady_clock::time_point> times_;
    std::vector<size_t> accepted_;
    std::thread thread_;
};

// The first kept frame at or after from whose row holds text, or -1.
inline long first_frame_showing(const std::vector<console_state>& frames, size_t from, int row, std::string_view text) {
    for (size_t i = from; i < frames.size(); ++i) {
        std::string shown;
        for (const screen_cell& cell : frames[i].cells[row - 1]) shown += static_cast<char>(cell.ch);
        if (shown.find(text) != std::string::npos) return long(i);
    }
    return -1;
}

// received is a prefix of stream, then as much of CR LF FF as the printer took
// (all of it when abort_bytes_taken).
inline bool prefix_then_abort_bytes(const std::string& received, const std::string& stream, bool abort_bytes_taken) {
    const std::string abort = "\r\n\f";
    for (size_t taken = abort.size() + 1; taken-- > 0;) {
        if (abort_bytes_taken && taken != abort.size()) break;
        if (received.size() < taken || received.compare(received.size() - taken, taken, abort, 0, taken) != 0) {
            continue;
        }
        size_t prefix = received.size() - taken;
        if (prefix < stream.size() && stream.compare(0, prefix, received, 0, prefix) == 0) return true;
    }
    return false;
}

// Line ends (LF and FF) in stream from from to to.
inline long line_ends_between(const std::string& stream, size_t from, size_t to) {
    long count = 0;
    for (size_t i = from; i < to && i < stream.size(); ++i) count += stream[i] == '\n' || stream[i] == '\f';
    return count;
}
