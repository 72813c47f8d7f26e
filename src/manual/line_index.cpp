/*
 * Builds two layered bitmaps over a chapter's lines, one for shown lines and one for page breaks,
 * and answers next/last queries from them. The bottom level has a bit per line, and each bit above
 * says whether one word below is non-zero, so a search climbs past empty stretches and comes back
 * down. Both bitmaps share one heap block. While that block is null, the queries test the lines
 * one by one, so line_index_build must run before any query, but its allocation may fail.
 */
#include "manual/line_index.h"

#include <cstring>

#include "manual/line_rules.h"
#include "platform/heap/heap.h"

namespace {

constexpr size_t NONE = SIZE_MAX;
constexpr size_t WORD_BITS = 64;

// Rounds up: 65 bits take 2 words, 64 take 1 and 0 take none.
size_t words_for(size_t bits) { return (bits + WORD_BITS - 1) / WORD_BITS; }

// Lays out the levels for bits lines; returns the words they take.
size_t plan_marks(line_marks* marks, size_t bits) {
    // For 5000 lines the levels take 79, 2 and 1 words, so three levels and 82 words in total.
    size_t total = 0;
    marks->levels = 0;
    for (;;) {
        marks->bit_count[marks->levels] = bits;
        size_t words = words_for(bits);
        total += words;
        marks->levels++;
        if (words <= 1 || marks->levels == LINE_MARK_LEVELS) break;
        bits = words;
    }
    return total;
}

// Returns the first word after these levels, which is where the second bitmap starts.
uint64_t* place_marks(line_marks* marks, uint64_t* storage) {
    for (int level = 0; level < marks->levels; ++level) {
        marks->words[level] = storage;
        storage += words_for(marks->bit_count[level]);
    }
    return storage;
}

void set_bit(uint64_t* words, size_t bit) { words[bit / WORD_BITS] |= uint64_t{1} << (bit % WORD_BITS); }

// Goes upwards because each level is read from the one below; the bottom level must be complete
// and the upper ones still zero.
void summarise_levels(line_marks* marks) {
    for (int level = 1; level < marks->levels; ++level) {
        const uint64_t* below = marks->words[level - 1];
        for (size_t word = 0; word < marks->bit_count[level]; ++word) {
            if (below[word] != 0) set_bit(marks->words[level], word);
        }
    }
}

// The builtins are undefined for zero, so callers pass only words known to have a bit set.
size_t lowest_bit(uint64_t word) { return static_cast<size_t>(__builtin_ctzll(word)); }
size_t highest_bit(uint64_t word) { return WORD_BITS - 1 - static_cast<size_t>(__builtin_clzll(word)); }

size_t next_set(const line_marks* marks, int level, size_t from) {
    if (from >= marks->bit_count[level]) return NONE;
    size_t word = from / WORD_BITS;
    // Masks off the bits before from, so that from itself can still match.
    uint64_t bits = marks->words[level][word] & (~uint64_t{0} << (from % WORD_BITS));
    if (bits != 0) return word * WORD_BITS + lowest_bit(bits);
    if (level + 1 == marks->levels) return NONE;
    size_t next_word = next_set(marks, level + 1, word + 1);
    if (next_word == NONE) return NONE;
    return next_word * WORD_BITS + lowest_bit(marks->words[level][next_word]);
}

size_t last_set(const line_marks* marks, int level, size_t at) {
    if (at == NONE) return NONE;
    if (at >= marks->bit_count[level]) {
        if (marks->bit_count[level] == 0) return NONE;
        at = marks->bit_count[level] - 1;
    }
    size_t word = at / WORD_BITS;
    size_t offset = at % WORD_BITS;
    // Keeps bits 0 to offset. Offset 63 is a separate case because shifting by 64 is undefined.
    uint64_t mask = offset == WORD_BITS - 1 ? ~uint64_t{0} : (uint64_t{1} << (offset + 1)) - 1;
    uint64_t bits = marks->words[level][word] & mask;
    if (bits != 0) return word * WORD_BITS + highest_bit(bits);
    // At word 0 nothing lies before, and word - 1 would wrap round.
    if (level + 1 == marks->levels || word == 0) return NONE;
    size_t previous_word = last_set(marks, level + 1, word - 1);
    if (previous_word == NONE) return NONE;
    return previous_word * WORD_BITS + highest_bit(marks->words[level][previous_word]);
}

}  // namespace

// Keeps the table's pointer without copying it, so the table must outlive the index.
void line_index_build(line_index* index, char* const* line_table, size_t line_count) {
    index->line_table = line_table;
    index->line_count = line_count;
    size_t words = plan_marks(&index->shown, line_count) + plan_marks(&index->page_breaks, line_count);
    index->block = heap_alloc(words * sizeof(uint64_t));
    if (index->block == nullptr) return;
    std::memset(index->block, 0, words * sizeof(uint64_t));
    uint64_t* storage = static_cast<uint64_t*>(index->block);
    storage = place_marks(&index->shown, storage);
    place_marks(&index->page_breaks, storage);
    for (size_t i = 0; i < line_count; ++i) {
        if (is_shown_line(line_table[i])) set_bit(index->shown.words[0], i);
        if (is_page_break_line(line_table[i])) set_bit(index->page_breaks.words[0], i);
    }
    summarise_levels(&index->shown);
    summarise_levels(&index->page_breaks);
}

void line_index_free(line_index* index) {
    heap_free(index->block);
    // A null block sends later queries back to walking the table.
    index->block = nullptr;
}

size_t next_shown_line(const line_index* index, size_t from) {
    if (from >= index->line_count) return from;
    if (index->block == nullptr) {
        while (from < index->line_count && !is_shown_line(index->line_table[from])) from++;
        return from;
    }
    size_t found = next_set(&index->shown, 0, from);
    return found == NONE ? index->line_count : found;
}

namespace {

// The walk's test for the marks asked: shown lines, or page-break lines.
bool is_marked(const line_index* index, const line_marks* marks, const char* line) {
    // Told apart by address, so marks must point into this same index.
    return marks == &index->page_breaks ? is_page_break_line(line) : is_shown_line(line);
}

ptrdiff_t last_marked(const line_index* index, const line_marks* marks, ptrdiff_t at) {
    if (at < 0 || index->line_count == 0) return -1;
    // A place past the end counts as the last line.
    if (static_cast<size_t>(at) >= index->line_count) at = static_cast<ptrdiff_t>(index->line_count) - 1;
    if (index->block == nullptr) {
        while (at >= 0 && !is_marked(index, marks, index->line_table[at])) at--;
        return at;
    }
    size_t found = last_set(marks, 0, static_cast<size_t>(at));
    return found == NONE ? -1 : static_cast<ptrdiff_t>(found);
}

}  // namespace

ptrdiff_t last_shown_line(const line_index* index, ptrdiff_t at) {
    return last_marked(index, &index->shown, at);
}

ptrdiff_t last_page_break(const line_index* index, ptrdiff_t at) {
    return last_marked(index, &index->page_breaks, at);
}

size_t next_page_break(const line_index* index, size_t from) {
    if (from >= index->line_count) return index->line_count;
    if (index->block == nullptr) {
        while (from < index->line_count && !is_page_break_line(index->line_table[from])) from++;
        return from;
    }
    size_t found = next_set(&index->page_breaks, 0, from);
    return found == NONE ? index->line_count : found;
}
