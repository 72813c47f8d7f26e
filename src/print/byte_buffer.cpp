/*
 * Collects bytes in one growing heap block; the first failed append sets a flag that makes later
 * appends return false, so a caller can check once at the end.
 */
#include "print/byte_buffer.h"

#include <cstdint>
#include <cstring>

#include "platform/heap/heap.h"

namespace {

constexpr size_t FIRST_CAPACITY = 4096;

}  // namespace

bool byte_buffer_append(byte_buffer* buffer, const char* bytes, size_t count) {
    if (buffer->failed) return false;
    if (count > buffer->capacity - buffer->count) {
        // Capping the total at SIZE_MAX / 2 keeps the doubling below from wrapping.
        if (count > SIZE_MAX / 2 - buffer->count) {
            buffer->failed = true;
            return false;
        }
        // With 4000 bytes held in 4096, appending 5000 doubles twice, to 16384.
        size_t capacity = buffer->capacity == 0 ? FIRST_CAPACITY : buffer->capacity;
        while (capacity < buffer->count + count) capacity *= 2;
        char* grown = static_cast<char*>(heap_alloc(capacity));
        if (grown == nullptr) {
            buffer->failed = true;
            return false;
        }
        if (buffer->count > 0) std::memcpy(grown, buffer->bytes, buffer->count);
        // Released only after the copy, so a failed allocation leaves the earlier bytes intact.
        heap_free(buffer->bytes);
        buffer->bytes = grown;
        buffer->capacity = capacity;
    }
    if (count > 0) std::memcpy(buffer->bytes + buffer->count, bytes, count);
    buffer->count += count;
    return true;
}

void byte_buffer_free(byte_buffer* buffer) {
    heap_free(buffer->bytes);
    *buffer = byte_buffer{};
}
