// The one seam for heap memory: every block of the reader's own comes from
// heap_alloc and goes back through heap_free, and every object of new and
// delete (the standard library's strings and containers included) from the
// program's global operator new and delete, which call object_alloc and
// object_free; all four are entries of heap_table. The product's entries are
// malloc and free, and operator new throws std::bad_alloc when object_alloc
// gives null, which an operation catches at its edge. The test library (tests
// and fuzz targets, never the program) swaps the entries for ones that count
// and can make any allocation fail.
#pragma once

#include <cstddef>

struct heap_entries {
    void* (*alloc)(size_t size);  // null when out of memory
    void (*free)(void* block);    // block may be null
    void* (*object_alloc)(size_t size);
    void (*object_free)(void* block);
};
extern const heap_entries heap_defaults;
extern heap_entries heap_table;

void* heap_alloc(size_t size);
void heap_free(void* block);

// The test library's controls (tests and fuzz targets; the program has none).
// The nth heap_alloc from now (1 = the next one) returns null; 0 turns failure off.
void heap_fail_at(long nth);
// The nth allocation from now of any kind, blocks and objects of new alike,
// returns null (new then throws std::bad_alloc); 0 turns it off.
void heap_fail_any_at(long nth);
// Blocks of heap_alloc made since the test library took the seam, and taken
// and not yet given back.
long heap_allocation_count();
long heap_live_blocks();
// Allocations of any kind made since the test library took the seam (objects
// are left to the leak checker: a test's own strings come and go around a run).
long heap_any_allocation_count();
