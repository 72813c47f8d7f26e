// One print action as the printer stream sees it: its job title, its end, and
// what the user is told when the spooler refuses it.
#pragma once

#include <cstddef>

constexpr char WHOLE_MANUAL_JOB_TITLE[] = "Tarvix User Manual";
constexpr size_t JOB_TITLE_SIZE = 256;
constexpr char HANDING_OVER_NOTICE[] = "Handing the printout to the spooler...";

// "Tarvix User Manual: " and the chapter's title (one chapter printed).
void compose_chapter_job_title(char* area, size_t size, const char* chapter_title);
// "Tarvix User Manual: chapters A, C, D" for the letters given, in their order.
void compose_chapters_job_title(char* area, size_t size, const char* letters);
// "Printing failed: " + reason + "  Press any key to continue.", the reason cut
// so that the whole keeps to 79 characters.
void compose_print_failure(char* area, size_t size, const char* reason);

// Ends the printout begun with printer_begin_printout. A failure is shown in
// the message band and one key taken; true then, and the caller redraws what
// the band covered.
bool end_printout_and_report();
// A failure of the spooler that came after its printout ended, shown the same
// way. True when one was shown. The menu and the viewer ask at each key wait.
bool report_late_verdict();
// The reader is leaving: a job still with the spooler gets up to 2 s, with the
// band saying so.
void hand_over_before_leaving();
