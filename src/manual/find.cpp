#include "manual/find.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <cwchar>

#include "manual/catalogue.h"
#include "manual/chapter_model.h"
#include "manual/line_rules.h"
#include "pc/cp437.h"
#include "pc/locale_text.h"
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
    locale_glyph_table glyphs;  // how each byte is written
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

// What is written goes out in pieces of about this size: a line of any length
// needs no copy of itself.
constexpr size_t OUTPUT_PIECE = 64 * 1024;

// Writes piece and empties it; false once the output has failed (its errno
// kept for the report).
bool put(std::string* piece, const find_output& output) {
    errno = 0;
    bool ok = (piece->empty() || std::fwrite(piece->data(), 1, piece->size(), output.out) == piece->size()) &&
              std::ferror(output.out) == 0;
    piece->clear();
    if (!ok && output.write_error != nullptr) *output.write_error = errno != 0 ? errno : EIO;
    return ok;
}

// Writes head, then the line's whole text in glyphs (never cut: a terminal
// wraps it), its occurrences of the needle highlighted. False when the output
// failed.
bool write_line(const std::string& head, const char* text, const search_text& search, const find_output& output) {
    const std::string& needle = search.needle;
    std::string piece = head;
    size_t length = std::strlen(text);
    size_t highlight_end = 0;  // offset just past the occurrence being highlighted
    bool on = false;
    for (size_t i = 0; i < length; ++i) {
        if (output.highlight && !on && i >= highlight_end && i + needle.size() <= length &&
            folded_match_at(text + i, needle)) {
            piece += HIGHLIGHT_ON;
            on = true;
            highlight_end = i + needle.size();
        }
        piece += search.glyphs.of[static_cast<unsigned char>(text[i])];
        if (on && i + 1 == highlight_end) {
            piece += HIGHLIGHT_OFF;
            on = false;
        }
        if (piece.size() >= OUTPUT_PIECE && !put(&piece, output)) return false;
    }
    if (on) piece += HIGHLIGHT_OFF;
    piece += '\n';
    return put(&piece, output);
}

// Writes the chapter's matching lines; true when there was one. *failed when
// the output failed: the search stops there.
bool search_chapter(const std::string& path, char letter, const chapter_model* chapter, const search_text& search,
                    const find_output& output, bool* failed) {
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
            head += locale_glyphs(label);
        }
        head += ": ";
        found = true;
        if (!write_line(head, line_text(line), search, output)) {
            *failed = true;
            return found;
        }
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
    locale_glyph_table_fill(&search.glyphs);
    std::string typed_prefix = locale_typed(prefix);
    bool output_failed = false;
    bool found = false;
    bool failed = false;
    for (int16_t i = 0; i < chapter_count && !output_failed; ++i) {
        manual_file file{};
        chapter_model chapter;
        if (search.window == nullptr || !chapter_load(&chapter, chapter_table[i].file_name, &file)) {
            std::fputs(program_message(cannot_access_chapter(chapter_table[i].file_name, file)).c_str(), err);
            failed = true;
            continue;
        }
        std::string path = typed_prefix + locale_glyphs(file.path);
        found |= search_chapter(path, static_cast<char>('A' + i), &chapter, search, output, &output_failed);
        chapter_free(&chapter);
    }
    heap_free(search.window);
    if (failed || output_failed) return 2;
    return found ? 0 : 1;
}
