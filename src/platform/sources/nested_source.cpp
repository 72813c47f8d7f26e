/*
 * Enters a member already held in memory as a source of its own. nested_kind_of classifies the
 * bytes, and nested_source_open acts on the kind it is given without probing again. An image takes
 * over the string itself, while an archive is read from a copy in a memory file.
 */
#include "platform/sources/nested_source.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "image/disk_image.h"
#include "platform/sources/archive_source.h"
#include "platform/sources/image_source.h"
#include "platform/system_calls/posix_files.h"
#include "platform/system_calls/system_calls.h"

namespace {

// The context is the string itself. offset must not exceed its size, or std::string::copy throws;
// a length past the end copies only what is left.
bool read_bytes(void* context, uint64_t offset, size_t length, unsigned char* buffer, failure*) {
    static_cast<const std::string*>(context)->copy(reinterpret_cast<char*>(buffer), length, offset);
    return true;
}

// The bytes as a memory file the archive module reads through its descriptor.
int memory_descriptor(const std::string& bytes, failure* failed) {
    int fd = sys_memfd_create("tarvix-manual-member", MFD_CLOEXEC);
    if (fd < 0) {
        *failed = call_failure(nullptr, "memfd_create", errno);
        return -1;
    }
    failure written = write_fully(fd, bytes.data(), bytes.size());
    if (failure_known(written)) {
        *failed = written;
        close_file(fd);
        return -1;
    }
    // Writing left the offset at the end, where a sequential reader would find no bytes.
    if (sys_lseek(fd, 0, SEEK_SET) != 0) {
        *failed = call_failure(nullptr, "lseek", errno);
        close_file(fd);
        return -1;
    }
    return fd;
}

}  // namespace

nested_kind nested_kind_of(const std::string& bytes) {
    // The cast only fits the untyped context: read_bytes takes it back as const and writes nothing
    // to it.
    image_reads reads{read_bytes, const_cast<std::string*>(&bytes), bytes.size()};
    disk_content content = CONTENT_UNKNOWN;
    failure ignored;
    if (!disk_content_of(reads, &content, &ignored)) return NESTED_NONE;
    switch (content) {
        case CONTENT_FAT:
        case CONTENT_MBR:
            return NESTED_IMAGE;
        case CONTENT_ARCHIVE:
            return NESTED_ARCHIVE;
        default:
            return NESTED_NONE;
    }
}

bool nested_source_open(std::string bytes, nested_kind kind, manual_source* source, failure* failed) {
    if (kind == NESTED_IMAGE) return image_source_open_bytes(std::move(bytes), source, failed);
    int fd = memory_descriptor(bytes, failed);
    if (fd < 0) return false;
    *failed = archive_source_open(fd, source);
    // On success the descriptor stays open behind the source; on failure it is closed here.
    if (!failure_known(*failed)) return true;
    close_file(fd);
    return false;
}
