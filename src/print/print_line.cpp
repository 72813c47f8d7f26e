#include "print/print_line.h"

#include "manual/catalogue.h"
#include "manual/line_rules.h"
#include "pc/words.h"
#include "print/printer_stream.h"

void mark_line(const char* line) {
    if (is_page_break_line(line)) printer_mark_page_break(page_label(line));
}

void mark_chapter(int16_t chapter_index) {
    printer_mark_chapter(chapter_letter(chapter_index), chapter_table[chapter_index].title);
}

void print_line(const char* line) {
    mark_line(line);
    const char* pieces[MAX_LINE_PIECES];
    int count = line_print_pieces(line, pieces);
    for (int i = 0; i < count; ++i) printer_put_text(pieces[i]);
}
