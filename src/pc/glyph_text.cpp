/*
 * Appends each byte's glyph as UTF-8, cast unsigned so high bytes index correctly.
 */
#include "pc/glyph_text.h"

#include "pc/cp437.h"
#include "pc/text.h"

std::string glyph_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char byte : bytes) utf8_append(&out, CP437_GLYPHS[static_cast<unsigned char>(byte)]);
    return out;
}
