/*
 * Answers a manual_source's calls from FAT directory trees kept in an image_state. Opening, from a
 * descriptor or from bytes in memory, sets up an image_reads callback, and open_state then walks
 * the volumes through it. From then on find turns a path into a tree index and a node index, which
 * resolving, listing and opening share without touching the image. An opened member holds just
 * those indices, so image_member_ready has to run before its size or bytes are asked for.
 */
#include "platform/sources/image_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "image/disk_image.h"
#include "image/fat_directory.h"
#include "pc/code_page.h"
#include "pc/text.h"
#include "platform/system_calls/posix_files.h"
#include "platform/system_calls/system_calls.h"

struct source_member {
    size_t tree = 0;  // where it is in the image
    size_t node = 0;
    std::vector<unsigned char> bytes;  // once ready
    // Where the next read begins; image_member_ready sets it back to 0, and it never passes
    // bytes.size().
    size_t position = 0;
};

namespace {

// One volume's tree, each node's long name in the manual's code page.
struct volume_tree {
    int partition = 0;
    fat_volume volume;
    // Node 0 is the root; a directory's children lie side by side from children_start, so indices
    // serve as links.
    std::vector<fat_node> nodes;
    std::vector<std::string> long_names;  // "" where none can stand beside the short name
};

// The context in reads points back at the state itself, so a state must stay at one address while
// its reads are in use.
struct image_state {
    int fd = -1;
    std::string bytes;  // the image itself, when it is held in memory
    image_reads reads{};
    bool partitioned = false;
    std::vector<volume_tree> trees;
    std::string directory;  // the manual's, from the image's root
};

bool read_descriptor(void* context, uint64_t offset, size_t length, unsigned char* buffer, failure* failed) {
    auto* state = static_cast<image_state*>(context);
    // Each read seeks first, because the descriptor has a single file offset that the previous
    // read has moved.
    if (sys_lseek(state->fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
        *failed = call_failure(nullptr, "lseek", errno);
        return false;
    }
    size_t got = 0;
    if (failure refused = read_fully(state->fd, reinterpret_cast<char*>(buffer), length, &got);
        failure_known(refused)) {
        *failed = refused;
        return false;
    }
    // read_fully can succeed with fewer bytes at the end of the file; the image is then shorter
    // than its structures claim.
    if (got != length) {
        *failed = kind_failure(FAILURE_DAMAGED, "the image ended early");
        return false;
    }
    return true;
}

// Offset and length have to lie within the size that image_reads carries: a short copy is not
// reported from here.
bool read_memory(void* context, uint64_t offset, size_t length, unsigned char* buffer, failure*) {
    auto* state = static_cast<image_state*>(context);
    state->bytes.copy(reinterpret_cast<char*>(buffer), length, offset);
    return true;
}

// A long name in the manual's code page, or "" when one of its characters has no byte there.
std::string page_name(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        char32_t code = 0;
        size_t length = utf8_decode(utf8, i, &code);
        int byte = length == 0 ? -1 : page_byte_for(code);
        // Zero is refused along with -1, since a NUL byte would cut the name short where it is
        // passed on as a C string. One such character drops the whole long name, and the file is
        // still found by its short one.
        if (byte <= 0) return {};
        out.push_back(static_cast<char>(byte));
        i += length;
    }
    return out;
}

// Listing, lookup and image_source_paths all build the name here, so that a listed name such as
// PARTITION-2 is found again by plain comparison.
std::string partition_name(int number) { return "PARTITION-" + std::to_string(number); }

// Where a path leads: a tree (-1: the list of partitions) and a node in it.
struct place {
    long tree = -1;
    size_t node = 0;
};

// The list of partitions counts as a directory; testing for it first also keeps -1 from being used
// as an index.
bool is_directory(const image_state& state, const place& at) {
    return at.tree < 0 || state.trees[static_cast<size_t>(at.tree)].nodes[at.node].entry.directory;
}

bool missing(failure* failed) {
    *failed = kind_failure(FAILURE_NOT_FOUND);
    return false;
}

bool not_directory(failure* failed) {
    *failed = call_failure(nullptr, nullptr, ENOTDIR);
    return false;
}

bool find(const image_state& state, const std::string& path, place* at, failure* failed) {
    // With directory "A", the path "../B" becomes "A/../B" and leads to B in the root: '..' may
    // leave the manual's directory, but not the image. An empty path stands for the manual's
    // directory itself.
    std::string full = state.directory.empty() ? path : path.empty() ? state.directory : state.directory + "/" + path;
    *at = place{};
    // Without partitions the walk starts in the root of the first tree, which exists because
    // walk_volumes refuses an image with no volumes.
    if (!state.partitioned) at->tree = 0;
    std::vector<place> trail;
    for (const std::string& name : source_path_components(full)) {
        // Tested before '..' is looked at, so "FILE/.." fails with ENOTDIR instead of leading back
        // to the directory.
        if (!is_directory(state, *at)) return not_directory(failed);
        if (name == "..") {
            if (trail.empty()) {
                *failed = kind_failure(FAILURE_LEADS_OUTSIDE);
                return false;
            }
            *at = trail.back();
            trail.pop_back();
            continue;
        }
        // The place being left goes on the trail before the step down, so '..' in a partition's
        // root returns to the list of partitions.
        trail.push_back(*at);
        if (at->tree < 0) {
            bool found = false;
            for (size_t i = 0; i < state.trees.size() && !found; ++i)
                if (partition_name(state.trees[i].partition) == name) {
                    *at = place{static_cast<long>(i), 0};
                    found = true;
                }
            if (!found) return missing(failed);
            continue;
        }
        const volume_tree& tree = state.trees[static_cast<size_t>(at->tree)];
        const fat_node& directory = tree.nodes[at->node];
        bool found = false;
        for (size_t i = directory.children_start; i < directory.children_start + directory.children_count; ++i) {
            // Names are compared byte for byte, so case counts here. The test for an empty long
            // name keeps a node without one from matching by it.
            if (tree.nodes[i].entry.short_name == name || (!tree.long_names[i].empty() && tree.long_names[i] == name)) {
                at->node = i;
                found = true;
                break;
            }
        }
        if (!found) return missing(failed);
    }
    return true;
}

bool image_resolve(void* state, const char* path, source_node_kind* kind, failure* failed) {
    // As the kernel: an empty path names nothing.
    if (path[0] == '\0') return missing(failed);
    place at;
    if (!find(*static_cast<image_state*>(state), path, &at, failed)) return false;
    if (kind != nullptr)
        *kind = is_directory(*static_cast<image_state*>(state), at) ? SOURCE_NODE_DIRECTORY : SOURCE_NODE_REGULAR;
    return true;
}

bool image_list(void* opaque, const char* directory, void (*each)(void*, const char*), void* context,
                failure* failed) {
    const auto& state = *static_cast<image_state*>(opaque);
    place at;
    if (!find(state, directory, &at, failed)) return false;
    if (!is_directory(state, at)) return not_directory(failed);
    if (at.tree < 0) {
        // The name is a temporary that is gone once the call returns, so each has to copy what it
        // wants to keep.
        for (const volume_tree& tree : state.trees) each(context, partition_name(tree.partition).c_str());
        return true;
    }
    const volume_tree& tree = state.trees[static_cast<size_t>(at.tree)];
    const fat_node& node = tree.nodes[at.node];
    for (size_t i = node.children_start; i < node.children_start + node.children_count; ++i) {
        // A file with both names is told twice, once by each, and either one opens it.
        each(context, tree.nodes[i].entry.short_name.c_str());
        if (!tree.long_names[i].empty()) each(context, tree.long_names[i].c_str());
    }
    return true;
}

bool image_open(void* opaque, const char* path, source_member** opened, failure* failed) {
    auto& state = *static_cast<image_state*>(opaque);
    if (path[0] == '\0') return missing(failed);
    place at;
    if (!find(state, path, &at, failed)) return false;
    // This also turns away the list of partitions, so at.tree is not negative where it is cast
    // below.
    if (is_directory(state, at)) {
        *failed = kind_failure(FAILURE_NOT_REGULAR);
        return false;
    }
    *opened = new source_member;
    (*opened)->tree = static_cast<size_t>(at.tree);
    (*opened)->node = at.node;
    return true;
}

// The file's bytes, read from its chain: a chain that is damaged is this
// file's failure alone.
bool image_member_ready(void* opaque, source_member* member, failure* failed) {
    auto& state = *static_cast<image_state*>(opaque);
    volume_tree& tree = state.trees[member->tree];
    const fat_entry& entry = tree.nodes[member->node].entry;
    member->position = 0;
    // The whole file is held in memory, so running short of it is reported as this member's
    // failure and the source stays usable.
    try {
        return fat_read_file(&tree.volume, entry.first_cluster, entry.size, &member->bytes, failed);
    } catch (const std::bad_alloc&) {
        *failed = kind_failure(FAILURE_OUT_OF_MEMORY);
        return false;
    }
}

long long image_member_size(void*, source_member* member, failure*) {
    return static_cast<long long>(member->bytes.size());
}

bool image_member_read(void*, source_member* member, char* buffer, size_t count, size_t* got, failure*) {
    // With 10 bytes and position 8, a request for 4 gets 2, and the next one gets 0 and still
    // succeeds: a count of 0 marks the end.
    size_t left = member->bytes.size() - member->position;
    *got = count < left ? count : left;
    std::copy_n(member->bytes.data() + member->position, *got, buffer);
    member->position += *got;
    return true;
}

void image_close_member(void*, source_member* member) { delete member; }

// Each copy of the manual_source points at this same state, so none may be used after this.
void image_close(void* opaque) {
    auto* state = static_cast<image_state*>(opaque);
    close_file(state->fd);
    delete state;
}

const manual_source_table IMAGE_SOURCE = {
    image_resolve,      image_list, image_open, image_member_ready, image_member_size, image_member_read,
    image_close_member, nullptr,    image_close,
};

// Reads the image's volumes and walks each one.
bool walk_volumes(image_state* state, failure* failed) {
    std::vector<disk_volume> volumes;
    if (!disk_image_volumes(state->reads, &volumes, &state->partitioned, failed)) return false;
    if (volumes.empty()) {
        *failed = kind_failure(FAILURE_DAMAGED, "no FAT volume in the image");
        return false;
    }
    for (disk_volume& volume : volumes) {
        volume_tree tree;
        tree.partition = volume.partition;
        tree.volume = std::move(volume.volume);
        // One volume that cannot be walked fails the whole image, even when the others are sound.
        if (!fat_walk(&tree.volume, &tree.nodes, failed)) return false;
        tree.long_names.resize(tree.nodes.size());
        for (size_t i = 0; i < tree.nodes.size(); ++i) {
            std::string name = page_name(tree.nodes[i].entry.long_name);
            // A long name equal to the short one stays "", so that README.TXT is not listed twice.
            if (name != tree.nodes[i].entry.short_name) tree.long_names[i] = name;
        }
        state->trees.push_back(std::move(tree));
    }
    return true;
}

// Owns state from the call on: it goes to the source or is deleted. On failure the descriptor is
// not closed and remains the caller's.
bool open_state(image_state* state, manual_source* source, failure* failed) {
    try {
        if (!walk_volumes(state, failed)) {
            state->fd = -1;
            delete state;
            return false;
        }
    } catch (const std::bad_alloc&) {
        state->fd = -1;
        delete state;
        *failed = kind_failure(FAILURE_OUT_OF_MEMORY);
        return false;
    }
    *source = {&IMAGE_SOURCE, state};
    return true;
}

// Adds each entry before what lies below it: prefix "PARTITION-1" with a directory DOCS holding
// A.TXT gives "PARTITION-1/DOCS", then "PARTITION-1/DOCS/A.TXT". The starting node itself is not
// added.
void paths_below(const volume_tree& tree, size_t node, const std::string& prefix, std::vector<std::string>* paths) {
    const fat_node& directory = tree.nodes[node];
    for (size_t i = directory.children_start; i < directory.children_start + directory.children_count; ++i) {
        const std::string& name = tree.long_names[i].empty() ? tree.nodes[i].entry.short_name : tree.long_names[i];
        std::string path = prefix.empty() ? name : prefix + "/" + name;
        paths->push_back(path);
        if (tree.nodes[i].entry.directory) paths_below(tree, i, path, paths);
    }
}

}  // namespace

