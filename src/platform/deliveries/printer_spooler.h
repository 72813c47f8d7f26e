// Printouts handed to the system's print spooler: each rendered to PDF in an
// unlinked temporary file that becomes the standard input of lp. lp runs in a
// process group of its own, so Ctrl-C at the reader never cancels a job.
#pragma once

#include <cstddef>
#include <string>

#include "pc/failure.h"
#include "platform/modules/pdf_module_loader.h"

// How a job's lp ended, as the system told it.
struct lp_outcome {
    bool known = false;  // false: reaped elsewhere, how it ended is not known
    bool exited = false;
    int exit_status = 0;  // when exited
    bool signaled = false;
    std::string error_output;  // the start of what lp wrote to its error output (at most 1 KiB)
    std::string output;        // the same of its standard output, when requests are told
};

// Without a screen (--print) lp tells the job it queued ("request id is ..."):
// it runs without -s, its standard output on a pipe whose start the outcome
// carries. On the screen's way (the default) it is quiet, output to /dev/null.
void spooler_tell_requests(bool on);

enum spooler_handing {
    SPOOLER_LP_NOT_FOUND,  // no lp in the path: nothing was rendered
    SPOOLER_NOT_HANDED,    // the printout could not be rendered or lp not started: the reason in *why
    SPOOLER_RUNNING,       // lp still had the job after its second: its end comes later
    SPOOLER_ENDED,         // lp ended within its second: its outcome
};
// Renders printout (check, which may be null, is asked between its pages and
// may end it there) and starts lp on it under its job title, then gives lp up
// to a second to end. The reason in *why is code page 437.
spooler_handing spooler_hand_over(const pdf_printout& printout, printout_page_check check, lp_outcome* outcome,
                                  failure* why);
// A job that lp was still running when handed over has ended since: true and
// its outcome, once. Never waits.
bool spooler_take_ended_job(lp_outcome* outcome);
// Some job is still with lp.
bool spooler_jobs_running();
// Waits for the oldest job still with lp up to deadline_ms (on the clock's
// now_ms; -1: as long as it takes). True and its outcome when it ended; false
// when no job is left or the time is up.
bool spooler_wait_oldest_job(long long deadline_ms, lp_outcome* outcome);
// Forgets the jobs still with lp; they go on on their own.
void spooler_release();

// The lp found in the absolute entries of path_variable (a PATH value; null for
// the system's default path), written to out. Empty and relative entries are
// skipped: they name directories that depend on where the reader runs.
bool spooler_find_lp(const char* path_variable, char* out, size_t size);
// The job title lp is given: the UTF-8 of each code page 437 glyph of title,
// control bytes as glyphs, cut to 255 bytes at a character boundary.
std::string spooler_job_title(const char* title);
