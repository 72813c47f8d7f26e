// The code page a manual's text reads in, for --codepage auto and --check: the
// first 64 KB of each chapter of the catalogue in chapter_table, weighed as
// code_page_guess.h says.
#pragma once

// The page --check names (its note), or 0 when it names none. Chapters that
// cannot be opened or read count for nothing.
int code_page_of_manual();
