/*
 * Reads a chapter file into one heap block, drops in place what text mode leaves out, then cuts
 * the same block into lines. The line table points into that block, so the text must outlive it.
 * Reading closes the file on success and failure alike, and a null text is explained afterwards
 * from the file's record and the facts filled in on the way.
 */
#include "manual/chapter_text.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "manual/text_file.h"
#include "pc/failure.h"
#include "platform/heap/heap.h"
#include "manual/manual_files.h"
#include "platform/system_calls/posix_files.h"

char* read_chapter_text(manual_file* file, chapter_file_facts* facts) {
    *facts = chapter_file_facts{};
    failure failed;
    long long length = manual_file_size(file, &failed);
    if (length < 0) {
        facts->failed = failure_known(failed) ? failed : kind_failure(FAILURE_UNREADABLE);
        manual_file_close(file);
        return nullptr;
    }
    // Compared in the wider type before the cast, so that neither the cast nor the added slack can
    // wrap to a small block. This exit records no failure, so it is reported as out of memory.
    if (static_cast<uintmax_t>(length) > SIZE_MAX - CHAPTER_TEXT_SLACK) {
        manual_file_close(file);
        return nullptr;
    }
    size_t size = static_cast<size_t>(length);
    char* text = static_cast<char*>(heap_alloc(size + CHAPTER_TEXT_SLACK));
    if (text == nullptr) {
        manual_file_close(file);
        return nullptr;
    }
    size_t got = 0;
    if (!manual_file_read(file, text, size, &got, &failed)) {
        facts->failed = failure_known(failed) ? failed : kind_failure(FAILURE_UNREADABLE);
        heap_free(text);
        manual_file_close(file);
        return nullptr;
    }
    facts->raw_size = got;
    bool ctrl_z = false;
    size_t delivered = text_mode_convert(text, got, &ctrl_z, &facts->lone_crs);
    facts->delivered = delivered;
    // Text mode leaves the bytes from the Ctrl-Z on where they were.
    if (ctrl_z) {
        // The search starts at the stop and finds the Ctrl-Z itself; a Ctrl-Z as the last byte
        // read has nothing after it and leaves the flag false.
        const char* at = static_cast<const char*>(std::memchr(text + delivered, CTRL_Z, got - delivered));
        facts->text_after_ctrl_z = at != nullptr && at + 1 < text + got;
    }
    // The slack leaves room for this byte even when text mode dropped nothing.
    text[delivered] = '\0';
    manual_file_close(file);
    return text;
}

failure chapter_load_failure(const manual_file* file, const chapter_file_facts* facts) {
    // The earliest stage wins: opening, then reading. With neither recorded, only the block or the
    // line table is left to blame.
    if (failure_known(file->failed)) return manual_failure_reason(file);
    if (failure_known(facts->failed)) return facts->failed;
    return kind_failure(FAILURE_OUT_OF_MEMORY);
}

char* load_chapter_text(const char* file_name, manual_file* file) {
    manual_file local;
    if (file == nullptr) file = &local;
    if (!manual_open(file_name, file)) return nullptr;
    chapter_file_facts facts;
    return read_chapter_text(file, &facts);
}

namespace {

constexpr size_t LINE_TABLE_SLACK = 5;  // entries past the line count

}  // namespace

// Counted in blocks of a fixed size, a loop the compiler turns into vector code:
// several times faster than a memchr call per line.
size_t count_line_feeds(const char* text, size_t length) {
    // A block adds at most 64 to in_block, below the 255 an unsigned char holds.
    constexpr size_t BLOCK = 64;  // fits the byte counter
    size_t count = 0;
    size_t i = 0;
    for (; i + BLOCK <= length; i += BLOCK) {
        unsigned char in_block = 0;
        for (size_t j = 0; j < BLOCK; ++j) in_block += text[i + j] == '\n';
        count += in_block;
    }
    for (; i < length; ++i) count += text[i] == '\n';
    return count;
}

char** split_lines(char* chapter_text, size_t* line_count) {
    // A byte 0 ends the text: nothing after it is used.
    size_t length = std::strlen(chapter_text);
    size_t line_feeds = count_line_feeds(chapter_text, length);
    if (line_feeds > SIZE_MAX / sizeof(char*) - LINE_TABLE_SLACK) return nullptr;
    // Allocated before the first line feed is overwritten, so a null return leaves the text whole.
    char** table = static_cast<char**>(heap_alloc((line_feeds + LINE_TABLE_SLACK) * sizeof(char*)));
    if (table == nullptr) return nullptr;

    char* const end = chapter_text + length;
    size_t entry = 0;
    char* line = chapter_text;
    for (char* p = line; (p = static_cast<char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) != nullptr;) {
        *p = '\0';
        // For "Ha\nPb\nx" the entries are "Ha" and "Pb"; the next memchr finds nothing in "x" and
        // ends the loop with entry at 2, equal to line_feeds.
        table[entry++] = line;
        line = ++p;
    }
    // What follows the last line feed belongs to no line.
    table[line_feeds] = nullptr;
    table[line_feeds + 1] = nullptr;
    if (line_count != nullptr) *line_count = line_feeds;
    return table;
}
