// Delivery on the raw binding: the printer's bytes to a descriptor (file
// descriptor 4, or one a test gives), untranslated and in order.
//
// This binding alone decides when bytes reach the descriptor. Each complete
// line (ended by a line feed or form feed) is written before the caller goes
// on, so that the key test before the next line comes after it; only a regular
// file gathers lines into larger writes. A write that cannot go on at once
// waits on the printer and on the keyboard together, through the backend
// (backend_wait_key_or_writable): when a key comes first, the unwritten rest is held (raw_printer_held) until the
// caller has taken the key, then written on (raw_printer_resume) or dropped
// (raw_printer_stop_printout). A non-blocking descriptor is waited on the same
// way. A failed write drops those bytes; nothing here reports an error.
//
// Without a keyboard (raw_printer_set_keyboard(false): the command line's
// --print) writes wait as long as the device needs, the end of the run too;
// SIGINT and SIGTERM end such a run.
#pragma once

#include <cstddef>

#include "pc/failure.h"

// A line longer than this goes out in pieces of this size.
constexpr size_t PRINTER_BUFFER_SIZE = 64 * 1024;

// fd is a terminal that is the program's own: the same device as standard
// input, output or error, or /dev/tty (device 5:0). Another terminal is a
// printer like any other.
bool raw_printer_is_own_terminal(int fd);

// The binding owns fd from now and closes it when unbound.
void raw_printer_bind(int fd);
// What is pending is offered to the device for at most 1 s (without a keyboard:
// as long as it needs), then the descriptor is closed.
void raw_printer_unbind();

// The first write the device refused since the binding (its errno, or that it
// took nothing), nothing known when none; kept after unbinding, for the
// command line's --print to report.
failure raw_printer_write_failure();

// On by default; off for a run with no keyboard. Kept across bindings.
void raw_printer_set_keyboard(bool present);

// Takes text up to its string end and returns the end of what it took: the
// string end, unless a write waited and a key came (raw_printer_held), when the
// rest of the text is for after the key.
const char* raw_printer_put_text(const char* text);
void raw_printer_put_byte(unsigned char byte);
// Writes out what is pending; a held rest stays held.
void raw_printer_flush();

// A write waited and a key came before the device took the rest.
bool raw_printer_held();
// The key is taken: the held rest is written on (and may be held again).
void raw_printer_resume();
// The user stopped the printout: a held rest is dropped, and what is given from
// now until the next flush is offered for at most 1 s, keys unwatched.
void raw_printer_stop_printout();

// What binding a descriptor at start-up needs of the system. Whether fd is
// open for writing (file descriptor 4 when it was given).
bool raw_printer_handle_writable(int fd);
// Keeps fd from every program the reader starts (lp among them). What failed,
// or nothing.
failure raw_printer_keep_from_children(int fd);
// A reader of the printout that goes away must not end the program with the
// terminal raw: a write to it fails with EPIPE instead. What failed, or nothing.
failure raw_printer_ignore_broken_pipe();
