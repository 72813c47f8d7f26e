// The PDF renderer called straight, its document written to a descriptor (the
// renderer's tests, its fuzz target and its benchmark): what the program's
// module loader hands it, without the loader.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <unistd.h>

#include "pdf/pdf_module.h"
#include "pdf/pdf_render.h"

inline int write_to_descriptor(void* context, const unsigned char* bytes, size_t count) {
    int fd = *static_cast<int*>(context);
    while (count > 0) {
        ssize_t done = write(fd, bytes, count);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return 0;
        bytes += done;
        count -= static_cast<size_t>(done);
    }
    return 1;
}

inline int always_go_on(void*, size_t) { return 1; }

// A pdf_render_result; the module's reason ("what: reason", empty for none) in *failure.
inline int render_to_descriptor(int fd, const pdf_printout* printouts, size_t count, std::string* failure) {
    pdf_render_request request{PDF_MODULE_ABI_VERSION, printouts, count, &fd, write_to_descriptor, always_go_on,
                               nullptr, nullptr, 0, nullptr};
    int result = render_pdf(&request);
    *failure = request.failure_what != nullptr ? request.failure_what : "";
    if (request.failure_what != nullptr && request.failure_reason != nullptr) *failure += ": ";
    if (request.failure_reason != nullptr) *failure += request.failure_reason;
    return result;
}
