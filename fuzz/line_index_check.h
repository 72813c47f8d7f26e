// Checks the viewer's line searches over a line table against a plain walk of
// the table, with the summary and with the walk it falls back to.
#pragma once

#include <cstddef>
#include <vector>

// Asks next_shown_line, last_shown_line and next_page_break at each place in
// places (and at the table's ends) and aborts on the first wrong answer.
void check_line_index(char* const* line_table, size_t line_count, const std::vector<size_t>& places);
