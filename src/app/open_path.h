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

// Whether the file at path is a chapter file of the manual in its directory
// (*dir: that directory as typed, "." for the current one). Leaves no
// catalogue loaded and no manual directory open.
bool is_chapter_of_a_manual(const char* path, std::string* dir);
