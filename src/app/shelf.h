// A shelf in front of the manuals: DIR holds no catalogue of its own, but
// manuals lie below it. One found opens as if DIR had named it; several make
// the shelf, on the screen and in the batch modes that read them all.
#pragma once

#include <string>

#include "app/shelf_screen.h"
#include "manual/shelf_scan.h"
#include "pc/failure.h"

// The manuals below dir (null: the current directory) when it holds none
// itself; false when none lies below it. With screen, a scan that has found
// one and runs on past half a second takes the terminal to show its progress
// in the band through take_terminal (*screen_taken then), and Esc stops it
// there. Null take_terminal: the scan shows nothing.
bool find_shelf(const char* dir, failure (*take_terminal)(), shelf_scan* found, bool* screen_taken);

// DIR as the manual's DIR for the found manual at index.
std::string shelf_manual_path(const char* dir, const shelf_scan& found, size_t index);

// The lines that refuse a mode needing one manual: "DIR holds 3 manuals:
// give one of them:", then one path a line, in the locale's character set.
std::string shelf_refusal_lines(const char* dir, const shelf_scan& found);

// The shelf screen until Q or Esc: a manual opened from it reads its
// catalogue then, and frees it at its Quit. The terminal is the caller's.
void run_shelf(const char* dir, const shelf_scan& found);
