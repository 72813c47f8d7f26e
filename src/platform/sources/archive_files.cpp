#include "platform/sources/archive_files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/archive_module.h"
#include "pc/code_page_text.h"
#include "pc/failure.h"
#include "pc/text.h"
#include "platform/modules/module_loader.h"
#include "platform/system_calls/posix_files.h"
#include "platform/system_calls/system_calls.h"

namespace {

constexpr module_symbols ARCHIVE_SYMBOLS = {ARCHIVE_MODULE_VERSION_SYMBOL, ARCHIVE_MODULE_RUN_SYMBOL,
                                            ARCHIVE_MODULE_ABI_VERSION};

struct member_entry {
    std::string path;  // from the archive's root, code page 437, normalised
    int type;          // archive_member_type
    std::string link;  // code page 437
    bool encrypted;
    size_t index;  // its place in the archive, as the module counts
    // Its path is over the limits: path holds the part up to the component
    // that passes them, and whatever leads there is this member, unreadable.
    bool too_long;
    size_t too_long_members;  // the members whose paths were cut to this one
    bool opened;              // a name led here and it was refused
};

struct archive_state {
    int fd = -1;
    long long size = 0;
    std::vector<member_entry> members;  // by path; the last of one path wins, as unpacking would
    // Every directory the members imply, by path, the root not among them:
    // each a leading part of a member's path, so that a deep tree costs the
    // bytes of its paths once, not once for each directory on the way.
    std::vector<std::string_view> directories;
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

long long source_failed(const char* call) {
    source_failed_call = call;
    source_error = errno;
    return -1;
}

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
    long long passed = std::min<long long>(count, std::max<long long>(0, state.size - at));
    if (sys_lseek(state.fd, passed, SEEK_CUR) < 0) return source_failed("lseek");
    return passed;
}

// ---- Names.

// A name as code page 437: decoded from UTF-8 when it is that, each character
// to its byte, a control character (what a DOS name's byte 0x1B comes out
// as) to that byte itself. A name that is not UTF-8, or holds a character
// with no byte in the page, is kept as the bytes it came in, as unpacking
// would name the file.
std::string cp437_name(const char* name) {
    std::string_view text(name);
    std::string decoded(text.size(), '\0');
    size_t written = 0;
    size_t at = 0;
    while (at < text.size()) {
        code_page_stop stop;
        written += text_to_code_page(text.substr(at), TEXT_UTF8, MISSING_STOPS, decoded.data() + written,
                                     decoded.size() - written, &stop);
        if (!stop.stopped) break;
        auto control = static_cast<unsigned char>(text[at + stop.at]);
        if (stop.undecodable || !((control >= 0x01 && control < 0x20) || control == 0x7F)) return std::string(text);
        decoded[written++] = static_cast<char>(control);
        at += stop.at + 1;
    }
    decoded.resize(written);
    return decoded;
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
    std::vector<std::string> parts = source_path_components(name);
    for (const std::string& part : parts) {
        if (part == "..") return false;
    }
    *path = joined(parts, parts.size());
    return !path->empty();
}

// A path over ARCHIVE_PATH_BYTES or ARCHIVE_PATH_COMPONENTS cut after the
// component that passes the limit (that component cut to a name's most):
// true when it was over.
bool cut_too_long(std::string* path) {
    size_t components = 0;
    size_t start = 0;
    for (;;) {
        size_t end = std::min(path->find('/', start), path->size());
        if (++components > ARCHIVE_PATH_COMPONENTS || end > ARCHIVE_PATH_BYTES) {
            path->resize(std::min(end, start + ARCHIVE_NAME_BYTES));
            return true;
        }
        if (end == path->size()) return false;
        start = end + 1;
    }
}

struct listing_context {
    std::vector<member_entry>* members;
    bool out_of_memory;
};

// Called from the module, across libarchive's C: nothing may be thrown through it.
int add_member(void* context, const archive_member* member) {
    auto* listing = static_cast<listing_context*>(context);
    size_t index = state.listed++;
    try {
        std::string path;
        if (!normal_member_path(cp437_name(member->name), &path)) return 1;
        member_entry entry{path, member->type, "", member->encrypted != 0, index, false, 0, false};
        if (cut_too_long(&entry.path)) {
            entry.too_long = true;
            entry.too_long_members = 1;
            entry.type = ARCHIVE_MEMBER_FILE;
        } else if (member->link != nullptr) {
            entry.link = cp437_name(member->link);
        }
        listing->members->push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        listing->out_of_memory = true;
        return 0;
    }
    return 1;
}

// ---- Finding members.

const member_entry* member_at(const std::string& path) {
    auto at = std::lower_bound(state.members.begin(), state.members.end(), path,
                               [](const member_entry& m, const std::string& p) { return m.path < p; });
    return at != state.members.end() && at->path == path ? &*at : nullptr;
}

bool is_directory(const std::string& path) {
    return path.empty() || std::binary_search(state.directories.begin(), state.directories.end(), std::string_view(path));
}

std::string beneath_manual(const std::string& relative) {
    if (state.manual_directory.empty()) return relative;
    return relative.empty() ? state.manual_directory : state.manual_directory + "/" + relative;
}

// What the kernel would answer for a path that is not found, as a source
// tells it: false with *failed.
bool kernel_says(failure_kind kind, int error, failure* failed) {
    *failed = kind == FAILURE_CALL ? call_failure(nullptr, nullptr, error) : kind_failure(kind);
    return false;
}

// Walks path beneath the manual's directory, following links: true with
// *member (-1 for a directory) and *full (its path from the root), else
// false with what the kernel would answer in *failed.
bool resolve(const std::string& path, long* member, std::string* full, failure* failed) {
    std::vector<std::string> todo = source_path_components(path);
    std::vector<std::string> done;
    int hops = 0;
    size_t i = 0;
    while (i < todo.size()) {
        const std::string& part = todo[i];
        if (part == "..") {
            // Only a link's target climbs: the catalogue's names are refused before.
            if (done.empty()) return kernel_says(FAILURE_LEADS_OUTSIDE, 0, failed);
            done.pop_back();
            i++;
            continue;
        }
        done.push_back(part);
        std::string at = beneath_manual(joined(done, done.size()));
        bool last = i + 1 == todo.size();
        const member_entry* m = member_at(at);
        if (m != nullptr && m->too_long) {
            // Whatever lies beyond is over the limits as well: it cannot be read.
            *member = m - state.members.data();
            *full = at;
            return true;
        }
        if (m != nullptr && (m->type == ARCHIVE_MEMBER_SYMLINK || m->type == ARCHIVE_MEMBER_HARDLINK)) {
            if (++hops > ARCHIVE_LINK_HOPS) return kernel_says(FAILURE_CALL, ELOOP, failed);
            std::vector<std::string> rest(todo.begin() + static_cast<ptrdiff_t>(i) + 1, todo.end());
            if (m->link.empty() || m->link[0] == '/') return kernel_says(FAILURE_LEADS_OUTSIDE, 0, failed);
            done.pop_back();
            std::vector<std::string> target = source_path_components(m->link);
            if (m->type == ARCHIVE_MEMBER_HARDLINK) {
                // From the archive's root: it must lie beneath the manual's directory.
                std::vector<std::string> manual = source_path_components(state.manual_directory);
                if (target.size() <= manual.size() || !std::equal(manual.begin(), manual.end(), target.begin())) {
                    return kernel_says(FAILURE_LEADS_OUTSIDE, 0, failed);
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
            if (!last) return kernel_says(FAILURE_CALL, ENOTDIR, failed);
            *member = m - state.members.data();
            *full = at;
            return true;
        }
        if (m == nullptr && !is_directory(at)) return kernel_says(FAILURE_NOT_FOUND, 0, failed);
        i++;
    }
    *member = -1;
    *full = beneath_manual(joined(done, done.size()));
    return true;
}

// ---- The module.

bool module_ready(failure* failed) {
    if (run_entry != nullptr) return true;
    std::string path;
    if (failure missing = module_find(ARCHIVE_MODULE_FILE_NAME, &path); failure_known(missing)) {
        *failed = missing;
        return false;
    }
    run_entry = reinterpret_cast<archive_module_run_function>(module_load(path, ARCHIVE_SYMBOLS, failed));
    return run_entry != nullptr;
}

// One run of the module over the whole archive from its start; *failed is
// why it did not end done: the source's call that failed, else the module's words.
int run_module(archive_request* request, failure* failed) {
    request->abi_version = ARCHIVE_MODULE_ABI_VERSION;
    request->source = {&state, source_read, source_seek, source_skip};
    request->member_limit = ARCHIVE_MEMBER_LIMIT;
    request->total_limit = ARCHIVE_TOTAL_LIMIT;
    request->ratio_after = ARCHIVE_RATIO_AFTER;
    request->ratio = ARCHIVE_RATIO;
    request->reason[0] = '\0';
    source_failed_call = nullptr;
    source_error = 0;
    int outcome = run_entry(request);
    *failed = failure();
    if (outcome != ARCHIVE_OUTCOME_DONE && source_failed_call != nullptr) {
        *failed = call_failure(nullptr, source_failed_call, source_error);
        outcome = ARCHIVE_OUTCOME_DAMAGED;
    } else if (outcome != ARCHIVE_OUTCOME_DONE) {
        request->reason[sizeof request->reason - 1] = '\0';
        *failed = words_failure(request->reason);
        if (outcome == ARCHIVE_OUTCOME_DAMAGED) failed->kind = FAILURE_DAMAGED;
    }
    return outcome;
}

// Why a run that did not end done failed, in the user's words; failed is
// what the run told.
failure outcome_failure(int outcome, const failure& failed) {
    switch (outcome) {
        case ARCHIVE_OUTCOME_TOO_LARGE:
            return limit_failure(LIMIT_TOO_LARGE);
        case ARCHIVE_OUTCOME_EXPANDS_TOO_FAR:
            return limit_failure(LIMIT_EXPANDS_TOO_FAR);
        case ARCHIVE_OUTCOME_ENCRYPTED:
            return kind_failure(FAILURE_ENCRYPTED);
        case ARCHIVE_OUTCOME_NO_MEMBER:
            return kind_failure(FAILURE_DAMAGED, "missing from the archive");
        case ARCHIVE_OUTCOME_NOT_AN_ARCHIVE:
            return kind_failure(FAILURE_NOT_AN_ARCHIVE);
        default:
            return failure_known(failed) ? failed : kind_failure(FAILURE_DAMAGED);
    }
}

// A member's bytes are unpacked into a mapping of their own, held until the
// member is closed (archive_member_release): the chapter's reader copies them
// once, and no page passes through the kernel's file cache. The
// mapping is made by mmap, not taken from the heap, so that a member
// unpacked ahead (below) makes no call of a kind the main thread makes
// meanwhile.
constexpr size_t FIRST_CAPACITY = 1 << 20;

struct memory_writer {
    char* bytes;  // mapped, capacity bytes; null before the first byte
    size_t capacity;
    size_t size;
    const char* failed_call;  // the call that failed, and its errno
    int error;
};

bool grow(memory_writer* writer, size_t needed) {
    size_t capacity = writer->capacity == 0 ? FIRST_CAPACITY : writer->capacity;
    while (capacity < needed) capacity *= 2;
    // The module never hands more than the member limit.
    capacity = std::max(needed, std::min<size_t>(capacity, ARCHIVE_MEMBER_LIMIT));
    void* grown = writer->bytes == nullptr
                      ? sys_mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                      : sys_mremap(writer->bytes, writer->capacity, capacity, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) {
        writer->failed_call = writer->bytes == nullptr ? "mmap" : "mremap";
        writer->error = errno;
        return false;
    }
    writer->bytes = static_cast<char*>(grown);
    writer->capacity = capacity;
    return true;
}

int write_member(void* context, const void* bytes, size_t count) {
    auto* writer = static_cast<memory_writer*>(context);
    if (count > writer->capacity - writer->size && !grow(writer, writer->size + count)) return 0;
    std::memcpy(writer->bytes + writer->size, bytes, count);
    writer->size += count;
    return 1;
}

void unmap_bytes(const archive_member_bytes& held) {
    // Nothing is left to do when it fails: the pages stay mapped.
    if (held.bytes != nullptr) sys_munmap(held.bytes, held.mapped_size);
}

void unmap(memory_writer* writer) {
    // Nothing is left to do when it fails: the pages stay mapped.
    if (writer->bytes != nullptr) sys_munmap(writer->bytes, writer->capacity);
    writer->bytes = nullptr;
}

// One member unpacked. Made of plain C parts only (no heap, nothing thrown):
// it also runs on the thread that unpacks ahead.
struct unpacking {
    long member;
    int outcome;
    failure failed;  // why, when outcome is not done
    memory_writer writer;
};

// Into work->writer's map when it has one already (one given back), else a new one.
void unpack_into_memory(unpacking* work) {
    const member_entry& entry = state.members[static_cast<size_t>(work->member)];
    work->writer.size = 0;
    work->writer.failed_call = nullptr;
    archive_request request{};
    request.operation = ARCHIVE_EXTRACT;
    request.member = entry.index;
    request.output = {&work->writer, write_member};
    work->outcome = run_module(&request, &work->failed);
    if (work->outcome == ARCHIVE_OUTCOME_STOPPED) {
        work->failed = call_failure(nullptr, work->writer.failed_call, work->writer.error);
        work->outcome = ARCHIVE_OUTCOME_DAMAGED;
    }
}


// ---- Unpacking ahead.
//
// A batch mode that opens the chapters one after another says so first
// (archive_plan_opens): then, as soon as one member is handed over, the next
// one planned is unpacked on a thread of the platform's own while the main
// thread reads and searches the one it has. At most one member is ahead. The
// thread makes only reads and seeks of the archive and the maps of what it
// unpacks into, kinds of call the main thread does not make meanwhile (it
// copies the member it has, writes its output and uses
// the heap; the maps of members it closes are given back by the thread), so
// that the calls of each kind come in the same order every run. Every other
// use of the module waits for the thread first. The map of the member closed
// last is filled again with the next: no new pages for each member.

constexpr size_t PLAN_MAX = 64;
// Maps of closed members kept for the thread, at most.
constexpr int RELEASED_MAX = 64;

struct unpacker {
    bool started = false;  // the thread runs, waiting for work
    pthread_t thread{};
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    // Set and cleared under lock; read without it while spinning.
    std::atomic<bool> working{false};  // work is being unpacked
    std::atomic<bool> quit{false};
    bool held = false;  // work holds the result for work.member
    unpacking work{};
    // Maps of members closed before the work began: the thread fills the
    // first again and unmaps the others.
    archive_member_bytes released[RELEASED_MAX];
    int released_count = 0;
    // Maps of members closed while the thread runs, waiting for it to take
    // them (the main thread then makes no call of their kind).
    archive_member_bytes closed[RELEASED_MAX];
    int closed_count = 0;
    // The members to be opened, in order, and the place of the last one opened.
    long plan[PLAN_MAX];
    size_t planned = 0;
    size_t opened = 0;
};

unpacker ahead;

// A hand-over between the threads costs a wake-up of the one asleep, which
// is longer than unpacking a small member: each side first spins a while
// (about a tenth of a millisecond) on what it waits for.
constexpr int SPINS = 3000;

bool work_or_quit() { return ahead.working.load(std::memory_order_acquire) || ahead.quit.load(std::memory_order_acquire); }
bool work_done() { return !ahead.working.load(std::memory_order_acquire); }

bool spun_until(bool (*ready)()) {
    for (int i = 0; i < SPINS; ++i) {
        if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    return ready();
}

void* unpack_ahead(void*) {
    for (;;) {
        if (!spun_until(work_or_quit)) {
            pthread_mutex_lock(&ahead.lock);
            while (!work_or_quit()) pthread_cond_wait(&ahead.changed, &ahead.lock);
            pthread_mutex_unlock(&ahead.lock);
        }
        if (ahead.quit.load(std::memory_order_acquire)) break;
        // The first map given back is filled again: its pages are there already.
        if (ahead.released_count > 0) {
            ahead.work.writer.bytes = ahead.released[0].bytes;
            ahead.work.writer.capacity = ahead.released[0].mapped_size;
            for (int i = 1; i < ahead.released_count; ++i) unmap_bytes(ahead.released[i]);
        }
        ahead.released_count = 0;
        unpack_into_memory(&ahead.work);
        pthread_mutex_lock(&ahead.lock);
        ahead.working.store(false, std::memory_order_release);
        pthread_cond_broadcast(&ahead.changed);
        pthread_mutex_unlock(&ahead.lock);
    }
    return nullptr;
}

void wait_for_ahead() {
    if (!ahead.started || spun_until(work_done)) return;
    pthread_mutex_lock(&ahead.lock);
    while (!work_done()) pthread_cond_wait(&ahead.changed, &ahead.lock);
    pthread_mutex_unlock(&ahead.lock);
}

// The member unpacked ahead, or -1; its result is then ready in ahead.work.
long member_ahead() {
    wait_for_ahead();
    return ahead.held ? ahead.work.member : -1;
}

void drop_ahead() {
    wait_for_ahead();
    if (ahead.held) {
        unmap(&ahead.work.writer);
    }
    ahead.held = false;
    ahead.work = unpacking{};
}

// Unpacks member ahead: on the thread, or now when there is none. Without a
// descriptor to spare for it, nothing is ahead: the member is unpacked when
// it is opened, once the one before has given its descriptor back. Another
// failure is the open's, as it would be without the plan.
void start_ahead(long member) {
    ahead.work = unpacking{};
    ahead.work.member = member;
    ahead.held = true;
    if (!ahead.started) {
        unpack_into_memory(&ahead.work);
        return;
    }
    std::copy(ahead.closed, ahead.closed + ahead.closed_count, ahead.released);
    ahead.released_count = ahead.closed_count;
    ahead.closed_count = 0;
    pthread_mutex_lock(&ahead.lock);
    ahead.working.store(true, std::memory_order_release);
    pthread_cond_signal(&ahead.changed);
    pthread_mutex_unlock(&ahead.lock);
}

// member was just handed over: the next planned member worth unpacking is
// started, when member is the one the plan expects.
void go_on_with_plan(long member) {
    size_t at = ahead.opened;
    while (at < ahead.planned && ahead.plan[at] != member) at++;
    if (at == ahead.planned) return;
    ahead.opened = at + 1;
    for (size_t next = at + 1; next < ahead.planned; ++next) {
        long wanted = ahead.plan[next];
        if (wanted < 0) continue;  // a name with no member: its open fails without the module
        const member_entry& entry = state.members[static_cast<size_t>(wanted)];
        if (archive_member_is_file(wanted) && !entry.encrypted && !entry.too_long) {
            start_ahead(wanted);
        }
        return;
    }
}

void end_plan() {
    drop_ahead();
    if (ahead.started) {
        pthread_mutex_lock(&ahead.lock);
        ahead.quit.store(true, std::memory_order_release);
        pthread_cond_broadcast(&ahead.changed);
        pthread_mutex_unlock(&ahead.lock);
        pthread_join(ahead.thread, nullptr);
    }
    for (int i = 0; i < ahead.closed_count; ++i) unmap_bytes(ahead.closed[i]);
    ahead.closed_count = 0;
    ahead.started = false;
    ahead.quit.store(false, std::memory_order_release);
    ahead.planned = 0;
    ahead.opened = 0;
}

// The directories, as views of the members' paths (which stay as they are
// while the archive is open).
void index_directories() {
    state.directories.clear();
    for (const member_entry& m : state.members) {
        std::string_view path(m.path);
        for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
            state.directories.push_back(path.substr(0, slash));
        }
        if (m.type == ARCHIVE_MEMBER_DIRECTORY) state.directories.push_back(path);
    }
    std::sort(state.directories.begin(), state.directories.end());
    state.directories.erase(std::unique(state.directories.begin(), state.directories.end()), state.directories.end());
}

// The work of the public functions below, each of which catches the
// std::bad_alloc it may throw.
failure list_archive(int fd);
bool list_directory(const std::string& directory, std::vector<std::string>* names, failure* failed);
bool unpack_member(long member, archive_member_bytes* held, failure* failed);

}  // namespace

failure archive_open(int fd) {
    try {
        return list_archive(fd);
    } catch (const std::bad_alloc&) {
        archive_close();
        return kind_failure(FAILURE_OUT_OF_MEMORY);
    }
}

namespace {

failure list_archive(int fd) {
    archive_close();
    failure failed;
    if (!module_ready(&failed)) {
        failed.kind = FAILURE_MODULE_UNAVAILABLE;
        return failed;
    }
    long long size = -1;
    if (failure unknown = file_size(fd, &size); failure_known(unknown)) return unknown;
    state.fd = fd;
    state.size = size;
    state.listed = 0;
    std::vector<member_entry> listed;
    listing_context context{&listed, false};
    archive_request request{};
    request.operation = ARCHIVE_LIST;
    request.listing = {&context, add_member};
    int outcome = run_module(&request, &failed);
    if (context.out_of_memory) {
        outcome = ARCHIVE_OUTCOME_DAMAGED;
        failed = kind_failure(FAILURE_OUT_OF_MEMORY);
    }
    if (outcome != ARCHIVE_OUTCOME_DONE) {
        state.fd = -1;
        return outcome_failure(outcome, failed);
    }
    // The last member of a path wins, as it would when unpacked.
    std::stable_sort(listed.begin(), listed.end(),
                     [](const member_entry& a, const member_entry& b) { return a.path < b.path; });
    size_t cut_here = 0;  // members cut to the path of the one at i
    for (size_t i = 0; i < listed.size(); ++i) {
        if (listed[i].too_long) cut_here++;
        if (i + 1 < listed.size() && listed[i + 1].path == listed[i].path) continue;
        if (listed[i].too_long) listed[i].too_long_members = cut_here;
        cut_here = 0;
        state.members.push_back(std::move(listed[i]));
    }
    index_directories();
    return failure{};
}

}  // namespace

void archive_close() {
    end_plan();
    if (state.fd >= 0 && run_entry != nullptr) {
        // The module keeps nothing of this archive.
        failure ignored;
        archive_request request{};
        request.operation = ARCHIVE_CLOSE;
        run_module(&request, &ignored);
    }
    if (state.fd >= 0) close_file(state.fd);
    state = archive_state();
}

std::vector<std::string> archive_paths() {
    std::vector<std::string> paths;
    paths.reserve(state.members.size());
    for (const member_entry& m : state.members) paths.push_back(m.path);
    return paths;
}

size_t archive_names_too_long() {
    size_t count = 0;
    for (const member_entry& m : state.members) {
        if (m.too_long && !m.opened) count += m.too_long_members;
    }
    return count;
}

void archive_set_manual_directory(const std::string& directory) { state.manual_directory = directory; }

bool archive_resolve(const std::string& path, long* member, failure* failed) {
    try {
        std::string full;
        return resolve(path, member, &full, failed);
    } catch (const std::bad_alloc&) {
        // Told as the system would tell a shortage while finding a file.
        *failed = call_failure(nullptr, nullptr, ENOMEM);
        return false;
    }
}

bool archive_resolve_directory(const std::string& path, std::string* full, failure* failed) {
    try {
        long member = -1;
        if (!resolve(path, &member, full, failed)) return false;
        return member < 0 || kernel_says(FAILURE_CALL, ENOTDIR, failed);
    } catch (const std::bad_alloc&) {
        // Told as the system would tell a shortage while finding a file.
        *failed = call_failure(nullptr, nullptr, ENOMEM);
        return false;
    }
}

bool archive_list(const std::string& directory, std::vector<std::string>* names, failure* failed) {
    try {
        return list_directory(directory, names, failed);
    } catch (const std::bad_alloc&) {
        names->clear();
        *failed = call_failure(nullptr, nullptr, ENOMEM);
        return false;
    }
}

namespace {

bool list_directory(const std::string& directory, std::vector<std::string>* names, failure* failed) {
    names->clear();
    long member = -1;
    std::string full;
    if (!resolve(directory, &member, &full, failed)) return false;
    if (member >= 0) return kernel_says(FAILURE_CALL, ENOTDIR, failed);
    std::string prefix = full.empty() ? "" : full + "/";
    auto child = [&](std::string_view path) {
        if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return;
        if (path.find('/', prefix.size()) == std::string_view::npos) names->emplace_back(path.substr(prefix.size()));
    };
    for (const member_entry& m : state.members) child(m.path);
    for (std::string_view d : state.directories) child(d);
    std::sort(names->begin(), names->end());
    names->erase(std::unique(names->begin(), names->end()), names->end());
    return true;
}

}  // namespace

bool archive_member_is_file(long member) {
    return member >= 0 && static_cast<size_t>(member) < state.members.size() &&
           state.members[static_cast<size_t>(member)].type == ARCHIVE_MEMBER_FILE;
}

bool archive_member_open(long member, archive_member_bytes* held, failure* failed) {
    try {
        return unpack_member(member, held, failed);
    } catch (const std::bad_alloc&) {
        *held = archive_member_bytes{};
        *failed = kind_failure(FAILURE_OUT_OF_MEMORY);
        return false;
    }
}

void archive_member_release(const archive_member_bytes& held) {
    if (held.bytes == nullptr) return;
    // While the thread runs, its kind of call is its own: it takes the map.
    if (ahead.started && ahead.closed_count < RELEASED_MAX) {
        ahead.closed[ahead.closed_count++] = held;
        return;
    }
    unmap_bytes(held);
}

void archive_plan_opens(const long* members, size_t count) {
    end_plan();
    if (count == 0) return;
    ahead.planned = std::min(count, PLAN_MAX);
    std::copy(members, members + ahead.planned, ahead.plan);
    // Without a thread the plan still holds: each member is unpacked as it is opened.
    ahead.started = pthread_create(&ahead.thread, nullptr, unpack_ahead, nullptr) == 0;
}

namespace {

bool unpack_member(long member, archive_member_bytes* held, failure* failed) {
    *held = archive_member_bytes{};
    member_entry& entry = state.members[static_cast<size_t>(member)];
    entry.opened = entry.opened || entry.too_long;
    if (entry.encrypted || entry.too_long) {
        drop_ahead();
        go_on_with_plan(member);
        *failed = entry.too_long ? limit_failure(LIMIT_NAME_TOO_LONG) : kind_failure(FAILURE_ENCRYPTED);
        return false;
    }
    unpacking work{};
    if (member_ahead() == member) {
        work = ahead.work;
        ahead.held = false;
        ahead.work = unpacking{};
    } else {
        drop_ahead();
        work.member = member;
        unpack_into_memory(&work);
    }
    if (work.outcome != ARCHIVE_OUTCOME_DONE) unmap(&work.writer);
    go_on_with_plan(member);
    if (work.outcome != ARCHIVE_OUTCOME_DONE) {
        *failed = outcome_failure(work.outcome, work.failed);
        return false;
    }
    *held = {work.writer.bytes, work.writer.size, work.writer.capacity};
    return true;
}

}  // namespace

void archive_module_entry_for_tests(int (*run)(archive_request* request)) { run_entry = run; }

