#include "manual/find.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <cwchar>

#include "manual/catalogue.h"
#include "manual/chapter_model.h"
#include "manual/line_rules.h"
#include "manual/search.h"
#include "manual/manual_files.h"
#include "pc/code_page_text.h"
#include "pc/locale_text.h"
#include "pc/text.h"
#include "pc/words.h"

namespace {

constexpr char HIGHLIGHT_ON[] = "\x1b[1;31m";
constexpr char HIGHLIGHT_OFF[] = "\x1b[m";

// How the manual's bytes are written in the locale.
struct glyph_output {
    locale_glyph_table glyphs;  // how each byte is written
};

// What is written goes out in pieces of about this size: a line of any length
// needs no copy of itself.
constexpr size_t OUTPUT_PIECE = 64 * 1024;

// One line on its way out, whole (never cut: a terminal wraps it): the piece
// not yet written.
struct line_writer {
    const find_output* output;
    const glyph_output* glyphs;
    std::string piece;
    bool failed;
};

// Writes the piece and empties it; false once the output has failed (its
// errno kept for the report).
bool put(line_writer* w) {
    if (w->failed) return false;
    errno = 0;
    const find_output& output = *w->output;
    bool ok = (w->piece.empty() || std::fwrite(w->piece.data(), 1, w->piece.size(), output.out) == w->piece.size()) &&
              std::ferror(output.out) == 0;
    w->piece.clear();
    // A stream that failed with errno 0 had a write take nothing.
    if (!ok && output.write_failed != nullptr) *output.write_failed = write_failure(nullptr, nullptr, errno);
    w->failed = !ok;
    return ok;
}

void add_raw(line_writer* w, const char* text) {
    w->piece += text;
    if (w->piece.size() >= OUTPUT_PIECE) put(w);
}

// Bytes of the manual as their glyphs.
void add_glyphs(line_writer* w, const char* bytes, size_t length) {
    for (size_t i = 0; i < length && !w->failed; ++i) {
        w->piece += w->glyphs->glyphs.of[static_cast<unsigned char>(bytes[i])];
        if (w->piece.size() >= OUTPUT_PIECE) put(w);
    }
}

// The label of the page last found, in the locale's glyphs, made once per page.
struct label_cursor {
    size_t page_break;  // the model's cursor: the page break of the line asked last
    size_t label_of;    // the page break whose label is in label; SIZE_MAX for none
    std::string label;
};

const std::string* label_for(label_cursor* c, const chapter_model* chapter, size_t line) {
    const char* label = chapter_page_label_onward(chapter, line, &c->page_break);
    if (label == nullptr) return nullptr;
    if (c->label_of != c->page_break) {
        c->label = locale_glyphs(label);
        c->label_of = c->page_break;
    }
    return &c->label;
}

// Writes the chapter's matching lines; true when there was one. *failed when
// the output failed: the search stops there.
bool search_chapter(const std::string& path, char letter, const chapter_model* chapter, const text_search& search,
                    const glyph_output& glyphs, const find_output& output, bool* failed) {
    search_scan scan;
    search_scan_begin(&scan, &search, chapter, 0, chapter->line_count);
    label_cursor labels{LABEL_CURSOR_START, SIZE_MAX, std::string()};
    size_t needle_length = search.needle.size();
    line_writer w{&output, &glyphs, std::string(), false};
    bool found = false;
    size_t line = 0;
    size_t occurrence = 0;
    while (search_next_line(&scan, &line, &occurrence)) {
        found = true;
        // Appended, not added: GCC 12 warns wrongly on " " + std::string at -O3.
        w.piece = path;
        w.piece += ':';
        char number[24];
        std::snprintf(number, sizeof number, "%zu", line + 1);
        w.piece += number;
        w.piece += ": ";
        w.piece += letter;
        if (const std::string* label = label_for(&labels, chapter, line)) {
            w.piece += ' ';
            w.piece += *label;
        }
        w.piece += ": ";
        const char* text = chapter_line_text(chapter, line);
        // The size less the line code (a line with no characters has none).
        size_t size = chapter_line_size(chapter, line);
        size_t length = size == 0 ? 0 : size - 1;
        if (output.highlight) {
            // The occurrences as the scan finds them, each highlighted.
            size_t written = 0;
            do {
                add_glyphs(&w, text + written, occurrence - written);
                add_raw(&w, HIGHLIGHT_ON);
                add_glyphs(&w, text + occurrence, needle_length);
                add_raw(&w, HIGHLIGHT_OFF);
                written = occurrence + needle_length;
            } while (search_next_in_line(&scan, &occurrence));
            if (written < length) add_glyphs(&w, text + written, length - written);
        } else {
            add_glyphs(&w, text, length);
        }
        w.piece += '\n';
        if (!put(&w)) {
            *failed = true;
            return found;
        }
    }
    return found;
}

}  // namespace

bool cp437_from_locale(std::string_view typed, std::string* cp437, std::string* bad) {
    cp437->assign(typed.size(), '\0');
    bad->clear();
    code_page_stop stop;
    cp437->resize(text_to_code_page(typed, TEXT_LOCALE, MISSING_STOPS, cp437->data(), cp437->size(), &stop));
    if (!stop.stopped) return true;
    if (!stop.undecodable) *bad = std::string(typed.substr(stop.at, stop.length));
    return false;
}

find_result find_in_manual(const std::string& prefix, const std::string& text, const find_output& output,
                           message_report report) {
    text_search search;
    bool ready = text_search_begin(&search, text);
    glyph_output glyphs;
    locale_glyph_table_fill(&glyphs.glyphs);
    std::string typed_prefix = locale_typed(prefix);
    bool output_failed = false;
    bool found = false;
    bool failed = false;
    // An archive's chapters are unpacked one ahead of the one searched.
    const char* names[MAX_CHAPTERS];
    for (int16_t i = 0; i < chapter_count; ++i) names[i] = chapter_table[i].file_name;
    if (ready) manual_plan_opens(names, static_cast<size_t>(chapter_count));
    for (int16_t i = 0; i < chapter_count && !output_failed; ++i) {
        manual_file file{};
        chapter_model chapter;
        if (!ready || !chapter_load(&chapter, chapter_table[i].file_name, &file)) {
            report(cannot_access_chapter(chapter_table[i].file_name, file));
            failed = true;
            continue;
        }
        // A search that runs out of memory in a chapter says so and goes on.
        try {
            std::string path = typed_prefix + locale_glyphs(dos_path_in_page(file));
            found |= search_chapter(path, chapter_letter(i), &chapter, search, glyphs, output, &output_failed);
        } catch (const std::bad_alloc&) {
            report(failure_kind_words(FAILURE_OUT_OF_MEMORY));
            failed = true;
        }
        chapter_free(&chapter);
    }
    manual_plan_opens(nullptr, 0);
    text_search_end(&search);
    if (failed || output_failed) return FIND_INCOMPLETE;
    return found ? FIND_FOUND : FIND_NOTHING;
}
