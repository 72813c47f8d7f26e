/*
 * Makes failure values and turns them into one line of text. Each maker fills just the fields it
 * has something for, and format_failure joins the filled ones through join_part, which sets the
 * separators and cuts to size. The what and call pointers are stored as given and must outlive the
 * failure, while detail is a copy. failure_within formats the inner failure into the outer one's
 * detail, so nesting flattens into one string, outermost words first.
 */
#include "pc/failure.h"

#include <cstdio>
#include <cstring>

namespace {

// out must have FAILURE_DETAIL_SIZE bytes. The precision bounds the reading, as a string_view need
// not have a string end; at most 511 bytes are kept.
void copy_words(char* out, std::string_view words) {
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
        // One byte is kept for the string end, so used never passes size - 1 and the subtraction
        // cannot wrap. With size 512 and used 508 the room is 3: the separator takes two and part
        // gets one character.
        size_t room = size - 1 - used;
        if (length > room) length = room;
        std::memcpy(out + used, piece, length);
        used += length;
    }
    out[used] = '\0';
}

// The kind is the index, so the lines must keep the order of failure_kind; a kind without a line
// would shift the rest or leave a null pointer at the end.
constexpr const char* KIND_WORDS[FAILURE_KIND_COUNT] = {
    "",                                                        // FAILURE_NONE
    "",                                                        // FAILURE_CALL
    "",                                                        // FAILURE_WORDS
    "missing",                                                 // FAILURE_NOT_FOUND
    "not a regular file",                                      // FAILURE_NOT_REGULAR
    "refused: a link leading outside the manual's directory",  // FAILURE_LEADS_OUTSIDE
    "refused: an absolute name",                               // FAILURE_ABSOLUTE
    "refused: a drive prefix",                                 // FAILURE_DRIVE
    "refused: a '..' component",                               // FAILURE_DOT_DOT
    "a limit reached",                                         // FAILURE_LIMIT (its limit says which)
    "cannot be read",                                          // FAILURE_DAMAGED
    "encrypted",                                               // FAILURE_ENCRYPTED
    "out of memory",                                           // FAILURE_OUT_OF_MEMORY
    "not available",                                           // FAILURE_MODULE_UNAVAILABLE
    "holds no MANUAL.INF",                                     // FAILURE_NO_MANUAL
    "holds several manuals",                                   // FAILURE_SEVERAL_MANUALS
    "standard input and output must be a terminal",            // FAILURE_NOT_A_TERMINAL
    "cannot use the terminal's type",                          // FAILURE_UNUSABLE_TERMINAL
    "standard output is a terminal",                           // FAILURE_IS_A_TERMINAL
    "unreadable",                                              // FAILURE_UNREADABLE
    "not an archive the reader knows",                         // FAILURE_NOT_AN_ARCHIVE
};

// Indexed by failure_limit, in the same order as the enum.
constexpr const char* LIMIT_WORDS[LIMIT_COUNT] = {
    "",                               // LIMIT_NONE
    "too large",                      // LIMIT_TOO_LARGE
    "expands too far",                // LIMIT_EXPANDS_TOO_FAR
    "name too long",                  // LIMIT_NAME_TOO_LONG
    "nested too deeply",              // LIMIT_NESTED_TOO_DEEPLY
    "too many members open at once",  // LIMIT_TOO_MANY_OPEN
};

}  // namespace

const char* failure_kind_words(failure_kind kind, failure_limit limit) {
    if (kind >= FAILURE_KIND_COUNT) return "";
    // A limit failure that does not say which limit falls through to the general "a limit
    // reached".
    if (kind == FAILURE_LIMIT && limit != LIMIT_NONE && limit < LIMIT_COUNT) return LIMIT_WORDS[limit];
    return KIND_WORDS[kind];
}

failure call_failure(const char* what, const char* call, int error) {
    failure failed;
    // With nothing to tell, the result is FAILURE_NONE and failure_known is false for it.
    failed.kind = what != nullptr || call != nullptr || error != 0 ? FAILURE_CALL : FAILURE_NONE;
    failed.what = what;
    failed.call = call;
    failed.error = error;
    return failed;
}

failure reason_failure(const char* reason) {
    failure failed;
    failed.kind = reason != nullptr ? FAILURE_WORDS : FAILURE_NONE;
    failed.what = reason;
    return failed;
}

failure words_failure(std::string_view words) {
    failure failed;
    failed.kind = words.empty() ? FAILURE_NONE : FAILURE_WORDS;
    copy_words(failed.detail, words);
    return failed;
}

failure kind_failure(failure_kind kind, const char* words) {
    failure failed;
    failed.kind = kind;
    // When words is null, format_failure falls back on the kind's own words.
    failed.what = words;
    return failed;
}

failure limit_failure(failure_limit limit) {
    failure failed;
    failed.kind = FAILURE_LIMIT;
    failed.limit = limit;
    return failed;
}

failure failure_within(std::string_view what, const failure& inner) {
    failure failed;
    // An inner failure of no kind still becomes FAILURE_WORDS, so the result counts as a failure.
    failed.kind = inner.kind == FAILURE_NONE ? FAILURE_WORDS : inner.kind;
    failed.limit = inner.limit;
    failed.call = inner.call;
    failed.error = inner.error;
    copy_words(failed.detail, what);
    // The call and errno are left out of this text because they travel in their own fields and
    // format_failure adds them at the end; otherwise they would show twice. "cannot open X" around
    // a bare FAILURE_NOT_FOUND gives "cannot open X: missing".
    join_part(failed.detail, sizeof failed.detail, format_failure(inner, true).text);
    return failed;
}

failure write_failure(const char* what, const char* call, int error) {
    if (error != 0) return call_failure(what, call, error);
    failure failed;
    failed.kind = FAILURE_CALL;
    failed.what = what;
    // The call goes into detail, not into the call field: format_failure puts call after detail,
    // which would give "wrote nothing: write".
    join_part(failed.detail, sizeof failed.detail, call);
    join_part(failed.detail, sizeof failed.detail, WROTE_NOTHING);
    return failed;
}

// The kind alone does not decide, since kind_failure can store words under FAILURE_NONE.
bool failure_known(const failure& failed) {
    return failed.kind != FAILURE_NONE || failed.what != nullptr || failed.detail[0] != '\0' || failed.call != nullptr ||
           failed.error != 0;
}

bool failure_is(const failure& failed, failure_kind kind) { return failed.kind == kind; }

bool failure_is_limit(const failure& failed, failure_limit limit) {
    return failed.kind == FAILURE_LIMIT && failed.limit == limit;
}

failure_text format_failure(const failure& failed, bool without_call) {
    failure_text out;
    out.text[0] = '\0';
    join_part(out.text, sizeof out.text, failed.what);
    join_part(out.text, sizeof out.text, failed.detail);
    // The kind's words are added only when neither what nor detail gave any, so a maker's own
    // words replace them.
    if (out.text[0] == '\0') join_part(out.text, sizeof out.text, failure_kind_words(failed.kind, failed.limit));
    if (without_call) return out;
    join_part(out.text, sizeof out.text, failed.call);
    if (failed.error != 0) join_part(out.text, sizeof out.text, std::strerror(failed.error));
    return out;
}
