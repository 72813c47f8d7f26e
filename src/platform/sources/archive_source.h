// The manual's source in an archive file (ZIP, LHA, 7-Zip, CAB, ISO 9660,
// tar), read where it lies through the archive module: the member list once,
// a member's bytes each time it is opened. Paths are member paths in code
// page 437, beneath the manual's directory in the archive.
#pragma once

#include <string>
#include <vector>

#include "pc/failure.h"
#include "platform/sources/manual_source.h"

// Reads the member list of the archive open at fd, which the source then
// keeps: nothing known with *source set, or why not (as archive_open).
failure archive_source_open(int fd, manual_source* source);
// Every member's path from the archive's root.
std::vector<std::string> archive_source_paths(const manual_source& source);
// The members left unread for a path over the limits ("name too long") that
// no open of the source has led to.
size_t archive_source_names_too_long(const manual_source& source);
// Where the directory at path (from the archive's root) lies, links on the
// way followed: true with *real its path from the root, else false with
// *failed ("Not a directory" for a member, else what resolving it answers).
bool archive_source_real_directory(const manual_source& source, const std::string& path, std::string* real,
                                   failure* failed);
// The manual's directory in the archive ("" for the root): paths are then
// taken beneath it.
void archive_source_set_directory(const manual_source& source, const std::string& directory);
