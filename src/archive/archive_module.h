// The archive module's one entry point: a C ABI between the program and
// tarvix-manual-archive.so, loaded when the manual is an archive file. Plain C
// types only, so that the program and the module agree on the layout whatever
// each was built with. The module touches nothing of the world itself: it
// reads the archive through the functions of archive_source and hands what it
// finds to the functions of archive_listing and archive_output. The loader
// checks the version before it calls.
#pragma once

#include <stddef.h>

extern "C" {

// Raised whenever a struct below or the entry's meaning changes.
#define ARCHIVE_MODULE_ABI_VERSION 2
// The room for a run's reason, its string end included.
#define ARCHIVE_REASON_SIZE 512
#define ARCHIVE_MODULE_VERSION_SYMBOL "tarvix_archive_module_abi_version"
#define ARCHIVE_MODULE_RUN_SYMBOL "tarvix_archive_run"

// The archive's bytes, as the program hands them.
struct archive_source {
    void* context;
    // Up to size bytes from the current position: the count, 0 at the end, -1 on failure.
    long long (*read)(void* context, void* buffer, size_t size);
    // As lseek: the new position, or -1.
    long long (*seek)(void* context, long long offset, int whence);
    // Moves count bytes on: the bytes passed (fewer at the end), or -1.
    long long (*skip)(void* context, long long count);
};

enum archive_member_type {
    ARCHIVE_MEMBER_FILE = 1,
    ARCHIVE_MEMBER_DIRECTORY = 2,
    ARCHIVE_MEMBER_SYMLINK = 3,   // link: the target, relative to the link's directory
    ARCHIVE_MEMBER_HARDLINK = 4,  // link: the member's path in the archive whose data it shares
    ARCHIVE_MEMBER_OTHER = 5,     // a device, a FIFO: never read
};

struct archive_member {
    // UTF-8 where the archive's charset is known (its flag, or code page 437
    // for ZIP and LHA names without one), else the bytes as stored.
    const char* name;
    const char* link;  // SYMLINK and HARDLINK: the target; null otherwise
    int type;          // archive_member_type
    int encrypted;     // 1 when its data is encrypted
};

// The module may keep its reader of a source (told apart by its context)
// open between ARCHIVE_EXTRACT runs, so that members asked for in archive
// order are read on from the last; the source's position is then where the
// module left it. ARCHIVE_CLOSE ends that.

// Each member in archive order; the index the program later asks for is the
// member's place in this order (0 first). add returns 0 to stop the listing.
struct archive_listing {
    void* context;
    int (*add)(void* context, const archive_member* member);
};

// A member's bytes as they are unpacked; write returns 0 to stop.
struct archive_output {
    void* context;
    int (*write)(void* context, const void* bytes, size_t count);
};

enum archive_operation {
    ARCHIVE_LIST = 1,     // every member to listing
    ARCHIVE_EXTRACT = 2,  // the bytes of member number member to output
    ARCHIVE_CLOSE = 3,    // the source is done with: nothing of it is kept
};

// What came of a run; reason holds the detail (libarchive's words where it has them).
enum archive_outcome {
    ARCHIVE_OUTCOME_DONE = 0,
    ARCHIVE_OUTCOME_DAMAGED = 1,          // the archive or the member cannot be read: reason says why
    ARCHIVE_OUTCOME_TOO_LARGE = 2,        // a member over member_limit, or over total_limit in all
    ARCHIVE_OUTCOME_EXPANDS_TOO_FAR = 3,  // over ratio bytes out per byte in, past ratio_after
    ARCHIVE_OUTCOME_ENCRYPTED = 4,
    ARCHIVE_OUTCOME_NO_MEMBER = 5,  // no member of that number
    ARCHIVE_OUTCOME_STOPPED = 6,    // add or write returned 0
    ARCHIVE_OUTCOME_UNSUPPORTED = 7,  // a format or filter cannot be enabled as asked
    ARCHIVE_OUTCOME_NOT_AN_ARCHIVE = 8,  // the bytes are in none of the formats (nor a filter's)
};

// The request is the caller's, and so is the reason the module writes into
// it: nothing of a run's words outlives the request or is shared between two
// requests (a member may be unpacked on a thread of the program's own).
// abi_version and reason lead the request in every version from 2 on, so
// that a module can say why it refuses a request of another version.
struct archive_request {
    int abi_version;  // ARCHIVE_MODULE_ABI_VERSION
    char reason[ARCHIVE_REASON_SIZE];  // set by the module: UTF-8, cut to fit; empty when done
    int operation;    // archive_operation
    archive_source source;
    archive_listing listing;  // ARCHIVE_LIST
    size_t member;            // ARCHIVE_EXTRACT
    archive_output output;    // ARCHIVE_EXTRACT
    // Counted while reading, never taken from headers: bytes unpacked of one
    // member, bytes unpacked in all (what a compressed tar gives before its
    // members included, and the bytes of the names and links a listing
    // gives), and bytes unpacked per byte read once ratio_after bytes have
    // been unpacked.
    unsigned long long member_limit;
    unsigned long long total_limit;
    unsigned long long ratio_after;
    unsigned long long ratio;
};

// Returns ARCHIVE_MODULE_ABI_VERSION of the module's own build.
typedef int (*archive_module_version_function)(void);
// An archive_outcome.
typedef int (*archive_module_run_function)(archive_request* request);

int tarvix_archive_module_abi_version(void);
int tarvix_archive_run(archive_request* request);

}
