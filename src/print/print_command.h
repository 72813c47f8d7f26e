// --print: chapters printed with no screen and no key tests, as one printout.
#pragma once

#include <string>

#include "pc/failure.h"

// Prints the chapters (indices into chapter_table, in order, repeats included).
// A chapter that cannot be loaded is told to report and skipped, as is a
// printout that failed. True when everything was printed.
bool print_chapters(const std::string& chapters, bool all, message_report report);
