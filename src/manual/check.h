// --check: reads the manual as the reader would and says, for its author, what
// the reader will do other than the author most likely meant. One line per
// finding, "PATH:LINE: LEVEL: message", then "N errors, N warnings, N notes".
#pragma once

#include <cstdio>
#include <string>

// Widest texts the reader keeps as they are.
constexpr size_t CATALOGUE_LINE_MAX = 48;
constexpr size_t SHOWN_TEXT_MAX = 75;
constexpr size_t PAGE_LABEL_MAX = 6;
constexpr size_t PRINTED_COLUMNS_MAX = 132;

// Checks the manual in the manual's directory (see manual_files.h). Paths in
// the findings start with prefix (DIR as typed, or empty for the current
// directory). Writes the report to out as it goes; returns the exit status: 0
// with no errors or warnings, else 1.
int check_manual(const std::string& prefix, FILE* out);
