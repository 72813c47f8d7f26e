/*
 * Sends the public clock calls through clock_table, which starts out equal to clock_defaults and,
 * unlike it, can be changed at run time.
 */
#include "platform/clock/clock.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <poll.h>

#include "platform/system_calls/system_calls.h"

namespace {

long long system_now_ms() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

void system_sleep_ms(long long ms) {
    if (ms <= 0) return;
    // 1500 ms gives 1 s and 500,000,000 ns; the remainder keeps tv_nsec under a full second.
    timespec pause{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
    nanosleep(&pause, nullptr);
}

int system_poll_until(pollfd* fds, unsigned long count, long long deadline_ms) {
    int timeout = -1;
    if (deadline_ms >= 0) {
        long long left = deadline_ms - system_now_ms();
        // A deadline already past still polls once with timeout 0, so descriptors that are ready
        // get reported.
        if (left < 0) left = 0;
        timeout = left > INT_MAX ? INT_MAX : static_cast<int>(left);
    }
    return sys_poll(fds, static_cast<nfds_t>(count), timeout);
}

// Being constexpr, it fills both tables before any dynamic initializer runs.
constexpr clock_entries SYSTEM_CLOCK = {system_now_ms, system_sleep_ms, system_poll_until};

}  // namespace

const clock_entries clock_defaults = SYSTEM_CLOCK;
clock_entries clock_table = SYSTEM_CLOCK;

long long now_ms() { return clock_table.now_ms(); }

void sleep_ms(long long ms) { clock_table.sleep_ms(ms); }

int poll_until(pollfd* fds, unsigned long count, long long deadline_ms) {
    return clock_table.poll_until(fds, count, deadline_ms);
}
