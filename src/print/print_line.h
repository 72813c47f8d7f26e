// One chapter line as the printer gets it: six blanks, the text after the line
// code, CR LF; a page-break line is a form feed alone.
#pragma once

#include <cstdint>

#include "manual/line_rules.h"

struct manual_pages;

// Tells the printer stream what the line marks, before its bytes are put: a
// page-break line's label, and while references are marked the page's name
// and the line's references.
void mark_line(const char* line);
// Tells the printer stream that chapter chapter_index of the catalogue begins
// with the next byte: its letter and menu title (and its name while
// references are marked).
void mark_chapter(int16_t chapter_index);
// From now on the lines' references to the manual's pages, and the names of
// the pages and chapters, are marked for the PDF (pages null: no more). A
// printout of the whole manual marks them: its pages are those of pages.
void mark_references(const manual_pages* pages);

// Writes the line to the printer stream as it is, watching no keyboard.
void print_line(const char* line);
