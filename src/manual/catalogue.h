// The manual's catalogue: MANUAL.INF names each chapter's file and title in menu
// order. Read once at start-up; read-only afterwards.
#pragma once

#include <cstdint>

constexpr int16_t MAX_CHAPTERS = 15;
constexpr char CATALOGUE_NAME[] = "MANUAL.INF";
// The catalogue reader takes at most this many characters of a line at a time.
constexpr int CATALOGUE_LINE_LIMIT = 50;  // string end included

struct chapter {
    char* file_name;  // as the catalogue gives it, at most 49 characters
    char* title;      // at most 49 characters
};

extern chapter chapter_table[MAX_CHAPTERS];
extern int16_t chapter_count;

// -1 when MANUAL.INF in the manual's directory could be opened (whatever it held),
// 0 when it could not.
int16_t load_catalogue();
// The same for a catalogue file of another name (tests).
int16_t load_catalogue_from(const char* path);
// The errno of the read that ended the last loaded list early (the entries
// before it stay), else 0.
int catalogue_read_error();
// The line, read where a file name is due, ends the list: its first three
// characters are "END" in any case.
bool is_end_line(const char* line);
// Every line feed in text becomes a string end.
void strip_newlines(char* text);
// Gives the catalogue strings back and empties the table (tests, clean exit).
void free_catalogue();
