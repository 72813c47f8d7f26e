// One printout as the PDF bindings keep it until it is rendered: its bytes,
// its job title and the marks given beside the bytes. Everything is held on
// the heap seam, so that running out of memory fails the printout ("out of
// memory") instead of ending the program.
#pragma once

#include <cstddef>

#include "pdf/pdf_module.h"
#include "print/byte_buffer.h"

struct kept_mark {
    size_t offset;
    int kind;  // pdf_mark_kind
    char letter;
    size_t text_at;  // in the printout's texts
    size_t name_at;  // the destination's name, in the printout's texts
    size_t end;
};

struct kept_printout {
    byte_buffer bytes;
    byte_buffer marks;  // kept_mark records, in offset order
    byte_buffer texts;  // the job title (code page 437) at 0, then the marks' texts, each with its string end
    // measure_printout's: the stream measures a printout once
    int columns = 0;
    size_t pages = 0;
};

// Empties printout and starts it with its job title.
void kept_printout_begin(kept_printout* printout, const char* title);
void kept_printout_add_bytes(kept_printout* printout, const char* bytes, size_t count);
// A mark at the bytes' present end; name, the destination's, may be empty.
void kept_printout_add_mark(kept_printout* printout, int kind, char letter, const char* text, const char* name);
// The bytes from the present end + from to the present end + to link to the
// destination name.
void kept_printout_add_link(kept_printout* printout, size_t from, size_t to, const char* name);
inline const char* kept_printout_title(const kept_printout& printout) { return printout.texts.bytes; }
// Some part could not be held: the printout is not whole.
bool kept_printout_failed(const kept_printout& printout);
void kept_printout_free(kept_printout* printout);

// What the renderer is given: entries that point into the kept printouts,
// valid while they stay unchanged; on the heap seam.
struct printout_views {
    pdf_printout* printouts = nullptr;
    pdf_mark* marks = nullptr;
};
// False when there is no memory for the views.
bool view_printouts(const kept_printout* kept, size_t count, printout_views* views);
void free_printout_views(printout_views* views);
