// The PDF renderer as the PDF bindings see it: tarvix-manual-pdf.so, loaded
// the first time a printout is rendered, so that starting the program loads
// none of its libraries. It is looked up by absolute path only: beside the
// executable (the build tree), then in ../lib/<multiarch triplet>/tarvix-manual/
// from there (where make install and the package put it: /usr/bin gives
// /usr/lib/x86_64-linux-gnu/tarvix-manual/), then in ../lib/tarvix-manual/:
// see platform/module_loader.h.
#pragma once

#include <cstddef>

#include "pc/failure.h"
#include "pdf/pdf_module.h"

constexpr char PDF_MODULE_FILE_NAME[] = "tarvix-manual-pdf.so";

// Asked between the pages of the printout being rendered (the last one handed
// over), with its pages so far and the milliseconds since rendering began:
// false ends the printout there.
typedef bool (*printout_page_check)(size_t pages, long long elapsed_ms);

// Writes one PDF of printouts[0..count-1] (each with a page) to fd, page by
// page as the renderer finishes them; check (may be null) is asked after each
// page of the last printout; the last printout's pages in the PDF in
// *pages_kept (fewer than it has when check ended it). Nothing known, or why
// not (code page 437): the renderer's own reason, a write that failed, or
// "PDF renderer not available: ..." (FAILURE_MODULE_UNAVAILABLE) when the
// module cannot be loaded (it is tried again at the next rendering).
failure pdf_module_render(int fd, const pdf_printout* printouts, size_t count, printout_page_check check,
                          size_t* pages_kept);
