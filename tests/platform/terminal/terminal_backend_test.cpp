// The terminal backend on a pseudo-terminal: a child process takes the pty's
// slave as its terminal and runs the commands the test sends it over a pipe;
// the test types into the master and reads what the child drew.
#include "platform/terminal/terminal_backend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/report.h"
#include "platform/system_calls/posix_files.h"
#include "platform/system_calls/system_calls.h"
#include "print/printer_stream.h"
#include "grid/console.h"

namespace {

constexpr int REPLY_TIMEOUT_MS = 5000;
const char PATTERN[] = "\x1B]0;PWNED\x07\x9B\xCD";  // would retitle a terminal if sent raw

struct child_setup {
    const char* term;
    const char* locale;
    int rows;
    int columns;
    bool controlling_terminal;  // the pty raises SIGINT, SIGWINCH, SIGHUP for it
    int fail_kind = -1;         // from terminal_open on, call fail_nth of this kind fails with fail_error
    long fail_nth = 0;
    int fail_error = 0;
    bool errors_to_test = false;  // standard error to pty_child::errors (else the test's own)
};

constexpr child_setup XTERM_256 = {"xterm-256color", "C.UTF-8", 25, 80, true};

// Commands the child carries out, each answered with one byte.
constexpr char GET_KEY = 'g';         // the key byte
constexpr char KEY_WAITING = 'w';     // '1' or '0'
constexpr char INPUT_ENDED = 'i';     // '1' once standard input ended, else '0'
constexpr char AFTER_INPUT = 'p';     // waits for input on the terminal, then as KEY_WAITING
constexpr char ECHO_KEYS = 'e';       // from now on every key byte, without end
constexpr char PRINT_LINE = 'l';      // a printout of one line to the print spooler, answered with 'L'
constexpr char TO_BACKGROUND = 'b';   // another process group takes the terminal, answered with 'B'
constexpr char CRASH_ON_WRITE = 's';  // writes to a page it may not write (SIGSEGV)
constexpr char CRASH_ON_STACK = 'o';  // recurses until the stack runs out (SIGSEGV)
constexpr char CRASH_ON_ABORT = 'a';  // abort() (SIGABRT)
constexpr char CLOSE_TERMINAL = 'x';  // terminal_close, answered with 'C'
constexpr char COUNT_CALLS = 'c';     // the system calls made so far: CALL_KINDS longs
constexpr int COMMAND_FD = 10;        // clear of the printer's descriptor 4

// The test's own writes, outside the system-call seam: a failure the child is
// set to meet is never one of them.
void write_all(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
}

void reply(char byte) { write_all(3, &byte, 1); }

void draw_pattern() {
    console_reset();
    set_text_position(1, 1);
    out_chars(PATTERN, sizeof(PATTERN) - 1);
    set_text_position(2, 1);
    set_text_color(14);
    set_background_color(4);
    out_text("Y");
    show_cursor(0);
}

// Each call takes another kilobyte of stack; the depth is beyond any stack.
int recurse(volatile char* previous, long depth) {
    volatile char frame[1024];
    frame[0] = previous != nullptr ? previous[0] : 1;
    if (depth == 0) return frame[0];
    return recurse(frame, depth - 1) + frame[1];
}

void crash_on_write() {
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) _exit(4);
    *static_cast<volatile char*>(page) = 1;
}

// A sleeping process in a group of its own becomes the terminal's foreground
// group, as when a shell puts the reader in the background.
void go_to_background() {
    pid_t other = fork();
    if (other == 0) {
        setpgid(0, 0);
        sleep(30);
        _exit(0);
    }
    setpgid(other, other);
    sigset_t stop_on_output;
    sigemptyset(&stop_on_output);
    sigaddset(&stop_on_output, SIGTTOU);
    sigprocmask(SIG_BLOCK, &stop_on_output, nullptr);
    if (tcsetpgrp(0, other) != 0) _exit(5);
    sigprocmask(SIG_UNBLOCK, &stop_on_output, nullptr);
}

