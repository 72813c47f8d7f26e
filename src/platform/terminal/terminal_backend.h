// The terminal backend: shows the console grid on a real terminal through
// ncursesw and turns the terminal's keys into PC key bytes.
#pragma once

#include "pc/failure.h"

// Takes the terminal: alternate screen, raw-like keys without echo (Ctrl-C,
// Ctrl-\ and Ctrl-Z keep their signals), and handlers that give the terminal
// back before any signal whose default action ends the program (SIGKILL and
// SIGPIPE aside) ends it by that same signal; they touch the terminal only
// while the program holds it (its process group is the terminal's foreground
// group). Ctrl-Z gives the terminal back and stops; when continued in the
// foreground the next key wait takes the terminal again and redraws, in the
// background the program stops again. The grid is drawn at the first key wait.
// Nothing known when it took the terminal; else why not
// (FAILURE_NOT_A_TERMINAL, FAILURE_UNUSABLE_TERMINAL, or the call that failed).
//
// Should standard input end or hang up during a key wait, the terminal is
// given back, key waits from then on lead every screen to its end, and
// terminal_input_ended tells the run, which ends with status 1.
failure terminal_open();
// Gives the terminal back as it was. Safe to call more than once.
void terminal_close();
// Standard input ended or hung up while the program waited for a key.
bool terminal_input_ended();
