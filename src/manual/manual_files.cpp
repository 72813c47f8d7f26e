#include "manual/manual_files.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>

#include "platform/system_calls/posix_files.h"
#include "platform/sources/archive_source.h"
#include "platform/sources/directory_source.h"

namespace {

constexpr size_t MANUAL_PLAN_MAX = 64;

manual_source front = directory_source_here();
manual_archive archive_facts;

// Whether name is found in the archive's directory directory by the lookup
// steps, without unpacking it.
bool holds(const manual_source& source, const std::string& directory, const char* name) {
    archive_source_set_directory(source, directory);
    manual_file file;
    if (dos_find(source, name, &file)) return true;
    // A shortage on the way is no answer: the archive cannot be read for it.
    if (failure_is(file.failed, FAILURE_UNREADABLE) && file.failed.error == ENOMEM) throw std::bad_alloc();
    return false;
}

// The archive's directories below the root with a name in them that the
// lookup could take for name, in unsigned byte order.
std::vector<std::string> directories_with(const manual_source& source, const char* name) {
    std::vector<std::string> found;
    for (const std::string& path : archive_source_paths(source)) {
        size_t slash = path.rfind('/');
        if (slash == std::string::npos) continue;
        std::string last = path.substr(slash + 1);
        if (same_dos_name(name, last) || same_dos_name(name, cut_to_83(last))) {
            found.push_back(path.substr(0, slash));
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// What the kernel would give where a directory is looked for and not found:
// its error number, or a link leading outside the archive.
failure failure_of(const failure& failed) {
    if (failure_is(failed, FAILURE_NOT_FOUND)) return call_failure(nullptr, nullptr, ENOENT);
    if (failure_is(failed, FAILURE_LEADS_OUTSIDE)) {
        return kind_failure(FAILURE_LEADS_OUTSIDE, "a link leading outside the archive");
    }
    if (failure_is(failed, FAILURE_OUT_OF_MEMORY)) return call_failure(nullptr, nullptr, ENOMEM);
    return call_failure(nullptr, nullptr, failed.error != 0 ? failed.error : ENOENT);
}

// The directory of the archive that ARCHIVE/DIRECTORY names, resolved as the
// kernel resolves a path on disk, each component found by the lookup's steps
// for directories: "." stays, ".." goes up from where the links led (above
// the root: the archive file itself, not a directory), a link is followed.
// True with *directory (its path from the root, no link in it), else false
// with *failed.
bool find_archive_directory(const manual_source& source, const std::string& inside, std::string* directory,
                            failure* failed) {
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
            if (at.empty()) {
                *failed = call_failure(nullptr, nullptr, ENOTDIR);
                return false;
            }
            size_t slash = at.rfind('/');
            at.resize(slash == std::string::npos ? 0 : slash);
            continue;
        }
        std::string entry;
        archive_source_set_directory(source, "");
        if (!dos_find_directory(source, at.empty() ? component : at + "/" + component, &entry, failed) ||
            !archive_source_real_directory(source, entry, &at, failed)) {
            return false;
        }
    }
    *directory = at;
    return true;
}

failure system_error(int error) { return call_failure(nullptr, nullptr, error); }

// DIR is no directory: an archive file, or a directory inside one.
failure open_archive_manual(const char* dir, const char* catalogue_name) {
    std::string file = dir;
    std::string inside;
    int fd = -1;
    for (;;) {
        while (file.size() > 1 && file.back() == '/') file.pop_back();
        failure failed;
        fd = open_regular_file(file.c_str(), &failed);
        if (fd >= 0) break;
        // There, but not a regular file (a device, a FIFO).
        if (failed.call == nullptr) return system_error(ENOTDIR);
        size_t slash = file.rfind('/');
        if (failed.error != ENOTDIR || slash == std::string::npos || slash == 0) return system_error(failed.error);
        inside = file.substr(slash + 1) + (inside.empty() ? "" : "/" + inside);
        file.resize(slash);
    }
    manual_dir_close();
    archive_facts.archive = file;
    manual_source source;
    failure unread = archive_source_open(fd, &source);
    if (failure_known(unread)) {
        close_file(fd);
        return unread;
    }
    front = source;
    archive_facts.open = true;
    archive_facts.manuals_found = true;
    std::string directory;
    if (!inside.empty()) {
        failure failed;
        if (!find_archive_directory(source, inside, &directory, &failed)) {
            manual_dir_close();
            return failure_of(failed);
        }
    } else if (catalogue_name != nullptr && !holds(source, "", catalogue_name)) {
        std::vector<std::string> manuals;
        for (const std::string& candidate : directories_with(source, catalogue_name)) {
            if (holds(source, candidate, catalogue_name)) manuals.push_back(candidate);
        }
        if (manuals.empty()) {
            archive_source_set_directory(source, "");
            archive_facts.manuals_found = false;
            return kind_failure(FAILURE_NO_MANUAL);
        }
        if (manuals.size() > 1) {
            archive_facts.manuals = manuals;
            return kind_failure(FAILURE_SEVERAL_MANUALS);
        }
        directory = manuals[0];
    }
    archive_source_set_directory(source, directory);
    archive_facts.directory = directory;
    return failure{};
}

}  // namespace

void manual_files_walk_without_openat2(bool on) { directory_source_walk_without_openat2(on); }

bool manual_files_follow_links() { return directory_source_follows_links(); }

failure manual_dir_open(const char* dir, const char* catalogue_name) {
    failure result = manual_dir_open_directory(dir);
    if (result.error != ENOTDIR) return result;
    try {
        return open_archive_manual(dir, catalogue_name);
    } catch (const std::bad_alloc&) {
        manual_dir_close();
        return system_error(ENOMEM);
    }
}

failure manual_dir_open_directory(const char* dir) {
    manual_source source;
    if (failure refused = directory_source_open(dir, &source); failure_known(refused)) return refused;
    manual_dir_close();
    front = source;
    return failure{};
}

void manual_dir_close() {
    front.table->close(front.state);
    front = directory_source_here();
    archive_facts = manual_archive();
}

const manual_source& manual_dir_source() { return front; }

const manual_archive& manual_dir_archive() { return archive_facts; }

size_t manual_dir_names_too_long() { return archive_facts.open ? archive_source_names_too_long(front) : 0; }

bool manual_open(const char* name, manual_file* file) { return dos_open(front, name, file); }

long long manual_file_size(manual_file* file, failure* failed) {
    failure ignored;
    return file->source.table->size(file->source.state, file->member, failed != nullptr ? failed : &ignored);
}

bool manual_file_read(manual_file* file, char* buffer, size_t count, size_t* got, failure* failed) {
    failure ignored;
    return file->source.table->read(file->source.state, file->member, buffer, count, got,
                                    failed != nullptr ? failed : &ignored);
}

void manual_file_close(manual_file* file) {
    if (file->member == nullptr) return;
    file->source.table->close_member(file->source.state, file->member);
    file->member = nullptr;
}

void manual_plan_opens(const char* const* names, size_t count) {
    if (front.table->plan == nullptr) return;
    count = std::min(count, MANUAL_PLAN_MAX);
    std::string paths[MANUAL_PLAN_MAX];
    const char* planned[MANUAL_PLAN_MAX];
    try {
        for (size_t i = 0; i < count; ++i) {
            manual_file file;
            if (dos_find(front, names[i], &file)) paths[i] = file.path;
            planned[i] = paths[i].c_str();
        }
    } catch (const std::bad_alloc&) {
        // No plan: each open meets the shortage itself.
        count = 0;
    }
    front.table->plan(front.state, planned, count);
}
