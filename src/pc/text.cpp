/*
 * Works on values passed in and keeps no state between calls. The UTF-8 encoder and decoder mirror
 * each other: lead bits give the length, then each later byte carries six bits. The other
 * functions build on a table scan, on the encoder or on std::string.
 */
#include "pc/text.h"

bool cp437_has_high_case_pair(unsigned char byte) {
    if (byte < 0x80) return false;
    for (const auto& pair : CP437_CASE_PAIRS) {
        if (byte == pair[0] || byte == pair[1]) return true;
    }
    return false;
}

// Surrogates are not turned away here, though utf8_decode refuses them. U+00E9 takes the two-byte
// branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
size_t utf8_encode(char32_t code_point, char out[4]) {
    if (code_point < 0x80) {
        out[0] = static_cast<char>(code_point);
        return 1;
    }
    if (code_point < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code_point >> 6));
        out[1] = static_cast<char>(0x80 | (code_point & 0x3F));
        return 2;
    }
    if (code_point < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (code_point >> 12));
        out[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code_point & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (code_point >> 18));
    out[1] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 4;
}

void utf8_append(std::string* out, char32_t code_point) {
    char bytes[4];
    out->append(bytes, utf8_encode(code_point, bytes));
}

// The caller must pass at below text.size(), as the first byte is read unchecked. On 0,
// *code_point is left as it was.
size_t utf8_decode(std::string_view text, size_t at, char32_t* code_point) {
    unsigned char first = static_cast<unsigned char>(text[at]);
    if (first < 0x80) {
        *code_point = first;
        return 1;
    }
    // C0 and C1 could only begin overlong two-byte forms, so the later overlong test need cover
    // just lengths 3 and 4.
    size_t length = first >= 0xF0 && first <= 0xF4 ? 4 : first >= 0xE0 && first < 0xF0 ? 3 : first >= 0xC2 && first < 0xE0 ? 2 : 0;
    if (length == 0 || at + length > text.size()) return 0;
    // The mask keeps the lead byte's payload: five, four or three bits for lengths 2, 3 and 4. E2
    // 82 AC goes 0x2, 0x82, 0x20AC.
    char32_t value = first & (0x3F >> (length - 1));
    for (size_t k = 1; k < length; ++k) {
        unsigned char next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) return 0;
        value = (value << 6) | (next & 0x3F);
    }
    bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
    bool surrogate = value >= 0xD800 && value < 0xE000;
    if (overlong || surrogate || value > 0x10FFFF) return 0;
    *code_point = value;
    return length;
}

std::string program_message(std::string_view text) {
    std::string message = MESSAGE_PREFIX;
    message += text;
    message += '\n';
    return message;
}

std::string with_thousands(size_t number) {
    std::string digits = std::to_string(number);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (size_t i = 0; i < digits.size(); ++i) {
        // Counted from the right: 1234567 gets a comma where 6 and 3 digits remain.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}
