#include "print/print_line.h"

#include "manual/chapter_text.h"
#include "platform/printer_stream.h"

namespace {

constexpr unsigned char FF = 12;
constexpr char INDENT[] = "      ";
constexpr char LINE_END[] = "\r\n";
static_assert(sizeof INDENT - 1 == PRINT_INDENT);

}  // namespace

void print_line(const char* line) {
    if (line[0] == LINE_PAGE_BREAK) {
        printer_put_byte(FF);
        return;
    }
    printer_put_text(INDENT);
    printer_put_text(line_text(line));
    printer_put_text(LINE_END);
}