bool image_source_is_image(int fd, bool* image, failure* failed) {
    // Lives on the stack for this check alone and borrows fd, which stays open with its file
    // offset moved.
    image_state probe;
    probe.fd = fd;
    long long size = -1;
    if (failure refused = file_size(fd, &size); failure_known(refused)) {
        *failed = refused;
        return false;
    }
    probe.reads = image_reads{read_descriptor, &probe, static_cast<uint64_t>(size)};
    disk_content content = CONTENT_UNKNOWN;
    bool read = disk_content_of(probe.reads, &content, failed);
    *image = read && (content == CONTENT_FAT || content == CONTENT_MBR);
    return read;
}

bool image_source_open(int fd, manual_source* source, failure* failed) {
    long long size = -1;
    if (failure refused = file_size(fd, &size); failure_known(refused)) {
        *failed = refused;
        return false;
    }
    // The plain nothrow form lets a shortage come back as a failure; exceptions from the walk are
    // caught in open_state.
    auto* state = new (std::nothrow) image_state;
    if (state == nullptr) {
        *failed = kind_failure(FAILURE_OUT_OF_MEMORY);
        return false;
    }
    state->fd = fd;
    state->reads = image_reads{read_descriptor, state, static_cast<uint64_t>(size)};
    return open_state(state, source, failed);
}

