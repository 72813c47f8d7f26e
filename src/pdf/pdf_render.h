// Printer streams rendered as the pages of a PC printer, into a PDF document:
// cairo's PDF surface, DejaVu Sans Mono through fontconfig, the system's paper
// from libpaper.
#pragma once

#include <cstddef>

#include "pdf/pdf_module.h"

constexpr char PDF_FONT_FAMILY[] = "DejaVu Sans Mono";

// Writes one PDF to fd holding every printout of printouts[0..count-1], each
// from a new page (a printout with no page adds none). title (UTF-8, may be
// null) goes into the document's information. False, with the reason in
// failure (code page 437, cut to size), when no font or no write.
bool render_pdf(int fd, const pdf_printout* printouts, size_t count, const char* title, char* failure, size_t size);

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
