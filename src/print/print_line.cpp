#include "print/print_line.h"

#include "manual/catalogue.h"
#include "manual/chapter_text.h"
#include "platform/printer/printer_stream.h"

namespace {

constexpr char FORM_FEED[] = "\f";
constexpr char INDENT[] = "      ";
constexpr char LINE_END[] = "\r\n";
static_assert(sizeof INDENT - 1 == PRINT_INDENT);

}  // namespace

const char* page_break_label(const char* line) { return line[0] == LINE_PAGE_BREAK ? line_text(line) : nullptr; }

void mark_line(const char* line) {
    const char* label = page_break_label(line);
    if (label != nullptr) printer_mark_page_break(label);
}

void mark_chapter(int16_t chapter_index) {
    printer_mark_chapter(static_cast<char>('A' + chapter_index), chapter_table[chapter_index].title);
}

int line_pieces(const char* line, const char* pieces[MAX_LINE_PIECES]) {
    if (page_break_label(line) != nullptr) {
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
