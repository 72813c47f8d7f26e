// Text to the code page: each character of a text (UTF-8, or the locale's
// character set) as the byte the code page in use has for it (437 unless
// another is loaded). The one conversion the program makes; each caller picks
// what becomes of a character the code page lacks.
#pragma once

#include <cstddef>
#include <string_view>

enum text_encoding { TEXT_UTF8, TEXT_LOCALE };

// What becomes of a character the code page has no byte for (a control
// character among them) and of a byte that starts no character: the
// conversion stops there, or it is '?' and the conversion goes on.
enum missing_character { MISSING_STOPS, MISSING_AS_QUESTION_MARK };

// Where a conversion stopped, if it did: the offset and length in the text of
// the character the code page lacks (length 0 at a byte that starts none).
struct code_page_stop {
    bool stopped;
    bool undecodable;  // at a byte that starts no character
    size_t at;
    size_t length;
};

// Converts text into out (size bytes at most, one byte a character, no string
// end); returns the bytes written. *stop, when given, tells where a
// MISSING_STOPS conversion stopped.
size_t text_to_code_page(std::string_view text, text_encoding from, missing_character rule, char* out, size_t size,
                     code_page_stop* stop);
