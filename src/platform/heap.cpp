#include "platform/heap.h"

#include <cstdlib>

namespace {

// malloc(0) may return null, which callers would take for out of memory, so a size of 0 asks for 1
// byte.
void* system_alloc(size_t size) { return std::malloc(size == 0 ? 1 : size); }

void system_free(void* block) { std::free(block); }

constexpr heap_entries SYSTEM_HEAP = {system_alloc, system_free};

}  // namespace

const heap_entries heap_defaults = SYSTEM_HEAP;
// Initialized from a constant, so the entries are set before any dynamic initializer can call new.
heap_entries heap_table = SYSTEM_HEAP;

void* heap_alloc(size_t size) { return heap_table.alloc(size); }

void heap_free(void* block) { heap_table.free(block); }
