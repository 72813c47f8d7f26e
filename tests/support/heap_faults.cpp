// The test library's entries for the heap seam: they count allocations and
// live blocks and make the chosen allocation fail. Linked by the tests and the
// fuzz targets, never by the program.
#include "platform/heap/heap.h"

namespace {

long blocks_made = 0;
long live_blocks = 0;
long block_to_fail = 0;  // counted from the call of heap_fail_at
long blocks_since_arming = 0;
long allocations_made = 0;  // blocks and objects
long allocation_to_fail = 0;  // counted from the call of heap_fail_any_at
long allocations_since_arming = 0;
bool taken = false;
heap_entries replaced;

// Counts an allocation of any kind; true when this one is to fail.
bool fails_now() {
    allocations_made++;
    if (allocation_to_fail > 0 && ++allocations_since_arming == allocation_to_fail) {
        allocation_to_fail = 0;
        return true;
    }
    return false;
}

// Counts a block of heap_alloc; true when this one is to fail.
bool block_fails_now() {
    blocks_made++;
    if (block_to_fail > 0 && ++blocks_since_arming == block_to_fail) {
        block_to_fail = 0;
        return true;
    }
    return false;
}

void* counting_alloc(size_t size) {
    bool fails = fails_now();
    if (block_fails_now() || fails) return nullptr;
    void* block = replaced.alloc(size);
    if (block != nullptr) live_blocks++;
    return block;
}

void* counting_object_alloc(size_t size) { return fails_now() ? nullptr : replaced.object_alloc(size); }

void counting_free(void* block) {
    if (block == nullptr) return;
    live_blocks--;
    replaced.free(block);
}

void take_seam() {
    if (taken) return;
    taken = true;
    replaced = heap_table;
    heap_table = heap_entries{counting_alloc, counting_free, counting_object_alloc, replaced.object_free};
}

// Taken before main, so that no block is given back that was not counted.
[[maybe_unused]] const bool SEAM_TAKEN_AT_START = (take_seam(), true);

}  // namespace

void heap_fail_at(long nth) {
    take_seam();
    block_to_fail = nth;
    blocks_since_arming = 0;
}

void heap_fail_any_at(long nth) {
    take_seam();
    allocation_to_fail = nth;
    allocations_since_arming = 0;
}

long heap_allocation_count() {
    take_seam();
    return blocks_made;
}

long heap_any_allocation_count() {
    take_seam();
    return allocations_made;
}

long heap_live_blocks() {
    take_seam();
    return live_blocks;
}