// Standard input and output on the pty's slave, replies on descriptor 3,
// commands on COMMAND_FD, nothing on the printer's descriptor 4.
[[noreturn]] void run_child(const child_setup& setup, int slave, int command_pipe, int reply_pipe, int errors) {
    constexpr int OUT_OF_THE_WAY = 20;
    int terminal = fcntl(slave, F_DUPFD, OUT_OF_THE_WAY);
    int commands_in = fcntl(command_pipe, F_DUPFD, OUT_OF_THE_WAY);
    int replies_out = fcntl(reply_pipe, F_DUPFD, OUT_OF_THE_WAY);
    close(slave);
    close(command_pipe);
    close(reply_pipe);
    setsid();
    if (setup.controlling_terminal) ioctl(terminal, TIOCSCTTY, 0);
    dup2(terminal, 0);
    dup2(terminal, 1);
    dup2(replies_out, 3);
    if (errors >= 0) dup2(errors, 2);
    int commands = dup2(commands_in, COMMAND_FD);
    close(terminal);
    close(commands_in);
    close(replies_out);
    close(4);
    setenv("TERM", setup.term, 1);
    setenv("LC_ALL", setup.locale, 1);
    unsetenv("ESCDELAY");
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    draw_pattern();
    if (setup.fail_kind >= 0) system_call_fail_at(setup.fail_kind, setup.fail_nth, setup.fail_error);
    if (failure refused = terminal_open(); failure_known(refused)) {
        report_terminal_refused(refused);
        reply('F');
        _exit(2);
    }
    reply('R');
    for (;;) {
        char command;
        ssize_t n = read(commands, &command, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(0);
        switch (command) {
            case GET_KEY:
                reply(static_cast<char>(get_key_byte()));
                break;
            case AFTER_INPUT: {
                pollfd input{0, POLLIN, 0};
                poll(&input, 1, REPLY_TIMEOUT_MS);
                reply(key_waiting() ? '1' : '0');
                break;
            }
            case KEY_WAITING:
                reply(key_waiting() ? '1' : '0');
                break;
            case CLOSE_TERMINAL:
                terminal_close();
                reply('C');
                break;
            case COUNT_CALLS: {
                long counts[CALL_KINDS];
                for (int kind = 0; kind < CALL_KINDS; ++kind) counts[kind] = system_call_count(kind);
                write_all(3, counts, sizeof counts);
                break;
            }
            case INPUT_ENDED:
                reply(terminal_input_ended() ? '1' : '0');
                break;
            case PRINT_LINE: {
                printer_bind_spooler();
                printer_begin_printout("Tarvix User Manual: One");
                printer_put_text("      printed line\r\n");
                failure why;
                reply(printer_end_printout(&why) ? 'L' : 'F');
                break;
            }
            case TO_BACKGROUND:
                go_to_background();
                reply('B');
                break;
            case CRASH_ON_WRITE:
                crash_on_write();
                _exit(6);
            case CRASH_ON_STACK:
                _exit(recurse(nullptr, 1L << 30));
            case CRASH_ON_ABORT:
                std::abort();
            case ECHO_KEYS:
                for (;;) reply(static_cast<char>(get_key_byte()));
            default:
                _exit(3);
        }
    }
}

// One child on its own pty; killed and reaped when the test is done with it.
struct pty_child {
    pid_t pid = -1;
    int master = -1;
    int commands = -1;   // to the child
    int replies = -1;    // from the child
    std::string screen;  // everything the child sent to its terminal
    int status = 0;
    bool reaped = false;
    int slave = -1;  // kept open, so that the terminal's modes can be read after the child ends
    int errors = -1;  // the child's standard error, when the setup asks

    ~pty_child() {
        if (commands >= 0) close(commands);
        if (replies >= 0) close(replies);
        if (pid > 0 && !reaped) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
        if (errors >= 0) close(errors);
    }
};

void drain_master(pty_child* child) {
    char buffer[4096];
    ssize_t n = read(child->master, buffer, sizeof buffer);
    if (n > 0) {
        child->screen.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
        close(child->master);
        child->master = -1;
    }
}

// Waits for count reply bytes (fewer on time-out or when the child ends),
// keeping what the child draws meanwhile.
std::string read_replies(pty_child* child, size_t count) {
    std::string got;
    while (got.size() < count && child->replies >= 0) {
        pollfd fds[2] = {{child->replies, POLLIN, 0}, {child->master, POLLIN, 0}};
        int ready = poll(fds, child->master >= 0 ? 2 : 1, REPLY_TIMEOUT_MS);
        if (ready <= 0) break;
        if (child->master >= 0 && fds[1].revents) drain_master(child);
        if (fds[0].revents) {
            char byte;
            if (read(child->replies, &byte, 1) != 1) break;
            got += byte;
        }
    }
    return got;
}

// Reads the child's drawing until it contains text (or time runs out).
bool wait_for_screen(pty_child* child, const std::string& text) {
    while (child->screen.find(text) == std::string::npos && child->master >= 0) {
        pollfd fd{child->master, POLLIN, 0};
        if (poll(&fd, 1, REPLY_TIMEOUT_MS) <= 0) return false;
        drain_master(child);
    }
    return child->screen.find(text) != std::string::npos;
}

void send(pty_child* child, const std::string& bytes) { write_all(child->master, bytes.data(), bytes.size()); }

void command(pty_child* child, char c) { write_all(child->commands, &c, 1); }

std::string ask(pty_child* child, char c) {
    command(child, c);
    return read_replies(child, 1);
}

// Collects the rest of the child's drawing and its exit status: whatever the
// child still draws is read while it ends, so that it never waits on a full pty.
void wait_for_end(pty_child* child) {
    while (!child->reaped) {
        if (child->master < 0) {
            child->reaped = waitpid(child->pid, &child->status, 0) == child->pid;
            break;
        }
        if (waitpid(child->pid, &child->status, WNOHANG) == child->pid) {
            child->reaped = true;
            break;
        }
        pollfd fd{child->master, POLLIN, 0};
        if (poll(&fd, 1, 10) > 0) drain_master(child);
    }
    while (child->master >= 0) {
        pollfd fd{child->master, POLLIN, 0};
        if (poll(&fd, 1, 0) <= 0) break;
        drain_master(child);
    }
}

std::string read_file(const std::string& path) {
    std::string content;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return content;
    char buffer[256];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<size_t>(n));
    close(fd);
    return content;
}

// Until the child sleeps in a system call other than its read of commands: the
// key wait the last command began. False should the child end first.
bool wait_for_key_wait(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    char command_read[32];
    std::snprintf(command_read, sizeof command_read, "0 0x%x ", COMMAND_FD);
    for (;;) {
        std::string state = read_file(proc + "/stat");
        size_t after_name = state.rfind(')');
        if (after_name == std::string::npos || after_name + 2 >= state.size()) return false;
        if (state[after_name + 2] == 'Z') return false;
        std::string call = read_file(proc + "/syscall");
        if (state[after_name + 2] == 'S' && !call.empty() && call != "running\n" && call.rfind(command_read, 0) != 0) {
            return true;
        }
        sched_yield();
    }
}

