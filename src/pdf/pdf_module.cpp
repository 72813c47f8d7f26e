// The module's entry points: the loader in the program finds them by name.
#include "pdf/pdf_module.h"

#include "pdf/pdf_render.h"

#define PDF_MODULE_EXPORT __attribute__((visibility("default")))

PDF_MODULE_EXPORT int tarvix_pdf_module_abi_version(void) { return PDF_MODULE_ABI_VERSION; }

PDF_MODULE_EXPORT int tarvix_pdf_render(pdf_render_request* request) {
    // The rest of a request of another ABI is laid out in another way.
    if (request->abi_version != PDF_MODULE_ABI_VERSION) return PDF_RENDER_OTHER_ABI;
    return render_pdf(request);
}
