#include "print/print_line.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "manual/catalogue.h"
#include "manual/line_rules.h"
#include "manual/references.h"
#include "pc/words.h"
#include "print/printer_stream.h"

namespace {

// The references of the printout being printed: its chapter, and the next of
// the chapter's pages to meet its page-break line.
struct marked_references {
    const manual_pages* pages = nullptr;
    int chapter = 0;
    size_t next_page = 0;
    std::vector<reference> found;
};
marked_references marking;

// The name of the page the page-break line closes: the chapter's next page,
// when it has that label.
const char* page_name(const char* label) {
    const manual_pages& pages = *marking.pages;
    size_t& next = marking.next_page;
    if (label[0] == '\0' || next >= pages.chapter_end[static_cast<size_t>(marking.chapter)] ||
        pages.pages[next].label != label) {
        return "";
    }
    return pages.pages[next++].anchor.c_str();
}

// Each reference in the line's text links the bytes of its text.
void mark_links(const char* line) {
    const char* text = line_text(line);
    marking.found.clear();
    find_references(*marking.pages, marking.chapter, text, std::strlen(text), &marking.found);
    for (const reference& r : marking.found) {
        printer_mark_link(PRINT_INDENT + r.begin, PRINT_INDENT + r.end,
                          reference_anchor(*marking.pages, r).c_str());
    }
}

}  // namespace

void mark_references(const manual_pages* pages) {
    marking.pages = pages;
    std::vector<reference>().swap(marking.found);
}

void mark_line(const char* line) {
    if (is_page_break_line(line)) {
        printer_mark_page_break(page_label(line), marking.pages != nullptr ? page_name(page_label(line)) : "");
    } else if (marking.pages != nullptr) {
        // Without memory for them the rest of the references are no links:
        // the printout goes on.
        try {
            mark_links(line);
        } catch (const std::bad_alloc&) {
            mark_references(nullptr);
        }
    }
}

void mark_chapter(int16_t chapter_index) {
    std::string name;
    if (marking.pages != nullptr) {
        marking.chapter = chapter_index;
        marking.next_page = marking.pages->chapter_first[static_cast<size_t>(chapter_index)];
        name = chapter_anchor(chapter_index);
    }
    printer_mark_chapter(chapter_letter(chapter_index), chapter_table[chapter_index].title, name.c_str());
}

void print_line(const char* line) {
    mark_line(line);
    const char* pieces[MAX_LINE_PIECES];
    int count = line_print_pieces(line, pieces);
    for (int i = 0; i < count; ++i) printer_put_text(pieces[i]);
}
