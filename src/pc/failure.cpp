#include "pc/failure.h"

#include <cstdio>
#include <cstring>

void format_failure(char* out, size_t size, const char* what, const char* call, int error) {
    if (size == 0) return;
    const char* parts[] = {what, call, error != 0 ? std::strerror(error) : nullptr};
    size_t used = 0;
    out[0] = '\0';
    for (const char* part : parts) {
        if (part == nullptr || used >= size) continue;
        int written = std::snprintf(out + used, size - used, "%s%s", used > 0 ? ": " : "", part);
        if (written < 0) return;
        used += static_cast<size_t>(written);
    }
}

void copy_failure(char* out, size_t size, const char* reason) {
    if (size > 0) std::snprintf(out, size, "%s", reason);
}
