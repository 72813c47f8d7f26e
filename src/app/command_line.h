// The command line: what to do (read, print, check), the manual's directory and
// the printout's binding. GNU style: options before or after DIR, --opt=VAL or
// --opt VAL, unambiguous abbreviations, "--" ends the options.
#pragma once

#include <string>
#include <vector>

#include "pc/text.h"

enum run_mode : int { RUN_READ, RUN_PRINT, RUN_FIND, RUN_CHECK, RUN_EXPORT, RUN_HELP, RUN_VERSION, RUN_COMPLETE };

struct command_line {
    int mode;
    const char* dir;   // null: the current directory
    const char* what;  // --print WHAT, else null
    const char* pdf;   // --pdf FILE, else null
    const char* find;  // --find TEXT (never empty), else null
    const char* open;  // --open WHERE, else null; where_letter and where_place tell its parts
    char where_letter;        // the chapter's letter, upper case; '\0' for PATH:LINE
    const char* where_place;  // what follows the colon; null for the letter alone
    int export_format;        // --export FORMAT: an export_format
    const char* output;       // --output FILE, else null (standard output)
    const char* complete;     // --complete WHAT (the shell's completion helper), else null
    int code_page;            // --codepage N: the page, -1 for auto, 0 when not given
    const char* keys;         // --keys KEYS (the screen's way only), else null
};

extern const char TRY_HELP_LINE[];  // what a usage error ends with, line end included
extern const char HELP_TEXT[];
extern const char VERSION_TEXT[];  // the name and version, the copyright and the licence

constexpr int EXIT_USAGE = 2;

// True when the arguments make sense. Otherwise *error holds the whole usage
// error: "tarvix-manual: " + what is wrong, then TRY_HELP_LINE.
bool parse_command_line(int argc, char* const* argv, command_line* line, std::string* error);

// The ways WHERE reads as PATH:LINE (PATH, a colon and a line number, then the
// end or a colon and anything, as --find prints a line), the longest PATH first.
struct path_line {
    std::string path;
    std::string line;  // decimal digits
};
std::vector<path_line> path_line_candidates(const char* where);

// The long options a user may give, "--name" one a line, hidden ones left out.
std::string visible_long_options();
// What a bad code page says, without the program's prefix: "bad code page
// '999' for '--codepage': give one of 437, ..., 869 or auto"; where names the
// option ("for '--codepage'") or is empty.
std::string bad_code_page(const char* value, const char* where);
// The values of --codepage, one a line.
std::string code_page_names();
// The FORMAT words of --export, one a line.
std::string export_format_names();

// KEYS of --keys (or TARVIX_MANUAL_KEYS): "less" is the only one.
bool keys_are_known(const char* keys);

// WHAT as --print takes it: "all" in any case means every chapter.
bool what_is_all(const char* what);
// The chapter index of each letter of WHAT, in order; false, with the usage
// error in *error, for a letter past the last of chapter_count chapters.
bool chapters_of_what(const char* what, int chapter_count, std::string* chapters, std::string* error);

// The usage error for a letter past the last of chapter_count chapters in the
// argument of option (WHAT, WHERE).
std::string no_such_chapter(char letter, const char* argument_name, const char* argument, int chapter_count);

// A usage error: "tarvix-manual: " + problem, then TRY_HELP_LINE.
std::string usage_error(const std::string& problem);

// Text from the command line, quoted in a message: as typed where printable
// in the locale, control characters and invalid bytes as glyphs.
std::string quoted_argument(const char* text);
