// One chapter line as the printer gets it: six blanks, the text after the line
// code, CR LF; a page-break line is a form feed alone.
#pragma once

constexpr int PRINT_INDENT = 6;

void print_line(const char* line);
