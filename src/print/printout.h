// The end of one print action on the screen: what the user is told when the
// spooler refuses a printout, at once or later, and the hand-over at Quit.
#pragma once

#include <cstddef>

constexpr char HANDING_OVER_NOTICE[] = "Handing the printout to the spooler...";

// "Printing failed: " + reason + "  Press any key to continue.", keeping to 79
// characters: a reason that does not fit ("what: call: reason") loses the
// call's name first, then the end of what, so the system's reason shows whole.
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
