/*
 * Turns the manual into one HTML page, written piece by piece to an export_output. The calls go in
 * order: export_html_begin writes the head, the style and the contents, export_html_chapter writes
 * one section per chapter, and export_html_end closes what the first left open. Manual text goes
 * through a table that turns code page bytes into UTF-8 and escapes HTML's special characters,
 * while markup goes to export_put as it is. The html_export carries the manual's pages and a
 * cursor into them from chapter to chapter, so chapters must come in the order their pages were
 * added.
 */
#include "export/export_html.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "manual/catalogue.h"
#include "manual/references.h"
#include "pc/code_page.h"
#include "pc/text.h"
#include "pc/vga_palette.h"
#include "pc/words.h"
#include "screen/screen_helpers.h"

namespace {

// The width a page-end line is filled to: the same 80 columns style() gives the body.
constexpr size_t PAGE_END_COLUMNS = 80;

// Each byte's glyph in UTF-8, HTML's special characters as references.
struct html_glyphs {
    // Eight bytes hold the longest text, "&quot;" with its terminator (7), and any UTF-8 character
    // (4 and 1).
    char text[256][8];
    unsigned char length[256];  // of each text, so that a line is written without measuring them
    bool itself[256];           // the byte is its own text: a run of them is written as it is
};

html_glyphs make_glyphs() {
    html_glyphs glyphs{};
    for (int byte = 0; byte < 256; ++byte) {
        char* out = glyphs.text[byte];
        switch (byte) {
            case '<':
                std::strcpy(out, "&lt;");
                break;
            case '>':
                std::strcpy(out, "&gt;");
                break;
            case '&':
                std::strcpy(out, "&amp;");
                break;
            case '"':
                std::strcpy(out, "&quot;");
                break;
            case '\'':
                std::strcpy(out, "&#39;");
                break;
            default:
                // The encoder's result is the number of bytes it wrote, so the terminator lands
                // right after them.
                out[utf8_encode(page_text_character(static_cast<unsigned char>(byte)), out)] = '\0';
        }
        glyphs.length[byte] = static_cast<unsigned char>(std::strlen(out));
        // An escaped byte or one that becomes several UTF-8 bytes fails on length; a byte shown as
        // some other single character fails on the comparison.
        glyphs.itself[byte] = glyphs.length[byte] == 1 && static_cast<unsigned char>(out[0]) == byte;
    }
    return glyphs;
}

// Made again when the code page in use is another than the last export's.
const html_glyphs& glyphs() {
    // One table serves every caller and is refilled in place, so a reference got earlier shows the
    // new code page's glyphs after a change.
    static html_glyphs made = make_glyphs();
    static int page = code_page_in_use().number;
    if (page != code_page_in_use().number) {
        made = make_glyphs();
        page = code_page_in_use().number;
    }
    return made;
}

// For text ended by a zero byte; put_bytes takes a length instead and writes runs.
void put_text(export_output* out, const char* text) {
    for (const char* p = text; *p != '\0'; ++p) export_put(out, glyphs().text[static_cast<unsigned char>(*p)]);
}

// Alternates runs of plain bytes with single looked-up ones: "a<b" goes out as "a", "&lt;" and
// "b".
void put_bytes(export_output* out, const char* text, size_t length) {
    const html_glyphs& table = glyphs();
    for (size_t i = 0; i < length;) {
        size_t run = i;
        while (run < length && table.itself[static_cast<unsigned char>(text[run])]) run++;
        if (run > i) {
            export_put(out, std::string_view(text + i, run - i));
            i = run;
            continue;
        }
        // Reached only when the run was empty, so i is still below length and the byte is one that
        // needs its table text.
        auto byte = static_cast<unsigned char>(text[i++]);
        export_put(out, std::string_view(table.text[byte], table.length[byte]));
    }
}

std::string color_of(int color) {
    char hex[8];
    vga_color_hex(color, hex);
    return hex;
}

std::string text_color(int scheme) { return color_of(colors_of_scheme(scheme).text); }
std::string background_color(int scheme) { return color_of(static_cast<int>(colors_of_scheme(scheme).background)); }

// The page's look: the screen's colours and 80 columns, centred; one line a
// row (a longer line runs on past the column, never wrapped: a wrap at the
// 80th column would depend on the rounding of a font's width), line height 1,
// so that box-drawing lines join; on paper black on white with each manual
// page on a sheet of its own.
std::string style() {
    std::string normal = text_color(SCHEME_NORMAL);
    std::string background = background_color(SCHEME_NORMAL);
    std::string css;
    css += "html{background:" + background + ";color:" + normal + "}\n";
    css += "body{margin:0 auto;padding:1em 0;width:80ch;"
           "font-family:\"DejaVu Sans Mono\",\"Liberation Mono\",\"Noto Sans Mono\",monospace;"
           "font-size:16px;line-height:1}\n";
    css += "h1,h2{font-size:1em;font-weight:normal;margin:0 0 1em;color:" + text_color(SCHEME_TITLE) +
           ";background:" + background_color(SCHEME_TITLE) + "}\n";
    css += "h1{text-align:center;padding-bottom:.25em;border-bottom:.25em double}\n";
    css += "h2{margin-top:2em}\n";
    css += "a{color:" + text_color(SCHEME_TITLE) + "}\n";
    css += "nav ul{list-style:none;margin:0 0 1em;padding:0 0 0 4ch}\n";
    css += "nav ul.pages{margin:0;padding-left:3ch}nav ul.pages li{display:inline;margin-right:1ch}\n";
    // Links inside the manual's lines keep the colour of their line, bright and accent ones
    // included; only those elsewhere take the title colour.
    css += ".text a{color:inherit}\n";
    css += ".skip{position:absolute;left:-100ch}\n.skip:focus{left:0}\n";
    // The padding counts within the 80 columns, leaving 76 for text, and the minimum height keeps
    // an empty line one row high.
    css += ".text>div{width:80ch;min-height:1em;padding-left:4ch;box-sizing:border-box;"
           "white-space:pre;color:" + normal + ";background:" + background + "}\n";
    css += ".text>div.bright{color:" + text_color(SCHEME_BRIGHT) + ";background:" + background_color(SCHEME_BRIGHT) + "}\n";
    css += ".text>div.accent{color:" + text_color(SCHEME_ACCENT) + ";background:" + background_color(SCHEME_ACCENT) + "}\n";
    css += ".text>div.end{padding-left:0}\n";
    // Stands last and repeats the bright and accent selectors: a plain ".text>div" is less
    // specific and would leave those lines their screen colours on paper.
    css += "@media print{html,body,h1,h2,a,.text>div,.text>div.bright,.text>div.accent{color:#000;background:#fff}"
           "body{width:auto;font-size:10pt}section{break-before:page}.text>div.end{break-after:page}}\n";
    return css;
}

// The anchor is empty unless the page-break line is itself the first shown line of its page.
void put_page_end(export_output* out, const char* label, const std::string& anchor) {
    export_put(out, "<div class=\"end\"");
    if (!anchor.empty()) {
        export_put(out, " id=\"");
        export_put(out, anchor);
        export_put(out, "\"");
    }
    // The rule is decoration, so screen readers are kept from it and read only the label.
    export_put(out, "><span aria-hidden=\"true\">");
    size_t length = std::strlen(label);
    // The rule fills what the label leaves, a byte being a column: a label of 10 gives 70 rule
    // glyphs, one of 80 or more gives none.
    for (size_t column = length; column < PAGE_END_COLUMNS; ++column) {
        export_put(out, glyphs().text[RULE_BYTE]);
    }
    export_put(out, "</span>");
    put_text(out, label);
    export_put(out, "</div>\n");
}

// Under a chapter's entry in the contents, a link to each of its pages.
void put_chapter_pages(export_output* out, const manual_pages& pages, int chapter) {
    // The pages are the half-open range from first to end; a chapter beyond the tables gets 0 and
    // 0, and so no list.
    size_t first = static_cast<size_t>(chapter) < pages.chapter_first.size() ? pages.chapter_first[chapter] : 0;
    size_t end = static_cast<size_t>(chapter) < pages.chapter_end.size() ? pages.chapter_end[chapter] : 0;
    if (first == end) return;
    export_put(out, "\n<ul class=\"pages\">");
    for (size_t page = first; page < end; ++page) {
        export_put(out, "<li><a href=\"#");
        export_put(out, pages.pages[page].anchor);
        export_put(out, "\">");
        put_text(out, pages.pages[page].label.c_str());
        export_put(out, "</a></li>");
    }
    export_put(out, "</ul>\n");
}

// A shown line's text, each reference in it a link to its page.
void put_linked_text(export_output* out, const manual_pages& pages, int chapter, const char* text, size_t length,
                     std::vector<reference>* found) {
    // The vector is the caller's, reused from line to line, so the last line's references must go
    // first.
    found->clear();
    find_references(pages, chapter, text, length, found);
    size_t at = 0;
    // References must come in rising order without overlap, or the unsigned r.begin - at would
    // wrap. With one at 10 to 14 in a line of 20 bytes, 0 to 10 is written plain, 10 to 14 as the
    // link and 14 to 20 after the loop.
    for (const reference& r : *found) {
        put_bytes(out, text + at, r.begin - at);
        export_put(out, "<a href=\"#");
        export_put(out, reference_anchor(pages, r));
        export_put(out, "\">");
        put_bytes(out, text + r.begin, r.end - r.begin);
        export_put(out, "</a>");
        at = r.end;
    }
    put_bytes(out, text + at, length - at);
}

}  // namespace

