// What a console backend supplies. Exactly one backend is linked into a program:
// the terminal backend into the reader, the headless backend into tests. The
// entry points have C names, so that a fuzz target can wrap them at link time.
#pragma once

extern "C" {

// Shows the grid if it changed, then waits for and returns one PC key byte (0..255).
int backend_get_key_byte();

// Shows the grid if it changed, then reports whether a key byte is waiting,
// without waiting and without consuming it.
int backend_key_waiting();

// The descriptor that becomes readable when the user types, or -1: the printer
// stream watches it while a write waits on the printer.
int backend_input_fd();

}  // extern "C"
