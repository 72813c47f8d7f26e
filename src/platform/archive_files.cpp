/*
 * Presents one open archive as a tree of paths that can be looked up, listed and unpacked, with
 * the archive format left to a separately loaded module that fetches bytes through callbacks.
 * Opening runs the module once to fill sorted tables of members and directories, kept in a single
 * file-wide state. Lookups and listings work on those tables alone, while unpacking runs the
 * module again to copy one member into a memory file. Member numbers are positions in the sorted
 * table, so they hold until the next open or close. The manual's directory must be set after
 * opening, since opening and closing both reset it.
 */
#include "platform/archive_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/archive_module.h"
#include "pc/cp437.h"
#include "pc/failure.h"
#include "platform/module_loader.h"
#include "platform/posix_files.h"
#include "platform/system_calls.h"

namespace {

constexpr size_t REASON_SIZE = 512;
constexpr module_symbols ARCHIVE_SYMBOLS = {ARCHIVE_MODULE_VERSION_SYMBOL, ARCHIVE_MODULE_RUN_SYMBOL,
                                            ARCHIVE_MODULE_ABI_VERSION};

// One usable member of the archive. Its number for callers is its position in the sorted table,
// which differs from index as soon as sorting, duplicates or refused names change the order.
struct member_entry {
    std::string path;  // from the archive's root, code page 437, normalised
    int type;          // archive_member_type
    std::string link;  // code page 437
    bool encrypted;
    size_t index;  // its place in the archive, as the module counts
};

// What is known of the open archive. An fd of -1 means none is open; the default values are also
// what closing puts back.
struct archive_state {
    int fd = -1;
    long long size = 0;
    std::vector<member_entry> members;     // by path; the last of one path wins, as unpacking would
    std::vector<std::string> directories;  // by path, the root ("") first
    std::string manual_directory;
    size_t listed = 0;  // members the module gave, usable or not
};

archive_state state;
// Once loaded the module stays: its libraries keep state of their own.
archive_module_run_function run_entry = nullptr;

// ---- The archive's bytes, as the module is handed them.

// The call that failed under the module in this run, and its errno: the
// reason then, whatever libarchive made of the failure.
const char* source_failed_call = nullptr;
int source_error = 0;

// Keeps errno before a later call can change it, and returns -1 so that a callback can pass the
// result straight on.
long long source_failed(const char* call) {
    source_failed_call = call;
    source_error = errno;
    return -1;
}

// A read broken off by a signal is tried again; 0 is passed on as the end of the archive.
long long source_read(void*, void* buffer, size_t size) {
    for (;;) {
        ssize_t got = sys_read(state.fd, buffer, size);
        if (got >= 0) return got;
        if (errno != EINTR) return source_failed("read");
    }
}

long long source_seek(void*, long long offset, int whence) {
    off_t at = sys_lseek(state.fd, offset, whence);
    return at >= 0 ? at : source_failed("lseek");
}

long long source_skip(void*, long long count) {
    off_t at = sys_lseek(state.fd, 0, SEEK_CUR);
    if (at < 0) return source_failed("lseek");
    // lseek moves past the end of a file without an error, so the step is cut to what is left: at
    // 900 of 1000 bytes, a skip of 300 moves and reports 100. The inner max keeps a position
    // already past the end from giving a negative step.
    long long passed = std::min<long long>(count, std::max<long long>(0, state.size - at));
    if (sys_lseek(state.fd, passed, SEEK_CUR) < 0) return source_failed("lseek");
    return passed;
}

// ---- Names.

// A name as code page 437: decoded from UTF-8 when it is that, each character
// to its byte; false when one has none. Bytes that are not UTF-8 are taken as
// code page 437 already.
bool cp437_name(const char* name, std::string* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(name);
    size_t length = std::strlen(name);
    std::string decoded;
    for (size_t i = 0; i < length;) {
        unsigned char lead = p[i];
        // The lead byte gives the number of bytes to follow: 0xC3 >> 5 is 6, so one; 0xE2 >> 4 is
        // 14, so two. The 4 marks a byte that cannot start a character.
        size_t extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : 4;
        // The length test comes before the loop below, so a sequence cut short at the end of the
        // name is never read past it.
        bool valid = extra < 4 && i + extra < length;
        // The mask keeps the lead byte's own bits, 0x1F, 0x0F or 0x07 for one, two or three bytes
        // to follow. For C3 A9 that leaves 3, and the loop makes it (3 << 6) | 0x29 = 0xE9.
        char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        for (size_t k = 1; valid && k <= extra; ++k) {
            valid = (p[i + k] & 0xC0) == 0x80;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        // One bad sequence anywhere makes the whole name count as code page 437; what was decoded
        // before it is dropped, so the two readings never mix in one name.
        if (!valid) {
            *out = name;
            return true;
        }
        int byte = cp437_byte_for(code);
        if (byte <= 0) return false;
        decoded.push_back(static_cast<char>(byte));
        i += extra + 1;
    }
    *out = decoded;
    return true;
}

// Splits at slashes and drops empty parts and ".", so "a//./b/" gives a and b. A ".." is kept for
// the caller to judge, and an empty path gives no parts.
std::vector<std::string> components_of(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

std::string joined(const std::vector<std::string>& parts, size_t count) {
    std::string path;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) path += '/';
        path += parts[i];
    }
    return path;
}

// The member's path from the root: no "./", no empty components. False for a
// name never matched: absolute, or with a ".." component.
bool normal_member_path(const std::string& name, std::string* path) {
    if (name.empty() || name[0] == '/') return false;
    std::vector<std::string> parts = components_of(name);
    for (const std::string& part : parts) {
        if (part == "..") return false;
    }
    *path = joined(parts, parts.size());
    // A name such as "./" comes down to nothing and is refused: the root is no member, and
    // index_directories counts on at least one component.
    return !path->empty();
}

struct listing_context {
    std::vector<member_entry>* members;
    bool out_of_memory;
};

// Called from the module, across libarchive's C: nothing may be thrown through it.
int add_member(void* context, const archive_member* member) {
    auto* listing = static_cast<listing_context*>(context);
    // Counted before the name is judged, so that refused members take a number too and index stays
    // in step with the module's own count.
    size_t index = state.listed++;
    try {
        std::string name;
        std::string path;
        // Returning 1 goes on with the listing; one unusable name does not fail the archive.
        if (!cp437_name(member->name, &name) || !normal_member_path(name, &path)) return 1;
        member_entry entry{path, member->type, "", member->encrypted != 0, index};
        // A link target with no code page 437 form is left empty, which resolve answers with EXDEV
        // when the link is followed.
        if (member->link != nullptr && !cp437_name(member->link, &entry.link)) entry.link.clear();
        listing->members->push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        listing->out_of_memory = true;
        return 0;
    }
    return 1;
}

// ---- Finding members.

const member_entry* member_at(const std::string& path) {
    // The binary search relies on list_archive having sorted the members by path with one entry to
    // each. The pointer returned lasts until the table changes.
    auto at = std::lower_bound(state.members.begin(), state.members.end(), path,
                               [](const member_entry& m, const std::string& p) { return m.path < p; });
    return at != state.members.end() && at->path == path ? &*at : nullptr;
}

// Holds also for directories that have no member of their own and are known just from the paths
// beneath them.
bool is_directory(const std::string& path) {
    return std::binary_search(state.directories.begin(), state.directories.end(), path);
}

// Both empty cases avoid a stray slash, which would never match a stored path: with "doc", "a"
// becomes "doc/a" and "" becomes "doc".
std::string beneath_manual(const std::string& relative) {
    if (state.manual_directory.empty()) return relative;
    return relative.empty() ? state.manual_directory : state.manual_directory + "/" + relative;
}

// Walks path beneath the manual's directory, following links: 0 with *member
// (-1 for a directory) and *full (its path from the root), or an error number.
int resolve(const std::string& path, long* member, std::string* full) {
    std::vector<std::string> todo = components_of(path);
    std::vector<std::string> done;
    int hops = 0;
    size_t i = 0;
    while (i < todo.size()) {
        const std::string& part = todo[i];
        if (part == "..") {
            // Only a link's target climbs: the catalogue's names are refused before.
            if (done.empty()) return EXDEV;
            done.pop_back();
            i++;
            continue;
        }
        done.push_back(part);
        std::string at = beneath_manual(joined(done, done.size()));
        bool last = i + 1 == todo.size();
        const member_entry* m = member_at(at);
        if (m != nullptr && (m->type == ARCHIVE_MEMBER_SYMLINK || m->type == ARCHIVE_MEMBER_HARDLINK)) {
            if (++hops > ARCHIVE_LINK_HOPS) return ELOOP;
            std::vector<std::string> rest(todo.begin() + static_cast<ptrdiff_t>(i) + 1, todo.end());
            if (m->link.empty() || m->link[0] == '/') return EXDEV;
            // A symbolic link's target starts from the directory holding the link, so the link's
            // own name comes off.
            done.pop_back();
            std::vector<std::string> target = components_of(m->link);
            if (m->type == ARCHIVE_MEMBER_HARDLINK) {
                // From the archive's root: it must lie beneath the manual's directory.
                std::vector<std::string> manual = components_of(state.manual_directory);
                // The target must lie strictly beneath: with the manual at "doc", "doc/man/a"
                // passes and is cut to man/a, as beneath_manual puts "doc" back, while "doc"
                // itself is refused.
                if (target.size() <= manual.size() || !std::equal(manual.begin(), manual.end(), target.begin())) {
                    return EXDEV;
                }
                target.erase(target.begin(), target.begin() + static_cast<ptrdiff_t>(manual.size()));
                done.clear();
            }
            target.insert(target.end(), rest.begin(), rest.end());
            todo = target;
            i = 0;
            continue;
        }
        if (m != nullptr && m->type != ARCHIVE_MEMBER_DIRECTORY) {
            if (!last) return ENOTDIR;
            *member = m - state.members.data();
            *full = at;
            return 0;
        }
        // A directory may have no member of its own, so a missing member is an error only when the
        // index does not know the path either.
        if (m == nullptr && !is_directory(at)) return ENOENT;
        i++;
    }
    *member = -1;
    *full = beneath_manual(joined(done, done.size()));
    return 0;
}

// ---- The module.

bool module_ready(std::string* reason) {
    // A failed load leaves run_entry null, so the next archive opened tries again.
    if (run_entry != nullptr) return true;
    failure why;
    std::string path;
    if (!module_find(ARCHIVE_MODULE_FILE_NAME, &path, &why)) {
        *reason = format_failure(why).text;
        return false;
    }
    run_entry = reinterpret_cast<archive_module_run_function>(module_load(path, ARCHIVE_SYMBOLS, &why));
    if (run_entry == nullptr) *reason = format_failure(why).text;
    return run_entry != nullptr;
}

// One run of the module over the whole archive from its start. When it did
// not go through, *why says why: the source's call that failed, or the
// module's words.
int run_module(archive_request* request, failure* why) {
    // Starts empty, so that text found in it after the run is the module's. The buffer ends with
    // this call, and request->reason must not be read after it.
    char reason[REASON_SIZE] = "";
    request->abi_version = ARCHIVE_MODULE_ABI_VERSION;
    request->source = {&state, source_read, source_seek, source_skip};
    request->member_limit = ARCHIVE_MEMBER_LIMIT;
    request->total_limit = ARCHIVE_TOTAL_LIMIT;
    request->ratio_after = ARCHIVE_RATIO_AFTER;
    request->ratio = ARCHIVE_RATIO;
    request->reason = reason;
    request->reason_size = sizeof reason;
    // Cleared for each run, or a failure from an earlier one would be reported as this one's.
    source_failed_call = nullptr;
    source_error = 0;
    int outcome = run_entry(request);
    // A failed read or seek outranks the module's own verdict, and the outcome becomes the damaged
    // one so that outcome_reason uses *why instead of fixed words. A run that ended well in spite
    // of it stays a success.
    if (outcome != ARCHIVE_OUTCOME_DONE && source_failed_call != nullptr) {
        *why = call_failure(nullptr, source_failed_call, source_error);
        outcome = ARCHIVE_OUTCOME_DAMAGED;
    } else if (outcome != ARCHIVE_OUTCOME_DONE && reason[0] != '\0') {
        *why = words_failure(reason);
    }
    return outcome;
}

// Four outcomes have fixed words and ignore why; the rest give its text when there is one.
std::string outcome_reason(int outcome, const failure& why) {
    switch (outcome) {
        case ARCHIVE_OUTCOME_TOO_LARGE:
            return "too large";
        case ARCHIVE_OUTCOME_EXPANDS_TOO_FAR:
            return "expands too far";
        case ARCHIVE_OUTCOME_ENCRYPTED:
            return "encrypted";
        case ARCHIVE_OUTCOME_NO_MEMBER:
            return "missing from the archive";
        default:
            return failure_known(why) ? format_failure(why).text : "cannot be read";
    }
}

struct output_context {
    int fd;
    int error;
};

int write_member(void* context, const void* bytes, size_t count) {
    auto* output = static_cast<output_context*>(context);
    if (write_fully(output->fd, static_cast<const char*>(bytes), count) == count) return 1;
    // Taken at once, before the module's further work can change errno. unpack_into reads it when
    // the run ends as stopped.
    output->error = errno;
    return 0;
}

// Enters each leading part of each path: the file "a/b/c.1" adds "a" and "a/b", and a directory
// member "a/b" adds the same two. Members share parents, so the repeats are removed after sorting,
// which is_directory's binary search needs as well.
void index_directories() {
    state.directories.assign(1, "");
    for (const member_entry& m : state.members) {
        std::vector<std::string> parts = components_of(m.path);
        size_t depth = m.type == ARCHIVE_MEMBER_DIRECTORY ? parts.size() : parts.size() - 1;
        for (size_t k = 1; k <= depth; ++k) state.directories.push_back(joined(parts, k));
    }
    std::sort(state.directories.begin(), state.directories.end());
    state.directories.erase(std::unique(state.directories.begin(), state.directories.end()), state.directories.end());
}

// The work of the public functions below, each of which catches the
// std::bad_alloc it may throw.
bool list_archive(int fd, std::string* reason, bool* unavailable);
int list_directory(const std::string& directory, std::vector<std::string>* names);
bool unpack_member(long member, int* fd, std::string* reason);
bool unpack_into(int memory, const member_entry& entry, int* fd, std::string* reason);

}  // namespace

