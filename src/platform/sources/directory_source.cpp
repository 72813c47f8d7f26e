#include "platform/sources/directory_source.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system_calls/posix_files.h"
#include "platform/system_calls/system_calls.h"

// An open file: its descriptor. Members and directories come from fixed
// tables, so that opening takes nothing from the heap.
struct source_member {
    bool used;
    int fd;
};

namespace {

constexpr int DIRECTORIES_MAX = 8;
constexpr int MEMBERS_MAX = 64;

struct directory_state {
    bool used;
    int fd;  // the manual's directory, or AT_FDCWD
};

directory_state directories[DIRECTORIES_MAX] = {};
directory_state here_state = {true, AT_FDCWD};
source_member members[MEMBERS_MAX] = {};

// Whether the kernel has openat2 (Linux 5.6 on; valgrind does not know it).
bool openat2_missing = false;

// Without openat2 the path is walked one component at a time and no link is
// followed: any link then counts as leading outside, even one that stays inside.
// Absolute names and '..' never get here (the lookup refuses them). -1 with
// *result: the error of a failed call, or FAILURE_LEADS_OUTSIDE.
int open_walking(int manual_dir, const char* path, int flags, failure* result) {
    int dir = manual_dir;
    int opened = -1;
    const char* p = path;
    for (;;) {
        const char* slash = std::strchr(p, '/');
        std::string component = slash != nullptr ? std::string(p, slash) : std::string(p);
        bool last = slash == nullptr;
        p = last ? p : slash + 1;
        if (!last && (component.empty() || component == ".")) continue;
        int step_flags = last ? flags : O_PATH | O_DIRECTORY;
        int fd;
        do {
            fd = sys_openat(dir, component.c_str(), step_flags | O_NOFOLLOW | O_CLOEXEC, 0);
        } while (fd < 0 && errno == EINTR);
        int saved = errno;
        struct stat info;
        bool is_link = fd >= 0
                           ? sys_fstat(fd, &info) == 0 && S_ISLNK(info.st_mode)
                           : sys_fstatat(dir, component.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
        if (opened >= 0) sys_close(opened);
        if (is_link) {
            if (fd >= 0) sys_close(fd);
            *result = kind_failure(FAILURE_LEADS_OUTSIDE);
            return -1;
        }
        if (fd < 0) {
            *result = call_failure(nullptr, nullptr, saved);
            return -1;
        }
        if (last) return fd;
        opened = fd;
        dir = fd;
    }
}

// openat2 beneath the manual's directory: no absolute names, no '..' above it,
// no link that leads out. -1 with *result as open_walking's.
int open_beneath(int manual_dir, const char* path, int flags, failure* result) {
    if (openat2_missing) return open_walking(manual_dir, path, flags, result);
    open_how how{};
    how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    int fd;
    do {
        fd = sys_openat2(manual_dir, path, &how);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == ENOSYS) {
        openat2_missing = true;
        return open_walking(manual_dir, path, flags, result);
    }
    // EXDEV: the path leads out of the manual's directory (RESOLVE_BENEATH).
    if (fd < 0) *result = errno == EXDEV ? kind_failure(FAILURE_LEADS_OUTSIDE) : call_failure(nullptr, nullptr, errno);
    return fd;
}

// What the kernel's answer is, as the sources tell it: true for none, else
// false with *failed (no such name is not found; the other errors the call's).
bool answer_of(const failure& result, const char* call, failure* failed) {
    if (!failure_known(result)) return true;
    if (failure_is(result, FAILURE_LEADS_OUTSIDE) || failure_is(result, FAILURE_NOT_REGULAR)) {
        *failed = kind_failure(result.kind);
    } else if (result.error == ENOENT) {
        *failed = kind_failure(FAILURE_NOT_FOUND);
    } else {
        *failed = call_failure(nullptr, call, result.error);
    }
    return false;
}

bool answer_of(int error, const char* call, failure* failed) {
    return answer_of(error != 0 ? call_failure(nullptr, nullptr, error) : failure{}, call, failed);
}

// Nothing known for a regular file, FAILURE_NOT_REGULAR, or the failed fstat.
failure regular_or_error(int fd, source_node_kind* kind) {
    struct stat info;
    if (sys_fstat(fd, &info) != 0) return call_failure(nullptr, nullptr, errno);
    if (kind != nullptr) {
        *kind = S_ISREG(info.st_mode) ? SOURCE_NODE_REGULAR : S_ISDIR(info.st_mode) ? SOURCE_NODE_DIRECTORY : SOURCE_NODE_OTHER;
    }
    return S_ISREG(info.st_mode) ? failure{} : kind_failure(FAILURE_NOT_REGULAR);
}

int dir_of(void* state) { return static_cast<directory_state*>(state)->fd; }

bool directory_resolve(void* state, const char* path, source_node_kind* kind, failure* failed) {
    failure result;
    int probe = open_beneath(dir_of(state), path, O_PATH, &result);
    if (probe < 0) return answer_of(result, "open", failed);
    if (kind != nullptr) {
        result = regular_or_error(probe, kind);
        if (failure_is(result, FAILURE_NOT_REGULAR)) result = failure{};
    }
    sys_close(probe);
    return answer_of(result, "fstat", failed);
}

bool directory_list(void* state, const char* directory, void (*each)(void*, const char*), void* context,
                    failure* failed) {
    failure result;
    int fd = open_beneath(dir_of(state), directory[0] == '\0' ? "." : directory, O_RDONLY | O_DIRECTORY, &result);
    if (fd < 0) return answer_of(result, "open", failed);
    DIR* listing = sys_fdopendir(fd);
    if (listing == nullptr) {
        int error = errno;
        sys_close(fd);
        return answer_of(error, "fdopendir", failed);
    }
    errno = 0;
    while (const dirent* item = sys_readdir(listing)) {
        const char* name = item->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) each(context, name);
        errno = 0;
    }
    int error = errno;
    sys_closedir(listing);
    return answer_of(error, "readdir", failed);
}

// Opens a regular file at path. The file is looked at through an O_PATH
// descriptor first, so that a device is never opened for real.
failure open_regular_at(int manual_dir, const char* path, int* fd) {
    failure failed;
    int probe = open_beneath(manual_dir, path, O_PATH, &failed);
    if (probe < 0) return failed;
    failure probed = regular_or_error(probe, nullptr);
    sys_close(probe);
    if (failure_known(probed)) return probed;
    // O_NONBLOCK: whatever was swapped in since the probe, the open does not wait.
    int opened = open_beneath(manual_dir, path, O_RDONLY | O_NONBLOCK | O_NOCTTY, &failed);
    if (opened < 0) return failed;
    if (failure checked = regular_or_error(opened, nullptr); failure_known(checked)) {
        sys_close(opened);
        return checked;
    }
    *fd = opened;
    return failure{};
}

bool directory_open(void* state, const char* path, source_member** member, failure* failed) {
    source_member* slot = nullptr;
    for (source_member& m : members) {
        if (!m.used) {
            slot = &m;
            break;
        }
    }
    if (slot == nullptr) return answer_of(EMFILE, "open", failed);
    int fd = -1;
    failure result = open_regular_at(dir_of(state), path, &fd);
    if (failure_known(result)) return answer_of(result, "open", failed);
    *slot = {true, fd};
    *member = slot;
    return true;
}

// A file's bytes are read from its descriptor as they are asked for.
bool directory_ready(void*, source_member*, failure*) { return true; }

long long directory_size(void*, source_member* member, failure* failed) {
    long long size = -1;
    if (failure unknown = file_size(member->fd, &size); failure_known(unknown)) *failed = unknown;
    return size;
}

bool directory_read(void*, source_member* member, char* buffer, size_t count, size_t* got, failure* failed) {
    failure unread = read_fully(member->fd, buffer, count, got);
    if (!failure_known(unread)) return true;
    *failed = unread;
    return false;
}

void directory_close_member(void*, source_member* member) {
    close_file(member->fd);
    *member = {false, -1};
}

void directory_close(void* state) {
    auto* directory = static_cast<directory_state*>(state);
    if (directory == &here_state) return;
    if (directory->fd >= 0) sys_close(directory->fd);
    *directory = {false, -1};
}

const manual_source_table DIRECTORY_SOURCE = {
    directory_resolve, directory_list,         directory_open, directory_ready, directory_size,
    directory_read,    directory_close_member, nullptr,        directory_close,
};

}  // namespace

failure directory_source_open(const char* dir, manual_source* source) {
    directory_state* slot = nullptr;
    for (directory_state& d : directories) {
        if (!d.used) {
            slot = &d;
            break;
        }
    }
    if (slot == nullptr) return call_failure(nullptr, nullptr, EMFILE);
    int fd = sys_open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return call_failure(nullptr, nullptr, errno);
    if (sys_faccessat(fd, ".", X_OK, 0) != 0) {
        int error = errno;
        sys_close(fd);
        return call_failure(nullptr, nullptr, error);
    }
    *slot = {true, fd};
    *source = {&DIRECTORY_SOURCE, slot};
    return failure{};
}

manual_source directory_source_here() { return {&DIRECTORY_SOURCE, &here_state}; }

void directory_source_walk_without_openat2(bool on) { openat2_missing = on; }

bool directory_source_follows_links() {
    failure ignored;
    if (!openat2_missing) {
        int fd = open_beneath(AT_FDCWD, ".", O_PATH, &ignored);
        if (fd >= 0) sys_close(fd);
    }
    return !openat2_missing;
}