void export_html_begin(html_export* html, export_output* out, const manual_pages* pages) {
    // Only the pointer is kept: the pages must outlive the last export_html_chapter call.
    html->pages = pages;
    html->next_page = 0;
    export_put(out, "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n");
    export_put(out, "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>");
    put_text(out, MANUAL_TITLE);
    export_put(out, "</title>\n<style>\n");
    export_put(out, style());
    export_put(out, "</style>\n</head>\n<body>\n<a class=\"skip\" href=\"#contents\">skip to contents</a>\n<header><h1>");
    put_text(out, MANUAL_TITLE);
    export_put(out, "</h1></header>\n<nav id=\"contents\" aria-label=\"Chapters\">\n<ul>\n");
    for (int16_t i = 0; i < chapter_count; ++i) {
        char letter = chapter_letter(i);
        char entry[ENTRY_TEXT_SIZE];
        entry_text(entry, sizeof entry, letter, chapter_table[i].title);
        export_put(out, "<li><a href=\"#");
        // The chapter's letter is the link's target and must match the section id
        // export_html_chapter writes.
        export_put(out, letter);
        export_put(out, "\">");
        put_text(out, entry);
        export_put(out, "</a>");
        put_chapter_pages(out, *pages, i);
        export_put(out, "</li>\n");
    }
    export_put(out, "</ul>\n</nav>\n<main>\n");
}

