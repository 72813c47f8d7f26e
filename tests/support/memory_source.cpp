#include "support/memory_source.h"

#include <algorithm>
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

std::string joined(const std::vector<std::string>& parts) {
    std::string path;
    for (const std::string& part : parts) path += (path.empty() ? "" : "/") + part;
    return path;
}

const memory_node* node_at(const memory_state& state, const std::string& path) {
    for (const memory_node& node : state.nodes) {
        if (node.kind != MEMORY_DIRECTORY && node.path == path) return &node;
    }
    return nullptr;
}

// Walks path from the root as the kernel would beneath it; *found is the
// path of what it names, *node the node (null for a directory).
source_answer walk(const memory_state& state, const std::string& path, std::string* found,
                   const memory_node** node) {
    std::vector<std::string> todo = components_of(path);
    std::vector<std::string> done;
    int hops = 0;
    *node = nullptr;
    for (size_t i = 0; i < todo.size(); ++i) {
        if (todo[i] == "..") {
            if (done.empty()) return SOURCE_OUTSIDE;
            done.pop_back();
            continue;
        }
        done.push_back(todo[i]);
        std::string at = joined(done);
        const memory_node* here = node_at(state, at);
        bool last = i + 1 == todo.size();
        if (here != nullptr && here->kind == MEMORY_LINK) {
            if (++hops > LINK_HOPS) return SOURCE_LOOP;
            if (here->data.empty() || here->data[0] == '/') return SOURCE_OUTSIDE;
            done.pop_back();
            std::vector<std::string> target = components_of(here->data);
            target.insert(target.end(), todo.begin() + static_cast<ptrdiff_t>(i) + 1, todo.end());
            todo = target;
            i = static_cast<size_t>(-1);
            continue;
        }
        if (here != nullptr) {
            if (!last) return SOURCE_NOT_DIRECTORY;
            *node = here;
            *found = at;
            return SOURCE_FOUND;
        }
        if (state.directories.count(at) == 0) return SOURCE_MISSING;
    }
    *found = joined(done);
    return SOURCE_FOUND;
}

memory_state* of(void* state) { return static_cast<memory_state*>(state); }

source_answer memory_resolve(void* state, const char* path, source_node_kind* kind, failure*) {
    // As the kernel: an empty path names nothing.
    if (path[0] == '\0') return SOURCE_MISSING;
    std::string found;
    const memory_node* node = nullptr;
    source_answer answer = walk(*of(state), path, &found, &node);
    if (answer == SOURCE_FOUND && kind != nullptr) {
        *kind = node == nullptr ? SOURCE_NODE_DIRECTORY
                                : node->kind == MEMORY_FILE || node->kind == MEMORY_DAMAGED_FILE ? SOURCE_NODE_REGULAR
                                                                                  : SOURCE_NODE_OTHER;
    }
    return answer;
}

source_answer memory_list(void* state, const char* directory, void (*each)(void*, const char*), void* context,
                          failure*) {
    std::string found;
    const memory_node* node = nullptr;
    source_answer answer = walk(*of(state), directory, &found, &node);
    if (answer != SOURCE_FOUND) return answer;
    if (node != nullptr) return SOURCE_NOT_DIRECTORY;
    std::string prefix = found.empty() ? "" : found + "/";
    std::set<std::string> names;
    auto child = [&](const std::string& path) {
        if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return;
        names.insert(path.substr(prefix.size(), path.find('/', prefix.size()) - prefix.size()));
    };
    for (const memory_node& n : of(state)->nodes) child(n.path);
    for (const std::string& d : of(state)->directories) child(d);
    // Not in byte order, as a directory on disk lists them.
    for (auto at = names.rbegin(); at != names.rend(); ++at) each(context, at->c_str());
    return SOURCE_FOUND;
}

source_answer memory_open(void* state, const char* path, source_member** member, failure*) {
    if (path[0] == '\0') return SOURCE_MISSING;
    std::string found;
    const memory_node* node = nullptr;
    source_answer answer = walk(*of(state), path, &found, &node);
    if (answer != SOURCE_FOUND) return answer;
    if (node == nullptr || (node->kind != MEMORY_FILE && node->kind != MEMORY_DAMAGED_FILE)) return SOURCE_NOT_REGULAR;
    *member = new source_member{node->data, 0, node->kind == MEMORY_DAMAGED_FILE};
    return SOURCE_FOUND;
}

long long memory_size(void*, source_member* member, failure*) { return static_cast<long long>(member->bytes.size()); }

bool memory_read(void*, source_member* member, char* buffer, size_t count, size_t* got, failure* failed) {
    size_t readable = member->damaged ? member->bytes.size() / 2 : member->bytes.size();
    *got = member->position < readable ? std::min(count, readable - member->position) : 0;
    if (*got > 0) std::memcpy(buffer, member->bytes.data() + member->position, *got);
    member->position += *got;
    if (member->damaged && *got < count) {
        *failed = kind_failure(FAILURE_DAMAGED, MEMORY_DAMAGED_READ);
        return false;
    }
    return true;
}

void memory_close_member(void*, source_member* member) { delete member; }

void memory_close(void* state) { delete of(state); }

const manual_source_table MEMORY_SOURCE = {
    memory_resolve, memory_list, memory_open, memory_size, memory_read, memory_close_member, nullptr, memory_close,
};

}  // namespace

manual_source memory_source_open(const std::vector<memory_node>& nodes) {
    auto* state = new memory_state{nodes, {""}};
    for (const memory_node& node : nodes) {
        std::vector<std::string> parts = components_of(node.path);
        size_t depth = node.kind == MEMORY_DIRECTORY ? parts.size() : parts.size() - 1;
        std::vector<std::string> prefix;
        for (size_t k = 0; k < depth; ++k) {
            prefix.push_back(parts[k]);
            state->directories.insert(joined(prefix));
        }
    }
    return {&MEMORY_SOURCE, state};
}
