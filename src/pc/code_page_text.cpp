/*
 * Decodes a text one character at a time and writes the byte the code page in use has for each,
 * until the text ends, out is full or the rule stops it.
 */
#include "pc/code_page_text.h"

#include <cwchar>

#include "pc/code_page.h"
#include "pc/locale_text.h"
#include "pc/text.h"

size_t text_to_code_page(std::string_view text, text_encoding from, missing_character rule, char* out, size_t size,
                     code_page_stop* stop) {
    if (stop != nullptr) *stop = code_page_stop{};
    std::mbstate_t state{};
    size_t written = 0;
    for (size_t at = 0; at < text.size() && written < size;) {
        char32_t code_point = 0;
        size_t length = from == TEXT_UTF8 ? utf8_decode(text, at, &code_point) : locale_decode(text, at, &state, &code_point);
        int byte = length == 0 ? -1 : page_byte_for(code_point);
        // 0 is refused along with -1, so no zero byte is written to out.
        if (byte <= 0) {
            if (rule == MISSING_STOPS) {
                if (stop != nullptr) *stop = {true, length == 0, at, length};
                return written;
            }
            byte = '?';
        }
        out[written++] = static_cast<char>(byte);
        at += length == 0 ? 1 : length;
    }
    return written;
}
