// --export html: one self-contained HTML5 page (UTF-8, inline style, no
// script): the contents list, then one section per chapter, its lines one
// element each in the schemes' colours, each page end a rule with its label.
// A page's anchor, id="page-LABEL", stands on its first line; the manual's
// references to its pages and chapters are links to them.
#pragma once

#include <string>

#include "export/export_output.h"
#include "manual/chapter_model.h"

struct manual_pages;

struct html_export {
    const manual_pages* pages;  // every page's label and anchor, and the chapters' names
    size_t next_page;           // the next of pages to get its anchor
};

// Begins the page over pages, which the whole manual's chapters made.
void export_html_begin(html_export* html, export_output* out, const manual_pages* pages);
// Chapter index of the catalogue; chapter null for one that cannot be read.
void export_html_chapter(html_export* html, export_output* out, int index, const chapter_model* chapter);
void export_html_end(html_export* html, export_output* out);
