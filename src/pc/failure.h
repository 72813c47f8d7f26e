// What an operation that failed tells the user, as a value: what kind of
// failure it is, what could not be done, the call that failed and the errno it
// left, formatted by one helper as
// "lp could not be started: posix_spawn_file_actions_addopen: Too many open files".
// A reason that names no call stands in words: a static text ("lp not found")
// in what, or words made at run time (a file's name, a module's or lp's own
// reason) copied into detail. The outcomes that are no errno value (a name
// that is missing, refused or too long, a damaged archive, a shortage of
// memory) are kinds of their own, so a caller branches on the kind, never on
// a number or on the words.
#pragma once

#include <cstddef>
#include <string_view>

constexpr size_t FAILURE_DETAIL_SIZE = 512;
constexpr size_t FAILURE_TEXT_SIZE = 1024;

enum failure_kind : unsigned char {
    FAILURE_NONE = 0,            // nothing known to have failed
    FAILURE_CALL,                // a system call failed: call and the errno it left
    FAILURE_WORDS,               // a reason in words alone (lp's, a module's, a file's own)
    FAILURE_NOT_FOUND,           // "missing": no such name, the DOS lookup's steps included
    FAILURE_NOT_REGULAR,         // "not a regular file"
    FAILURE_LEADS_OUTSIDE,       // a link leading outside the manual's directory
    FAILURE_ABSOLUTE,            // a name refused as absolute (/X or \X)
    FAILURE_DRIVE,               // a name refused for its drive prefix (C:X)
    FAILURE_DOT_DOT,             // a name refused for its ".." component
    FAILURE_LIMIT,               // a limit reached: limit says which
    FAILURE_DAMAGED,             // data that cannot be read as what it claims to be
    FAILURE_ENCRYPTED,           // "encrypted"
    FAILURE_OUT_OF_MEMORY,       // "out of memory"
    FAILURE_MODULE_UNAVAILABLE,  // a module that cannot be loaded
    FAILURE_NO_MANUAL,           // a source that holds no catalogue
    FAILURE_SEVERAL_MANUALS,     // a source that holds a catalogue in more than one directory
    FAILURE_NOT_A_TERMINAL,      // the screen wants standard input and output on a terminal
    FAILURE_UNUSABLE_TERMINAL,   // a terminal whose type cannot draw the screen
    FAILURE_IS_A_TERMINAL,       // an output (standard output, descriptor 4) that is the terminal
    FAILURE_UNREADABLE,          // a file the system would not give: error says why, when known
    FAILURE_NOT_AN_ARCHIVE,      // a file in no format the archive reader knows
    FAILURE_KIND_COUNT
};

enum failure_limit : unsigned char {
    LIMIT_NONE = 0,
    LIMIT_TOO_LARGE,          // "too large": a member over the size a reader takes
    LIMIT_EXPANDS_TOO_FAR,    // "expands too far": unpacking past its ratio
    LIMIT_NAME_TOO_LONG,      // "name too long": a path over its bytes or components
    LIMIT_NESTED_TOO_DEEPLY,  // "nested too deeply": sources inside sources
    LIMIT_TOO_MANY_OPEN,      // "too many members open at once"
    LIMIT_COUNT
};

struct failure {
    failure_kind kind = FAILURE_NONE;
    failure_limit limit = LIMIT_NONE;       // FAILURE_LIMIT: which one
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
// A failure of a kind, in the kind's own words ("missing", "encrypted") or in
// words of the maker's where the place needs others ("missing from the
// archive"): the kind is what callers test, the words what users read.
failure kind_failure(failure_kind kind, const char* words = nullptr);
failure limit_failure(failure_limit limit);
// inner as part of what could not be done (words, copied): "what: " + inner's
// text, its kind, call and error kept.
failure failure_within(std::string_view what, const failure& inner);
// A write that failed: what, the call and the errno it left; a write that took
// nothing and left no errno has WROTE_NOTHING where the system's words stand
// ("cannot write the PDF: write: wrote nothing").
constexpr char WROTE_NOTHING[] = "wrote nothing";
failure write_failure(const char* what, const char* call, int error);
// Something is known to have failed.
bool failure_known(const failure& failed);
// The failure is of kind (a limit: of that limit).
bool failure_is(const failure& failed, failure_kind kind);
bool failure_is_limit(const failure& failed, failure_limit limit);

// Where an operation that goes on past a failure (a chapter it skips) tells
// it as it happens, in the message's words: the run's reporter, handed down.
typedef void (*message_report)(std::string_view text);

// The words a kind (and a limit) stands for where its failure has no words of
// its own; empty for FAILURE_NONE, FAILURE_CALL and FAILURE_WORDS.
const char* failure_kind_words(failure_kind kind, failure_limit limit = LIMIT_NONE);

struct failure_text {
    char text[FAILURE_TEXT_SIZE];
};
// The text of a failure: each part that is there (what, detail, the kind's
// words when neither what nor detail says it, call, the system's words for
// error) joined by ": ", cut to FAILURE_TEXT_SIZE. With without_call, the
// words alone: the call and the system's words are the caller's to place (a
// place too narrow for the whole text drops the call and shows the system's
// words by themselves).
failure_text format_failure(const failure& failed, bool without_call = false);
