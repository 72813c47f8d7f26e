/*
 * Builds failure values and joins their parts into one line of text. Each maker starts from an
 * empty failure and sets only what it knows; the formatter skips the rest. Words in detail are
 * copied and cut to size, but what and call stay pointers, so their strings must outlive the
 * value.
 */
#include "pc/failure.h"

#include <cstdio>
#include <cstring>

namespace {

void copy_words(char* out, std::string_view words) {
    // The precision bounds the read, as a string_view need not have a string end.
    std::snprintf(out, FAILURE_DETAIL_SIZE, "%.*s", static_cast<int>(words.size()), words.data());
}

// Appends part (when it has a character) to the text in out, of size bytes in
// all, after ": " when out holds some already; what does not fit is cut.
void join_part(char* out, size_t size, const char* part) {
    if (part == nullptr || part[0] == '\0') return;
    size_t used = std::strlen(out);
    const char* pieces[] = {used > 0 ? ": " : "", part};
    for (const char* piece : pieces) {
        size_t length = std::strlen(piece);
        // One byte stays back for the string end: with size 8 and "abcd" in out, room is 3, enough
        // for ": " and one character.
        size_t room = size - 1 - used;
        if (length > room) length = room;
        std::memcpy(out + used, piece, length);
        used += length;
    }
    out[used] = '\0';
}

}  // namespace

failure call_failure(const char* what, const char* call, int error) {
    failure failed;
    failed.what = what;
    failed.call = call;
    failed.error = error;
    return failed;
}

failure reason_failure(const char* reason) {
    failure failed;
    failed.what = reason;
    return failed;
}

failure words_failure(std::string_view words) {
    failure failed;
    copy_words(failed.detail, words);
    return failed;
}

failure failure_within(std::string_view what, const failure& inner) {
    failure failed;
    failed.call = inner.call;
    failed.error = inner.error;
    copy_words(failed.detail, what);
    // Formatted without the call, because call and error travel in their own fields and would
    // otherwise be printed twice.
    join_part(failed.detail, sizeof failed.detail, format_failure(inner, true).text);
    return failed;
}

failure write_failure(const char* what, const char* call, int error) {
    if (error != 0) return call_failure(what, call, error);
    failure failed;
    failed.what = what;
    // The call goes into detail, not its own field, so that it is printed before WROTE_NOTHING.
    join_part(failed.detail, sizeof failed.detail, call);
    join_part(failed.detail, sizeof failed.detail, WROTE_NOTHING);
    return failed;
}

bool failure_known(const failure& failed) {
    return failed.what != nullptr || failed.detail[0] != '\0' || failed.call != nullptr || failed.error != 0;
}

failure_text format_failure(const failure& failed, bool without_call) {
    failure_text out;
    out.text[0] = '\0';
    join_part(out.text, sizeof out.text, failed.what);
    join_part(out.text, sizeof out.text, failed.detail);
    if (without_call) return out;
    join_part(out.text, sizeof out.text, failed.call);
    if (failed.error != 0) join_part(out.text, sizeof out.text, std::strerror(failed.error));
    return out;
}
