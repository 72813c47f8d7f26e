// The reader's spine once the catalogue is in: the cursor hidden, the menu and
// what it chooses, until Quit, then a plain screen.
#pragma once

#include <cstddef>
#include <cstdint>

// No chapter opened before the menu.
constexpr int16_t OPEN_NO_CHAPTER = -1;

// open_chapter (OPEN_NO_CHAPTER: none) is shown first, from open_line (see
// view_chapter_from, with the chapter as --open loaded it when opened is
// given); the menu then comes back with it highlighted.
struct chapter_model;
void run_main_loop(int16_t open_chapter = OPEN_NO_CHAPTER, ptrdiff_t open_line = -1, chapter_model* opened = nullptr);
// The menu and what it chooses until Quit, the screen left as it is (a shelf
// draws its own over it).
void run_menus(int16_t open_chapter = OPEN_NO_CHAPTER, ptrdiff_t open_line = -1, chapter_model* opened = nullptr);
// The plain screen the reader leaves: black, cleared, the cursor shown at the top.
void leave_screen();
