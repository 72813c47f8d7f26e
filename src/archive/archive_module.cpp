// The module's entry points: the loader in the program finds them by name.
#include "archive/archive_module.h"

#include "archive/archive_read.h"

#define ARCHIVE_MODULE_EXPORT __attribute__((visibility("default")))

ARCHIVE_MODULE_EXPORT int tarvix_archive_module_abi_version(void) { return ARCHIVE_MODULE_ABI_VERSION; }

ARCHIVE_MODULE_EXPORT int tarvix_archive_run(archive_request* request) { return archive_read_run(request); }
