#include "export/export_text.h"

#include <array>
#include <climits>
#include <cstdlib>
#include <string>

#include "manual/catalogue.h"
#include "pc/cp437.h"

namespace {

constexpr size_t PAGE_END_COLUMNS = 80;
constexpr unsigned char RULE_BYTE = 205;  // the double horizontal line
constexpr char CANNOT_ACCESS[] = "Cannot access chapter.";

// Each byte as the locale shows it: the UTF-8 of its glyph in a UTF-8 locale;
// otherwise the glyph where the locale's set has it, else its ASCII look-alike.
struct locale_glyphs {
    std::array<std::string, 256> of;
};

bool locale_is_utf8() {
    char bytes[MB_LEN_MAX];
    return std::wctomb(bytes, static_cast<wchar_t>(0x2550)) == 3 && static_cast<unsigned char>(bytes[0]) == 0xE2;
}

// Made for each chapter: the locale may change between runs (tests).
void glyphs_in_locale(locale_glyphs* glyphs) {
    locale_glyphs& table = *glyphs;
    bool utf8 = locale_is_utf8();
    for (int byte = 0; byte < 256; ++byte) {
        auto b = static_cast<unsigned char>(byte);
        char bytes[MB_LEN_MAX];
        if (utf8) {
            table.of[b].assign(bytes, cp437_to_utf8(b, bytes));
            continue;
        }
        cp437_look look = cp437_look_in_locale(b, false);
        int length = look.piece != '\0' ? -1 : std::wctomb(bytes, static_cast<wchar_t>(look.code_point));
        if (length > 0) {
            table.of[b].assign(bytes, static_cast<size_t>(length));
        } else {
            table.of[b].assign(1, cp437_fallback_for(b).ascii);
        }
    }
}

void put_glyphs(export_output* out, const locale_glyphs& glyphs, const char* text) {
    for (const char* p = text; *p != '\0'; ++p) export_put(out, glyphs.of[static_cast<unsigned char>(*p)]);
}

void put_page_end(export_output* out, const locale_glyphs& glyphs, const char* label) {
    size_t length = std::char_traits<char>::length(label);
    for (size_t column = length; column < PAGE_END_COLUMNS; ++column) export_put(out, glyphs.of[RULE_BYTE]);
    put_glyphs(out, glyphs, label);
    export_put(out, '\n');
}

}  // namespace

void export_text_chapter(export_output* out, int index, const chapter_model* chapter) {
    locale_glyphs glyphs;
    glyphs_in_locale(&glyphs);
    export_put(out, static_cast<char>('A' + index));
    export_put(out, ". ");
    put_glyphs(out, glyphs, chapter_table[index].title);
    export_put(out, "\n\n");
    if (chapter == nullptr) {
        export_put(out, CANNOT_ACCESS);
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
