// The archive module's work over libarchive. Only the formats and filters a
// manual comes in are enabled, each by name: a filter that would run an
// external program, or a format that opens files of the host, is never
// reached. Sizes are counted as bytes come out, whatever the headers claim.
#include "archive/archive_read.h"

#include <archive.h>
#include <archive_entry.h>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <locale.h>

namespace {

constexpr size_t BLOCK_SIZE = 64 * 1024;
// A ZIP's members are found by seeking (or skipping) to each local header:
// the first read there takes a page, not a block.
constexpr size_t AFTER_SEEK_SIZE = 4096;
// A self-extracting LHA archive is a DOS program with the archive after it:
// its first header is looked for this far into the file.
constexpr size_t LHA_STUB_SEARCH = 64 * 1024;
// The bytes of a level 0 or 1 header that hold its method, level and checksum.
constexpr size_t LHA_HEADER_LOOK = 22;

struct reading {
    archive_request* request;
    archive* handle;      // open between runs while members are asked for in archive order
    const void* source;   // the source it reads (the source's context)
    size_t next_member;   // the number of the member its next header gives
    unsigned long long read_in;    // bytes taken from the source
    unsigned long long data_out;   // member bytes unpacked, all members of this run
    int outcome;                   // set when a limit stopped the run
    bool source_failed;
    bool just_sought;  // the next read follows a seek or a skip: most often to a header, which is short
    long long start;   // where the archive begins in the source: after a self-extractor's program
    // Apart: libarchive hands out stored data from the block read in.
    char block[BLOCK_SIZE];  // what the source gave
    char data[BLOCK_SIZE];   // what a member unpacks to
};

void say(archive_request* request, const char* text) {
    std::snprintf(request->reason, sizeof request->reason, "%s", text);
}

// Bytes unpacked so far: what the filters gave (a compressed tar's stream), or
// what the members gave (a ZIP unpacks inside the format), whichever is more.
unsigned long long unpacked(const reading* r) {
    unsigned long long filtered = 0;
    if (r->handle != nullptr && archive_filter_count(r->handle) > 1) {
        la_int64_t bytes = archive_filter_bytes(r->handle, 0);
        if (bytes > 0) filtered = static_cast<unsigned long long>(bytes);
    }
    return filtered > r->data_out ? filtered : r->data_out;
}

// The limits on everything unpacked; sets r->outcome when one is passed.
bool within_limits(reading* r) {
    if (r->outcome != ARCHIVE_OUTCOME_DONE) return false;
    const archive_request* q = r->request;
    unsigned long long out = unpacked(r);
    if (out > q->total_limit) {
        r->outcome = ARCHIVE_OUTCOME_TOO_LARGE;
    } else if (out > q->ratio_after && out / q->ratio > r->read_in) {
        r->outcome = ARCHIVE_OUTCOME_EXPANDS_TOO_FAR;
    }
    return r->outcome == ARCHIVE_OUTCOME_DONE;
}

la_ssize_t read_source(archive*, void* data, const void** buffer) {
    auto* r = static_cast<reading*>(data);
    // A filter unpacking while it skips is stopped here, as bytes come in.
    if (!within_limits(r)) return ARCHIVE_FATAL;
    size_t size = r->just_sought ? AFTER_SEEK_SIZE : sizeof r->block;
    r->just_sought = false;
    long long got = r->request->source.read(r->request->source.context, r->block, size);
    if (got < 0) {
        r->source_failed = true;
        return ARCHIVE_FATAL;
    }
    r->read_in += static_cast<unsigned long long>(got);
    *buffer = r->block;
    return static_cast<la_ssize_t>(got);
}

la_int64_t skip_source(archive*, void* data, la_int64_t count) {
    auto* r = static_cast<reading*>(data);
    long long passed = r->request->source.skip(r->request->source.context, count);
    r->just_sought = true;
    if (passed < 0) {
        r->source_failed = true;
        return ARCHIVE_FATAL;
    }
    return passed;
}

la_int64_t seek_source(archive*, void* data, la_int64_t offset, int whence) {
    auto* r = static_cast<reading*>(data);
    long long at = r->request->source.seek(r->request->source.context, whence == SEEK_SET ? offset + r->start : offset,
                                           whence);
    r->just_sought = true;
    if (at < r->start) {
        r->source_failed = at < 0;
        return ARCHIVE_FATAL;
    }
    return at - r->start;
}

// The formats and filters of manuals, each by name. False when one of them
// is not what it should be (a filter that would run an external program).
bool enable_formats(archive* handle) {
    int (*const wanted[])(archive*) = {
        // A ZIP is read through its central directory: one cut short is damaged, not shorter.
        archive_read_support_format_zip_seekable, archive_read_support_format_lha,
        archive_read_support_format_7zip,    archive_read_support_format_cab,
        archive_read_support_format_iso9660, archive_read_support_format_tar,
        archive_read_support_filter_gzip,    archive_read_support_filter_bzip2,
        archive_read_support_filter_xz,      archive_read_support_filter_zstd,
    };
    for (auto enable : wanted) {
        if (enable(handle) != ARCHIVE_OK) return false;
    }
    // Names that do not say their charset are DOS names in code page 437.
    return archive_read_set_options(handle, "zip:hdrcharset=CP437,lha:hdrcharset=CP437") == ARCHIVE_OK;
}

int member_type(archive_entry* entry) {
    if (archive_entry_hardlink(entry) != nullptr) return ARCHIVE_MEMBER_HARDLINK;
    switch (archive_entry_filetype(entry)) {
        case AE_IFREG:
            return ARCHIVE_MEMBER_FILE;
        case AE_IFDIR:
            return ARCHIVE_MEMBER_DIRECTORY;
        case AE_IFLNK:
            return ARCHIVE_MEMBER_SYMLINK;
        default:
            return ARCHIVE_MEMBER_OTHER;
    }
}

// What went wrong, in the order it matters: a limit, the source, libarchive.
int failed(reading* r, const char* fallback) {
    if (r->outcome != ARCHIVE_OUTCOME_DONE) return r->outcome;
    const char* why = r->handle != nullptr ? archive_error_string(r->handle) : nullptr;
    say(r->request, why != nullptr ? why : fallback);
    return ARCHIVE_OUTCOME_DAMAGED;
}

// The member's data to the output, or only counted when output is false.
int copy_data(reading* r, bool output) {
    archive_request* q = r->request;
    unsigned long long member_out = 0;
    for (;;) {
        la_ssize_t got = archive_read_data(r->handle, r->data, sizeof r->data);
        if (got == 0) return ARCHIVE_OUTCOME_DONE;
        if (got < 0) return failed(r, "the member cannot be read");
        member_out += static_cast<unsigned long long>(got);
        r->data_out += static_cast<unsigned long long>(got);
        if (output && member_out > q->member_limit) return ARCHIVE_OUTCOME_TOO_LARGE;
        if (!within_limits(r)) return r->outcome;
        if (output && q->output.write(q->output.context, r->data, static_cast<size_t>(got)) == 0) {
            return ARCHIVE_OUTCOME_STOPPED;
        }
    }
}

// Whether a member passed on the way to another must be read, not skipped:
// in a 7-Zip solid block and a CAB folder libarchive unpacks what it skips
// without counting it (and its 7-Zip skip of a member whose size is a
// multiple of 64 KB can fail as a truncated body), so the bytes are read and
// counted as they come.
bool read_to_pass(reading* r) {
    int format = archive_format(r->handle) & ARCHIVE_FORMAT_BASE_MASK;
    return format == ARCHIVE_FORMAT_7ZIP || format == ARCHIVE_FORMAT_CAB;
}

int walk(reading* r) {
    archive_request* q = r->request;
    for (;;) {
        size_t index = r->next_member;
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(r->handle, &entry);
        if (status == ARCHIVE_EOF) return q->operation == ARCHIVE_LIST ? ARCHIVE_OUTCOME_DONE : ARCHIVE_OUTCOME_NO_MEMBER;
        // A warning (a name that cannot be converted) still gives the member.
        if (status < ARCHIVE_WARN) return failed(r, "the archive cannot be read");
        if (!within_limits(r)) return r->outcome;
        if (q->operation == ARCHIVE_LIST) {
            archive_member member{};
            const char* name = archive_entry_pathname(entry);
            member.name = name != nullptr ? name : "";
            member.type = member_type(entry);
            member.link = member.type == ARCHIVE_MEMBER_HARDLINK  ? archive_entry_hardlink(entry)
                          : member.type == ARCHIVE_MEMBER_SYMLINK ? archive_entry_symlink(entry)
                                                                  : nullptr;
            member.encrypted = archive_entry_is_encrypted(entry) ? 1 : 0;
            // The list the program keeps counts toward everything unpacked.
            r->data_out += std::strlen(member.name) + (member.link != nullptr ? std::strlen(member.link) : 0);
            if (!within_limits(r)) return r->outcome;
            if (q->listing.add(q->listing.context, &member) == 0) return ARCHIVE_OUTCOME_STOPPED;
        }
        r->next_member = index + 1;
        if (q->operation == ARCHIVE_EXTRACT && index == q->member) {
            if (archive_entry_is_encrypted(entry)) return ARCHIVE_OUTCOME_ENCRYPTED;
            return copy_data(r, true);
        }
        if (q->operation == ARCHIVE_EXTRACT && !archive_entry_is_encrypted(entry) && read_to_pass(r)) {
            int passed = copy_data(r, false);
            if (passed != ARCHIVE_OUTCOME_DONE) return passed;
        }
    }
}

void close_reading(reading* r) {
    if (r->handle != nullptr) archive_read_free(r->handle);
    r->handle = nullptr;
    r->source = nullptr;
}

// Whether an LHA header starts at p (count bytes there): "-lh?-" at offset 2,
// a level of 0 to 3, and for levels 0 and 1 the header's own checksum.
bool lha_header_at(const unsigned char* p, size_t count) {
    if (count < LHA_HEADER_LOOK || std::memcmp(p + 2, "-lh", 3) != 0 || p[6] != '-') return false;
    if (std::strchr("01234567d", p[5]) == nullptr || p[5] == '\0' || p[20] > 3) return false;
    if (p[20] >= 2) return true;
    size_t size = p[0];  // the header's bytes after its first two
    if (size < LHA_HEADER_LOOK - 2 || size + 2 > count) return false;
    unsigned sum = 0;
    for (size_t i = 2; i < size + 2; ++i) sum += p[i];
    return (sum & 0xFF) == p[1];
}

// Where an LHA archive behind a self-extractor's program begins: the first
// header within LHA_STUB_SEARCH bytes of the start, or 0 when there is none.
long long lha_after_stub(reading* r) {
    archive_request* q = r->request;
    static unsigned char head[LHA_STUB_SEARCH + 256];
    if (q->source.seek(q->source.context, 0, SEEK_SET) != 0) return 0;
    size_t have = 0;
    while (have < sizeof head) {
        long long got = q->source.read(q->source.context, head + have, sizeof head - have);
        if (got <= 0) break;
        have += static_cast<size_t>(got);
    }
    for (size_t at = 1; at < LHA_STUB_SEARCH && at < have; ++at) {
        if (lha_header_at(head + at, have - at)) return static_cast<long long>(at);
    }
    return 0;
}

// What libarchive's errno is when no format bid for the bytes
// (ARCHIVE_ERRNO_FILE_FORMAT, which its public header does not give).
constexpr int FORMAT_NOT_KNOWN = EILSEQ;

// A ZIP is read through its central directory, so one cut short gets no bid:
// its first local header (or the end record of an empty one) still says ZIP.
bool starts_as_zip(reading* r) {
    archive_request* q = r->request;
    unsigned char head[4];
    if (q->source.seek(q->source.context, r->start, SEEK_SET) < 0) return false;
    size_t have = 0;
    while (have < sizeof head) {
        long long got = q->source.read(q->source.context, head + have, sizeof head - have);
        if (got <= 0) break;
        have += static_cast<size_t>(got);
    }
    return have == sizeof head && head[0] == 'P' && head[1] == 'K' &&
           ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6));
}

