/*
 * Keeps at most one file registered for removal and ends the process by signal after unlinking it.
 * signals_install routes the listed and real-time signals to signal_end, which undoes the
 * registration, then re-raises under the default action. Normal code and handlers share the name,
 * directory and flag, so the order of writes matters.
 */
#include "platform/signals/signals.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/system_calls/system_calls.h"

const int ENDING_SIGNALS[] = {
    SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,
    SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGSYS,
};
const size_t ENDING_SIGNAL_COUNT = sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0];

namespace {

constexpr size_t NAME_SIZE = 320;

// Read by the handlers: the name is complete before the flag is set.
char file_name[NAME_SIZE];
volatile sig_atomic_t file_directory = -1;
volatile sig_atomic_t file_registered = 0;

}  // namespace

bool signal_end_remove_file(int directory, const char* name) {
    // Cleared before the copy, so a signal arriving midway cannot unlink a half-written name; a
    // refused name also drops the previous registration.
    file_registered = 0;
    size_t length = std::strlen(name);
    // The terminator needs a byte: 319 characters fit, 320 are refused.
    if (length >= NAME_SIZE) return false;
    std::memcpy(file_name, name, length + 1);
    file_directory = directory;
    file_registered = 1;
    return true;
}

void signal_end_keep_file() { file_registered = 0; }

void signal_end_undo() {
    if (file_registered) sys_unlinkat(file_directory, file_name, 0);
    file_registered = 0;
}

void signal_take_default_action(int signal_number) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sys_sigaction(signal_number, &default_action, nullptr);
    sigset_t only_this;
    sigemptyset(&only_this);
    sigaddset(&only_this, signal_number);
    // Inside its own handler the signal is blocked and raise would leave it pending; SIG_DFL is
    // set first so that unblocking cannot re-enter the handler.
    sys_sigprocmask(SIG_UNBLOCK, &only_this, nullptr);
    raise(signal_number);
}

void signal_end(int signal_number) {
    signal_end_undo();
    signal_take_default_action(signal_number);
    // Reached only if raise returns; SIGTERM (15) gives 143.
    _exit(128 + signal_number);
}

namespace {

void end_plain_run(int signal_number) { signal_end(signal_number); }

// A signal ignored when the program started (nohup) stays ignored.
void handle(int signal_number, const struct sigaction& action) {
    struct sigaction previous;
    if (sys_sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
    sys_sigaction(signal_number, &action, nullptr);
}

}  // namespace

void signals_install() {
    struct sigaction action {};
    action.sa_handler = end_plain_run;
    sigemptyset(&action.sa_mask);
    // Blocks the other listed signals while one is handled, so they cannot interrupt the removal.
    for (size_t i = 0; i < ENDING_SIGNAL_COUNT; ++i) sigaddset(&action.sa_mask, ENDING_SIGNALS[i]);
    for (size_t i = 0; i < ENDING_SIGNAL_COUNT; ++i) handle(ENDING_SIGNALS[i], action);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) handle(signal_number, action);
}
