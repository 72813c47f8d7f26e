// A manual inside an archive file (ZIP, LHA, 7-Zip, CAB, ISO 9660, tar),
// read where it lies through tarvix-manual-archive.so: the member list is read
// once, a member's bytes each time it is opened, into a mapping of its own.
// Paths here are member paths in code page 437, '/' between components,
// relative to the manual's directory in the archive unless said otherwise.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "pc/failure.h"
#include "platform/sources/manual_source.h"

constexpr char ARCHIVE_MODULE_FILE_NAME[] = "tarvix-manual-archive.so";

// Limits on what is unpacked, counted as it comes out.
constexpr unsigned long long ARCHIVE_MEMBER_LIMIT = 256ULL << 20;
constexpr unsigned long long ARCHIVE_TOTAL_LIMIT = 2ULL << 30;
constexpr unsigned long long ARCHIVE_RATIO_AFTER = 16ULL << 20;
constexpr unsigned long long ARCHIVE_RATIO = 1000;
// Links followed from one name, at most.
constexpr int ARCHIVE_LINK_HOPS = 8;
// A member's path over this many bytes or components is not read ("name too
// long"); where it passes them it is kept cut, to a name of at most
// ARCHIVE_NAME_BYTES, so that the catalogue's name for it finds it unreadable.
constexpr size_t ARCHIVE_PATH_BYTES = 4096;
constexpr size_t ARCHIVE_PATH_COMPONENTS = 128;
constexpr size_t ARCHIVE_NAME_BYTES = 255;

// Reads the member list of the archive open at fd, which it keeps: nothing
// known, or why not (FAILURE_MODULE_UNAVAILABLE when the module could not be
// loaded; else the archive could not be read).
failure archive_open(int fd);
void archive_close();
// Every member's path from the root.
std::vector<std::string> archive_paths();
// The members left unread for a path over the limits that no open has led
// to (those are told as the open's failure).
size_t archive_names_too_long();
// The manual's directory in the archive ("" for the root): paths below are
// taken beneath it.
void archive_set_manual_directory(const std::string& directory);

// What a path names (beneath the manual's directory, links followed): true
// with *member set (-1 for a directory); else false with what the kernel
// would answer for the same tree on disk in *failed (not found, "Not a
// directory", too many links, a link leading outside the manual's
// directory, a shortage).
bool archive_resolve(const std::string& path, long* member, failure* failed);
// As archive_resolve, for a directory: true with *full its path from the
// root (links followed), else false with *failed ("Not a directory" for a
// member, or what archive_resolve answers).
bool archive_resolve_directory(const std::string& path, std::string* full, failure* failed);
// The names in a directory (its members and the directories they imply), or
// what archive_resolve answers.
bool archive_list(const std::string& directory, std::vector<std::string>* names, failure* failed);
// Whether member is a regular file (not a device or FIFO stored in the archive).
bool archive_member_is_file(long member);
// A member's bytes, unpacked into a mapping of their own.
struct archive_member_bytes {
    char* bytes = nullptr;  // mapped_size bytes mapped; null when empty
    size_t size = 0;        // the member's bytes
    size_t mapped_size = 0;
};
// The member's bytes, unpacked: true with *held, which archive_member_release
// gives back, else false with *failed ("encrypted", "too large", libarchive's
// words, the call that failed).
bool archive_member_open(long member, archive_member_bytes* held, failure* failed);
void archive_member_release(const archive_member_bytes& held);
// The members (-1: a name with none) that will be opened next, in this
// order: each one is unpacked while the one before it is read, on a thread of
// its own. What each open gives is the same either way. No members: the plan
// ends (archive_close ends it too).
void archive_plan_opens(const long* members, size_t count);

// Fuzzing: the module's work is this function, linked in, instead of the
// loaded module's (null: as usual).
struct archive_request;
void archive_module_entry_for_tests(int (*run)(archive_request* request));
