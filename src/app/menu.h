// The lettered chapter menu. With chapter_count chapters there are
// chapter_count + 2 entries: the chapters, "Print entire manual" and "Quit".
#pragma once

#include <cstdint>

// Draws the whole menu with selection highlighted and returns the entry chosen.
int16_t run_menu(int16_t selection);
// The whole menu screen with selection highlighted, waiting for nothing.
void draw_menu(int16_t selection);
void draw_menu_item(int16_t index, int16_t highlighted);

#include <string>

// With a shelf in front, the menu's row 1 names the manual's path on the shelf
// (code page glyphs) after the manual's title; empty: the title alone.
void set_menu_shelf_path(const std::string& path);
