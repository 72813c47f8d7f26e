#include "platform/module_loader.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pc/failure.h"
#include "platform/system_calls.h"

namespace {

constexpr char INSTALLED_BESIDE[] = "/../lib/tarvix-manual";
// Where make install and the package put them: the architecture's directory of
// private modules, which the package's scripts leave to themselves.
constexpr char INSTALLED_FOR_ARCHITECTURE[] = "/../" TARVIX_MODULE_DIRECTORY;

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

bool exists(const std::string& path) {
    struct stat info;
    return sys_stat(path.c_str(), &info) == 0;
}

}  // namespace

bool module_find(const char* file_name, std::string* path, char* failure, size_t size) {
    std::string directory;
    if (!program_directory(&directory, failure, size)) return false;
    const std::string candidates[] = {directory, directory + INSTALLED_FOR_ARCHITECTURE, directory + INSTALLED_BESIDE};
    for (const std::string& candidate : candidates) {
        *path = candidate + "/" + file_name;
        if (exists(*path)) return true;
    }
    if (size > 0) {
        std::snprintf(failure, size, "%s not found in %s, %s%s or %s%s", file_name, directory.c_str(),
                      directory.c_str(), INSTALLED_FOR_ARCHITECTURE, directory.c_str(), INSTALLED_BESIDE);
    }
    return false;
}

void* module_load(const std::string& path, const module_symbols& symbols, char* failure, size_t size) {
    void* module = sys_dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = dlerror();
        copy_failure(failure, size, why != nullptr ? why : "dlopen failed");
        return nullptr;
    }
    auto version = reinterpret_cast<int (*)(void)>(dlsym(module, symbols.version_symbol));
    void* entry = dlsym(module, symbols.entry_symbol);
    if (version == nullptr || entry == nullptr) {
        if (size > 0) std::snprintf(failure, size, "%s has no entry point", path.c_str());
        dlclose(module);
        return nullptr;
    }
    int found = version();
    if (found != symbols.abi_version) {
        if (size > 0) std::snprintf(failure, size, "%s is of ABI %d, not %d", path.c_str(), found, symbols.abi_version);
        dlclose(module);
        return nullptr;
    }
    return entry;
}
