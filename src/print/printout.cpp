#include "print/printout.h"

#include <cstdio>

#include "platform/printer/printer_stream.h"
#include "screen/console.h"
#include "screen/screen_helpers.h"

namespace {

constexpr int FAILURE_AREA_SIZE = 80;  // 79 characters and the string end
constexpr int REASON_SIZE = 256;
constexpr char FAILURE_START[] = "Printing failed: ";
constexpr char FAILURE_END[] = "  Press any key to continue.";
constexpr int REASON_ROOM = FAILURE_AREA_SIZE - 1 - (sizeof FAILURE_START - 1) - (sizeof FAILURE_END - 1);

}  // namespace

void show_print_failure(const char* reason) {
    char area[FAILURE_AREA_SIZE];
    compose_print_failure(area, sizeof area, reason);
    show_message(area);
    read_key();
}

void compose_print_failure(char* area, size_t size, const char* reason) {
    std::snprintf(area, size, "%s%.*s%s", FAILURE_START, REASON_ROOM, reason, FAILURE_END);
}

bool end_printout_and_report() {
    char reason[REASON_SIZE];
    if (printer_end_printout(reason, sizeof reason)) return false;
    show_print_failure(reason);
    return true;
}

bool report_late_verdict() {
    char reason[REASON_SIZE];
    if (!printer_take_late_verdict(reason, sizeof reason)) return false;
    show_print_failure(reason);
    return true;
}

void hand_over_before_leaving() {
    if (printer_jobs_running()) {
        show_message(HANDING_OVER_NOTICE);
        // The key test shows the screen as it stands; the key is left alone.
        key_waiting();
    }
    printer_finish_all(nullptr, 0, false);
}
