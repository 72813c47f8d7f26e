// The program's modules (tarvix-manual-pdf.so, tarvix-manual-archive.so),
// loaded the first time they are needed, by absolute path only: beside the
// executable (the build tree), then in ../lib/<multiarch triplet>/tarvix-manual/
// from there (where make install and the package put them), then in
// ../lib/tarvix-manual/.
#pragma once

#include <string>

#include "pc/failure.h"

// A module's two entry points by name, and the ABI the program was built with.
struct module_symbols {
    const char* version_symbol;  // int (*)(void): the module's ABI
    const char* entry_symbol;
    int abi_version;
};

// Where file_name is: *path set, or why not (FAILURE_NOT_FOUND: "... not
// found in DIR, DIR/../lib/x86_64-linux-gnu/tarvix-manual or DIR/../lib/tarvix-manual").
failure module_find(const char* file_name, std::string* path);

// Loads the module at path and checks its ABI: its entry point, or null with
// the reason in *why. A module that loads stays loaded, its descriptor open
// (close-on-exec) beside it: its libraries keep state of their own.
void* module_load(const std::string& path, const module_symbols& symbols, failure* why);