// A fresh reader over the source from r->start.
int open_reading_at(reading* r) {
    archive_request* q = r->request;
    r->read_in = 0;
    r->data_out = 0;
    r->next_member = 0;
    if (q->source.seek(q->source.context, r->start, SEEK_SET) < 0) {
        say(q, "the archive cannot be read from its start");
        return ARCHIVE_OUTCOME_DAMAGED;
    }
    archive* handle = archive_read_new();
    if (handle == nullptr) {
        say(q, "out of memory");
        return ARCHIVE_OUTCOME_DAMAGED;
    }
    r->handle = handle;
    r->source = q->source.context;
    if (!enable_formats(handle)) {
        say(q, "libarchive cannot read every format as asked");
        return ARCHIVE_OUTCOME_UNSUPPORTED;
    }
    archive_read_set_read_callback(handle, read_source);
    archive_read_set_skip_callback(handle, skip_source);
    archive_read_set_seek_callback(handle, seek_source);
    archive_read_set_callback_data(handle, r);
    if (archive_read_open1(handle) == ARCHIVE_OK) return ARCHIVE_OUTCOME_DONE;
    int outcome = failed(r, "not an archive");
    // No format bid for the bytes at all: no archive, rather than a damaged one.
    if (outcome == ARCHIVE_OUTCOME_DAMAGED && !r->source_failed && archive_errno(handle) == FORMAT_NOT_KNOWN &&
        archive_format(handle) == 0 && archive_filter_count(handle) <= 1 && !starts_as_zip(r)) {
        outcome = ARCHIVE_OUTCOME_NOT_AN_ARCHIVE;
    }
    return outcome;
}

