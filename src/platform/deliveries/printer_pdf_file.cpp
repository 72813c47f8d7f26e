#include "platform/deliveries/printer_pdf_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <poll.h>
#include <unistd.h>

#include "pc/failure.h"
#include "pc/locale_text.h"
#include "pc/text.h"
#include "platform/modules/pdf_module_loader.h"
#include "platform/signals/signals.h"
#include "platform/system_calls/posix_files.h"
#include "platform/system_calls/system_calls.h"
#include "screen/backend.h"  // backend_wait_key_or_writable only

namespace {

constexpr char STANDARD_OUTPUT_NAME[] = "-";
constexpr size_t COPY_PIECE = 64 * 1024;
// What the temporary name adds to the file's own: "." before, ".PID-SERIAL.tmp" after.
constexpr size_t TEMPORARY_SUFFIX_MAX = 32;
constexpr char DESCRIPTOR_DIRECTORY[] = "/proc/self/fd";

struct pdf_file_state {
    bool bound = false;
    std::string given_name;  // as on the command line, for messages
    // A file replaced after each printout: its directory (opened at start-up,
    // no link followed) and its name there.
    int directory = -1;
    char name[NAME_MAX + 1] = {};
    unsigned serial = 0;
    // The file the name led to when it was checked at the start, or the one
    // this run put there since: a file written in place must still be it.
    bool identity_known = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool replaced_meanwhile = false;  // a write was refused: the name led to another file
    // A file held from start-up and written once at the end.
    int held = -1;
    bool held_by_name = false;  // opened here, not standard output
    bool appends = false;       // a file the run was given to append to: never truncated
    int rendered = -1;          // the PDF of every printout kept so far
    bool written = false;
    // A whole output other than a PDF on its way to a replaced file.
    int output = -1;
    bool output_anonymous = false;
    // The document being rendered (the caller's, while it renders), the
    // check asked between the pages of its last printout and the pages that
    // printout kept.
    const pdf_printout* printouts = nullptr;
    size_t count = 0;
    printout_page_check check = nullptr;
    size_t pages_kept = 0;
};

pdf_file_state pdf_file;

// The temporary file's name in pdf_file.directory: within NAME_MAX.
char temporary_name[NAME_MAX + 1];

std::string cannot_write_name() { return "cannot write " + locale_typed(pdf_file.given_name); }


// "cannot write FILE: " + inner's text. Without with_call the call is left
// out, as the file's own messages tell only the system's reason.
failure cannot_write_failure(failure inner, bool with_call) {
    if (!with_call) inner.call = nullptr;
    return failure_within(cannot_write_name(), inner);
}

// The call that failed just now, with its own error.
failure failed_call(const char* call) { return call_failure(nullptr, call, errno); }

// The binding refused: "cannot write FILE: " + why, nothing kept bound.
failure refuse_failure(const failure& why) {
    failure refused = failure_within(cannot_write_name(), why);
    pdf_file_release();
    return refused;
}

failure refuse(const char* reason) { return refuse_failure(reason_failure(reason)); }

failure refuse_error(int error) { return refuse_failure(call_failure(nullptr, nullptr, error)); }

std::string descriptor_name(int fd) { return std::string(DESCRIPTOR_DIRECTORY) + "/" + std::to_string(fd); }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The name opened as open() opens it, so that the kernel's rules for links
// apply (fs.protected_symlinks in a sticky directory): an O_PATH descriptor of
// what it leads to. *through_descriptor tells that the way went through a
// descriptor's name (/proc/self/fd/N, /dev/stdout, /dev/fd/N, >(cmd)). -1
// with errno.
int open_name(const char* path, bool* through_descriptor) {
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_NO_MAGICLINKS;
    *through_descriptor = false;
    int fd = sys_openat2(AT_FDCWD, path, &how);
    if (fd >= 0 || errno != ELOOP) return fd;
    fd = sys_open(path, O_PATH | O_CLOEXEC, 0);
    *through_descriptor = fd >= 0;
    return fd;
}

// A name that opened nothing: a link that leads nowhere stays refused (making
// its target by hand would undo the kernel's rules). The call that failed, or
// null (errno ENOENT: a new name).
bool is_dangling_link(const char* path) {
    int link = sys_open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
    if (link < 0) return false;
    struct stat info;
    bool is_link = sys_fstat(link, &info) == 0 && S_ISLNK(info.st_mode);
    sys_close(link);
    return is_link;
}

// An inherited descriptor of the same file opened for appending: the PDF is
// appended too (--pdf /dev/stdout >> log).
bool opened_for_appending(const struct stat& file) {
    int list = sys_open(DESCRIPTOR_DIRECTORY, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (list < 0) return false;
    DIR* entries = sys_fdopendir(list);
    if (entries == nullptr) {
        sys_close(list);
        return false;
    }
    bool appends = false;
    while (dirent* entry = sys_readdir(entries)) {
        char* end = nullptr;
        long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == dirfd(entries)) continue;
        struct stat info;
        if (sys_fstatat(dirfd(entries), entry->d_name, &info, 0) != 0 || !same_file(info, file)) continue;
        int flags = sys_fcntl(static_cast<int>(fd), F_GETFL, 0);
        if (flags != -1 && (flags & O_ACCMODE) != O_RDONLY && (flags & O_APPEND) != 0) appends = true;
    }
    sys_closedir(entries);
    return appends;
}

// A pipe, a device or a file behind a descriptor name: the file that opened,
// opened now for writing and written at the end.
failure hold(int opened, const struct stat& info, bool terminal_allowed) {
    int fd = sys_open(descriptor_name(opened).c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0 && errno == ENXIO && S_ISFIFO(info.st_mode)) return refuse("no process reads it");
    if (fd < 0) return refuse_error(errno);
    pdf_file.held = fd;
    pdf_file.held_by_name = true;
    if (!terminal_allowed && sys_isatty(fd)) return refuse_failure(kind_failure(FAILURE_IS_A_TERMINAL, "it is a terminal"));
    // The last write waits as long as the reader needs.
    int flags = sys_fcntl(fd, F_GETFL, 0);
    if (flags == -1 || sys_fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) return refuse_error(errno);
    if (S_ISREG(info.st_mode) && opened_for_appending(info)) {
        if (sys_fcntl(fd, F_SETFL, (flags & ~O_NONBLOCK) | O_APPEND) == -1) return refuse_error(errno);
        pdf_file.appends = true;
    }
    pdf_file.bound = true;
    return failure{};
}

void remember_identity(const struct stat& file) {
    pdf_file.identity_known = true;
    pdf_file.device = file.st_dev;
    pdf_file.inode = file.st_ino;
}

bool is_the_bound_file(const struct stat& file) {
    return pdf_file.identity_known && file.st_dev == pdf_file.device && file.st_ino == pdf_file.inode;
}

// A regular file (existing, as checked) or a new name: its directory must let
// a file be made and renamed there, and the file itself (if any) be written.
failure bind_replaced(int directory, const std::string& name, const struct stat* existing) {
    bool exists = existing != nullptr;
    pdf_file.directory = directory;
    if (exists) remember_identity(*existing);
    if (name.size() > NAME_MAX) return refuse_error(ENAMETOOLONG);
    std::strcpy(pdf_file.name, name.c_str());
    if (exists && sys_faccessat(pdf_file.directory, pdf_file.name, W_OK, AT_EACCESS) != 0) return refuse_error(errno);
    if (sys_faccessat(pdf_file.directory, ".", W_OK | X_OK, AT_EACCESS) != 0) return refuse_error(errno);
    pdf_file.bound = true;
    return failure{};
}

// A name not there yet: it is made in the directory its path names.
failure bind_new_name(const char* path) {
    std::string full = path;
    size_t slash = full.rfind('/');
    std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
    std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : full.substr(0, slash);
    if (name.empty()) return refuse_error(EISDIR);
    int fd = sys_open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return refuse_error(errno);
    return bind_replaced(fd, name, nullptr);
}

// A regular file that opened: replaced in its own directory (a link's
// target's), which is opened without following any link and must hold that
// very file under the name.
failure bind_regular_file(int opened, const struct stat& info) {
    char real[PATH_MAX];
    ssize_t length = sys_readlink(descriptor_name(opened).c_str(), real, sizeof real);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof real || real[0] != '/') {
        return length < 0 ? refuse_error(errno) : refuse("its directory cannot be told");
    }
    std::string full(real, static_cast<size_t>(length));
    size_t slash = full.rfind('/');
    std::string directory = slash == 0 ? "/" : full.substr(0, slash);
    std::string name = full.substr(slash + 1);
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    int fd = sys_openat2(AT_FDCWD, directory.c_str(), &how);
    if (fd < 0) return refuse_error(errno);
    struct stat there;
    if (sys_fstatat(fd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
        int error = errno;
        sys_close(fd);
        return refuse_error(error);
    }
    if (!same_file(there, info)) {
        sys_close(fd);
        return refuse("it was moved while it was opened");
    }
    return bind_replaced(fd, name, &info);
}

// "." + the file's name + ".PID-SERIAL.tmp", the name cut so that the whole
// stays within NAME_MAX.
void make_temporary_name() {
    char suffix[TEMPORARY_SUFFIX_MAX];
    std::snprintf(suffix, sizeof suffix, ".%ld-%u.tmp", static_cast<long>(getpid()), pdf_file.serial++);
    size_t room = NAME_MAX - 1 - std::strlen(suffix);
    std::snprintf(temporary_name, sizeof temporary_name, ".%.*s%s", static_cast<int>(room), pdf_file.name, suffix);
}

// An anonymous file in the directory when the file system allows, else a
// named one that a signal end removes; -1 with errno on failure.
int open_temporary(bool* anonymous) {
    int fd = sys_openat(pdf_file.directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    *anonymous = fd >= 0;
    make_temporary_name();
    if (fd >= 0) return fd;
    signal_end_remove_file(pdf_file.directory, temporary_name);
    fd = sys_openat(pdf_file.directory, temporary_name, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) signal_end_keep_file();
    return fd;
}

// The anonymous file gets its temporary name, then every temporary file
// takes the place of the real one. What failed, or nothing.
// made: what fstat told of fd already, or null.
failure put_in_place(int fd, bool anonymous, const struct stat* made = nullptr) {
    if (anonymous) {
        signal_end_remove_file(pdf_file.directory, temporary_name);
        if (sys_linkat(AT_FDCWD, descriptor_name(fd).c_str(), pdf_file.directory, temporary_name, AT_SYMLINK_FOLLOW) !=
            0) {
            failure failed = failed_call("linkat");
            signal_end_keep_file();
            return failed;
        }
    }
    if (sys_renameat(pdf_file.directory, temporary_name, pdf_file.directory, pdf_file.name) != 0) {
        return failed_call("renameat");
    }
    signal_end_keep_file();
    // The name leads to this run's own file now.
    struct stat own;
    if (made != nullptr) {
        remember_identity(*made);
    } else if (sys_fstat(fd, &own) == 0) {
        remember_identity(own);
    } else {
        pdf_file.identity_known = false;
    }
    return failure{};
}

// The name leads to another file than the one checked at the start (or put
// there by this run): nothing is written. made_what names the output ("PDF",
// "export").
failure refuse_replaced(const char* made_what) {
    pdf_file.replaced_meanwhile = true;
    return words_failure(std::string("it was replaced while the ") + made_what + " was made");
}

// The finished PDF in fd written over the file itself, for a file that a
// replacement would change otherwise (another link to it, an owner the
// program cannot give), as long as the file opened is still the one checked
// at the start. Its whole size is reserved first, so that a full disk leaves
// the file as it was. What failed, or nothing.
failure write_in_place(int fd, const char* made_what) {
    struct stat made;
    if (sys_fstat(fd, &made) != 0) return failed_call("fstat");
    int target = sys_openat(pdf_file.directory, pdf_file.name, O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
    if (target < 0) return failed_call("open");
    struct stat info;
    failure failed;
    if (sys_fstat(target, &info) != 0) {
        failed = failed_call("fstat");
    } else if (!is_the_bound_file(info)) {
        failed = refuse_replaced(made_what);
    } else if (made.st_size > 0 && sys_fallocate(target, FALLOC_FL_KEEP_SIZE, 0, made.st_size) != 0 &&
               errno != EOPNOTSUPP) {
        failed = failed_call("fallocate");
    } else if (sys_lseek(fd, 0, SEEK_SET) != 0) {
        failed = failed_call("lseek");
    }
    static char piece[COPY_PIECE];
    for (off_t done = 0; !failure_known(failed) && done < made.st_size;) {
        size_t count = 0;
        failure unread = read_fully(fd, piece, sizeof piece, &count);
        if (failure_known(unread)) {
            failed = unread;
        } else if (count == 0) {
            failed = reason_failure("its temporary file was cut short");
        } else if (failure wrote = write_fully(target, piece, count); failure_known(wrote)) {
            failed = write_failure(nullptr, "write", wrote.error);
        }
        done += static_cast<off_t>(count);
    }
    if (!failure_known(failed) && sys_ftruncate(target, made.st_size) != 0) failed = failed_call("ftruncate");
    if (!failure_known(failed) && sys_fsync(target) != 0) failed = failed_call("fsync");
    sys_close(target);
    return failed;
}

bool render_kept(int fd, failure* why) {
    *why = pdf_module_render(fd, pdf_file.printouts, pdf_file.count, pdf_file.check, &pdf_file.pages_kept);
    return !failure_known(*why);
}

// The file that was there keeps its mode, owner and group: a replacement
// takes them, or, where it cannot (the owner is another's) or would split a
// hard link, the file is written in place. What failed, or nothing.
failure take_place(int fd, bool anonymous, const char* made_what) {
    struct stat old;
    if (sys_fstatat(pdf_file.directory, pdf_file.name, &old, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? put_in_place(fd, anonymous) : failed_call("fstatat");
    }
    // Something else put there since (a link, a pipe) is replaced, not followed.
    if (!S_ISREG(old.st_mode)) return put_in_place(fd, anonymous);
    bool in_place = old.st_nlink > 1;
    struct stat made;
    if (!in_place && sys_fstat(fd, &made) != 0) return failed_call("fstat");
    if (!in_place && (made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
        sys_fchown(fd, old.st_uid, old.st_gid) != 0) {
        if (errno != EPERM) return failed_call("fchown");
        in_place = true;
    }
    if (in_place && !is_the_bound_file(old)) return refuse_replaced(made_what);
    if (in_place) return write_in_place(fd, made_what);
    if (sys_fchmod(fd, old.st_mode & 07777) != 0) return failed_call("fchmod");
    return put_in_place(fd, anonymous, &made);
}

bool replace_file(failure* why) {
    bool anonymous = false;
    int fd = open_temporary(&anonymous);
    if (fd < 0) {
        *why = call_failure("cannot write the PDF", "open", errno);
        return false;
    }
    bool ok = render_kept(fd, why);
    if (ok && sys_fsync(fd) != 0) {
        *why = call_failure("cannot write the PDF", "fsync", errno);
        ok = false;
    }
    failure placed = ok ? take_place(fd, anonymous, "PDF") : failure{};
    if (failure_known(placed)) {
        // A name that leads to another file is the file's refusal, as at the start.
        *why = pdf_file.replaced_meanwhile ? cannot_write_failure(placed, false)
                                           : failure_within("cannot replace the PDF", placed);
        ok = false;
    }
    sys_close(fd);
    // A named temporary file that did not take the place is removed.
    signal_end_undo();
    return ok;
}

// The document so far, made in memory until the end of the run.
bool render_held(failure* why) {
    int fd = sys_memfd_create("tarvix-manual.pdf", MFD_CLOEXEC);
    if (fd < 0) {
        *why = call_failure("cannot write the PDF", "memfd_create", errno);
        return false;
    }
    if (!render_kept(fd, why)) {
        sys_close(fd);
        return false;
    }
    if (pdf_file.rendered >= 0) sys_close(pdf_file.rendered);
    pdf_file.rendered = fd;
    return true;
}

// A file behind a descriptor name gets this run's output alone, unless it was
// given for appending. What failed, or nothing.
failure prepare_held() {
    if (!pdf_file.held_by_name || pdf_file.appends) return failure{};
    struct stat info;
    if (sys_fstat(pdf_file.held, &info) != 0) return failed_call("fstat");
    if (!S_ISREG(info.st_mode)) return failure{};
    if (sys_ftruncate(pdf_file.held, 0) != 0) return failed_call("ftruncate");
    if (sys_lseek(pdf_file.held, 0, SEEK_SET) != 0) return failed_call("lseek");
    return failure{};
}

constexpr char GIVEN_UP[] = "given up before its reader took it";

// count bytes to the held descriptor, as write_fully writes them (the write
// that failed, else nothing known); while the reader takes nothing, watch is
// told and the keyboard watched with it, and *given_up set when watch gave up.
failure write_watched(const char* bytes, size_t count, held_write_watch watch, bool* announced, bool* given_up) {
    size_t done = 0;
    while (done < count) {
        pollfd reader{pdf_file.held, POLLOUT, 0};
        if (sys_poll(&reader, 1, 0) == 0) {
            if (!*announced && !watch(false)) {
                *given_up = true;
                return failure{};
            }
            *announced = true;
            int waited = backend_wait_key_or_writable(pdf_file.held, -1);
            if (waited == BACKEND_KEY_WAITING && !watch(true)) {
                *given_up = true;
                return failure{};
            }
            if (waited != BACKEND_WRITABLE) continue;
        }
        // What poll promises a blocking write takes at once.
        size_t piece = count - done < PIPE_BUF ? count - done : PIPE_BUF;
        ssize_t wrote = sys_write(pdf_file.held, bytes + done, piece);
        if (wrote < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (wrote <= 0) return call_failure(nullptr, "write", wrote == 0 ? 0 : errno);
        done += static_cast<size_t>(wrote);
    }
    return failure{};
}

// What failed of the copy, or nothing.
failure copy_rendered_to_held(held_write_watch watch) {
    if (sys_lseek(pdf_file.rendered, 0, SEEK_SET) != 0) return failed_call("lseek");
    failure prepared = prepare_held();
    if (failure_known(prepared)) return prepared;
    static char piece[COPY_PIECE];
    bool announced = false;
    for (;;) {
        size_t count = 0;
        if (failure unread = read_fully(pdf_file.rendered, piece, sizeof piece, &count); failure_known(unread)) {
            return unread;
        }
        if (count == 0) return failure{};
        bool given_up = false;
        failure wrote = watch != nullptr ? write_watched(piece, count, watch, &announced, &given_up)
                                         : write_fully(pdf_file.held, piece, count);
        if (given_up) return reason_failure(GIVEN_UP);
        if (failure_known(wrote)) return write_failure(nullptr, "write", wrote.error);
        if (count < sizeof piece) return failure{};
    }
}

// What pdf_file_bind and output_file_bind share: FILE, a terminal taken only
// when terminal_allowed.
failure bind_path(const char* path, bool terminal_allowed) {
    pdf_file_release();
    pdf_file.given_name = path;
    if (std::strcmp(path, STANDARD_OUTPUT_NAME) == 0) {
        if (!terminal_allowed && sys_isatty(STDOUT_FILENO)) {
            pdf_file_release();
            return kind_failure(FAILURE_IS_A_TERMINAL);
        }
        pdf_file.held = STDOUT_FILENO;
        pdf_file.bound = true;
        return failure{};
    }
    bool through_descriptor = false;
    int opened = open_name(path, &through_descriptor);
    if (opened < 0) {
        if (errno != ENOENT) return refuse_error(errno);
        if (is_dangling_link(path)) return refuse("it is a symbolic link to no file");
        return bind_new_name(path);
    }
    struct stat info;
    failure refused;
    if (sys_fstat(opened, &info) != 0) {
        refused = refuse_error(errno);
    } else if (S_ISDIR(info.st_mode)) {
        refused = refuse_error(EISDIR);
    } else if (through_descriptor || !S_ISREG(info.st_mode)) {
        refused = hold(opened, info, terminal_allowed);
    } else {
        refused = bind_regular_file(opened, info);
    }
    sys_close(opened);
    return refused;
}

}  // namespace

failure pdf_file_bind(const char* path) { return bind_path(path, false); }

bool pdf_file_names_directory(const char* path) {
    struct stat info;
    return std::strcmp(path, STANDARD_OUTPUT_NAME) != 0 && sys_stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

failure pdf_file_render_document(const pdf_printout* printouts, size_t count, printout_page_check check,
                                 size_t* pages_kept) {
    *pages_kept = count > 0 ? printouts[count - 1].pages : 0;
    if (!pdf_file.bound) return failure{};
    pdf_file.printouts = printouts;
    pdf_file.count = count;
    pdf_file.check = check;
    pdf_file.pages_kept = *pages_kept;
    failure why;
    bool ok = pdf_file.held >= 0 ? render_held(&why) : replace_file(&why);
    if (ok) *pages_kept = pdf_file.pages_kept;
    pdf_file.printouts = nullptr;
    pdf_file.count = 0;
    pdf_file.check = nullptr;
    return ok ? failure{} : why;
}

failure pdf_file_finish(held_write_watch watch) {
    if (pdf_file.held < 0 || pdf_file.written || pdf_file.rendered < 0) return failure{};
    pdf_file.written = true;
    failure copied = copy_rendered_to_held(watch);
    return failure_known(copied) ? cannot_write_failure(copied, false) : failure{};
}

bool pdf_file_was_replaced() { return pdf_file.replaced_meanwhile; }

void pdf_file_release() {
    output_file_abandon();
    signal_end_undo();
    if (pdf_file.directory >= 0) sys_close(pdf_file.directory);
    if (pdf_file.held_by_name) sys_close(pdf_file.held);
    if (pdf_file.rendered >= 0) sys_close(pdf_file.rendered);
    pdf_file = pdf_file_state{};
}


failure output_file_bind(const char* path, bool terminal_allowed) { return bind_path(path, terminal_allowed); }

failure output_file_begin(int* fd) {
    if (pdf_file.held >= 0) {
        failure prepared = prepare_held();
        if (failure_known(prepared)) return cannot_write_failure(prepared, false);
        *fd = pdf_file.held;
        return failure{};
    }
    bool anonymous = false;
    int opened = open_temporary(&anonymous);
    if (opened < 0) {
        failure unopened = cannot_write_failure(failed_call("open"), false);
        signal_end_undo();
        return unopened;
    }
    pdf_file.output = opened;
    pdf_file.output_anonymous = anonymous;
    *fd = opened;
    return failure{};
}

failure output_file_commit() {
    int fd = pdf_file.output;
    if (fd < 0) return failure{};
    pdf_file.output = -1;
    failure placed = sys_fsync(fd) == 0 ? take_place(fd, pdf_file.output_anonymous, "export") : failed_call("fsync");
    sys_close(fd);
    // A named temporary file that did not take the place is removed.
    signal_end_undo();
    return failure_known(placed) ? cannot_write_failure(placed, true) : failure{};
}

void output_file_abandon() {
    if (pdf_file.output < 0) return;
    sys_close(pdf_file.output);
    pdf_file.output = -1;
    // A named temporary file is removed; an anonymous one went with its descriptor.
    signal_end_undo();
}
