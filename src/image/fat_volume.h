// A FAT12, FAT16 or FAT32 volume inside a disk image: its geometry read from
// the boot sector (or, on the BPB-less floppies of DOS 1, from the FAT's media
// byte and the image's size) and checked against the bytes there are, so that
// every later read stays inside the volume; cluster chains followed with their
// damage told.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image_reads.h"
#include "pc/failure.h"

// What a damaged volume or chain is, in the user's words: failures of the
// kind FAILURE_DAMAGED. A volume's damage comes from opening and walking it,
// a chain's from reading one file.
constexpr char FAT_BAD_SECTOR_SIZE[] = "damaged FAT volume: bad sector size";
constexpr char FAT_BAD_CLUSTER_SIZE[] = "damaged FAT volume: bad cluster size";
constexpr char FAT_PAST_IMAGE[] = "damaged FAT volume: FAT past the image";
constexpr char FAT_ROOT_PAST_IMAGE[] = "damaged FAT volume: root past the image";
constexpr char FAT_VOLUME_CLUSTER_OUT_OF_RANGE[] = "damaged FAT volume: cluster out of range";
constexpr char FAT_DIRECTORY_LOOP[] = "damaged FAT volume: directory loop";
constexpr char FAT_CHAIN_LOOPS[] = "damaged FAT chain: loops";
constexpr char FAT_CHAIN_TOO_LONG[] = "damaged FAT chain: too long";
constexpr char FAT_CHAIN_TOO_SHORT[] = "damaged FAT chain: too short";
constexpr char FAT_CHAIN_CLUSTER_OUT_OF_RANGE[] = "damaged FAT chain: cluster out of range";

struct fat_volume {
    image_reads reads{};
    uint64_t start = 0;          // the volume's first byte in the image
    uint64_t length = 0;         // its bytes that are in the image
    uint32_t sector_size = 0;
    uint32_t cluster_size = 0;   // bytes
    int bits = 0;                // 12, 16 or 32
    uint64_t fat_start = 0;      // the first FAT, from start
    uint64_t fat_bytes = 0;
    uint64_t root_start = 0;     // FAT12 and FAT16: the root directory, from start
    uint32_t root_bytes = 0;
    uint32_t root_cluster = 0;   // FAT32: the root directory's first cluster
    uint64_t data_start = 0;     // cluster 2, from start
    uint32_t last_cluster = 0;   // the highest cluster both in the FAT and in the image (1: none)
    // The part of the FAT read last.
    std::vector<unsigned char> window;
    uint64_t window_start = 0;
};

enum fat_open_result { FAT_NOT_FAT, FAT_OPENED, FAT_FAILED };

// Whether a first sector looks like a FAT boot sector (a jump, a media byte
// where the BPB keeps it): what a disk image is tried as before an MBR.
bool fat_boot_sector_like(const unsigned char* sector, size_t size);

// The volume of length bytes at start: FAT_OPENED, FAT_NOT_FAT (no boot
// sector or DOS 1 floppy there), or FAT_FAILED with *failed (damaged, or a
// read that failed).
fat_open_result fat_volume_open(const image_reads& reads, uint64_t start, uint64_t length, fat_volume* volume,
                                failure* failed);

// A cluster's place in the image, and the FAT's entry for it.
uint64_t fat_cluster_offset(const fat_volume& volume, uint32_t cluster);
bool fat_next_cluster(fat_volume* volume, uint32_t cluster, uint32_t* next, failure* failed);
bool fat_end_of_chain(const fat_volume& volume, uint32_t value);

// The clusters of a file of size bytes from first: exactly as many as the size
// needs, or false with the chain's damage (or a read's failure).
bool fat_file_chain(fat_volume* volume, uint32_t first, uint64_t size, std::vector<uint32_t>* clusters,
                    failure* failed);
// The clusters of a directory from first, at most max_clusters of them; a
// chain that loops is the volume's "directory loop".
bool fat_directory_chain(fat_volume* volume, uint32_t first, uint32_t max_clusters, std::vector<uint32_t>* clusters,
                         failure* failed);

// A file's bytes (size of them, from its chain): out is sized only once the
// chain is known to hold them, so a size that lies costs nothing.
bool fat_read_file(fat_volume* volume, uint32_t first, uint64_t size, std::vector<unsigned char>* out,
                   failure* failed);
