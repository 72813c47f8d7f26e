// "Print entire manual": a confirmation screen, then every chapter in
// catalogue order.
#pragma once

#include <cstddef>

#include "screen/screen_helpers.h"

constexpr int PRINT_AREA_SIZE = BAND_WIDTH + 1;  // the notice and failure text, string end included

void print_all_chapters();

// The sheets printing the whole manual makes (what --print all --pdf
// renders): its printout read by the printer page model, nothing printed; a
// chapter that cannot be read adds none.
size_t manual_sheet_count();
// "Note: The entire manual is about N pages." ("about 1 page"), N grouped by
// thousands (1,200).
void compose_sheet_note(char* area, size_t sheets);

// The progress notice and the failure message for chapter i, cut to fit the
// 79 characters of the work area.
void compose_print_notice(char* area, const char* title);
void compose_failure_message(char* area, const char* file_name);
