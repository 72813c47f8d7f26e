// The archive module's work over libarchive. Only the formats and filters a
// manual comes in are enabled, each by name: a filter that would run an
// external program, or a format that opens files of the host, is never
// reached. Sizes are counted as bytes come out, whatever the headers claim.
#include "archive/archive_read.h"

#include <archive.h>
#include <archive_entry.h>
#include <cstdio>
#include <cstring>
#include <locale.h>

namespace {

constexpr size_t BLOCK_SIZE = 64 * 1024;

struct reading {
    archive_request* request;
    archive* handle;
    unsigned long long read_in;    // bytes taken from the source
    unsigned long long data_out;   // member bytes unpacked, all members of this run
    int outcome;                   // set when a limit stopped the run
    bool source_failed;
    // Apart: libarchive hands out stored data from the block read in.
    char block[BLOCK_SIZE];  // what the source gave
    char data[BLOCK_SIZE];   // what a member unpacks to
};

void say(archive_request* request, const char* text) {
    if (request->reason_size == 0) return;
    std::snprintf(request->reason, request->reason_size, "%s", text);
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
    long long got = r->request->source.read(r->request->source.context, r->block, sizeof r->block);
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
    if (passed < 0) {
        r->source_failed = true;
        return ARCHIVE_FATAL;
    }
    return passed;
}

la_int64_t seek_source(archive*, void* data, la_int64_t offset, int whence) {
    auto* r = static_cast<reading*>(data);
    long long at = r->request->source.seek(r->request->source.context, offset, whence);
    if (at < 0) {
        r->source_failed = true;
        return ARCHIVE_FATAL;
    }
    return at;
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

int copy_data(reading* r) {
    archive_request* q = r->request;
    unsigned long long member_out = 0;
    for (;;) {
        la_ssize_t got = archive_read_data(r->handle, r->data, sizeof r->data);
        if (got == 0) return ARCHIVE_OUTCOME_DONE;
        if (got < 0) return failed(r, "the member cannot be read");
        member_out += static_cast<unsigned long long>(got);
        r->data_out += static_cast<unsigned long long>(got);
        if (member_out > q->member_limit) return ARCHIVE_OUTCOME_TOO_LARGE;
        if (!within_limits(r)) return r->outcome;
        if (q->output.write(q->output.context, r->data, static_cast<size_t>(got)) == 0) {
            return ARCHIVE_OUTCOME_STOPPED;
        }
    }
}

int walk(reading* r) {
    archive_request* q = r->request;
    size_t index = 0;
    for (;;) {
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
            if (q->listing.add(q->listing.context, &member) == 0) return ARCHIVE_OUTCOME_STOPPED;
        } else if (index == q->member) {
            if (archive_entry_is_encrypted(entry)) return ARCHIVE_OUTCOME_ENCRYPTED;
            return copy_data(r);
        }
        index++;
    }
}

int run_reading(archive_request* q) {
    // Big enough for the block: kept off the stack.
    static reading r;
    r.request = q;
    r.handle = nullptr;
    r.read_in = 0;
    r.data_out = 0;
    r.outcome = ARCHIVE_OUTCOME_DONE;
    r.source_failed = false;
    archive* handle = archive_read_new();
    if (handle == nullptr) {
        say(q, "out of memory");
        return ARCHIVE_OUTCOME_DAMAGED;
    }
    int outcome = ARCHIVE_OUTCOME_DONE;
    if (!enable_formats(handle)) {
        say(q, "libarchive cannot read every format as asked");
        outcome = ARCHIVE_OUTCOME_UNSUPPORTED;
    } else {
        archive_read_set_read_callback(handle, read_source);
        archive_read_set_skip_callback(handle, skip_source);
        archive_read_set_seek_callback(handle, seek_source);
        archive_read_set_callback_data(handle, &r);
        r.handle = handle;
        outcome = archive_read_open1(handle) != ARCHIVE_OK ? failed(&r, "not an archive") : walk(&r);
    }
    archive_read_free(handle);
    r.handle = nullptr;
    return outcome;
}

}  // namespace

int archive_read_run(archive_request* request) {
    if (request->reason_size > 0) request->reason[0] = '\0';
    if (request->abi_version != ARCHIVE_MODULE_ABI_VERSION) {
        if (request->reason_size > 0) {
            std::snprintf(request->reason, request->reason_size, "the archive module is of ABI %d, not %d",
                          ARCHIVE_MODULE_ABI_VERSION, request->abi_version);
        }
        return ARCHIVE_OUTCOME_UNSUPPORTED;
    }
    // libarchive converts names into the locale's charset: this thread's is
    // UTF-8 while it reads, so every name it can convert comes out as UTF-8.
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    locale_t before = utf8 != static_cast<locale_t>(nullptr) ? uselocale(utf8) : static_cast<locale_t>(nullptr);
    int outcome = run_reading(request);
    if (utf8 != static_cast<locale_t>(nullptr)) {
        uselocale(before);
        freelocale(utf8);
    }
    return outcome;
}
