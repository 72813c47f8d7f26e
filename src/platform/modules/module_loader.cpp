#include "platform/modules/module_loader.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pc/failure.h"
#include "platform/system_calls/posix_files.h"
#include "platform/system_calls/system_calls.h"

namespace {

constexpr char INSTALLED_BESIDE[] = "/../lib/tarvix-manual";
// Where make install and the package put them: the architecture's directory of
// private modules, which the package's scripts leave to themselves.
constexpr char INSTALLED_FOR_ARCHITECTURE[] = "/../" TARVIX_MODULE_DIRECTORY;
constexpr char DIRECTORY_UNKNOWN[] = "the program's directory is unknown";

// The directory of the running program, from /proc/self/exe.
bool program_directory(std::string* directory, failure* why) {
    char path[PATH_MAX];
    ssize_t length = sys_readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        *why = call_failure(DIRECTORY_UNKNOWN, "readlink", errno);
        return false;
    }
    path[length] = '\0';
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        *why = reason_failure(DIRECTORY_UNKNOWN);
        return false;
    }
    directory->assign(path, slash == path ? 1 : static_cast<size_t>(slash - path));
    return true;
}

constexpr char DAMAGED[] = "damaged module";
constexpr char DESCRIPTOR_NAME_START[] = "/proc/self/fd/";

// What dlopen maps lies within the open file: an ELF header of this
// machine's class, its program headers and every segment's bytes inside the
// file's size. A file cut short would be mapped past its end, and the first
// touch of that page ends the program (SIGBUS). What failed (the call, or
// "damaged module" for a file that is not whole), or nothing.
failure check_whole_module(int fd) {
    struct stat info;
    if (sys_fstat(fd, &info) != 0) return call_failure(nullptr, "fstat", errno);
    if (!S_ISREG(info.st_mode)) return kind_failure(FAILURE_DAMAGED, DAMAGED);
    auto size = static_cast<unsigned long long>(info.st_size);
    ElfW(Ehdr) header;
    size_t got = 0;
    if (failure unread = read_fully(fd, reinterpret_cast<char*>(&header), sizeof header, &got); failure_known(unread)) {
        return unread;
    }
    bool elf = got == sizeof header && header.e_ident[EI_MAG0] == ELFMAG0 && header.e_ident[EI_MAG1] == ELFMAG1 &&
               header.e_ident[EI_MAG2] == ELFMAG2 && header.e_ident[EI_MAG3] == ELFMAG3 &&
               header.e_ident[EI_CLASS] == (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) &&
               header.e_phentsize == sizeof(ElfW(Phdr)) && header.e_phnum > 0;
    unsigned long long headers_end =
        header.e_phoff + static_cast<unsigned long long>(header.e_phnum) * sizeof(ElfW(Phdr));
    if (!elf || header.e_phoff > size || headers_end > size) return kind_failure(FAILURE_DAMAGED, DAMAGED);
    for (unsigned int i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment;
        if (sys_lseek(fd, static_cast<off_t>(header.e_phoff + i * sizeof segment), SEEK_SET) < 0) {
            return call_failure(nullptr, "lseek", errno);
        }
        if (failure unread = read_fully(fd, reinterpret_cast<char*>(&segment), sizeof segment, &got);
            failure_known(unread)) {
            return unread;
        }
        if (got != sizeof segment) return kind_failure(FAILURE_DAMAGED, DAMAGED);
        if (segment.p_filesz > 0 && (segment.p_offset > size || segment.p_filesz > size - segment.p_offset)) {
            return kind_failure(FAILURE_DAMAGED, DAMAGED);
        }
    }
    return failure{};
}

// Whether path names something; false with errno when stat failed.
bool exists(const std::string& path) {
    struct stat info;
    return sys_stat(path.c_str(), &info) == 0;
}

}  // namespace

failure module_find(const char* file_name, std::string* path) {
    std::string directory;
    failure unknown;
    if (!program_directory(&directory, &unknown)) return unknown;
    const std::string candidates[] = {directory, directory + INSTALLED_FOR_ARCHITECTURE, directory + INSTALLED_BESIDE};
    // A place that cannot be looked at is told when no other has the module.
    failure unseen;
    for (const std::string& candidate : candidates) {
        *path = candidate + "/" + file_name;
        if (exists(*path)) return failure{};
        if (errno != ENOENT && errno != ENOTDIR && !failure_known(unseen)) {
            unseen = failure_within(*path, call_failure(nullptr, "stat", errno));
        }
    }
    if (failure_known(unseen)) return unseen;
    failure missing = kind_failure(FAILURE_NOT_FOUND);
    std::snprintf(missing.detail, sizeof missing.detail, "%s not found in %s, %s%s or %s%s", file_name,
                  directory.c_str(), directory.c_str(), INSTALLED_FOR_ARCHITECTURE, directory.c_str(), INSTALLED_BESIDE);
    return missing;
}

void* module_load(const std::string& path, const module_symbols& symbols, failure* why) {
    int fd = sys_open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        *why = failure_within(path, call_failure(nullptr, "open", errno));
        return nullptr;
    }
    if (failure checked = check_whole_module(fd); failure_known(checked)) {
        sys_close(fd);
        *why = checked.call != nullptr ? failure_within(path, checked) : checked;
        return nullptr;
    }
    // Loaded through its descriptor: what is loaded is what was checked. The
    // dynamic loader knows a module by that name, so the descriptor stays open
    // as long as the module is loaded: a later module opened through the same
    // number would be taken for this one.
    char opened[sizeof DESCRIPTOR_NAME_START + 16];
    std::snprintf(opened, sizeof opened, "%s%d", DESCRIPTOR_NAME_START, fd);
    void* module = sys_dlopen(opened, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        sys_close(fd);
        // The loader names the descriptor; the user knows the file.
        const char* loader_reason = dlerror();
        std::string reason = loader_reason != nullptr ? loader_reason : "dlopen failed";
        if (reason.rfind(opened, 0) == 0) reason = path + reason.substr(std::strlen(opened));
        *why = words_failure(reason);
        return nullptr;
    }
    auto version = reinterpret_cast<int (*)(void)>(dlsym(module, symbols.version_symbol));
    void* entry = dlsym(module, symbols.entry_symbol);
    if (version == nullptr || entry == nullptr) {
        *why = failure{};
        std::snprintf(why->detail, sizeof why->detail, "%s has no entry point", path.c_str());
        dlclose(module);
        sys_close(fd);
        return nullptr;
    }
    int found = version();
    if (found != symbols.abi_version) {
        *why = failure{};
        std::snprintf(why->detail, sizeof why->detail, "%s is of ABI %d, not %d", path.c_str(), found,
                      symbols.abi_version);
        dlclose(module);
        sys_close(fd);
        return nullptr;
    }
    return entry;
}
