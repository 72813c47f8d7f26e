// The PDF file binding: every printout of the run rendered into one file named
// on the command line, or written to standard output.
#pragma once

#include <cstddef>

#include "pc/failure.h"
#include "platform/modules/pdf_module_loader.h"

// Binds to path ("-": standard output), taken relative to the current
// directory now, whatever directory the program moves to later. What path is
// decides how it is written:
// - a regular file or a new name (a symbolic link: its target, in the target's
//   directory) is replaced after each printout by a temporary file beside it;
// - a name through /proc/self/fd or /dev/fd, a FIFO or a device is opened now
//   and held, and gets the PDF of the whole run once, at its end.
// Nothing known, or why not: "cannot write FILE: reason", FAILURE_IS_A_TERMINAL
// for a terminal (standard output: the kind's words alone).
failure pdf_file_bind(const char* path);
// Whether path names a directory that is there (links followed): a FILE no
// printout can be written to, and most likely a DIR given in its place.
bool pdf_file_names_directory(const char* path);
// The document of printouts (each with a page; the last has just ended) is
// rendered (a replaced file at once takes its place); check (may be null) is
// asked between the last printout's pages and may end it there, and
// pages_kept says how many it kept. Why not (code page 437), when the PDF
// could not be made or written: the file then stays as it was.
failure pdf_file_render_document(const pdf_printout* printouts, size_t count, printout_page_check check,
                                 size_t* pages_kept);
// Asked while the last write of a held PDF waits for its reader: first with
// key_waiting false, once, when the wait begins (the caller says what is going
// on), then each time a key is waiting (the caller takes it). False gives the
// write up.
typedef bool (*held_write_watch)(bool key_waiting);
// The run ends: a held file gets the PDF of every printout kept, once;
// "cannot write FILE: reason" (UTF-8) when that failed. While its reader
// takes nothing, watch (may be null: wait as long as it takes) is told and
// may give the write up.
failure pdf_file_finish(held_write_watch watch);
// A write was refused because the name had come to lead to another file than
// the one checked at the start ("cannot write FILE: it was replaced while the
// PDF was made"): the run ends with status 1.
bool pdf_file_was_replaced();
void pdf_file_release();

// A whole output other than a PDF (an export) to FILE, by the same rules, a
// terminal taken only when terminal_allowed; what failed as pdf_file_bind.
failure output_file_bind(const char* path, bool terminal_allowed);
// The descriptor the output is written to, in *fd: a new temporary file
// beside a replaced file, or the held one (a file behind it emptied first);
// "cannot write FILE: reason" (UTF-8) when there is none.
failure output_file_begin(int* fd);
// The output is complete: a replaced file takes its place (a held one has it
// already); "cannot write FILE: call: reason" when that failed, the file then
// staying as it was.
failure output_file_commit();
// The output failed: a temporary file is removed, a replaced file stays as it was.
void output_file_abandon();
