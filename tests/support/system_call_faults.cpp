// The test library's entries for the system-call seam: each counts its call
// and may fail it, interrupt it or cut it short, then calls the entry it
// replaced. Linked by the tests and the fuzz targets, never by the program.
#include <cerrno>
#include <cstddef>

#include "platform/system_calls/system_calls.h"

namespace {

struct call_control {
    long calls = 0;
    long armed_at = 0;  // calls when system_call_fail_at was called
    long fail_nth = 0;
    int error = 0;
    bool takes_nothing = false;  // the armed call returns 0 in place of failing
    long disturbed = 0;  // calls seen while disturbing
};

call_control controls[CALL_KINDS];
bool disturbing = false;
bool holding = false;
bool taken = false;
system_call_entries replaced;  // what the seam held before

constexpr const char* KIND_NAMES[CALL_KINDS] = {
#define KIND_NAME(kind, name) name,
    SYSTEM_CALL_KINDS(KIND_NAME)
#undef KIND_NAME
};

// Counts the call; true (errno set) when this one is to fail.
bool fails_now(int kind) {
    if (holding) return false;
    call_control& control = controls[kind];
    control.calls++;
    if (control.fail_nth > 0 && control.calls - control.armed_at == control.fail_nth) {
        control.fail_nth = 0;
        if (!control.takes_nothing) errno = control.error;
        return true;
    }
    return false;
}

// While disturbing: every other call of kind is interrupted.
bool interrupted_now(int kind) {
    if (!disturbing || holding || controls[kind].disturbed++ % 2 != 0) return false;
    errno = EINTR;
    return true;
}

// While disturbing, a read or write moves at most half of what was asked.
size_t disturbed_count(size_t count) { return disturbing && !holding && count > 1 ? count / 2 : count; }

#define SHORTENED(fd, bytes, count) (fd, bytes, disturbed_count(count))

#define FAULT_ENTRY_NONE(name, kind, result, parameters, arguments, failed) \
    result fault_##name parameters {                                        \
        if (fails_now(kind)) return failed;                                 \
        return replaced.name arguments;                                     \
    }
#define FAULT_ENTRY_EINTR(name, kind, result, parameters, arguments, failed) \
    result fault_##name parameters {                                         \
        if (fails_now(kind) || interrupted_now(kind)) return failed;         \
        return replaced.name arguments;                                      \
    }
#define FAULT_ENTRY_SHORT(name, kind, result, parameters, arguments, failed) \
    result fault_##name parameters {                                         \
        if (fails_now(kind)) return controls[kind].takes_nothing ? 0 : failed; \
        if (interrupted_now(kind)) return failed;                            \
        return replaced.name SHORTENED arguments;                            \
    }
#define FAULT_ENTRY_OWN(name, kind, result, parameters, arguments, failed)
#define FAULT_ENTRY(name, kind, result, parameters, arguments, failed, disturbed) \
    FAULT_ENTRY_##disturbed(name, kind, result, parameters, arguments, failed)
SYSTEM_CALLS(FAULT_ENTRY)

// Linux frees the descriptor whatever close reports: so does a failed close here.
int fault_close(int fd) {
    if (fails_now(CALL_CLOSE)) {
        int error = errno;
        replaced.close(fd);
        errno = error;
        return -1;
    }
    return replaced.close(fd);
}

int fault_closedir(DIR* listing) {
    if (fails_now(CALL_CLOSE)) {
        int error = errno;
        replaced.closedir(listing);
        errno = error;
        return -1;
    }
    return replaced.closedir(listing);
}

// The seam's entries become this library's, once.
void take_seam() {
    if (taken) return;
    taken = true;
    replaced = system_call_table;
#define TAKE_ENTRY(name, kind, result, parameters, arguments, failed, disturbed) system_call_table.name = fault_##name;
    SYSTEM_CALLS(TAKE_ENTRY)
#undef TAKE_ENTRY
}

// Taken before main, so that every call of a test's process is counted.
[[maybe_unused]] const bool SEAM_TAKEN_AT_START = (take_seam(), true);

}  // namespace

extern "C" {

void system_call_fail_at(int kind, long nth, int error) {
    take_seam();
    call_control& control = controls[kind];
    control.fail_nth = nth;
    control.error = error;
    control.takes_nothing = false;
    control.armed_at = control.calls;
}

void system_call_take_nothing_at(int kind, long nth) {
    system_call_fail_at(kind, nth, 0);
    controls[kind].takes_nothing = true;
}

long system_call_count(int kind) {
    take_seam();
    return controls[kind].calls;
}

void system_calls_hold(bool held) {
    take_seam();
    holding = held;
}

void system_calls_disturb(bool on) {
    take_seam();
    disturbing = on;
    for (call_control& control : controls) control.disturbed = 0;
}

void system_calls_reset() {
    for (call_control& control : controls) {
        control.fail_nth = 0;
        control.disturbed = 0;
    }
    disturbing = false;
    holding = false;
}

const char* system_call_name(int kind) { return kind >= 0 && kind < CALL_KINDS ? KIND_NAMES[kind] : "?"; }

}  // extern "C"
