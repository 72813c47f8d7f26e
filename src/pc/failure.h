// What a failed system call tells the user: what could not be done, the call
// that failed and the system's reason, as in
// "lp could not be started: posix_spawn: No such file or directory".
#pragma once

#include <cstddef>

// Writes "what: call: reason" into out, cut to size, leaving out a part that is
// null (what, call) or 0 (error, the errno value the call left).
void format_failure(char* out, size_t size, const char* what, const char* call, int error);
// A reason that names no call ("lp not found"), copied into out, cut to size.
void copy_failure(char* out, size_t size, const char* reason);
