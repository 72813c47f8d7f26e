#include "platform/system_calls/posix_files.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>


#include "platform/system_calls/system_calls.h"

namespace {

// A descriptor that would block is waited on until it can move bytes.
bool wait_until_ready(int fd, short events) {
    pollfd watched{fd, events, 0};
    for (;;) {
        int ready = sys_poll(&watched, 1, -1);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

}  // namespace

int open_regular_file(const char* name, failure* failed) {
    // O_NONBLOCK keeps a FIFO or a device from blocking the open itself.
    int fd = sys_open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
    if (fd < 0) {
        *failed = call_failure(nullptr, "open", errno);
        return -1;
    }
    struct stat info;
    if (sys_fstat(fd, &info) != 0) {
        *failed = call_failure(nullptr, "fstat", errno);
        sys_close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        *failed = kind_failure(FAILURE_NOT_REGULAR, NOT_A_REGULAR_FILE);
        sys_close(fd);
        return -1;
    }
    return fd;
}

failure file_size(int fd, long long* size) {
    struct stat info;
    if (sys_fstat(fd, &info) != 0) return call_failure(nullptr, "fstat", errno);
    if (info.st_size < 0) return call_failure(nullptr, "fstat", EOVERFLOW);
    *size = static_cast<long long>(info.st_size);
    return failure{};
}

void close_file(int fd) {
    // Closing a file only read from loses nothing: its result tells nothing.
    if (fd >= 0) sys_close(fd);
}

failure read_fully(int fd, char* buffer, size_t count, size_t* got) {
    *got = 0;
    while (*got < count) {
        ssize_t done = sys_read(fd, buffer + *got, count - *got);
        if (done > 0) {
            *got += static_cast<size_t>(done);
        } else if (done == 0) {
            break;
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN || !wait_until_ready(fd, POLLIN)) {
            return call_failure(nullptr, "read", errno);
        }
    }
    return failure{};
}

failure write_fully(int fd, const char* bytes, size_t count) {
    size_t total = 0;
    while (total < count) {
        ssize_t done = sys_write(fd, bytes + total, count - total);
        if (done > 0) {
            total += static_cast<size_t>(done);
        } else if (done == 0) {
            return call_failure(nullptr, "write", 0);  // it took nothing and told no error
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN || !wait_until_ready(fd, POLLOUT)) {
            return call_failure(nullptr, "write", errno);
        }
    }
    return failure{};
}

bool is_terminal(int fd, size_t* columns) {
    *columns = 0;
    if (!sys_isatty(fd)) return false;
    unsigned short width = 0;
    if (sys_window_columns(fd, &width) == 0) *columns = width;
    return true;
}

failure hold_closed_standard_descriptors() {
    const int standard[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
    const char* const names[] = {"cannot check standard input", "cannot check standard output",
                                 "cannot check standard error"};
    for (int fd : standard) {
        if (sys_fcntl(fd, F_GETFD, 0) != -1) continue;
        int error = errno;
        if (error != EBADF) continue;
        // Open takes the lowest free number: fd itself. Programs started inherit the stand-in.
        int stand_in = sys_open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY, 0);
        if (stand_in == -1) {
            return call_failure("cannot open /dev/null", "open", errno);
        }
        if (stand_in != fd) {
            // fd was not free after all: the answer of fcntl was wrong.
            sys_close(stand_in);
            return call_failure(names[fd], "fcntl", error);
        }
    }
    return failure{};
}
