// The national code pages as data, made by tools/make_code_pages.py: the
// upper half of each (0x80..0xFF; 0 where the page leaves a byte undefined),
// the byte each byte folds to for matching, an ASCII look-alike and the
// letter class of each upper byte.
#pragma once

struct code_page_data {
    int number;
    const char* name;            // the script or region, as "Cyrillic"
    const char32_t* high;        // 128 code points, 0 for an undefined byte
    const unsigned char* fold;   // 256: the byte each byte matches as
    const char* ascii;           // 128 look-alikes of the upper bytes
    const char* letters;         // 128: 'l' a small letter, 'u' a capital, '.' neither
    const char* undefined;       // the bytes the page leaves undefined, string end
};

constexpr int CODE_PAGE_DATA_COUNT = 12;
extern const code_page_data CODE_PAGE_DATA[CODE_PAGE_DATA_COUNT];
// The same classes for the upper half of code page 437.
extern const char CODE_PAGE_437_LETTERS[129];
