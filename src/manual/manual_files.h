// The manual's files: its source (a directory, an archive) opened from DIR,
// and every name a catalogue gives looked up in it as a DOS file system would
// have found it (manual/dos_lookup.h). Regular files only; opening never
// blocks. The manual in front is the one the readers read; until one is
// opened (and after manual_dir_close) names are taken beneath the current
// directory.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "manual/dos_lookup.h"
#include "pc/failure.h"

// Opens the manual at DIR and puts it in front. DIR may be an archive file,
// or ARCHIVE/DIRECTORY inside one: the manual is then the directory named,
// else the archive's root when it holds catalogue_name, else the one
// directory in it that does (without catalogue_name: the root). Nothing
// known, or why not: the system's error (no call named: DIR cannot be
// entered), or DIR is (or leads into) an archive file and
// FAILURE_MODULE_UNAVAILABLE (the archive module cannot be loaded),
// FAILURE_LEADS_OUTSIDE (ARCHIVE/DIRECTORY goes through a link leading
// outside it), FAILURE_NO_MANUAL (it holds no catalogue),
// FAILURE_SEVERAL_MANUALS (a catalogue in more than one directory: which in
// manual_dir_archive), or why the archive could not be read (a call, a
// limit, damage, encryption, a shortage of memory).
failure manual_dir_open(const char* dir, const char* catalogue_name = nullptr);
// The same for a directory only: an archive (or a path into one) is left
// unread, its error ENOTDIR.
failure manual_dir_open_directory(const char* dir);
void manual_dir_close();
// The source of the manual in front.
const manual_source& manual_dir_source();

// After a manual_dir_open into an archive.
struct manual_archive {
    bool open = false;                 // the manual is in an archive
    std::string archive;               // DIR as typed, up to the archive file
    std::string directory;             // the manual's directory in it, code page 437 ("" for the root)
    std::vector<std::string> manuals;  // several manuals: their directories, code page 437
    bool manuals_found = false;        // false when it holds none (the root is then the manual's directory)
};
const manual_archive& manual_dir_archive();
// The members of the archive in front left unread for a path over the limits
// that no name opened has led to; 0 for a directory.
size_t manual_dir_names_too_long();

// Tests: open as on a kernel without openat2 (every link then counts as leading
// outside), or again as usual.
void manual_files_walk_without_openat2(bool on);
// Whether links that stay inside the manual are followed (the kernel has openat2).
bool manual_files_follow_links();

// Opens name in the manual in front; fills *file either way. The member
// belongs to the caller (manual_file_close).
bool manual_open(const char* name, manual_file* file);
// The member's size in bytes, or -1 with *failed (when given).
long long manual_file_size(manual_file* file, failure* failed);
// Reads on until count bytes are in or the member ends (*got of them); false
// with *failed (when given) when a read failed.
bool manual_file_read(manual_file* file, char* buffer, size_t count, size_t* got, failure* failed);
// Gives the member back; a file with none is left as it is.
void manual_file_close(manual_file* file);

// The names that will be opened next, one after another, in this order: a
// source that can makes each one ready while the one before it is read (an
// archive unpacks the next member on a thread of its own). What each open
// gives is the same either way. No names: that plan ends.
void manual_plan_opens(const char* const* names, size_t count);
