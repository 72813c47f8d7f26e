// A source made over bytes another source gave: a member that is itself a
// disk image or an archive, entered as a directory. The bytes were read
// through the outer source, under its limits; they stay in memory, never in
// a file on disk.
#pragma once

#include <string>

#include "pc/failure.h"
#include "platform/sources/manual_source.h"

// What a member's bytes are by their first bytes: a disk image, an archive
// (one of the formats the archive module reads), or neither.
enum nested_kind { NESTED_NONE, NESTED_IMAGE, NESTED_ARCHIVE };
nested_kind nested_kind_of(const std::string& bytes);

// Opens bytes of kind as a source: true with *source, else false with
// *failed (the archive module's unavailability among the reasons).
bool nested_source_open(std::string bytes, nested_kind kind, manual_source* source, failure* failed);
