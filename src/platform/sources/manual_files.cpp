#include "platform/sources/manual_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "pc/text.h"
#include "platform/sources/archive_files.h"
#include "platform/system_calls/posix_files.h"
#include "platform/system_calls/system_calls.h"

namespace {

int manual_dir = AT_FDCWD;
manual_archive archive_facts;

constexpr size_t MANUAL_PLAN_MAX = 64;

// Results of the lookup steps beside the system's error numbers.
constexpr int NOT_REGULAR = -1;
constexpr int MEMBER_FAILED = -2;  // an archive's member could not be unpacked: member_failure
constexpr int LEADS_OUTSIDE = ARCHIVE_LEADS_OUTSIDE;  // a link leading outside the manual's directory
static_assert(LEADS_OUTSIDE != NOT_REGULAR && LEADS_OUTSIDE != MEMBER_FAILED);
failure member_failure;
// While finding the manual in an archive, or planning opens, names are
// looked up, not unpacked; the member found.
bool probing = false;
long probed_member = -1;

// Whether the kernel has openat2 (Linux 5.6 on; valgrind does not know it).
bool openat2_missing = false;

// Without openat2 the path is walked one component at a time and no link is
// followed: any link then counts as leading outside, even one that stays inside.
// Absolute names and '..' never get here (see refusal_of). -1 with *result:
// the error number of a failed call, or LEADS_OUTSIDE.
int open_walking(const char* path, int flags, int* result) {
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
            *result = LEADS_OUTSIDE;
            return -1;
        }
        if (fd < 0) {
            *result = saved;
            return -1;
        }
        if (last) return fd;
        opened = fd;
        dir = fd;
    }
}

// openat2 beneath the manual's directory: no absolute names, no '..' above it,
// no link that leads out. -1 with *result as open_walking's.
int open_beneath(const char* path, int flags, int* result) {
    if (openat2_missing) return open_walking(path, flags, result);
    open_how how{};
    how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    int fd;
    do {
        fd = sys_openat2(manual_dir, path, &how);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == ENOSYS) {
        openat2_missing = true;
        return open_walking(path, flags, result);
    }
    // EXDEV: the path leads out of the manual's directory (RESOLVE_BENEATH).
    if (fd < 0) *result = errno == EXDEV ? LEADS_OUTSIDE : errno;
    return fd;
}

void close_probe(int fd) {
    if (fd >= 0) sys_close(fd);
}

// 0 for a regular file, NOT_REGULAR, or the error number of a failed fstat.
int regular_or_error(int fd) {
    struct stat info;
    if (sys_fstat(fd, &info) != 0) return errno;
    return S_ISREG(info.st_mode) ? 0 : NOT_REGULAR;
}

// Opens a regular file at path: 0 with *fd set, NOT_REGULAR, or an error number.
// The file is looked at through an O_PATH descriptor first, so that a device
// is never opened for real.
int open_regular_at(const char* path, int* fd) {
    if (archive_is_open()) {
        long member = -1;
        if (int error = archive_resolve(path, &member)) return error;
        if (!archive_member_is_file(member)) return NOT_REGULAR;
        if (probing) {
            probed_member = member;
            return 0;
        }
        return archive_member_open(member, fd, &member_failure) ? 0 : MEMBER_FAILED;
    }
    int failed = 0;
    int probe = open_beneath(path, O_PATH, &failed);
    if (probe < 0) return failed;
    int probed = regular_or_error(probe);
    sys_close(probe);
    if (probed != 0) return probed;
    // O_NONBLOCK: whatever was swapped in since the probe, the open does not wait.
    int opened = open_beneath(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, &failed);
    if (opened < 0) return failed;
    if (int checked = regular_or_error(opened); checked != 0) {
        sys_close(opened);
        return checked;
    }
    *fd = opened;
    return 0;
}

bool exists_beneath(const std::string& path, int* error) {
    if (archive_is_open()) {
        long member = -1;
        *error = archive_resolve(path, &member);
        return *error == 0;
    }
    int probe = open_beneath(path.c_str(), O_PATH, error);
    if (probe < 0) return false;
    sys_close(probe);
    return true;
}

size_t without_trailing_blanks_and_dots(const char* text, size_t length) {
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '.')) length--;
    return length;
}

// As a DOS file system compares names: ASCII case and trailing blanks and dots
// do not count.
bool same_dos_name(const std::string& wanted, const char* entry) {
    size_t a = without_trailing_blanks_and_dots(wanted.data(), wanted.size());
    size_t b = without_trailing_blanks_and_dots(entry, std::strlen(entry));
    if (a == 0 || a != b) return false;
    for (size_t i = 0; i < a; ++i) {
        if (ascii_lower(wanted[i]) != ascii_lower(entry[i])) return false;
    }
    return true;
}

