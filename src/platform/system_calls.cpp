/*
 * Stands between the program and the system: each sys_ function first asks fails_now whether a
 * failure was armed for its kind of call, and otherwise passes its arguments on. Tests arm one
 * failure with system_call_fail_at, or turn on interruptions and short transfers with
 * system_calls_disturb. Both work through counters kept per kind, shared by the whole process;
 * while held, the calls go straight through and leave the counters alone.
 */
#include "platform/system_calls.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The counters of one kind. armed_at makes fail_nth relative to the moment of arming, so calls can
// keep running on.
struct call_control {
    long calls = 0;
    long armed_at = 0;  // calls when system_call_fail_at was called
    long fail_nth = 0;
    int error = 0;
    long disturbed = 0;  // calls seen while disturbing
};

// Indexed by kind, as is CALL_NAMES, whose order must therefore match the kinds' values. Several
// functions may share a kind: an armed open failure counts open, openat, openat2, mkostemp,
// fdopendir and memfd_create together.
call_control controls[CALL_KINDS];
bool disturbing = false;
bool holding = false;

constexpr const char* CALL_NAMES[CALL_KINDS] = {
    "read",        "write",   "open",  "fstat",  "close",    "access", "lseek",     "fcntl",   "poll",   "pipe2",
    "posix_spawn", "waitpid", "fsync", "linkat", "renameat", "unlink", "sigaction", "termios", "dlopen",
};

// Counts the call; true (errno set) when this one is to fail.
bool fails_now(int kind) {
    // Held calls are not counted, so an armed failure waits until the hold ends.
    if (holding) return false;
    call_control& control = controls[kind];
    control.calls++;
    // Armed for the 2nd call when calls stood at 7: call 8 gives a difference of 1 and passes,
    // call 9 gives 2 and fails. Clearing fail_nth makes the failure happen once, so a retry gets
    // through.
    if (control.fail_nth > 0 && control.calls - control.armed_at == control.fail_nth) {
        control.fail_nth = 0;
        errno = control.error;
        return true;
    }
    return false;
}

// While disturbing: every other call of kind is interrupted.
bool interrupted_now(int kind) {
    // The tests before the increment keep disturbed still unless calls are being disturbed. Its
    // old value decides: 0 is interrupted, 1 passes, 2 is interrupted, so a caller that retries
    // after EINTR gets on.
    if (!disturbing || holding || controls[kind].disturbed++ % 2 != 0) return false;
    errno = EINTR;
    return true;
}

// While disturbing, a read or write moves at most half of what was asked.
size_t disturbed_count(size_t count) { return disturbing && !holding && count > 1 ? count / 2 : count; }

}  // namespace

