#include "print/print_lines.h"

#include "print/printer_stream.h"
#include "print/print_line.h"
#include "grid/console.h"
#include "screen/screen_helpers.h"

namespace {

constexpr unsigned char CR = 13;
constexpr unsigned char LF = 10;
constexpr unsigned char FF = 12;

// Takes one waiting key as the key test before a line does: Esc asks whether to
// stop, any other key is dropped. True when the user stops the printout.
bool user_stops(const char* notice) {
    if (read_key() != KEY_ESC) return false;
    // Every line printed so far reaches the printer before the wait.
    printer_flush();
    if (ask_yes_no(ABORT_QUESTION)) return true;
    show_message(notice);
    return false;
}

// A key came while the printer kept a write of the line waiting: it is taken as
// the next line's key test would take it (and stands for that test), then the
// line goes on. While the printer still takes nothing, later keys are taken the
// same way, so that a printer that is off can always be stopped. True when the
// user stops the printout.
bool stopped_while_waiting(const char* notice, bool* key_taken) {
    while (printer_held()) {
        *key_taken = true;
        if (user_stops(notice)) return true;
        printer_resume();
    }
    return false;
}

bool put_watched(const char* text, const char* notice, bool* key_taken) {
    while (*text != '\0') {
        text = printer_put_text(text);
        if (stopped_while_waiting(notice, key_taken)) return false;
    }
    return true;
}

// False when the user stopped the printout during the line.
bool print_line_watched(const char* line, const char* notice, bool* key_taken) {
    mark_line(line);
    const char* pieces[MAX_LINE_PIECES];
    int count = line_print_pieces(line, pieces);
    for (int i = 0; i < count; ++i) {
        if (!put_watched(pieces[i], notice, key_taken)) return false;
    }
    return true;
}

}  // namespace

int16_t print_lines(char* const* line_table, const char* notice) {
    show_message(notice);
    bool key_taken = false;
    for (size_t i = 0; line_table[i] != nullptr; ++i) {
        // One key at most is taken before each line, so a No to the question goes
        // on with the very line that was next.
        bool stopped = !key_taken && key_waiting() && user_stops(notice);
        key_taken = false;
        if (stopped || !print_line_watched(line_table[i], notice, &key_taken)) {
            // The rest of a line the printer would not take is dropped.
            printer_stop_printout();
            printer_put_byte(CR);
            printer_put_byte(LF);
            printer_put_byte(FF);
            printer_flush();
            return 0;
        }
    }
    printer_flush();
    return -1;
}
