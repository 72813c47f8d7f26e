/*
 * Passes the chapters on as one printout in command-line mode.
 */
#include "print/print_command.h"

#include "print/printout.h"

bool print_chapters(const std::string& chapters, bool all, message_report report) {
    return print_printout({chapters, all, nullptr, nullptr, PRINTOUT_FROM_COMMAND_LINE, report});
}
