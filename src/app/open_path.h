// --open PATH:LINE: which chapter PATH's file is (as --find names it), and
// where the manual is when no DIR was given: the directory PATH is in.
#pragma once

#include <cstdint>
#include <string>

// The first chapter of the loaded catalogue whose file PATH names, with prefix
// (DIR and a slash, or empty) before the file's path as --find gives it; -1
// for none.
int16_t chapter_of_path(const std::string& prefix, const std::string& path);

// The directory of the manual whose chapter WHERE's PATH names, the longest
// PATH first ("" for the current directory); false when no PATH names one.
// Leaves no catalogue loaded and no manual directory open.
bool find_manual_of_path(const char* where, std::string* dir);