extern "C" {

ssize_t sys_read(int fd, void* buffer, size_t count) {
    // The call is counted before it may be interrupted, so one read retried after EINTR counts as
    // two.
    if (fails_now(CALL_READ) || interrupted_now(CALL_READ)) return -1;
    // Disturbed, a request for 7 bytes becomes 3. A request for 1 stays 1, since a read of 0 bytes
    // would look like the end of the file.
    return read(fd, buffer, disturbed_count(count));
}

ssize_t sys_write(int fd, const void* bytes, size_t count) {
    if (fails_now(CALL_WRITE) || interrupted_now(CALL_WRITE)) return -1;
    return write(fd, bytes, disturbed_count(count));
}

int sys_open(const char* path, int flags, mode_t mode) {
    if (fails_now(CALL_OPEN)) return -1;
    return open(path, flags, mode);
}

int sys_openat(int dir, const char* path, int flags, mode_t mode) {
    if (fails_now(CALL_OPEN)) return -1;
    return openat(dir, path, flags, mode);
}

int sys_openat2(int dir, const char* path, const open_how* how) {
    if (fails_now(CALL_OPEN)) return -1;
    // Called by number, with the structure's size as the kernel's interface demands. A kernel that
    // lacks the call gives -1 with ENOSYS.
    return static_cast<int>(syscall(SYS_openat2, dir, path, how, sizeof *how));
}

int sys_mkostemp(char* name_template, int flags) {
    if (fails_now(CALL_OPEN)) return -1;
    return mkostemp(name_template, flags);
}

DIR* sys_fdopendir(int fd) {
    // An injected failure leaves fd open and with the caller, as a real fdopendir failure does.
    if (fails_now(CALL_OPEN)) return nullptr;
    return fdopendir(fd);
}

int sys_fstat(int fd, struct stat* info) {
    if (fails_now(CALL_FSTAT)) return -1;
    return fstat(fd, info);
}

int sys_fstatat(int dir, const char* path, struct stat* info, int flags) {
    if (fails_now(CALL_FSTAT)) return -1;
    return fstatat(dir, path, info, flags);
}

int sys_stat(const char* path, struct stat* info) {
    if (fails_now(CALL_FSTAT)) return -1;
    return stat(path, info);
}

int sys_lstat(const char* path, struct stat* info) {
    if (fails_now(CALL_FSTAT)) return -1;
    return lstat(path, info);
}

ssize_t sys_readlink(const char* path, char* target, size_t size) {
    // Counted with the fstat calls, having no kind of its own; likewise fchmod and fchown count as
    // access, ftruncate and fallocate as lseek.
    if (fails_now(CALL_FSTAT)) return -1;
    return readlink(path, target, size);
}

int sys_memfd_create(const char* name, unsigned int flags) {
    if (fails_now(CALL_OPEN)) return -1;
    return memfd_create(name, flags);
}

int sys_fchmod(int fd, mode_t mode) {
    if (fails_now(CALL_ACCESS)) return -1;
    return fchmod(fd, mode);
}

int sys_ftruncate(int fd, off_t length) {
    if (fails_now(CALL_LSEEK)) return -1;
    return ftruncate(fd, length);
}

int sys_fchown(int fd, uid_t owner, gid_t group) {
    if (fails_now(CALL_ACCESS)) return -1;
    return fchown(fd, owner, group);
}

int sys_fallocate(int fd, int mode, off_t offset, off_t length) {
    if (fails_now(CALL_LSEEK)) return -1;
    return fallocate(fd, mode, offset, length);
}

int sys_close(int fd) {
    if (fails_now(CALL_CLOSE)) {
        // Linux frees the descriptor whatever close reports: so does the seam.
        int error = errno;
        close(fd);
        // The real close may have set errno itself, so the injected error is put back.
        errno = error;
        return -1;
    }
    return close(fd);
}

int sys_access(const char* path, int mode) {
    if (fails_now(CALL_ACCESS)) return -1;
    return access(path, mode);
}

int sys_faccessat(int dir, const char* path, int mode, int flags) {
    if (fails_now(CALL_ACCESS)) return -1;
    return faccessat(dir, path, mode, flags);
}

off_t sys_lseek(int fd, off_t offset, int whence) {
    if (fails_now(CALL_LSEEK)) return -1;
    return lseek(fd, offset, whence);
}

int sys_fcntl(int fd, int command, int argument) {
    if (fails_now(CALL_FCNTL)) return -1;
    return fcntl(fd, command, argument);
}

int sys_poll(pollfd* fds, nfds_t count, int timeout_ms) {
    if (fails_now(CALL_POLL) || interrupted_now(CALL_POLL)) return -1;
    return poll(fds, count, timeout_ms);
}

int sys_pipe2(int ends[2], int flags) {
    if (fails_now(CALL_PIPE)) return -1;
    return pipe2(ends, flags);
}

int sys_posix_spawn(pid_t* child, const char* path, const posix_spawn_file_actions_t* actions,
                    const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
    // posix_spawn returns its error number instead of -1, so the injected one, which fails_now has
    // just put in errno, is returned the same way.
    if (fails_now(CALL_SPAWN)) return errno;
    int error = posix_spawn(child, path, actions, attributes, argv, envp);
    // Copied to errno too, so that a caller may look in either place.
    if (error != 0) errno = error;
    return error;
}

pid_t sys_waitpid(pid_t child, int* status, int options) {
    if (fails_now(CALL_WAITPID) || interrupted_now(CALL_WAITPID)) return -1;
    return waitpid(child, status, options);
}

int sys_fsync(int fd) {
    if (fails_now(CALL_FSYNC)) return -1;
    return fsync(fd);
}

int sys_linkat(int old_dir, const char* old_path, int new_dir, const char* new_path, int flags) {
    if (fails_now(CALL_LINK)) return -1;
    return linkat(old_dir, old_path, new_dir, new_path, flags);
}

int sys_renameat(int old_dir, const char* old_path, int new_dir, const char* new_path) {
    if (fails_now(CALL_RENAME)) return -1;
    return renameat(old_dir, old_path, new_dir, new_path);
}

int sys_unlink(const char* path) {
    if (fails_now(CALL_UNLINK)) return -1;
    return unlink(path);
}

int sys_unlinkat(int dir, const char* path, int flags) {
    if (fails_now(CALL_UNLINK)) return -1;
    return unlinkat(dir, path, flags);
}

int sys_sigaction(int signal_number, const struct sigaction* action, struct sigaction* previous) {
    if (fails_now(CALL_SIGNAL)) return -1;
    return sigaction(signal_number, action, previous);
}

int sys_signal_disposition(int signal_number, void (*disposition)(int)) {
    if (fails_now(CALL_SIGNAL)) return -1;
    // signal returns the previous handler; here only success or failure is kept, in the 0 or -1
    // form of the other calls.
    return signal(signal_number, disposition) == SIG_ERR ? -1 : 0;
}

int sys_tcgetattr(int fd, termios* modes) {
    if (fails_now(CALL_TERMIOS)) return -1;
    return tcgetattr(fd, modes);
}

int sys_tcsetattr(int fd, int when, const termios* modes) {
    if (fails_now(CALL_TERMIOS)) return -1;
    return tcsetattr(fd, when, modes);
}

void* sys_dlopen(const char* path, int flags) {
    if (fails_now(CALL_DLOPEN)) return nullptr;
    return dlopen(path, flags);
}

// Arms one failure: nth 1 is the next call of this kind, and 0 disarms. A later arming replaces
// the earlier one. kind is used as an index unchecked, so it must be below CALL_KINDS and not
// negative.
void system_call_fail_at(int kind, long nth, int error) {
    call_control& control = controls[kind];
    control.fail_nth = nth;
    control.error = error;
    control.armed_at = control.calls;
}

// Runs from the start of the process, and system_calls_reset does not clear it: compare two
// readings to count the calls between them.
long system_call_count(int kind) { return controls[kind].calls; }

void system_calls_hold(bool held) { holding = held; }

// Affects read, write, poll and waitpid only. Starting the counters again makes the first call of
// each of them the interrupted one.
void system_calls_disturb(bool on) {
    disturbing = on;
    for (call_control& control : controls) control.disturbed = 0;
}

// Leaves calls as it is; armed_at and error mean nothing once fail_nth is 0.
void system_calls_reset() {
    for (call_control& control : controls) {
        control.fail_nth = 0;
        control.disturbed = 0;
    }
    disturbing = false;
    holding = false;
}

const char* system_call_name(int kind) { return kind >= 0 && kind < CALL_KINDS ? CALL_NAMES[kind] : "?"; }

}  // extern "C"