// Starts the child and returns its first reply: 'R' once it has the terminal,
// 'F' when terminal_open failed.
std::string start_child(pty_child* child, const child_setup& setup) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(setup.rows);
    size.ws_col = static_cast<unsigned short>(setup.columns);
    int slave = -1;
    if (openpty(&child->master, &slave, nullptr, nullptr, &size) != 0) return "";
    int to_child[2];
    int from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) return "";
    int errors[2] = {-1, -1};
    if (setup.errors_to_test && pipe(errors) != 0) return "";
    std::fflush(nullptr);
    child->pid = fork();
    if (child->pid == 0) {
        close(child->master);
        close(to_child[1]);
        close(from_child[0]);
        if (errors[0] >= 0) close(errors[0]);
        run_child(setup, slave, to_child[0], from_child[1], errors[1]);
    }
    if (errors[1] >= 0) close(errors[1]);
    child->errors = errors[0];
    child->slave = slave;
    close(to_child[0]);
    close(from_child[1]);
    child->commands = to_child[1];
    child->replies = from_child[0];
    return read_replies(child, 1);
}

// Starts the child and waits until it has the terminal.
bool start(pty_child* child, const child_setup& setup) { return start_child(child, setup) == "R"; }

std::string bytes(const char* text) { return std::string(text); }

// --- Keys ---------------------------------------------------------------------

struct key_case {
    const char* name;
    std::string typed;
    std::string expected;
};

const key_case KEY_CASES[] = {
    {"Up, CSI", "\033[A", "\xE0\x48"},
    {"Up, SS3", "\033OA", "\xE0\x48"},
    {"Down", "\033[B", "\xE0\x50"},
    {"Down, SS3", "\033OB", "\xE0\x50"},
    {"Left", "\033[D", "\xE0\x4B"},
    {"Right, SS3", "\033OC", "\xE0\x4D"},
    {"PgUp", "\033[5~", "\xE0\x49"},
    {"PgDn", "\033[6~", "\xE0\x51"},
    {"Home, CSI H", "\033[H", "\xE0\x47"},
    {"Home, SS3 H", "\033OH", "\xE0\x47"},
    {"Home, CSI 1~", "\033[1~", "\xE0\x47"},
    {"Home, CSI 7~", "\033[7~", "\xE0\x47"},
    {"End, CSI F", "\033[F", "\xE0\x4F"},
    {"End, CSI 4~", "\033[4~", "\xE0\x4F"},
    {"End, SS3 F", "\033OF", "\xE0\x4F"},
    {"Insert", "\033[2~", "\xE0\x52"},
    {"Delete", "\033[3~", "\xE0\x53"},
    {"F1, SS3", "\033OP", std::string("\0\x3B", 2)},
    {"F4, SS3", "\033OS", std::string("\0\x3E", 2)},
    {"F1, CSI 11~", "\033[11~", std::string("\0\x3B", 2)},
    {"F5", "\033[15~", std::string("\0\x3F", 2)},
    {"F10", "\033[21~", std::string("\0\x44", 2)},
    {"F11", "\033[23~", std::string("\0\x85", 2)},
    {"F12", "\033[24~", std::string("\0\x86", 2)},
    {"keypad Enter in keypad mode", "\033OM", "\r"},
    {"CR", "\r", "\r"},
    {"LF", "\n", "\r"},
    {"DEL", "\x7f", "\b"},
    {"Ctrl-H", "\b", "\b"},
    {"Tab", "\t", "\t"},
    {"letter", "a", "a"},
    {"e acute in UTF-8", "\xC3\xA9", "\x82"},
    {"alpha in UTF-8", "\xCE\xB1", ""},
    {"euro in UTF-8", "\xE2\x82\xAC", ""},
    {"unknown CSI", "\033[99~", ""},
    {"unknown CSI with parameters", "\033[1;9X", ""},
    {"unknown SS3", "\033OZ", ""},
    {"Esc and a letter typed together", "\033x", "\x1Bx"},
    {"Esc and Up typed together", "\033\033[A", "\x1B\xE0\x48"},
    {"Esc and an unknown sequence typed together", "\033\033[99~", "\x1B"},
};

constexpr char END_MARK = 'z';  // typed after each case: all before it belongs to the case

class TerminalInput : public ::testing::TestWithParam<const char*> {};

TEST_P(TerminalInput, TerminalSequencesGivePcKeyBytes) {
    pty_child child;
    child_setup setup = XTERM_256;
    setup.term = GetParam();
    ASSERT_TRUE(start(&child, setup));
    command(&child, ECHO_KEYS);
    for (const key_case& c : KEY_CASES) {
        send(&child, c.typed + END_MARK);
        std::string expected = c.expected + END_MARK;
        EXPECT_EQ(read_replies(&child, expected.size()), expected) << c.name;
    }
}

TEST_P(TerminalInput, LoneEscArrivesAfterTheDelay) {
    pty_child child;
    child_setup setup = XTERM_256;
    setup.term = GetParam();
    ASSERT_TRUE(start(&child, setup));
    command(&child, ECHO_KEYS);
    send(&child, "\033");
    EXPECT_EQ(read_replies(&child, 1), "\x1B");
    send(&child, bytes("a"));
    EXPECT_EQ(read_replies(&child, 1), "a");
}