// FOUND_CASE and FOUND_TRAILING for two names that same_dos_name takes as one.
int how_they_differ(const std::string& wanted, const std::string& entry) {
    size_t length = without_trailing_blanks_and_dots(wanted.data(), wanted.size());
    int how = wanted.size() != entry.size() || wanted.compare(length, std::string::npos, entry, length) != 0
                  ? FOUND_TRAILING
                  : 0;
    if (wanted.compare(0, length, entry, 0, length) != 0) how |= FOUND_CASE;
    return how;
}

// The name DOS would have stored: 8 characters before the first dot, 3 after it.
std::string cut_to_83(const std::string& component) {
    size_t length = without_trailing_blanks_and_dots(component.data(), component.size());
    std::string name = component.substr(0, length);
    size_t dot = name.find('.');
    if (dot == std::string::npos) return name.substr(0, 8);
    return name.substr(0, std::min<size_t>(dot, 8)) + "." + name.substr(dot + 1, 3);
}

// The first entry of directory dir (in unsigned byte order) that DOS would take
// for wanted: 0 with *entry set, ENOENT when there is none, or the error number
// of a directory that cannot be listed.
int find_dos_entry(const std::string& dir, const std::string& wanted, std::string* entry) {
    if (archive_is_open()) {
        std::vector<std::string> names;
        if (int error = archive_list(dir, &names)) return error;
        // In unsigned byte order already: the first that matches.
        for (const std::string& name : names) {
            if (same_dos_name(wanted, name.c_str())) {
                *entry = name;
                return 0;
            }
        }
        return ENOENT;
    }
    int failed = 0;
    int fd = open_beneath(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY, &failed);
    if (fd < 0) return failed;
    DIR* listing = sys_fdopendir(fd);
    if (listing == nullptr) {
        int error = errno;
        sys_close(fd);
        return error;
    }
    bool found = false;
    errno = 0;
    while (const dirent* item = sys_readdir(listing)) {
        const char* name = item->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 && same_dos_name(wanted, name)) {
            // strcmp compares as unsigned bytes.
            if (!found || std::strcmp(name, entry->c_str()) < 0) *entry = name;
            found = true;
        }
        errno = 0;
    }
    int error = errno;
    sys_closedir(listing);
    if (error != 0) return error;
    return found ? 0 : ENOENT;
}

// Component by component: the exact component when it exists, else the first
// entry that matches it as DOS would (with cut, also as cut to 8.3). No
// backtracking. 0 with *path set, or an error number (ENOENT: no match).
int match_components(const std::string& name, bool cut, std::string* path, int* found) {
    path->clear();
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string component = name.substr(start, end - start);
        start = end + 1;
        if (component.empty()) continue;
        std::string prefix = path->empty() ? std::string() : *path + "/";
        int error = 0;
        if (exists_beneath(prefix + component, &error)) {
            *path = prefix + component;
            continue;
        }
        if (error != ENOENT) return error;
        std::string entry;
        std::string wanted = component;
        int listed = find_dos_entry(*path, wanted, &entry);
        if (listed == ENOENT && cut) {
            wanted = cut_to_83(component);
            listed = find_dos_entry(*path, wanted, &entry);
            if (listed == 0) *found |= FOUND_DOS_83;
        }
        if (listed != 0) return listed;
        *found |= how_they_differ(wanted, entry);
        *path = prefix + entry;
    }
    return path->empty() ? ENOENT : 0;
}

bool nothing_found(int result) { return result == ENOENT || result == ENOTDIR; }

int refusal_of(const char* name) {
    if (name[0] == '/' || name[0] == '\\') return OPEN_ABSOLUTE;
    char first = ascii_lower(name[0]);
    if (first >= 'a' && first <= 'z' && name[1] == ':') return OPEN_DRIVE;
    for (const char* p = name; *p != '\0';) {
        size_t length = std::strcspn(p, "/\\");
        if (length == 2 && p[0] == '.' && p[1] == '.') return OPEN_DOT_DOT;
        p += length;
        if (*p != '\0') p++;
    }
    return OPEN_DONE;
}

void fail(manual_file* file, int result) {
    file->fd = -1;
    file->error = 0;
    if (result == NOT_REGULAR) {
        file->failure = OPEN_NOT_REGULAR;
    } else if (nothing_found(result)) {
        file->failure = OPEN_MISSING;
    } else if (result == LEADS_OUTSIDE) {
        file->failure = OPEN_OUTSIDE;
    } else if (result == MEMBER_FAILED) {
        file->failure = OPEN_MEMBER_UNREADABLE;
        file->unpack_failure = member_failure;
    } else {
        file->failure = OPEN_UNREADABLE;
        file->error = result;
    }
}

