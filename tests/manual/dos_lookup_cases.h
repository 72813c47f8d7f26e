// The DOS lookup's cases, one table for every source: each a tree, a name as
// a catalogue writes it, and the answer in words ("opens PATH, how" with the
// file's bytes checked, or why not). Each file holds its own path, so that a
// case sees which file opened.
#pragma once

#include <string>
#include <vector>

#include "manual/dos_lookup.h"
#include "support/memory_source.h"

struct dos_lookup_case {
    const char* what;
    std::vector<memory_node> tree;
    const char* name;
    std::string answer;
};

// A file node whose bytes are its path.
memory_node dos_file(const std::string& path);
memory_node dos_link(const std::string& path, const std::string& target);
memory_node dos_directory(const std::string& path);

extern const std::vector<dos_lookup_case> DOS_LOOKUP_CASES;

// What the lookup answers for name in source, in the table's words.
std::string dos_lookup_answer(const manual_source& source, const char* name);
