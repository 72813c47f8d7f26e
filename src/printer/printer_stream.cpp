#include "printer/printer_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pc/failure.h"
#include "pc/printer_page.h"
#include "pc/text.h"
#include "platform/clock.h"
#include "platform/heap.h"
#include "platform/printer/printer_pdf_file.h"
#include "platform/printer/printer_raw.h"
#include "platform/printer/printer_spooler.h"
#include "printer/printer_printout.h"
#include "printer/spooler_verdict.h"

namespace {

enum class binding { NONE, DESCRIPTOR, SPOOLER, PDF_FILE, CAPTURE };

constexpr int PRINTER_HANDLE = 4;
// At the end a job still with the spooler is given this long.
constexpr int LEAVING_WAIT_MS = 2000;
constexpr char OWN_TERMINAL_MESSAGE[] = "file descriptor 4 is this terminal; the printout would be written over the screen";
constexpr int OWN_TERMINAL_STATUS = 2;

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
// a write to it fails with EPIPE instead. False with errno when that cannot be
// arranged.
bool rebind(binding kind) {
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
bool add_to_document(kept_printout* printout, printout_page_check check, char* failure, size_t size) {
    if (!keep_in_document(printout)) {
        copy_failure(failure, size, "out of memory");
        return false;
    }
    printout_views views;
    bool ok = view_printouts(printer.document, printer.document_count, &views);
    if (!ok) copy_failure(failure, size, "out of memory");
    size_t pages_kept = 0;
    if (ok) ok = pdf_file_render_document(views.printouts, printer.document_count, check, &pages_kept, failure, size);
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

bool hand_to_spooler(const kept_printout& printout, printout_page_check check, char* failure, size_t size) {
    printout_views views;
    if (!view_printouts(&printout, 1, &views)) {
        copy_failure(failure, size, "out of memory");
        return false;
    }
    lp_outcome outcome;
    spooler_handing handing = spooler_hand_over(views.printouts[0], check, &outcome, failure, size);
    free_printout_views(&views);
    return spooler_handing_verdict(handing, outcome, failure, size);
}

int cannot_start(const char* what, const char* call) {
    char reason[256];
    format_failure(reason, sizeof reason, what, call, errno);
    std::fputs(program_message(reason).c_str(), stderr);
    printer.kind = binding::NONE;
    return 1;
}

}  // namespace

int printer_bind_at_startup(const char* pdf_path) {
    if (pdf_path != nullptr) {
        if (!rebind(binding::PDF_FILE)) return cannot_start("cannot ignore SIGPIPE", "signal");
        int status = pdf_file_bind(pdf_path);
        if (status != 0) printer.kind = binding::NONE;
        return status;
    }
    if (raw_printer_handle_writable(PRINTER_HANDLE)) {
        if (raw_printer_is_own_terminal(PRINTER_HANDLE)) {
            std::fputs(program_message(OWN_TERMINAL_MESSAGE).c_str(), stderr);
            return OWN_TERMINAL_STATUS;
        }
        // Not passed on to lp or anything else the program starts.
        if (!raw_printer_keep_from_children(PRINTER_HANDLE)) {
            return cannot_start("cannot use file descriptor 4", "fcntl");
        }
        if (!rebind(binding::DESCRIPTOR)) return cannot_start("cannot ignore SIGPIPE", "signal");
        raw_printer_bind(PRINTER_HANDLE);
        return 0;
    }
    if (!rebind(binding::SPOOLER)) return cannot_start("cannot ignore SIGPIPE", "signal");
    return 0;
}

void printer_begin_printout(const char* title) {
    // Only the PDF bindings keep a printout; the others pass its bytes on.
    if (renders_pdf()) {
        kept_printout_begin(&printer.printout, title);
    } else {
        kept_printout_free(&printer.printout);
    }
}

void printer_mark_chapter(char letter, const char* title) {
    if (!renders_pdf()) return;
    kept_printout_add_mark(&printer.printout, PDF_MARK_CHAPTER, letter, title);
}

void printer_mark_page_break(const char* label) {
    if (!renders_pdf()) return;
    kept_printout_add_mark(&printer.printout, PDF_MARK_PAGE_BREAK, 0, label);
}

bool printer_end_printout(char* failure, size_t size, printout_page_check check) {
    printer_flush();
    if (size > 0) failure[0] = '\0';
    if (!renders_pdf()) return true;
    kept_printout printout = printer.printout;
    printer.printout = kept_printout{};
    if (kept_printout_failed(printout)) {
        // The printout could not be held whole: nothing of it is delivered.
        kept_printout_free(&printout);
        copy_failure(failure, size, "out of memory");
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
        return add_to_document(&printout, check, failure, size);
    }
    if (layout.pages > 0) ok = hand_to_spooler(printout, check, failure, size);
    kept_printout_free(&printout);
    return ok;
}

bool printer_take_late_verdict(char* failure, size_t size) {
    if (printer.kind != binding::SPOOLER) return false;
    // Jobs that went well are forgotten on the way to the first that failed.
    lp_outcome outcome;
    while (spooler_take_ended_job(&outcome)) {
        if (!spooler_verdict(outcome, failure, size)) return true;
    }
    return false;
}

bool printer_jobs_running() { return printer.kind == binding::SPOOLER && spooler_jobs_running(); }

bool printer_finish_all(char* failure, size_t size, bool wait_long) {
    printer_flush();
    if (size > 0) failure[0] = '\0';
    if (printer.kind != binding::SPOOLER) return true;
    long long deadline = wait_long ? -1 : now_ms() + LEAVING_WAIT_MS;
    // The first failure is the one told.
    bool all_ok = true;
    lp_outcome outcome;
    while (spooler_wait_oldest_job(deadline, &outcome)) {
        char reason[256];
        if (spooler_verdict(outcome, reason, sizeof reason)) continue;
        if (all_ok) copy_failure(failure, size, reason);
        all_ok = false;
    }
    return all_ok;
}

bool printer_write_held_pdf(char* failure, size_t size, held_write_watch watch) {
    if (size > 0) failure[0] = '\0';
    return printer.kind != binding::PDF_FILE || pdf_file_finish(watch, failure, size);
}

void printer_bind_spooler() { rebind(binding::SPOOLER); }

void printer_bind_fd(int fd) {
    rebind(binding::DESCRIPTOR);
    raw_printer_bind(fd);
}

int printer_write_error() { return raw_printer_write_error(); }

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
