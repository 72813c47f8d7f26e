// The one reporter: every message of the program's own reaches standard error
// here (the prefix, the text in the locale's character set, one line each),
// and the exit status of a failure is decided here. Nothing beneath the app
// writes a message or knows a status: it hands back a failure.
#pragma once

#include <string_view>

#include "pc/failure.h"

// "tarvix-manual: " + text, a line end.
void report_text(std::string_view text);
// The failure's text as one message.
void report_failure(const failure& failed);
// Lines already whole (a usage error with its hint, the list of a source's
// manuals), as they are.
void report_lines(std::string_view lines);
// The screen could not take the terminal: why, a terminal type that cannot
// draw it named as TERM gives it.
void report_terminal_refused(const failure& refused);
// The printer's binding at start-up (pdf_path: the FILE of option, --pdf or
// --output for --export pdf; or null), and the export's output (path:
// --output's FILE, or "-"): 0, or the exit status after the message of what
// refused.
int printer_start(const char* pdf_path, const char* option = "--pdf");
int output_start(const char* path, bool terminal_allowed);
// Out of memory, written without taking memory.
void report_out_of_memory();
// The status a run ends with after failed: a standard output or descriptor 4
// that is a terminal is told as a usage error; anything else is error_status
// (1, or 2 for --find).
int failure_status(const failure& failed, int error_status);
// report_failure, then failure_status.
int report_and_status(const failure& failed, int error_status);
