#include "platform/printer/printer_pdf_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pc/glyph_text.h"
#include "pc/failure.h"
#include "platform/heap.h"
#include "platform/printer/pdf_module_loader.h"
#include "platform/signals.h"
#include "platform/posix_files.h"
#include "platform/system_calls.h"

namespace {

constexpr char STANDARD_OUTPUT_NAME[] = "-";
constexpr size_t NAME_SIZE = 256;  // a file name and the temporary name made from it
constexpr int MAX_LINKS = 40;      // as many as the kernel follows
constexpr int CANNOT_WRITE_STATUS = 1;
constexpr int TERMINAL_STATUS = 2;
constexpr size_t COPY_PIECE = 64 * 1024;

struct pdf_file_state {
    bool bound = false;
    std::string given_name;  // as on the command line, for messages
    // A file replaced after each printout: its directory (opened at start-up) and name.
    int directory = -1;
    char name[NAME_SIZE] = {};
    unsigned serial = 0;
    // A file held from start-up and written once at the end.
    int held = -1;
    bool held_by_name = false;  // opened here, not standard output
    int rendered = -1;          // the PDF of every printout kept so far
    bool written = false;
    // A whole output other than a PDF on its way to a replaced file.
    int output = -1;
    bool output_anonymous = false;
    // Every printout of the run so far, on the heap seam.
    kept_printout* printouts = nullptr;
    size_t count = 0;
    size_t capacity = 0;
};

pdf_file_state pdf_file;

// The temporary file's name in pdf_file.directory.
char temporary_name[NAME_SIZE + 32];

std::string cannot_write(const char* reason) {
    return "cannot write " + typed_text(pdf_file.given_name) + ": " + reason;
}

int refuse(const char* reason, int status) {
    std::fputs(("tarvix-manual: " + cannot_write(reason) + "\n").c_str(), stderr);
    pdf_file_release();
    return status;
}

int refuse_error(int error) { return refuse(std::strerror(error), CANNOT_WRITE_STATUS); }

// Where a name leads: a directory (resolved) and a last name.
struct pdf_target {
    std::string directory;
    std::string name;
    bool through_descriptor;  // the directory is /proc/self/fd (or /dev/fd)
};

bool is_descriptor_directory(const std::string& real) {
    return real == "/proc/self/fd" || real == "/proc/" + std::to_string(getpid()) + "/fd";
}

std::string joined(const std::string& directory, const std::string& name) {
    return directory == "/" ? "/" + name : directory + "/" + name;
}

// Follows symbolic links as open would, to the name the file really has (a
// link that leads nowhere yet: the name it would be made under). Stops at a
// name in a descriptor directory, whose entries stand for open files. errno
// on failure.
bool resolve_target(const char* path, pdf_target* target) {
    std::string current = path;
    for (int hop = 0; hop <= MAX_LINKS; ++hop) {
        size_t slash = current.rfind('/');
        target->name = slash == std::string::npos ? current : current.substr(slash + 1);
        std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : current.substr(0, slash);
        if (target->name.empty()) {
            errno = EISDIR;
            return false;
        }
        if (target->name.size() >= NAME_SIZE) {
            errno = ENAMETOOLONG;
            return false;
        }
        char real[PATH_MAX];
        if (sys_realpath(directory.c_str(), real) == nullptr) return false;
        target->directory = real;
        target->through_descriptor = is_descriptor_directory(target->directory);
        if (target->through_descriptor) return true;
        std::string full = joined(target->directory, target->name);
        struct stat info;
        if (sys_lstat(full.c_str(), &info) != 0) return errno == ENOENT;
        if (!S_ISLNK(info.st_mode)) return true;
        char link[PATH_MAX];
        ssize_t length = sys_readlink(full.c_str(), link, sizeof link - 1);
        if (length < 0) return false;
        link[length] = '\0';
        current = link[0] == '/' ? std::string(link) : joined(target->directory, link);
    }
    errno = ELOOP;
    return false;
}

// A pipe, a device or a file behind a descriptor name: opened now, written at the end.
int hold(const std::string& full, bool fifo, bool terminal_allowed) {
    int fd = sys_open(full.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0 && errno == ENXIO && fifo) return refuse("no process reads it", CANNOT_WRITE_STATUS);
    if (fd < 0) return refuse_error(errno);
    if (!terminal_allowed && sys_isatty(fd)) {
        sys_close(fd);
        return refuse("it is a terminal", TERMINAL_STATUS);
    }
    // The last write waits as long as the reader needs.
    int flags = sys_fcntl(fd, F_GETFL, 0);
    if (flags == -1 || sys_fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        int error = errno;
        sys_close(fd);
        return refuse_error(error);
    }
    pdf_file.held = fd;
    pdf_file.held_by_name = true;
    pdf_file.bound = true;
    return 0;
}

// A regular file or a new name: its directory must let a file be made and
// renamed there, and the file itself (if any) be written.
int bind_replaced(const pdf_target& target, bool exists) {
    pdf_file.directory = sys_open(target.directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (pdf_file.directory < 0) return refuse_error(errno);
    std::strcpy(pdf_file.name, target.name.c_str());
    if (exists && sys_faccessat(pdf_file.directory, pdf_file.name, W_OK, AT_EACCESS) != 0) return refuse_error(errno);
    if (sys_faccessat(pdf_file.directory, ".", W_OK | X_OK, AT_EACCESS) != 0) return refuse_error(errno);
    pdf_file.bound = true;
    return 0;
}

// An anonymous file in the directory when the file system allows, else a
// named one that a signal end removes; -1 with errno on failure.
int open_temporary(bool* anonymous) {
    int fd = sys_openat(pdf_file.directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    *anonymous = fd >= 0;
    std::snprintf(temporary_name, sizeof temporary_name, ".%s.%ld-%u.tmp", pdf_file.name, static_cast<long>(getpid()),
                  pdf_file.serial++);
    if (fd >= 0) return fd;
    signal_end_remove_file(pdf_file.directory, temporary_name);
    fd = sys_openat(pdf_file.directory, temporary_name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) signal_end_keep_file();
    return fd;
}

// The anonymous file gets its temporary name, then every temporary file
// takes the place of the real one. The call that failed, or null.
const char* put_in_place(int fd, bool anonymous) {
    if (anonymous) {
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        signal_end_remove_file(pdf_file.directory, temporary_name);
        if (sys_linkat(AT_FDCWD, self, pdf_file.directory, temporary_name, AT_SYMLINK_FOLLOW) != 0) {
            signal_end_keep_file();
            return "linkat";
        }
    }
    if (sys_renameat(pdf_file.directory, temporary_name, pdf_file.directory, pdf_file.name) != 0) return "renameat";
    signal_end_keep_file();
    return nullptr;
}

bool render_kept(int fd, char* failure, size_t size) {
    printout_views views;
    if (!view_printouts(pdf_file.printouts, pdf_file.count, &views)) {
        copy_failure(failure, size, "out of memory");
        return false;
    }
    bool ok = pdf_module_render(fd, views.printouts, pdf_file.count, failure, size);
    free_printout_views(&views);
    return ok;
}

// The list takes the printout; false (and the printout freed) without room.
bool keep_printout(kept_printout* printout) {
    if (pdf_file.count == pdf_file.capacity) {
        size_t capacity = pdf_file.capacity == 0 ? 4 : pdf_file.capacity * 2;
        auto* grown = static_cast<kept_printout*>(heap_alloc(capacity * sizeof(kept_printout)));
        if (grown == nullptr) {
            kept_printout_free(printout);
            return false;
        }
        for (size_t i = 0; i < pdf_file.count; ++i) grown[i] = pdf_file.printouts[i];
        heap_free(pdf_file.printouts);
        pdf_file.printouts = grown;
        pdf_file.capacity = capacity;
    }
    pdf_file.printouts[pdf_file.count++] = *printout;
    *printout = kept_printout{};
    return true;
}

// The file that was there keeps its mode.
// The call that failed, or null.
const char* keep_mode(int fd) {
    struct stat old;
    if (sys_fstatat(pdf_file.directory, pdf_file.name, &old, 0) != 0) return errno == ENOENT ? nullptr : "fstatat";
    return sys_fchmod(fd, old.st_mode & 07777) == 0 ? nullptr : "fchmod";
}

bool replace_file(char* failure, size_t size) {
    bool anonymous = false;
    int fd = open_temporary(&anonymous);
    if (fd < 0) {
        format_failure(failure, size, "cannot write the PDF", "open", errno);
        return false;
    }
    bool ok = render_kept(fd, failure, size);
    if (ok && sys_fsync(fd) != 0) {
        format_failure(failure, size, "cannot write the PDF", "fsync", errno);
        ok = false;
    }
    const char* failed_call = ok ? keep_mode(fd) : nullptr;
    if (failed_call != nullptr) {
        format_failure(failure, size, "cannot write the PDF", failed_call, errno);
        ok = false;
    }
    failed_call = ok ? put_in_place(fd, anonymous) : nullptr;
    if (failed_call != nullptr) {
        format_failure(failure, size, "cannot replace the PDF", failed_call, errno);
        ok = false;
    }
    sys_close(fd);
    signal_end_undo();
    return ok;
}

// The document so far, made in memory until the end of the run.
bool render_held(char* failure, size_t size) {
    int fd = sys_memfd_create("tarvix-manual.pdf", MFD_CLOEXEC);
    if (fd < 0) {
        format_failure(failure, size, "cannot write the PDF", "memfd_create", errno);
        return false;
    }
    if (!render_kept(fd, failure, size)) {
        sys_close(fd);
        return false;
    }
    if (pdf_file.rendered >= 0) sys_close(pdf_file.rendered);
    pdf_file.rendered = fd;
    return true;
}

// A file behind a descriptor name gets this run's output alone. errno when
// that failed.
bool prepare_held() {
    if (!pdf_file.held_by_name) return true;
    struct stat info;
    if (sys_fstat(pdf_file.held, &info) != 0) return false;
    return !S_ISREG(info.st_mode) || (sys_ftruncate(pdf_file.held, 0) == 0 && sys_lseek(pdf_file.held, 0, SEEK_SET) == 0);
}

// errno when the copy failed.
bool copy_rendered_to_held() {
    if (sys_lseek(pdf_file.rendered, 0, SEEK_SET) != 0) return false;
    if (!prepare_held()) return false;
    static char piece[COPY_PIECE];
    for (;;) {
        size_t count = 0;
        if (!read_fully(pdf_file.rendered, piece, sizeof piece, &count)) return false;
        if (count == 0) return true;
        errno = 0;
        if (write_fully(pdf_file.held, piece, count) != count) {
            if (errno == 0) errno = EIO;
            return false;
        }
        if (count < sizeof piece) return true;
    }
}

// What pdf_file_bind and output_file_bind share: FILE of option, a terminal
// taken only when terminal_allowed.
int bind_path(const char* path, const char* option, bool terminal_allowed) {
    pdf_file_release();
    pdf_file.given_name = path;
    if (std::strcmp(path, STANDARD_OUTPUT_NAME) == 0) {
        if (!terminal_allowed && sys_isatty(STDOUT_FILENO)) {
            std::fprintf(stderr, "tarvix-manual: standard output is a terminal; give %s a file name\n", option);
            pdf_file_release();
            return TERMINAL_STATUS;
        }
        pdf_file.held = STDOUT_FILENO;
        pdf_file.bound = true;
        return 0;
    }
    pdf_target target;
    if (!resolve_target(path, &target)) return refuse_error(errno);
    std::string full = joined(target.directory, target.name);
    struct stat info;
    bool exists = sys_stat(full.c_str(), &info) == 0;
    if (!exists && (errno != ENOENT || target.through_descriptor)) return refuse_error(errno);
    if (exists && S_ISDIR(info.st_mode)) return refuse_error(EISDIR);
    if (target.through_descriptor || (exists && !S_ISREG(info.st_mode)))
        return hold(full, exists && S_ISFIFO(info.st_mode), terminal_allowed);
    return bind_replaced(target, exists);
}

}  // namespace

int pdf_file_bind(const char* path) { return bind_path(path, "--pdf", false); }

bool pdf_file_add_printout(kept_printout* printout, char* failure, size_t size) {
    if (size > 0) failure[0] = '\0';
    if (!pdf_file.bound) {
        kept_printout_free(printout);
        return true;
    }
    if (!keep_printout(printout)) {
        copy_failure(failure, size, "out of memory");
        return false;
    }
    bool ok = pdf_file.held >= 0 ? render_held(failure, size) : replace_file(failure, size);
    // The document goes on as if this printout had never been printed.
    if (!ok) kept_printout_free(&pdf_file.printouts[--pdf_file.count]);
    return ok;
}

bool pdf_file_finish(char* failure, size_t size) {
    if (size > 0) failure[0] = '\0';
    if (pdf_file.held < 0 || pdf_file.written || pdf_file.rendered < 0) return true;
    pdf_file.written = true;
    if (copy_rendered_to_held()) return true;
    if (size > 0) std::snprintf(failure, size, "%s", cannot_write(std::strerror(errno)).c_str());
    return false;
}

void pdf_file_release() {
    output_file_abandon();
    signal_end_undo();
    if (pdf_file.directory >= 0) sys_close(pdf_file.directory);
    if (pdf_file.held_by_name) sys_close(pdf_file.held);
    if (pdf_file.rendered >= 0) sys_close(pdf_file.rendered);
    for (size_t i = 0; i < pdf_file.count; ++i) kept_printout_free(&pdf_file.printouts[i]);
    heap_free(pdf_file.printouts);
    pdf_file = pdf_file_state{};
}


int output_file_bind(const char* path, const char* option, bool terminal_allowed) {
    return bind_path(path, option, terminal_allowed);
}

int output_file_begin(char* failure, size_t size) {
    if (size > 0) failure[0] = '\0';
    if (pdf_file.held >= 0) {
        if (prepare_held()) return pdf_file.held;
        std::snprintf(failure, size, "%s", cannot_write(std::strerror(errno)).c_str());
        return -1;
    }
    bool anonymous = false;
    int fd = open_temporary(&anonymous);
    if (fd < 0) {
        std::snprintf(failure, size, "%s", cannot_write(std::strerror(errno)).c_str());
        signal_end_undo();
        return -1;
    }
    pdf_file.output = fd;
    pdf_file.output_anonymous = anonymous;
    return fd;
}

bool output_file_commit(char* failure, size_t size) {
    if (size > 0) failure[0] = '\0';
    int fd = pdf_file.output;
    if (fd < 0) return true;
    pdf_file.output = -1;
    const char* failed_call = sys_fsync(fd) == 0 ? keep_mode(fd) : "fsync";
    if (failed_call == nullptr) failed_call = put_in_place(fd, pdf_file.output_anonymous);
    int error = errno;
    sys_close(fd);
    if (failed_call != nullptr && !pdf_file.output_anonymous) sys_unlinkat(pdf_file.directory, temporary_name, 0);
    signal_end_undo();
    if (failed_call == nullptr) return true;
    std::snprintf(failure, size, "%s", cannot_write((std::string(failed_call) + ": " + std::strerror(error)).c_str()).c_str());
    return false;
}

void output_file_abandon() {
    if (pdf_file.output < 0) return;
    sys_close(pdf_file.output);
    if (!pdf_file.output_anonymous) sys_unlinkat(pdf_file.directory, temporary_name, 0);
    pdf_file.output = -1;
    signal_end_undo();
}
