#include "platform/heap/heap.h"

#include <cstdlib>
#include <new>

namespace {

void* system_alloc(size_t size) { return std::malloc(size == 0 ? 1 : size); }

void system_free(void* block) { std::free(block); }

constexpr heap_entries SYSTEM_HEAP = {system_alloc, system_free, system_alloc, system_free};

void* new_object(size_t size) {
    void* object = heap_table.object_alloc(size);
    if (object == nullptr) throw std::bad_alloc();
    return object;
}

}  // namespace

const heap_entries heap_defaults = SYSTEM_HEAP;
heap_entries heap_table = SYSTEM_HEAP;

void* heap_alloc(size_t size) { return heap_table.alloc(size); }

void heap_free(void* block) { heap_table.free(block); }

// The program's operator new and delete: every object through the seam. The
// aligned forms stay the library's (nothing of the program asks for them).
void* operator new(size_t size) { return new_object(size); }
void* operator new[](size_t size) { return new_object(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return heap_table.object_alloc(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return heap_table.object_alloc(size); }
void operator delete(void* object) noexcept { heap_table.object_free(object); }
void operator delete[](void* object) noexcept { heap_table.object_free(object); }
void operator delete(void* object, size_t) noexcept { heap_table.object_free(object); }
void operator delete[](void* object, size_t) noexcept { heap_table.object_free(object); }
void operator delete(void* object, const std::nothrow_t&) noexcept { heap_table.object_free(object); }
void operator delete[](void* object, const std::nothrow_t&) noexcept { heap_table.object_free(object); }