bool keep_path(manual_file* file, const std::string& path) {
    if (path.size() >= sizeof file->path) return false;
    std::memcpy(file->path, path.c_str(), path.size() + 1);
    return true;
}

// Whether name is found in the archive's directory directory by the lookup
// steps, without unpacking it.
bool holds(const std::string& directory, const char* name) {
    archive_set_manual_directory(directory);
    probing = true;
    manual_file file;
    bool found = manual_open(name, &file);
    probing = false;
    return found;
}

// The directory of the archive that ARCHIVE/DIRECTORY names, resolved as the
// kernel resolves a path on disk, each component found by the lookup's steps
// for directories: "." stays, ".." goes up from where the links led (above
// the root: the archive file itself, not a directory), a link is followed. 0
// with *directory set (its path from the root, no link in it), or an error number.
int find_archive_directory(const std::string& inside, std::string* directory) {
    archive_set_manual_directory("");
    std::string slashed = inside;
    for (char& c : slashed) c = c == '\\' ? '/' : c;
    std::string at;
    size_t start = 0;
    while (start <= slashed.size()) {
        size_t end = std::min(slashed.find('/', start), slashed.size());
        std::string component = slashed.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            if (at.empty()) return ENOTDIR;
            size_t slash = at.rfind('/');
            at.resize(slash == std::string::npos ? 0 : slash);
            continue;
        }
        std::string wanted = at.empty() ? component : at + "/" + component;
        std::string entry;
        int result = ENOENT;
        for (bool cut : {false, true}) {
            int found = 0;
            result = match_components(wanted, cut, &entry, &found);
            if (!nothing_found(result)) break;
        }
        if (result != 0) return result;
        if (int error = archive_resolve_directory(entry, &at)) return error;
    }
    *directory = at;
    return 0;
}

