/*
 * Opens a FAT volume and follows its cluster chains. Opening takes a geometry from the boot sector
 * or the DOS 1 table, and check_geometry turns it into the offsets and the last_cluster bound that
 * the chain functions test each cluster against before looking it up. Those lookups go through
 * fat_next_cluster to the first FAT only, a window of it at a time; the window lives in the
 * volume, so even a lookup changes it. fat_read_file gets its whole chain from fat_file_chain
 * before it reads data. fat_volume_open must have succeeded before the rest is called.
 */
#include "image/fat_volume.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t DIRECTORY_ENTRY_BYTES = 32;
constexpr uint32_t LARGEST_CLUSTER = 64 * 1024;
constexpr size_t WINDOW_BYTES = 4096;

// The geometry a boot sector gives, before it is checked.
struct geometry {
    uint32_t sector_size;
    uint32_t sectors_per_cluster;
    uint32_t reserved_sectors;
    uint32_t fat_count;
    uint32_t root_entries;
    uint64_t total_sectors;
    uint64_t fat_sectors;
    uint32_t root_cluster;
    bool fat32;
};

bool power_of_two(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

bool media_byte(unsigned char byte) { return byte == 0xF0 || byte >= 0xF8; }

geometry geometry_of_bpb(const unsigned char* boot) {
    geometry g{};
    g.sector_size = image_le16(boot + 11);
    g.sectors_per_cluster = boot[13];
    g.reserved_sectors = image_le16(boot + 14);
    g.fat_count = boot[16];
    g.root_entries = image_le16(boot + 17);
    g.total_sectors = image_le16(boot + 19);
    // The 16-bit count is zero when the volume's size is in the 32-bit field; if both are zero,
    // check_geometry goes by the image's length.
    if (g.total_sectors == 0) g.total_sectors = image_le32(boot + 32);
    g.fat_sectors = image_le16(boot + 22);
    // A zero 16-bit FAT size alone marks FAT32, whatever the cluster count. With root_entries at 0
    // no fixed root area is set aside, so the data starts right after the FATs.
    if (g.fat_sectors == 0) {
        // The FAT32 BPB: the FAT's size and the root's first cluster further on.
        g.fat32 = true;
        g.fat_sectors = image_le32(boot + 36);
        g.root_cluster = image_le32(boot + 44);
        g.root_entries = 0;
    }
    return g;
}

// The floppies of DOS 1 carry no BPB: their size and the FAT's first byte say
// which of the four they are.
struct dos1_floppy {
    uint64_t bytes;
    unsigned char media;
    uint32_t sectors_per_cluster;
    uint32_t fat_sectors;
    uint32_t root_entries;
};
constexpr dos1_floppy DOS1_FLOPPIES[] = {
    {163840, 0xFE, 1, 1, 64},
    {184320, 0xFC, 1, 2, 64},
    {327680, 0xFF, 2, 1, 112},
    {368640, 0xFD, 2, 2, 112},
};

// The length must match exactly, and fat must point at three readable bytes: the media byte and
// two of 0xFF.
const dos1_floppy* dos1_floppy_of(uint64_t length, const unsigned char* fat) {
    for (const dos1_floppy& floppy : DOS1_FLOPPIES)
        if (floppy.bytes == length && fat[0] == floppy.media && fat[1] == 0xFF && fat[2] == 0xFF) return &floppy;
    return nullptr;
}

geometry geometry_of_dos1(const dos1_floppy& floppy) {
    geometry g{};
    g.sector_size = 512;
    g.sectors_per_cluster = floppy.sectors_per_cluster;
    g.reserved_sectors = 1;
    g.fat_count = 2;
    g.root_entries = floppy.root_entries;
    g.total_sectors = floppy.bytes / 512;
    g.fat_sectors = floppy.fat_sectors;
    return g;
}

// The same limits as the first two checks of check_geometry, asked here without a failure so that
// fat_volume_open can still turn to the floppy table. Keep the two in step.
bool bpb_sizes_sound(const geometry& g) {
    return (g.sector_size == 512 || g.sector_size == 1024 || g.sector_size == 2048 || g.sector_size == 4096) &&
           power_of_two(g.sectors_per_cluster) && g.sector_size * g.sectors_per_cluster <= LARGEST_CLUSTER;
}

// Fills *volume from g, checked against the volume's length.
bool check_geometry(const geometry& g, uint64_t length, fat_volume* volume, failure* failed) {
    if (g.sector_size != 512 && g.sector_size != 1024 && g.sector_size != 2048 && g.sector_size != 4096) {
        *failed = kind_failure(FAILURE_DAMAGED, FAT_BAD_SECTOR_SIZE);
        return false;
    }
    if (!power_of_two(g.sectors_per_cluster) || g.sector_size * g.sectors_per_cluster > LARGEST_CLUSTER) {
        *failed = kind_failure(FAILURE_DAMAGED, FAT_BAD_CLUSTER_SIZE);
        return false;
    }
    uint64_t sector = g.sector_size;
    // The smaller of image and declared size counts, so a volume cut short still opens, with fewer
    // clusters.
    if (g.total_sectors != 0) length = std::min(length, g.total_sectors * sector);
    uint64_t fat_start = uint64_t{g.reserved_sectors} * sector;
    uint64_t fat_bytes = g.fat_sectors * sector;
    uint64_t fats_end = fat_start + uint64_t{g.fat_count} * fat_bytes;
    if (g.fat_count == 0 || fat_bytes == 0 || fats_end > length) {
        *failed = kind_failure(FAILURE_DAMAGED, FAT_PAST_IMAGE);
        return false;
    }
    // Rounded up to whole sectors: 112 entries take 3584 bytes, which is 7 sectors of 512.
    uint64_t root_bytes = (uint64_t{g.root_entries} * DIRECTORY_ENTRY_BYTES + sector - 1) / sector * sector;
    uint64_t data_start = fats_end + root_bytes;
    if (data_start > length) {
        *failed = kind_failure(FAILURE_DAMAGED, FAT_ROOT_PAST_IMAGE);
        return false;
    }
    uint32_t cluster_size = g.sector_size * g.sectors_per_cluster;
    uint64_t clusters = (length - data_start) / cluster_size;
    // FAT12 and FAT16 are told apart by cluster count alone, so a length cut by the image counts
    // here too.
    int bits = g.fat32 ? 32 : clusters < 4085 ? 12 : 16;
    uint64_t highest = bits == 12 ? 0xFF6 : bits == 16 ? 0xFFF6 : 0x0FFFFFF6;
    uint64_t in_fat = fat_bytes * 8 / uint64_t(bits);
    if (in_fat < 2) in_fat = 2;
    // Clusters number from 2, hence clusters + 1. For the 368640-byte floppy the data starts at
    // 6144, leaving 354 clusters of 1024; the FAT's 1024 bytes hold 682 entries, so last is
    // min(355, 681, 0xFF6) = 355. The third bound keeps bad-cluster and end marks out of range.
    uint64_t last = std::min({clusters + 1, in_fat - 1, highest});
    if (bits == 32 && (g.root_cluster < 2 || g.root_cluster > last)) {
        *failed = kind_failure(FAILURE_DAMAGED, FAT_VOLUME_CLUSTER_OUT_OF_RANGE);
        return false;
    }
    volume->length = length;
    volume->sector_size = g.sector_size;
    volume->cluster_size = cluster_size;
    volume->bits = bits;
    volume->fat_start = fat_start;
    volume->fat_bytes = fat_bytes;
    volume->root_start = fats_end;
    volume->root_bytes = static_cast<uint32_t>(root_bytes);
    volume->root_cluster = g.root_cluster;
    volume->data_start = data_start;
    volume->last_cluster = static_cast<uint32_t>(last);
    return true;
}

// at counts from the first FAT's start and must lie below fat_bytes, which last_cluster ensures
// for clusters in range; otherwise the subtraction for the window's size could wrap.
bool fat_byte(fat_volume* volume, uint64_t at, unsigned char* byte, failure* failed) {
    if (volume->window.empty() || at < volume->window_start || at >= volume->window_start + volume->window.size()) {
        uint64_t start = at / WINDOW_BYTES * WINDOW_BYTES;
        uint64_t bytes = std::min<uint64_t>(WINDOW_BYTES, volume->fat_bytes - start);
        volume->window.assign(bytes, 0);
        if (!image_read(volume->reads, volume->start + volume->fat_start + start, bytes, volume->window.data(), failed)) {
            // The window was already resized and zeroed; left so, it could answer the next lookup
            // with zeros as if they were FAT entries.
            volume->window.clear();
            return false;
        }
        volume->window_start = start;
    }
    *byte = volume->window[at - volume->window_start];
    return true;
}

bool in_range(const fat_volume& volume, uint32_t cluster) { return cluster >= 2 && cluster <= volume.last_cluster; }

// Follows the chain from first to its end to tell a loop from a chain that is
// merely longer than its file.
bool chain_loops(fat_volume* volume, uint32_t first, failure* failed, bool* loops) {
    std::vector<bool> seen(size_t{volume->last_cluster} + 1, false);
    uint32_t cluster = first;
    // End marks, free entries (0) and bad-cluster marks all fall out of range and stop the walk.
    // Since each pass marks a new cluster, it takes at most last_cluster - 1 lookups.
    while (in_range(*volume, cluster)) {
        if (seen[cluster]) {
            *loops = true;
            return true;
        }
        seen[cluster] = true;
        if (!fat_next_cluster(volume, cluster, &cluster, failed)) return false;
    }
    *loops = false;
    return true;
}

}  // namespace

