/*
 * Gives each sys_ function its body: a call through the matching member of system_call_table,
 * which starts out holding the system's own functions. Small adapters come first, for calls that
 * are variadic, lack a wrapper or report failure in another way, so that each fits the function
 * pointer type its row declares. One macro pass over SYSTEM_CALLS then generates the functions, so
 * a new row also needs an entry in SYSTEM_ENTRIES, at the same place in the order.
 */
#include "platform/system_calls/system_calls.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The rows whose system function does not have the row's shape.

int open_file(const char* path, int flags, mode_t mode) { return open(path, flags, mode); }

// openat is variadic, so its address does not fit the row's pointer type. The mode is passed on
// every call; the kernel uses it only when flags can create a file.
int open_at(int dir, const char* path, int flags, mode_t mode) { return openat(dir, path, flags, mode); }

// Made through syscall, which returns -1 with errno set on failure as a wrapper would. The size
// passed tells the kernel which layout of open_how the caller was built with.
int open_at2(int dir, const char* path, const open_how* how) {
    return static_cast<int>(syscall(SYS_openat2, dir, path, how, sizeof *how));
}

int control(int fd, int command, int argument) { return fcntl(fd, command, argument); }

// posix_spawn hands back the error number instead of setting errno; copying it there lets callers
// read errno as after other calls. On success errno is not written here.
int spawn(pid_t* child, const char* path, const posix_spawn_file_actions_t* actions,
          const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
    int error = posix_spawn(child, path, actions, attributes, argv, envp);
    if (error != 0) errno = error;
    return error;
}

// signal returns the previous handler, so only SIG_ERR means failure; the previous disposition is
// dropped.
int set_disposition(int signal_number, void (*disposition)(int)) {
    return signal(signal_number, disposition) == SIG_ERR ? -1 : 0;
}

// Fixes the variadic mremap at four arguments, so flags that need a new address, such as
// MREMAP_FIXED, cannot be used through it.
void* remap(void* address, size_t old_length, size_t new_length, int flags) {
    return mremap(address, old_length, new_length, flags);
}

// On failure *columns is left as it was. A terminal that does not know its size can succeed with
// 0.
int columns_of(int fd, unsigned short* columns) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0) return -1;
    *columns = size.ws_col;
    return 0;
}

// The system's function for each row (designated: the compiler checks the order).
constexpr system_call_entries SYSTEM_ENTRIES = {
    .read = read,
    .write = write,
    .open = open_file,
    .openat = open_at,
    .openat2 = open_at2,
    .mkostemp = mkostemp,
    .fdopendir = fdopendir,
    .readdir = readdir,
    .closedir = closedir,
    .fstat = fstat,
    .fstatat = fstatat,
    .stat = stat,
    .lstat = lstat,
    .readlink = readlink,
    .realpath = realpath,
    .memfd_create = memfd_create,
    .fchmod = fchmod,
    .ftruncate = ftruncate,
    .fchown = fchown,
    .fallocate = fallocate,
    .close = close,
    .access = access,
    .faccessat = faccessat,
    .lseek = lseek,
    .fcntl = control,
    .poll = poll,
    .pipe2 = pipe2,
    .posix_spawn = spawn,
    .posix_spawn_file_actions_init = posix_spawn_file_actions_init,
    .posix_spawn_file_actions_adddup2 = posix_spawn_file_actions_adddup2,
    .posix_spawn_file_actions_addopen = posix_spawn_file_actions_addopen,
    .posix_spawn_file_actions_addclosefrom_np = posix_spawn_file_actions_addclosefrom_np,
    .posix_spawnattr_init = posix_spawnattr_init,
    .posix_spawnattr_setflags = posix_spawnattr_setflags,
    .posix_spawnattr_setpgroup = posix_spawnattr_setpgroup,
    .posix_spawnattr_setsigdefault = posix_spawnattr_setsigdefault,
    .posix_spawnattr_setsigmask = posix_spawnattr_setsigmask,
    .waitpid = waitpid,
    .fsync = fsync,
    .linkat = linkat,
    .renameat = renameat,
    .unlink = unlink,
    .unlinkat = unlinkat,
    .sigaction = sigaction,
    .signal_disposition = set_disposition,
    .sigprocmask = sigprocmask,
    .sigaltstack = sigaltstack,
    .tcgetattr = tcgetattr,
    .tcsetattr = tcsetattr,
    .isatty = isatty,
    .tcgetpgrp = tcgetpgrp,
    .window_columns = columns_of,
    .dlopen = dlopen,
    .mmap = mmap,
    .mremap = remap,
    .munmap = munmap,
};

}  // namespace

// Both constant-initialized: a test library may swap entries before main.
const system_call_entries system_call_defaults = SYSTEM_ENTRIES;
// Writable, and read again at each call: a swapped entry takes effect from the next sys_ call,
// while system_call_defaults keeps the system's functions.
system_call_entries system_call_table = SYSTEM_ENTRIES;

extern "C" {
// The row for close becomes int sys_close(int fd) { return system_call_table.close (fd); }. The
// kind, failed and disturbed columns are not used in this expansion.
#define SYSTEM_CALL_FUNCTION(name, kind, result, parameters, arguments, failed, disturbed) \
    result sys_##name parameters { return system_call_table.name arguments; }
SYSTEM_CALLS(SYSTEM_CALL_FUNCTION)
#undef SYSTEM_CALL_FUNCTION
}
