/*
 * Tells what a disk image holds and opens the FAT volumes in it. Both disk_content_of and
 * disk_image_volumes take off a VHD footer first, then try the whole image as one FAT volume, and
 * look for an MBR only when that finds none. The order matters, because a FAT boot sector and an
 * MBR can end in the same two signature bytes. A false return means a failure is in *failed; an
 * image that is merely of another kind returns true, and the results say so.
 */
#include "image/disk_image.h"

#include <algorithm>
#include <cstring>

namespace {

// 64 bits wide, so that products with sector numbers are too: sector 8,388,608 starts at byte
// 4,294,967,296, which 32 bits cannot hold.
constexpr uint64_t SECTOR = 512;
constexpr size_t TABLE_AT = 446;
// At most this many logical partitions are followed down an extended chain.
constexpr int LOGICAL_LIMIT = 128;

bool fat_type(unsigned char type) {
    static constexpr unsigned char TYPES[] = {0x01, 0x04, 0x06, 0x0B, 0x0C, 0x0E, 0x11, 0x14, 0x16, 0x1B, 0x1C, 0x1E};
    return std::find(std::begin(TYPES), std::end(TYPES), type) != std::end(TYPES);
}
bool extended_type(unsigned char type) { return type == 0x05 || type == 0x0F; }

// The VHD footer keeps its numbers with the high byte first, unlike the MBR and FAT fields read
// with image_le32.
uint32_t be32(const unsigned char* at) {
    return (static_cast<uint32_t>(at[0]) << 24) | (at[1] << 16) | (at[2] << 8) | at[3];
}

// The signature alone does not make a table, as boot sectors carry it too. Each entry's first byte
// must be 0x00 or 0x80, each entry in use needs a start and a length other than 0, and at least
// one must be in use; one bad entry rejects the whole sector.
bool table_like(const unsigned char* sector) {
    if (sector[510] != 0x55 || sector[511] != 0xAA) return false;
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        const unsigned char* entry = sector + TABLE_AT + i * 16;
        if (entry[0] != 0x00 && entry[0] != 0x80) return false;
        if (entry[4] == 0) continue;
        if (image_le32(entry + 8) == 0 || image_le32(entry + 12) == 0) return false;
        any = true;
    }
    return any;
}

// Cuts a partition to what the image holds. In an image of 1,000,000 bytes, one at sector 63 with
// 4,000 sectors starts at byte 32,256 and gets 967,744 bytes instead of 2,048,000. One that starts
// at or past the end is left out.
void add_partition(const image_reads& reads, int number, unsigned char type, uint64_t start, uint64_t sectors,
                   std::vector<disk_partition>* partitions) {
    if (start >= reads.size) return;
    disk_partition partition;
    partition.number = number;
    partition.type = type;
    partition.start = start;
    partition.length = std::min(sectors * SECTOR, reads.size - start);
    partitions->push_back(partition);
}

// The logical partitions of the extended partition at base: each link of the
// chain holds one partition and the place of the next link.
bool logical_partitions(const image_reads& reads, uint64_t base, int* number, std::vector<disk_partition>* partitions,
                        failure* failed) {
    uint64_t link = base;
    std::vector<uint64_t> seen;
    for (int count = 0; count < LOGICAL_LIMIT; ++count) {
        // A link outside the image, or one already visited, ends the chain quietly: the partitions
        // found so far are kept. Without the second test a chain that leads back to itself would
        // add the same partitions again until the limit.
        if (link + SECTOR > reads.size || std::find(seen.begin(), seen.end(), link) != seen.end()) return true;
        seen.push_back(link);
        unsigned char sector[SECTOR];
        if (!image_read(reads, link, SECTOR, sector, failed)) return false;
        if (sector[510] != 0x55 || sector[511] != 0xAA) return true;
        const unsigned char* own = sector + TABLE_AT;
        const unsigned char* next = own + 16;
        // As Linux counts them: every partition of the chain takes a number,
        // FAT or not; a link with none takes none.
        if (own[4] != 0 && image_le32(own + 12) != 0) {
            // The number is taken before the type is looked at, so a partition of another type
            // leaves a gap: with FAT, other, FAT in the chain, the list gets 5 and 7.
            int this_number = (*number)++;
            if (fat_type(own[4]) && image_le32(own + 8) != 0)
                add_partition(reads, this_number, own[4], link + uint64_t{image_le32(own + 8)} * SECTOR,
                              image_le32(own + 12), partitions);
        }
        if (!extended_type(next[4]) || image_le32(next + 8) == 0) return true;
        // The next link counts from the start of the extended partition, while a link's own
        // partition counts from that link. With base at sector 1,000, a link at 3,000 and a value
        // of 63 in both entries, the partition is at 3,063 and the next link at 1,063.
        link = base + uint64_t{image_le32(next + 8)} * SECTOR;
    }
    return true;
}

