// The manual's source on a disk image (a FAT volume, a disk with an MBR
// partition table, a fixed VHD), read where it lies through the FAT reader:
// every directory is walked once when the image opens, a file's bytes are
// read from its chain each time it is opened. Names are as the disk keeps
// them: each file by its 8.3 name and, where one is stored, its long name in
// the manual's code page. A partitioned image's root holds PARTITION-1 to -4 for the
// table's entries and PARTITION-5, -6, ... for its logical partitions.
#pragma once

#include <string>
#include <vector>

#include "pc/failure.h"
#include "platform/sources/manual_source.h"

// Whether the file at fd is a disk image by its first bytes (after ISO 9660
// and the archive formats, which it is not): false with *failed when a read
// failed.
bool image_source_is_image(int fd, bool* image, failure* failed);
// Opens the image at fd, which the source then keeps: true with *source, or
// false with *failed ("damaged FAT volume: ...", a read that failed).
bool image_source_open(int fd, manual_source* source, failure* failed);
// Over an image's bytes in memory (another source's member), which it then owns.
bool image_source_open_bytes(std::string bytes, manual_source* source, failure* failed);
// Every path from the image's root (long names where stored).
std::vector<std::string> image_source_paths(const manual_source& source);
// The manual's directory in the image ("" for the root).
void image_source_set_directory(const manual_source& source, const std::string& directory);
