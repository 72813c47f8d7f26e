// Descriptors that stand for bytes held in memory: an archive's member, once
// unpacked, is read through one as a file on disk is, but its bytes stay in
// the mapping they were unpacked into (file_size, read_fully and close_file
// take them from there), so that reading it copies them once and no page
// passes through the kernel's file cache. The descriptor itself is a real one
// (an empty memory file): no other file can have its number meanwhile.
#pragma once

#include <cstddef>

// Members open at once, at most (every chapter of a manual, and its catalogue).
constexpr int MEMORY_FILES_MAX = 64;

struct memory_file {
    bool used;
    int fd;
    char* bytes;        // mapped by sys_mmap, mapped_size bytes (null when empty)
    size_t size;        // the file's bytes
    size_t mapped_size;
    size_t position;    // where the next read starts
};

// Makes fd stand for bytes[0, size), which it then owns; false when
// MEMORY_FILES_MAX are held already.
bool memory_file_hold(int fd, char* bytes, size_t size, size_t mapped_size);
// What fd stands for, or null for any other descriptor.
memory_file* memory_file_of(int fd);
// Unmaps fd's bytes (or keeps the map for memory_files_take_released while
// unmapping is deferred); the descriptor is the caller's to close.
void memory_file_release(int fd);

// While on, released maps wait to be taken (by the thread that unpacks
// ahead, which unmaps them, so that the main thread makes no such call
// meanwhile). Turned off, those left are unmapped.
void memory_files_defer_unmapping(bool on);
// Moves up to max released maps into files; returns how many.
int memory_files_take_released(memory_file* files, int max);
// Unmaps what memory_files_take_released gave.
void memory_files_unmap(const memory_file* files, int count);
