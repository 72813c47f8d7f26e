#include "platform/printer_stream.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/cp437.h"
#include "platform/posix_files.h"
#include "platform/printer_raw.h"

extern char** environ;

namespace {

enum class binding { NONE, DESCRIPTOR, SPOOLER, CAPTURE };

constexpr int PRINTER_HANDLE = 4;
constexpr size_t MAX_ENCODED = 3;  // UTF-8 of a code page 437 glyph
// Lines that end within this long of the last write (in practice: within the
// same step of the coarse clock) gather for the next one.
constexpr long long GATHER_NS = 1'000'000;
constexpr char SPOOLER_PROGRAM[] = "lp";
// A spooler job is handed over after a key wait this long with nothing printed.
constexpr int SPOOLER_IDLE_MS = 2000;
constexpr char OWN_TERMINAL_MESSAGE[] =
    "tarvix-manual: file descriptor 4 is this terminal; the printout would be written over the screen\n";
constexpr int OWN_TERMINAL_STATUS = 2;

struct printer_state {
    binding kind = binding::NONE;
    int fd = -1;
    std::string* sink = nullptr;
    pid_t spooler = -1;  // running spooler job
    bool spooler_failed = false;
    char pending[PRINTER_BUFFER_SIZE + MAX_ENCODED];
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

void start_spooler_job() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        printer.spooler_failed = true;
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
    // The spooler's own chatter must not land on the reader's screen.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char program[] = "lp";
    char silent[] = "-s";
    char* const argv[] = {program, silent, nullptr};
    pid_t child = -1;
    int failed = posix_spawnp(&child, SPOOLER_PROGRAM, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[0]);
    if (failed != 0) {
        close(ends[1]);
        printer.spooler_failed = true;
        return;
    }
    printer.spooler = child;
    printer.fd = ends[1];
}

void hand_over_spooler_job() {
    if (printer.spooler < 0) return;
    flush_pending();
    close(printer.fd);
    printer.fd = -1;
    while (waitpid(printer.spooler, nullptr, 0) < 0 && errno == EINTR) {}
    printer.spooler = -1;
}

void append_pending(unsigned char byte) {
    if (printer.kind == binding::SPOOLER && byte >= 0x80) {
        // The spooler's text filter reads UTF-8: send what the screen shows.
        char32_t glyph = CP437_GLYPHS[byte];
        if (glyph < 0x800) {
            printer.pending[printer.pending_count++] = static_cast<char>(0xC0 | (glyph >> 6));
        } else {
            printer.pending[printer.pending_count++] = static_cast<char>(0xE0 | (glyph >> 12));
            printer.pending[printer.pending_count++] = static_cast<char>(0x80 | ((glyph >> 6) & 0x3F));
        }
        printer.pending[printer.pending_count++] = static_cast<char>(0x80 | (glyph & 0x3F));
        return;
    }
    printer.pending[printer.pending_count++] = static_cast<char>(byte);
}

// Bytes are taken: the binding is live (a spooler job started if need be).
bool taking_bytes() {
    if (printer.kind == binding::NONE) return false;
    if (printer.kind == binding::SPOOLER && printer.spooler < 0) {
        if (printer.spooler_failed) return false;
        start_spooler_job();
        return printer.spooler >= 0;
    }
    return true;
}

bool ends_line(unsigned char byte) { return byte == '\n' || byte == '\f'; }
constexpr char LINE_ENDS[] = "\n\f";

void put_pending(unsigned char byte) {
    append_pending(byte);
    if (printer.pending_count >= PRINTER_BUFFER_SIZE) {
        flush_pending();
    } else if (ends_line(byte)) {
        line_complete();
    }
}

void rebind(binding kind) {
    printer_unbind();
    signal(SIGPIPE, SIG_IGN);
    printer.kind = kind;
}

}  // namespace

int printer_bind_at_startup(const char*) {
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

void printer_begin_printout(const char*) {}

bool printer_end_printout(char* failure, size_t size) {
    printer_flush();
    if (size > 0) failure[0] = '\0';
    return true;
}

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
        hand_over_spooler_job();
    } else if (printer.kind == binding::DESCRIPTOR) {
        raw_printer_unbind();
    }
    printer.kind = binding::NONE;
    printer.fd = -1;
    printer.sink = nullptr;
    printer.spooler_failed = false;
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
    if (printer.kind == binding::SPOOLER) {
        for (; *p != '\0'; ++p) put_pending(static_cast<unsigned char>(*p));
        return p;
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

bool printer_job_open() { return printer.kind == binding::SPOOLER && printer.spooler >= 0; }

int printer_idle_after_ms() { return printer_job_open() ? SPOOLER_IDLE_MS : -1; }

void printer_idle() {
    if (printer_job_open()) hand_over_spooler_job();
}