bool fat_boot_sector_like(const unsigned char* sector, size_t size) {
    if (size < 512) return false;
    bool jump = (sector[0] == 0xEB && sector[2] == 0x90) || sector[0] == 0xE9;
    return jump && media_byte(sector[21]);
}

fat_open_result fat_volume_open(const image_reads& reads, uint64_t start, uint64_t length, fat_volume* volume,
                                failure* failed) {
    if (start > reads.size) return FAT_NOT_FAT;
    length = std::min(length, reads.size - start);
    if (length < 1024) return FAT_NOT_FAT;
    unsigned char boot[515];
    if (!image_read(reads, start, sizeof boot, boot, failed)) return FAT_FAILED;
    volume->reads = reads;
    volume->start = start;
    // A window left from a volume opened earlier would otherwise answer for this one's FAT.
    volume->window.clear();
    bool bpb = fat_boot_sector_like(boot, sizeof boot);
    geometry g = geometry_of_bpb(boot);
    const dos1_floppy* floppy = dos1_floppy_of(length, boot + 512);
    // The table wins over a boot sector that lacks a BPB, has impossible sizes or disagrees on the
    // media byte. Bytes 512 to 514 of boot are the FAT's start on these floppies, which have one
    // reserved sector of 512 bytes.
    if (floppy != nullptr && (!bpb || !bpb_sizes_sound(g) || boot[21] != floppy->media)) {
        g = geometry_of_dos1(*floppy);
    } else if (!bpb) {
        return FAT_NOT_FAT;
    }
    return check_geometry(g, length, volume, failed) ? FAT_OPENED : FAT_FAILED;
}

