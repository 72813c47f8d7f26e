/*
 * Looks up each byte's page glyph and appends its UTF-8 to one string.
 */
#include "pc/glyph_text.h"

#include "pc/code_page.h"
#include "pc/text.h"

std::string glyph_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char byte : bytes) utf8_append(&out, page_glyph(static_cast<unsigned char>(byte)));
    return out;
}
