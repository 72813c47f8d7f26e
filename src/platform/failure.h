// One way to say what failed: "what: call: reason", the reason as strerror
// gives it, so that a message names the system call behind it.
#pragma once

#include <cstddef>

// Writes "what: call: reason" (or "call: reason" when what is null) into out,
// cut to size. error is the call's errno (0 gives no reason part).
void format_failure(char* out, size_t size, const char* what, const char* call, int error);
