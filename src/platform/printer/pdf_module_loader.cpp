#include "platform/printer/pdf_module_loader.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/failure.h"
#include "platform/system_calls.h"

namespace {

constexpr char UNAVAILABLE[] = "PDF renderer not available: ";
constexpr char INSTALLED_BESIDE[] = "/../lib/tarvix-manual";
// Where make install and the package put it: the architecture's directory of
// private modules, which the package's scripts leave to themselves.
constexpr char INSTALLED_FOR_ARCHITECTURE[] = "/../" TARVIX_MODULE_DIRECTORY;
constexpr size_t REASON_SIZE = 512;

// Once loaded the module stays: its libraries keep state of their own.
pdf_module_render_function render_entry = nullptr;

// The directory of the running program, from /proc/self/exe.
bool program_directory(std::string* directory, char* failure, size_t size) {
    char path[PATH_MAX];
    ssize_t length = sys_readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        format_failure(failure, size, "the program's directory is unknown", "readlink", errno);
        return false;
    }
    path[length] = '\0';
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        copy_failure(failure, size, "the program's directory is unknown");
        return false;
    }
    directory->assign(path, slash == path ? 1 : static_cast<size_t>(slash - path));
    return true;
}

// The one place that loads: the file at path, its ABI checked.
bool load(const std::string& path, char* failure, size_t size) {
    void* module = sys_dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        copy_failure(failure, size, dlerror());
        return false;
    }
    auto version = reinterpret_cast<pdf_module_version_function>(dlsym(module, PDF_MODULE_VERSION_SYMBOL));
    auto render = reinterpret_cast<pdf_module_render_function>(dlsym(module, PDF_MODULE_RENDER_SYMBOL));
    if (version == nullptr || render == nullptr) {
        if (size > 0) std::snprintf(failure, size, "%s has no entry point", path.c_str());
        dlclose(module);
        return false;
    }
    int found = version();
    if (found != PDF_MODULE_ABI_VERSION) {
        if (size > 0) {
            std::snprintf(failure, size, "%s is of ABI %d, not %d", path.c_str(), found, PDF_MODULE_ABI_VERSION);
        }
        dlclose(module);
        return false;
    }
    render_entry = render;
    return true;
}

bool exists(const std::string& path) {
    struct stat info;
    return sys_stat(path.c_str(), &info) == 0;
}

bool load_beside_program(char* failure, size_t size) {
    std::string directory;
    if (!program_directory(&directory, failure, size)) return false;
    const std::string candidates[] = {directory, directory + INSTALLED_FOR_ARCHITECTURE, directory + INSTALLED_BESIDE};
    for (const std::string& candidate : candidates) {
        if (exists(candidate + "/" + PDF_MODULE_FILE_NAME))
            return pdf_module_load_from(candidate.c_str(), failure, size);
    }
    if (size > 0) {
        std::snprintf(failure, size, "%s not found in %s, %s%s or %s%s", PDF_MODULE_FILE_NAME, directory.c_str(),
                      directory.c_str(), INSTALLED_FOR_ARCHITECTURE, directory.c_str(), INSTALLED_BESIDE);
    }
    return false;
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
        if (!load_beside_program(reason, sizeof reason)) {
            if (size > 0) std::snprintf(failure, size, "%s%s", UNAVAILABLE, reason);
            return false;
        }
    }
    pdf_render_request request{PDF_MODULE_ABI_VERSION, fd, printouts, count, failure, size};
    return render_entry(&request) != 0;
}
