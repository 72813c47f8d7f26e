// --check: reads the manual as the reader would and says, for its author, what
// the reader will do other than the author most likely meant. One line per
// finding, "PATH:LINE: LEVEL: message", then "N errors, N warnings, N notes".
#pragma once

#include <cstdio>
#include <string>

#include "manual/manual_files.h"

// Findings of one kind in one file beyond this many are summed up in one line.
constexpr size_t FINDINGS_OF_A_KIND_MAX = 100;
// Texts from the manual quoted in findings are cut to this many characters.
constexpr size_t QUOTED_MAX = 60;

// Checks the manual in the manual's directory (see manual_files.h). Paths in
// the findings start with prefix (DIR as typed, or empty for the current
// directory). Writes the report to out as it goes; true when it found no
// error and no warning. *catalogue (when given) tells how the catalogue was
// found or why it could not be opened. With guess_code_page (no code page was
// given), a text that reads as letters in another code page than 437 gets a
// note naming it.
bool check_manual(const std::string& prefix, FILE* out, manual_file* catalogue = nullptr, bool guess_code_page = false);

// "1 error, 2 warnings, 0 notes".
std::string check_summary(size_t errors, size_t warnings, size_t notes);
