// The one seam for system calls, as heap.h is for memory: every call the
// reader's own code makes goes through these wrappers, so that tests and fuzz
// targets can make the Nth call of a kind fail with an errno of their choice,
// or interrupt and cut short the calls that can be. Calls made inside ncurses,
// cairo and fontconfig do not pass here. The wrappers have C names so that the
// PDF module, loaded at run time, binds to the program's own.
#pragma once

#include <csignal>
#include <cstddef>
#include <dirent.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

struct open_how;

enum system_call_kind : int {
    CALL_READ,
    CALL_WRITE,
    CALL_OPEN,   // open, openat, openat2, mkostemp, fdopendir, memfd_create
    CALL_FSTAT,  // fstat, fstatat, stat, lstat, readlink: what a name or descriptor is
    CALL_CLOSE,
    CALL_ACCESS,  // access, faccessat, fchmod, fchown: a file's permissions and owner
    CALL_LSEEK,   // lseek, ftruncate, fallocate: a file's offset and size
    CALL_FCNTL,
    CALL_POLL,
    CALL_PIPE,   // pipe2
    CALL_SPAWN,  // posix_spawn
    CALL_WAITPID,
    CALL_FSYNC,
    CALL_LINK,     // linkat
    CALL_RENAME,   // renameat
    CALL_UNLINK,   // unlink, unlinkat
    CALL_SIGNAL,   // sigaction, signal
    CALL_TERMIOS,  // tcgetattr, tcsetattr
    CALL_DLOPEN,
    CALL_KINDS
};

extern "C" {
ssize_t sys_read(int fd, void* buffer, size_t count);
ssize_t sys_write(int fd, const void* bytes, size_t count);
int sys_open(const char* path, int flags, mode_t mode);
int sys_openat(int dir, const char* path, int flags, mode_t mode);
int sys_openat2(int dir, const char* path, const open_how* how);
int sys_mkostemp(char* name_template, int flags);
DIR* sys_fdopendir(int fd);
int sys_fstat(int fd, struct stat* info);
int sys_fstatat(int dir, const char* path, struct stat* info, int flags);
int sys_stat(const char* path, struct stat* info);
int sys_lstat(const char* path, struct stat* info);
ssize_t sys_readlink(const char* path, char* target, size_t size);
int sys_memfd_create(const char* name, unsigned int flags);
int sys_fchmod(int fd, mode_t mode);
int sys_ftruncate(int fd, off_t length);
int sys_fchown(int fd, uid_t owner, gid_t group);
int sys_fallocate(int fd, int mode, off_t offset, off_t length);
int sys_close(int fd);
int sys_access(const char* path, int mode);
int sys_faccessat(int dir, const char* path, int mode, int flags);
off_t sys_lseek(int fd, off_t offset, int whence);
int sys_fcntl(int fd, int command, int argument);
int sys_poll(pollfd* fds, nfds_t count, int timeout_ms);
int sys_pipe2(int ends[2], int flags);
// As posix_spawn: 0, or the error number (errno is set to it too).
int sys_posix_spawn(pid_t* child, const char* path, const posix_spawn_file_actions_t* actions,
                    const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]);
pid_t sys_waitpid(pid_t child, int* status, int options);
int sys_fsync(int fd);
int sys_linkat(int old_dir, const char* old_path, int new_dir, const char* new_path, int flags);
int sys_renameat(int old_dir, const char* old_path, int new_dir, const char* new_path);
int sys_unlink(const char* path);
int sys_unlinkat(int dir, const char* path, int flags);
int sys_sigaction(int signal_number, const struct sigaction* action, struct sigaction* previous);
// signal(signal_number, SIG_IGN or SIG_DFL); -1 with errno on failure.
int sys_signal_disposition(int signal_number, void (*disposition)(int));
int sys_tcgetattr(int fd, termios* modes);
int sys_tcsetattr(int fd, int when, const termios* modes);
void* sys_dlopen(const char* path, int flags);

// Test seam: the nth call of kind from now (1 = the next one) fails with error
// (dlopen: returns null); 0 turns it off. One call fails, then all succeed.
void system_call_fail_at(int kind, long nth, int error);
// Calls of kind made since start.
long system_call_count(int kind);
// When on, every other read, write, poll and waitpid is interrupted (EINTR)
// and every read and write in between moves at most half of what was asked.
void system_calls_disturb(bool on);
// While held, calls pass untouched and uncounted (a test's own look at a file,
// between the calls of the run it checks).
void system_calls_hold(bool held);
// Every control above off.
void system_calls_reset();
// "read", "write", ... for a kind (tests).
const char* system_call_name(int kind);
}
