// One printout, whoever asks for it (the viewer, print-all, --print): begin,
// then each chapter's mark and lines, then the end; what the user is told when
// the spooler refuses a printout, at once or later, and the hand-over at Quit.
#pragma once

#include <cstddef>
#include <string>

#include "pc/failure.h"

struct chapter_model;

// Where a printout meets the user: on the screen (the notice in the message
// band, Esc to stop, a chapter that cannot be loaded or a failed delivery shown
// in the band with a key wait), or from the command line (no screen and no key
// test; failures on standard error, the spooler's verdict waited for).
enum printout_place : int { PRINTOUT_ON_SCREEN, PRINTOUT_FROM_COMMAND_LINE };

struct printout_request {
    std::string chapters;         // catalogue indices, in order, repeats included
    bool all;                     // the whole manual, under its title
    const chapter_model* loaded;  // the one chapter of chapters, loaded already (the viewer's); null: each is loaded
    const char* notice;           // the band's notice; null: each chapter's "Printing chapter: ..." notice
    int place;                    // printout_place
    message_report report;        // from the command line: where failures are told
};
// The printout the request asks for. True when every chapter was printed whole
// and the printout delivered.
bool print_printout(const printout_request& request);

// The printout's title: the manual's title for the whole manual, with the one
// chapter's title, or with the letters of the chapters printed.
std::string printout_title(const std::string& chapters, bool all);

constexpr char HANDING_OVER_NOTICE[] = "Handing the printout to the spooler...";

// "Printing failed: " + the reason's text + "  Press any key to continue.",
// keeping to 79 characters: a reason that does not fit ("what: call: reason")
// loses the call's name first, then the end of what, so the system's reason
// shows whole.
void compose_print_failure(char* area, size_t size, const failure& reason);

// Ends the printout begun with printer_begin_printout. While its PDF is
// rendered the keyboard is watched between pages: Esc asks the abort
// question, and yes ends the printout at that page; a render longer than half
// a second shows "Printing page N... (Esc to abort)". A failure is shown in
// the message band and one key taken; true then, and the caller redraws what
// the band covered.
bool end_printout_and_report();
// A failure of the spooler that came after its printout ended, shown the same
// way. True when one was shown. The menu and the viewer ask at each key wait.
bool report_late_verdict();
// The reader is leaving: a PDF file held open since start-up gets the run's
// document. While its reader takes nothing the band says "Writing the PDF to
// FILE... (Esc to give up)" (FILE as typed: file_name) and Esc gives the write
// up. False, with "cannot write FILE: reason" (UTF-8) in *why, when it was not
// written.
bool write_held_pdf_watched(const char* file_name, failure* why);
// The reader is leaving: a job still with the spooler gets up to 2 s, with the
// band saying so.
void hand_over_before_leaving();
