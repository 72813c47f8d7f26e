// The manual's pointers to itself: "see page 4-12", an index line
// ("Backup ........ 5-12, 5-14"), a chapter named by its title ("Appendix
// B"). Found once, here, for everything that turns them into links: the web
// page, the PDF, and --check, which warns of a reference to a label that no
// page carries. A label becomes a link only when some page carries it; the
// words that introduce a page are English.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "manual/chapter_model.h"

// A page that carries a label: the one its page-break line closes.
struct labelled_page {
    int chapter;         // catalogue index
    size_t line;         // its page-break line
    std::string label;   // code page 437, never empty
    std::string anchor;  // its name in the web page and the PDF: "page-4-12", "page-4-12__2"
};

struct manual_pages {
    std::vector<labelled_page> pages;  // in document order
    // Every page carrying a label, in document order.
    std::unordered_map<std::string, std::vector<size_t>> of_label;
    // Each chapter's pages: [first, end) of pages, by catalogue index.
    std::vector<size_t> chapter_first;
    std::vector<size_t> chapter_end;
    // What names each chapter: its title up to a colon, folded; empty for none.
    std::vector<std::string> chapter_names;
    bool name_starts[256] = {};  // folded first bytes of the names
    bool labels_have_digits = true;  // every label has a digit
    // The labels' shapes (below), with the longest run each place of the shape has.
    std::unordered_map<std::string, std::vector<size_t>> shapes;
};

// Adds the next chapter of the catalogue (chapters are added in order):
// its title, and its pages when it could be loaded (chapter null when not).
void manual_pages_add(manual_pages* pages, const char* title, const chapter_model* chapter);

// The name a page labelled label gets, the occurrence-th time (from 1) that
// label is carried in the document: "page-" and the label, each byte outside
// [A-Za-z0-9.-] written _XX (its hex), then "__2", "__3" after the first.
std::string page_anchor(std::string_view label, unsigned occurrence);

// The name of a chapter's start, the id of its section: its letter.
std::string chapter_anchor(int chapter);

// One reference in a line's text: text[begin, end) points at a page (page, an
// index of pages) or, for a chapter named by its title, at that chapter's
// start (page NO_PAGE, chapter its index).
constexpr size_t NO_PAGE = SIZE_MAX;
struct reference {
    size_t begin;
    size_t end;
    size_t page;
    int chapter;
};
// A word that reads as a reference to a label no page carries.
struct broken_reference {
    size_t begin;
    size_t end;
};

// The references in the text of a shown line of chapter (a catalogue index),
// in order and apart, appended to *found; the broken ones to *broken when it
// is given. text holds length bytes.
void find_references(const manual_pages& pages, int chapter, const char* text, size_t length,
                     std::vector<reference>* found, std::vector<broken_reference>* broken = nullptr);

// The name a reference leads to: its page's anchor or its chapter's.
std::string reference_anchor(const manual_pages& pages, const reference& found);
