/*
 * Turns the end of an lp job, or of the attempt to hand one over, into true or a reason for
 * failure: the hand-over's verdict settles the cases without an ended job itself and leaves an
 * ended one to the job's verdict.
 */
#include "print/spooler_verdict.h"

#include <string_view>

#include "pc/code_page_text.h"
#include "pc/failure.h"
#include "pc/text.h"

namespace {

// lp's first line of error output, in code page 437 ('?' for what it lacks).
failure first_line_as_cp437(std::string_view text) {
    failure why;
    size_t end = text.find('\n');
    if (end != std::string_view::npos) text = text.substr(0, end);
    // The conversion gets one byte less than detail holds, so the terminator still fits after a
    // full line.
    size_t out = text_to_code_page(text, TEXT_UTF8, MISSING_AS_QUESTION_MARK, why.detail, sizeof why.detail - 1, nullptr);
    why.detail[out] = '\0';
    return why;
}

}  // namespace

bool spooler_verdict(const lp_outcome& outcome, failure* why) {
    // A job reaped elsewhere: nothing is known against it.
    if (!outcome.known) return true;
    // Status 0 settles it before the error output is looked at, so a mere warning fails nothing.
    if (outcome.exited && outcome.exit_status == 0) return true;
    // Leading line breaks are skipped, so "\nbusy\n" gives "busy", not an empty reason.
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
        // Only here is outcome read.
        case SPOOLER_ENDED:
            break;
    }
    return spooler_verdict(outcome, why);
}
