// The one seam for system calls, as heap.h is for memory: every call the
// reader's own code makes goes through the sys_ functions below, and each of
// them calls the entry its row of SYSTEM_CALLS holds. The product's entries
// are the system's own and count nothing; the test library (tests and fuzz
// targets link it, the program never does) swaps them for entries that can make
// the Nth call of a kind fail, be interrupted or be cut short. Calls made inside
// ncurses, cairo and fontconfig do not pass here, nor do the modules' own: a
// module reads and writes only through the functions it is handed.
#pragma once

#include <csignal>
#include <cstddef>
#include <dirent.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

struct open_how;

// What a failure sweep makes fail together: (kind, its name in reports).
#define SYSTEM_CALL_KINDS(X)                                                                     \
    X(CALL_READ, "read")       /* read, readdir */                                               \
    X(CALL_WRITE, "write")                                                                       \
    X(CALL_OPEN, "open")       /* open, openat, openat2, mkostemp, fdopendir, memfd_create */    \
    X(CALL_FSTAT, "fstat")     /* fstat, fstatat, stat, lstat, readlink, realpath: what a name   \
                                  or descriptor is */                                            \
    X(CALL_CLOSE, "close")     /* close, closedir */                                             \
    X(CALL_ACCESS, "access")   /* access, faccessat, fchmod, fchown: a file's permissions */     \
    X(CALL_LSEEK, "lseek")     /* lseek, ftruncate, fallocate: a file's offset and size */       \
    X(CALL_FCNTL, "fcntl")                                                                       \
    X(CALL_POLL, "poll")                                                                         \
    X(CALL_PIPE, "pipe2")                                                                        \
    X(CALL_SPAWN, "posix_spawn") /* posix_spawn and the calls that prepare its file actions and  \
                                    attributes */                                                \
    X(CALL_WAITPID, "waitpid")                                                                   \
    X(CALL_FSYNC, "fsync")                                                                       \
    X(CALL_LINK, "linkat")                                                                       \
    X(CALL_RENAME, "renameat")                                                                   \
    X(CALL_UNLINK, "unlink")   /* unlink, unlinkat */                                            \
    X(CALL_SIGNAL, "sigaction") /* sigaction, signal, sigprocmask, sigaltstack */                \
    X(CALL_TERMIOS, "termios") /* tcgetattr, tcsetattr, isatty, tcgetpgrp, the window size */    \
    X(CALL_DLOPEN, "dlopen")                                                                     \
    X(CALL_MAP, "mmap")        /* mmap, mremap, munmap */

enum system_call_kind : int {
#define SYSTEM_CALL_KIND_ENUM(kind, name) kind,
    SYSTEM_CALL_KINDS(SYSTEM_CALL_KIND_ENUM)
#undef SYSTEM_CALL_KIND_ENUM
        CALL_KINDS
};

