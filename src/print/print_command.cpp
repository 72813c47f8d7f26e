#include "print/print_command.h"

#include <cstdio>

#include "manual/catalogue.h"
#include "pc/failure.h"
#include "pc/text.h"
#include "print/printout.h"

namespace {

void report(const std::string& text) { std::fputs(program_message(text).c_str(), stderr); }

}  // namespace

int print_chapters(const std::string& chapters, bool all) {
    return print_printout({chapters, all, nullptr, nullptr, PRINTOUT_FROM_COMMAND_LINE}) ? 0 : 1;
}

int report_catalogue_read_error(const std::string& prefix) {
    if (catalogue_ran_out_of_memory()) {
        report("cannot read " + prefix + CATALOGUE_NAME + ": out of memory");
        return 1;
    }
    int error = catalogue_read_error();
    if (error == 0) return 0;
    report("cannot read " + prefix + CATALOGUE_NAME + ": " + format_failure(call_failure(nullptr, "read", error)).text);
    return 1;
}