// The cluster must be 2 or more, or the 32-bit subtraction wraps.
uint64_t fat_cluster_offset(const fat_volume& volume, uint32_t cluster) {
    return volume.start + volume.data_start + uint64_t{cluster - 2} * volume.cluster_size;
}

bool fat_next_cluster(fat_volume* volume, uint32_t cluster, uint32_t* next, failure* failed) {
    unsigned char bytes[4] = {0, 0, 0, 0};
    if (volume->bits == 12) {
        // Two 12-bit entries share three bytes. Cluster 2 starts at byte 3 and takes the pair's
        // low 12 bits; cluster 3 starts at byte 4 and takes the high 12. The bytes are fetched
        // singly because a pair can straddle windows: cluster 2730 uses bytes 4095 and 4096.
        uint64_t at = uint64_t{cluster} * 3 / 2;
        if (!fat_byte(volume, at, &bytes[0], failed) || !fat_byte(volume, at + 1, &bytes[1], failed)) return false;
        uint32_t pair = image_le16(bytes);
        *next = (cluster & 1) != 0 ? pair >> 4 : pair & 0xFFF;
        return true;
    }
    int count = volume->bits / 8;
    uint64_t at = uint64_t{cluster} * uint64_t(count);
    for (int i = 0; i < count; ++i)
        if (!fat_byte(volume, at + uint64_t(i), &bytes[i], failed)) return false;
    *next = volume->bits == 16 ? image_le16(bytes) : image_le32(bytes) & 0x0FFFFFFF;
    return true;
}

// The bad-cluster mark, 0xFF7 on FAT12, is not an end; callers find it out of range instead.
bool fat_end_of_chain(const fat_volume& volume, uint32_t value) {
    return volume.bits == 12 ? value >= 0xFF8 : volume.bits == 16 ? value >= 0xFFF8 : value >= 0x0FFFFFF8;
}

