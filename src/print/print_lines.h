// Printing one loaded chapter, with a confirmed stop on Esc.
#pragma once

#include <cstdint>

#include "print/print_line.h"

// Asked on Esc while a printout prints, its lines or its pages.
constexpr char ABORT_QUESTION[] = "Abort print? (Y/N)";

// Writes every line of line_table to the printer stream, showing notice in the
// message band. -1 when every line was written, 0 when the user stopped it. A
// C name, so that the session fuzz target can check each printout.
extern "C" int16_t print_lines(char* const* line_table, const char* notice);
