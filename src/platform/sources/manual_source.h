// A manual's source: where its catalogue and chapters lie (a directory on
// disk, an archive), as a table of operations over the source's own state.
// A source is a value handed down: two may be open at once, and one source
// may be made over another's member. Nothing above the sources asks which
// kind it holds.
//
// Paths are relative to the manual's directory, '/' between components, in
// the bytes the source names its members by (code page 437 for an archive);
// "" is the manual's directory itself. A source answers for a path what the
// kernel would answer for the same tree on disk.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "pc/failure.h"

// Every operation returns true when done, else false with *failed, whose
// kind tells what a lookup needs to know: FAILURE_NOT_FOUND for no such
// name, FAILURE_LEADS_OUTSIDE for a link leading outside the manual's
// directory, FAILURE_NOT_REGULAR, and the kernel's own answers as calls
// with their errno (ENOTDIR for a file on the way, ELOOP for too many links,
// EACCES, ...).

enum source_node_kind : int {
    SOURCE_NODE_REGULAR,
    SOURCE_NODE_DIRECTORY,
    SOURCE_NODE_OTHER,
};

// A member open for reading: the source's own.
struct source_member;

struct manual_source_table {
    // What path names, links followed; *kind (when given) what it is.
    // Without kind only whether it is there (a directory on disk then
    // opens nothing but the name).
    bool (*resolve)(void* state, const char* path, source_node_kind* kind, failure* failed);
    // Calls each(context, name) once for every name in directory ("." and
    // ".." not among them), in no particular order.
    bool (*list)(void* state, const char* directory, void (*each)(void* context, const char* name), void* context,
                 failure* failed);
    // Opens the regular file at path (never blocking); its bytes are not
    // yet at hand.
    bool (*open)(void* state, const char* path, source_member** member, failure* failed);
    // Makes an opened member's bytes ready to read (an archive unpacks
    // them): false with why they cannot be had ("encrypted", "too large",
    // the call that failed), the member then still to be closed.
    bool (*ready)(void* state, source_member* member, failure* failed);
    // The member's size in bytes, or -1 with *failed.
    long long (*size)(void* state, source_member* member, failure* failed);
    // Reads on from where the last read stopped until count bytes are in or
    // the member ends; *got bytes came. False with *failed when a read
    // failed: then the member is not known to end after those bytes.
    bool (*read)(void* state, source_member* member, char* buffer, size_t count, size_t* got, failure* failed);
    void (*close_member)(void* state, source_member* member);
    // The paths that will be opened next, in this order ("" for a name that
    // has none): a source may make each one ready while the one before is
    // read. No paths: the plan ends. Null for a source that plans nothing.
    void (*plan)(void* state, const char* const* paths, size_t count);
    // Gives back everything the source holds, its state included.
    void (*close)(void* state);
};

// What the kernel would answer for a path that names nothing: no such name,
// or a file where a directory is due on the way.
inline bool source_found_nothing(const failure& failed) {
    return failed.kind == FAILURE_NOT_FOUND || (failed.kind == FAILURE_CALL && failed.error == ENOTDIR);
}

struct manual_source {
    const manual_source_table* table = nullptr;
    void* state = nullptr;
};

inline bool source_is_open(const manual_source& source) { return source.table != nullptr; }

// The components of a source's path, '/' between them: empty ones and "." are
// dropped, ".." is kept for the caller to resolve.
inline std::vector<std::string> source_path_components(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    return parts;
}
