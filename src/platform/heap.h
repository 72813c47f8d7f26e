// The one seam for heap memory, so that tests can make any allocation fail.
#pragma once

#include <cstddef>

void* heap_alloc(size_t size);
void heap_free(void* block);

// Test seam: the nth allocation from now (1 = the next one) returns null; 0 turns
// failure off.
void heap_fail_at(long nth);
// Allocations made since start, and blocks taken and not yet given back.
long heap_allocation_count();
long heap_live_blocks();
