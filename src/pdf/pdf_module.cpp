// The module's entry points: the loader in the program finds them by name.
#include "pdf/pdf_module.h"

#include <cstdio>

#include "pdf/pdf_render.h"

#define PDF_MODULE_EXPORT __attribute__((visibility("default")))

PDF_MODULE_EXPORT int tarvix_pdf_module_abi_version(void) { return PDF_MODULE_ABI_VERSION; }

PDF_MODULE_EXPORT int tarvix_pdf_render(pdf_render_request* request) {
    if (request->abi_version != PDF_MODULE_ABI_VERSION) {
        if (request->failure_size > 0) {
            std::snprintf(request->failure, request->failure_size, "the PDF renderer is of ABI %d, not %d",
                          PDF_MODULE_ABI_VERSION, request->abi_version);
        }
        return PDF_RENDER_FAILED;
    }
    return render_pdf(request);
}
