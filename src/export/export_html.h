// --export html: one self-contained HTML5 page (UTF-8, inline style, no
// script): the contents list, then one section per chapter, its lines one
// element each in the schemes' colours, each page end a rule with its label.
// A page's anchor, id="page-LABEL", stands on its first line.
#pragma once

#include <map>
#include <string>

#include "export/export_output.h"
#include "manual/chapter_model.h"

struct html_export {
    std::map<std::string, unsigned> anchors;  // how often each anchor was given
};

void export_html_begin(html_export* html, export_output* out);
// Chapter index of the catalogue; chapter null for one that cannot be read.
void export_html_chapter(html_export* html, export_output* out, int index, const chapter_model* chapter);
void export_html_end(html_export* html, export_output* out);

// The anchor of a page labelled label (code page 437): "page-" and the label,
// each byte outside [A-Za-z0-9.-] written _XX (its hex); a label given again
// gets __2, __3, ... Empty for an empty label, which gets none.
std::string html_page_anchor(html_export* html, const char* label);
