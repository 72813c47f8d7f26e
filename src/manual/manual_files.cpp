#include "manual/manual_files.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>

#include "platform/system_calls/posix_files.h"
#include "platform/sources/archive_source.h"
#include "platform/sources/directory_source.h"
#include "platform/sources/image_source.h"
#include "platform/sources/nested_source.h"

namespace {

constexpr size_t MANUAL_PLAN_MAX = 64;
// At most this many archives and images one inside another (the directory
// on disk not counted); and the members probed for a manual when the
// outermost one's own directories hold none.
constexpr int NESTING_MAX = 3;
constexpr size_t PROBED_MAX = 64;

// What a source that is a file (an archive, a disk image) tells beyond the
// table: its paths, and the manual's directory in it.
struct container_calls {
    std::vector<std::string> (*paths)(const manual_source& source);
    void (*set_directory)(const manual_source& source, const std::string& directory);
    // The directory a path from the root names: true with *directory, else
    // false with *failed.
    bool (*find_directory)(const manual_source& source, const std::string& inside, std::string* directory,
                           failure* failed);
};

struct container {
    manual_source source;
    const container_calls* calls = nullptr;
};

manual_source front = directory_source_here();
const container_calls* front_calls = nullptr;
manual_archive archive_facts;

// Whether name is found in the container's directory directory by the
// lookup steps, without reading it.
bool holds(const container& in, const std::string& directory, const char* name) {
    in.calls->set_directory(in.source, directory);
    manual_file file;
    if (dos_find(in.source, name, &file)) return true;
    // A shortage on the way is no answer: the source cannot be read for it.
    if (failure_is(file.failed, FAILURE_UNREADABLE) && file.failed.error == ENOMEM) throw std::bad_alloc();
    return false;
}

// The container's directories below the root with a name in them that the
// lookup could take for name, in unsigned byte order.
std::vector<std::string> directories_with(const container& in, const char* name) {
    std::vector<std::string> found;
    for (const std::string& path : in.calls->paths(in.source)) {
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

// The directories of the container that hold the catalogue: its root alone
// when it does, else every one that does.
std::vector<std::string> manuals_in(const container& in, const char* name) {
    if (holds(in, "", name)) return {""};
    std::vector<std::string> manuals;
    for (const std::string& candidate : directories_with(in, name))
        if (holds(in, candidate, name)) manuals.push_back(candidate);
    in.calls->set_directory(in.source, "");
    return manuals;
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

// An image's directory by the lookup's steps for directories, from its root.
bool find_image_directory(const manual_source& source, const std::string& inside, std::string* directory,
                          failure* failed) {
    image_source_set_directory(source, "");
    return dos_find_directory(source, inside, directory, failed);
}

const container_calls ARCHIVE_CALLS = {archive_source_paths, archive_source_set_directory, find_archive_directory};
const container_calls IMAGE_CALLS = {image_source_paths, image_source_set_directory, find_image_directory};

failure system_error(int error) { return call_failure(nullptr, nullptr, error); }

// The source in front given back, what is known of it kept.
void close_front() {
    front.table->close(front.state);
    front = directory_source_here();
    front_calls = nullptr;
}

void put_in_front(const container& in) {
    front = in.source;
    front_calls = in.calls;
    archive_facts.open = true;
    archive_facts.manuals_found = true;
}

// A member's bytes, whole, read through the source it is in and under that
// source's limits.
bool member_bytes(const manual_source& source, const std::string& path, std::string* bytes, failure* failed) {
    source_member* member = nullptr;
    if (!source.table->open(source.state, path.c_str(), &member, failed)) return false;
    bool read = source.table->ready(source.state, member, failed);
    long long size = read ? source.table->size(source.state, member, failed) : -1;
    read = size >= 0;
    if (read) {
        bytes->resize(static_cast<size_t>(size));
        size_t got = 0;
        read = source.table->read(source.state, member, bytes->data(), bytes->size(), &got, failed);
        bytes->resize(got);
    }
    source.table->close_member(source.state, member);
    return read;
}

// The member at path of outer: its bytes, and what they are by their first
// bytes (an archive only where archives_too); false with *failed when they
// cannot be read.
bool member_of(const container& outer, const std::string& path, bool archives_too, std::string* bytes,
               nested_kind* kind, failure* failed) {
    *kind = NESTED_NONE;
    if (!member_bytes(outer.source, path, bytes, failed)) return false;
    *kind = nested_kind_of(*bytes);
    if (*kind == NESTED_ARCHIVE && !archives_too) *kind = NESTED_NONE;
    return true;
}

// Bytes of kind as a container, or why not.
failure open_bytes(std::string bytes, nested_kind kind, container* inner) {
    failure failed;
    if (!nested_source_open(std::move(bytes), kind, &inner->source, &failed)) return failed;
    inner->calls = kind == NESTED_IMAGE ? &IMAGE_CALLS : &ARCHIVE_CALLS;
    return failure{};
}

// Puts the member at path of the container in front (depth deep) in front;
// the outer one is given back before the inner one opens, so that an
// archive can be inside an archive.
failure enter_member(const std::string& path, int depth) {
    archive_facts.archive += "/" + path;
    if (depth > NESTING_MAX) {
        close_front();
        return limit_failure(LIMIT_NESTED_TOO_DEEPLY);
    }
    std::string bytes;
    nested_kind kind = NESTED_NONE;
    failure failed;
    bool read = member_of(container{front, front_calls}, path, true, &bytes, &kind, &failed);
    close_front();
    if (!read) return failed;
    if (kind == NESTED_NONE) {
        // As on disk: a file on the way is no directory.
        manual_dir_close();
        return system_error(ENOTDIR);
    }
    container inner;
    if (failure refused = open_bytes(std::move(bytes), kind, &inner); failure_known(refused)) return refused;
    put_in_front(inner);
    return failure{};
}

// The archives and images among the members of the container in front (at
// most PROBED_MAX of them probed) that hold the catalogue, each as MEMBER or
// MEMBER/DIRECTORY; *member the member of the first.
std::vector<std::string> manuals_in_members(const char* name, std::string* member) {
    std::vector<std::string> manuals;
    container outer{front, front_calls};
    outer.calls->set_directory(outer.source, "");
    size_t probed = 0;
    for (const std::string& path : outer.calls->paths(outer.source)) {
        source_node_kind kind = SOURCE_NODE_OTHER;
        failure failed;
        if (!outer.source.table->resolve(outer.source.state, path.c_str(), &kind, &failed) ||
            kind != SOURCE_NODE_REGULAR)
            continue;
        if (probed++ == PROBED_MAX) break;
        // The archive module reads one archive at a time: inside an archive
        // only images are probed.
        std::string bytes;
        nested_kind what = NESTED_NONE;
        container inner;
        bool opened = member_of(outer, path, outer.calls != &ARCHIVE_CALLS, &bytes, &what, &failed) &&
                      what != NESTED_NONE && !failure_known(open_bytes(std::move(bytes), what, &inner));
        outer.calls->set_directory(outer.source, "");
        if (!opened) continue;
        for (const std::string& directory : manuals_in(inner, name)) {
            if (manuals.empty()) *member = path;
            manuals.push_back(directory.empty() ? path : path + "/" + directory);
        }
        inner.source.table->close(inner.source.state);
    }
    return manuals;
}

// The manual's directory in the container in front (depth deep): its root
// when it holds the catalogue, else the one directory that does, else, in
// the outermost only, the one archive or image among its members that does.
failure find_manual(const char* catalogue_name, int depth) {
    std::string directory;
    if (catalogue_name != nullptr) {
        std::vector<std::string> manuals = manuals_in(container{front, front_calls}, catalogue_name);
        std::string member;
        if (manuals.empty() && depth == 1) manuals = manuals_in_members(catalogue_name, &member);
        if (manuals.empty()) {
            archive_facts.manuals_found = false;
            return kind_failure(FAILURE_NO_MANUAL);
        }
        if (manuals.size() > 1) {
            archive_facts.manuals = manuals;
            return kind_failure(FAILURE_SEVERAL_MANUALS);
        }
        if (!member.empty()) {
            if (failure refused = enter_member(member, depth + 1); failure_known(refused)) return refused;
            return find_manual(catalogue_name, depth + 1);
        }
        directory = manuals[0];
    }
    front_calls->set_directory(front, directory);
    archive_facts.directory = directory;
    return failure{};
}

std::string joined(const std::vector<std::string>& parts, size_t from, size_t to) {
    std::string path;
    for (size_t i = from; i < to; ++i) path += (path.empty() ? "" : "/") + parts[i];
    return path;
}

// ARCHIVE/DIRECTORY: the directory inside the container in front, through
// the archives and images on the way.
failure enter_inside(const std::string& path, const char* catalogue_name) {
    std::string inside = path;
    for (int depth = 1;; ++depth) {
        front_calls->set_directory(front, "");
        std::string directory;
        failure failed;
        if (front_calls->find_directory(front, inside, &directory, &failed)) {
            front_calls->set_directory(front, directory);
            archive_facts.directory = directory;
            return failure{};
        }
        // A member on the way that is itself an archive or an image: the
        // longest part of the path that names a file.
        std::vector<std::string> parts;
        for (size_t start = 0; start <= inside.size();) {
            size_t end = std::min(inside.find('/', start), inside.size());
            if (end > start) parts.push_back(inside.substr(start, end - start));
            start = end + 1;
        }
        size_t taken = parts.size();
        manual_file file;
        while (taken > 0 && !dos_find(front, joined(parts, 0, taken).c_str(), &file)) --taken;
        if (taken == 0) {
            manual_dir_close();
            return failure_of(failed);
        }
        if (failure refused = enter_member(file.path, depth + 1); failure_known(refused)) return refused;
        inside = joined(parts, taken, parts.size());
        if (inside.empty()) return find_manual(catalogue_name, depth + 1);
    }
}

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
    container opened;
    bool image = false;
    failure failed;
    if (!image_source_is_image(fd, &image, &failed)) {
        close_file(fd);
        return failed;
    }
    if (image) {
        if (!image_source_open(fd, &opened.source, &failed)) {
            close_file(fd);
            return failed;
        }
        opened.calls = &IMAGE_CALLS;
    } else {
        if (failure unread = archive_source_open(fd, &opened.source); failure_known(unread)) {
            close_file(fd);
            return unread;
        }
        opened.calls = &ARCHIVE_CALLS;
    }
    put_in_front(opened);
    if (!inside.empty()) return enter_inside(inside, catalogue_name);
    return find_manual(catalogue_name, 1);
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

size_t manual_dir_names_too_long() {
    return archive_facts.open && front_calls == &ARCHIVE_CALLS ? archive_source_names_too_long(front) : 0;
}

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
