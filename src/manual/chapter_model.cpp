#include "manual/chapter_model.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "manual/chapter_text.h"
#include "pc/locale_text.h"
#include "pc/printer_page.h"
#include "platform/heap.h"

bool chapter_from_text(chapter_model* chapter, char* chapter_text) {
    *chapter = chapter_model{};
    size_t line_count = 0;
    char** table = split_lines(chapter_text, &line_count);
    if (table == nullptr) return false;
    chapter->chapter_text = chapter_text;
    chapter->line_table = table;
    chapter->line_count = line_count;
    chapter->index.line_table = table;
    chapter->index.line_count = line_count;
    return true;
}

void chapter_index_lines(chapter_model* chapter) {
    if (chapter->index.block != nullptr) return;
    // Without memory for its summary the index walks the table instead.
    line_index_build(&chapter->index, chapter->line_table, chapter->line_count);
}

bool chapter_load(chapter_model* chapter, const char* file_name, manual_file* file) {
    *chapter = chapter_model{};
    char* text = nullptr;
    try {
        text = load_chapter_text(file_name, file);
    } catch (const std::bad_alloc&) {
        // Finding the file took memory there was not: nothing of it is held.
        if (file != nullptr) *file = manual_file{-1, 0, OPEN_UNREADABLE, ENOMEM, {}, {}};
        return false;
    }
    if (text == nullptr) return false;
    if (chapter_from_text(chapter, text)) return true;
    heap_free(text);
    return false;
}

void chapter_free(chapter_model* chapter) {
    if (chapter->line_table == nullptr) return;
    line_index_free(&chapter->index);
    heap_free(chapter->line_table);
    heap_free(chapter->chapter_text);
    *chapter = chapter_model{};
}

size_t chapter_line_size(const chapter_model* chapter, size_t line) {
    // Each line ends where the next begins, its line end turned string end.
    if (line + 1 < chapter->line_count) {
        return static_cast<size_t>(chapter->line_table[line + 1] - chapter->line_table[line]) - 1;
    }
    return std::strlen(chapter->line_table[line]);
}

const char* chapter_page_label(const chapter_model* chapter, size_t line, size_t* from) {
    size_t page_break = next_page_break(&chapter->index, line);
    if (from != nullptr) *from = page_break;
    if (page_break >= chapter->line_count) return nullptr;
    return page_label(chapter->line_table[page_break]);
}

const char* chapter_page_label_onward(const chapter_model* chapter, size_t line, size_t* cursor) {
    // The first page break at or after an earlier line is that of this line
    // too, unless this line lies past it.
    if (*cursor == LABEL_CURSOR_START || *cursor < line) *cursor = next_page_break(&chapter->index, line);
    if (*cursor >= chapter->line_count) return nullptr;
    return page_label(chapter->line_table[*cursor]);
}

namespace {

// The widest column the bytes' glyphs reach, read on from where the reader stands.
size_t widest_of(page_reader* reader, const char* bytes, size_t count) {
    page_reader_feed(reader, reinterpret_cast<const unsigned char*>(bytes), count);
    return page_reader_widest_before(reader, count);
}

// Every byte is a glyph that takes one column: none is below 32. Blocks are
// counted, not stopped at, so that the compiler vectorises them.
bool all_glyph_bytes(const char* bytes, size_t count) {
    constexpr size_t BLOCK = 32;
    size_t at = 0;
    for (; at + BLOCK <= count; at += BLOCK) {
        unsigned char low = 0;
        for (size_t j = 0; j < BLOCK; ++j) low += static_cast<unsigned char>(bytes[at + j]) < 32;
        if (low != 0) return false;
    }
    for (; at < count; ++at) {
        if (static_cast<unsigned char>(bytes[at]) < 32) return false;
    }
    return true;
}

}  // namespace

void chapter_printed_widths(const chapter_model* chapter, std::vector<size_t>* widths) {
    widths->assign(chapter->line_count, 0);
    page_reader reader;
    page_reader_start(&reader, nullptr, 0);
    // Line by line: each line's printout ends in a line feed or a form feed,
    // which no printer code takes as its parameter, so the reading is that of
    // the whole printout. A text without printer codes is read where it
    // stands; one with codes is read together with its line end, which a code
    // at its end may take as its parameter.
    std::string printed;
    for (size_t line = 0; line < chapter->line_count; ++line) {
        const char* pieces[MAX_LINE_PIECES];
        int count = line_print_pieces(chapter->line_table[line], pieces);
        size_t line_size = chapter_line_size(chapter, line);
        size_t text_size = line_size == 0 ? 0 : line_size - 1;
        if (count == 1) {
            (*widths)[line] = widest_of(&reader, pieces[0], std::strlen(pieces[0]));
            continue;
        }
        // A line read from the left margin whose bytes are all glyphs and fit
        // on the line takes its indent and its bytes, no more; its CR LF leaves
        // the reader at the left margin again, modes unchanged (only a printer
        // code changes them). Its page and line, which no width depends on, are
        // left unread.
        if (reader.unwrapped_column == 0 && reader.column == 0 && !reader.dash_pending &&
            PRINT_INDENT + text_size <= static_cast<size_t>(WIDE_COLUMNS) && all_glyph_bytes(pieces[1], text_size)) {
            (*widths)[line] = PRINT_INDENT + text_size;
            continue;
        }
        size_t widest = widest_of(&reader, pieces[0], PRINT_INDENT);
        // Only ESC begins a printer code, the one thing that could take bytes
        // of the line end as its parameter.
        if (std::memchr(pieces[1], '\x1b', text_size) == nullptr) {
            widest = std::max(widest, widest_of(&reader, pieces[1], text_size));
            widest = std::max(widest, widest_of(&reader, pieces[2], std::strlen(pieces[2])));
        } else {
            printed.assign(pieces[1], text_size);
            printed += pieces[2];
            widest = std::max(widest, widest_of(&reader, printed.data(), printed.size()));
        }
        (*widths)[line] = widest;
    }
}

std::string cannot_access_chapter(const char* file_name, const manual_file& file) {
    // A name that is empty or has blanks at its ends is quoted, as --check quotes names.
    size_t length = std::strlen(file_name);
    bool quote = length == 0 || file_name[0] == ' ' || file_name[length - 1] == ' ';
    std::string name = locale_glyphs(file_name);
    std::string message = "cannot access chapter: " + (quote ? "\"" + name + "\"" : name);
    if (file.failure == OPEN_MEMBER_UNREADABLE) message += std::string(": ") + file.reason;
    return message;
}
