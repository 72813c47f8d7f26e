// Manuals below a DIR that holds none itself: on disk the directories up to
// three levels down that hold a catalogue, and the archives and images among
// the files of the directories visited that hold one (inside an archive or an
// image at any depth). Bounded in entries visited, files probed and manuals
// listed; names stay inside DIR (the directory source refuses the rest).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

constexpr size_t SHELF_ENTRIES_MAX = 10000;  // directory entries visited
constexpr size_t SHELF_PROBES_MAX = 1000;    // archives or images probed
constexpr size_t SHELF_MANUALS_MAX = 1000;   // manuals listed
constexpr int SHELF_DEPTH = 3;               // directory levels below DIR

// A manual found: its path from DIR, whose first on_disk bytes name files on
// disk (in the locale's encoding) and the rest members of an archive or image
// (in its code page).
struct shelf_found {
    std::string path;
    size_t on_disk;
    bool operator==(const shelf_found& other) const { return path == other.path && on_disk == other.on_disk; }
};

struct shelf_scan {
    std::vector<shelf_found> manuals;  // in unsigned byte order of path
    bool capped = false;   // more than SHELF_MANUALS_MAX were found
    bool stopped = false;  // the scan stopped at a bound, or was stopped
    size_t files = 0;      // directory entries visited
};

// Told of each entry visited (and of the manuals found so far): false stops
// the scan where it is.
struct shelf_scan_watch {
    bool (*go_on)(void* context, size_t files, size_t manuals);
    void* context;
};

// Scans DIR (a directory, an archive or an image; "." for the current
// directory). The manual in front is closed on return.
void scan_for_manuals(const char* dir, const shelf_scan_watch* watch, shelf_scan* scan);

// DIR + "/" + a path the scan found, as the manual's DIR to open.
std::string shelf_manual_dir(const char* dir, const std::string& path);
