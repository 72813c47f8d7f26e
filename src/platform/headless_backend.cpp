#include "platform/headless_backend.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "screen/backend.h"

namespace {

constexpr long DEFAULT_FINISH_LIMIT = 100000;
constexpr unsigned char FINISH_KEYS[] = {27, 'q'};

struct headless_state {
    std::deque<unsigned char> keys;
    std::deque<std::string> later_batches;
    bool recording = false;
    std::vector<console_state> frames;
    long finish_limit = DEFAULT_FINISH_LIMIT;
    long finish_served = 0;
    long key_tests = 0;
};

headless_state headless;

}  // namespace

void headless_reset() {
    console_reset();
    headless = headless_state{};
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

void headless_record_frames(bool on) { headless.recording = on; }

const std::vector<console_state>& headless_frames() { return headless.frames; }

void headless_set_finish_limit(long bytes) { headless.finish_limit = bytes; }

long headless_finish_bytes_served() { return headless.finish_served; }

long headless_key_tests() { return headless.key_tests; }

int backend_get_key_byte() {
    if (headless.recording) headless.frames.push_back(console_view());
    console_take_changes();
    if (headless.keys.empty() && !headless.later_batches.empty()) {
        headless_feed_keys(headless.later_batches.front());
        headless.later_batches.pop_front();
    }
    if (headless.keys.empty()) {
        if (headless.finish_served >= headless.finish_limit) {
            std::fputs("headless backend: the program did not end once its keys ran out\n", stderr);
            std::abort();
        }
        return FINISH_KEYS[headless.finish_served++ % 2];
    }
    unsigned char byte = headless.keys.front();
    headless.keys.pop_front();
    return byte;
}

int backend_key_waiting() {
    headless.key_tests++;
    return headless.keys.empty() ? 0 : 1;
}
