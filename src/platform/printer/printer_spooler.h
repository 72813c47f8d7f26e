// Printouts handed to the system's print spooler: each rendered to PDF in an
// unlinked temporary file that becomes the standard input of lp. lp runs in a
// process group of its own, so Ctrl-C at the reader never cancels a job.
#pragma once

#include <cstddef>
#include <string>

#include "platform/printer/pdf_module_loader.h"

// Renders printout (it has a page; check, which may be null, is asked between
// its pages and may end it there) and starts lp on it under its job title,
// then gives lp up to a second to judge it. False, with the reason in failure
// (code page 437, cut to size), when it could not be handed over or lp failed
// within that second; a job lp still holds after it is judged later
// (spooler_take_late_verdict).
bool spooler_hand_over(const pdf_printout& printout, printout_page_check check, char* failure, size_t size);
// A job that lp was still judging has failed since: true and its reason.
// Never waits.
bool spooler_take_late_verdict(char* failure, size_t size);
// Some job is still with lp.
bool spooler_jobs_running();
// Waits for every job still with lp, up to wait_ms (-1: as long as it takes).
// False, with the first failure's reason, when one failed.
bool spooler_wait_jobs(int wait_ms, char* failure, size_t size);
// Forgets the jobs still with lp; they go on on their own.
void spooler_release();

// The lp found in the absolute entries of path_variable (a PATH value; null for
// the system's default path), written to out. Empty and relative entries are
// skipped: they name directories that depend on where the reader runs.
bool spooler_find_lp(const char* path_variable, char* out, size_t size);
// The job title lp is given: the UTF-8 of each code page 437 glyph of title,
// control bytes as glyphs, cut to 255 bytes at a character boundary.
std::string spooler_job_title(const char* title);
