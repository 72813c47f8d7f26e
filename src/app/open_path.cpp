#include "app/open_path.h"

#include "app/command_line.h"
#include "manual/catalogue.h"
#include "pc/glyph_text.h"
#include "manual/manual_files.h"
#include "platform/system_calls/posix_files.h"

namespace {

// The directory part of a path, as DIR would be typed: "" when it has none.
std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int16_t chapter_of_path(const std::string& prefix, const std::string& path) {
    for (int16_t i = 0; i < chapter_count; ++i) {
        manual_file file;
        bool opened = manual_open(chapter_table[i].file_name, &file);
        manual_file_close(&file);
        if (!opened) continue;
        // As typed in the locale, or as --find writes a name of the manual.
        if (path == prefix + file.path || path == prefix + glyph_text(file.path)) return i;
    }
    return -1;
}

bool is_chapter_of_a_manual(const char* path, std::string* dir) {
    std::string directory = directory_of(path);
    if (!directory.empty() && failure_known(manual_dir_open(directory.c_str()))) return false;
    std::string prefix = directory.empty() || directory.back() == '/' ? directory : directory + "/";
    bool found = load_catalogue() && chapter_of_path(prefix, path) >= 0;
    free_catalogue();
    manual_dir_close();
    *dir = directory.empty() ? "." : directory;
    return found;
}

bool find_manual_of_path(const char* where, std::string* dir) {
    for (const path_line& candidate : path_line_candidates(where)) {
        std::string directory = directory_of(candidate.path);
        if (!directory.empty() && failure_known(manual_dir_open(directory.c_str()))) continue;
        // The paths of that manual's chapters as --find names them there.
        std::string prefix = directory.empty() || directory.back() == '/' ? directory : directory + "/";
        bool found = load_catalogue() && chapter_of_path(prefix, candidate.path) >= 0;
        free_catalogue();
        manual_dir_close();
        if (found) {
            *dir = directory;
            return true;
        }
    }
    return false;
}
