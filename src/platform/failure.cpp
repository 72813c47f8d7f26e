#include "platform/failure.h"

#include <cstdio>
#include <cstring>

void format_failure(char* out, size_t size, const char* what, const char* call, int error) {
    if (size == 0) return;
    if (call != nullptr) {
        std::snprintf(out, size, "%s: %s: %s", what, call, std::strerror(error));
    } else {
        std::snprintf(out, size, "%s: %s", what, std::strerror(error));
    }
}

void copy_failure(char* out, size_t size, const char* reason) {
    if (size > 0) std::snprintf(out, size, "%s", reason);
}
