// The headless backend for tests: key bytes come from a script, the grid is read
// straight from the console, and every screen shown at a key wait can be kept.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>
#include <vector>

#include "grid/console.h"

// Console back to its start state, no keys queued, no frames, defaults restored.
void headless_reset();
// Queues PC key bytes (an extended key is two bytes: 0 or 224, then the scan code).
void headless_feed_keys(std::string_view bytes);
// Queues bytes the user types only once the program waits for a key with
// nothing queued (after seeing that screen); key_waiting does not see them
// before. Each call is one such batch, taken in turn.
void headless_feed_keys_after_wait(std::string_view bytes);
size_t headless_keys_left();
// A keyboard that a test types on from any thread: returns the write end of a
// pipe (the test's to close) whose bytes become keys whenever the program tests
// or reads keys. A blocking read with nothing queued and no batch left waits for
// typing until the write end is closed. A printer write that waits
// (backend_wait_key_or_writable) watches its read end, so it sees a key typed
// meanwhile.
int headless_open_keyboard();
// When on, the grid is copied at every blocking key read (what the user saw
// while the program waited for that key).
void headless_record_frames(bool on);
const std::vector<console_state>& headless_frames();
// When each kept frame was shown.
const std::vector<std::chrono::steady_clock::time_point>& headless_frame_times();
// A test that went wrong in a way the backend cannot go on from: told to
// fault_told (set by the test's support, which says what went wrong), then
// the process is aborted. The backend itself writes nothing.
enum headless_fault { HEADLESS_TYPIST_SILENT, HEADLESS_KEYS_RAN_OUT };
void headless_on_fault(void (*fault_told)(headless_fault fault));
// Once the script runs out, a blocking read gets Esc and 'q' in turn, so any
// screen of the reader ends; after this many such bytes the test is aborted.
void headless_set_finish_limit(long bytes);
// Blocking reads served after the script ran out.
long headless_finish_bytes_served();
// Calls of key_waiting so far.
long headless_key_tests();
// Waits begun so far of a printer write on its device while the keyboard is
// watched (backend_wait_key_or_writable); any thread may ask.
long headless_printer_waits();
