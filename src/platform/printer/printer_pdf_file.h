// The PDF file binding: every printout of the run rendered into one file named
// on the command line, or written to standard output.
#pragma once

#include <cstddef>

#include "platform/byte_buffer.h"

// Binds to path ("-": standard output). A file must be writable: if not, the
// message "tarvix-manual: cannot write PATH: reason" goes to standard error
// and the result is the exit status 1; otherwise 0. The path is taken relative
// to the current directory now, whatever directory the program moves to later.
int pdf_file_bind(const char* path);
// A printout has ended. One with a page is kept, and the file replaced at
// once (a temporary file beside it, then a rename) by one holding every
// printout so far. The printout's bytes are taken (the buffer is left empty).
// False, with the reason (code page 437), when that failed.
bool pdf_file_add_printout(byte_buffer* printout, char* failure, size_t size);
// Standard output gets the document of every printout kept, once; a file is
// already complete. False, with the reason, when writing failed.
bool pdf_file_finish(char* failure, size_t size);
void pdf_file_release();

extern "C" {
// For a signal handler that ends the program: removes a temporary file being
// written. Async-signal-safe.
void pdf_file_remove_temporary();
}