// One row per call: its sys_ name, its kind, what it returns, its parameters and
// the arguments that pass them on, what it returns when it fails (errno set),
// and how a test may disturb it (NONE; EINTR: interrupted; SHORT: interrupted
// or cut short, its count the last argument; OWN: the test library's own entry).
#define SYSTEM_CALLS(X)                                                                                               \
    X(read, CALL_READ, ssize_t, (int fd, void* buffer, size_t count), (fd, buffer, count), -1, SHORT)                 \
    X(write, CALL_WRITE, ssize_t, (int fd, const void* bytes, size_t count), (fd, bytes, count), -1, SHORT)           \
    X(open, CALL_OPEN, int, (const char* path, int flags, mode_t mode), (path, flags, mode), -1, NONE)                \
    X(openat, CALL_OPEN, int, (int dir, const char* path, int flags, mode_t mode), (dir, path, flags, mode), -1,     \
      NONE)                                                                                                           \
    X(openat2, CALL_OPEN, int, (int dir, const char* path, const open_how* how), (dir, path, how), -1, NONE)          \
    X(mkostemp, CALL_OPEN, int, (char* name_template, int flags), (name_template, flags), -1, NONE)                   \
    X(fdopendir, CALL_OPEN, DIR*, (int fd), (fd), nullptr, NONE)                                                      \
    X(readdir, CALL_READ, dirent*, (DIR * listing), (listing), nullptr, NONE)                                         \
    X(closedir, CALL_CLOSE, int, (DIR * listing), (listing), -1, OWN)                                                 \
    X(fstat, CALL_FSTAT, int, (int fd, struct stat* info), (fd, info), -1, NONE)                                      \
    X(fstatat, CALL_FSTAT, int, (int dir, const char* path, struct stat* info, int flags), (dir, path, info, flags), \
      -1, NONE)                                                                                                       \
    X(stat, CALL_FSTAT, int, (const char* path, struct stat* info), (path, info), -1, NONE)                           \
    X(lstat, CALL_FSTAT, int, (const char* path, struct stat* info), (path, info), -1, NONE)                          \
    X(readlink, CALL_FSTAT, ssize_t, (const char* path, char* target, size_t size), (path, target, size), -1, NONE)   \
    X(realpath, CALL_FSTAT, char*, (const char* path, char* resolved), (path, resolved), nullptr, NONE)               \
    X(memfd_create, CALL_OPEN, int, (const char* name, unsigned int flags), (name, flags), -1, NONE)                  \
    X(fchmod, CALL_ACCESS, int, (int fd, mode_t mode), (fd, mode), -1, NONE)                                          \
    X(ftruncate, CALL_LSEEK, int, (int fd, off_t length), (fd, length), -1, NONE)                                     \
    X(fchown, CALL_ACCESS, int, (int fd, uid_t owner, gid_t group), (fd, owner, group), -1, NONE)                     \
    X(fallocate, CALL_LSEEK, int, (int fd, int mode, off_t offset, off_t length), (fd, mode, offset, length), -1,    \
      NONE)                                                                                                           \
    X(close, CALL_CLOSE, int, (int fd), (fd), -1, OWN)                                                                \
    X(access, CALL_ACCESS, int, (const char* path, int mode), (path, mode), -1, NONE)                                 \
    X(faccessat, CALL_ACCESS, int, (int dir, const char* path, int mode, int flags), (dir, path, mode, flags), -1,   \
      NONE)                                                                                                           \
    X(lseek, CALL_LSEEK, off_t, (int fd, off_t offset, int whence), (fd, offset, whence), -1, NONE)                   \
    X(fcntl, CALL_FCNTL, int, (int fd, int command, int argument), (fd, command, argument), -1, NONE)                 \
    X(poll, CALL_POLL, int, (pollfd * fds, nfds_t count, int timeout_ms), (fds, count, timeout_ms), -1, EINTR)        \
    X(pipe2, CALL_PIPE, int, (int ends[2], int flags), (ends, flags), -1, NONE)                                       \
    X(posix_spawn, CALL_SPAWN, int,                                                                                   \
      (pid_t * child, const char* path, const posix_spawn_file_actions_t* actions,                                    \
       const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]),                                  \
      (child, path, actions, attributes, argv, envp), errno, NONE)                                                    \
    X(posix_spawn_file_actions_init, CALL_SPAWN, int, (posix_spawn_file_actions_t * actions),                         \
      (actions), errno, NONE)                                                                                         \
    X(posix_spawn_file_actions_adddup2, CALL_SPAWN, int, (posix_spawn_file_actions_t * actions, int fd, int new_fd),  \
      (actions, fd, new_fd), errno, NONE)                                                                             \
    X(posix_spawn_file_actions_addopen, CALL_SPAWN, int,                                                              \
      (posix_spawn_file_actions_t * actions, int fd, const char* path, int flags, mode_t mode),                       \
      (actions, fd, path, flags, mode), errno, NONE)                                                                  \
    X(posix_spawn_file_actions_addclosefrom_np, CALL_SPAWN, int, (posix_spawn_file_actions_t * actions, int from),    \
      (actions, from), errno, NONE)                                                                                   \
    X(posix_spawnattr_init, CALL_SPAWN, int, (posix_spawnattr_t * attributes),                                        \
      (attributes), errno, NONE)                                                                                      \
    X(posix_spawnattr_setflags, CALL_SPAWN, int, (posix_spawnattr_t * attributes, short flags),                       \
      (attributes, flags), errno, NONE)                                                                               \
    X(posix_spawnattr_setpgroup, CALL_SPAWN, int, (posix_spawnattr_t * attributes, pid_t group),                      \
      (attributes, group), errno, NONE)                                                                               \
    X(posix_spawnattr_setsigdefault, CALL_SPAWN, int, (posix_spawnattr_t * attributes, const sigset_t* signals),      \
      (attributes, signals), errno, NONE)                                                                             \
    X(posix_spawnattr_setsigmask, CALL_SPAWN, int, (posix_spawnattr_t * attributes, const sigset_t* signals),         \
      (attributes, signals), errno, NONE)                                                                             \
    X(waitpid, CALL_WAITPID, pid_t, (pid_t child, int* status, int options), (child, status, options), -1, EINTR)    \
    X(fsync, CALL_FSYNC, int, (int fd), (fd), -1, NONE)                                                               \
    X(linkat, CALL_LINK, int, (int old_dir, const char* old_path, int new_dir, const char* new_path, int flags),      \
      (old_dir, old_path, new_dir, new_path, flags), -1, NONE)                                                        \
    X(renameat, CALL_RENAME, int, (int old_dir, const char* old_path, int new_dir, const char* new_path),             \
      (old_dir, old_path, new_dir, new_path), -1, NONE)                                                               \
    X(unlink, CALL_UNLINK, int, (const char* path), (path), -1, NONE)                                                 \
    X(unlinkat, CALL_UNLINK, int, (int dir, const char* path, int flags), (dir, path, flags), -1, NONE)               \
    X(sigaction, CALL_SIGNAL, int,                                                                                    \
      (int signal_number, const struct sigaction* action, struct sigaction* previous),                                \
      (signal_number, action, previous), -1, NONE)                                                                    \
    X(signal_disposition, CALL_SIGNAL, int, (int signal_number, void (*disposition)(int)),                            \
      (signal_number, disposition), -1, NONE)                                                                         \
    X(sigprocmask, CALL_SIGNAL, int, (int how, const sigset_t* set, sigset_t* previous), (how, set, previous), -1,   \
      NONE)                                                                                                           \
    X(sigaltstack, CALL_SIGNAL, int, (const stack_t* stack, stack_t* previous), (stack, previous), -1, NONE)          \
    X(tcgetattr, CALL_TERMIOS, int, (int fd, termios* modes), (fd, modes), -1, NONE)                                  \
    X(tcsetattr, CALL_TERMIOS, int, (int fd, int when, const termios* modes), (fd, when, modes), -1, NONE)            \
    X(isatty, CALL_TERMIOS, int, (int fd), (fd), 0, NONE)                                                             \
    X(tcgetpgrp, CALL_TERMIOS, pid_t, (int fd), (fd), -1, NONE)                                                       \
    X(window_columns, CALL_TERMIOS, int, (int fd, unsigned short* columns), (fd, columns), -1, NONE)                   \
    X(dlopen, CALL_DLOPEN, void*, (const char* path, int flags), (path, flags), nullptr, NONE)                        \
    X(mmap, CALL_MAP, void*, (void* address, size_t length, int protection, int flags, int fd, off_t offset),         \
      (address, length, protection, flags, fd, offset), MAP_FAILED, NONE)                                     \
    X(mremap, CALL_MAP, void*, (void* address, size_t old_length, size_t new_length, int flags),                     \
      (address, old_length, new_length, flags), MAP_FAILED, NONE)                                                     \
    X(munmap, CALL_MAP, int, (void* address, size_t length), (address, length), -1, NONE)