// A fresh reader over the source: from its start, else from an LHA archive's
// first header behind a self-extractor's program (libarchive looks for one
// only in the first 20 KB or so).
int open_reading(reading* r) {
    r->start = 0;
    int outcome = open_reading_at(r);
    bool unread = outcome == ARCHIVE_OUTCOME_DAMAGED || outcome == ARCHIVE_OUTCOME_NOT_AN_ARCHIVE;
    if (!unread || r->source_failed) return outcome;
    int first_outcome = outcome;
    long long start = lha_after_stub(r);
    if (start == 0 || r->source_failed) return outcome;
    char first_reason[ARCHIVE_REASON_SIZE];
    std::memcpy(first_reason, r->request->reason, sizeof first_reason);
    close_reading(r);
    r->start = start;
    outcome = open_reading_at(r);
    // Not an LHA archive after all: the reason and outcome are the first attempt's.
    if ((outcome == ARCHIVE_OUTCOME_DAMAGED || outcome == ARCHIVE_OUTCOME_NOT_AN_ARCHIVE) && !r->source_failed) {
        std::memcpy(r->request->reason, first_reason, sizeof first_reason);
        outcome = first_outcome;
    }
    return outcome;
}

int run_reading(archive_request* q) {
    // Big enough for the blocks: kept off the stack.
    static reading r;
    r.request = q;
    r.outcome = ARCHIVE_OUTCOME_DONE;
    r.source_failed = false;
    r.just_sought = false;
    // Members asked for in archive order are read on from the last one: the
    // archive is passed once (a compressed tar is not unpacked again from its
    // start for each chapter). Limits count over everything read since the start.
    bool go_on = q->operation == ARCHIVE_EXTRACT && r.handle != nullptr && r.source == q->source.context &&
                 q->member >= r.next_member;
    if (!go_on) close_reading(&r);
    if (q->operation == ARCHIVE_CLOSE) return ARCHIVE_OUTCOME_DONE;
    int outcome = go_on ? ARCHIVE_OUTCOME_DONE : open_reading(&r);
    if (outcome == ARCHIVE_OUTCOME_DONE) outcome = walk(&r);
    // Only a member read whole leaves the reader where the next one can follow.
    if (outcome != ARCHIVE_OUTCOME_DONE || q->operation != ARCHIVE_EXTRACT) close_reading(&r);
    return outcome;
}

}  // namespace

int archive_read_run(archive_request* request) {
    // A caller of version 1 laid its request out otherwise: nothing of it is touched.
    if (request->abi_version < 2) return ARCHIVE_OUTCOME_UNSUPPORTED;
    request->reason[0] = '\0';
    if (request->abi_version != ARCHIVE_MODULE_ABI_VERSION) {
        std::snprintf(request->reason, sizeof request->reason, "the archive module is of ABI %d, not %d",
                      ARCHIVE_MODULE_ABI_VERSION, request->abi_version);
        return ARCHIVE_OUTCOME_UNSUPPORTED;
    }
    // libarchive converts names into the locale's charset: this thread's is
    // UTF-8 while it reads, so every name it can convert comes out as UTF-8.
    // Made once: the module stays loaded.
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    locale_t before = utf8 != static_cast<locale_t>(nullptr) ? uselocale(utf8) : static_cast<locale_t>(nullptr);
    int outcome = run_reading(request);
    if (utf8 != static_cast<locale_t>(nullptr)) uselocale(before);
    return outcome;
}
