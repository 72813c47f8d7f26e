#include "platform/deliveries/printer_raw.h"

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/clock/clock.h"
#include "platform/clock/descriptor_wait.h"
#include "platform/system_calls/system_calls.h"
#include "screen/backend.h"  // backend_wait_key_or_writable only

namespace {

// The abort's own bytes and the end of the run get this long on a device that
// takes nothing.
constexpr int OFFER_MS = 1000;
// What poll's "writable" promises a blocking write will take without waiting: a
// free page on a pipe; a terminal reports room once its queue is under 256 bytes.
constexpr size_t BLOCKING_PIECE = PIPE_BUF;
constexpr size_t TERMINAL_PIECE = 256;
constexpr unsigned int CONTROLLING_TTY_MAJOR = 5;  // /dev/tty
constexpr unsigned int CONTROLLING_TTY_MINOR = 0;
constexpr int STANDARD_STREAMS[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};

enum class wait_result { WRITABLE, KEY, LATE };

struct raw_printer_state {
    int fd = -1;   // the descriptor bound
    int out = -1;  // where the bytes are written: fd, or a non-blocking opening of its pipe
    bool gathers = false;
    bool blocks = false;  // out blocks: poll before each write, and write no more than a piece
    size_t piece = BLOCKING_PIECE;
    bool held = false;
    long long deadline_ms = -1;  // after a stop: writes give up then
    char pending[PRINTER_BUFFER_SIZE];
    size_t written = 0;  // of pending
    size_t count = 0;
    failure write_refused;  // the first write refused since the binding: its error, or that it took nothing
};

raw_printer_state raw;
bool keyboard_present = true;

bool watching_keys() { return keyboard_present && raw.deadline_ms < 0; }

// A pipe or FIFO opened afresh, non-blocking: waits happen in poll while the
// descriptor the program was given (shared with whoever started it) keeps its
// own mode.
int open_nonblocking(int fd) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return sys_open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
}

// Waits until the device can take more, a key comes (when watched: the
// backend watches its own keyboard) or the deadline passes.
wait_result wait_for_room(bool watch) {
    pollfd printer{raw.out, POLLOUT, 0};
    if (sys_poll(&printer, 1, 0) > 0) return wait_result::WRITABLE;
    if (watch) {
        int waited = backend_wait_key_or_writable(raw.out, raw.deadline_ms);
        if (waited == BACKEND_KEY_WAITING) return wait_result::KEY;
        return waited == BACKEND_WRITABLE ? wait_result::WRITABLE : wait_result::LATE;
    }
    for (;;) {
        descriptor_event event = wait_descriptors(raw.out, -1, raw.deadline_ms);
        if (event == descriptor_event::TIME_UP) return wait_result::LATE;
        if (event != descriptor_event::INTERRUPTED) return wait_result::WRITABLE;
    }
}

void drop_pending() {
    raw.written = 0;
    raw.count = 0;
}

// Writes what is pending, retrying short and interrupted writes; a failed write
// drops it. A key that comes while the device keeps the write waiting leaves the
// rest held.
void deliver(bool watch) {
    while (raw.written < raw.count) {
        bool polled = !raw.gathers && raw.blocks;
        wait_result waited = polled ? wait_for_room(watch) : wait_result::WRITABLE;
        if (waited == wait_result::KEY) {
            raw.held = true;
            return;
        }
        if (waited == wait_result::LATE) break;
        size_t size = raw.count - raw.written;
        if (polled && size > raw.piece) size = raw.piece;
        ssize_t done = sys_write(raw.out, raw.pending + raw.written, size);
        if (done > 0) {
            raw.written += static_cast<size_t>(done);
        } else if (done < 0 && errno == EINTR) {
            continue;
        } else if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            waited = wait_for_room(watch);
            if (waited == wait_result::KEY) {
                raw.held = true;
                return;
            }
            if (waited == wait_result::LATE) break;
        } else {
            if (!failure_known(raw.write_refused)) {
                raw.write_refused = write_failure(nullptr, nullptr, done < 0 ? errno : 0);
            }
            break;
        }
    }
    drop_pending();
}

// The bytes at text before its first line end or string end, looked for no
// further than room: a line longer than the buffer is read once, piece by
// piece, never to its end for every piece.
size_t line_run(const char* text, size_t room) {
    size_t length = strnlen(text, room);
    const void* line_feed = std::memchr(text, '\n', length);
    if (line_feed != nullptr) length = static_cast<size_t>(static_cast<const char*>(line_feed) - text);
    const void* form_feed = std::memchr(text, '\f', length);
    if (form_feed != nullptr) length = static_cast<size_t>(static_cast<const char*>(form_feed) - text);
    return length;
}

