// The national code pages as data, made by tools/make_code_pages.py: the
// upper half of each (0x80..0xFF; 0 where the page leaves a byte undefined),
// the byte each byte folds to for matching, and an ASCII look-alike of each
// upper byte.
#pragma once

struct code_page_data {
    int number;
    const char* name;            // the script or region, as "Cyrillic"
    const char32_t* high;        // 128 code points, 0 for an undefined byte
    const unsigned char* fold;   // 256: the byte each byte matches as
    const char* ascii;           // 128 look-alikes of the upper bytes
    const char* undefined;       // the bytes the page leaves undefined, string end
};

constexpr int CODE_PAGE_DATA_COUNT = 12;
extern const code_page_data CODE_PAGE_DATA[CODE_PAGE_DATA_COUNT];
