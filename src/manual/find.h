// --find TEXT: every shown line of the manual whose text holds TEXT, in chapter
// order, one line each: "PATH:LINE: X LABEL: text" (X the chapter's letter,
// LABEL the label of the first page-break line at or after the line, left out
// with its blank after the chapter's last page break). TEXT is a fixed string
// matched as text of the code page in use, ignoring case as its fold table
// has it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "pc/failure.h"

// Text the user typed, in the locale's character set (LC_CTYPE), as bytes of
// the code page in use. False when it is not valid in the locale (*bad empty) or has a
// character the code page lacks (*bad: that character as typed).
bool cp437_from_locale(std::string_view typed, std::string* cp437, std::string* bad);

struct find_output {
    FILE* out;
    bool highlight;  // every occurrence in the terminal's bold red
    failure* write_failed;  // set to the write that failed (may be null)
};

// Searches the manual of the loaded catalogue for text (the code page in use,
// not empty). Paths start with prefix (DIR as typed, or empty). Everything is
// written in the locale's character set (locale_text.h). A chapter that
// cannot be opened is told to report and skipped; a write that fails stops
// the search. What it came to: the run makes grep's status of it.
enum find_result : int {
    FIND_FOUND,     // a line was found, and every chapter searched
    FIND_NOTHING,   // no line, and every chapter searched
    FIND_INCOMPLETE,  // a chapter could not be searched, or the output failed
};
find_result find_in_manual(const std::string& prefix, const std::string& text, const find_output& output,
                           message_report report);
