// The shelf: several manuals found below DIR, one row each, to pick one from.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct shelf_entry {
    std::string path;  // relative to DIR, as code page glyphs
    int chapters;      // entries of its catalogue; SHELF_UNREADABLE when it cannot be read
};

constexpr int SHELF_UNREADABLE = -1;
constexpr size_t SHELF_ROWS = 20;

struct shelf {
    std::string dir_shown;  // DIR as typed, "." when none was given
    std::vector<shelf_entry> entries;  // in unsigned byte order of path
    bool capped;    // more manuals were found than are listed
    bool stopped;   // the scan stopped at one of its bounds
};

enum shelf_action { SHELF_OPEN, SHELF_SEARCH, SHELF_QUIT };

struct shelf_choice {
    shelf_action action;
    size_t entry;  // with SHELF_OPEN: the manual to open
};

// The shelf's letter of an entry (A..Z without Q), or 0 past the 25th.
char shelf_letter(size_t entry);

// Draws the shelf with the highlight on *current and reads keys until a manual
// is opened, a search is asked for, or the shelf is left; *current follows the
// highlight.
shelf_choice run_shelf_screen(const shelf& manuals, size_t* current);
