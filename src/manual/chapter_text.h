// Chapter files: one heap block holding the text (chapter_text) and one array
// of pointers to its lines (line_table). Each line is a string whose first
// character is its line code.
#pragma once

#include <cstddef>

#include "platform/manual_files.h"

constexpr char LINE_HIDDEN = 'H';
constexpr char LINE_PAGE_BREAK = 'P';
constexpr char LINE_BRIGHT = 'B';
constexpr char LINE_ACCENT = 'C';

constexpr size_t CHAPTER_TEXT_SLACK = 10;  // bytes past the file's size

// The whole file in text mode, followed by a string end, in a block of the
// file's size + 10 bytes; null when it cannot be opened, a read fails (never a
// shorter text) or the block cannot be allocated.
char* load_chapter_text(const char* file_name);

// What a checker needs to know beyond the text: how the name was found (or why
// it failed), and what text mode left out.
struct chapter_file_facts {
    manual_file file;  // its fd already closed
    size_t raw_size;   // bytes read from the file
    bool text_after_ctrl_z;
    // The system call that failed once the file was open ("read", "fstat") and
    // its errno; null and 0 otherwise.
    const char* failed_call;
    int error;
};
// load_chapter_text, telling what it met on the way.
char* load_chapter_file(const char* file_name, chapter_file_facts* facts);
// Why a load gave null, for messages: "missing", "unreadable (Permission
// denied)", "read: Input/output error", "out of memory".
void chapter_load_failure(const chapter_file_facts* facts, char* out, size_t size);

// Cuts the text into lines in place (line feeds become string ends) and returns
// a table of k + 5 entries for k line feeds: the k lines, then two nulls. Null,
// with the text unchanged, when the table cannot be allocated.
char** split_lines(char* chapter_text);

// Entries before the null end marker.
size_t count_lines(char* const* line_table);

// The text of a line: what follows its code. A line with no characters at all
// has no code and an empty text.
inline const char* line_text(const char* line) { return line[0] == '\0' ? line : line + 1; }

// Both loading steps as the viewer and printing take them: the line table, with
// *chapter_text set to the text it points into, or null with nothing allocated.
char** load_chapter(const char* file_name, char** chapter_text);
// Frees the line table, then its text.
void free_chapter(char** line_table, char* chapter_text);
