#include "export/export_output.h"

#include <cerrno>

#include "platform/posix_files.h"

namespace {

constexpr size_t WRITE_SIZE = 64 * 1024;

}  // namespace

void export_output_start(export_output* out, int fd) {
    out->fd = fd;
    out->pending.clear();
    out->pending.reserve(WRITE_SIZE + WRITE_SIZE / 2);
    out->error = 0;
}

void export_put(export_output* out, std::string_view bytes) { out->pending.append(bytes); }

void export_output_step(export_output* out) {
    if (out->pending.size() >= WRITE_SIZE) export_output_flush(out);
}

bool export_output_flush(export_output* out) {
    if (out->error == 0 && !out->pending.empty()) {
        errno = 0;
        if (write_fully(out->fd, out->pending.data(), out->pending.size()) != out->pending.size()) {
            out->error = errno != 0 ? errno : EIO;
        }
    }
    out->pending.clear();
    return out->error == 0;
}
