#include "pc/glyph_text.h"

#include "pc/cp437.h"

namespace {

void append_utf8(std::string* out, char32_t code_point) {
    if (code_point < 0x80) {
        out->push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

}  // namespace

std::string glyph_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char byte : bytes) append_utf8(&out, CP437_GLYPHS[static_cast<unsigned char>(byte)]);
    return out;
}
