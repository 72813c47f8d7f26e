#include "manual/text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/system_calls/posix_files.h"

size_t text_mode_convert(char* data, size_t length, bool* ctrl_z_met, size_t* lone_crs) {
    const char* ctrl_z = static_cast<const char*>(std::memchr(data, CTRL_Z, length));
    *ctrl_z_met = ctrl_z != nullptr;
    if (ctrl_z != nullptr) length = static_cast<size_t>(ctrl_z - data);
    size_t kept = 0;
    if (lone_crs != nullptr) *lone_crs = 0;

    char* cr = static_cast<char*>(std::memchr(data, '\r', length));
    if (cr == nullptr) return length;
    // Compact in place from the first CR on, dropping each CR that precedes a LF.
    char* out = cr;
    const char* in = cr;
    const char* end = data + length;
    while (in < end) {
        const char* next_cr = static_cast<const char*>(std::memchr(in + 1, '\r', static_cast<size_t>(end - in - 1)));
        const char* run_end = next_cr != nullptr ? next_cr : end;
        // in points at a CR: keep it unless a LF follows.
        if (in + 1 < end && in[1] == '\n') {
            in++;
        } else {
            kept++;
        }
        size_t run = static_cast<size_t>(run_end - in);
        std::memmove(out, in, run);
        out += run;
        in = run_end;
    }
    if (lone_crs != nullptr) *lone_crs = kept;
    return static_cast<size_t>(out - data);
}

bool text_stream_open(text_stream* stream, const char* name, manual_file* file) {
    manual_open(name, file);
    stream->file = file;
    stream->next = 0;
    stream->delivered = 0;
    stream->cr_held = false;
    stream->data_ended = false;
    stream->read_failed = failure{};
    stream->raw_read = 0;
    stream->text_after_ctrl_z = false;
    return file->member != nullptr;
}

void text_stream_close(text_stream* stream) { manual_file_close(stream->file); }

namespace {

// Whether anything follows the Ctrl-Z in chunk[0, length): in the chunk, or in
// the file beyond what was read.
void note_ctrl_z(text_stream* stream, const char* chunk, size_t length) {
    const char* ctrl_z = static_cast<const char*>(std::memchr(chunk, CTRL_Z, length));
    if (ctrl_z == nullptr) return;
    bool in_chunk = ctrl_z + 1 < chunk + length;
    failure ignored;
    stream->text_after_ctrl_z = in_chunk || manual_file_size(stream->file, &ignored) > stream->raw_read;
}

// Refills the buffer with the next delivered characters. False at the end.
bool refill(text_stream* stream) {
    while (!stream->data_ended) {
        size_t start = 0;
        if (stream->cr_held) {
            stream->buffer[0] = '\r';
            start = 1;
        }
        size_t got = 0;
        // A read error ends the data after the bytes that came before it.
        failure failed;
        bool at_end = !manual_file_read(stream->file, stream->buffer + start, TEXT_STREAM_CHUNK - start, &got, &failed);
        if (at_end) stream->read_failed = failure_known(failed) ? failed : kind_failure(FAILURE_UNREADABLE);
        at_end = at_end || got < TEXT_STREAM_CHUNK - start;
        stream->raw_read += static_cast<long long>(got);
        note_ctrl_z(stream, stream->buffer, start + got);
        bool ctrl_z = false;
        size_t length = text_mode_convert(stream->buffer, start + got, &ctrl_z);
        stream->data_ended = at_end || ctrl_z;
        // A CR that ends a chunk may still meet its LF in the next one.
        stream->cr_held = !stream->data_ended && length > 0 && stream->buffer[length - 1] == '\r';
        if (stream->cr_held) length--;
        stream->next = 0;
        stream->delivered = length;
        if (length > 0) return true;
    }
    return false;
}

}  // namespace

size_t text_stream_read_piece(text_stream* stream, char* line, size_t limit) {
    size_t taken = 0;
    while (taken + 1 < limit) {
        if (stream->next == stream->delivered && !refill(stream)) break;
        // Taken in runs up to the line feed, the limit or the buffer's end.
        const char* from = stream->buffer + stream->next;
        size_t room = std::min(limit - 1 - taken, stream->delivered - stream->next);
        const char* line_feed = static_cast<const char*>(std::memchr(from, '\n', room));
        size_t run = line_feed != nullptr ? static_cast<size_t>(line_feed - from) + 1 : room;
        std::memcpy(line + taken, from, run);
        taken += run;
        stream->next += run;
        if (line_feed != nullptr) break;
    }
    // As with the C library, a read that delivers nothing leaves the line as it was.
    if (taken == 0) return 0;
    line[taken] = '\0';
    return taken;
}
