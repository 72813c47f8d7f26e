// Disk images for the FAT reader's tests, made at test time by the real tools
// (mkfs.fat, mtools, sfdisk, qemu-img) in a scratch directory of their own,
// and read back in memory as the reader's source would hand them over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/disk_image.h"
#include "image/fat_directory.h"

// A fresh scratch directory, removed with its files at destruction.
struct image_scratch {
    std::string path;
    image_scratch();
    ~image_scratch();
    image_scratch(const image_scratch&) = delete;
    image_scratch& operator=(const image_scratch&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Runs a shell command in the scratch directory; its exit status.
int run_in(const image_scratch& scratch, const std::string& command);
void write_bytes(const std::string& path, const std::string& bytes);
std::string read_bytes(const std::string& path);
// Chapter text of the given size, the same for the same seed.
std::string chapter_of(size_t bytes, int seed);

// An image's bytes with the reads the reader takes; counts what it asked for.
struct memory_image {
    std::string bytes;
    uint64_t bytes_read = 0;
    image_reads reads();
};

// Walks the first volume of the image (the partition's, when numbered).
struct walked_image {
    bool ok = false;
    failure failed;
    std::vector<disk_volume> volumes;
    std::vector<fat_node> nodes;
    bool partitioned = false;
};
walked_image walk_image(memory_image* image, int partition = 0);

// The node at a path of names ('/' between them), matching short or long
// names exactly; -1 when none.
long node_at(const walked_image& walked, const std::string& path);
// A file's bytes, or the failure's text.
std::string file_bytes(walked_image* walked, long node, std::string* failure_text);
