#include "platform/heap.h"

#include <cstdlib>

namespace {
long allocations_made = 0;
long live_blocks = 0;
long allocation_to_fail = 0;  // counted from the call of heap_fail_at
long allocations_since_arming = 0;
}  // namespace

void* heap_alloc(size_t size) {
    allocations_made++;
    if (allocation_to_fail > 0 && ++allocations_since_arming == allocation_to_fail) {
        allocation_to_fail = 0;
        return nullptr;
    }
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) live_blocks++;
    return block;
}

void heap_free(void* block) {
    if (block == nullptr) return;
    live_blocks--;
    std::free(block);
}

void heap_fail_at(long nth) {
    allocation_to_fail = nth;
    allocations_since_arming = 0;
}

long heap_allocation_count() { return allocations_made; }

long heap_live_blocks() { return live_blocks; }
