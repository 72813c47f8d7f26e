// What the shell's completion asks the program (tarvix-manual --complete WHAT
// [DIR], a hidden option): candidates, one a line. The script filters and
// quotes them; the program only tells what there is.
#pragma once

#include <string>

// The candidates for WHAT: "options" (the long options a user may give),
// "formats" (the FORMAT words of --export),
// "letters" (the chapters' letters of the manual in the directory opened),
// "labels:X" (the page labels of chapter X, as glyphs in the locale's
// character set, each once; a label with a control byte, or one the set
// cannot write, is left out). False for any other WHAT.
bool completion_candidates(const char* what, std::string* candidates);
