// A growing run of bytes on the heap seam, for printouts: running out of memory
// marks the buffer instead of ending the program, so that the printout fails
// with "out of memory" and the reader goes on.
#pragma once

#include <cstddef>

struct byte_buffer {
    char* bytes = nullptr;
    size_t count = 0;
    size_t capacity = 0;
    bool failed = false;  // a growth failed: what it held stays, nothing more is taken
};

// Appends count bytes. False, with failed set, when the room cannot be had.
bool byte_buffer_append(byte_buffer* buffer, const char* bytes, size_t count);
// Gives the block back; the buffer is empty and usable again.
void byte_buffer_free(byte_buffer* buffer);
