/*
 * Puts failures and start-up refusals on standard error and gives the status to exit with.
 * printer_start and output_start bind first, then pass a known failure to report_refused_file,
 * which words it and returns what failure_status picks; 0 means the run may go on.
 */
#include "app/report.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pc/locale_text.h"
#include "pc/text.h"
#include "platform/deliveries/printer_pdf_file.h"
#include "print/printer_stream.h"

void report_text(std::string_view text) { std::fputs(program_message(text).c_str(), stderr); }

void report_failure(const failure& failed) { report_text(format_failure(failed).text); }

void report_lines(std::string_view lines) {
    // Written by length, because a string_view need not end in a null byte.
    std::fwrite(lines.data(), 1, lines.size(), stderr);
}

void report_terminal_refused(const failure& refused) {
    if (!failure_is(refused, FAILURE_UNUSABLE_TERMINAL)) return report_failure(refused);
    const char* type = std::getenv("TERM");
    // An unset TERM shows as '', since a null pointer must not become a string.
    report_text(std::string("cannot use terminal type '") + locale_typed(type != nullptr ? type : "") + "'");
}

namespace {

// A FILE option refused: standard output as a terminal is told with the
// option to give it.
int report_refused_file(const failure& refused, const char* option) {
    // A refusal with a what or a detail takes the general path below, as this fixed wording would
    // drop them.
    if (failure_is(refused, FAILURE_IS_A_TERMINAL) && refused.what == nullptr && refused.detail[0] == '\0') {
        report_text(std::string(failure_kind_words(FAILURE_IS_A_TERMINAL)) + "; give " + option + " a file name");
        return failure_status(refused, 1);
    }
    return report_and_status(refused, 1);
}

}  // namespace

int printer_start(const char* pdf_path, const char* option) {
    failure refused = printer_bind_at_startup(pdf_path);
    return failure_known(refused) ? report_refused_file(refused, option) : 0;
}

int output_start(const char* path, bool terminal_allowed) {
    failure refused = output_file_bind(path, terminal_allowed);
    return failure_known(refused) ? report_refused_file(refused, "--output") : 0;
}

void report_out_of_memory() {
    // Fixed pieces go out separately: joining them in a std::string could throw bad_alloc again,
    // inside run's handler.
    std::fputs(MESSAGE_PREFIX, stderr);
    std::fputs("out of memory\n", stderr);
}

int failure_status(const failure& failed, int error_status) {
    constexpr int usage_status = 2;
    return failure_is(failed, FAILURE_IS_A_TERMINAL) ? usage_status : error_status;
}

int report_and_status(const failure& failed, int error_status) {
    report_failure(failed);
    return failure_status(failed, error_status);
}
