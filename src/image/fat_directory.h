// The directories of a FAT volume: entries as DOS saw them (the 8.3 name,
// its ~1 alias included) with the VFAT long name where one is stored, and the
// whole tree walked once with its loops caught.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/fat_volume.h"
#include "pc/failure.h"

struct fat_entry {
    std::string short_name;  // "CHAP01.TXT", in the bytes of the disk's code page
    std::string long_name;   // UTF-8; empty when none is stored (or its checksum fails)
    uint32_t first_cluster = 0;
    uint32_t size = 0;
    bool directory = false;
};

// The names in the directory that starts at first_cluster (0: the root).
// Deleted entries, volume labels, "." and ".." are left out, and so is a long
// name whose entries do not match their short entry.
bool fat_list_directory(fat_volume* volume, uint32_t first_cluster, std::vector<fat_entry>* entries,
                        failure* failed);

// The checksum a long name's entries carry of the 11 bytes of their short entry.
unsigned char fat_short_name_checksum(const unsigned char* name11);

// The volume's tree: node 0 is the root; a directory's children are the
// nodes children_start .. children_start + children_count - 1.
struct fat_node {
    fat_entry entry;
    size_t parent = 0;
    size_t children_start = 0;
    size_t children_count = 0;
};

// Every directory listed once, breadth first. A directory that is its own
// ancestor is the volume's "directory loop"; one reached a second time by
// another way is shown empty there.
bool fat_walk(fat_volume* volume, std::vector<fat_node>* nodes, failure* failed);
