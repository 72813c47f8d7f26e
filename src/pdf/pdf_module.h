// The PDF module's one entry point: a C ABI between the program and
// tarvix-manual-pdf.so, which is loaded the first time a printout is rendered.
// Plain C types only, so that the program and the module agree on the layout
// whatever each was built with. The loader checks the version before it calls.
// Everything the module does to the world goes through the functions the
// request hands it: it needs no symbol of the program.
#pragma once

#include <stddef.h>

extern "C" {

// Raised whenever a struct below or the entry's meaning changes.
#define PDF_MODULE_ABI_VERSION 6
#define PDF_MODULE_VERSION_SYMBOL "tarvix_pdf_module_abi_version"
#define PDF_MODULE_RENDER_SYMBOL "tarvix_pdf_render"

// What a printout says about itself beside its bytes: where a chapter begins,
// where a page-break line's form feed stands, and which bytes link to a place
// of the document.
enum pdf_mark_kind {
    PDF_MARK_CHAPTER = 1,     // letter and text (the menu title): the chapter's first byte is at offset
    PDF_MARK_PAGE_BREAK = 2,  // text (the page label, may be empty): the form feed is the byte at offset
    PDF_MARK_LINK = 3,        // the bytes [offset, end) are a link to the destination name
};

struct pdf_mark {
    size_t offset;     // into the printout's bytes
    int kind;          // pdf_mark_kind
    char letter;       // PDF_MARK_CHAPTER: 'A'..
    const char* text;  // code page 437, string end; never null
    // A named destination: PDF_MARK_CHAPTER's at the chapter's first sheet,
    // PDF_MARK_PAGE_BREAK's at the first sheet of the page it closes (the one
    // its label names); PDF_MARK_LINK's the one it leads to. ASCII letters,
    // digits and ".-_" only; empty for none; never null.
    const char* name;
    size_t end;  // PDF_MARK_LINK: where its bytes end; else offset
};

struct pdf_printout {
    const unsigned char* bytes;
    size_t count;
    const pdf_mark* marks;  // in offset order
    size_t mark_count;
    const char* title;  // the job title, code page 437; never null
    // What measure_printout gave: the printer stream measures a printout once,
    // and hands on only one that has a page. pages may be fewer than the bytes
    // make (a printout ended by the user): the pages after are left out.
    int columns;
    size_t pages;
};

// What rendering came to.
enum pdf_render_result {
    PDF_RENDER_FAILED = 0,   // the reason in failure_what and failure_reason
    PDF_RENDER_DONE = 1,     // the whole PDF was written
    PDF_RENDER_STOPPED = 2,  // go_on ended the last printout: the PDF holds its pages_kept pages
    PDF_RENDER_WRITE_FAILED = 3,  // write refused bytes (the caller knows why)
    PDF_RENDER_OTHER_ABI = 4,     // the request is of another ABI: nothing else of it was touched
};

struct pdf_render_request {
    int abi_version;  // PDF_MODULE_ABI_VERSION
    // Each has a page: a printout with none is not handed over.
    const pdf_printout* printouts;
    size_t count;
    // Handed back to the functions below.
    void* context;
    // Writes the next count bytes of the PDF, as they are made: 1 when all
    // were written, 0 when not.
    int (*write)(void* context, const unsigned char* bytes, size_t count);
    // Asked after each finished page of the last printout (the one that has
    // just ended), pages its pages so far: 1 to go on, 0 to end it there.
    int (*go_on)(void* context, size_t pages);
    // Set by the module when rendering fails: what could not be done and why,
    // static texts of the module's (code page 437); either may be null.
    const char* failure_what;
    const char* failure_reason;
    size_t pages_kept;  // set by the module: the last printout's pages in the PDF
    // The glyph (a Unicode code point) each byte of the text shows as in the
    // code page the program has loaded, 256 of them; null for code page 437.
    const unsigned int* glyphs;
};

// Returns PDF_MODULE_ABI_VERSION of the module's own build.
typedef int (*pdf_module_version_function)(void);
// A pdf_render_result.
typedef int (*pdf_module_render_function)(pdf_render_request* request);

int tarvix_pdf_module_abi_version(void);
int tarvix_pdf_render(pdf_render_request* request);

}
