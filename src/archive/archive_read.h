// What the archive module does, over libarchive: lists an archive's members
// or unpacks one, as the request asks (see archive_module.h).
#pragma once

#include "archive/archive_module.h"

// An archive_outcome.
int archive_read_run(archive_request* request);
