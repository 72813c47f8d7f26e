#include "print/printer_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pc/failure.h"
#include "pc/printer_page.h"
#include "pc/text.h"
#include "platform/clock/clock.h"
#include "platform/heap/heap.h"
#include "platform/deliveries/printer_pdf_file.h"
#include "platform/deliveries/printer_raw.h"
#include "platform/deliveries/printer_spooler.h"
#include "print/printer_printout.h"
#include "print/spooler_verdict.h"

namespace {

enum class binding { NONE, DESCRIPTOR, SPOOLER, PDF_FILE, CAPTURE };

constexpr int PRINTER_HANDLE = 4;
// At the end a job still with the spooler is given this long.
constexpr int LEAVING_WAIT_MS = 2000;
constexpr char OWN_TERMINAL_MESSAGE[] = "file descriptor 4 is this terminal; the printout would be written over the screen";
constexpr char NO_SIGPIPE[] = "cannot ignore SIGPIPE";

struct printer_state {
    binding kind = binding::NONE;
    std::string* sink = nullptr;
    // The PDF bindings render a printout whole once it ends.
    kept_printout printout;
    // The PDF file's document: every printout of the run so far, rendered
    // again after each new one so that the file is always whole.
    kept_printout* document = nullptr;
    size_t document_count = 0;
    size_t document_capacity = 0;
};

printer_state printer;

bool renders_pdf() { return printer.kind == binding::SPOOLER || printer.kind == binding::PDF_FILE; }

// The bytes of a binding that does not write a descriptor are kept.
void keep_bytes(const char* bytes, size_t count) {
    if (renders_pdf()) {
        kept_printout_add_bytes(&printer.printout, bytes, count);
    } else if (printer.kind == binding::CAPTURE) {
        printer.sink->append(bytes, count);
    }
}

// A reader that goes away must not end the program with the terminal raw:
// a write to it fails with EPIPE instead. What failed when that cannot be
// arranged, or nothing.
failure rebind(binding kind) {
    printer_unbind();
    printer.kind = kind;
    return raw_printer_ignore_broken_pipe();
}

// The document takes the printout (the caller's copy is left empty); false,
// and the printout freed, without room.
bool keep_in_document(kept_printout* printout) {
    if (printer.document_count == printer.document_capacity) {
        size_t capacity = printer.document_capacity == 0 ? 4 : printer.document_capacity * 2;
        auto* grown = static_cast<kept_printout*>(heap_alloc(capacity * sizeof(kept_printout)));
        if (grown == nullptr) {
            kept_printout_free(printout);
            return false;
        }
        for (size_t i = 0; i < printer.document_count; ++i) grown[i] = printer.document[i];
        heap_free(printer.document);
        printer.document = grown;
        printer.document_capacity = capacity;
    }
    printer.document[printer.document_count++] = *printout;
    *printout = kept_printout{};
    return true;
}

void free_document() {
    for (size_t i = 0; i < printer.document_count; ++i) kept_printout_free(&printer.document[i]);
    heap_free(printer.document);
    printer.document = nullptr;
    printer.document_count = 0;
    printer.document_capacity = 0;
}

// The printout just ended joins the document, which the PDF file renders
// whole; one whose PDF could not be made or written is dropped, and the
// document goes on as if it had never been printed.
bool add_to_document(kept_printout* printout, printout_page_check check, failure* why) {
    if (!keep_in_document(printout)) {
        *why = kind_failure(FAILURE_OUT_OF_MEMORY);
        return false;
    }
    printout_views views;
    bool ok = view_printouts(printer.document, printer.document_count, &views);
    if (!ok) *why = kind_failure(FAILURE_OUT_OF_MEMORY);
    size_t pages_kept = 0;
    if (ok) {
        *why = pdf_file_render_document(views.printouts, printer.document_count, check, &pages_kept);
        ok = !failure_known(*why);
    }
    free_printout_views(&views);
    kept_printout& last = printer.document[printer.document_count - 1];
    // A printout the user ended keeps the pages it had then, in every later document.
    if (ok) last.pages = pages_kept;
    if (!ok) {
        kept_printout_free(&last);
        --printer.document_count;
    }
    return ok;
}

// lp's first line of standard output, kept for the one that tells it.
std::string requests;

void keep_request(const lp_outcome& outcome) {
    std::string_view output = outcome.output;
    size_t end = output.find('\n');
    std::string_view first = output.substr(0, end);
    if (!first.empty()) requests.append(first).append("\n");
}

bool hand_to_spooler(const kept_printout& printout, printout_page_check check, failure* why) {
    printout_views views;
    if (!view_printouts(&printout, 1, &views)) {
        *why = kind_failure(FAILURE_OUT_OF_MEMORY);
        return false;
    }
    lp_outcome outcome;
    spooler_handing handing = spooler_hand_over(views.printouts[0], check, &outcome, why);
    free_printout_views(&views);
    if (handing == SPOOLER_ENDED) keep_request(outcome);
    return spooler_handing_verdict(handing, outcome, why);
}

failure cannot_start(const char* what, const failure& failed) {
    printer.kind = binding::NONE;
    return failure_within(what, failed);
}

}  // namespace

