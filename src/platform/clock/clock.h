// The clock face: the monotonic clock in milliseconds, sleeping, and every wait
// with a time limit, so that tests can run the program on a clock of their own.
// The calls go through clock_table; the product's entries are the system's
// clock, nanosleep and poll (through the system-call seam).
#pragma once

struct pollfd;

long long now_ms();
// Sleeps ms milliseconds (a signal may end it sooner).
void sleep_ms(long long ms);
// poll on count descriptors until one is ready or the clock reaches
// deadline_ms (-1: no limit): poll's result, 0 when the deadline came first,
// -1 with errno (EINTR: a signal).
int poll_until(pollfd* fds, unsigned long count, long long deadline_ms);

struct clock_entries {
    long long (*now_ms)();
    void (*sleep_ms)(long long ms);
    int (*poll_until)(pollfd* fds, unsigned long count, long long deadline_ms);
};
extern const clock_entries clock_defaults;
extern clock_entries clock_table;
