// --print: chapters printed with no screen and no key tests, as one printout.
#pragma once

#include <string>

// Prints the chapters (indices into chapter_table, in order, repeats included).
// A chapter that cannot be loaded is reported on standard error and skipped.
// 0 when everything was printed, else 1.
int print_chapters(const std::string& chapters, bool all);

// A catalogue whose reading failed part way through (catalogue_read_error): a
// batch run does not go on with part of the list. Reports it on standard error
// as "cannot read DIR/MANUAL.INF: read: reason" (prefix: DIR as typed with its
// slash, empty for the current directory) and returns 1; returns 0 when the
// catalogue was read whole.
int report_catalogue_read_error(const std::string& prefix);
