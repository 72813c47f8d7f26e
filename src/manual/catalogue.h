// The manual's catalogue: MANUAL.INF names each chapter's file and title in menu
// order. Read once at start-up; read-only afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "manual/manual_files.h"
#include "pc/failure.h"

constexpr int16_t MAX_CHAPTERS = 15;
constexpr char CATALOGUE_NAME[] = "MANUAL.INF";
// A catalogue line holds at most 48 characters; the reader takes at most 49 at a
// time, so a longer line is cut and its rest read as the next line.
constexpr size_t CATALOGUE_LINE_MAX = 48;
constexpr int CATALOGUE_LINE_LIMIT = CATALOGUE_LINE_MAX + 2;  // 49 characters and the string end

struct chapter {
    char* file_name;  // as the catalogue gives it, at most 49 characters
    char* title;      // at most 49 characters
};

extern chapter chapter_table[MAX_CHAPTERS];
extern int16_t chapter_count;

// The catalogue as the reader reads it: pieces of at most 49 characters, two to
// an entry (file name, title), until an END line where a file name is due or the
// end of the data.
constexpr size_t CATALOGUE_PIECES_KEPT = 2 * MAX_CHAPTERS + 1;  // the table's, and one to see what follows
struct catalogue_piece {
    char text[CATALOGUE_LINE_LIMIT];  // line end stripped; a byte 0 ends it early
    size_t length;                    // characters read, line end and bytes 0 included
    size_t line;                      // the file's line it came from
    bool ends_line;                   // it holds its line's line end
};
struct catalogue_line {
    size_t line;
    size_t length;       // its characters, the line end not counted
    size_t first_piece;  // index of its first piece
    size_t pieces;
};
struct catalogue_reading {
    catalogue_piece pieces[CATALOGUE_PIECES_KEPT];  // the first pieces read
    size_t piece_count;                             // all pieces read before the stop, kept or not
    bool stopped_at_end_line;                       // else the data ended (or the table was full)
    size_t stop_line;                               // the END line, or the data's last line
    bool text_after_ctrl_z;                         // the data ended at a Ctrl-Z with bytes after it
    failure read_failed;                            // a read that ended the data early, else nothing known
    // Lines over CATALOGUE_LINE_MAX characters that begin in a kept piece.
    catalogue_line long_lines[CATALOGUE_PIECES_KEPT];
    size_t long_line_count;
};
// The pairing: entry i is piece 2i, its file name, and piece 2i + 1, its title.
constexpr size_t PIECES_PER_ENTRY = 2;
constexpr size_t TABLE_PIECES = PIECES_PER_ENTRY * MAX_CHAPTERS;  // the pieces the table takes
inline bool piece_is_file_name(size_t piece) { return piece % PIECES_PER_ENTRY == 0; }
inline size_t entry_of_piece(size_t piece) { return piece / PIECES_PER_ENTRY; }
// Entries begun by the pieces read, those past the table's 15 included.
inline size_t entries_begun(const catalogue_reading& reading) {
    return (reading.piece_count + PIECES_PER_ENTRY - 1) / PIECES_PER_ENTRY;
}
// An entry among the pieces kept (the table's, and the file name of a 16th): its file name, and its title, which is the file
// name again when the data ends after the file name.
const catalogue_piece& entry_file_name(const catalogue_reading& reading, size_t entry);
const catalogue_piece& entry_title(const catalogue_reading& reading, size_t entry);

struct text_stream;
// Reads the opened catalogue. whole: on to the END line or the data's end, to
// count what lies past the table; else only as far as the table's 15 entries.
void read_catalogue(text_stream* stream, catalogue_reading* reading, bool whole);

// -1 when MANUAL.INF in the manual's directory could be opened (whatever it held),
// 0 when it could not; *file (when given) tells how it was found or why not.
int16_t load_catalogue(manual_file* file = nullptr);
// The same for a catalogue file of another name (tests).
int16_t load_catalogue_from(const char* path, manual_file* file = nullptr);
// Why the last loaded list ended early (the entries before it stay): the read
// that failed, or out of memory; nothing known when it was read whole.
failure catalogue_list_failure();
// The line, read where a file name is due, ends the list: its first three
// characters are "END" in any case.
bool is_end_line(const char* line);
// Every line feed in text becomes a string end.
void strip_newlines(char* text);
// Gives the catalogue strings back and empties the table (tests, clean exit).
void free_catalogue();
