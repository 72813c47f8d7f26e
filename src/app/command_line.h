// The command line: what to do (read, print, check), the manual's directory and
// the printout's binding. GNU style: options before or after DIR, --opt=VAL or
// --opt VAL, unambiguous abbreviations, "--" ends the options.
#pragma once

#include <string>

enum run_mode : int { RUN_READ, RUN_PRINT, RUN_CHECK, RUN_HELP, RUN_VERSION };

struct command_line {
    int mode;
    const char* dir;   // null: the current directory
    const char* what;  // --print WHAT, else null
    const char* pdf;   // --pdf FILE, else null
};

extern const char USAGE_LINE[];  // the one-line usage, line end included
extern const char HELP_TEXT[];

constexpr int EXIT_USAGE = 2;

// True when the arguments make sense. Otherwise *error holds the whole usage
// error: "tarvix-manual: " + what is wrong, then the one-line usage.
bool parse_command_line(int argc, char* const* argv, command_line* line, std::string* error);

// WHAT as --print takes it: "all" in any case means every chapter.
bool what_is_all(const char* what);
// The chapter index of each letter of WHAT, in order; false, with the usage
// error in *error, for a letter past the last of chapter_count chapters.
bool chapters_of_what(const char* what, int chapter_count, std::string* chapters, std::string* error);

// "tarvix-manual: " + text + line end, with text already in glyphs.
std::string program_message(const std::string& text);
