#include "print/spooler_verdict.h"

#include <string_view>

#include "pc/code_page.h"
#include "pc/failure.h"
#include "pc/text.h"

namespace {

// One UTF-8 character at text[*at], or U+FFFD for a byte that starts none.
char32_t decode_utf8(std::string_view text, size_t* at) {
    char32_t code_point = 0xFFFD;
    size_t length = utf8_decode(text, *at, &code_point);
    *at += length == 0 ? 1 : length;
    return length == 0 ? 0xFFFD : code_point;
}

// lp's first line of error output, in code page 437 ('?' for what it lacks).
failure first_line_as_cp437(std::string_view text) {
    failure why;
    size_t end = text.find('\n');
    if (end != std::string_view::npos) text = text.substr(0, end);
    size_t out = 0;
    for (size_t at = 0; at < text.size() && out + 1 < sizeof why.detail;) {
        int byte = page_byte_for(decode_utf8(text, &at));
        why.detail[out++] = static_cast<char>(byte > 0 ? byte : '?');
    }
    why.detail[out] = '\0';
    return why;
}

}  // namespace

bool spooler_verdict(const lp_outcome& outcome, failure* why) {
    // A job reaped elsewhere: nothing is known against it.
    if (!outcome.known) return true;
    if (outcome.exited && outcome.exit_status == 0) return true;
    std::string_view text = outcome.error_output;
    while (!text.empty() && (text.front() == '\n' || text.front() == '\r')) text.remove_prefix(1);
    if (!text.empty()) {
        *why = first_line_as_cp437(text);
    } else {
        *why = reason_failure(outcome.signaled ? "lp was stopped by a signal" : "lp reported an error");
    }
    return false;
}

bool spooler_handing_verdict(spooler_handing handing, const lp_outcome& outcome, failure* why) {
    switch (handing) {
        case SPOOLER_LP_NOT_FOUND:
            *why = reason_failure("lp not found");
            return false;
        case SPOOLER_NOT_HANDED:
            return false;
        case SPOOLER_RUNNING:
            return true;
        case SPOOLER_ENDED:
            break;
    }
    return spooler_verdict(outcome, why);
}
