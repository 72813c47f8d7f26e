#include "platform/printer/printer_stream.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <utility>

#include "pc/printer_page.h"
#include "platform/printer/printer_pdf_file.h"
#include "platform/printer/printer_printout.h"
#include "platform/printer/printer_raw.h"
#include "platform/printer/printer_spooler.h"

namespace {

enum class binding { NONE, DESCRIPTOR, SPOOLER, PDF_FILE, CAPTURE };

constexpr int PRINTER_HANDLE = 4;
// At the end a job still with the spooler is given this long.
constexpr int LEAVING_WAIT_MS = 2000;
constexpr char OWN_TERMINAL_MESSAGE[] =
    "tarvix-manual: file descriptor 4 is this terminal; the printout would be written over the screen\n";
constexpr int OWN_TERMINAL_STATUS = 2;

struct printer_state {
    binding kind = binding::NONE;
    std::string* sink = nullptr;
    // The PDF bindings render a printout whole once it ends.
    kept_printout printout;
};

printer_state printer;

bool renders_pdf() { return printer.kind == binding::SPOOLER || printer.kind == binding::PDF_FILE; }

// Where the bytes of a binding that does not write a descriptor go.
std::string* kept_bytes() {
    if (renders_pdf()) return &printer.printout.bytes;
    return printer.kind == binding::CAPTURE ? printer.sink : nullptr;
}

void rebind(binding kind) {
    printer_unbind();
    signal(SIGPIPE, SIG_IGN);
    printer.kind = kind;
}

}  // namespace

int printer_bind_at_startup(const char* pdf_path) {
    if (pdf_path != nullptr) {
        rebind(binding::PDF_FILE);
        int status = pdf_file_bind(pdf_path);
        if (status != 0) printer.kind = binding::NONE;
        return status;
    }
    int flags = fcntl(PRINTER_HANDLE, F_GETFL);
    if (flags != -1 && (flags & O_ACCMODE) != O_RDONLY) {
        if (raw_printer_is_own_terminal(PRINTER_HANDLE)) {
            std::fputs(OWN_TERMINAL_MESSAGE, stderr);
            return OWN_TERMINAL_STATUS;
        }
        fcntl(PRINTER_HANDLE, F_SETFD, FD_CLOEXEC);
        printer_bind_fd(PRINTER_HANDLE);
        return 0;
    }
    rebind(binding::SPOOLER);
    return 0;
}

void printer_begin_printout(const char* title) {
    printer.printout = kept_printout{};
    printer.printout.title = title;
}

void printer_mark_chapter(char letter, const char* title) {
    if (!renders_pdf()) return;
    printer.printout.marks.push_back({printer.printout.bytes.size(), PDF_MARK_CHAPTER, letter, title});
}

void printer_mark_page_break(const char* label) {
    if (!renders_pdf()) return;
    printer.printout.marks.push_back({printer.printout.bytes.size(), PDF_MARK_PAGE_BREAK, 0, label});
}

bool printer_end_printout(char* failure, size_t size) {
    printer_flush();
    if (size > 0) failure[0] = '\0';
    if (!renders_pdf()) return true;
    kept_printout printout;
    std::swap(printout, printer.printout);
    const auto* data = reinterpret_cast<const unsigned char*>(printout.bytes.data());
    printout_layout layout = measure_printout(data, printout.bytes.size());
    // Nothing on paper: no page in the PDF file, no job for the spooler.
    if (layout.pages == 0) return true;
    printout.columns = layout.columns;
    printout.pages = layout.pages;
    if (printer.kind == binding::PDF_FILE) return pdf_file_add_printout(printout, failure, size);
    return spooler_hand_over(printout, failure, size);
}

bool printer_take_late_verdict(char* failure, size_t size) {
    return printer.kind == binding::SPOOLER && spooler_take_late_verdict(failure, size);
}

bool printer_jobs_running() { return printer.kind == binding::SPOOLER && spooler_jobs_running(); }

bool printer_finish_all(char* failure, size_t size, bool wait_long) {
    printer_flush();
    if (size > 0) failure[0] = '\0';
    if (printer.kind != binding::SPOOLER) return true;
    return spooler_wait_jobs(wait_long ? -1 : LEAVING_WAIT_MS, failure, size);
}

bool printer_write_held_pdf(char* failure, size_t size) {
    if (size > 0) failure[0] = '\0';
    return printer.kind != binding::PDF_FILE || pdf_file_finish(failure, size);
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
    } else if (printer.kind == binding::DESCRIPTOR) {
        raw_printer_unbind();
    }
    printer.kind = binding::NONE;
    printer.sink = nullptr;
    printer.printout = kept_printout{};
}

void printer_put_byte(unsigned char byte) {
    if (printer.kind == binding::DESCRIPTOR) {
        raw_printer_put_byte(byte);
    } else if (std::string* kept = kept_bytes()) {
        *kept += static_cast<char>(byte);
    }
}

const char* printer_put_text(const char* text) {
    if (printer.kind == binding::DESCRIPTOR) return raw_printer_put_text(text);
    if (std::string* kept = kept_bytes()) *kept += text;
    return text + std::strlen(text);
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
