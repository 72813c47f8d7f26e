// One chapter line as the printer gets it: six blanks, the text after the line
// code, CR LF; a page-break line is a form feed alone.
#pragma once

#include <cstdint>

#include "manual/line_rules.h"

// Tells the printer stream what the line marks, before its bytes are put: a
// page-break line's label.
void mark_line(const char* line);
// Tells the printer stream that chapter chapter_index of the catalogue begins
// with the next byte: its letter and menu title.
void mark_chapter(int16_t chapter_index);

// Writes the line to the printer stream as it is, watching no keyboard.
void print_line(const char* line);