void append(unsigned char byte) { raw.pending[raw.count++] = static_cast<char>(byte); }

bool ends_line(unsigned char byte) { return byte == '\n' || byte == '\f'; }

// When the bytes given reach the descriptor, the last of them just taken:
// each complete line at once (a regular file gathers lines instead), and
// whatever the buffer holds once it is full.
bool delivers_now(unsigned char last) {
    return (ends_line(last) && !raw.gathers) || raw.count == PRINTER_BUFFER_SIZE;
}

}  // namespace

bool raw_printer_is_own_terminal(int fd) {
    struct stat printer;
    if (!sys_isatty(fd) || sys_fstat(fd, &printer) != 0) return false;
    if (major(printer.st_rdev) == CONTROLLING_TTY_MAJOR && minor(printer.st_rdev) == CONTROLLING_TTY_MINOR) {
        return true;
    }
    for (int standard : STANDARD_STREAMS) {
        struct stat info;
        if (sys_fstat(standard, &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == printer.st_rdev) return true;
    }
    return false;
}

void raw_printer_bind(int fd) {
    raw_printer_unbind();
    raw.fd = fd;
    raw.out = fd;
    raw.write_refused = failure{};
    struct stat info;
    bool known = sys_fstat(fd, &info) == 0;
    raw.gathers = known && S_ISREG(info.st_mode);
    if (known && S_ISFIFO(info.st_mode)) {
        int own = open_nonblocking(fd);
        if (own >= 0) raw.out = own;
    }
    int flags = sys_fcntl(raw.out, F_GETFL, 0);
    raw.blocks = flags == -1 || (flags & O_NONBLOCK) == 0;
    raw.piece = sys_isatty(raw.out) ? TERMINAL_PIECE : BLOCKING_PIECE;
}

void raw_printer_unbind() {
    if (raw.fd < 0) return;
    raw.held = false;
    raw.deadline_ms = keyboard_present ? now_ms() + OFFER_MS : -1;
    deliver(false);
    if (raw.out != raw.fd) sys_close(raw.out);
    sys_close(raw.fd);
    raw.fd = -1;
    raw.out = -1;
    raw.deadline_ms = -1;
}

void raw_printer_set_keyboard(bool present) { keyboard_present = present; }

failure raw_printer_write_failure() { return raw.write_refused; }

const char* raw_printer_put_text(const char* text) {
    const char* p = text;
    while (*p != '\0' && !raw.held) {
        size_t room = PRINTER_BUFFER_SIZE - raw.count;
        size_t run = line_run(p, room);
        if (run >= room) {
            // A line longer than the buffer goes out in pieces of its size.
            std::memcpy(raw.pending + raw.count, p, room);
            raw.count += room;
            p += room;
            deliver(watching_keys());
            continue;
        }
        std::memcpy(raw.pending + raw.count, p, run);
        raw.count += run;
        p += run;
        if (*p == '\0') break;
        unsigned char line_end = static_cast<unsigned char>(*p++);
        append(line_end);
        if (delivers_now(line_end)) deliver(watching_keys());
    }
    return p;
}

void raw_printer_put_byte(unsigned char byte) {
    if (raw.count == PRINTER_BUFFER_SIZE) return;  // only while held: the caller takes the key first
    append(byte);
    if (raw.held) return;
    if (delivers_now(byte)) deliver(watching_keys());
}

void raw_printer_flush() {
    if (raw.held) return;
    deliver(watching_keys());
    raw.deadline_ms = -1;
}

bool raw_printer_held() { return raw.held; }

void raw_printer_resume() {
    if (!raw.held) return;
    raw.held = false;
    deliver(watching_keys());
}

void raw_printer_stop_printout() {
    if (raw.held) {
        raw.held = false;
        drop_pending();
    }
    raw.deadline_ms = keyboard_present ? now_ms() + OFFER_MS : -1;
}

bool raw_printer_handle_writable(int fd) {
    int flags = sys_fcntl(fd, F_GETFL, 0);
    return flags != -1 && (flags & O_ACCMODE) != O_RDONLY;
}

failure raw_printer_keep_from_children(int fd) {
    return sys_fcntl(fd, F_SETFD, FD_CLOEXEC) == 0 ? failure{} : call_failure(nullptr, "fcntl", errno);
}

failure raw_printer_ignore_broken_pipe() {
    return sys_signal_disposition(SIGPIPE, SIG_IGN) == 0 ? failure{} : call_failure(nullptr, "signal", errno);
}