// The entries the sys_ functions call, one member per row.
struct system_call_entries {
#define SYSTEM_CALL_ENTRY(name, kind, result, parameters, arguments, failed, disturbed) result(*name) parameters;
    SYSTEM_CALLS(SYSTEM_CALL_ENTRY)
#undef SYSTEM_CALL_ENTRY
};

// The system's own entries, and the ones the sys_ functions call now (the same,
// unless a test library swapped them).
extern const system_call_entries system_call_defaults;
extern system_call_entries system_call_table;

extern "C" {
#define SYSTEM_CALL_FUNCTION(name, kind, result, parameters, arguments, failed, disturbed) result sys_##name parameters;
SYSTEM_CALLS(SYSTEM_CALL_FUNCTION)
#undef SYSTEM_CALL_FUNCTION
}
// Notes on some rows:
// - posix_spawn returns 0 or the error number (errno is set to it too); the
//   calls that prepare it return 0 or the error number and leave errno alone;
// - signal_disposition is signal(signal_number, SIG_IGN or SIG_DFL): 0 or -1;
// - isatty is 1 for a terminal, else 0 with errno;
// - window_columns is the terminal's width (TIOCGWINSZ) in *columns: 0 or -1;
// - readdir returns null at the end too, with errno untouched (set it to 0 first).

// The test library's controls (tests and fuzz targets; the program has none).
extern "C" {
// The nth call of kind from now (1 = the next one) fails with error (dlopen:
// returns null); 0 turns it off. One call fails, then all succeed.
void system_call_fail_at(int kind, long nth, int error);
// Calls of kind made since the test library took the seam.
long system_call_count(int kind);
// The nth read or write from now (kind CALL_READ or CALL_WRITE) returns 0, as
// one that took nothing and told no error.
void system_call_take_nothing_at(int kind, long nth);
// When on, every other read, write, poll and waitpid is interrupted (EINTR)
// and every read and write in between moves at most half of what was asked.
void system_calls_disturb(bool on);
// While held, calls pass untouched and uncounted (a test's own look at a file,
// between the calls of the run it checks).
void system_calls_hold(bool held);
// Every control above off.
void system_calls_reset();
// "read", "write", ... for a kind.
const char* system_call_name(int kind);
}
