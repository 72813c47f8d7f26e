#include "pc/glyph_text.h"

#include "pc/cp437.h"
#include "pc/text.h"

namespace {

// One UTF-8 sequence at text[i]: its length, or 0 when it is not one or is a
// control character (C0, DEL, C1).
size_t plain_utf8_length(std::string_view text, size_t i) {
    char32_t code_point = 0;
    size_t length = utf8_decode(text, i, &code_point);
    bool control = code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0);
    return control ? 0 : length;
}

}  // namespace

std::string glyph_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char byte : bytes) utf8_append(&out, CP437_GLYPHS[static_cast<unsigned char>(byte)]);
    return out;
}

std::string typed_text(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        size_t length = plain_utf8_length(bytes, i);
        if (length == 0) return glyph_text(bytes);
        i += length;
    }
    return std::string(bytes);
}
