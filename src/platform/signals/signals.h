// What a signal that ends the program undoes first, whatever mode it runs in:
// the screen (the terminal backend's handlers) or --print (signals_install).
// Today that is one file: the temporary file a PDF is being written to.
#pragma once

#include <cstddef>

// The signals whose default action ends the program, but SIGKILL (it cannot
// be caught) and SIGPIPE (ignored while a printer is bound); the real-time
// signals are handled alike.
extern const int ENDING_SIGNALS[];
extern const size_t ENDING_SIGNAL_COUNT;

// A signal end removes the file name in the open directory directory until
// signal_end_keep_file. name is copied; false when it is too long to keep.
bool signal_end_remove_file(int directory, const char* name);
void signal_end_keep_file();

// Undoes what is registered now: at a signal end, or when its owner is done
// with it. Async-signal-safe.
void signal_end_undo();
// Undoes what is registered, then ends the program by signal_number with its
// default action (status 128 + signal_number should that not end it).
// Async-signal-safe.
[[noreturn]] void signal_end(int signal_number);
// Takes the default action of signal_number now (it ends or stops the
// program), as if no handler were installed. Async-signal-safe.
void signal_take_default_action(int signal_number);

// For a run without a screen (--print): every ending signal not ignored at
// start ends the program through signal_end.
void signals_install();
