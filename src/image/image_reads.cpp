/*
 * Checks reads against the image's size before calling the source, subtracting instead of adding
 * so that no sum can wrap.
 */
#include "image/image_reads.h"

bool image_read(const image_reads& reads, uint64_t offset, size_t length, unsigned char* buffer, failure* failed) {
    if (offset > reads.size || length > reads.size - offset) {
        *failed = kind_failure(FAILURE_DAMAGED, "read past the image");
        return false;
    }
    return length == 0 || reads.read(reads.context, offset, length, buffer, failed);
}
