#include "platform/sources/archive_source.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "platform/sources/archive_files.h"
#include "platform/system_calls/posix_files.h"

struct source_member {
    int fd;
};

namespace {

constexpr size_t PLAN_MAX = 64;

source_answer archive_resolve_path(void*, const char* path, source_node_kind* kind, failure* failed) {
    // As the kernel: an empty path names nothing.
    if (path[0] == '\0') return SOURCE_MISSING;
    long member = -1;
    source_answer answer = archive_resolve(path, &member, failed);
    if (answer == SOURCE_FOUND && kind != nullptr) {
        *kind = member < 0 ? SOURCE_NODE_DIRECTORY : archive_member_is_file(member) ? SOURCE_NODE_REGULAR : SOURCE_NODE_OTHER;
    }
    return answer;
}

source_answer archive_list_directory(void*, const char* directory, void (*each)(void*, const char*), void* context,
                                     failure* failed) {
    std::vector<std::string> names;
    source_answer answer = archive_list(directory, &names, failed);
    if (answer != SOURCE_FOUND) return answer;
    for (const std::string& name : names) each(context, name.c_str());
    return SOURCE_FOUND;
}

source_answer archive_open_member(void*, const char* path, source_member** opened, failure* failed) {
    if (path[0] == '\0') return SOURCE_MISSING;
    long member = -1;
    source_answer answer = archive_resolve(path, &member, failed);
    if (answer != SOURCE_FOUND) return answer;
    if (!archive_member_is_file(member)) return SOURCE_NOT_REGULAR;
    auto* held = new (std::nothrow) source_member{-1};
    if (held == nullptr) {
        *failed = kind_failure(FAILURE_OUT_OF_MEMORY);
        return SOURCE_MEMBER_FAILED;
    }
    if (!archive_member_open(member, &held->fd, failed)) {
        delete held;
        return SOURCE_MEMBER_FAILED;
    }
    *opened = held;
    return SOURCE_FOUND;
}

long long archive_member_size(void*, source_member* member, failure* failed) {
    long long size = -1;
    if (failure unknown = file_size(member->fd, &size); failure_known(unknown)) *failed = unknown;
    return size;
}

bool archive_member_read(void*, source_member* member, char* buffer, size_t count, size_t* got, failure* failed) {
    failure unread = read_fully(member->fd, buffer, count, got);
    if (!failure_known(unread)) return true;
    *failed = unread;
    return false;
}

void archive_close_member(void*, source_member* member) {
    close_file(member->fd);
    delete member;
}

void archive_plan(void*, const char* const* paths, size_t count) {
    long members[PLAN_MAX];
    count = std::min(count, PLAN_MAX);
    for (size_t i = 0; i < count; ++i) {
        members[i] = -1;
        failure unplanned;
        if (paths[i][0] != '\0' && archive_resolve(paths[i], &members[i], &unplanned) != SOURCE_FOUND) members[i] = -1;
    }
    archive_plan_opens(members, count);
}

void archive_close_source(void*) { archive_close(); }

const manual_source_table ARCHIVE_SOURCE = {
    archive_resolve_path, archive_list_directory, archive_open_member, archive_member_size,
    archive_member_read,  archive_close_member,   archive_plan,        archive_close_source,
};

}  // namespace

failure archive_source_open(int fd, manual_source* source) {
    failure failed = archive_open(fd);
    if (!failure_known(failed)) *source = {&ARCHIVE_SOURCE, nullptr};
    return failed;
}

std::vector<std::string> archive_source_paths(const manual_source&) { return archive_paths(); }

size_t archive_source_names_too_long(const manual_source&) { return archive_names_too_long(); }

source_answer archive_source_real_directory(const manual_source&, const std::string& path, std::string* real,
                                            failure* failed) {
    archive_set_manual_directory("");
    return archive_resolve_directory(path, real, failed);
}

void archive_source_set_directory(const manual_source&, const std::string& directory) {
    archive_set_manual_directory(directory);
}