bool archive_signature(const unsigned char* head, size_t size) {
    struct signature {
        size_t at;
        const char* bytes;
        size_t length;
    };
    static constexpr signature SIGNATURES[] = {
        {0, "PK\x03\x04", 4}, {0, "PK\x05\x06", 4}, {0, "PK\x07\x08", 4},
        {0, "7z\xBC\xAF\x27\x1C", 6}, {0, "MSCF", 4}, {0, "\x1F\x8B", 2}, {0, "BZh", 3},
        {0, "\xFD" "7zXZ", 5}, {0, "\x28\xB5\x2F\xFD", 4}, {257, "ustar", 5},
        {0, "MZ", 2},  // a self-extracting archive's stub
    };
    // The length test comes first, as head may hold fewer bytes than a signature's end: "ustar"
    // needs 262.
    for (const signature& s : SIGNATURES)
        if (s.at + s.length <= size && std::memcmp(head + s.at, s.bytes, s.length) == 0) return true;
    // An LHA header: "-lh?-" or "-lz?-" after its size and checksum.
    return size >= 7 && head[2] == '-' && head[3] == 'l' && (head[4] == 'h' || head[4] == 'z') && head[6] == '-';
}

}  // namespace

image_reads disk_image_raw(const image_reads& reads, failure* failed, bool* read_failed) {
    *read_failed = false;
    // Room for the footer and at least one sector of disk before it.
    if (reads.size < 2 * SECTOR) return reads;
    unsigned char footer[SECTOR];
    if (!image_read(reads, reads.size - SECTOR, SECTOR, footer, failed)) {
        *read_failed = true;
        return reads;
    }
    // "conectix", and disk type 2: fixed.
    if (std::memcmp(footer, "conectix", 8) != 0 || be32(footer + 60) != 2) return reads;
    // Only the size changes: the disk's data starts at byte 0 of the file, so offsets stay the
    // same and the footer falls outside.
    image_reads raw = reads;
    raw.size = reads.size - SECTOR;
    return raw;
}

bool mbr_partitions(const image_reads& reads, bool* is_mbr, std::vector<disk_partition>* partitions,
                    failure* failed) {
    *is_mbr = false;
    partitions->clear();
    if (reads.size < SECTOR) return true;
    unsigned char sector[SECTOR];
    if (!image_read(reads, 0, SECTOR, sector, failed)) return false;
    if (!table_like(sector)) return true;
    *is_mbr = true;
    // Logical partitions begin at 5 even when the table has fewer than four entries in use. The
    // counter runs on through all the extended entries, so that a second chain does not repeat
    // numbers of the first.
    int number = 5;
    for (int i = 0; i < 4; ++i) {
        const unsigned char* entry = sector + TABLE_AT + i * 16;
        if (fat_type(entry[4]))
            add_partition(reads, i + 1, entry[4], uint64_t{image_le32(entry + 8)} * SECTOR, image_le32(entry + 12),
                          partitions);
    }
    for (int i = 0; i < 4; ++i) {
        const unsigned char* entry = sector + TABLE_AT + i * 16;
        if (extended_type(entry[4]) &&
            !logical_partitions(reads, uint64_t{image_le32(entry + 8)} * SECTOR, &number, partitions, failed))
            return false;
    }
    // Partitions in the order of their numbers: the table's, then the chain's.
    std::stable_sort(partitions->begin(), partitions->end(),
                     [](const disk_partition& a, const disk_partition& b) { return a.number < b.number; });
    return true;
}

