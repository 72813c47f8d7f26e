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
