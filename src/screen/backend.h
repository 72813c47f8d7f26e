// What a console backend supplies. Exactly one backend is linked into a program:
// the terminal backend into the reader, the headless backend into tests. The
// entry points have C names, so that a fuzz target can wrap them at link time.
#pragma once

extern "C" {

// Two keys the backend hands the search prompt alone (as read_key gives them:
// the extended-key prefix and a scan code no PC key has), with a national
// code page loaded: the page's byte 224, which the prefix cannot carry, and a
// typed character the page lacks.
enum backend_prompt_key { BACKEND_KEY_PAGE_BYTE_224 = 256 + 0xF0, BACKEND_KEY_NOT_IN_PAGE = 256 + 0xF1 };

// Shows the grid if it changed, then waits for and returns one PC key byte (0..255).
int backend_get_key_byte();

// Shows the grid if it changed, then reports whether a key byte is waiting,
// without waiting and without consuming it.
int backend_key_waiting();

enum backend_wait_result { BACKEND_KEY_WAITING = 0, BACKEND_WRITABLE = 1, BACKEND_TIME_UP = 2 };
// For a printer write that waits: tests for a key as backend_key_waiting does,
// then waits until a key is waiting, fd takes bytes (or has failed: the write
// tells), or the monotonic clock in milliseconds reaches deadline_ms (-1: no
// limit). A keyboard that has ended counts as a key: the key read then ends
// the program.
int backend_wait_key_or_writable(int fd, long long deadline_ms);

}  // extern "C"
