#include "print/print_lines.h"

#include "manual/chapter_text.h"
#include "platform/printer_stream.h"
#include "screen/console.h"
#include "screen/screen_helpers.h"

namespace {

constexpr char ABORT_QUESTION[] = "Abort print? (Y/N)";
constexpr unsigned char CR = 13;
constexpr unsigned char LF = 10;
constexpr unsigned char FF = 12;

constexpr char INDENT[] = "      ";
constexpr char LINE_END[] = "\r\n";
static_assert(sizeof INDENT - 1 == PRINT_INDENT);

void print_line(const char* line) {
    if (line[0] == LINE_PAGE_BREAK) {
        printer_put_byte(FF);
        return;
    }
    printer_put_text(INDENT);
    printer_put_text(line_text(line));
    printer_put_text(LINE_END);
}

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