std::string test_name_of_terminal(const ::testing::TestParamInfo<const char*>& param) {
    std::string name = param.param;
    for (char& ch : name) {
        if (ch == '-') ch = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalInput,
                         ::testing::Values("xterm-256color", "xterm", "xterm-color", "vt100", "linux", "rxvt",
                                           "screen"),
                         test_name_of_terminal);

// Bytes that are not a character of the locale, each typed before a q.
std::vector<std::string> invalid_utf8() {
    std::vector<std::string> cases;
    auto add = [&cases](std::initializer_list<int> bytes) {
        std::string text;
        for (int b : bytes) text += static_cast<char>(b);
        cases.push_back(text);
    };
    for (int b = 0x80; b <= 0xBF; ++b) add({b});                        // continuations without a lead
    for (int b : {0xC0, 0xC1, 0xF5, 0xF8, 0xFC, 0xFE, 0xFF}) add({b});  // never a lead
    for (int b = 0xC2; b <= 0xDF; ++b) add({b});                        // two-byte leads, cut short
    for (int b = 0xE0; b <= 0xEF; ++b) {                                // three-byte leads, cut short
        add({b});
        add({b, b == 0xE0 ? 0xA0 : 0x80});
    }
    for (int b = 0xF0; b <= 0xF4; ++b) {  // four-byte leads, cut short
        int second = b == 0xF0 ? 0x90 : 0x80;
        add({b});
        add({b, second});
        add({b, second, 0x80});
    }
    add({0xC0, 0xAF});  // overlong forms
    add({0xE0, 0x80, 0xAF});
    add({0xF0, 0x80, 0x80, 0xAF});
    add({0xED, 0xA0, 0x80});        // a surrogate
    add({0xF4, 0x90, 0x80, 0x80});  // beyond U+10FFFF
    add({0xC3, 0xC3});              // a lead where a continuation belongs
    return cases;
}

std::vector<std::string> every_high_byte() {
    std::vector<std::string> cases;
    for (int b = 0x80; b <= 0xFF; ++b) cases.push_back(std::string(1, static_cast<char>(b)));
    return cases;
}

std::string hex(const std::string& text) {
    std::string out;
    char digits[4];
    for (char c : text) {
        std::snprintf(digits, sizeof digits, "%02X ", static_cast<unsigned char>(c));
        out += digits;
    }
    return out;
}

struct stray_input_case {
    const char* locale;
    std::vector<std::string> typed;
};

TEST(TerminalInput, StrayBytesAreDroppedAndTheNextKeyWorksAtOnce) {
    const stray_input_case cases[] = {{"C.UTF-8", invalid_utf8()}, {"C", every_high_byte()}};
    for (const stray_input_case& c : cases) {
        SCOPED_TRACE(c.locale);
        pty_child child;
        child_setup setup = XTERM_256;
        setup.locale = c.locale;
        ASSERT_TRUE(start(&child, setup));
        command(&child, ECHO_KEYS);
        for (const std::string& typed : c.typed) {
            send(&child, typed + "q");
            EXPECT_EQ(read_replies(&child, 1), "q") << hex(typed);
        }
        // Nothing was taken for the end of input.
        send(&child, "\xFF\xFF\xFFx");
        EXPECT_EQ(read_replies(&child, 1), "x");
        EXPECT_EQ(waitpid(child.pid, nullptr, WNOHANG), 0);
    }
}

TEST(TerminalKeyWaiting, ReportsWithoutConsuming) {
    pty_child child;
    ASSERT_TRUE(start(&child, XTERM_256));
    EXPECT_EQ(ask(&child, KEY_WAITING), "0");
    send(&child, bytes("x"));
    EXPECT_EQ(ask(&child, AFTER_INPUT), "1");
    EXPECT_EQ(ask(&child, KEY_WAITING), "1");
    EXPECT_EQ(ask(&child, GET_KEY), "x");
    EXPECT_EQ(ask(&child, KEY_WAITING), "0");

    // Both bytes of an extended key wait in turn.
    send(&child, bytes("\033[B"));
    EXPECT_EQ(ask(&child, AFTER_INPUT), "1");
    EXPECT_EQ(ask(&child, GET_KEY), "\xE0");
    EXPECT_EQ(ask(&child, KEY_WAITING), "1");
    EXPECT_EQ(ask(&child, GET_KEY), "\x50");
    EXPECT_EQ(ask(&child, KEY_WAITING), "0");

    // A sequence that is dropped leaves nothing waiting.
    send(&child, bytes("\033[99~"));
    EXPECT_EQ(ask(&child, AFTER_INPUT), "0");
}

// --- Drawing ------------------------------------------------------------------

struct drawing_case {
    child_setup setup;
    std::string shown;         // the pattern's row as the terminal receives it
    std::string line_drawing;  // then, in the terminal's line-drawing set, this
};

TEST(TerminalDrawing, GridBytesReachTheTerminalAsGlyphsOnly) {
    const drawing_case cases[] = {
        {{"xterm-256color", "C.UTF-8", 25, 80, true}, "\xE2\x86\x90]0;PWNED\xE2\x80\xA2\xC2\xA2\xE2\x95\x90", ""},
        {{"xterm", "C.UTF-8", 25, 80, true}, "\xE2\x86\x90]0;PWNED\xE2\x80\xA2\xC2\xA2\xE2\x95\x90", ""},
        {{"vt100", "C.UTF-8", 25, 80, true}, "\xE2\x86\x90]0;PWNED\xE2\x80\xA2\xC2\xA2\xE2\x95\x90", ""},
        // The look-alikes of the C locale; the double rule is the terminal's own line.
        {{"xterm-256color", "C", 25, 80, true}, "<]0;PWNED*c", "q"},
    };
    for (const drawing_case& c : cases) {
        SCOPED_TRACE(std::string(c.setup.term) + " " + c.setup.locale);
        pty_child child;
        ASSERT_TRUE(start(&child, c.setup));
        EXPECT_EQ(ask(&child, KEY_WAITING), "0");
        EXPECT_TRUE(wait_for_screen(&child, c.shown));
        if (!c.line_drawing.empty()) {
            // Line drawing on (smacs), colours perhaps, the piece, line drawing off (rmacs).
            size_t on = child.screen.find("\033(0", child.screen.find(c.shown) + c.shown.size());
            ASSERT_NE(on, std::string::npos);
            size_t piece = child.screen.find_first_not_of("\0330123456789;[m", on + 3);
            EXPECT_EQ(child.screen.substr(piece, c.line_drawing.size()), c.line_drawing);
            EXPECT_NE(child.screen.find("\033(B", piece), std::string::npos);
        }
        EXPECT_EQ(child.screen.find("\033]0;"), std::string::npos);
        EXPECT_EQ(child.screen.find('\x07'), std::string::npos);
        EXPECT_EQ(child.screen.find('\x9B'), std::string::npos);
    }
}

struct colour_case {
    const char* term;
    const char* text_sequence;        // PC 14 yellow
    const char* background_sequence;  // PC 4 red
};

TEST(TerminalDrawing, PcColoursMapToCursesColours) {
    const colour_case cases[] = {
        {"xterm-256color", "\033[93m", "\033[41m"},  // bright colours of their own
        {"xterm", "\033[33m", "\033[41m"},           // brown made bright by bold
    };
    for (const colour_case& c : cases) {
        SCOPED_TRACE(c.term);
        child_setup setup = XTERM_256;
        setup.term = c.term;
        pty_child child;
        ASSERT_TRUE(start(&child, setup));
        EXPECT_EQ(ask(&child, KEY_WAITING), "0");
        EXPECT_TRUE(wait_for_screen(&child, "Y"));
        EXPECT_NE(child.screen.find(c.text_sequence), std::string::npos);
        EXPECT_NE(child.screen.find(c.background_sequence), std::string::npos);
        // The rest of the grid: light grey (curses 7) on black.
        EXPECT_NE(child.screen.find("\033[37m"), std::string::npos);
        EXPECT_NE(child.screen.find("\033[40m"), std::string::npos);
    }
}

TEST(TerminalDrawing, GridStandsCentredOnALargerTerminal) {
    pty_child child;
    ASSERT_TRUE(start(&child, {"xterm-256color", "C.UTF-8", 31, 100, true}));
    EXPECT_EQ(ask(&child, KEY_WAITING), "0");
    ASSERT_TRUE(wait_for_screen(&child, "\xE2\x86\x90]0;PWNED"));
    // Rows 4 to 28 and columns 11 to 90 of the terminal, counted from 1: the
    // first cell is drawn right after a move to row 4, column 11.
    size_t first_cell = child.screen.find("\xE2\x86\x90]0;PWNED");
    const std::string move_there = "\033[4;11H";
    size_t move = child.screen.rfind(move_there, first_cell);
    ASSERT_NE(move, std::string::npos);
    size_t after_move = move + move_there.size();
    EXPECT_EQ(child.screen.substr(after_move, first_cell - after_move).find('H'), std::string::npos);
}

TEST(TerminalDrawing, SmallTerminalShowsANoticeAndDropsKeysUntilResized) {
    pty_child child;
    ASSERT_TRUE(start(&child, {"xterm-256color", "C.UTF-8", 20, 60, true}));
    EXPECT_EQ(ask(&child, KEY_WAITING), "0");
    EXPECT_TRUE(wait_for_screen(&child, "Ctrl-C quits."));
    EXPECT_EQ(child.screen.find("PWNED"), std::string::npos);

    send(&child, bytes("a"));
    EXPECT_EQ(ask(&child, AFTER_INPUT), "0");

    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ASSERT_EQ(ioctl(child.master, TIOCSWINSZ, &size), 0);
    EXPECT_EQ(ask(&child, KEY_WAITING), "0");
    EXPECT_TRUE(wait_for_screen(&child, "PWNED"));
    send(&child, bytes("b"));
    EXPECT_EQ(ask(&child, GET_KEY), "b");
}

// --- Printing -----------------------------------------------------------------

// Ctrl-C at the reader right after a printout: the job handed to lp, in a
// process group of its own, is still delivered.
TEST(TerminalPrinting, CtrlCRightAfterAPrintoutStillDeliversTheJob) {
    char directory[] = "/tmp/terminal-backend-test-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string dir = directory;
    const std::string spooler = dir + "/lp";
    {
        int fd = open(spooler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
        ASSERT_GE(fd, 0);
        // Still busy when the reader has been told the job is on its way: it
        // delivers once the test opens its gate, after the reader has ended.
        std::string script = "#!/bin/sh\n/bin/cat > '" + dir + "/job'\nwhile [ ! -e '" + dir +
                             "/gate' ]; do /bin/sleep 0.01; done\n/bin/mv '" + dir + "/job' '" + dir + "/printed'\n";
        write_all(fd, script.data(), script.size());
        close(fd);
    }
    const char* old_path = std::getenv("PATH");
    std::string saved_path = old_path ? old_path : "";
    setenv("PATH", dir.c_str(), 1);  // the child's spooler
    pty_child child;
    bool started = start(&child, XTERM_256);
    setenv("PATH", saved_path.c_str(), 1);
    ASSERT_TRUE(started);
    EXPECT_EQ(ask(&child, PRINT_LINE), "L");
    command(&child, GET_KEY);
    send(&child, bytes("\x03"));
    wait_for_end(&child);
    ASSERT_TRUE(child.reaped);
    EXPECT_TRUE(WIFSIGNALED(child.status) && WTERMSIG(child.status) == SIGINT);
    close(open((dir + "/gate").c_str(), O_WRONLY | O_CREAT, 0644));
    // The job ends on its own; a job that did not outlive the reader never delivers.
    std::string printed;
    while (printed.empty() && access((dir + "/job").c_str(), F_OK) == 0) {
        usleep(1000);
        printed = read_file(dir + "/printed");
    }
    printed = read_file(dir + "/printed");
    EXPECT_EQ(printed.substr(0, 5), "%PDF-") << "the job outlived the reader";
    unlink((dir + "/printed").c_str());
    unlink((dir + "/gate").c_str());
    unlink(spooler.c_str());
    rmdir(directory);
}

// --- Ending -------------------------------------------------------------------

struct ending_case {
    const char* name;
    const char* typed;  // what the user types; nullptr: a crash or kill
    char crash;         // the command that makes the child crash; 0: kill sends the signal
    int signal_number;
};

const char* const ENTER_ALTERNATE_SCREEN = "\033[?1049h";
const char* const LEAVE_ALTERNATE_SCREEN = "\033[?1049l";
const char* const HIDE_CURSOR = "\033[?25l";
const char* const SHOW_CURSOR = "\033[?25h";
const char* const KEYPAD_ON = "\033[?1h\033=";
const char* const KEYPAD_OFF = "\033[?1l\033>";

// Every capability that was turned on is turned off again after it.
void expect_terminal_given_back(const pty_child& child) {
    const std::string& screen = child.screen;
    const struct {
        const char* on;
        const char* off;
    } pairs[] = {
        {ENTER_ALTERNATE_SCREEN, LEAVE_ALTERNATE_SCREEN},
        {HIDE_CURSOR, SHOW_CURSOR},  // the pattern hid the cursor
        {KEYPAD_ON, KEYPAD_OFF},
    };
    for (const auto& pair : pairs) {
        size_t on = screen.rfind(pair.on);
        ASSERT_NE(on, std::string::npos) << hex(pair.on);
        EXPECT_NE(screen.find(pair.off, on), std::string::npos) << hex(pair.off);
    }
    termios after;
    ASSERT_EQ(tcgetattr(child.master, &after), 0);
    EXPECT_TRUE(after.c_lflag & ICANON);
    EXPECT_TRUE(after.c_lflag & ECHO);
}

std::vector<ending_case> ending_cases() {
    std::vector<ending_case> cases = {
        {"Ctrl-C", "\x03", 0, SIGINT},
        {"Ctrl-backslash", "\x1C", 0, SIGQUIT},
        {"a write to a page it may not write", nullptr, CRASH_ON_WRITE, SIGSEGV},
        {"a stack overflow", nullptr, CRASH_ON_STACK, SIGSEGV},
        {"abort", nullptr, CRASH_ON_ABORT, SIGABRT},
    };
    // Every signal whose default action ends the program.
    const struct {
        const char* name;
        int signal_number;
    } killed[] = {
        {"SIGHUP", SIGHUP},       {"SIGINT", SIGINT},       {"SIGQUIT", SIGQUIT}, {"SIGILL", SIGILL},
        {"SIGTRAP", SIGTRAP},     {"SIGABRT", SIGABRT},     {"SIGBUS", SIGBUS},   {"SIGFPE", SIGFPE},
        {"SIGUSR1", SIGUSR1},     {"SIGSEGV", SIGSEGV},     {"SIGUSR2", SIGUSR2}, {"SIGALRM", SIGALRM},
        {"SIGTERM", SIGTERM},     {"SIGSTKFLT", SIGSTKFLT}, {"SIGXCPU", SIGXCPU}, {"SIGXFSZ", SIGXFSZ},
        {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},     {"SIGIO", SIGIO},     {"SIGPWR", SIGPWR},
        {"SIGSYS", SIGSYS},
    };
    for (const auto& k : killed) cases.push_back({k.name, nullptr, 0, k.signal_number});
    cases.push_back({"SIGRTMIN", nullptr, 0, SIGRTMIN});
    cases.push_back({"SIGRTMAX", nullptr, 0, SIGRTMAX});
    return cases;
}

TEST(TerminalEnding, SignalsRestoreTheTerminalAndEndByTheSameSignal) {
    for (const ending_case& c : ending_cases()) {
        SCOPED_TRACE(c.name);
        pty_child child;
        ASSERT_TRUE(start(&child, XTERM_256));
        EXPECT_EQ(ask(&child, KEY_WAITING), "0");
        ASSERT_TRUE(wait_for_screen(&child, "PWNED"));
        if (c.typed != nullptr) {
            command(&child, GET_KEY);
            send(&child, bytes(c.typed));
        } else if (c.crash != 0) {
            command(&child, c.crash);
        } else {
            command(&child, GET_KEY);
            kill(child.pid, c.signal_number);
        }
        wait_for_end(&child);
        ASSERT_TRUE(child.reaped);
        ASSERT_TRUE(WIFSIGNALED(child.status));
        EXPECT_EQ(WTERMSIG(child.status), c.signal_number);
        expect_terminal_given_back(child);
    }
}

// Ended while another process group holds the terminal (a suspended reader
// that the shell kills): the terminal is the shell's, and left as it is.
TEST(TerminalEnding, FromTheBackgroundTheTerminalIsLeftAlone) {
    for (int signal_number : {SIGTERM, SIGHUP, SIGSEGV}) {
        SCOPED_TRACE(signal_number);
        pty_child child;
        ASSERT_TRUE(start(&child, XTERM_256));
        EXPECT_EQ(ask(&child, KEY_WAITING), "0");
        ASSERT_TRUE(wait_for_screen(&child, "PWNED"));
        ASSERT_EQ(ask(&child, TO_BACKGROUND), "B");
        termios before;
        ASSERT_EQ(tcgetattr(child.master, &before), 0);
        size_t drawn = child.screen.size();
        kill(child.pid, signal_number);
        wait_for_end(&child);
        ASSERT_TRUE(child.reaped);
        ASSERT_TRUE(WIFSIGNALED(child.status));
        EXPECT_EQ(WTERMSIG(child.status), signal_number);
        EXPECT_EQ(child.screen.substr(drawn), "");
        termios after;
        ASSERT_EQ(tcgetattr(child.master, &after), 0);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
    }
}

// Continued in the foreground (after a stop, or SIGCONT alone): the program's
// modes, keypad mode and the alternate screen again, and the grid redrawn.
TEST(TerminalResume, ContinuedInTheForegroundTakesTheTerminalAgain) {
    pty_child child;
    ASSERT_TRUE(start(&child, XTERM_256));
    EXPECT_EQ(ask(&child, KEY_WAITING), "0");
    ASSERT_TRUE(wait_for_screen(&child, "PWNED"));
    command(&child, GET_KEY);
    ASSERT_TRUE(wait_for_key_wait(child.pid)) << "the key wait has begun";
    termios modes;
    ASSERT_EQ(tcgetattr(child.master, &modes), 0);
    modes.c_lflag |= ICANON | ECHO;  // as a shell would leave them
    ASSERT_EQ(tcsetattr(child.master, TCSANOW, &modes), 0);
    size_t drawn = child.screen.size();
    kill(child.pid, SIGCONT);
    ASSERT_TRUE(wait_for_screen(&child, std::string(KEYPAD_ON)));
    std::string again = child.screen.substr(drawn);
    for (;;) {
        if (again.find("PWNED") != std::string::npos) break;
        pollfd fd{child.master, POLLIN, 0};
        ASSERT_GT(poll(&fd, 1, REPLY_TIMEOUT_MS), 0);
        drain_master(&child);
        again = child.screen.substr(drawn);
    }
    // The modes before the stop, the hidden cursor included, before the grid.
    for (const char* mode : {ENTER_ALTERNATE_SCREEN, KEYPAD_ON, HIDE_CURSOR}) {
        size_t sent = again.find(mode);
        ASSERT_NE(sent, std::string::npos) << hex(mode);
        EXPECT_LT(sent, again.find("PWNED")) << hex(mode);
    }
    ASSERT_EQ(tcgetattr(child.master, &modes), 0);
    EXPECT_FALSE(modes.c_lflag & ICANON);
    EXPECT_FALSE(modes.c_lflag & ECHO);
    send(&child, bytes("k"));
    EXPECT_EQ(read_replies(&child, 1), "k");
}

TEST(TerminalEnding, SignalIgnoredAtStartStaysIgnored) {
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTERM, &ignore, &previous);  // the child inherits it
    pty_child child;
    bool started = start(&child, XTERM_256);
    sigaction(SIGTERM, &previous, nullptr);
    ASSERT_TRUE(started);
    kill(child.pid, SIGTERM);
    send(&child, bytes("k"));
    EXPECT_EQ(ask(&child, GET_KEY), "k");
}

// The key wait that sees the end gives the terminal back and tells the run;
// from then on the keys lead every screen to its end: Esc, then 'Y' for a
// printout's question, 'q' for the menu, and a key is always waiting.
TEST(TerminalEnding, EndOfInputIsToldAndLeadsTheScreensToTheirEnd) {
    pty_child child;
    child_setup setup = XTERM_256;
    setup.controlling_terminal = false;  // no SIGHUP: the key wait itself sees the hang-up
    ASSERT_TRUE(start(&child, setup));
    EXPECT_EQ(ask(&child, INPUT_ENDED), "0");
    command(&child, GET_KEY);
    close(child.master);
    child.master = -1;
    EXPECT_EQ(read_replies(&child, 1), "\x1b");
    EXPECT_EQ(ask(&child, INPUT_ENDED), "1");
    EXPECT_EQ(ask(&child, KEY_WAITING), "1");
    EXPECT_EQ(ask(&child, GET_KEY), "Y");
    EXPECT_EQ(ask(&child, GET_KEY), "q");
    EXPECT_EQ(ask(&child, GET_KEY), "\x1b");
}

// terminal_open refuses with the kind of what it cannot drive, which the
// reporter tells in one line on standard error.
struct refusal_case {
    const char* name;
    bool on_pty;
    const char* term;
    failure_kind kind;
    const char* message;
};

TEST(TerminalEnding, RefusesWhatItCannotDrive) {
    const refusal_case cases[] = {
        {"redirected", false, "xterm-256color", FAILURE_NOT_A_TERMINAL,
         "tarvix-manual: standard input and output must be a terminal\n"},
        {"unknown type", true, "no-such-terminal", FAILURE_UNUSABLE_TERMINAL,
         "tarvix-manual: cannot use terminal type 'no-such-terminal'\n"},
        {"dumb", true, "dumb", FAILURE_UNUSABLE_TERMINAL, "tarvix-manual: cannot use terminal type 'dumb'\n"},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.name);
        int master = -1;
        int slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        int errors[2];
        ASSERT_EQ(pipe(errors), 0);
        std::fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            int terminal = c.on_pty ? slave : open("/dev/null", O_RDWR);
            dup2(terminal, 0);
            dup2(terminal, 1);
            dup2(errors[1], 2);
            setenv("TERM", c.term, 1);
            failure refused = terminal_open();
            if (!failure_known(refused)) _exit(0);
            report_terminal_refused(refused);
            _exit(10 + refused.kind);
        }
        close(slave);
        close(errors[1]);
        std::string message;
        char buffer[256];
        ssize_t n;
        while ((n = read(errors[0], buffer, sizeof buffer)) > 0) message.append(buffer, static_cast<size_t>(n));
        close(errors[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        close(master);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 10 + c.kind);
        EXPECT_EQ(message, c.message);
    }
}

