// The small words the program shows in more than one place, each written once:
// the manual's title, a chapter's letter, a menu entry, and what stands for a
// chapter that cannot be read.
#pragma once

#include <cstddef>
#include <cstdio>

// The manual's title: the menu's heading, the viewer's, a printout's of the
// whole manual, the PDF's and the web page's.
constexpr char MANUAL_TITLE[] = "Tarvix User Manual";

// What a chapter that cannot be read shows in place of its text.
constexpr char CANNOT_ACCESS_CHAPTER[] = "Cannot access chapter.";

// The letter of the chapter at index (0 is 'A'), as the menu, the command
// line, the printer's marks and the exports name it.
constexpr char chapter_letter(int index) { return static_cast<char>('A' + index); }

// A menu entry and a chapter's heading, "A. Title", written into out (size
// bytes, the string end included; cut to fit). ENTRY_TEXT_SIZE holds a letter
// and a title of the catalogue's length.
constexpr size_t ENTRY_TEXT_SIZE = 64;
inline void entry_text(char* out, size_t size, char letter, const char* text) {
    std::snprintf(out, size, "%c. %s", letter, text);
}