bool archive_open(int fd, std::string* reason, bool* unavailable) {
    try {
        return list_archive(fd, reason, unavailable);
    } catch (const std::bad_alloc&) {
        archive_close();
        *reason = "out of memory";
        return false;
    }
}

namespace {

bool list_archive(int fd, std::string* reason, bool* unavailable) {
    // Also closes an archive still open from before and forgets its manual's directory.
    archive_close();
    *unavailable = false;
    // The one case that sets *unavailable, which lets the caller tell a module that cannot be
    // loaded from an archive that cannot be read.
    if (!module_ready(reason)) {
        *unavailable = true;
        return false;
    }
    long long size = file_size(fd);
    if (size < 0) {
        *reason = format_failure(call_failure(nullptr, "fstat", errno)).text;
        return false;
    }
    // Set before the run, since the source callbacks take the descriptor and size from the state
    // and not from their context.
    state.fd = fd;
    state.size = size;
    state.listed = 0;
    std::vector<member_entry> listed;
    listing_context context{&listed, false};
    archive_request request{};
    request.operation = ARCHIVE_LIST;
    request.listing = {&context, add_member};
    failure why;
    int outcome = run_module(&request, &why);
    // add_member could not throw through the module, so its flag is turned into a reason here,
    // whatever outcome the module gave.
    if (context.out_of_memory) {
        outcome = ARCHIVE_OUTCOME_DAMAGED;
        why = reason_failure("out of memory");
    }
    if (outcome != ARCHIVE_OUTCOME_DONE) {
        *reason = outcome_reason(outcome, why);
        // Let go without being closed, so that archive_close does not close it later.
        state.fd = -1;
        return false;
    }
    // The last member of a path wins, as it would when unpacked.
    std::stable_sort(listed.begin(), listed.end(),
                     [](const member_entry& a, const member_entry& b) { return a.path < b.path; });
    for (size_t i = 0; i < listed.size(); ++i) {
        // The stable sort keeps equal paths in archive order: of two "a/x" with index 3 and 7, the
        // first is passed over and 7 is kept.
        if (i + 1 < listed.size() && listed[i + 1].path == listed[i].path) continue;
        state.members.push_back(std::move(listed[i]));
    }
    index_directories();
    return true;
}

}  // namespace

