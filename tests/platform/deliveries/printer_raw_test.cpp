// The raw binding on real descriptors: pipes, FIFOs, terminals and regular
// files; a non-blocking descriptor; a device that takes nothing at an abort and
// at the end; the program's own terminal refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/report.h"
#include "platform/headless/headless_backend.h"
#include "platform/deliveries/printer_raw.h"
#include "print/printer_stream.h"
#include "screen/screen_helpers.h"
#include "support/fake_clock.h"
#include "support/test_printers.h"
#include "support/test_support.h"

namespace {

// Where the fake clock starts: far from 0, which a deadline never is.
constexpr long long START_MS = 1'000'000;

// Reads from fd until want bytes came, or nothing more comes for a while (a
// terminal hands bytes on a moment after they were written).
std::string read_up_to(int fd, size_t want) {
    std::string got;
    char buffer[4096];
    while (got.size() < want) {
        pollfd readable{fd, POLLIN, 0};
        if (poll(&readable, 1, 2000) <= 0) break;
        ssize_t n = read(fd, buffer, std::min(sizeof buffer, want - got.size()));
        if (n <= 0) break;
        got.append(buffer, size_t(n));
    }
    return got;
}

// What fd holds right now, without waiting.
std::string read_now(int fd) {
    std::string got;
    char buffer[4096];
    pollfd readable{fd, POLLIN, 0};
    while (poll(&readable, 1, 0) > 0 && (readable.revents & POLLIN) != 0) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, size_t(n));
    }
    return got;
}

// A pseudo-terminal in raw mode: the printer writes to the terminal side, the
// test reads what arrives on the other.
struct test_pty {
    int master = -1;
    int terminal = -1;
};

test_pty open_pty() {
    test_pty pty;
    pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) return pty;
    pty.terminal = open(ptsname(pty.master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios modes;
    if (pty.terminal >= 0 && tcgetattr(pty.terminal, &modes) == 0) {
        cfmakeraw(&modes);
        tcsetattr(pty.terminal, TCSANOW, &modes);
    }
    return pty;
}

// One kind of device: the descriptor the printer writes to and where the test
// reads what came.
struct device {
    int printer = -1;
    int reader = -1;
    int extra = -1;  // closed at the end
};

device pipe_device(bool nonblocking) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return {};
    if (nonblocking) fcntl(ends[1], F_SETFL, O_NONBLOCK);
    return {ends[1], ends[0]};
}

device fifo_device() {
    if (mkfifo("printer.fifo", 0600) != 0) return {};
    int reader = open("printer.fifo", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int printer = open("printer.fifo", O_WRONLY | O_CLOEXEC);
    return {printer, reader};
}

device terminal_device() {
    test_pty pty = open_pty();
    return {pty.terminal, pty.master};
}

device socket_device() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return {};
    shutdown(ends[0], SHUT_RD);
    return {ends[0], ends[1]};
}

struct device_case {
    const char* what;
    device (*open)();
};

const device_case LINE_DEVICES[] = {
    {"a pipe", [] { return pipe_device(false); }},
    {"a non-blocking pipe", [] { return pipe_device(true); }},
    {"a FIFO", fifo_device},
    {"another terminal (a serial printer)", terminal_device},
    {"a socket", socket_device},
};

class RawPrinter : public reader_test {
  protected:
    void TearDown() override {
        printer_set_keyboard(true);
        printer_bind_capture(&printed);
        reader_test::TearDown();
    }
};

TEST_F(RawPrinter, EachLineIsWrittenBeforeTheNextKeyTest) {
    for (const device_case& c : LINE_DEVICES) {
        SCOPED_TRACE(c.what);
        device d = c.open();
        ASSERT_GE(d.printer, 0);
        printer_bind_fd(d.printer);
        printer_put_text("      first");
        EXPECT_EQ(read_now(d.reader), "") << "an unfinished line is held";
        printer_put_text("\r\n");
        EXPECT_EQ(read_up_to(d.reader, 13), "      first\r\n") << "the line is out without a flush";
        printer_put_byte('\f');
        EXPECT_EQ(read_up_to(d.reader, 1), "\f") << "a form feed ends a line too";
        printer_put_text("      a\r\n      b\r\n\f");
        EXPECT_EQ(read_up_to(d.reader, 19), "      a\r\n      b\r\n\f");
        printer_unbind();
        close(d.reader);
        unlink("printer.fifo");
    }
}

