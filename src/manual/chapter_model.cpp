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

void byte_finder_start(byte_finder* finder, const char* begin, const char* end, char byte) {
    *finder = byte_finder{begin, end, byte};
    const void* found = begin < end ? std::memchr(begin, byte, static_cast<size_t>(end - begin)) : nullptr;
    finder->next = found != nullptr ? static_cast<const char*>(found) : end;
}

namespace {

// The widest column the bytes' glyphs reach, read on from where the reader stands.
size_t widest_of(page_reader* reader, const char* bytes, size_t count) {
    page_reader_feed(reader, reinterpret_cast<const unsigned char*>(bytes), count);
    return page_reader_widest_before(reader, count);
}

constexpr char ESC = '\x1b';

// The widest column line's glyphs reach, read by the page model from where the
// lines before it left the reader.
size_t read_printed_line(printed_columns_reading* reading, size_t line) {
    page_reader* reader = &reading->reader;
    const char* pieces[MAX_LINE_PIECES] = {};
    if (line_print_pieces(reading->chapter->line_table[line], pieces) == 1) {
        return widest_of(reader, pieces[0], std::strlen(pieces[0]));
    }
    size_t line_size = chapter_line_size(reading->chapter, line);
    size_t text_size = line_size == 0 ? 0 : line_size - 1;
    size_t widest = widest_of(reader, pieces[0], PRINT_INDENT);
    if (byte_finder_in(&reading->codes, pieces[1], pieces[1] + text_size) == nullptr) {
        widest = std::max(widest, widest_of(reader, pieces[1], text_size));
        return std::max(widest, widest_of(reader, pieces[2], std::strlen(pieces[2])));
    }
    // Read together with its line end, which a code at its end may take as its parameter.
    reading->printed.assign(pieces[1], text_size);
    reading->printed += pieces[2];
    return std::max(widest, widest_of(reader, reading->printed.data(), reading->printed.size()));
}

}  // namespace

void printed_columns_start(printed_columns_reading* reading, const chapter_model* chapter) {
    reading->chapter = chapter;
    reading->line = 0;
    page_reader_start(&reading->reader, nullptr, 0);
    size_t count = chapter->line_count;
    const char* begin = count > 0 ? chapter->line_table[0] : nullptr;
    const char* end = count > 0 ? chapter->line_table[count - 1] + chapter_line_size(chapter, count - 1) : nullptr;
    reading->text_end = end;
    byte_finder_start(&reading->codes, begin, end, ESC);
    reading->printed.clear();
}

bool printed_columns_next_wrap(printed_columns_reading* reading, wide_printed_line* wide) {
    // Line by line: each line's printout ends in a line feed or a form feed,
    // which no printer code takes as its parameter, so the reading is that of
    // the whole printout.
    char* const* table = reading->chapter->line_table;
    size_t count = reading->chapter->line_count;
    page_reader* reader = &reading->reader;
    size_t line = reading->line;
    while (line < count) {
        // No byte puts more than one glyph, so a line without a printer code
        // that cannot reach past the line's end from the column it starts in
        // does not wrap, and its CR (or form feed) takes the reader back to the
        // left margin: its bytes are not read. Page and line, which no width
        // depends on, are left unread.
        const char* next_code = reading->codes.next;
        // The bytes a line may have from the left margin, and from where the
        // lines before left the reader.
        constexpr size_t ROOM = static_cast<size_t>(WIDE_COLUMNS) - PRINT_INDENT;
        size_t passed = line;
        if (!reader->dash_pending && reader->unwrapped_column <= ROOM) {
            size_t room = ROOM - reader->unwrapped_column;
            const char* begin = table[line];
            for (; line + 1 < count; ++line) {
                const char* next = table[line + 1];
                // The line ends where the next begins, its line end turned string end.
                if (next_code < next || static_cast<size_t>(next - begin) > room + 1) break;
                begin = next;
                room = ROOM;
            }
            if (line + 1 == count && next_code >= reading->text_end &&
                static_cast<size_t>(reading->text_end - begin) <= room) {
                ++line;
            }
        }
        if (line > passed) {
            reader->column = 0;
            reader->unwrapped_column = 0;
        }
        if (line == count) break;
        size_t columns = read_printed_line(reading, line++);
        if (columns > static_cast<size_t>(WIDE_COLUMNS)) {
            reading->line = line;
            *wide = {line - 1, columns};
            return true;
        }
    }
    reading->line = count;
    return false;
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
