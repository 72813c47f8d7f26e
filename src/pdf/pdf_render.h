// Printer streams rendered as the pages of a PC printer, into a PDF document:
// cairo's PDF surface, DejaVu Sans Mono through fontconfig, the system's paper
// from libpaper.
#pragma once

#include <cstddef>

#include "pdf/pdf_module.h"

// The family, and the reason a rendering without it fails (a static text).
#define PDF_FONT_FAMILY_NAME "DejaVu Sans Mono"
constexpr char PDF_FONT_FAMILY[] = PDF_FONT_FAMILY_NAME;
constexpr char FONT_NOT_FOUND[] = "font " PDF_FONT_FAMILY_NAME " not found";

// Writes one PDF through request->write, page by page as each is finished,
// holding every printout of request->printouts, each from a new page, as wide
// as its columns say and no longer than its pages, with the outline and page
// labels its marks give. Each printout has a page: the printer stream hands on
// no other (one without draws nothing; with nothing drawn at all the file is
// cairo's one blank page). Its title is the job title of a lone printout, the
// manual's title for several. After each page of the last printout it asks
// request->go_on, and ends that printout there when told. A pdf_render_result;
// when no font or cairo failed, the reason in request->failure_what and
// request->failure_reason (static texts).
int render_pdf(pdf_render_request* request);

// Both faces have a glyph for this code point (false when the font is missing).
bool pdf_font_covers(char32_t code_point);

// The paper the pages are fitted to, in points: libpaper's choice (PAPERSIZE,
// /etc/papersize), A4 for a name it does not know.
struct paper_size {
    double width;
    double height;
};
paper_size system_paper();

// Drops the fonts found so far; the next rendering looks them up again.
void pdf_release_fonts();
