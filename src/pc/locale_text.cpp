#include "pc/locale_text.h"

#include <climits>
#include <cstdio>
#include <cwchar>
#include <cwctype>

#include "pc/code_page.h"
#include "pc/text.h"

namespace {

// A character of the set that a terminal shows: printable, and in an 8-bit
// set never one of the bytes a terminal reads as C1 controls.
bool writes_safely(const char* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x20 || byte == 0x7F) return false;
        if (length == 1 && byte >= 0x80 && byte < 0xA0) return false;
    }
    return true;
}

// code_point in the locale's set, appended; false when the set lacks it.
bool append_in_locale(std::string* out, char32_t code_point) {
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    size_t length = std::wcrtomb(bytes, static_cast<wchar_t>(code_point), &state);
    if (length == static_cast<size_t>(-1) || length == 0 || !writes_safely(bytes, length)) return false;
    out->append(bytes, length);
    return true;
}

// One glyph of the manual's code page, as locale_glyphs writes it.
void append_glyph(std::string* out, unsigned char byte, bool utf8) {
    if (utf8) {
        utf8_append(out, page_glyph(byte));
        return;
    }
    if (!append_in_locale(out, page_glyph(byte))) out->push_back(code_page_in_use().ascii[byte]);
}

// Unicode's format characters (general category Cf): marks that steer how the
// text around them is shown (the bidirectional overrides above all) and show
// nothing themselves.
constexpr char32_t FORMAT_CHARACTERS[][2] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

// A character typed text shows by its number: a C1 control or a format character.
bool shown_by_number(char32_t code_point) {
    if (code_point >= 0x80 && code_point < 0xA0) return true;
    for (const auto& range : FORMAT_CHARACTERS) {
        if (code_point >= range[0] && code_point <= range[1]) return true;
    }
    return false;
}

}  // namespace

bool locale_is_utf8() {
    // What the C library makes of "é" written in UTF-8 tells the set.
    wchar_t wide = 0;
    std::mbstate_t state{};
    return std::mbrtowc(&wide, "\xC3\xA9", 2, &state) == 2 && wide == 0xE9;
}

std::string locale_glyphs(std::string_view cp437) {
    bool utf8 = locale_is_utf8();
    std::string out;
    out.reserve(cp437.size());
    for (char byte : cp437) append_glyph(&out, static_cast<unsigned char>(byte), utf8);
    return out;
}

size_t locale_decode(std::string_view typed, size_t at, std::mbstate_t* state, char32_t* code_point) {
    wchar_t wide = 0;
    size_t length = std::mbrtowc(&wide, typed.data() + at, typed.size() - at, state);
    if (length == static_cast<size_t>(-1) || length == static_cast<size_t>(-2) || length == 0) {
        *state = std::mbstate_t{};
        return 0;
    }
    *code_point = static_cast<char32_t>(wide);
    return length;
}

std::string locale_typed(std::string_view typed) {
    bool utf8 = locale_is_utf8();
    std::string out;
    out.reserve(typed.size());
    std::mbstate_t state{};
    for (size_t i = 0; i < typed.size();) {
        char32_t code_point = 0;
        size_t length = locale_decode(typed, i, &state, &code_point);
        bool character = length != 0;
        if (character && shown_by_number(code_point)) {
            char number[16];
            std::snprintf(number, sizeof number, "<U+%04X>", static_cast<unsigned>(code_point));
            out += number;
            i += length;
            continue;
        }
        if (character && std::iswprint(static_cast<wint_t>(code_point)) && writes_safely(typed.data() + i, length)) {
            out.append(typed.data() + i, length);
            i += length;
            continue;
        }
        // A control character, or a byte that starts no character: its glyph.
        size_t bytes = character ? length : 1;
        for (size_t k = 0; k < bytes; ++k) append_glyph(&out, static_cast<unsigned char>(typed[i + k]), utf8);
        i += bytes;
    }
    return out;
}

void locale_glyph_table_fill(locale_glyph_table* table) {
    bool utf8 = locale_is_utf8();
    for (int byte = 0; byte < 256; ++byte) {
        table->of[byte].clear();
        append_glyph(&table->of[byte], static_cast<unsigned char>(byte), utf8);
    }
}

std::string locale_from_utf8(std::string_view utf8) {
    if (locale_is_utf8()) return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    for (size_t at = 0; at < utf8.size();) {
        char32_t code_point = 0;
        size_t length = utf8_decode(utf8, at, &code_point);
        if (length == 0 || !append_in_locale(&out, code_point)) out.push_back('?');
        at += length == 0 ? 1 : length;
    }
    return out;
}