// The archive's directories below the root with a name in them that the
// lookup could take for name, in unsigned byte order.
std::vector<std::string> directories_with(const char* name) {
    std::vector<std::string> found;
    for (const std::string& path : archive_paths()) {
        size_t slash = path.rfind('/');
        if (slash == std::string::npos) continue;
        std::string last = path.substr(slash + 1);
        if (same_dos_name(name, last.c_str()) || same_dos_name(name, cut_to_83(last).c_str())) {
            found.push_back(path.substr(0, slash));
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// DIR is no directory: an archive file, or a directory inside one.
int open_archive_manual(const char* dir, const char* catalogue_name) {
    std::string file = dir;
    std::string inside;
    int fd = -1;
    for (;;) {
        while (file.size() > 1 && file.back() == '/') file.pop_back();
        failure failed;
        fd = open_regular_file(file.c_str(), &failed);
        if (fd >= 0) break;
        // There, but not a regular file (a device, a FIFO).
        if (failed.call == nullptr) return ENOTDIR;
        size_t slash = file.rfind('/');
        if (failed.error != ENOTDIR || slash == std::string::npos || slash == 0) return failed.error;
        inside = file.substr(slash + 1) + (inside.empty() ? "" : "/" + inside);
        file.resize(slash);
    }
    manual_dir_close();
    archive_facts.archive = file;
    bool unavailable = false;
    if (!archive_open(fd, &archive_facts.failed, &unavailable)) {
        close_file(fd);
        return unavailable ? DIR_ARCHIVE_UNAVAILABLE : DIR_ARCHIVE_DAMAGED;
    }
    archive_facts.open = true;
    archive_facts.manuals_found = true;
    archive_facts.names_too_long = archive_names_too_long();
    std::string directory;
    if (!inside.empty()) {
        if (int error = find_archive_directory(inside, &directory)) {
            manual_dir_close();
            return error == LEADS_OUTSIDE ? DIR_ARCHIVE_LEADS_OUTSIDE : error;
        }
    } else if (catalogue_name != nullptr && !holds("", catalogue_name)) {
        std::vector<std::string> manuals;
        for (const std::string& candidate : directories_with(catalogue_name)) {
            if (holds(candidate, catalogue_name)) manuals.push_back(candidate);
        }
        if (manuals.empty()) {
            archive_set_manual_directory("");
            archive_facts.manuals_found = false;
            return DIR_ARCHIVE_NO_MANUAL;
        }
        if (manuals.size() > 1) {
            archive_facts.manuals = manuals;
            return DIR_ARCHIVE_SEVERAL;
        }
        directory = manuals[0];
    }
    archive_set_manual_directory(directory);
    archive_facts.directory = directory;
    return 0;
}

}  // namespace

void manual_files_walk_without_openat2(bool on) { openat2_missing = on; }

bool manual_files_follow_links() {
    int ignored = 0;
    if (!openat2_missing) close_probe(open_beneath(".", O_PATH, &ignored));
    return !openat2_missing;
}

int manual_dir_open(const char* dir, const char* catalogue_name) {
    int result = manual_dir_open_directory(dir);
    if (result != ENOTDIR) return result;
    try {
        return open_archive_manual(dir, catalogue_name);
    } catch (const std::bad_alloc&) {
        manual_dir_close();
        return ENOMEM;
    }
}

int manual_dir_open_directory(const char* dir) {
    int fd = sys_open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return errno;
    // Entering it needs search permission, as cd would.
    if (sys_faccessat(fd, ".", X_OK, 0) != 0) {
        int error = errno;
        sys_close(fd);
        return error;
    }
    manual_dir_close();
    manual_dir = fd;
    return 0;
}

void manual_dir_close() {
    if (manual_dir >= 0) sys_close(manual_dir);
    manual_dir = AT_FDCWD;
    archive_close();
    archive_facts = manual_archive();
}

const manual_archive& manual_dir_archive() { return archive_facts; }

bool manual_open(const char* name, manual_file* file) {
    file->fd = -1;
    file->found = 0;
    file->error = 0;
    file->failure = refusal_of(name);
    if (!keep_path(file, name)) file->path[0] = '\0';
    if (file->failure != OPEN_DONE) return false;

    // 1. As written.
    int result = open_regular_at(name, &file->fd);
    std::string slashed = name;
    bool backslash = slashed.find('\\') != std::string::npos;
    // 2. Backslashes read as '/'.
    if (nothing_found(result) && backslash) {
        for (char& c : slashed) c = c == '\\' ? '/' : c;
        result = open_regular_at(slashed.c_str(), &file->fd);
        if (result == 0) {
            file->found = FOUND_BACKSLASH;
            keep_path(file, slashed);
        }
    }
    // 3. and 4. Component by component as DOS would match them, then also cut to 8.3.
    for (bool cut : {false, true}) {
        if (!nothing_found(result)) break;
        std::string path;
        int found = backslash ? FOUND_BACKSLASH : 0;
        result = match_components(slashed, cut, &path, &found);
        if (result != 0) continue;
        result = open_regular_at(path.c_str(), &file->fd);
        if (result == 0 && !keep_path(file, path)) {
            sys_close(file->fd);
            result = ENAMETOOLONG;
        }
        if (result == 0) file->found = found;
    }
    if (result != 0) {
        fail(file, result);
        return false;
    }
    file->failure = OPEN_DONE;
    return true;
}

void manual_plan_opens(const char* const* names, size_t count) {
    if (!archive_is_open()) return;
    long members[MANUAL_PLAN_MAX];
    count = std::min(count, MANUAL_PLAN_MAX);
    bool planned = true;
    probing = true;
    try {
        for (size_t i = 0; i < count; ++i) {
            manual_file file;
            probed_member = -1;
            members[i] = manual_open(names[i], &file) ? probed_member : -1;
        }
    } catch (const std::bad_alloc&) {
        // No plan: each open meets the shortage itself.
        planned = false;
    }
    probing = false;
    archive_plan_opens(members, planned ? count : 0);
}

namespace {

const char* manual_failure_text(const manual_file* file) {
    switch (file->failure) {
        case OPEN_DONE:
            return "opened";
        case OPEN_MISSING:
            return "missing";
        case OPEN_NOT_REGULAR:
            return "not a regular file";
        case OPEN_UNREADABLE:
            return "unreadable";
        case OPEN_ABSOLUTE:
            return "refused: an absolute name";
        case OPEN_DRIVE:
            return "refused: a drive prefix";
        case OPEN_DOT_DOT:
            return "refused: a '..' component";
        case OPEN_OUTSIDE:
            return "refused: a link leading outside the manual's directory";
        case OPEN_MEMBER_UNREADABLE:
            break;
    }
    return "unreadable";
}

}  // namespace

failure manual_failure_reason(const manual_file* file) {
    if (file->failure == OPEN_MEMBER_UNREADABLE) return file->unpack_failure;
    const char* what = manual_failure_text(file);
    if (file->error == 0) return words_failure(what);
    failure why;
    std::snprintf(why.detail, sizeof why.detail, "%s (%s)", what, std::strerror(file->error));
    return why;
}
