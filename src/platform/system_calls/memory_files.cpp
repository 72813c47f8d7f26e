/*
 * Ties descriptor numbers to unpacked bytes through a fixed table whose slots are reused once
 * released. Releasing a descriptor unmaps its bytes at once or, while deferring is on, parks the
 * entry in a second table. Parked maps leave through memory_files_take_released, whose caller then
 * unmaps them, or are unmapped here when deferring is turned off.
 */
#include "platform/system_calls/memory_files.h"

#include <algorithm>

#include "platform/system_calls/system_calls.h"

namespace {

// A fixed table: holding a member takes nothing from the heap.
memory_file held[MEMORY_FILES_MAX] = {};
int held_count = 0;
bool deferring = false;
memory_file released[MEMORY_FILES_MAX] = {};
int released_count = 0;

void unmap(const memory_file& file) {
    // Nothing is left to do when it fails: the pages stay mapped.
    if (file.bytes != nullptr) sys_munmap(file.bytes, file.mapped_size);
}

}  // namespace

bool memory_file_hold(int fd, char* bytes, size_t size, size_t mapped_size) {
    for (memory_file& file : held) {
        if (file.used) continue;
        file = memory_file{true, fd, bytes, size, mapped_size, 0};
        held_count++;
        return true;
    }
    return false;
}

memory_file* memory_file_of(int fd) {
    if (held_count == 0 || fd < 0) return nullptr;
    for (memory_file& file : held) {
        if (file.used && file.fd == fd) return &file;
    }
    return nullptr;
}

void memory_file_release(int fd) {
    memory_file* file = memory_file_of(fd);
    if (file == nullptr) return;
    // With the released table full, the map is unmapped here even while deferring. The entry is
    // copied or unmapped first because file points into held, and clearing the slot loses the
    // address.
    if (deferring && released_count < MEMORY_FILES_MAX) {
        released[released_count++] = *file;
    } else {
        unmap(*file);
    }
    *file = memory_file{};
    held_count--;
}

void memory_files_defer_unmapping(bool on) {
    deferring = on;
    if (on) return;
    for (int i = 0; i < released_count; ++i) unmap(released[i]);
    released_count = 0;
}

int memory_files_take_released(memory_file* files, int max) {
    int taken = std::min(max, released_count);
    std::copy(released, released + taken, files);
    // Those left slide to the front: with 5 waiting and max 2, entries 2 to 4 move to 0 to 2 and
    // released_count becomes 3.
    std::copy(released + taken, released + released_count, released);
    released_count -= taken;
    return taken;
}

void memory_files_unmap(const memory_file* files, int count) {
    for (int i = 0; i < count; ++i) unmap(files[i]);
}
