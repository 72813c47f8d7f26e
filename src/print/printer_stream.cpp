/*
 * Takes code page 437 bytes one at a time and delivers them to the current binding: a descriptor,
 * an lp process fed through a pipe, or a caller's string. One static printer_state holds
 * everything, so binding anew ends the binding before it. Bytes gather in pending and leave
 * through flush_pending. An lp job starts with the first byte put and lasts until printer_idle or
 * printer_unbind. A binding has to come first, since bytes put while nothing is bound are dropped.
 */
#include "print/printer_stream.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "screen/cp437.h"

extern char** environ;

namespace {

enum class binding { NONE, DESCRIPTOR, SPOOLER, CAPTURE };

constexpr int PRINTER_HANDLE = 4;
constexpr size_t FLUSH_AT = 512;
constexpr size_t MAX_ENCODED = 3;  // UTF-8 of a code page 437 glyph
constexpr char SPOOLER_PROGRAM[] = "lp";

struct printer_state {
    binding kind = binding::NONE;
    int fd = -1;
    std::string* sink = nullptr;
    pid_t spooler = -1;      // running spooler job
    // Set when the pipe or the spawn fails; later bytes are then dropped instead of each trying a
    // new start, until printer_unbind clears it.
    bool spooler_failed = false;
    // A byte is added only while pending_count is at most 511, so a three-byte glyph ends at 514
    // of the 515 places.
    char pending[FLUSH_AT + MAX_ENCODED];
    size_t pending_count = 0;
};

printer_state printer;

// Writes everything or drops what cannot be written; retries short writes.
void write_out(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t done = write(fd, bytes, count);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return;
        bytes += done;
        count -= static_cast<size_t>(done);
    }
}

void flush_pending() {
    if (printer.pending_count == 0) return;
    if (printer.kind == binding::CAPTURE) {
        printer.sink->append(printer.pending, printer.pending_count);
    } else if (printer.fd >= 0) {
        write_out(printer.fd, printer.pending, printer.pending_count);
    }
    // Emptied even when write_out gave up: the bytes are not tried again and the buffer cannot
    // overrun.
    printer.pending_count = 0;
}

void start_spooler_job() {
    int ends[2];
    // Close-on-exec keeps the write end out of lp, which would otherwise never see its input end.
    // The dup2 copy on descriptor 0 stays open across the exec.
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
    // With the read end held by lp alone, a write after lp has exited fails with EPIPE instead of
    // blocking on a full pipe.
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
    // Closing is what tells lp its input is complete, so it comes after the flush and before
    // waitpid; otherwise each process would wait for the other.
    close(printer.fd);
    printer.fd = -1;
    while (waitpid(printer.spooler, nullptr, 0) < 0 && errno == EINTR) {
    }
    printer.spooler = -1;
}

void append_pending(unsigned char byte) {
    if (printer.kind == binding::SPOOLER && byte >= 0x80) {
        // The spooler's text filter reads UTF-8: send what the screen shows.
        char32_t glyph = CP437_GLYPHS[byte];
        // Two bytes below 0x800, else three: 0x82 is U+00E9 and becomes C3 A9, 0xC4 is U+2500 and
        // becomes E2 94 80.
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

void rebind(binding kind) {
    printer_unbind();
    signal(SIGPIPE, SIG_IGN);
    printer.kind = kind;
}

}  // namespace

void printer_bind_at_startup() {
    int flags = fcntl(PRINTER_HANDLE, F_GETFL);
    if (flags != -1 && (flags & O_ACCMODE) != O_RDONLY) {
        rebind(binding::DESCRIPTOR);
        printer.fd = PRINTER_HANDLE;
        fcntl(PRINTER_HANDLE, F_SETFD, FD_CLOEXEC);
        return;
    }
    rebind(binding::SPOOLER);
}

// Takes over fd: printer_unbind closes it.
void printer_bind_fd(int fd) {
    rebind(binding::DESCRIPTOR);
    printer.fd = fd;
}

void printer_bind_capture(std::string* sink) {
    rebind(binding::CAPTURE);
    printer.sink = sink;
}

void printer_unbind() {
    // Must run while kind, fd and sink still describe the old binding, because flush_pending
    // chooses its destination by them.
    flush_pending();
    if (printer.kind == binding::SPOOLER) {
        hand_over_spooler_job();
    } else if (printer.kind == binding::DESCRIPTOR && printer.fd >= 0) {
        close(printer.fd);
    }
    printer.kind = binding::NONE;
    printer.fd = -1;
    printer.sink = nullptr;
    printer.spooler_failed = false;
}

void printer_put_byte(unsigned char byte) {
    if (printer.kind == binding::NONE) return;
    if (printer.kind == binding::SPOOLER && printer.spooler < 0) {
        if (printer.spooler_failed) return;
        start_spooler_job();
        if (printer.spooler < 0) return;
    }
    append_pending(byte);
    // Tested after a whole glyph is in, so a flush never splits a UTF-8 sequence.
    if (byte == '\n' || byte == '\f' || printer.pending_count >= FLUSH_AT) flush_pending();
}

void printer_put_text(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) printer_put_byte(static_cast<unsigned char>(*p));
}

bool printer_job_open() { return printer.kind == binding::SPOOLER && printer.spooler >= 0; }

void printer_idle() {
    if (printer_job_open()) hand_over_spooler_job();
}
