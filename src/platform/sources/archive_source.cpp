/*
 * Serves a manual inside an archive through the generic source table, turning each table call into
 * calls on the archive's member list. The archive's state is kept behind those calls, not here, so
 * the table's context pointer is null and ignored. A member is opened by name, made ready by
 * unpacking, then sized and read from memory, and closed. The manual's directory must be set
 * before paths are looked up beneath it.
 */
#include "platform/sources/archive_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/sources/archive_files.h"

struct source_member {
    long member;                // its place in the archive's list
    archive_member_bytes held;  // its bytes, once ready
    size_t position;            // where the next read starts
};

namespace {

constexpr size_t PLAN_MAX = 64;

// As the kernel: an empty path names nothing.
bool nothing_named(failure* failed) {
    *failed = kind_failure(FAILURE_NOT_FOUND);
    return false;
}

bool archive_resolve_path(void*, const char* path, source_node_kind* kind, failure* failed) {
    if (path[0] == '\0') return nothing_named(failed);
    long member = -1;
    if (!archive_resolve(path, &member, failed)) return false;
    if (kind != nullptr) {
        *kind = member < 0 ? SOURCE_NODE_DIRECTORY : archive_member_is_file(member) ? SOURCE_NODE_REGULAR : SOURCE_NODE_OTHER;
    }
    return true;
}

// The whole list is gathered first, so a failure reports no names at all. Each name's pointer
// holds only during its callback.
bool archive_list_directory(void*, const char* directory, void (*each)(void*, const char*), void* context,
                            failure* failed) {
    std::vector<std::string> names;
    if (!archive_list(directory, &names, failed)) return false;
    for (const std::string& name : names) each(context, name.c_str());
    return true;
}

// Only finds the member and allocates its record; until it is made ready, its size is 0 and reads
// give nothing. The caller owns the record until archive_close_member.
bool archive_open_member(void*, const char* path, source_member** opened, failure* failed) {
    if (path[0] == '\0') return nothing_named(failed);
    long member = -1;
    if (!archive_resolve(path, &member, failed)) return false;
    if (!archive_member_is_file(member)) {
        *failed = kind_failure(FAILURE_NOT_REGULAR);
        return false;
    }
    *opened = new source_member{member, {}, 0};
    return true;
}

// The member is unpacked once its name has found it.
bool archive_member_ready(void*, source_member* member, failure* failed) {
    return archive_member_open(member->member, &member->held, failed);
}

long long archive_member_size(void*, source_member* member, failure*) {
    return static_cast<long long>(member->held.size);
}

// Position never passes the size, so the subtraction cannot wrap. With 10 bytes and position 8,
// asking for 4 gives 2; the next read gives 0 and still returns true, which marks the end.
bool archive_member_read(void*, source_member* member, char* buffer, size_t count, size_t* got, failure*) {
    *got = std::min(count, member->held.size - member->position);
    if (*got > 0) std::memcpy(buffer, member->held.bytes + member->position, *got);
    member->position += *got;
    return true;
}

void archive_close_member(void*, source_member* member) {
    archive_member_release(member->held);
    delete member;
}

// Paths past the first PLAN_MAX are dropped. One that cannot be resolved keeps its place as -1,
// and its failure is discarded here. A count of 0 ends the current plan.
void archive_plan(void*, const char* const* paths, size_t count) {
    long members[PLAN_MAX];
    count = std::min(count, PLAN_MAX);
    for (size_t i = 0; i < count; ++i) {
        members[i] = -1;
        failure unplanned;
        if (paths[i][0] != '\0' && !archive_resolve(paths[i], &members[i], &unplanned)) members[i] = -1;
    }
    archive_plan_opens(members, count);
}

void archive_close_source(void*) { archive_close(); }

const manual_source_table ARCHIVE_SOURCE = {
    archive_resolve_path, archive_list_directory, archive_open_member,  archive_member_ready, archive_member_size,
    archive_member_read,  archive_close_member,   archive_plan,         archive_close_source,
};

}  // namespace

// On failure *source is left untouched.
failure archive_source_open(int fd, manual_source* source) {
    failure failed = archive_open(fd);
    if (!failure_known(failed)) *source = {&ARCHIVE_SOURCE, nullptr};
    return failed;
}

std::vector<std::string> archive_source_paths(const manual_source&) { return archive_paths(); }

size_t archive_source_names_too_long(const manual_source&) { return archive_names_too_long(); }

bool archive_source_real_directory(const manual_source&, const std::string& path, std::string* real,
                                   failure* failed) {
    // Resolves from the archive's root, and leaves the root set, so archive_source_set_directory
    // has to come after this call.
    archive_set_manual_directory("");
    return archive_resolve_directory(path, real, failed);
}

void archive_source_set_directory(const manual_source&, const std::string& directory) {
    archive_set_manual_directory(directory);
}
