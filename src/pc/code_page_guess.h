// Which code page a manual's text is in, read from its bytes: text written in
// another page reads in 437 as box pieces and symbols inside words, or as
// capitals where small letters belong, and as letters in its own page. Each
// page is scored by the share of the upper-half bytes (0x80..0xFF) after a
// word's first letter that are small letters in it (capitals, in a word of
// capitals). Words are split at ASCII's non-letters, the same for every page;
// a word with no letter in a page counts for nothing there.
#pragma once

#include <cstddef>

constexpr int CODE_PAGE_GUESS_PAGES = 13;  // CODE_PAGE_NUMBERS, in its order

struct code_page_tally {
    size_t letters[CODE_PAGE_GUESS_PAGES];  // letters in the words counted
    size_t judged[CODE_PAGE_GUESS_PAGES];   // upper-half bytes after a word's first letter
    size_t small[CODE_PAGE_GUESS_PAGES];    // ... that are letters of the word's case
};

// How much of a chapter is read for the guess.
constexpr size_t CODE_PAGE_GUESS_BYTES = 64 * 1024;

void code_page_tally_add(code_page_tally* tally, const char* text, size_t length);

// The page the text reads as letters in where 437 does not, or 0: never on
// under 200 letters; where pages read alike (the best share and those within
// 5 % of it) the most used of them: 850 among the Western pages, 866 over
// 855, 852 over 775.
int code_page_guessed(const code_page_tally& tally);
