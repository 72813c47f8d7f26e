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

#include <cstddef>

#include "pc/failure.h"

enum source_answer : int {
    SOURCE_FOUND = 0,
    SOURCE_MISSING,        // no such name
    SOURCE_NOT_DIRECTORY,  // a component before the last names a file
    SOURCE_LOOP,           // too many links on the way
    SOURCE_OUTSIDE,        // a link leads outside the manual's directory
    SOURCE_NOT_REGULAR,    // there, but a directory, a FIFO, a device (open only)
    SOURCE_UNREADABLE,     // the system refused: failed holds the call and its errno
    SOURCE_MEMBER_FAILED,  // a member that cannot be given: failed says why ("encrypted", ...)
};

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
    source_answer (*resolve)(void* state, const char* path, source_node_kind* kind, failure* failed);
    // Calls each(context, name) once for every name in directory ("." and
    // ".." not among them), in no particular order.
    source_answer (*list)(void* state, const char* directory, void (*each)(void* context, const char* name),
                          void* context, failure* failed);
    // Opens the regular file at path for reading; opening never blocks.
    source_answer (*open)(void* state, const char* path, source_member** member, failure* failed);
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

struct manual_source {
    const manual_source_table* table = nullptr;
    void* state = nullptr;
};

inline bool source_is_open(const manual_source& source) { return source.table != nullptr; }
