#include "manual/chapter_model.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "manual/chapter_text.h"
#include "pc/locale_text.h"
#include "pc/printer_page.h"
#include "platform/heap/heap.h"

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
        if (file != nullptr) {
            *file = manual_file{};
            file->failed = unreadable_failure(ENOMEM);
        }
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

}  // namespace

void printed_columns_start(printed_columns_reading* reading, const chapter_model* chapter) {
    reading->chapter = chapter;
    page_reader_start(&reading->reader, nullptr, 0);
    reading->room = ROOM_AT_MARGIN;
    size_t count = chapter->line_count;
    const char* begin = count > 0 ? chapter->line_table[0] : nullptr;
    const char* end = count > 0 ? chapter->line_table[count - 1] + chapter_line_size(chapter, count - 1) : nullptr;
    byte_finder_start(&reading->codes, begin, end, ESC);
    reading->printed.clear();
}

size_t printed_columns_read(printed_columns_reading* reading, size_t line) {
    // Line by line: each line's printout ends in a line feed or a form feed,
    // which no printer code takes as its parameter, so the reading is that of
    // the whole printout. Page and line, which no width depends on, are left
    // unread for the lines passed over, which leave the paper at the left margin.
    page_reader* reader = &reading->reader;
    if (reading->room == ROOM_AT_MARGIN) {
        reader->column = 0;
        reader->unwrapped_column = 0;
    }
    const char* pieces[MAX_LINE_PIECES] = {};
    size_t widest = 0;
    if (line_print_pieces(reading->chapter->line_table[line], pieces) == 1) {
        widest = widest_of(reader, pieces[0], std::strlen(pieces[0]));
    } else {
        size_t line_size = chapter_line_size(reading->chapter, line);
        size_t text_size = line_size == 0 ? 0 : line_size - 1;
        widest = widest_of(reader, pieces[0], PRINT_INDENT);
        if (byte_finder_in(&reading->codes, pieces[1], pieces[1] + text_size) == nullptr) {
            widest = std::max(widest, widest_of(reader, pieces[1], text_size));
            widest = std::max(widest, widest_of(reader, pieces[2], std::strlen(pieces[2])));
        } else {
            // Read together with its line end, which a code at its end may take as its parameter.
            reading->printed.assign(pieces[1], text_size);
            reading->printed += pieces[2];
            widest = std::max(widest, widest_of(reader, reading->printed.data(), reading->printed.size()));
        }
    }
    // A '-' still to be put leaves no room: the next line is read.
    reading->room = reader->dash_pending ? -1 : ROOM_AT_MARGIN - static_cast<ptrdiff_t>(reader->unwrapped_column);
    return widest > static_cast<size_t>(WIDE_COLUMNS) ? widest : 0;
}

std::string cannot_access_chapter(const char* file_name, const manual_file& file) {
    // A name that is empty or has blanks at its ends is quoted, as --check quotes names.
    size_t length = std::strlen(file_name);
    bool quote = length == 0 || file_name[0] == ' ' || file_name[length - 1] == ' ';
    std::string name = locale_glyphs(file_name);
    std::string message = "cannot access chapter: " + (quote ? "\"" + name + "\"" : name);
    if (manual_failure_in_member(file)) message += std::string(": ") + format_failure(file.failed).text;
    return message;
}
