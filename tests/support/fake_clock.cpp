/*
 * Installs its own entries in clock_table, so code that goes through that table sees one shared
 * time; the values are atomic, so several threads may sleep, wait and read them at once.
 */
#include "support/fake_clock.h"

#include <atomic>
#include <poll.h>

#include "platform/clock/clock.h"
#include "platform/system_calls/system_calls.h"

namespace {

std::atomic<long long> fake_now{0};
std::atomic<long> unlimited_waits{0};
std::atomic<long> time_ups{0};

long long fake_now_ms() { return fake_now.load(); }

void advance_to(long long when) {
    long long now = fake_now.load();
    // A failed exchange reloads now, so the loop ends once another thread has passed when, and a
    // late caller can't set time back.
    while (when > now && !fake_now.compare_exchange_weak(now, when)) {}
}

void fake_sleep_ms(long long ms) {
    if (ms > 0) advance_to(fake_now.load() + ms);
    time_ups++;
}

int fake_poll_until(pollfd* fds, unsigned long count, long long deadline_ms) {
    if (deadline_ms < 0) {
        // Counted before blocking, so another thread can see the wait begin.
        unlimited_waits++;
        return sys_poll(fds, static_cast<nfds_t>(count), -1);
    }
    int ready = sys_poll(fds, static_cast<nfds_t>(count), 0);
    if (ready != 0) return ready;
    advance_to(deadline_ms);
    time_ups++;
    return 0;
}

}  // namespace

void fake_clock_start(long long start_ms) {
    fake_now = start_ms;
    unlimited_waits = 0;
    time_ups = 0;
    clock_table = clock_entries{fake_now_ms, fake_sleep_ms, fake_poll_until};
}

void fake_clock_stop() { clock_table = clock_defaults; }

long long fake_clock_now() { return fake_now.load(); }

long fake_clock_unlimited_waits() { return unlimited_waits.load(); }

long fake_clock_time_ups() { return time_ups.load(); }
