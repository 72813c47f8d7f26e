#include "manual/search.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "manual/line_rules.h"
#include "pc/code_page.h"
#include "pc/text.h"
#include "platform/heap/heap.h"

namespace {

unsigned char fold(char c) { return page_fold(static_cast<unsigned char>(c)); }

// A letter with a case: ASCII's, or one of the code page's own.
bool has_case(unsigned char byte) { return code_page_in_use().has_case[byte]; }

// The window for a needle with a letter whose case goes beyond ASCII's pairs.
void fold_text(const char* text, size_t length, char* out) {
    const unsigned char* table = code_page_in_use().fold.data();
    for (size_t i = 0; i < length; ++i) out[i] = static_cast<char>(table[static_cast<unsigned char>(text[i])]);
}

// Sixteen bytes at a time, as GCC's vector extension gives them on any machine.
typedef unsigned char byte_block __attribute__((vector_size(16)));
constexpr size_t BLOCK = sizeof(byte_block);

byte_block load_block(const char* at) {
    byte_block block;
    std::memcpy(&block, at, BLOCK);
    return block;
}

// ascii_lower for sixteen bytes at once.
byte_block fold_ascii_block(byte_block block) {
    byte_block capital = (block - static_cast<unsigned char>('A')) < static_cast<unsigned char>(26);
    return block + (capital & static_cast<unsigned char>('a' - 'A'));
}

bool ascii_folded_match_at(const char* text, const std::string& needle, size_t from) {
    for (size_t i = from; i < needle.size(); ++i) {
        if (ascii_lower(text[i]) != needle[i]) return false;
    }
    return true;
}

// The first occurrence in text[from, limit) of a needle whose only letters
// with a case are ASCII ones: its first and last bytes looked for in blocks,
// folded on the way, the bytes between compared where both match.
size_t find_ascii_folded(const char* text, size_t from, size_t limit, const std::string& needle) {
    size_t n = needle.size();
    byte_block first = byte_block{} + static_cast<unsigned char>(needle[0]);
    byte_block last = byte_block{} + static_cast<unsigned char>(needle[n - 1]);
    size_t at = from;
    for (; at + n - 1 + BLOCK <= limit; at += BLOCK) {
        byte_block both = (fold_ascii_block(load_block(text + at)) == first) &
                          (fold_ascii_block(load_block(text + at + n - 1)) == last);
        uint64_t halves[2];
        std::memcpy(halves, &both, sizeof halves);
        if ((halves[0] | halves[1]) == 0) continue;
        for (size_t k = 0; k < BLOCK; ++k) {
            if (both[k] != 0 && ascii_folded_match_at(text + at + k, needle, 1)) return at + k;
        }
    }
    for (; at + n <= limit; ++at) {
        if (ascii_folded_match_at(text + at, needle, 0)) return at;
    }
    return SIZE_MAX;
}

// Small enough to stay in the cache, large enough that memmem runs long.
constexpr size_t WINDOW_SIZE = 64 * 1024;
constexpr size_t NONE = SIZE_MAX;

size_t offset_of(const search_scan* scan, size_t line) {
    return line < scan->chapter->line_count ? static_cast<size_t>(scan->chapter->line_table[line] - scan->text)
                                            : scan->length;
}

// The first occurrence at or after from that ends by limit, or NONE.
size_t find_from(search_scan* scan, size_t from, size_t limit) {
    const text_search* search = scan->search;
    const std::string& needle = search->needle;
    size_t n = needle.size();
    if (from + n > limit) return NONE;
    if (!search->any_case) {
        // Nothing to fold: the text itself is searched.
        const void* hit = memmem(scan->text + from, limit - from, needle.data(), n);
        return hit == nullptr ? NONE : static_cast<size_t>(static_cast<const char*>(hit) - scan->text);
    }
    if (!search->all_pairs) return find_ascii_folded(scan->text, from, limit, needle);
    while (from + n <= limit) {
        if (from < scan->window_start || from + n > scan->window_end) {
            scan->window_start = from;
            scan->window_end = std::min(scan->length, from + search->window_size);
            fold_text(scan->text + from, scan->window_end - from, search->window);
        }
        size_t stop = std::min(scan->window_end, limit);
        const char* folded = search->window + (from - scan->window_start);
        const void* hit = memmem(folded, stop - from, needle.data(), n);
        if (hit != nullptr) return scan->window_start + static_cast<size_t>(static_cast<const char*>(hit) - search->window);
        if (stop == limit) return NONE;
        // The next window overlaps this one by all but one byte of the needle.
        from = scan->window_end - n + 1;
    }
    return NONE;
}

// The line holding offset at, at or after line from (hits only move forward).
size_t line_of(const search_scan* scan, size_t from, size_t at) {
    const char* place = scan->text + at;
    // The last line that starts at or before place.
    size_t low = from;
    size_t high = scan->chapter->line_count;
    while (high - low > 1) {
        size_t middle = low + (high - low) / 2;
        if (scan->chapter->line_table[middle] <= place) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return low;
}

// Where the line's string end is.
size_t line_end_of(const search_scan* scan, size_t line) {
    // The last line's size is the scan's length, found once.
    if (line + 1 == scan->chapter->line_count) return scan->length;
    return offset_of(scan, line) + chapter_line_size(scan->chapter, line);
}

}  // namespace

bool text_search_begin(text_search* search, std::string_view text) {
    search->needle.clear();
    search->all_pairs = false;
    search->any_case = false;
    search->window = nullptr;
    search->window_size = 0;
    if (text.empty()) return false;
    search->any_case = false;
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        search->needle.push_back(static_cast<char>(fold(c)));
        search->any_case |= has_case(byte);
        search->all_pairs |= code_page_in_use().beyond_ascii[byte];
    }
    // Only the code page's own pairs need the folded window.
    if (!search->all_pairs) return true;
    search->window_size = WINDOW_SIZE + search->needle.size();
    search->window = static_cast<char*>(heap_alloc(search->window_size));
    return search->window != nullptr;
}

