#include "manual/catalogue.h"

#include <cstring>

#include "manual/text_file.h"
#include "pc/text.h"
#include "platform/heap/heap.h"

chapter chapter_table[MAX_CHAPTERS];
int16_t chapter_count = 0;

namespace {

failure last_read_failure;
bool ran_out_of_memory = false;


char* heap_copy(const char* text) {
    size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(heap_alloc(size));
    if (copy != nullptr) std::memcpy(copy, text, size);
    return copy;
}

// The line being read, for the long-line records.
struct line_tally {
    size_t line = 1;
    size_t length = 0;
    size_t first_piece = 0;
    size_t pieces = 0;
};

void close_line(catalogue_reading* reading, const line_tally& tally) {
    if (tally.length <= CATALOGUE_LINE_MAX || tally.first_piece >= CATALOGUE_PIECES_KEPT) return;
    reading->long_lines[reading->long_line_count++] = {tally.line, tally.length, tally.first_piece, tally.pieces};
}

}  // namespace

// A string end in the line ends the comparison early, so a shorter line never
// matches.
bool is_end_line(const char* line) {
    static constexpr char END[] = "end";
    for (int i = 0; i < 3; ++i) {
        if (line[i] == '\0' || ascii_lower(line[i]) != END[i]) return false;
    }
    return true;
}

void strip_newlines(char* text) {
    size_t length = std::strlen(text);
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\n') text[i] = '\0';
    }
}

void read_catalogue(text_stream* stream, catalogue_reading* reading, bool whole) {
    reading->piece_count = 0;
    reading->stopped_at_end_line = false;
    reading->long_line_count = 0;
    // One buffer serves every piece past the kept ones.
    char spare[CATALOGUE_LINE_LIMIT];
    line_tally tally;
    while (whole || reading->piece_count < TABLE_PIECES) {
        size_t index = reading->piece_count;
        char* text = index < CATALOGUE_PIECES_KEPT ? reading->pieces[index].text : spare;
        size_t length = text_stream_read_piece(stream, text, CATALOGUE_LINE_LIMIT);
        if (length == 0) break;
        // A title is never tested.
        if (piece_is_file_name(index) && is_end_line(text)) {
            reading->stopped_at_end_line = true;
            break;
        }
        bool ends_line = text[length - 1] == '\n';
        strip_newlines(text);
        if (index < CATALOGUE_PIECES_KEPT) {
            catalogue_piece* piece = &reading->pieces[index];
            piece->length = length;
            piece->line = tally.line;
            piece->ends_line = ends_line;
        }
        if (tally.pieces == 0) tally.first_piece = index;
        tally.pieces++;
        tally.length += ends_line ? length - 1 : length;
        reading->piece_count++;
        if (ends_line) {
            close_line(reading, tally);
            tally = {tally.line + 1, 0, 0, 0};
        }
    }
    // The last line may have no line end.
    if (tally.pieces > 0) close_line(reading, tally);
    reading->stop_line = tally.line;
    reading->text_after_ctrl_z = !reading->stopped_at_end_line && stream->text_after_ctrl_z;
    reading->read_failed = stream->read_failed;
}

int16_t load_catalogue_from(const char* path, manual_file* file) {
    last_read_failure = failure{};
    ran_out_of_memory = false;
    manual_file local;
    if (file == nullptr) file = &local;
    text_stream stream;
    if (!text_stream_open(&stream, path, file)) return 0;
    // Entries past the fifteenth have no place in the table or the menu.
    catalogue_reading reading;
    read_catalogue(&stream, &reading, false);
    text_stream_close(&stream);
    last_read_failure = reading.read_failed;
    size_t entries = entries_begun(reading);
    for (size_t entry = 0; entry < entries && chapter_count < MAX_CHAPTERS; ++entry) {
        char* file_name = heap_copy(entry_file_name(reading, entry).text);
        char* title_copy = file_name != nullptr ? heap_copy(entry_title(reading, entry).text) : nullptr;
        if (title_copy == nullptr) {
            // Out of memory: the list ends here.
            heap_free(file_name);
            ran_out_of_memory = true;
            break;
        }
        chapter_table[chapter_count] = {file_name, title_copy};
        chapter_count++;
    }
    return -1;
}

const catalogue_piece& entry_file_name(const catalogue_reading& reading, size_t entry) {
    return reading.pieces[entry * PIECES_PER_ENTRY];
}

// A file that ends after a file-name line leaves that line in the reader's
// buffer: the title is then a copy of the file name.
const catalogue_piece& entry_title(const catalogue_reading& reading, size_t entry) {
    size_t title = entry * PIECES_PER_ENTRY + 1;
    return title < reading.piece_count ? reading.pieces[title] : entry_file_name(reading, entry);
}

int16_t load_catalogue(manual_file* file) { return load_catalogue_from(CATALOGUE_NAME, file); }

failure catalogue_list_failure() {
    if (ran_out_of_memory) return kind_failure(FAILURE_OUT_OF_MEMORY);
    return last_read_failure;
}

void free_catalogue() {
    for (int16_t i = 0; i < chapter_count; ++i) {
        heap_free(chapter_table[i].file_name);
        heap_free(chapter_table[i].title);
        chapter_table[i] = {nullptr, nullptr};
    }
    chapter_count = 0;
}
