// A clock of the test's own for the clock face: time stands still until the
// program sleeps or waits with a deadline, and a wait whose descriptors are
// not ready at once moves the clock to its deadline. A wait without a deadline
// waits for its descriptors as it always does.
#pragma once

// The program runs on the fake clock from now on, at start_ms.
void fake_clock_start(long long start_ms = 0);
// The system's clock again.
void fake_clock_stop();
long long fake_clock_now();
// Waits without a deadline begun since fake_clock_start: a test thread may
// wait for one before it lets the descriptors become ready.
long fake_clock_unlimited_waits();
// Sleeps and waits that reached their deadline since fake_clock_start.
long fake_clock_time_ups();
