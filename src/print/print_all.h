// "Print entire manual": a confirmation screen, then every chapter in
// catalogue order.
#pragma once

#include "screen/screen_helpers.h"

constexpr int PRINT_AREA_SIZE = BAND_WIDTH + 1;  // the notice and failure text, string end included

void print_all_chapters();

// The progress notice and the failure message for chapter i, cut to fit the
// 79 characters of the work area.
void compose_print_notice(char* area, const char* title);
void compose_failure_message(char* area, const char* file_name);
