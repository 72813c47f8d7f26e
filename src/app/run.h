// A whole run of the program as main gives it: the command line, the manual,
// the signals, the printer's binding and the held PDF, the screen, and the
// checks of what reached standard output. Returns the exit status; nothing
// beneath it ends the process (a signal's default action aside).
#pragma once

int run(int argc, char** argv);
