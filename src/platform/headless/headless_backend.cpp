#include "platform/headless/headless_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "platform/clock/descriptor_wait.h"
#include "platform/terminal/terminal_backend.h"
#include "screen/backend.h"

namespace {

constexpr long DEFAULT_FINISH_LIMIT = 100000;
constexpr unsigned char FINISH_KEYS[] = {27, 'q'};
// A typist that neither types nor closes its keyboard for this long has failed.
constexpr int TYPING_TIMEOUT_MS = 30000;

struct headless_state {
    std::deque<unsigned char> keys;
    std::deque<std::string> later_batches;
    bool recording = false;
    std::vector<console_state> frames;
    std::vector<std::chrono::steady_clock::time_point> frame_times;
    int typed = -1;  // the read end of the test's keyboard
    long finish_limit = DEFAULT_FINISH_LIMIT;
    long finish_served = 0;
    long key_tests = 0;
};

headless_state headless;
void (*fault_told)(headless_fault fault) = nullptr;

[[noreturn]] void give_up(headless_fault fault) {
    if (fault_told != nullptr) fault_told(fault);
    std::abort();
}
// Read by a typist's thread while the program prints.
std::atomic<long> printer_waits{0};

void close_keyboard() {
    if (headless.typed >= 0) close(headless.typed);
    headless.typed = -1;
}

// Takes what was typed; when waiting, first waits for the typist to type or to
// close the keyboard.
void take_typed(bool wait) {
    while (headless.typed >= 0) {
        if (wait) {
            pollfd typing{headless.typed, POLLIN, 0};
            if (poll(&typing, 1, TYPING_TIMEOUT_MS) == 0) {
                give_up(HEADLESS_TYPIST_SILENT);
            }
        }
        char bytes[256];
        ssize_t got = read(headless.typed, bytes, sizeof bytes);
        if (got > 0) {
            headless_feed_keys(std::string_view(bytes, static_cast<size_t>(got)));
            wait = false;
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            close_keyboard();  // the typist is done
        } else if (errno == EAGAIN && !wait) {
            return;
        }
    }
}

}  // namespace

void headless_reset() {
    console_reset();
    close_keyboard();
    headless = headless_state{};
}

int headless_open_keyboard() {
    close_keyboard();
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return -1;
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    headless.typed = ends[0];
    return ends[1];
}

void headless_feed_keys(std::string_view bytes) {
    for (char c : bytes) headless.keys.push_back(static_cast<unsigned char>(c));
}

void headless_feed_keys_after_wait(std::string_view bytes) { headless.later_batches.emplace_back(bytes); }

size_t headless_keys_left() {
    size_t left = headless.keys.size();
    for (const std::string& batch : headless.later_batches) left += batch.size();
    return left;
}

// Room for the frames of a session taken at once: a test that makes an
// allocation of the program fail meets none of the backend's own.
constexpr size_t FRAMES_RESERVED = 512;

void headless_record_frames(bool on) {
    headless.recording = on;
    if (on) {
        headless.frames.reserve(FRAMES_RESERVED);
        headless.frame_times.reserve(FRAMES_RESERVED);
    }
}

const std::vector<console_state>& headless_frames() { return headless.frames; }

const std::vector<std::chrono::steady_clock::time_point>& headless_frame_times() { return headless.frame_times; }

void headless_set_finish_limit(long bytes) { headless.finish_limit = bytes; }

long headless_finish_bytes_served() { return headless.finish_served; }

long headless_key_tests() { return headless.key_tests; }

long headless_printer_waits() { return printer_waits.load(); }

void headless_on_fault(void (*told)(headless_fault fault)) { fault_told = told; }

// The run's view of the screen it takes: the grid is the terminal, always there.
failure terminal_open() { return failure{}; }

void terminal_close() {}

bool terminal_input_ended() { return false; }

int backend_get_key_byte() {
    if (headless.recording) {
        headless.frames.push_back(console_view());
        headless.frame_times.push_back(std::chrono::steady_clock::now());
    }
    console_take_changes();
    take_typed(false);
    if (headless.keys.empty() && !headless.later_batches.empty()) {
        headless_feed_keys(headless.later_batches.front());
        headless.later_batches.pop_front();
    }
    if (headless.keys.empty()) take_typed(true);
    if (headless.keys.empty()) {
        if (headless.finish_served >= headless.finish_limit) {
            give_up(HEADLESS_KEYS_RAN_OUT);
        }
        return FINISH_KEYS[headless.finish_served++ % 2];
    }
    unsigned char byte = headless.keys.front();
    headless.keys.pop_front();
    return byte;
}

int backend_key_waiting() {
    take_typed(false);
    headless.key_tests++;
    return headless.keys.empty() ? 0 : 1;
}

int backend_wait_key_or_writable(int fd, long long deadline_ms) {
    for (;;) {
        if (backend_key_waiting()) return BACKEND_KEY_WAITING;
        // The key test took what was typed, or closed a keyboard whose typist is done.
        int input = headless.typed;
        printer_waits++;
        descriptor_event event = wait_descriptors(fd, input, deadline_ms);
        if (event == descriptor_event::WRITABLE) return BACKEND_WRITABLE;
        if (event == descriptor_event::TIME_UP) return BACKEND_TIME_UP;
        if (event == descriptor_event::INPUT_ENDED && !backend_key_waiting() && headless.typed == input) {
            return BACKEND_KEY_WAITING;
        }
    }
}