void export_html_chapter(html_export* html, export_output* out, int index, const chapter_model* chapter) {
    char letter = chapter_letter(index);
    char heading[ENTRY_TEXT_SIZE];
    entry_text(heading, sizeof heading, letter, chapter_table[index].title);
    export_put(out, "<section id=\"");
    export_put(out, letter);
    export_put(out, "\">\n<h2>");
    put_text(out, heading);
    export_put(out, "</h2>\n");
    // The section is written even for a chapter that could not be loaded, so its link in the
    // contents still leads somewhere.
    if (chapter == nullptr) {
        export_put(out, "<p>");
        export_put(out, CANNOT_ACCESS_CHAPTER);
        export_put(out, "</p>\n</section>\n");
        return;
    }
    export_put(out, "<div class=\"text\">\n");
    const manual_pages& pages = *html->pages;
    std::vector<reference> found;
    bool page_begins = true;
    for (size_t line = 0; line < chapter->line_count; ++line) {
        line_kind kind = chapter_line_kind(chapter, line);
        // Skipped before the anchor is looked for, so a page's anchor goes to its first line that
        // is really written.
        if (kind == LINE_KIND_HIDDEN) continue;
        std::string anchor;
        if (page_begins) {
            // The page the page-break line closing it is: the next of the manual's pages.
            size_t closing = 0;
            const char* label = chapter_page_label(chapter, line, &closing);
            // A reference, so the advance lasts into the next chapter. The cursor moves only when
            // both chapter and closing line match; otherwise the line gets no anchor and the same
            // page is tried at the next page's beginning.
            size_t& next = html->next_page;
            if (label != nullptr && next < pages.pages.size() && pages.pages[next].chapter == index &&
                pages.pages[next].line == closing) {
                anchor = pages.pages[next++].anchor;
            }
            page_begins = false;
        }
        if (kind == LINE_KIND_PAGE_BREAK) {
            put_page_end(out, chapter_line_text(chapter, line), anchor);
            page_begins = true;
            export_output_step(out);
            continue;
        }
        export_put(out, kind == LINE_KIND_BRIGHT ? "<div class=\"bright\"" : kind == LINE_KIND_ACCENT ? "<div class=\"accent\"" : "<div");
        if (!anchor.empty()) {
            export_put(out, " id=\"");
            export_put(out, anchor);
            export_put(out, "\"");
        }
        export_put(out, ">");
        size_t size = chapter_line_size(chapter, line);
        // The last byte of the line's size is not text: size 5 writes 4 bytes. Size 0 is caught
        // apart, as 0 - 1 would wrap to a huge length.
        put_linked_text(out, pages, index, chapter_line_text(chapter, line), size > 0 ? size - 1 : 0, &found);
        export_put(out, "</div>\n");
        export_output_step(out);
    }
    export_put(out, "</div>\n</section>\n");
}

void export_html_end(html_export*, export_output* out) { export_put(out, "</main>\n</body>\n</html>\n"); }
