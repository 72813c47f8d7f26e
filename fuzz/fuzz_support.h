// Shared pieces of the fuzz targets: a scratch directory, files written into it,
// a check that stops the run, and a plain model of text-mode reading to compare
// the reader with. libFuzzer's own paths (corpus, artifacts) stay relative to
// the directory it was started in, so a target enters the scratch directory
// only around the code that needs it as the current directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Makes a fresh directory under $TMPDIR (or /tmp) once; aborts if it cannot.
void make_fuzz_dir();
// The path of name in the scratch directory.
std::string fuzz_path(const char* name);
void write_fuzz_file(const char* name, const uint8_t* data, size_t size);
// The scratch directory as the current directory, and back.
void enter_fuzz_dir();
void leave_fuzz_dir();

// A failed check prints what was expected and aborts, so libFuzzer keeps the input.
void fuzz_check(bool ok, const char* what);

// What a text-mode read of the whole of data delivers: the data up to a Ctrl-Z,
// with each CR that stands right before a LF dropped.
std::string text_mode_model(const uint8_t* data, size_t size);
