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

// One UTF-8 sequence at text[i]: its length, or 0 when it is not one or is a
// control character (C0, DEL, C1).
size_t plain_utf8_length(std::string_view text, size_t i) {
    unsigned char first = static_cast<unsigned char>(text[i]);
    if (first < 0x20 || first == 0x7F) return 0;
    if (first < 0x80) return 1;
    size_t length = first >= 0xF0 && first <= 0xF4 ? 4 : first >= 0xE0 ? 3 : first >= 0xC2 && first < 0xE0 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return 0;
    char32_t code_point = first & (0x3F >> (length - 1));
    for (size_t k = 1; k < length; ++k) {
        unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        code_point = (code_point << 6) | (next & 0x3F);
    }
    bool overlong = (length == 3 && code_point < 0x800) || (length == 4 && code_point < 0x10000);
    bool c1 = code_point >= 0x80 && code_point < 0xA0;
    bool surrogate = code_point >= 0xD800 && code_point < 0xE000;
    if (overlong || c1 || surrogate || code_point > 0x10FFFF) return 0;
    return length;
}

}  // namespace

std::string glyph_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char byte : bytes) append_utf8(&out, CP437_GLYPHS[static_cast<unsigned char>(byte)]);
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
