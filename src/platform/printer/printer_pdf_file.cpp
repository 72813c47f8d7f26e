#include "platform/printer/printer_pdf_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "pdf/pdf_render.h"
#include "pc/printer_page.h"
#include "platform/byte_buffer.h"
#include "platform/failure.h"
#include "platform/heap.h"
#include "platform/system_calls.h"

namespace {

constexpr char STANDARD_OUTPUT_NAME[] = "-";
constexpr size_t NAME_SIZE = 256;  // a file name and the temporary name made from it

struct pdf_file_state {
    bool bound = false;
    bool to_standard_output = false;
    bool written = false;
    int directory = -1;  // where the file is, opened at start-up
    char name[NAME_SIZE] = {};
    unsigned serial = 0;
    // Every printout of the run so far, each in a heap block of its own.
    pdf_printout* printouts = nullptr;
    size_t count = 0;
    size_t capacity = 0;
};

pdf_file_state pdf_file;

// Read by the signal hook: the temporary file's name in pdf_file.directory.
char temporary_name[NAME_SIZE + 32];
volatile sig_atomic_t temporary_exists = 0;
volatile sig_atomic_t hook_directory = -1;


// Splits path into its directory (opened) and its last name; errno on failure.
bool open_directory_of(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    if (name[0] == '\0') {
        errno = EISDIR;
        return false;
    }
    if (std::strlen(name) >= NAME_SIZE) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::string directory = slash == nullptr ? "." : slash == path ? "/" : std::string(path, slash);
    pdf_file.directory = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (pdf_file.directory < 0) return false;
    std::strcpy(pdf_file.name, name);
    return true;
}

// The file may be written, or made, and replaced; errno when not.
bool check_writable() {
    struct stat info;
    if (fstatat(pdf_file.directory, pdf_file.name, &info, 0) == 0) {
        if (S_ISDIR(info.st_mode)) {
            errno = EISDIR;
            return false;
        }
        // It is replaced by a rename: a device or pipe would be swapped for a file.
        if (!S_ISREG(info.st_mode)) {
            errno = EINVAL;
            return false;
        }
        if (faccessat(pdf_file.directory, pdf_file.name, W_OK, AT_EACCESS) != 0) return false;
    } else if (errno != ENOENT) {
        return false;
    }
    return faccessat(pdf_file.directory, ".", W_OK | X_OK, AT_EACCESS) == 0;
}

// An anonymous file in the directory when the file system allows, else a
// named one that the signal hook removes; -1 with errno on failure.
int open_temporary(bool* anonymous) {
    int fd = openat(pdf_file.directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    *anonymous = fd >= 0;
    std::snprintf(temporary_name, sizeof temporary_name, ".%s.%ld-%u.tmp", pdf_file.name, static_cast<long>(getpid()),
                  pdf_file.serial++);
    if (fd >= 0) return fd;
    temporary_exists = 1;
    fd = openat(pdf_file.directory, temporary_name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) temporary_exists = 0;
    return fd;
}

// The anonymous file gets its temporary name, then every temporary file
// takes the place of the real one. Null, or the call that failed (errno set).
const char* put_in_place(int fd, bool anonymous) {
    if (anonymous) {
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        temporary_exists = 1;
        if (sys_linkat(AT_FDCWD, self, pdf_file.directory, temporary_name, AT_SYMLINK_FOLLOW) != 0) {
            temporary_exists = 0;
            return "linkat";
        }
    }
    if (sys_renameat(pdf_file.directory, temporary_name, pdf_file.directory, pdf_file.name) != 0) return "renameat";
    temporary_exists = 0;
    return nullptr;
}

// Takes the printout's bytes into the list (the buffer is left empty). False,
// with the buffer freed, when the list cannot grow.
bool keep_printout(byte_buffer* printout) {
    if (pdf_file.count == pdf_file.capacity) {
        size_t capacity = pdf_file.capacity == 0 ? 8 : pdf_file.capacity * 2;
        auto* grown = static_cast<pdf_printout*>(heap_alloc(capacity * sizeof(pdf_printout)));
        if (grown == nullptr) {
            byte_buffer_free(printout);
            return false;
        }
        for (size_t i = 0; i < pdf_file.count; ++i) grown[i] = pdf_file.printouts[i];
        heap_free(pdf_file.printouts);
        pdf_file.printouts = grown;
        pdf_file.capacity = capacity;
    }
    pdf_file.printouts[pdf_file.count++] =
        pdf_printout{reinterpret_cast<const unsigned char*>(printout->bytes), printout->count, nullptr, 0, ""};
    *printout = byte_buffer{};
    return true;
}

void drop_last_printout() {
    pdf_file.count--;
    heap_free(const_cast<unsigned char*>(pdf_file.printouts[pdf_file.count].bytes));
}

bool replace_file(char* failure, size_t size) {
    bool anonymous = false;
    int fd = open_temporary(&anonymous);
    if (fd < 0) {
        format_failure(failure, size, "cannot write the PDF", "openat", errno);
        return false;
    }
    bool ok = render_pdf(fd, pdf_file.printouts, pdf_file.count, nullptr, failure, size);
    if (ok && sys_fsync(fd) != 0) {
        format_failure(failure, size, "cannot write the PDF", "fsync", errno);
        ok = false;
    }
    const char* failed_call = ok ? put_in_place(fd, anonymous) : nullptr;
    if (failed_call != nullptr) {
        format_failure(failure, size, "cannot replace the PDF", failed_call, errno);
        ok = false;
    }
    close(fd);
    pdf_file_remove_temporary();
    return ok;
}

}  // namespace

int pdf_file_bind(const char* path) {
    pdf_file_release();
    if (std::strcmp(path, STANDARD_OUTPUT_NAME) == 0) {
        pdf_file.bound = true;
        pdf_file.to_standard_output = true;
        return 0;
    }
    if (!open_directory_of(path) || !check_writable()) {
        int error = errno;
        std::fprintf(stderr, "tarvix-manual: cannot write %s: %s\n", path, std::strerror(error));
        pdf_file_release();
        return 1;
    }
    hook_directory = pdf_file.directory;
    pdf_file.bound = true;
    return 0;
}

bool pdf_file_add_printout(byte_buffer* printout, char* failure, size_t size) {
    if (size > 0) failure[0] = '\0';
    const auto* bytes = reinterpret_cast<const unsigned char*>(printout->bytes);
    if (!pdf_file.bound || measure_printout(bytes, printout->count).pages == 0) {
        byte_buffer_free(printout);
        return true;
    }
    if (!keep_printout(printout)) {
        if (size > 0) std::snprintf(failure, size, "out of memory");
        return false;
    }
    if (pdf_file.to_standard_output) return true;
    if (replace_file(failure, size)) return true;
    // Dropped from the document: later printouts are written as if it had never been.
    drop_last_printout();
    return false;
}

bool pdf_file_finish(char* failure, size_t size) {
    if (size > 0) failure[0] = '\0';
    if (!pdf_file.to_standard_output || pdf_file.written || pdf_file.count == 0) return true;
    pdf_file.written = true;
    return render_pdf(STDOUT_FILENO, pdf_file.printouts, pdf_file.count, nullptr, failure, size);
}

void pdf_file_release() {
    hook_directory = -1;
    if (pdf_file.directory >= 0) close(pdf_file.directory);
    while (pdf_file.count > 0) drop_last_printout();
    heap_free(pdf_file.printouts);
    pdf_file = pdf_file_state{};
}

void pdf_file_remove_temporary() {
    if (!temporary_exists || hook_directory < 0) return;
    unlinkat(hook_directory, temporary_name, 0);
    temporary_exists = 0;
}
