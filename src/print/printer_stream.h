// The printer stream: an untranslated byte stream bound once at start-up.
//
// On a descriptor the raw binding (printer_raw.h) alone decides when bytes
// reach the device; a write the device keeps waiting watches the keyboard, and
// a key that comes first holds the rest of the line until the caller has taken
// it (printer_held). Failed writes are dropped; nothing here reports an error.
// The PDF bindings (the spooler, --pdf) keep a printout's bytes until it ends;
// the stream then measures it once and hands a printout with a page to the
// binding, which renders and delivers it whole and says when that failed.
#pragma once

#include <cstddef>
#include <string>

#include "pc/failure.h"
#include "platform/modules/pdf_module_loader.h"
#include "platform/deliveries/printer_pdf_file.h"
#include "print/printer_printout.h"

// The program's binding, chosen once at start-up: the PDF file pdf_path when it
// is given ("-" for standard output), else file descriptor 4 when it is open for
// writing, else the system's print spooler (each printout as a PDF to lp).
// Nothing known, or why the program cannot start (FAILURE_IS_A_TERMINAL for
// a descriptor 4 or a standard output that is the terminal).
failure printer_bind_at_startup(const char* pdf_path);
// Raw bytes to an open descriptor (which the stream then owns and closes).
void printer_bind_fd(int fd);
// The first write file descriptor 4 (or the descriptor bound) refused,
// nothing known when none; also after printer_unbind.
failure printer_write_failure();
// Bytes appended to *sink as they are given (tests).
void printer_bind_capture(std::string* sink);
// Writes what is pending and closes the binding; a printout not yet ended is
// dropped, jobs still with the spooler go on on their own.
void printer_unbind();

// A printout begins: one chapter printed from the viewer, one whole-manual run,
// one run of the command line's --print. title is the job's title (code page 437).
void printer_begin_printout(const char* title);
// The printout is complete or was stopped: the binding delivers it. While a
// PDF binding renders it, check (when given) is asked between its pages and
// may end it there: the PDF, or the job, holds the pages before. False, with
// the reason in *why (code page 437), when delivery failed.
bool printer_end_printout(failure* why, printout_page_check check = nullptr);

// Marks beside the bytes, for the PDF bindings' outline and page labels (the
// raw binding ignores them): a chapter begins with the next byte given (its
// letter and menu title), the next byte given is a page-break line's form feed
// (its label). Both texts in code page 437.
// name (may be empty) names the place as a destination of the PDF's.
void printer_mark_chapter(char letter, const char* title, const char* name = "");
void printer_mark_page_break(const char* label, const char* name = "");
// The bytes given next from the count from to the count to link to the
// destination name.
void printer_mark_link(size_t from, size_t to, const char* name);
// The binding keeps the marks: it renders a PDF.
bool printer_keeps_marks();

void printer_put_byte(unsigned char byte);
// Takes text up to its string end and returns the end of what it took: the
// string end, unless a write waited and a key came (printer_held), when the rest
// of the text is for after the key.
const char* printer_put_text(const char* text);
// Writes out every byte given so far: printing stops or waits for the user. A
// held rest stays held.
void printer_flush();

// A write waited and a key came before the device took the rest of the line:
// the caller takes the key as its key test would, then resumes or stops.
bool printer_held();
// The key is taken: the held rest is written on (and may be held again).
void printer_resume();
// The user stopped the printout: a held rest is dropped, and what is given from
// now until the next printer_flush (the abort's own bytes) is offered to the
// device for at most 1 s.
void printer_stop_printout();
// The run has a keyboard (the default) or not (--print). Without one, writes on
// the raw binding wait as long as the device needs, the end of the run too, and
// no key is watched; SIGINT and SIGTERM end such a run.
void printer_set_keyboard(bool present);
// Without a screen: the spooler's word for each job it queued (lp's first
// line, "request id is ...") is kept for printer_take_requests.
void printer_tell_requests(bool on);
// The lines kept so far, one a line (LF), in the order the jobs ended; they
// are given once.
std::string printer_take_requests();
// The sheets of the PDF file the run's printouts went to (those it holds,
// dropped printouts not counted); 0 without a PDF file or a printout in it.
size_t printer_pdf_sheets();
// A printout was refused because the PDF file's name had come to lead to
// another file: the run's end says so and fails.
bool printer_target_replaced();

// A verdict of the spooler that came after its printout ended: true and the
// reason in *why (code page 437) when a job failed since. Never waits; the
// menu and the viewer ask at each key wait.
bool printer_take_late_verdict(failure* why);
// A job is still with the spooler.
bool printer_jobs_running();
// The run ends: jobs still with the spooler are given up to 2 s (wait_long: as
// long as they take). False with the first failure's reason in *why when one
// failed.
bool printer_finish_all(failure* why, bool wait_long);
// The run ends: a PDF file held open since start-up (standard output, a pipe,
// a device) gets the document of the whole run, once. False, with "cannot
// write FILE: reason" (UTF-8) in *why, when that failed; the caller reports it
// on standard error once the terminal is restored.
// While the reader takes nothing, watch (when given) is told and may give the
// write up ("cannot write FILE: given up before its reader took it").
bool printer_write_held_pdf(failure* why, held_write_watch watch = nullptr);
// The print spooler, whatever file descriptor 4 is (tests).
void printer_bind_spooler();
