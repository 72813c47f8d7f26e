// The manual's files: every name a catalogue gives is looked up as a DOS file
// system would have found it (case ignored, names cut to 8.3, backslashes as
// separators) and opened beneath the manual's directory, so that no name leads
// outside it. Regular files only; opening never blocks.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "pc/failure.h"

// How a name was found: 0 when as written, else these bits.
constexpr int FOUND_BACKSLASH = 1;  // '\' read as '/'
constexpr int FOUND_CASE = 2;       // ASCII case ignored
constexpr int FOUND_DOS_83 = 4;     // a component cut to 8.3
constexpr int FOUND_TRAILING = 8;   // trailing blanks and dots ignored

// Why a name could not be opened.
enum manual_open_failure : int {
    OPEN_DONE = 0,
    OPEN_MISSING,
    OPEN_NOT_REGULAR,
    OPEN_UNREADABLE,
    OPEN_ABSOLUTE,  // refused: /X or \X
    OPEN_DRIVE,     // refused: C:\X or C:X
    OPEN_DOT_DOT,   // refused: a .. component
    OPEN_OUTSIDE,   // refused: a symbolic link leading outside
    OPEN_MEMBER_UNREADABLE,  // an archive's member that cannot be unpacked: unpack_failure says why
};

constexpr size_t MANUAL_PATH_SIZE = 4096;

struct manual_file {
    int fd;                       // open for reading, or -1
    int found;                    // FOUND_* bits
    int failure;                  // manual_open_failure
    int error;                    // the system's error number behind OPEN_UNREADABLE, else 0
    char path[MANUAL_PATH_SIZE];  // as found, relative to the manual's directory
    ::failure unpack_failure;     // OPEN_MEMBER_UNREADABLE: "too large", "encrypted", ...
};

// Why DIR could not be entered, beside the system's error numbers: DIR is (or
// leads into) an archive file, and ...
constexpr int DIR_ARCHIVE_UNAVAILABLE = -1;  // the archive module cannot be loaded
constexpr int DIR_ARCHIVE_DAMAGED = -2;      // the archive cannot be read
constexpr int DIR_ARCHIVE_NO_MANUAL = -3;    // it holds no catalogue
constexpr int DIR_ARCHIVE_SEVERAL = -4;      // it holds a catalogue in more than one directory
constexpr int DIR_ARCHIVE_LEADS_OUTSIDE = -5;  // ARCHIVE/DIRECTORY goes through a link leading outside it

// The manual's directory, opened once at start; until then (and after
// manual_dir_close) names are taken beneath the current directory. DIR may be
// an archive file, or ARCHIVE/DIRECTORY inside one: the manual is then the
// directory named, else the archive's root when it holds catalogue_name, else
// the one directory in it that does (without catalogue_name: the root). 0,
// the system's error number, or a DIR_ARCHIVE_* value.
int manual_dir_open(const char* dir, const char* catalogue_name = nullptr);
// The same for a directory only: an archive (or a path into one) is left
// unread, ENOTDIR.
int manual_dir_open_directory(const char* dir);
void manual_dir_close();

// After a manual_dir_open into an archive (its result DIR_ARCHIVE_* or 0).
struct manual_archive {
    bool open = false;                 // the manual is in an archive
    std::string archive;               // DIR as typed, up to the archive file
    std::string directory;             // the manual's directory in it, code page 437 ("" for the root)
    failure failed;                    // DIR_ARCHIVE_UNAVAILABLE, DIR_ARCHIVE_DAMAGED: why
    std::vector<std::string> manuals;  // DIR_ARCHIVE_SEVERAL: their directories, code page 437
    bool manuals_found = false;        // false after DIR_ARCHIVE_NO_MANUAL (the root is then the manual's directory)
    size_t names_too_long = 0;         // members left unread for a path over the limits
};
const manual_archive& manual_dir_archive();

// Tests: open as on a kernel without openat2 (every link then counts as leading
// outside), or again as usual.
void manual_files_walk_without_openat2(bool on);
// Whether links that stay inside the manual are followed (the kernel has openat2).
bool manual_files_follow_links();

// Opens name beneath the manual's directory; fills *file either way. The fd
// belongs to the caller (close_file).
bool manual_open(const char* name, manual_file* file);

// The names that will be opened next, one after another, in this order: in
// an archive each one's member is unpacked while the one before it is read,
// on a thread of its own (a directory's files are read as they are opened).
// What each open gives is the same either way. No names: that plan ends.
void manual_plan_opens(const char* const* names, size_t count);

// Why file did not open, for messages: "missing", "not a regular file", ...,
// with the system's reason when there is one ("unreadable (Permission
// denied)"), an archive member's why it could not be unpacked.
failure manual_failure_reason(const manual_file* file);
