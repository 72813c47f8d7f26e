#include "manual/find.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <cwchar>

#include "manual/catalogue.h"
#include "manual/chapter_model.h"
#include "manual/line_rules.h"
#include "pc/cp437.h"
#include "pc/glyph_text.h"
#include "pc/text.h"
#include "platform/heap.h"

namespace {

constexpr char HIGHLIGHT_ON[] = "\x1b[1;31m";
constexpr char HIGHLIGHT_OFF[] = "\x1b[m";

bool has_paired_high_letter(const std::string& text) {
    for (char c : text) {
        if (cp437_has_high_case_pair(static_cast<unsigned char>(c))) return true;
    }
    return false;
}

// The text with its case folded into out. Only ASCII letters need folding when
// the needle has no other letter of a pair: a loop the compiler vectorises.
void fold_text(const char* text, size_t length, bool all_pairs, char* out) {
    if (all_pairs) {
        for (size_t i = 0; i < length; ++i) out[i] = static_cast<char>(cp437_lower(static_cast<unsigned char>(text[i])));
        return;
    }
    for (size_t i = 0; i < length; ++i) out[i] = ascii_lower(text[i]);
}

// The needle, its case folded, and a window of the chapter's text folded the
// same way: small enough to stay in the cache, reused for every chapter.
constexpr size_t WINDOW_SIZE = 64 * 1024;
struct search_text {
    std::string needle;
    bool all_pairs;  // the needle has a letter of a code page 437 pair
    char* window;    // WINDOW_SIZE + needle's length bytes
    size_t window_size;
};

bool folded_match_at(const char* text, const std::string& needle) {
    for (size_t i = 0; i < needle.size(); ++i) {
        if (cp437_lower(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(needle[i])) return false;
    }
    return true;
}

size_t line_start(const chapter_model* chapter, size_t line) {
    return static_cast<size_t>(chapter->line_table[line] - chapter->chapter_text);
}

// The line holding offset at, from line on.
size_t line_holding(const chapter_model* chapter, size_t line, size_t at) {
    while (line + 1 < chapter->line_count && line_start(chapter, line + 1) <= at) line++;
    return line;
}

void append_glyph(std::string* out, unsigned char byte) {
    char utf8[4];
    out->append(utf8, cp437_to_utf8(byte, utf8));
}

// The line's text in glyphs after head, its occurrences of needle highlighted,
// the whole cut to output.columns when that is set.
std::string output_line(const std::string& head, const char* text, const std::string& needle,
                        const find_output& output) {
    std::string out = head;
    size_t columns = 0;
    for (char c : head) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    size_t length = std::strlen(text);
    size_t highlight_end = 0;  // offset just past the occurrence being highlighted
    bool on = false;
    for (size_t i = 0; i < length; ++i) {
        if (output.columns != 0 && columns >= output.columns) break;
        if (output.highlight && !on && i >= highlight_end && i + needle.size() <= length &&
            folded_match_at(text + i, needle)) {
            out += HIGHLIGHT_ON;
            on = true;
            highlight_end = i + needle.size();
        }
        append_glyph(&out, static_cast<unsigned char>(text[i]));
        columns++;
        if (on && i + 1 == highlight_end) {
            out += HIGHLIGHT_OFF;
            on = false;
        }
    }
    if (on) out += HIGHLIGHT_OFF;
    out += '\n';
    return out;
}

// Writes the chapter's matching lines; true when there was one.
bool search_chapter(const std::string& path, char letter, const chapter_model* chapter, const search_text& search,
                    const find_output& output) {
    size_t count = chapter->line_count;
    if (count == 0) return false;
    // The table points into the text, whose line ends are string ends now: the
    // text runs from the first line to the end of the last.
    const char* text = chapter->chapter_text;
    size_t length = line_start(chapter, count - 1) + chapter_line_size(chapter, count - 1);
    const std::string& needle = search.needle;
    size_t line_number = 0;  // the line the search stands in
    size_t label_cursor = LABEL_CURSOR_START;
    bool found = false;
    size_t from = 0;
    size_t window_start = 0;  // the window holds text[window_start, window_end) folded
    size_t window_end = 0;
    while (from + needle.size() <= length) {
        if (from < window_start || from + needle.size() > window_end) {
            window_start = from;
            window_end = std::min(length, from + search.window_size);
            fold_text(text + window_start, window_end - window_start, search.all_pairs, search.window);
        }
        const char* folded_from = search.window + (from - window_start);
        const char* hit =
            static_cast<const char*>(memmem(folded_from, window_end - from, needle.data(), needle.size()));
        if (hit == nullptr) {
            if (window_end == length) break;
            // The next window overlaps this one by all but one byte of the needle.
            from = window_end - needle.size() + 1;
            continue;
        }
        size_t at = window_start + static_cast<size_t>(hit - search.window);
        line_number = line_holding(chapter, line_number, at);
        const char* line = chapter->line_table[line_number];
        size_t start = line_start(chapter, line_number);
        if (!shows_text(line) || at == start) {
            // Not in a shown text: the line's code, a hidden line, a page label.
            from = shows_text(line) ? at + 1 : start + std::strlen(line) + 1;
            continue;
        }
        // Appended, not added: GCC 12 warns wrongly on " " + std::string at -O3.
        std::string head = path;
        head += ':';
        head += std::to_string(line_number + 1);
        head += ": ";
        head += letter;
        if (const char* label = chapter_page_label_onward(chapter, line_number, &label_cursor)) {
            head += ' ';
            head += glyph_text(label);
        }
        head += ": ";
        std::fputs(output_line(head, line_text(line), needle, output).c_str(), output.out);
        found = true;
        from = start + std::strlen(line) + 1;
    }
    return found;
}

}  // namespace

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (cp437_lower(static_cast<unsigned char>(a[i])) != cp437_lower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

bool cp437_from_locale(std::string_view typed, std::string* cp437, std::string* bad) {
    cp437->clear();
    bad->clear();
    std::mbstate_t state{};
    for (size_t i = 0; i < typed.size();) {
        wchar_t wide = 0;
        size_t length = std::mbrtowc(&wide, typed.data() + i, typed.size() - i, &state);
        if (length == static_cast<size_t>(-1) || length == static_cast<size_t>(-2) || length == 0) return false;
        int byte = cp437_byte_for(static_cast<char32_t>(wide));
        if (byte < 0) {
            *bad = std::string(typed.substr(i, length));
            return false;
        }
        cp437->push_back(static_cast<char>(byte));
        i += length;
    }
    return true;
}

int find_in_manual(const std::string& prefix, const std::string& text, const find_output& output, FILE* err) {
    search_text search;
    for (char c : text) search.needle.push_back(static_cast<char>(cp437_lower(static_cast<unsigned char>(c))));
    search.all_pairs = has_paired_high_letter(text);
    search.window_size = WINDOW_SIZE + search.needle.size();
    search.window = static_cast<char*>(heap_alloc(search.window_size));
    bool found = false;
    bool failed = false;
    for (int16_t i = 0; i < chapter_count; ++i) {
        manual_file file{};
        chapter_model chapter;
        if (search.window == nullptr || !chapter_load(&chapter, chapter_table[i].file_name, &file)) {
            std::fputs(program_message(cannot_access_chapter(chapter_table[i].file_name, file)).c_str(), err);
            failed = true;
            continue;
        }
        // A search that runs out of memory in a chapter says so and goes on.
        try {
            std::string path = prefix + glyph_text(file.path);
            found |= search_chapter(path, static_cast<char>('A' + i), &chapter, search, output);
        } catch (const std::bad_alloc&) {
            std::fputs("tarvix-manual: out of memory\n", err);
            failed = true;
        }
        chapter_free(&chapter);
    }
    heap_free(search.window);
    if (failed) return 2;
    return found ? 0 : 1;
}