void archive_close() {
    if (state.fd >= 0 && run_entry != nullptr) {
        // The module keeps nothing of this archive.
        failure unheard;  // nothing of the archive is used any more
        archive_request request{};
        request.operation = ARCHIVE_CLOSE;
        run_module(&request, &unheard);
    }
    // Closed after the module's run, which may still use the source callbacks on this descriptor.
    if (state.fd >= 0) close_file(state.fd);
    state = archive_state();
}

bool archive_is_open() { return state.fd >= 0; }

// A directory with a member of its own comes twice, once from each table, and the root comes as
// "".
std::vector<std::string> archive_paths() {
    std::vector<std::string> paths = state.directories;
    for (const member_entry& m : state.members) paths.push_back(m.path);
    return paths;
}

// Compared with stored paths as plain text, so it must have their form: code page 437, no slash at
// either end, "" for the root.
void archive_set_manual_directory(const std::string& directory) { state.manual_directory = directory; }

int archive_resolve(const std::string& path, long* member) {
    try {
        std::string full;
        return resolve(path, member, &full);
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

int archive_list(const std::string& directory, std::vector<std::string>* names) {
    try {
        return list_directory(directory, names);
    } catch (const std::bad_alloc&) {
        names->clear();
        return ENOMEM;
    }
}

namespace {

int list_directory(const std::string& directory, std::vector<std::string>* names) {
    names->clear();
    long member = -1;
    std::string full;
    if (int error = resolve(directory, &member, &full)) return error;
    if (member >= 0) return ENOTDIR;
    // The slash at the end keeps "doc" from matching "docs/a". For the root the prefix is empty
    // and matches every path.
    std::string prefix = full.empty() ? "" : full + "/";
    auto child = [&](const std::string& path) {
        // The size test leaves out the directory itself, and for the root the "" entry.
        if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return;
        // Only direct children: beneath "doc/", "doc/a" gives "a", while "doc/a/b" has a further
        // slash and is passed over.
        if (path.find('/', prefix.size()) == std::string::npos) names->push_back(path.substr(prefix.size()));
    };
    for (const member_entry& m : state.members) child(m.path);
    for (const std::string& d : state.directories) child(d);
    std::sort(names->begin(), names->end());
    // A directory with its own member was added from both tables.
    names->erase(std::unique(names->begin(), names->end()), names->end());
    return 0;
}

}  // namespace

// Takes any number, including the -1 that archive_resolve gives for a directory. Links do not
// count as files; resolving a path follows them first.
bool archive_member_is_file(long member) {
    return member >= 0 && static_cast<size_t>(member) < state.members.size() &&
           state.members[static_cast<size_t>(member)].type == ARCHIVE_MEMBER_FILE;
}

bool archive_member_open(long member, int* fd, std::string* reason) {
    try {
        return unpack_member(member, fd, reason);
    } catch (const std::bad_alloc&) {
        *fd = -1;
        *reason = "out of memory";  // short enough to need no allocation
        return false;
    }
}

namespace {

bool unpack_member(long member, int* fd, std::string* reason) {
    *fd = -1;
    // The number is used without a range check, so it must be one archive_member_is_file accepts
    // for the archive now open.
    const member_entry& entry = state.members[static_cast<size_t>(member)];
    if (entry.encrypted) {
        *reason = "encrypted";
        return false;
    }
    int memory = sys_memfd_create("tarvix-manual-member", MFD_CLOEXEC);
    if (memory < 0) {
        *reason = format_failure(call_failure(nullptr, "memfd_create", errno)).text;
        return false;
    }
    // unpack_into closes the memory file or hands it to the caller on each of its returns, which
    // leaves the thrown case to be closed here.
    try {
        return unpack_into(memory, entry, fd, reason);
    } catch (const std::bad_alloc&) {
        close_file(memory);
        throw;
    }
}

bool unpack_into(int memory, const member_entry& entry, int* fd, std::string* reason) {
    failure why;
    output_context output{memory, 0};
    archive_request request{};
    request.operation = ARCHIVE_EXTRACT;
    // The member's place in the archive, not its number in the sorted table.
    request.member = entry.index;
    request.output = {&output, write_member};
    int outcome = run_module(&request, &why);
    // Stopped means write_member gave up; its errno becomes the reason, by way of the damaged
    // outcome, as outcome_reason has no words for a stop.
    if (outcome == ARCHIVE_OUTCOME_STOPPED) {
        why = call_failure(nullptr, "write", output.error);
        outcome = ARCHIVE_OUTCOME_DAMAGED;
    } else if (outcome == ARCHIVE_OUTCOME_DONE && sys_lseek(memory, 0, SEEK_SET) < 0) {
        // Writing left the position at the end of the memory file. Without the rewind tried above,
        // the caller's first read would find nothing.
        why = call_failure(nullptr, "lseek", errno);
        outcome = ARCHIVE_OUTCOME_DAMAGED;
    }
    if (outcome != ARCHIVE_OUTCOME_DONE) {
        *reason = outcome_reason(outcome, why);
        // Closed after the reason is built: building it may throw, and unpack_member then closes
        // the file, which would be a second close if this came first.
        close_file(memory);
        return false;
    }
    *fd = memory;
    return true;
}

}  // namespace

// With an entry set, module_ready looks for no module file. A null one makes the next open load
// the module again.
void archive_module_entry_for_tests(int (*run)(archive_request* request)) { run_entry = run; }

