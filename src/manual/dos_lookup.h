// Names as a DOS file system found them: MANUAL.INF and every chapter name
// are looked up in a manual's source in steps, each tried only when the one
// before found nothing (missing, or not a directory on the way):
//   1. the name as written;
//   2. the name with each '\' read as '/';
//   3. component by component: the exact component if it is there, else the
//      first entry of its directory (in unsigned byte order) that equals it
//      ignoring case (ASCII's, and a national code page's own letters) and
//      trailing blanks and dots, no backtracking;
//   4. as 3 with each component also cut to 8.3;
//   5. with a code page other than 437 only: as 3, each entry's name on disk
//      (UTF-8, as Linux keeps it after an unpacking) decoded to the page.
// Names that would leave the manual are refused before any step: absolute
// ones, drive prefixes and '..' components; links leading outside are the
// source's to refuse.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "pc/failure.h"
#include "platform/sources/manual_source.h"

// How a name was found: 0 when as written, else these bits.
constexpr int FOUND_BACKSLASH = 1;  // '\' read as '/'
constexpr int FOUND_CASE = 2;       // ASCII case ignored
constexpr int FOUND_DOS_83 = 4;     // a component cut to 8.3
constexpr int FOUND_TRAILING = 8;   // trailing blanks and dots ignored
constexpr int FOUND_DECODED = 16;   // a name on disk read as UTF-8 in the code page

constexpr size_t MANUAL_PATH_SIZE = 4096;

struct manual_file {
    manual_source source;          // what member is open in
    source_member* member;         // open for reading, or null
    int found;                     // FOUND_* bits
    char path[MANUAL_PATH_SIZE];   // as found, relative to the manual's directory
    // Why it did not open, nothing known when it did: the lookup's own kinds
    // (not found, not a regular file, refused as absolute, drive, '..' or
    // leading outside, unreadable with the system's error), or a member the
    // source could not give with the source's own reason ("too large",
    // "encrypted", ...).
    failure failed;
};

// Looks name up in source and opens the regular file found: true with
// file->member open (the caller closes it through the source), else false;
// *file tells how it was found or why not.
bool dos_open(const manual_source& source, const char* name, manual_file* file);
// The same without opening: true when name leads to a regular file, whose
// path is then in file->path.
bool dos_find(const manual_source& source, const char* name, manual_file* file);
// The directory path names, by the steps for directories (2 to 4 as above,
// on a path whose backslashes are read as '/'): true with *directory, else
// false with *failed as the source answered (a file: "Not a directory").
bool dos_find_directory(const manual_source& source, const std::string& path, std::string* directory,
                        failure* failed);

// As a DOS file system compares names: case (ASCII's, and with a national
// code page its letters') and trailing blanks and dots do not count.
bool same_dos_name(std::string_view wanted, std::string_view entry);
// The name DOS would have stored: 8 characters before the first dot, 3 after it.
std::string cut_to_83(const std::string& component);

// The path found as the code page's text, for messages: a name on disk found
// by its UTF-8 (FOUND_DECODED) in the page's bytes, else the path itself.
std::string dos_path_in_page(const manual_file& file);

// Why file did not open, for messages: "missing", "not a regular file", ...,
// with the system's reason when there is one ("unreadable (Permission
// denied)"), an archive member's why it could not be unpacked.
failure manual_failure_reason(const manual_file* file);
// The file could not be given by its source (an archive's member that
// cannot be unpacked), as opposed to a name the lookup did not find or refused.
bool manual_failure_in_member(const manual_file& file);
// A file the system would not read, error its reason (0: none known).
failure unreadable_failure(int error);
