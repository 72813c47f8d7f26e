#include "export/export_text.h"

#include <string>

#include "manual/catalogue.h"
#include "pc/code_page.h"
#include "pc/locale_text.h"
#include "pc/words.h"
#include "screen/screen_helpers.h"

namespace {

constexpr size_t PAGE_END_COLUMNS = 80;

void put_glyphs(export_output* out, const locale_glyph_table& glyphs, const char* text) {
    for (const char* p = text; *p != '\0'; ++p) export_put(out, glyphs.of[static_cast<unsigned char>(*p)]);
}

void put_page_end(export_output* out, const locale_glyph_table& glyphs, const char* label) {
    size_t length = std::char_traits<char>::length(label);
    // Counted in bytes, one to a column: a label of 10 gets 70 rule glyphs, and one of 80 or more
    // gets none and is not cut.
    for (size_t column = length; column < PAGE_END_COLUMNS; ++column) export_put(out, glyphs.of[RULE_BYTE]);
    put_glyphs(out, glyphs, label);
    export_put(out, '\n');
}

}  // namespace

void export_text_chapter(export_output* out, int index, const chapter_model* chapter) {
    // Made for each chapter: the locale may change between runs (tests).
    locale_glyph_table glyphs;
    locale_glyph_table_fill(&glyphs);
    // A byte the code page leaves undefined is no character of the text.
    for (int byte = 0; byte < 256; ++byte) {
        if (!code_page_in_use().defined[byte]) glyphs.of[byte] = locale_from_utf8("\xEF\xBF\xBD");
    }
    // A blank line and a form feed before each chapter after the first, so
    // that pr and lp start each chapter on a page of its own.
    if (index > 0) export_put(out, "\n\f");
    char heading[ENTRY_TEXT_SIZE];
    entry_text(heading, sizeof heading, chapter_letter(index), chapter_table[index].title);
    put_glyphs(out, glyphs, heading);
    export_put(out, "\n\n");
    if (chapter == nullptr) {
        export_put(out, CANNOT_ACCESS_CHAPTER);
        export_put(out, '\n');
        return;
    }
    for (size_t line = 0; line < chapter->line_count; ++line) {
        line_kind kind = chapter_line_kind(chapter, line);
        if (kind == LINE_KIND_HIDDEN) continue;
        if (kind == LINE_KIND_PAGE_BREAK) {
            put_page_end(out, glyphs, chapter_line_text(chapter, line));
        } else {
            put_glyphs(out, glyphs, chapter_line_text(chapter, line));
            export_put(out, '\n');
        }
        export_output_step(out);
    }
}