bool disk_content_of(const image_reads& reads, disk_content* content, failure* failed) {
    *content = CONTENT_ARCHIVE;
    // ISO 9660's volume descriptor at 32 KB + 1.
    unsigned char iso[5];
    // Shorter images cannot hold the five bytes, and the test keeps the read within the image.
    if (reads.size >= 32769 + 5) {
        if (!image_read(reads, 32769, 5, iso, failed)) return false;
        if (std::memcmp(iso, "CD001", 5) == 0) return true;
    }
    *content = CONTENT_UNKNOWN;
    unsigned char head[SECTOR] = {};
    // A file smaller than a sector is read only as far as it goes; the rest of head stays 0.
    size_t size = static_cast<size_t>(std::min<uint64_t>(SECTOR, reads.size));
    if (!image_read(reads, 0, size, head, failed)) return false;
    if (archive_signature(head, size)) {
        *content = CONTENT_ARCHIVE;
        return true;
    }
    bool read_failed = false;
    image_reads raw = disk_image_raw(reads, failed, &read_failed);
    if (read_failed) return false;
    // A boot sector (or a floppy of DOS 1): a FAT volume, damaged or not.
    fat_volume volume;
    // Kept apart from *failed, since a damaged volume is an answer here and not a failure of the
    // call.
    failure opening;
    switch (fat_volume_open(raw, 0, raw.size, &volume, &opening)) {
        case FAT_OPENED:
            *content = CONTENT_FAT;
            return true;
        case FAT_FAILED:
            // Damage still shows the image to be FAT. Other failures leave the question open, so
            // they go to the caller.
            if (!failure_is(opening, FAILURE_DAMAGED)) {
                *failed = opening;
                return false;
            }
            *content = CONTENT_FAT;
            return true;
        case FAT_NOT_FAT:
            break;
    }
    bool is_mbr = false;
    std::vector<disk_partition> partitions;
    if (!mbr_partitions(raw, &is_mbr, &partitions, failed)) return false;
    if (is_mbr) *content = CONTENT_MBR;
    return true;
}

bool disk_image_volumes(const image_reads& reads, std::vector<disk_volume>* volumes, bool* partitioned,
                        failure* failed) {
    volumes->clear();
    *partitioned = false;
    bool read_failed = false;
    image_reads raw = disk_image_raw(reads, failed, &read_failed);
    if (read_failed) return false;
    disk_volume whole;
    switch (fat_volume_open(raw, 0, raw.size, &whole.volume, failed)) {
        case FAT_OPENED:
            volumes->push_back(std::move(whole));
            return true;
        case FAT_FAILED:
            // A volume at the image's start that fails to open ends the search: no partition table
            // is looked for, and *failed already holds the reason.
            return false;
        case FAT_NOT_FAT:
            break;
    }
    bool is_mbr = false;
    std::vector<disk_partition> partitions;
    if (!mbr_partitions(raw, &is_mbr, &partitions, failed)) return false;
    *partitioned = is_mbr;
    bool first_failure = true;
    for (const disk_partition& partition : partitions) {
        disk_volume found;
        found.partition = partition.number;
        // Each partition gets its own failure, so that a later one cannot replace the first in
        // *failed.
        failure opening;
        fat_open_result result = fat_volume_open(raw, partition.start, partition.length, &found.volume, &opening);
        if (result == FAT_OPENED) {
            volumes->push_back(std::move(found));
        } else if (result == FAT_FAILED && first_failure) {
            *failed = opening;
            first_failure = false;
        }
    }
    // first_failure is still true when no partition failed. One opened volume is enough for true,
    // even with *failed set by another: if partition 1 fails and 2 opens, the result is true with
    // one volume. If both fail, it is false with partition 1's failure.
    return !volumes->empty() || first_failure;
}
