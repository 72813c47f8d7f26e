// The lists of a screen (the search results, the shelf) move by a page as a
// chapter does.
#pragma once

#include <algorithm>
#include <cstddef>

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
