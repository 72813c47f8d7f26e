/*
 * Whole milliseconds from the monotonic clock, the nanosecond remainder cut off.
 */
#include "platform/clock.h"

#include <ctime>

long long now_ms() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}
