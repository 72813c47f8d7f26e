#include "platform/modules/pdf_module_loader.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "pc/code_page.h"
#include "pc/failure.h"
#include "platform/clock/clock.h"
#include "platform/modules/module_loader.h"
#include "platform/system_calls/posix_files.h"

namespace {

constexpr char UNAVAILABLE[] = "PDF renderer not available";
constexpr module_symbols PDF_SYMBOLS = {PDF_MODULE_VERSION_SYMBOL, PDF_MODULE_RENDER_SYMBOL, PDF_MODULE_ABI_VERSION};

// Once loaded the module stays: its libraries keep state of their own.
pdf_module_render_function render_entry = nullptr;

bool load(const std::string& path, failure* why) {
    render_entry = reinterpret_cast<pdf_module_render_function>(module_load(path, PDF_SYMBOLS, why));
    return render_entry != nullptr;
}

// What the module is handed: the descriptor its PDF goes to, and the caller's
// check between pages.
struct render_context {
    int fd;
    failure wrote;  // the write that failed, else nothing known
    printout_page_check check;
    long long started_ms;
    bool out_of_memory;  // the check ran out: the render ends there and fails
};

int write_rendered(void* context, const unsigned char* bytes, size_t count) {
    auto* render = static_cast<render_context*>(context);
    render->wrote = write_fully(render->fd, reinterpret_cast<const char*>(bytes), count);
    return failure_known(render->wrote) ? 0 : 1;
}

// Called from within the module: out of memory is told, never thrown through it.
int render_goes_on(void* context, size_t pages) {
    auto* render = static_cast<render_context*>(context);
    try {
        return render->check == nullptr || render->check(pages, now_ms() - render->started_ms) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        render->out_of_memory = true;
        return 0;
    }
}

// The module's own reason: its static texts, copied.
failure module_reason(const pdf_render_request& request, int result) {
    if (result == PDF_RENDER_OTHER_ABI) return reason_failure("the PDF renderer is of another ABI");
    failure why;
    const char* what = request.failure_what != nullptr ? request.failure_what : "";
    const char* reason = request.failure_reason != nullptr ? request.failure_reason : "";
    std::snprintf(why.detail, sizeof why.detail, "%s%s%s", what, what[0] != '\0' && reason[0] != '\0' ? ": " : "",
                  reason);
    return why;
}

}  // namespace

failure pdf_module_render(int fd, const pdf_printout* printouts, size_t count, printout_page_check check,
                          size_t* pages_kept) {
    *pages_kept = 0;
    if (render_entry == nullptr) {
        std::string path;
        failure reason = module_find(PDF_MODULE_FILE_NAME, &path);
        if (!failure_known(reason)) load(path, &reason);
        if (failure_known(reason)) {
            failure unavailable = failure_within(UNAVAILABLE, reason);
            unavailable.kind = FAILURE_MODULE_UNAVAILABLE;
            return unavailable;
        }
    }
    render_context context{fd, {}, check, now_ms(), false};
    pdf_render_request request{PDF_MODULE_ABI_VERSION, printouts, count, &context, write_rendered, render_goes_on,
                               nullptr, nullptr, 0, page_glyph_codes()};
    int result = render_entry(&request);
    *pages_kept = request.pages_kept;
    if (context.out_of_memory) return kind_failure(FAILURE_OUT_OF_MEMORY);
    if (result == PDF_RENDER_WRITE_FAILED) return write_failure("cannot write the PDF", "write", context.wrote.error);
    if (result == PDF_RENDER_DONE || result == PDF_RENDER_STOPPED) return failure{};
    return module_reason(request, result);
}
