/*
 * Answers a manual_source's calls from a list of nodes kept in memory. memory_source_open copies
 * the nodes, works out which directories they imply and pairs that state with MEMORY_SOURCE, the
 * table of functions that work on it. Resolving, listing and opening go through walk, which
 * follows links and ends at a node or a directory; when one of them fails it returns false and
 * fills in *failed. An opened member holds its own copy of the bytes and is deleted by
 * memory_close_member, the state by memory_close.
 */
#include "support/memory_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

struct source_member {
    std::string bytes;
    size_t position = 0;
    bool damaged = false;  // its reads end half way with the source's own reason
};

namespace {

// Links followed from one name, at most, before it counts as a loop.
constexpr int LINK_HOPS = 40;

struct memory_state {
    std::vector<memory_node> nodes;
    std::set<std::string> directories;  // named or implied, the root ("") among them
};

std::string joined(const std::vector<std::string>& parts) {
    std::string path;
    for (const std::string& part : parts) path += (path.empty() ? "" : "/") + part;
    return path;
}

// Directories are looked up in the set instead, so they are skipped here; of two nodes with the
// same path the first wins. The pointer leads into state.nodes.
const memory_node* node_at(const memory_state& state, const std::string& path) {
    for (const memory_node& node : state.nodes) {
        if (node.kind != MEMORY_DIRECTORY && node.path == path) return &node;
    }
    return nullptr;
}

// The kernel's answers, as a source gives them.
bool missing(failure* failed) {
    *failed = kind_failure(FAILURE_NOT_FOUND);
    return false;
}
bool outside(failure* failed) {
    *failed = kind_failure(FAILURE_LEADS_OUTSIDE);
    return false;
}
bool kernel_says(int error, failure* failed) {
    *failed = call_failure(nullptr, nullptr, error);
    return false;
}

// Walks path from the root as the kernel would beneath it; *found is the
// path of what it names, *node the node (null for a directory).
bool walk(const memory_state& state, const std::string& path, std::string* found, const memory_node** node,
          failure* failed) {
    std::vector<std::string> todo = source_path_components(path);
    std::vector<std::string> done;
    int hops = 0;
    *node = nullptr;
    for (size_t i = 0; i < todo.size(); ++i) {
        if (todo[i] == "..") {
            if (done.empty()) return outside(failed);
            // done holds names already checked as directories, with links replaced by their
            // targets, so dropping the last one gives the true parent.
            done.pop_back();
            continue;
        }
        done.push_back(todo[i]);
        std::string at = joined(done);
        const memory_node* here = node_at(state, at);
        bool last = i + 1 == todo.size();
        if (here != nullptr && here->kind == MEMORY_LINK) {
            // hops runs on through the whole walk: 40 links are followed, the 41st gives ELOOP.
            if (++hops > LINK_HOPS) return kernel_says(ELOOP, failed);
            if (here->data.empty() || here->data[0] == '/') return outside(failed);
            done.pop_back();
            std::vector<std::string> target = source_path_components(here->data);
            target.insert(target.end(), todo.begin() + static_cast<ptrdiff_t>(i) + 1, todo.end());
            todo = target;
            i = static_cast<size_t>(-1);
            continue;
        }
        if (here != nullptr) {
            // A node that isn't a link can't have anything beneath it, so only the last name may
            // meet one.
            if (!last) return kernel_says(ENOTDIR, failed);
            *node = here;
            *found = at;
            return true;
        }
        if (state.directories.count(at) == 0) return missing(failed);
    }
    *found = joined(done);
    return true;
}

memory_state* of(void* state) { return static_cast<memory_state*>(state); }

bool memory_resolve(void* state, const char* path, source_node_kind* kind, failure* failed) {
    // As the kernel: an empty path names nothing.
    if (path[0] == '\0') return missing(failed);
    std::string found;
    const memory_node* node = nullptr;
    bool there = walk(*of(state), path, &found, &node, failed);
    if (there && kind != nullptr) {
        *kind = node == nullptr ? SOURCE_NODE_DIRECTORY
                                : node->kind == MEMORY_FILE || node->kind == MEMORY_DAMAGED_FILE ? SOURCE_NODE_REGULAR
                                                                                  : SOURCE_NODE_OTHER;
    }
    return there;
}

bool memory_list(void* state, const char* directory, void (*each)(void*, const char*), void* context,
                 failure* failed) {
    std::string found;
    const memory_node* node = nullptr;
    if (!walk(*of(state), directory, &found, &node, failed)) return false;
    if (node != nullptr) return kernel_says(ENOTDIR, failed);
    std::string prefix = found.empty() ? "" : found + "/";
    std::set<std::string> names;
    auto child = [&](const std::string& path) {
        if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return;
        // Keeps the first name after the prefix: with a/ the path a/b/c gives b. When no slash
        // follows, the count is huge and substr stops at the end; the set merges names met twice.
        names.insert(path.substr(prefix.size(), path.find('/', prefix.size()) - prefix.size()));
    };
    for (const memory_node& n : of(state)->nodes) child(n.path);
    for (const std::string& d : of(state)->directories) child(d);
    // Not in byte order, as a directory on disk lists them.
    for (auto at = names.rbegin(); at != names.rend(); ++at) each(context, at->c_str());
    return true;
}

bool memory_open(void* state, const char* path, source_member** member, failure* failed) {
    if (path[0] == '\0') return missing(failed);
    std::string found;
    const memory_node* node = nullptr;
    if (!walk(*of(state), path, &found, &node, failed)) return false;
    if (node == nullptr || (node->kind != MEMORY_FILE && node->kind != MEMORY_DAMAGED_FILE)) {
        *failed = kind_failure(FAILURE_NOT_REGULAR);
        return false;
    }
    *member = new source_member{node->data, 0, node->kind == MEMORY_DAMAGED_FILE};
    return true;
}

bool memory_ready(void*, source_member*, failure*) { return true; }

// A damaged member still reports its full size, though its reads stop at half.
long long memory_size(void*, source_member* member, failure*) { return static_cast<long long>(member->bytes.size()); }

bool memory_read(void*, source_member* member, char* buffer, size_t count, size_t* got, failure* failed) {
    size_t readable = member->damaged ? member->bytes.size() / 2 : member->bytes.size();
    *got = member->position < readable ? std::min(count, readable - member->position) : 0;
    if (*got > 0) std::memcpy(buffer, member->bytes.data() + member->position, *got);
    member->position += *got;
    // Bytes before the damage are handed over along with the failure: of 10 bytes 5 are readable,
    // so two reads of 4 give 4 and true, then 1 and false.
    if (member->damaged && *got < count) {
        *failed = kind_failure(FAILURE_DAMAGED, MEMORY_DAMAGED_READ);
        return false;
    }
    return true;
}

void memory_close_member(void*, source_member* member) { delete member; }

void memory_close(void* state) { delete of(state); }

const manual_source_table MEMORY_SOURCE = {
    memory_resolve, memory_list, memory_open, memory_ready, memory_size, memory_read, memory_close_member, nullptr,
    memory_close,
};

}  // namespace

manual_source memory_source_open(const std::vector<memory_node>& nodes) {
    auto* state = new memory_state{nodes, {""}};
    for (const memory_node& node : nodes) {
        std::vector<std::string> parts = source_path_components(node.path);
        // A directory node adds itself and its parents, any other node only its parents: a/b/c as
        // a file gives a and a/b.
        size_t depth = node.kind == MEMORY_DIRECTORY ? parts.size() : parts.size() - 1;
        std::vector<std::string> prefix;
        for (size_t k = 0; k < depth; ++k) {
            prefix.push_back(parts[k]);
            state->directories.insert(joined(prefix));
        }
    }
    return {&MEMORY_SOURCE, state};
}
