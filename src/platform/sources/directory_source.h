// The manual's source on disk: its directory, opened once, every name opened
// beneath it with openat2(RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS), so that no
// name leads outside it (a link that stays inside works). Regular files
// only; opening never blocks. A file is read through its descriptor.
#pragma once

#include "platform/sources/manual_source.h"

// Opens dir as a source: nothing known with *source set, or the system's
// error (its error ENOTDIR: dir is no directory; no call named, as cd names
// none). Entering it needs search permission, as cd would.
failure directory_source_open(const char* dir, manual_source* source);
// The current directory as a source, for names taken before a manual's
// directory is opened. Closing it closes nothing.
manual_source directory_source_here();

// Tests: open as on a kernel without openat2 (every link then counts as
// leading outside), or again as usual.
void directory_source_walk_without_openat2(bool on);
// Whether links that stay inside the manual are followed (the kernel has openat2).
bool directory_source_follows_links();