bool image_source_open_bytes(std::string bytes, manual_source* source, failure* failed) {
    auto* state = new (std::nothrow) image_state;
    if (state == nullptr) {
        *failed = kind_failure(FAILURE_OUT_OF_MEMORY);
        return false;
    }
    state->bytes = std::move(bytes);
    // The size is taken from state->bytes after the move, as the parameter no longer holds the
    // image by then.
    state->reads = image_reads{read_memory, state, state->bytes.size()};
    return open_state(state, source, failed);
}

// Paths run from the image's root, so find takes them as they are only while the manual's
// directory is "".
std::vector<std::string> image_source_paths(const manual_source& source) {
    const auto& state = *static_cast<const image_state*>(source.state);
    std::vector<std::string> paths;
    for (const volume_tree& tree : state.trees) {
        std::string prefix = state.partitioned ? partition_name(tree.partition) : "";
        if (!prefix.empty()) paths.push_back(prefix);
        paths_below(tree, 0, prefix, &paths);
    }
    return paths;
}

void image_source_set_directory(const manual_source& source, const std::string& directory) {
    // Not checked here: a directory that does not exist shows up as a failure of the next lookup.
    // The change reaches every copy of the source, as they share the state.
    static_cast<image_state*>(source.state)->directory = directory;
}
