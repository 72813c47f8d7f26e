// Text mode done by hand, as the manual expects: CR LF reads as LF, a lone CR
// stays, a Ctrl-Z byte ends the data.
#pragma once

#include <cstddef>

#include "manual/manual_files.h"

constexpr char CTRL_Z = 26;

// Text mode over data[0, length) in place. Returns the length delivered.
// *ctrl_z_met tells whether a Ctrl-Z ended the data; *lone_crs (when given)
// how many CRs without a LF after them the text keeps.
size_t text_mode_convert(char* data, size_t length, bool* ctrl_z_met, size_t* lone_crs = nullptr);

// A text-mode reader for line-at-a-time reading.
constexpr size_t TEXT_STREAM_CHUNK = 4096;
struct text_stream {
    manual_file* file;       // open, or with no member when it could not be opened
    char buffer[TEXT_STREAM_CHUNK + 1];
    size_t next;             // first delivered character not yet taken
    size_t delivered;        // end of the delivered characters
    bool cr_held;            // a CR ended the last chunk; its fate depends on the next byte
    bool data_ended;         // end of file, read error or Ctrl-Z
    failure read_failed;     // a read that failed (the data ended there), else nothing known
    long long raw_read;      // bytes taken from the file so far
    bool text_after_ctrl_z;  // a Ctrl-Z ended the data and bytes followed it
};

// Opens name in the manual in front; *file, which the stream reads from,
// tells how it was found or why it could not be opened.
bool text_stream_open(text_stream* stream, const char* name, manual_file* file);
void text_stream_close(text_stream* stream);
// Like the C library's line read: at most limit - 1 characters, stopping after a
// line feed (kept); the line is ended by a string end. Returns the characters
// taken (bytes 0 included); 0, with the line untouched, when nothing was read.
size_t text_stream_read_piece(text_stream* stream, char* line, size_t limit);
