// How a disk image's bytes reach the FAT reader: the reader is pure code and
// asks its source for every byte it needs through this table. It never asks
// for bytes past size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/failure.h"

struct image_reads {
    // Exactly length bytes at offset into buffer: true, or false with *failed.
    bool (*read)(void* context, uint64_t offset, size_t length, unsigned char* buffer, failure* failed);
    void* context;
    uint64_t size;  // the image's bytes
};

// A read that stays inside the image, or a failure saying the bytes are not there.
bool image_read(const image_reads& reads, uint64_t offset, size_t length, unsigned char* buffer, failure* failed);

// Little-endian fields of the on-disk structures.
inline uint32_t image_le16(const unsigned char* at) { return at[0] | (at[1] << 8); }
inline uint32_t image_le32(const unsigned char* at) {
    return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24);
}
