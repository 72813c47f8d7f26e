#include "manual/chapter_model.h"

#include <cstring>

#include "manual/chapter_text.h"
#include "pc/glyph_text.h"
#include "platform/heap.h"

bool chapter_from_text(chapter_model* chapter, char* chapter_text) {
    *chapter = chapter_model{};
    size_t line_count = 0;
    char** table = split_lines(chapter_text, &line_count);
    if (table == nullptr) return false;
    chapter->chapter_text = chapter_text;
    chapter->line_table = table;
    chapter->line_count = line_count;
    // Without memory for its summary the index walks the table instead.
    line_index_build(&chapter->index, table, line_count);
    return true;
}

bool chapter_load(chapter_model* chapter, const char* file_name, manual_file* file) {
    *chapter = chapter_model{};
    char* text = load_chapter_text(file_name, file);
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

std::string cannot_access_chapter(const char* file_name, const manual_file& file) {
    std::string message = "cannot access chapter: " + glyph_text(file_name);
    if (file.failure == OPEN_MEMBER_UNREADABLE) message += std::string(": ") + file.reason;
    return message;
}
