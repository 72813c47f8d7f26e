#include "print/print_lines.h"

#include "manual/chapter_text.h"
#include "platform/printer_stream.h"
#include "print/print_line.h"
#include "screen/console.h"
#include "screen/screen_helpers.h"

namespace {

constexpr char ABORT_QUESTION[] = "Abort print? (Y/N)";
constexpr unsigned char CR = 13;
constexpr unsigned char LF = 10;
constexpr unsigned char FF = 12;

}  // namespace

int16_t print_lines(char* const* line_table, const char* notice) {
    show_message(notice);
    for (size_t i = 0; line_table[i] != nullptr; ++i) {
        // One key at most is taken before each line, so a No to the question goes
        // on with the very line that was next.
        if (key_waiting() && read_key() == KEY_ESC) {
            // Every line printed so far reaches the printer before the wait.
            printer_flush();
            if (ask_yes_no(ABORT_QUESTION)) {
                printer_put_byte(CR);
                printer_put_byte(LF);
                printer_put_byte(FF);
                printer_flush();
                return 0;
            }
            show_message(notice);
        }
        print_line(line_table[i]);
    }
    printer_flush();
    return -1;
}
