#include "platform/printer/printer_stream.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "platform/byte_buffer.h"
#include "platform/failure.h"
#include "platform/posix_files.h"
#include "pc/printer_page.h"
#include "platform/printer/printer_pdf_file.h"
#include "platform/printer/printer_raw.h"
#include "platform/printer/printer_spooler.h"
#include "platform/system_calls.h"

namespace {

enum class binding { NONE, DESCRIPTOR, SPOOLER, PDF_FILE, CAPTURE };

constexpr int PRINTER_HANDLE = 4;
// Lines that end within this long of the last write (in practice: within the
// same step of the coarse clock) gather for the next one.
constexpr long long GATHER_NS = 1'000'000;
// At the end a job still with the spooler is given this long.
constexpr int LEAVING_WAIT_MS = 2000;
constexpr char OWN_TERMINAL_MESSAGE[] =
    "tarvix-manual: file descriptor 4 is this terminal; the printout would be written over the screen\n";
constexpr int OWN_TERMINAL_STATUS = 2;
// Longer than any job title the spooler passes on (255 bytes of UTF-8).
constexpr size_t TITLE_SIZE = 1024;

struct printer_state {
    binding kind = binding::NONE;
    int fd = -1;
    std::string* sink = nullptr;
    // The PDF bindings render a printout whole once it ends.
    byte_buffer printout;
    char title[TITLE_SIZE] = {};
    char pending[PRINTER_BUFFER_SIZE];
    size_t pending_count = 0;
    long long last_write_ns = 0;    // coarse clock at the end of the last write; 0 before the first
    bool last_write_quick = false;  // it ended in the clock step it began in
};

printer_state printer;

// The coarse clock costs no system call: it can be read at every line end.
long long coarse_now_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void flush_pending() {
    if (printer.pending_count == 0) return;
    if (printer.kind == binding::CAPTURE) {
        printer.sink->append(printer.pending, printer.pending_count);
    } else if (printer.fd >= 0) {
        long long started = coarse_now_ns();
        write_fully(printer.fd, printer.pending, printer.pending_count);
        printer.last_write_ns = coarse_now_ns();
        printer.last_write_quick = printer.last_write_ns - started < GATHER_NS;
    }
    printer.pending_count = 0;
}

// A complete line goes out at once, unless the device takes writes faster than
// the clock moves (a file, a pipe with room, /dev/null) and the last write ended
// within this clock step: then the lines of the step share the next write. A
// device that makes a write wait (a printer taking each line as it can) gets
// every line as soon as it is complete, so an abort is seen at the next line.
// printer_flush writes what is left whenever printing stops or waits.
void line_complete() {
    if (printer.kind == binding::CAPTURE || !printer.last_write_quick ||
        coarse_now_ns() - printer.last_write_ns >= GATHER_NS) {
        flush_pending();
    }
}

void append_pending(unsigned char byte) { printer.pending[printer.pending_count++] = static_cast<char>(byte); }

bool renders_pdf() { return printer.kind == binding::SPOOLER || printer.kind == binding::PDF_FILE; }

bool taking_bytes() { return printer.kind != binding::NONE; }

bool ends_line(unsigned char byte) { return byte == '\n' || byte == '\f'; }
constexpr char LINE_ENDS[] = "\n\f";

void put_pending(unsigned char byte) {
    if (renders_pdf()) {
        char one = static_cast<char>(byte);
        byte_buffer_append(&printer.printout, &one, 1);
        return;
    }
    append_pending(byte);
    if (printer.pending_count >= PRINTER_BUFFER_SIZE) {
        flush_pending();
    } else if (ends_line(byte)) {
        line_complete();
    }
}

// A reader that goes away must not end the program with the terminal raw:
// a write to it fails with EPIPE instead. False with errno when that cannot be
// arranged.
bool rebind(binding kind) {
    printer_unbind();
    printer.kind = kind;
    return sys_signal_disposition(SIGPIPE, SIG_IGN) == 0;
}

int cannot_start(const char* what, const char* call) {
    char reason[256];
    format_failure(reason, sizeof reason, what, call, errno);
    std::fprintf(stderr, "tarvix-manual: %s\n", reason);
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
    int flags = fcntl(PRINTER_HANDLE, F_GETFL);
    if (flags != -1 && (flags & O_ACCMODE) != O_RDONLY) {
        if (raw_printer_is_own_terminal(PRINTER_HANDLE)) {
            std::fputs(OWN_TERMINAL_MESSAGE, stderr);
            return OWN_TERMINAL_STATUS;
        }
        // Not passed on to lp or anything else the program starts.
        if (sys_fcntl(PRINTER_HANDLE, F_SETFD, FD_CLOEXEC) != 0) {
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
    byte_buffer_free(&printer.printout);
    std::snprintf(printer.title, sizeof printer.title, "%s", title);
}

bool printer_end_printout(char* failure, size_t size) {
    printer_flush();
    if (size > 0) failure[0] = '\0';
    byte_buffer printout = printer.printout;
    printer.printout = byte_buffer{};
    if (printout.failed) {
        // The printout could not be held whole: nothing of it is delivered.
        byte_buffer_free(&printout);
        if (size > 0) std::snprintf(failure, size, "out of memory");
        return false;
    }
    if (printer.kind == binding::PDF_FILE) return pdf_file_add_printout(&printout, failure, size);
    bool ok = true;
    const auto* bytes = reinterpret_cast<const unsigned char*>(printout.bytes);
    // Nothing on paper, nothing to send.
    if (printer.kind == binding::SPOOLER && measure_printout(bytes, printout.count).pages > 0) {
        ok = spooler_hand_over(bytes, printout.count, printer.title, failure, size);
    }
    byte_buffer_free(&printout);
    return ok;
}

bool printer_take_late_verdict(char* failure, size_t size) {
    return printer.kind == binding::SPOOLER && spooler_take_late_verdict(failure, size);
}

bool printer_jobs_running() { return printer.kind == binding::SPOOLER && spooler_jobs_running(); }

bool printer_finish_all(char* failure, size_t size, bool wait_long) {
    printer_flush();
    if (size > 0) failure[0] = '\0';
    if (printer.kind == binding::PDF_FILE) return pdf_file_finish(failure, size);
    if (printer.kind != binding::SPOOLER) return true;
    return spooler_wait_jobs(wait_long ? -1 : LEAVING_WAIT_MS, failure, size);
}

void printer_bind_spooler() { rebind(binding::SPOOLER); }

void printer_bind_fd(int fd) {
    rebind(binding::DESCRIPTOR);
    raw_printer_bind(fd);
}

void printer_bind_capture(std::string* sink) {
    rebind(binding::CAPTURE);
    printer.sink = sink;
}

void printer_unbind() {
    flush_pending();
    if (printer.kind == binding::SPOOLER) {
        spooler_release();
    } else if (printer.kind == binding::PDF_FILE) {
        pdf_file_release();
    } else if (printer.kind == binding::DESCRIPTOR) {
        raw_printer_unbind();
    }
    printer.kind = binding::NONE;
    printer.fd = -1;
    printer.sink = nullptr;
    byte_buffer_free(&printer.printout);
    printer.last_write_ns = 0;
    printer.last_write_quick = false;
}

void printer_put_byte(unsigned char byte) {
    if (printer.kind == binding::DESCRIPTOR) {
        raw_printer_put_byte(byte);
    } else if (taking_bytes()) {
        put_pending(byte);
    }
}

const char* printer_put_text(const char* text) {
    if (printer.kind == binding::DESCRIPTOR) return raw_printer_put_text(text);
    const char* p = text;
    if (!taking_bytes()) return p + std::strlen(p);
    if (renders_pdf()) {
        size_t length = std::strlen(p);
        byte_buffer_append(&printer.printout, p, length);
        return p + length;
    }
    // Untranslated: the bytes between line ends are copied straight into the buffer.
    while (*p != '\0') {
        size_t room = PRINTER_BUFFER_SIZE - printer.pending_count;
        char* out = printer.pending + printer.pending_count;
        size_t run = std::strcspn(p, LINE_ENDS);
        if (run > room) run = room;
        std::memcpy(out, p, run);
        printer.pending_count += run;
        p += run;
        if (run == room) {
            flush_pending();
        } else if (*p != '\0') {
            put_pending(static_cast<unsigned char>(*p++));
        }
    }
    return p;
}

void printer_flush() {
    if (printer.kind == binding::DESCRIPTOR) {
        raw_printer_flush();
    } else {
        flush_pending();
    }
}

bool printer_held() { return printer.kind == binding::DESCRIPTOR && raw_printer_held(); }

void printer_resume() {
    if (printer.kind == binding::DESCRIPTOR) raw_printer_resume();
}

void printer_stop_printout() {
    if (printer.kind == binding::DESCRIPTOR) raw_printer_stop_printout();
}

void printer_set_keyboard(bool present) { raw_printer_set_keyboard(present); }
