/*
 * Joins only the parts that are present: a null what, "open" and ENOENT give "open: " followed by
 * strerror's text.
 */
#include "platform/failure.h"

#include <cstdio>
#include <cstring>

void format_failure(char* out, size_t size, const char* what, const char* call, int error) {
    // With size 0 there is no room even for the terminating null, so out stays untouched.
    if (size == 0) return;
    const char* reason = error != 0 ? std::strerror(error) : nullptr;
    if (what != nullptr && reason != nullptr) {
        std::snprintf(out, size, "%s: %s: %s", what, call, reason);
    } else if (what != nullptr) {
        std::snprintf(out, size, "%s: %s", what, call);
    } else if (reason != nullptr) {
        std::snprintf(out, size, "%s: %s", call, reason);
    } else {
        std::snprintf(out, size, "%s", call);
    }
}
