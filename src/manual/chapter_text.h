// Chapter files: one heap block holding the text (chapter_text) and one array
// of pointers to its lines (line_table). Each line is a string whose first
// character is its line code.
#pragma once

#include <cstddef>

#include "manual/manual_files.h"

constexpr size_t CHAPTER_TEXT_SLACK = 10;  // bytes past the file's size

// The whole file in text mode, followed by a string end, in a block of the
// file's size + 10 bytes; null when it cannot be opened, a read fails (never a
// shorter text) or the block cannot be allocated. *file (when given) tells how
// the name was found.
char* load_chapter_text(const char* file_name, manual_file* file = nullptr);

// What a checker needs to know beyond the text: what text mode delivered and
// what it left out. The text ends at the first byte 0 among the delivered bytes,
// which stay in the block up to delivered.
struct chapter_file_facts {
    size_t raw_size;   // bytes read from the file
    size_t delivered;  // bytes text mode delivered
    bool text_after_ctrl_z;
    size_t lone_crs;  // CRs without a LF after them, which text mode keeps
    // What failed once the file was open (the call and its errno, or the
    // source's own reason); nothing known otherwise.
    failure failed;
};
// load_chapter_text from a file that manual_open opened, which it closes;
// null when the file cannot be read or the block allocated.
char* read_chapter_text(manual_file* file, chapter_file_facts* facts);

// Line feeds in text[0, length).
size_t count_line_feeds(const char* text, size_t length);
// Why a load gave null, for messages: "missing", "unreadable (Permission
// denied)", "read: Input/output error", "out of memory".
failure chapter_load_failure(const manual_file* file, const chapter_file_facts* facts);

// Cuts the text into lines in place (line feeds become string ends) and returns
// a table of k + 5 entries for k line feeds: the k lines, then two nulls, with
// k in *line_count (when given). Null, with the text unchanged, when the table
// cannot be allocated. Readers take both steps through the chapter model.
char** split_lines(char* chapter_text, size_t* line_count = nullptr);