failure printer_bind_at_startup(const char* pdf_path) {
    if (pdf_path != nullptr) {
        if (failure failed = rebind(binding::PDF_FILE); failure_known(failed)) return cannot_start(NO_SIGPIPE, failed);
        failure refused = pdf_file_bind(pdf_path);
        if (failure_known(refused)) printer.kind = binding::NONE;
        return refused;
    }
    if (raw_printer_handle_writable(PRINTER_HANDLE)) {
        if (raw_printer_is_own_terminal(PRINTER_HANDLE)) return kind_failure(FAILURE_IS_A_TERMINAL, OWN_TERMINAL_MESSAGE);
        // Not passed on to lp or anything else the program starts.
        if (failure failed = raw_printer_keep_from_children(PRINTER_HANDLE); failure_known(failed)) {
            return cannot_start("cannot use file descriptor 4", failed);
        }
        if (failure failed = rebind(binding::DESCRIPTOR); failure_known(failed)) return cannot_start(NO_SIGPIPE, failed);
        raw_printer_bind(PRINTER_HANDLE);
        return failure{};
    }
    if (failure failed = rebind(binding::SPOOLER); failure_known(failed)) return cannot_start(NO_SIGPIPE, failed);
    return failure{};
}

void printer_begin_printout(const char* title) {
    // Only the PDF bindings keep a printout; the others pass its bytes on.
    if (renders_pdf()) {
        kept_printout_begin(&printer.printout, title);
    } else {
        kept_printout_free(&printer.printout);
    }
}

void printer_mark_chapter(char letter, const char* title, const char* name) {
    if (!renders_pdf()) return;
    kept_printout_add_mark(&printer.printout, PDF_MARK_CHAPTER, letter, title, name);
}

void printer_mark_page_break(const char* label, const char* name) {
    if (!renders_pdf()) return;
    kept_printout_add_mark(&printer.printout, PDF_MARK_PAGE_BREAK, 0, label, name);
}

void printer_mark_link(size_t from, size_t to, const char* name) {
    if (!renders_pdf()) return;
    kept_printout_add_link(&printer.printout, from, to, name);
}

bool printer_keeps_marks() { return renders_pdf(); }

