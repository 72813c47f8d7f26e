/*
 * Builds disk images by running shell commands in a scratch directory, then serves their bytes
 * from memory to the FAT reader. A test makes the image with run_in and write_bytes, loads it with
 * read_bytes into a memory_image, and hands that to walk_image. The walked_image that comes back
 * is what node_at searches and file_bytes reads from. Its volumes read through a pointer to the
 * memory_image, so that object must stay alive and in place until the last file_bytes call.
 */
#include "image_builds.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

image_scratch::image_scratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fat-test-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable buffer with its own NUL.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) std::abort();
    path = name.data();
}

image_scratch::~image_scratch() {
    std::string command = "rm -rf '" + path + "'";
    if (std::system(command.c_str()) != 0) std::abort();
}

// The command is wrapped in single quotes, so it may use double quotes but no single quote of its
// own. With -e, a series joined by ';' stops at its first failing command. commands.log is
// overwritten by each run.
int run_in(const image_scratch& scratch, const std::string& command) {
    // mtools would otherwise refuse images whose geometry it does not expect.
    std::string line = "cd '" + scratch.path + "' && MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0 sh -ec '" + command +
                       "' > commands.log 2>&1";
    int status = std::system(line.c_str());
    if (status != 0) ADD_FAILURE() << command << "\n" << read_bytes(scratch.file("commands.log"));
    return status;
}

void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string chapter_of(size_t bytes, int seed) {
    std::string text;
    unsigned state = static_cast<unsigned>(seed) * 2654435761u + 1;
    while (text.size() < bytes) {
        state = state * 1103515245u + 12345u;
        // Each line carries its own offset and the seed, so a cluster read out of order or from
        // another file changes the text.
        text += "Line " + std::to_string(text.size()) + " of chapter " + std::to_string(seed) + " " +
                std::to_string(state >> 8) + "\r\n";
    }
    text.resize(bytes);
    return text;
}

namespace {

bool memory_read(void* context, uint64_t offset, size_t length, unsigned char* buffer, failure* failed) {
    auto* image = static_cast<memory_image*>(context);
    // Checking the offset first keeps the subtraction from wrapping, which offset + length could
    // do. In an image of 1000 bytes, offset 990 with length 10 passes and length 11 fails.
    if (offset > image->bytes.size() || length > image->bytes.size() - offset) {
        *failed = reason_failure("read outside the image");
        ADD_FAILURE() << "read outside the image at " << offset;
        return false;
    }
    image->bytes.copy(reinterpret_cast<char*>(buffer), length, offset);
    image->bytes_read += length;
    return true;
}

}  // namespace

image_reads memory_image::reads() { return image_reads{memory_read, this, bytes.size()}; }

walked_image walk_image(memory_image* image, int partition) {
    walked_image walked;
    if (!disk_image_volumes(image->reads(), &walked.volumes, &walked.partitioned, &walked.failed)) return walked;
    for (disk_volume& volume : walked.volumes) {
        if (partition != 0 && volume.partition != partition) continue;
        walked.ok = fat_walk(&volume.volume, &walked.nodes, &walked.failed);
        // A failed walk may leave some nodes; without them node_at gives -1.
        if (!walked.ok) walked.nodes.clear();
        // Keep the walked volume first, for file_bytes.
        std::swap(volume, walked.volumes.front());
        return walked;
    }
    walked.failed = reason_failure("no such volume");
    return walked;
}

long node_at(const walked_image& walked, const std::string& path) {
    if (walked.nodes.empty()) return -1;
    // Node 0 is the root, so an empty path yields 0.
    size_t node = 0;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string name = path.substr(start, end - start);
        const fat_node& directory = walked.nodes[node];
        bool found = false;
        for (size_t i = 0; i < directory.children_count && !found; ++i) {
            const fat_entry& entry = walked.nodes[directory.children_start + i].entry;
            if (entry.short_name == name || entry.long_name == name) {
                node = directory.children_start + i;
                found = true;
            }
        }
        if (!found) return -1;
        start = end + 1;
    }
    return static_cast<long>(node);
}

std::string file_bytes(walked_image* walked, long node, std::string* failure_text) {
    const fat_entry& entry = walked->nodes[static_cast<size_t>(node)].entry;
    std::vector<unsigned char> bytes;
    failure failed;
    if (!fat_read_file(&walked->volumes.front().volume, entry.first_cluster, entry.size, &bytes, &failed)) {
        *failure_text = format_failure(failed).text;
        return {};
    }
    // Cleared on success, so an empty file can be told from a failure, which also returns no
    // bytes.
    failure_text->clear();
    return std::string(bytes.begin(), bytes.end());
}
