// What an operation that failed tells the user, as a value: what could not be
// done, the call that failed and the errno it left, formatted by one helper as
// "lp could not be started: posix_spawn_file_actions_addopen: Too many open files".
// A reason that names no call stands in words: a static text ("lp not found")
// in what, or words made at run time (a file's name, a module's or lp's own
// reason) copied into detail.
#pragma once

#include <cstddef>
#include <string_view>

constexpr size_t FAILURE_DETAIL_SIZE = 512;
constexpr size_t FAILURE_TEXT_SIZE = 1024;

struct failure {
    const char* what = nullptr;             // a static text, or null
    char detail[FAILURE_DETAIL_SIZE] = "";  // copied words, cut to size; empty for none
    const char* call = nullptr;             // the call that failed (a static name), or null
    int error = 0;                          // the errno value it left, 0 for none
};

// what: call: the system's reason for error.
failure call_failure(const char* what, const char* call, int error);
// A reason in words that names no call: static, or copied (cut to size).
failure reason_failure(const char* reason);
failure words_failure(std::string_view words);
// inner as part of what could not be done (words, copied): "what: " + inner's
// text, its call and error kept.
failure failure_within(std::string_view what, const failure& inner);
// A write that failed: what, the call and the errno it left; a write that took
// nothing and left no errno has WROTE_NOTHING where the system's words stand
// ("cannot write the PDF: write: wrote nothing").
constexpr char WROTE_NOTHING[] = "wrote nothing";
failure write_failure(const char* what, const char* call, int error);
// Something is known to have failed.
bool failure_known(const failure& failed);

struct failure_text {
    char text[FAILURE_TEXT_SIZE];
};
// The text of a failure: each part that is there (what, detail, call, the
// system's words for error) joined by ": ", cut to FAILURE_TEXT_SIZE. With
// without_call, what and detail alone: the call and the system's words are the
// caller's to place (a place too narrow for the whole text drops the call and
// shows the system's words by themselves).
failure_text format_failure(const failure& failed, bool without_call = false);