bool printer_end_printout(failure* why, printout_page_check check) {
    printer_flush();
    if (!renders_pdf()) return true;
    kept_printout printout = printer.printout;
    printer.printout = kept_printout{};
    if (kept_printout_failed(printout)) {
        // The printout could not be held whole: nothing of it is delivered.
        kept_printout_free(&printout);
        *why = kind_failure(FAILURE_OUT_OF_MEMORY);
        return false;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(printout.bytes.bytes);
    printout_layout layout = measure_printout(data, printout.bytes.count);
    printout.columns = layout.columns;
    printout.pages = layout.pages;
    bool ok = true;
    // Nothing on paper: no page in the PDF file, no job for the spooler.
    if (layout.pages > 0 && printer.kind == binding::PDF_FILE) {
        // The document keeps the printout, or frees it when it is dropped.
        return add_to_document(&printout, check, why);
    }
    if (layout.pages > 0) ok = hand_to_spooler(printout, check, why);
    kept_printout_free(&printout);
    return ok;
}

bool printer_take_late_verdict(failure* why) {
    if (printer.kind != binding::SPOOLER) return false;
    // Jobs that went well are forgotten on the way to the first that failed.
    lp_outcome outcome;
    while (spooler_take_ended_job(&outcome)) {
        if (!spooler_verdict(outcome, why)) return true;
    }
    return false;
}

bool printer_jobs_running() { return printer.kind == binding::SPOOLER && spooler_jobs_running(); }

bool printer_finish_all(failure* why, bool wait_long) {
    printer_flush();
    if (printer.kind != binding::SPOOLER) return true;
    long long deadline = wait_long ? -1 : now_ms() + LEAVING_WAIT_MS;
    // The first failure is the one told.
    bool all_ok = true;
    lp_outcome outcome;
    while (spooler_wait_oldest_job(deadline, &outcome)) {
        keep_request(outcome);
        failure reason;
        if (spooler_verdict(outcome, &reason)) continue;
        if (all_ok) *why = reason;
        all_ok = false;
    }
    return all_ok;
}

bool printer_write_held_pdf(failure* why, held_write_watch watch) {
    if (printer.kind != binding::PDF_FILE) return true;
    *why = pdf_file_finish(watch);
    return !failure_known(*why);
}

void printer_bind_spooler() { rebind(binding::SPOOLER); }

void printer_bind_fd(int fd) {
    rebind(binding::DESCRIPTOR);
    raw_printer_bind(fd);
}

failure printer_write_failure() { return raw_printer_write_failure(); }

void printer_bind_capture(std::string* sink) {
    rebind(binding::CAPTURE);
    printer.sink = sink;
}

void printer_unbind() {
    if (printer.kind == binding::SPOOLER) {
        spooler_release();
    } else if (printer.kind == binding::PDF_FILE) {
        pdf_file_release();
        free_document();
    } else if (printer.kind == binding::DESCRIPTOR) {
        raw_printer_unbind();
    }
    printer.kind = binding::NONE;
    printer.sink = nullptr;
    kept_printout_free(&printer.printout);
}

void printer_put_byte(unsigned char byte) {
    if (printer.kind == binding::DESCRIPTOR) {
        raw_printer_put_byte(byte);
    } else {
        char one = static_cast<char>(byte);
        keep_bytes(&one, 1);
    }
}

const char* printer_put_text(const char* text) {
    if (printer.kind == binding::DESCRIPTOR) return raw_printer_put_text(text);
    size_t length = std::strlen(text);
    keep_bytes(text, length);
    return text + length;
}

void printer_flush() {
    if (printer.kind == binding::DESCRIPTOR) raw_printer_flush();
}

bool printer_held() { return printer.kind == binding::DESCRIPTOR && raw_printer_held(); }

void printer_resume() {
    if (printer.kind == binding::DESCRIPTOR) raw_printer_resume();
}

void printer_stop_printout() {
    if (printer.kind == binding::DESCRIPTOR) raw_printer_stop_printout();
}

void printer_set_keyboard(bool present) { raw_printer_set_keyboard(present); }

void printer_tell_requests(bool on) { spooler_tell_requests(on); }

bool printer_target_replaced() { return printer.kind == binding::PDF_FILE && pdf_file_was_replaced(); }

size_t printer_pdf_sheets() {
    if (printer.kind != binding::PDF_FILE) return 0;
    size_t sheets = 0;
    for (size_t i = 0; i < printer.document_count; ++i) sheets += printer.document[i].pages;
    return sheets;
}

std::string printer_take_requests() {
    std::string taken;
    taken.swap(requests);
    return taken;
}