void text_search_end(text_search* search) {
    heap_free(search->window);
    search->window = nullptr;
}

void search_scan_begin(search_scan* scan, const text_search* search, const chapter_model* chapter, size_t first_line,
                       size_t end_line) {
    size_t count = chapter->line_count;
    scan->search = search;
    scan->chapter = chapter;
    scan->text = count > 0 ? chapter->line_table[0] : "";
    scan->length = 0;
    if (count > 0) scan->length = offset_of(scan, count - 1) + chapter_line_size(chapter, count - 1);
    scan->at = offset_of(scan, std::min(first_line, count));
    scan->window_start = 0;
    scan->window_end = 0;
    scan->line = std::min(first_line, count == 0 ? 0 : count - 1);
    scan->line_end = NONE;
    search_scan_limit(scan, end_line);
}

void search_scan_limit(search_scan* scan, size_t end_line) {
    scan->end = offset_of(scan, std::min(end_line, scan->chapter->line_count));
}

bool search_next_line(search_scan* scan, size_t* line, size_t* occurrence) {
    size_t n = scan->search->needle.size();
    if (scan->line_end != NONE) {
        // The rest of the line given last is not searched again.
        scan->at = std::max(scan->at, scan->line_end + 1);
        scan->line_end = NONE;
    }
    while (scan->at + n <= scan->end) {
        size_t hit = find_from(scan, scan->at, scan->end);
        if (hit == NONE) {
            scan->at = scan->end;
            return false;
        }
        size_t found = line_of(scan, scan->line, hit);
        scan->line = found;
        const char* text_line = scan->chapter->line_table[found];
        size_t start = offset_of(scan, found);
        if (!shows_text(text_line)) {
            scan->at = line_end_of(scan, found) + 1;
            continue;
        }
        // No byte 0 in the needle: a hit at a line's start is on its code.
        if (hit == start) {
            scan->at = hit + 1;
            continue;
        }
        scan->line_end = line_end_of(scan, found);
        scan->at = hit + n;
        *line = found;
        *occurrence = hit - start - 1;
        return true;
    }
    return false;
}

bool search_next_in_line(search_scan* scan, size_t* occurrence) {
    if (scan->line_end == NONE) return false;
    size_t hit = find_from(scan, scan->at, std::min(scan->line_end, scan->end));
    if (hit == NONE) {
        scan->at = scan->line_end + 1;
        scan->line_end = NONE;
        return false;
    }
    scan->at = hit + scan->search->needle.size();
    *occurrence = hit - offset_of(scan, scan->line) - 1;
    return true;
}

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}
