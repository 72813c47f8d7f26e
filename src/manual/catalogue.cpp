#include "manual/catalogue.h"

#include <cstring>

#include "manual/text_file.h"
#include "platform/heap.h"

chapter chapter_table[MAX_CHAPTERS];
int16_t chapter_count = 0;

namespace {

int last_read_error = 0;

char fold_case(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

char* heap_copy(const char* text) {
    size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(heap_alloc(size));
    if (copy != nullptr) std::memcpy(copy, text, size);
    return copy;
}

}  // namespace

// A string end in the line ends the comparison early, so a shorter line never
// matches.
bool is_end_line(const char* line) {
    static constexpr char END[] = "end";
    for (int i = 0; i < 3; ++i) {
        if (line[i] == '\0' || fold_case(line[i]) != END[i]) return false;
    }
    return true;
}

void strip_newlines(char* text) {
    size_t length = std::strlen(text);
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\n') text[i] = '\0';
    }
}

int16_t load_catalogue_from(const char* path) {
    last_read_error = 0;
    text_stream stream;
    if (!text_stream_open(&stream, path)) return 0;

    char line[CATALOGUE_LINE_LIMIT];
    // Entries past the fifteenth have no place in the table or the menu.
    while (chapter_count < MAX_CHAPTERS) {
        if (!text_stream_read_line(&stream, line, sizeof line)) break;
        if (is_end_line(line)) break;
        strip_newlines(line);
        char* file_name = heap_copy(line);
        // A file that ends after a file-name line leaves that line in the buffer:
        // the title is then a copy of the file name.
        text_stream_read_line(&stream, line, sizeof line);
        strip_newlines(line);
        char* title = file_name != nullptr ? heap_copy(line) : nullptr;
        if (title == nullptr) {
            // Out of memory: the list ends here.
            heap_free(file_name);
            break;
        }
        chapter_table[chapter_count].file_name = file_name;
        chapter_table[chapter_count].title = title;
        chapter_count++;
    }
    last_read_error = stream.read_error;
    text_stream_close(&stream);
    return -1;
}

int16_t load_catalogue() { return load_catalogue_from(CATALOGUE_NAME); }

int catalogue_read_error() { return last_read_error; }

void free_catalogue() {
    for (int16_t i = 0; i < chapter_count; ++i) {
        heap_free(chapter_table[i].file_name);
        heap_free(chapter_table[i].title);
        chapter_table[i] = {nullptr, nullptr};
    }
    chapter_count = 0;
}
