// Files read the way the manual expects: regular files only, in text mode
// (CR LF reads as LF, a lone CR stays, a Ctrl-Z byte ends the data).
#pragma once

#include <cstddef>

constexpr char CTRL_Z = 26;

// A descriptor open for reading, or -1. Anything but a regular file (directory,
// FIFO, device) counts as a file that cannot be opened; opening never blocks.
int open_regular_file(const char* name);

// Reads until count bytes are in or the file ends; retries interrupted reads.
// Returns the bytes read (a read error ends the data there).
size_t read_fully(int fd, char* buffer, size_t count);

// Writes until count bytes are out; retries interrupted and short writes. A
// write error drops the rest. Returns the bytes written.
size_t write_fully(int fd, const char* bytes, size_t count);

// Text mode over data[0, length) in place. Returns the length delivered.
// *ctrl_z_met tells whether a Ctrl-Z ended the data.
size_t text_mode_convert(char* data, size_t length, bool* ctrl_z_met);

// A text-mode reader for line-at-a-time reading.
constexpr size_t TEXT_STREAM_CHUNK = 4096;
struct text_stream {
    int fd;
    char buffer[TEXT_STREAM_CHUNK + 1];
    size_t next;         // first delivered character not yet taken
    size_t delivered;    // end of the delivered characters
    bool cr_held;        // a CR ended the last chunk; its fate depends on the next byte
    bool data_ended;     // end of file, read error or Ctrl-Z
};

bool text_stream_open(text_stream* stream, const char* name);
void text_stream_close(text_stream* stream);
// Like the C library's line read: at most limit - 1 characters, stopping after a
// line feed (kept); the line is ended by a string end. False, with the line
// untouched, when nothing was read.
bool text_stream_read_line(text_stream* stream, char* line, size_t limit);
