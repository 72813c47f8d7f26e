// A disk image as a whole: a fixed VHD read as the raw disk before its
// footer, a FAT volume from its first sector, or a hard disk whose MBR
// partition table (primary and logical partitions) leads to FAT volumes; and
// what a file's first bytes say it is, tried in a fixed order.
#pragma once

#include <cstdint>
#include <vector>

#include "image/fat_volume.h"
#include "image/image_reads.h"
#include "pc/failure.h"

// The raw disk of a fixed VHD (its 512-byte footer left out), else reads as they are.
image_reads disk_image_raw(const image_reads& reads, failure* failed, bool* read_failed);

// A partition the MBR names with a FAT type: numbered 1 to 4 in the table's
// order, logical partitions 5, 6, ... in the order of their chain.
struct disk_partition {
    int number = 0;
    unsigned char type = 0;
    uint64_t start = 0;   // bytes
    uint64_t length = 0;  // bytes, as many as the image holds
};

// Whether the first sector is an MBR partition table; its FAT partitions in
// order. False with *failed set only when a read failed.
bool mbr_partitions(const image_reads& reads, bool* is_mbr, std::vector<disk_partition>* partitions,
                    failure* failed);

// What a file is by its first bytes, in this order of trial: an ISO 9660
// image or one of the archive formats (the archive module's to read: each
// known by its signature at the start, a self-extractor by its program's),
// a FAT boot sector (or a DOS 1 floppy), an MBR; else none of them.
enum disk_content { CONTENT_UNKNOWN, CONTENT_ARCHIVE, CONTENT_FAT, CONTENT_MBR };
bool disk_content_of(const image_reads& reads, disk_content* content, failure* failed);

// The FAT volumes of an image: the whole image's (partition 0), or those of
// its partitions that hold one. A partitioned image whose partitions all fail
// gives the first one's failure; an image that is neither: no volumes.
struct disk_volume {
    int partition = 0;
    fat_volume volume;
};
bool disk_image_volumes(const image_reads& reads, std::vector<disk_volume>* volumes, bool* partitioned,
                        failure* failed);
