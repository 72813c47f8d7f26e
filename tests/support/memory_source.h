// A manual's source held in memory, for tests of what lies above the
// sources: a table of names and bytes, resolved as the kernel resolves a
// tree on disk beneath the manual's directory (links followed, a link that
// leads out refused, a loop told as such). No file is touched.
#pragma once

#include <string>
#include <vector>

#include "platform/sources/manual_source.h"

// MEMORY_DAMAGED_FILE: a file whose reads give its first half, then fail as a
// damaged source's do (a reason of its own, no errno).
enum memory_node_kind { MEMORY_FILE, MEMORY_DIRECTORY, MEMORY_LINK, MEMORY_FIFO, MEMORY_DAMAGED_FILE };

constexpr char MEMORY_DAMAGED_READ[] = "damaged FAT chain: loops";

struct memory_node {
    memory_node_kind kind;
    std::string path;  // from the manual's directory; its parents need no node of their own
    std::string data;  // a file's bytes, a link's target
};

// The source over nodes; close it through its table.
manual_source memory_source_open(const std::vector<memory_node>& nodes);
