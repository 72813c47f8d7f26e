// Disk images on arbitrary bytes. An input is the image's size in sectors of
// 512 bytes (two bytes, little-endian), then its first bytes: the rest of the
// image is zeros, so that a floppy of DOS 1 or a partitioned disk fits in a
// short input. The reader finds what the image is, opens its volumes, walks
// every directory and reads every file; whatever the bytes, it never asks for
// a byte past the image, every file it reads is as long as its entry says,
// and nothing is left allocated afterwards.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "image/disk_image.h"
#include "image/fat_directory.h"
#include "platform/heap/heap.h"

namespace {

struct fuzz_image {
    const uint8_t* data;
    size_t data_size;
    uint64_t size;
    uint64_t bytes_read;
};

bool fuzz_read(void* context, uint64_t offset, size_t length, unsigned char* buffer, failure*) {
    auto* image = static_cast<fuzz_image*>(context);
    fuzz_check(offset <= image->size && length <= image->size - offset, "every read stays inside the image");
    image->bytes_read += length;
    std::memset(buffer, 0, length);
    if (offset < image->data_size)
        std::memcpy(buffer, image->data + offset, std::min<uint64_t>(length, image->data_size - offset));
    return true;
}

void read_volume(fat_volume* volume, const fuzz_image& image) {
    std::vector<fat_node> nodes;
    failure failed;
    if (!fat_walk(volume, &nodes, &failed)) {
        fuzz_check(failure_is(failed, FAILURE_DAMAGED), "a walk fails only on a damaged volume");
        return;
    }
    for (const fat_node& node : nodes) {
        if (node.entry.directory) continue;
        fuzz_check(node.parent < nodes.size() && nodes[node.parent].entry.directory, "a file is in a directory");
        std::vector<unsigned char> bytes;
        if (fat_read_file(volume, node.entry.first_cluster, node.entry.size, &bytes, &failed))
            fuzz_check(bytes.size() == node.entry.size, "a file read is as long as its entry");
        else
            fuzz_check(failure_is(failed, FAILURE_DAMAGED), "a file fails only on its chain");
    }
    fuzz_check(image.bytes_read <= 64 * image.size + (1 << 20), "the reads stay in proportion to the image");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    fuzz_image image{data + 2, size - 2, 0, 0};
    image.size = std::max<uint64_t>(static_cast<uint64_t>(data[0] | (data[1] << 8)) * 512, image.data_size);
    image_reads reads{fuzz_read, &image, image.size};
    long blocks_before = heap_live_blocks();
    {
        failure failed;
        disk_content content;
        fuzz_check(disk_content_of(reads, &content, &failed) || failure_is(failed, FAILURE_DAMAGED),
                   "what an image is fails only on damage");
        std::vector<disk_volume> volumes;
        bool partitioned = false;
        if (disk_image_volumes(reads, &volumes, &partitioned, &failed)) {
            for (disk_volume& volume : volumes) read_volume(&volume.volume, image);
        } else {
            fuzz_check(failure_is(failed, FAILURE_DAMAGED), "an image fails only on a damaged volume");
        }
    }
    fuzz_check(heap_live_blocks() == blocks_before, "everything taken is given back");
    return 0;
}
