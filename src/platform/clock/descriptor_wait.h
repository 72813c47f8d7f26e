// One wait in poll for a writer that also watches its input: the printer's
// descriptor taking bytes, the keyboard's becoming readable.
#pragma once

enum class descriptor_event { WRITABLE, INPUT, INPUT_ENDED, INTERRUPTED, TIME_UP };

// Waits until out can take bytes (or has failed: the write then tells how),
// input (-1: none) is readable or has hung up, a signal comes, or the monotonic
// clock (now_ms) reaches deadline_ms (-1: no limit).
descriptor_event wait_descriptors(int out, int input, long long deadline_ms);