// --- Failures -----------------------------------------------------------------

// Every system call of the backend's own failing in turn on a pty: the
// terminal taken, a key test, a key read, SIGCONT and the terminal taken again
// at the next key read, the terminal given back. Whatever fails, the
// child never hangs, its terminal's modes end as they began, an alternate
// screen it entered is left, and the outcome is one the table gives for that
// kind: terminal_open refused with one line on standard error (the child then
// ends with status 2), or the cycle as without the failure. ncurses' own reads
// and writes do not pass the seam.
struct backend_cycle {
    std::string outcome;
    long calls[CALL_KINDS] = {};
};

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string read_to_end(int fd) {
    std::string got;
    char buffer[512];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

backend_cycle run_backend_cycle(int kind, long nth, int error) {
    backend_cycle cycle;
    child_setup setup = XTERM_256;
    setup.fail_kind = kind;
    setup.fail_nth = nth;
    setup.fail_error = error;
    setup.errors_to_test = true;
    pty_child child;
    std::string first = start_child(&child, setup);
    if (first == "R") {
        std::string waiting = ask(&child, KEY_WAITING);
        send(&child, bytes("k"));
        std::string key = ask(&child, GET_KEY);
        // Continued (as after a stop), the next key wait takes the terminal again.
        kill(child.pid, SIGCONT);
        send(&child, bytes("j"));
        key += ask(&child, GET_KEY);
        std::string closed = ask(&child, CLOSE_TERMINAL);
        command(&child, COUNT_CALLS);
        std::string counts = read_replies(&child, sizeof cycle.calls);
        if (counts.size() == sizeof cycle.calls) std::memcpy(cycle.calls, counts.data(), sizeof cycle.calls);
        cycle.outcome = waiting == "0" && key == "kj" && closed == "C"
                            ? "as without"
                            : "key waiting " + waiting + ", keys " + key + ", close " + closed;
    } else {
        cycle.outcome = first == "F" ? "refused" : "no reply";
    }
    close(child.commands);
    child.commands = -1;
    wait_for_end(&child);
    std::string said = read_to_end(child.errors);
    close(child.errors);
    child.errors = -1;
    if (!said.empty()) cycle.outcome += ": " + first_line(said);
    if (said.find('\n') != said.size() - 1 && !said.empty()) cycle.outcome += " (more than one line)";
    if (!child.reaped || !WIFEXITED(child.status)) {
        cycle.outcome += "; did not exit";
    } else if (WEXITSTATUS(child.status) != 0) {
        cycle.outcome += "; status " + std::to_string(WEXITSTATUS(child.status));
    }
    // The modes a new pty has, which the child's began as.
    int master = -1;
    int slave = -1;
    termios fresh{};
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
        tcgetattr(slave, &fresh);
        close(master);
        close(slave);
    }
    termios after{};
    tcgetattr(child.slave, &after);
    if (after.c_lflag != fresh.c_lflag || after.c_iflag != fresh.c_iflag || after.c_oflag != fresh.c_oflag) {
        cycle.outcome += "; modes not restored";
    }
    size_t entered = child.screen.rfind(ENTER_ALTERNATE_SCREEN);
    if (entered != std::string::npos && child.screen.find(LEAVE_ALTERNATE_SCREEN, entered) == std::string::npos) {
        cycle.outcome += "; alternate screen not left";
    }
    return cycle;
}

