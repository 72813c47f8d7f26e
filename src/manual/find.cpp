#include "manual/find.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "manual/catalogue.h"
#include "manual/chapter_model.h"
#include "manual/line_rules.h"
#include "manual/search.h"
#include "pc/cp437.h"
#include "pc/glyph_text.h"
#include "pc/text.h"

namespace {

constexpr char HIGHLIGHT_ON[] = "\x1b[1;31m";
constexpr char HIGHLIGHT_OFF[] = "\x1b[m";

// What is written of one line, and how many columns are left for it (cut to
// find_output.columns when that is set).
struct line_writer {
    FILE* out;
    bool cut;
    size_t columns_left;
};

void write_bytes(line_writer* w, const char* bytes, size_t length) {
    std::fwrite(bytes, 1, length, w->out);
}

// Bytes of the manual as their glyphs, as many as the columns left take.
void write_glyphs(line_writer* w, const char* bytes, size_t length) {
    if (w->cut) {
        if (length > w->columns_left) length = w->columns_left;
        w->columns_left -= length;
    }
    size_t plain = 0;  // the run of printable ASCII, which is its own glyph
    for (size_t i = 0; i < length; ++i) {
        unsigned char byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x20 && byte < 0x7F) continue;
        write_bytes(w, bytes + plain, i - plain);
        char utf8[4];
        write_bytes(w, utf8, cp437_to_utf8(byte, utf8));
        plain = i + 1;
    }
    write_bytes(w, bytes + plain, length - plain);
}

// Head text, already glyphs, that takes columns.
void write_head(line_writer* w, const std::string& head) {
    size_t columns = 0;
    for (char c : head) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (w->cut && columns >= w->columns_left) {
        // Not reached with terminal widths; cut bytes, not columns.
        write_bytes(w, head.data(), std::min(head.size(), w->columns_left));
        w->columns_left = 0;
        return;
    }
    write_bytes(w, head.data(), head.size());
    if (w->cut) w->columns_left -= columns;
}

// The label of the page last found, in glyphs, made once per page.
struct label_cursor {
    size_t page_break;  // the model's cursor: the page break of the line asked last
    size_t label_of;    // the page break whose label is in label; SIZE_MAX for none
    std::string label;
};

const std::string* label_for(label_cursor* c, const chapter_model* chapter, size_t line) {
    const char* label = chapter_page_label_onward(chapter, line, &c->page_break);
    if (label == nullptr) return nullptr;
    if (c->label_of != c->page_break) {
        c->label = glyph_text(label);
        c->label_of = c->page_break;
    }
    return &c->label;
}

// Writes the chapter's matching lines; true when there was one.
bool search_chapter(const std::string& path, char letter, const chapter_model* chapter, const text_search& search,
                    const find_output& output) {
    search_scan scan;
    search_scan_begin(&scan, &search, chapter, 0, chapter->line_count);
    label_cursor labels{LABEL_CURSOR_START, SIZE_MAX, std::string()};
    size_t needle_length = search.needle.size();
    std::string head;
    bool found = false;
    size_t line = 0;
    size_t occurrence = 0;
    while (search_next_line(&scan, &line, &occurrence)) {
        found = true;
        line_writer w{output.out, output.columns != 0, output.columns};
        head = path;
        head += ':';
        char number[24];
        std::snprintf(number, sizeof number, "%zu", line + 1);
        head += number;
        head += ": ";
        head += letter;
        if (const std::string* label = label_for(&labels, chapter, line)) {
            head += ' ';
            head += *label;
        }
        head += ": ";
        write_head(&w, head);
        const char* text = chapter_line_text(chapter, line);
        // The size less the line code (a line with no characters has none).
        size_t size = chapter_line_size(chapter, line);
        size_t length = size == 0 ? 0 : size - 1;
        if (output.highlight) {
            // The occurrences as the scan finds them, each highlighted.
            size_t written = 0;
            do {
                write_glyphs(&w, text + written, occurrence - written);
                if (w.cut && w.columns_left == 0) break;
                write_bytes(&w, HIGHLIGHT_ON, sizeof HIGHLIGHT_ON - 1);
                write_glyphs(&w, text + occurrence, needle_length);
                write_bytes(&w, HIGHLIGHT_OFF, sizeof HIGHLIGHT_OFF - 1);
                written = occurrence + needle_length;
            } while (search_next_in_line(&scan, &occurrence));
            if (written < length) write_glyphs(&w, text + written, length - written);
        } else {
            write_glyphs(&w, text, length);
        }
        write_bytes(&w, "\n", 1);
    }
    return found;
}

}  // namespace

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
    text_search search;
    bool ready = text_search_begin(&search, text);
    bool found = false;
    bool failed = false;
    for (int16_t i = 0; i < chapter_count; ++i) {
        manual_file file{};
        chapter_model chapter;
        if (!ready || !chapter_load(&chapter, chapter_table[i].file_name, &file)) {
            std::fputs(program_message(cannot_access_chapter(chapter_table[i].file_name, file)).c_str(), err);
            failed = true;
            continue;
        }
        std::string path = prefix + glyph_text(file.path);
        found |= search_chapter(path, static_cast<char>('A' + i), &chapter, search, output);
        chapter_free(&chapter);
    }
    text_search_end(&search);
    if (failed) return 2;
    return found ? 0 : 1;
}
