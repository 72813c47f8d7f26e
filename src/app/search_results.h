// The menu's search: every shown line of the manual that holds a text, in
// catalogue order, on a results screen of twenty lines a page, each opening the
// viewer there.
#pragma once

#include <cstdint>
#include <string>

constexpr size_t SEARCH_RESULTS_MAX = 10000;

// Searches the manual for text (code page 437, not empty) and runs the results
// screen until Esc; "Not found" instead when no line holds it. Returns the
// chapter of the last result opened, or -1 when none was.
int16_t run_search_results(const std::string& text);

// The same over every manual of a shelf (none open): each manual's catalogue
// is read while it is searched and while a result of it is opened. dirs: each
// manual as DIR names it; shown: its path as the shelf shows it.
#include <vector>
struct search_shelf {
    std::vector<std::string> dirs;
    std::vector<std::string> shown;
};
void run_shelf_search_results(const std::string& text, const search_shelf& shelf);
