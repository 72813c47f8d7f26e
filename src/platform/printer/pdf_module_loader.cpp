#include "platform/printer/pdf_module_loader.h"

#include <cstdio>
#include <string>

#include "platform/module_loader.h"

namespace {

constexpr char UNAVAILABLE[] = "PDF renderer not available: ";
constexpr size_t REASON_SIZE = 512;
constexpr module_symbols PDF_SYMBOLS = {PDF_MODULE_VERSION_SYMBOL, PDF_MODULE_RENDER_SYMBOL, PDF_MODULE_ABI_VERSION};

// Once loaded the module stays: its libraries keep state of their own.
pdf_module_render_function render_entry = nullptr;

bool load(const std::string& path, char* failure, size_t size) {
    render_entry = reinterpret_cast<pdf_module_render_function>(module_load(path, PDF_SYMBOLS, failure, size));
    return render_entry != nullptr;
}

}  // namespace

bool pdf_module_load_from(const char* directory, char* failure, size_t size) {
    if (render_entry != nullptr) return true;
    return load(std::string(directory) + "/" + PDF_MODULE_FILE_NAME, failure, size);
}

bool pdf_module_render(int fd, const pdf_printout* printouts, size_t count, char* failure, size_t size) {
    if (size > 0) failure[0] = '\0';
    if (render_entry == nullptr) {
        char reason[REASON_SIZE];
        std::string path;
        if (!module_find(PDF_MODULE_FILE_NAME, &path, reason, sizeof reason) || !load(path, reason, sizeof reason)) {
            if (size > 0) std::snprintf(failure, size, "%s%s", UNAVAILABLE, reason);
            return false;
        }
    }
    pdf_render_request request{PDF_MODULE_ABI_VERSION, fd, printouts, count, failure, size};
    return render_entry(&request) != 0;
}
