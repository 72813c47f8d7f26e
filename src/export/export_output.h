// The bytes of an export on their way to a descriptor, gathered into large
// writes. The first write error ends the writing; the export goes on to its
// end without output, and the caller reads the error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "pc/failure.h"

struct export_output {
    int fd;
    std::string pending;
    failure failed;  // the write that failed, else nothing known
};

void export_output_start(export_output* out, int fd);
void export_put(export_output* out, std::string_view bytes);
inline void export_put(export_output* out, char byte) {
    out->pending.push_back(byte);
}
// Writes what is pending out when enough has gathered.
void export_output_step(export_output* out);
// Writes everything pending; false when a write failed (now or before).
bool export_output_flush(export_output* out);
