/*
 * Bytes collect in one string that only a step or a flush empties, so a caller that puts in a loop
 * has to step now and then and flush at the end.
 */
#include "export/export_output.h"

#include <cerrno>

#include "platform/system_calls/posix_files.h"

namespace {

constexpr size_t WRITE_SIZE = 64 * 1024;

}  // namespace

void export_output_start(export_output* out, int fd) {
    out->fd = fd;
    out->pending.clear();
    // 96 KB: what is put between two steps may pass the 64 KB mark without the string growing.
    out->pending.reserve(WRITE_SIZE + WRITE_SIZE / 2);
    out->failed = failure{};
}

void export_put(export_output* out, std::string_view bytes) { out->pending.append(bytes); }

void export_output_step(export_output* out) {
    if (out->pending.size() >= WRITE_SIZE) export_output_flush(out);
}

bool export_output_flush(export_output* out) {
    if (!failure_known(out->failed) && !out->pending.empty()) {
        failure wrote = write_fully(out->fd, out->pending.data(), out->pending.size());
        if (failure_known(wrote)) out->failed = write_failure(nullptr, nullptr, wrote.error);
    }
    // Emptied after a failure too, so that the string stays small while the export runs on.
    out->pending.clear();
    return !failure_known(out->failed);
}