struct backend_sweep_row {
    int kind;
    int error;
    std::vector<std::string> outcomes;
};

const backend_sweep_row BACKEND_SWEEP_TABLE[] = {
    // The grid's capabilities sent again after SIGCONT: ncurses sends the grid
    // itself, and the next stop or end sends them once more.
    {CALL_WRITE, EIO, {"as without"}},
    // A handler that could not be set leaves that signal's default action.
    {CALL_SIGNAL, EINVAL, {"as without"}},
    {CALL_TERMIOS,
     EIO,
     {
         "as without",
         "refused: tarvix-manual: cannot set the terminal's modes: tcgetattr: Input/output error; status 2",
         "refused: tarvix-manual: cannot set the terminal's modes: tcsetattr: Input/output error; status 2",
         "refused: tarvix-manual: standard input and output must be a terminal; status 2",
     }},
};

TEST(TerminalFailures, EveryCallOfTheBackendFailingInTurn) {
    backend_cycle clean = run_backend_cycle(-1, 0, 0);
    ASSERT_EQ(clean.outcome, "as without");
    bool discover = std::getenv("TARVIX_SWEEP_DISCOVER") != nullptr;
    long failures = 0;
    for (int kind = 0; kind < CALL_KINDS; ++kind) {
        SCOPED_TRACE(system_call_name(kind));
        const backend_sweep_row* row = nullptr;
        for (const backend_sweep_row& r : BACKEND_SWEEP_TABLE) {
            if (r.kind == kind) row = &r;
        }
        if (clean.calls[kind] == 0) {
            EXPECT_EQ(row, nullptr) << "a row for calls the backend does not make";
            continue;
        }
        if (row == nullptr && !discover) {
            ADD_FAILURE() << "no row for " << clean.calls[kind] << " calls";
            continue;
        }
        int error = row != nullptr ? row->error : EIO;
        std::set<std::string> seen;
        for (long n = 1; n <= clean.calls[kind]; ++n) {
            SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(clean.calls[kind]));
            std::string outcome = run_backend_cycle(kind, n, error).outcome;
            failures++;
            seen.insert(outcome);
            if (row == nullptr) continue;
            EXPECT_NE(std::find(row->outcomes.begin(), row->outcomes.end(), outcome), row->outcomes.end()) << outcome;
        }
        if (discover) {
            std::printf("ROW {%s, %s, {\n", system_call_name(kind), strerrorname_np(error));
            for (const std::string& text : seen) std::printf("ROW \"%s\",\n", text.c_str());
            std::printf("ROW }},\n");
        }
        if (row == nullptr) continue;
        for (const std::string& text : row->outcomes) EXPECT_EQ(seen.count(text), 1u) << "no call shows: " << text;
    }
    std::printf("the backend: %ld (kind, N) failures\n", failures);
}

}  // namespace
