// The one seam for heap memory: every block of the reader's own comes from
// heap_alloc and goes back through heap_free, which call the entries of
// heap_table. The product's entries are malloc and free; the test library
// (tests and fuzz targets, never the program) swaps them for entries that count
// blocks and can make any allocation fail.
#pragma once

#include <cstddef>

struct heap_entries {
    void* (*alloc)(size_t size);  // null when out of memory
    void (*free)(void* block);    // block may be null
};
extern const heap_entries heap_defaults;
extern heap_entries heap_table;

void* heap_alloc(size_t size);
void heap_free(void* block);

// The test library's controls (tests and fuzz targets; the program has none).
// The nth allocation from now (1 = the next one) returns null; 0 turns failure off.
void heap_fail_at(long nth);
// Allocations made since the test library took the seam, and blocks taken and
// not yet given back.
long heap_allocation_count();
long heap_live_blocks();
