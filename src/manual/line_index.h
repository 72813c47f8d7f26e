// Searches over a chapter's line table that cost the same whatever the length of
// the chapter: the next shown line, the last shown line before a place, the next
// and the last page-break line. A small summary of the table answers them; when it cannot be
// allocated the same answers come from walking the table.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int LINE_MARK_LEVELS = 12;  // 64^12 lines is beyond any table

// One bit per line, with levels above that tell which words below are non-zero.
struct line_marks {
    size_t bit_count[LINE_MARK_LEVELS];
    uint64_t* words[LINE_MARK_LEVELS];
    int levels;
};

struct line_index {
    char* const* line_table;
    size_t line_count;
    void* block;  // the summary, null when the table is walked instead
    line_marks shown;
    line_marks page_breaks;
};

// C names, so that a fuzz target can wrap them at link time.
extern "C" {
void line_index_build(line_index* index, char* const* line_table, size_t line_count);
void line_index_free(line_index* index);
}

// The first shown line at or after from; line_count when there is none. A from
// at or past the table's end is given back unchanged.
size_t next_shown_line(const line_index* index, size_t from);
// The last shown line at or before at; -1 when there is none.
ptrdiff_t last_shown_line(const line_index* index, ptrdiff_t at);
// The first page-break line at or after from; line_count when there is none.
size_t next_page_break(const line_index* index, size_t from);
// The last page-break line at or before at; -1 when there is none.
ptrdiff_t last_page_break(const line_index* index, ptrdiff_t at);