bool fat_file_chain(fat_volume* volume, uint32_t first, uint64_t size, std::vector<uint32_t>* clusters,
                    failure* failed) {
    clusters->clear();
    uint64_t needed = (size + volume->cluster_size - 1) / volume->cluster_size;
    // An empty file's first cluster is not looked at, so 0 there is fine.
    if (needed == 0) return true;
    // Checked before the reserve, so a false size cannot ask for more memory than the volume's
    // clusters justify.
    if (needed > volume->last_cluster) {
        *failed = kind_failure(FAILURE_DAMAGED, FAT_CHAIN_TOO_SHORT);
        return false;
    }
    clusters->reserve(needed);
    uint32_t cluster = first;
    while (true) {
        if (!in_range(*volume, cluster)) {
            *failed = kind_failure(FAILURE_DAMAGED, FAT_CHAIN_CLUSTER_OUT_OF_RANGE);
            return false;
        }
        clusters->push_back(cluster);
        uint32_t next = 0;
        if (!fat_next_cluster(volume, cluster, &next, failed)) return false;
        bool ends = fat_end_of_chain(*volume, next);
        // The chain must end exactly here. A loop also arrives here, since it has no end mark, and
        // only then is the extra walk made to tell it from a chain that is too long.
        if (clusters->size() == needed) {
            if (ends) return true;
            if (!in_range(*volume, next)) {
                *failed = kind_failure(FAILURE_DAMAGED, FAT_CHAIN_CLUSTER_OUT_OF_RANGE);
                return false;
            }
            bool loops = false;
            if (!chain_loops(volume, first, failed, &loops)) return false;
            *failed = kind_failure(FAILURE_DAMAGED, loops ? FAT_CHAIN_LOOPS : FAT_CHAIN_TOO_LONG);
            return false;
        }
        if (ends) {
            *failed = kind_failure(FAILURE_DAMAGED, FAT_CHAIN_TOO_SHORT);
            return false;
        }
        cluster = next;
    }
}

bool fat_directory_chain(fat_volume* volume, uint32_t first, uint32_t max_clusters, std::vector<uint32_t>* clusters,
                         failure* failed) {
    clusters->clear();
    uint32_t cluster = first;
    while (true) {
        if (!in_range(*volume, cluster)) {
            *failed = kind_failure(FAILURE_DAMAGED, FAT_VOLUME_CLUSTER_OUT_OF_RANGE);
            return false;
        }
        // A loop shorter than max_clusters goes round, with its clusters added again, until this
        // limit exposes it.
        if (clusters->size() == max_clusters) {
            // As far as DOS reads a directory; a chain going on past it in a
            // circle is a directory that contains itself.
            bool loops = false;
            if (!chain_loops(volume, first, failed, &loops)) return false;
            if (!loops) return true;
            *failed = kind_failure(FAILURE_DAMAGED, FAT_DIRECTORY_LOOP);
            return false;
        }
        clusters->push_back(cluster);
        uint32_t next = 0;
        if (!fat_next_cluster(volume, cluster, &next, failed)) return false;
        if (fat_end_of_chain(*volume, next)) return true;
        cluster = next;
    }
}

bool fat_read_file(fat_volume* volume, uint32_t first, uint64_t size, std::vector<unsigned char>* bytes,
                   failure* failed) {
    std::vector<uint32_t> clusters;
    if (!fat_file_chain(volume, first, size, &clusters, failed)) return false;
    bytes->resize(size);
    unsigned char* out = bytes->data();
    uint64_t done = 0;
    for (size_t i = 0; i < clusters.size();) {
        // Clusters that follow each other on the volume are read at once.
        size_t run = 1;
        while (i + run < clusters.size() && clusters[i + run] == clusters[i] + run) ++run;
        // The last run is cut to the file's size. Clusters 5, 6, 7, 10 of 1024 bytes with a size
        // of 3500 make reads of 3072 and 428 bytes.
        uint64_t part = std::min<uint64_t>(uint64_t{run} * volume->cluster_size, size - done);
        if (!image_read(volume->reads, fat_cluster_offset(*volume, clusters[i]), part, out + done, failed))
            return false;
        done += part;
        i += run;
    }
    return true;
}
