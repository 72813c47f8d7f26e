// The terminal backend: shows the console grid on a real terminal through
// ncursesw and turns the terminal's keys into PC key bytes.
#pragma once

// Takes the terminal (alternate screen, cursor hidden until asked, raw-like
// keys). On failure (not a terminal, or one ncurses cannot drive) writes one
// line to standard error and returns false.
bool terminal_open();
// Gives the terminal back as it was. Safe to call more than once.
void terminal_close();
