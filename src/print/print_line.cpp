#include "print/print_line.h"

#include "manual/catalogue.h"
#include "manual/line_rules.h"
#include "platform/printer/printer_stream.h"

namespace {

constexpr char FORM_FEED[] = "\f";
constexpr char INDENT[] = "      ";
constexpr char LINE_END[] = "\r\n";
static_assert(sizeof INDENT - 1 == PRINT_INDENT);

}  // namespace

void mark_line(const char* line) {
    if (is_page_break_line(line)) printer_mark_page_break(page_label(line));
}

void mark_chapter(int16_t chapter_index) {
    printer_mark_chapter(static_cast<char>('A' + chapter_index), chapter_table[chapter_index].title);
}

int line_pieces(const char* line, const char* pieces[MAX_LINE_PIECES]) {
    if (is_page_break_line(line)) {
        pieces[0] = FORM_FEED;
        return 1;
    }
    pieces[0] = INDENT;
    pieces[1] = line_text(line);
    pieces[2] = LINE_END;
    return 3;
}

void print_line(const char* line) {
    mark_line(line);
    const char* pieces[MAX_LINE_PIECES];
    int count = line_pieces(line, pieces);
    for (int i = 0; i < count; ++i) printer_put_text(pieces[i]);
}
