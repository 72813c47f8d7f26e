#include "platform/posix_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <unistd.h>

int open_regular_file(const char* name) {
    // O_NONBLOCK keeps a FIFO or a device from blocking the open itself.
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

long long file_size(int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0 || info.st_size < 0) return -1;
    return static_cast<long long>(info.st_size);
}

void close_file(int fd) {
    if (fd >= 0) close(fd);
}

size_t read_fully(int fd, char* buffer, size_t count) {
    size_t total = 0;
    while (total < count) {
        ssize_t got = read(fd, buffer + total, count - total);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        total += static_cast<size_t>(got);
    }
    return total;
}

size_t write_fully(int fd, const char* bytes, size_t count) {
    size_t total = 0;
    while (total < count) {
        ssize_t done = write(fd, bytes + total, count - total);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) break;
        total += static_cast<size_t>(done);
    }
    return total;
}

bool is_terminal(int fd, size_t* columns) {
    *columns = 0;
    if (!isatty(fd)) return false;
    struct winsize size {};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0) *columns = size.ws_col;
    return true;
}