TEST_F(RawPrinter, ARegularFileGathersLinesUntilTheFlush) {
    int file = open("printout.prn", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    struct stat info;
    printer_bind_fd(file);
    const std::string lines = "      first\r\n\f      second\r\n";
    printer_put_text(lines.c_str());
    ASSERT_EQ(stat("printout.prn", &info), 0);
    EXPECT_EQ(info.st_size, 0) << "lines share one write";
    printer_flush();
    ASSERT_EQ(stat("printout.prn", &info), 0);
    EXPECT_EQ(size_t(info.st_size), lines.size());
    printer_unbind();
}

// A descriptor whose description is non-blocking (shared with whoever started
// the program) is waited on: nothing is dropped when the printer is slow. A
// blocking one keeps its mode while the printer stream waits on it.
TEST_F(RawPrinter, ANonBlockingPrinterIsWaitedOnAndModesAreLeftAlone) {
    std::string sent;
    for (int i = 0; i < 150; ++i) sent += "      line " + std::to_string(i) + " for a slow printer\r\n";
    for (bool nonblocking : {true, false}) {
        SCOPED_TRACE(nonblocking ? "non-blocking" : "blocking");
        test_printer printer(printer_speed::THROTTLED);
        int flags = fcntl(printer.write_end(), F_GETFL);
        if (nonblocking) fcntl(printer.write_end(), F_SETFL, flags | O_NONBLOCK);
        int before = fcntl(printer.write_end(), F_GETFL);
        printer_bind_fd(printer.write_end());
        EXPECT_EQ(printer_put_text(sent.c_str()), sent.c_str() + sent.size());
        EXPECT_FALSE(printer_held());
        EXPECT_EQ(fcntl(printer.write_end(), F_GETFL), before) << "the description's mode is as it was";
        printer_unbind();
        EXPECT_TRUE(printer.received() == sent);
    }
}

// A write the printer keeps waiting stops when a key comes: the rest of the
// text is handed back, the rest of the line held until the key is taken.
struct held_case {
    const char* what;
    std::string text;
    size_t taken;  // where the rest handed back starts
};

const std::string LONG_LINE = std::string(PRINTER_BUFFER_SIZE + 5000, 'l') + "\r\n";

const held_case HELD_CASES[] = {
    {"at the line end that had to wait", "      waiting line\r\n      next line\r\n", 20},
    {"at a piece of a line longer than the buffer", LONG_LINE, PRINTER_BUFFER_SIZE},
    {"at a form feed", "\f      next line\r\n", 1},
};

TEST_F(RawPrinter, AKeyHoldsTheRestOfAWaitingLine) {
    for (const held_case& c : HELD_CASES) {
        SCOPED_TRACE(c.what);
        headless_reset();
        test_printer printer(printer_speed::STALLED);
        std::string filler(PRINTER_PIPE_SIZE, 'f');
        ASSERT_EQ(write(printer.write_end(), filler.data(), filler.size()), PRINTER_PIPE_SIZE);
        printer_bind_fd(printer.write_end());
        headless_feed_keys("x");
        const char* rest = printer_put_text(c.text.c_str());
        EXPECT_TRUE(printer_held());
        EXPECT_EQ(size_t(rest - c.text.c_str()), c.taken);
        EXPECT_EQ(read_key(), 'x');
        printer_flush();
        EXPECT_TRUE(printer_held()) << "a flush leaves a held rest alone";
        printer_stop_printout();
        EXPECT_FALSE(printer_held());
        printer_flush();
        printer_unbind();
        EXPECT_TRUE(printer.received() == filler) << "the held rest was dropped";
    }
}

TEST_F(RawPrinter, AHeldLineGoesOnOnceTheKeyIsTaken) {
    test_printer printer(printer_speed::STALLED);
    std::string filler(PRINTER_PIPE_SIZE, 'f');
    ASSERT_EQ(write(printer.write_end(), filler.data(), filler.size()), PRINTER_PIPE_SIZE);
    printer_bind_fd(printer.write_end());
    headless_feed_keys("x");
    printer_put_text("      held line\r\n");
    ASSERT_TRUE(printer_held());
    EXPECT_EQ(read_key(), 'x');
    printer.speed_up();  // the printer takes bytes again
    printer_resume();
    EXPECT_FALSE(printer_held());
    printer_unbind();
    EXPECT_EQ(printer.received(), filler + "      held line\r\n");
}

// A printer that takes nothing: after a stop the abort's bytes, and at the end
// what is pending, are offered for a second of the clock and then dropped;
// without a keyboard (--print) the end waits as long as the printer needs. On
// the fake clock: a second passes only where the binding waits with a deadline.
struct stall_case {
    const char* what;
    bool keyboard;
    bool stop;           // the printout is stopped (else the binding ends)
    bool printer_wakes;  // the printer starts reading once the binding waits without a deadline
    bool bytes_taken;
    long long clock_ms;  // how far the binding's waits moved the clock
};

const stall_case STALL_CASES[] = {
    {"stopped: the abort's bytes", true, true, false, false, OFFER_TIME.count()},
    {"the end of the run", true, false, false, false, OFFER_TIME.count()},
    {"the end of a run without a keyboard", false, false, true, true, 0},
};

TEST_F(RawPrinter, APrinterThatTakesNothingHoldsNothingForLong) {
    for (const stall_case& c : STALL_CASES) {
        SCOPED_TRACE(c.what);
        printer_set_keyboard(c.keyboard);
        test_printer printer(printer_speed::STALLED);
        std::string filler(PRINTER_PIPE_SIZE, 'f');
        ASSERT_EQ(write(printer.write_end(), filler.data(), filler.size()), PRINTER_PIPE_SIZE);
        printer_bind_fd(printer.write_end());
        fake_clock_start(START_MS);
        std::thread waker;
        if (c.printer_wakes) {
            waker = std::thread([&printer] {
                while (fake_clock_unlimited_waits() == 0) std::this_thread::yield();
                printer.speed_up();
            });
        }
        std::string last;
        if (c.stop) {
            last = "\r\n\f";
            printer_stop_printout();
            for (char byte : last) printer_put_byte(static_cast<unsigned char>(byte));
            printer_flush();
        } else {
            last = "      a line the printer never gets to";
            printer_put_text(last.c_str());
        }
        printer_unbind();
        long long moved = fake_clock_now() - START_MS;
        fake_clock_stop();
        if (waker.joinable()) waker.join();
        EXPECT_EQ(printer.received(), c.bytes_taken ? filler + last : filler);
        EXPECT_EQ(moved, c.clock_ms);
        printer_set_keyboard(true);
    }
}

// The printer on the program's own terminal would write over the screen.
struct terminal_case {
    const char* what;
    int standard;  // the stream that is the terminal: 0, 1 or 2
    bool same_terminal;
    bool refused;
};

const terminal_case TERMINAL_CASES[] = {
    {"the terminal of standard input", STDIN_FILENO, true, true},
    {"the terminal of standard output", STDOUT_FILENO, true, true},
    {"the terminal of standard error", STDERR_FILENO, true, true},
    {"another terminal", STDIN_FILENO, false, false},
};

constexpr char OWN_TERMINAL_MESSAGE[] =
    "tarvix-manual: file descriptor 4 is this terminal; the printout would be written over the screen\n";

// In a child: the standard stream on one terminal, fd 4 on it or on another,
// start-up's verdict as the exit status and its message through a pipe.
TEST_F(RawPrinter, TheProgramsOwnTerminalIsRefusedAtStart) {
    for (const terminal_case& c : TERMINAL_CASES) {
        SCOPED_TRACE(c.what);
        test_pty own = open_pty();
        test_pty other = open_pty();
        ASSERT_GE(own.terminal, 0);
        ASSERT_GE(other.terminal, 0);
        int messages[2];
        ASSERT_EQ(pipe2(messages, O_CLOEXEC), 0);
        pid_t child = fork();
        if (child == 0) {
            int printer = open(ptsname(c.same_terminal ? own.master : other.master), O_WRONLY | O_NOCTTY);
            dup2(own.terminal, c.standard);
            dup2(printer, 4);
            if (c.standard != STDERR_FILENO) dup2(messages[1], STDERR_FILENO);
            int status = printer_start(nullptr);
            bool bound_to_printer = fcntl(4, F_GETFD) != -1;
            _exit(status == 0 && bound_to_printer ? 0 : status);
        }
        close(messages[1]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // On the terminal itself when it is standard error.
        int said_on = c.standard == STDERR_FILENO ? own.master : messages[0];
        std::string said = read_up_to(said_on, c.refused ? sizeof OWN_TERMINAL_MESSAGE - 1 : 0);
        if (!c.refused) said = read_now(said_on);
        close(messages[0]);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.refused ? 2 : 0);
        EXPECT_EQ(said, c.refused ? OWN_TERMINAL_MESSAGE : "");
        for (int fd : {own.master, own.terminal, other.master, other.terminal}) close(fd);
    }
}

TEST_F(RawPrinter, OnlyATerminalCanBeTheProgramsOwn) {
    // /dev/null as both the printer and standard output is no terminal.
    int null_printer = open("/dev/null", O_WRONLY | O_CLOEXEC);
    int saved = dup(STDOUT_FILENO);
    int null_out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(null_printer, 0);
    dup2(null_out, STDOUT_FILENO);
    EXPECT_FALSE(raw_printer_is_own_terminal(null_printer));
    dup2(saved, STDOUT_FILENO);
    for (int fd : {saved, null_out, null_printer}) close(fd);
    // /dev/tty is the controlling terminal whichever it is.
    int tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) {
        EXPECT_TRUE(raw_printer_is_own_terminal(tty));
        close(tty);
    }
}

}  // namespace
