// The list screens (the search results, the shelf): their frame, the rows past
// the list's end, and moving by a page as a chapter does.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

// Cleared in the title scheme: heading centred on row 1, counts from column 3
// of row 2, rules on rows 3 and 24, the key line centred on row 25.
void draw_list_frame(const std::string& heading, const std::string& counts, const char* key_line);

// A row past the list's last entry (the list moved on as a page does): the
// screen's ground.
void blank_list_row(int row);

// text cut from its left with "..." so that it takes at most max bytes.
std::string cut_from_left(const std::string& text, size_t max);

// PgDn and PgUp: the list moves rows as a chapter's page moves (on as far as
// the last entry at the top, back as far as the first), the highlight keeping
// its row; where the list cannot move the whole page back, or the row would
// fall past the last entry, the highlight goes to that end.
inline void list_page_move(bool down, size_t last, size_t rows, size_t* first, size_t* current) {
    size_t row = *current - *first;
    if (down) {
        *first = std::min(last, *first + rows);
        *current = std::min(last, *first + row);
    } else if (*first < rows) {
        *first = 0;
        *current = 0;
    } else {
        *first -= rows;
        *current = *first + row;
    }
}
