// The reader's files on a POSIX system: regular files only, never blocking on
// open, with reads and writes that retry what the kernel cuts short.
#pragma once

#include <cstddef>

#include "pc/failure.h"

// A descriptor open for reading, or -1 with *failed: the call that failed,
// or NOT_A_REGULAR_FILE for anything but a regular file (directory, FIFO,
// device), which counts as a file that cannot be opened. Opening never blocks.
constexpr char NOT_A_REGULAR_FILE[] = "not a regular file";
int open_regular_file(const char* name, failure* failed);

// The size in bytes of an open file in *size, or the call that could not tell it.
failure file_size(int fd, long long* size);

// Closes a descriptor taken from open_regular_file; -1 is ignored.
void close_file(int fd);

// Reads until count bytes are in or the file ends, retrying interrupted,
// would-block and short reads; *got is the number of bytes in buffer. The
// read that failed, or nothing known: after a failure the file's data is not
// known to end after those *got bytes.
failure read_fully(int fd, char* buffer, size_t count, size_t* got);

// Writes until count bytes are out, retrying interrupted, would-block and short
// writes. Nothing known when all went out; else the write that failed drops
// the rest (its error 0 for a write that took nothing).
failure write_fully(int fd, const char* bytes, size_t count);

// Whether fd is a terminal; *columns is then its width (0 when it cannot be told).
bool is_terminal(int fd, size_t* columns);

// Puts a stand-in on each of standard input, output and error that is closed,
// so that no file opened later takes its number: what is meant for standard
// error would be written into it. The stand-in, /dev/null opened the other
// way, fails each read or write as the closed descriptor did. The call that
// failed when one could not be put there, else nothing known.
failure hold_closed_standard_descriptors();
