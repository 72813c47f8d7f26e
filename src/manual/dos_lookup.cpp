#include "manual/dos_lookup.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "pc/code_page.h"
#include "pc/code_page_text.h"
#include "pc/text.h"

namespace {

// The regular file at path: opened into *member, or (member null) only
// resolved.
bool regular_at(const manual_source& source, const char* path, source_member** member, failure* failed) {
    if (member != nullptr) return source.table->open(source.state, path, member, failed);
    source_node_kind kind = SOURCE_NODE_OTHER;
    if (!source.table->resolve(source.state, path, &kind, failed)) return false;
    if (kind == SOURCE_NODE_REGULAR) return true;
    *failed = kind_failure(FAILURE_NOT_REGULAR);
    return false;
}

size_t without_trailing_blanks_and_dots(std::string_view text) {
    size_t length = text.size();
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '.')) length--;
    return length;
}

// FOUND_CASE and FOUND_TRAILING for two names that same_dos_name takes as one.
int how_they_differ(const std::string& wanted, const std::string& entry) {
    size_t length = without_trailing_blanks_and_dots(wanted);
    int how = wanted.size() != entry.size() || wanted.compare(length, std::string::npos, entry, length) != 0
                  ? FOUND_TRAILING
                  : 0;
    if (wanted.compare(0, length, entry, 0, length) != 0) how |= FOUND_CASE;
    return how;
}

// A name on disk in UTF-8 (as Linux keeps it after an unpacking) as the code
// page's bytes: false when it is no UTF-8 or has a character the page lacks.
bool utf8_to_page(std::string_view utf8, std::string* bytes) {
    bytes->resize(utf8.size());
    code_page_stop stop;
    bytes->resize(text_to_code_page(utf8, TEXT_UTF8, MISSING_STOPS, bytes->data(), bytes->size(), &stop));
    return !stop.stopped;
}

struct entry_search {
    const std::string* wanted;
    std::string* entry;
    bool decoded;  // names on disk are read as UTF-8 and taken in the code page
    bool found;
    bool out_of_memory;
};

// Called from within the source's listing: nothing is thrown through it.
void consider_entry(void* context, const char* name) {
    auto* search = static_cast<entry_search*>(context);
    try {
        std::string in_page;
        if (search->decoded && !utf8_to_page(name, &in_page)) return;
        if (!same_dos_name(*search->wanted, search->decoded ? in_page.c_str() : name)) return;
    } catch (const std::bad_alloc&) {
        search->out_of_memory = true;
        return;
    }
    // strcmp compares as unsigned bytes.
    if (search->found && std::strcmp(name, search->entry->c_str()) >= 0) return;
    try {
        *search->entry = name;
        search->found = true;
    } catch (const std::bad_alloc&) {
        search->out_of_memory = true;
    }
}

// The first entry of directory dir (in unsigned byte order) that DOS would
// take for wanted: true with *entry set, else false with *failed: not found
// when there is none, or why the directory could not be listed.
bool find_dos_entry(const manual_source& source, const std::string& dir, const std::string& wanted, bool decoded,
                    std::string* entry, failure* failed) {
    entry_search search{&wanted, entry, decoded, false, false};
    bool listed = source.table->list(source.state, dir.c_str(), consider_entry, &search, failed);
    if (search.out_of_memory) throw std::bad_alloc();
    if (!listed) return false;
    if (!search.found) *failed = kind_failure(FAILURE_NOT_FOUND);
    return search.found;
}

// How match_components compares a component with a directory's entries.
enum match_step { MATCH_AS_DOS, MATCH_CUT_TO_83, MATCH_DECODED };

// Component by component: the exact component when it is there, else the
// first entry that matches it as DOS would (cut to 8.3 too, or each entry's
// name on disk decoded from UTF-8 to the code page first). No backtracking.
bool match_components(const manual_source& source, const std::string& name, int step, std::string* path, int* found,
                      failure* failed) {
    path->clear();
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string component = name.substr(start, end - start);
        start = end + 1;
        if (component.empty()) continue;
        std::string prefix = path->empty() ? std::string() : *path + "/";
        std::string exact = prefix + component;
        if (source.table->resolve(source.state, exact.c_str(), nullptr, failed)) {
            *path = exact;
            continue;
        }
        if (!failure_is(*failed, FAILURE_NOT_FOUND)) return false;
        std::string entry;
        std::string wanted = component;
        bool decoded = step == MATCH_DECODED;
        bool listed = find_dos_entry(source, *path, wanted, decoded, &entry, failed);
        if (!listed && step == MATCH_CUT_TO_83 && failure_is(*failed, FAILURE_NOT_FOUND)) {
            wanted = cut_to_83(component);
            listed = find_dos_entry(source, *path, wanted, false, &entry, failed);
            if (listed) *found |= FOUND_DOS_83;
        }
        if (!listed) return false;
        if (decoded) {
            std::string in_page;
            utf8_to_page(entry, &in_page);
            *found |= FOUND_DECODED | how_they_differ(wanted, in_page);
        } else {
            *found |= how_they_differ(wanted, entry);
        }
        *path = prefix + entry;
    }
    if (path->empty()) *failed = kind_failure(FAILURE_NOT_FOUND);
    return !path->empty();
}

failure refusal_of(const char* name) {
    if (name[0] == '/' || name[0] == '\\') return kind_failure(FAILURE_ABSOLUTE);
    char first = ascii_lower(name[0]);
    if (first >= 'a' && first <= 'z' && name[1] == ':') return kind_failure(FAILURE_DRIVE);
    for (const char* p = name; *p != '\0';) {
        size_t length = std::strcspn(p, "/\\");
        if (length == 2 && p[0] == '.' && p[1] == '.') return kind_failure(FAILURE_DOT_DOT);
        p += length;
        if (*p != '\0') p++;
    }
    return failure{};
}

// Why the name found no file.
void fail(manual_file* file, const failure& failed) {
    file->member = nullptr;
    if (source_found_nothing(failed)) {
        file->failed = kind_failure(FAILURE_NOT_FOUND);
    } else if (failure_is(failed, FAILURE_NOT_REGULAR) || failure_is(failed, FAILURE_LEADS_OUTSIDE)) {
        file->failed = kind_failure(failed.kind);
    } else {
        file->failed = unreadable_failure(failure_is(failed, FAILURE_OUT_OF_MEMORY) ? ENOMEM : failed.error);
    }
}

bool keep_path(manual_file* file, const std::string& path) {
    if (path.size() >= sizeof file->path) return false;
    std::memcpy(file->path, path.c_str(), path.size() + 1);
    return true;
}

// The steps; with open, the file found is opened (file->member).
bool look_up(const manual_source& source, const char* name, bool open, manual_file* file) {
    file->source = source;
    file->member = nullptr;
    file->found = 0;
    file->failed = refusal_of(name);
    if (!keep_path(file, name)) file->path[0] = '\0';
    if (failure_known(file->failed)) return false;
    source_member** member = open ? &file->member : nullptr;
    failure failed;

    // 1. As written.
    bool opened = regular_at(source, name, member, &failed);
    std::string slashed = name;
    bool backslash = slashed.find('\\') != std::string::npos;
    // 2. Backslashes read as '/'.
    if (!opened && source_found_nothing(failed) && backslash) {
        for (char& c : slashed) c = c == '\\' ? '/' : c;
        opened = regular_at(source, slashed.c_str(), member, &failed);
        if (opened) {
            file->found = FOUND_BACKSLASH;
            keep_path(file, slashed);
        }
    }
    // 3. and 4. Component by component as DOS would match them, then also cut
    // to 8.3; 5. with a national code page, the names on disk decoded to it.
    for (int step : {MATCH_AS_DOS, MATCH_CUT_TO_83, MATCH_DECODED}) {
        if (opened || !source_found_nothing(failed)) break;
        if (step == MATCH_DECODED && code_page_in_use().number == 437) break;
        std::string path;
        int found = backslash ? FOUND_BACKSLASH : 0;
        if (!match_components(source, slashed, step, &path, &found, &failed)) continue;
        opened = regular_at(source, path.c_str(), member, &failed);
        if (opened && !keep_path(file, path)) {
            if (open) source.table->close_member(source.state, file->member);
            opened = false;
            failed = call_failure(nullptr, nullptr, ENAMETOOLONG);
            break;
        }
        if (opened) file->found = found;
    }
    if (!opened) {
        fail(file, failed);
        return false;
    }
    // The bytes, once the name has found its file.
    if (open && !source.table->ready(source.state, file->member, &failed)) {
        source.table->close_member(source.state, file->member);
        file->member = nullptr;
        // The source's own reason.
        file->failed = failure_known(failed) ? failed : kind_failure(FAILURE_DAMAGED);
        return false;
    }
    file->failed = failure{};
    return true;
}

}  // namespace

bool same_dos_name(std::string_view wanted, std::string_view entry) {
    size_t a = without_trailing_blanks_and_dots(wanted);
    size_t b = without_trailing_blanks_and_dots(entry);
    if (a == 0 || a != b) return false;
    // ASCII's case always; a national code page's own letters too.
    bool national = code_page_in_use().number != 437;
    for (size_t i = 0; i < a; ++i) {
        auto x = static_cast<unsigned char>(wanted[i]);
        auto y = static_cast<unsigned char>(entry[i]);
        if (national && (x >= 0x80 || y >= 0x80)) {
            if (page_fold(x) != page_fold(y)) return false;
        } else if (ascii_lower(wanted[i]) != ascii_lower(entry[i])) {
            return false;
        }
    }
    return true;
}

std::string cut_to_83(const std::string& component) {
    size_t length = without_trailing_blanks_and_dots(component);
    std::string name = component.substr(0, length);
    size_t dot = name.find('.');
    if (dot == std::string::npos) return name.substr(0, 8);
    return name.substr(0, std::min<size_t>(dot, 8)) + "." + name.substr(dot + 1, 3);
}

std::string dos_path_in_page(const manual_file& file) {
    std::string in_page;
    if ((file.found & FOUND_DECODED) != 0 && utf8_to_page(file.path, &in_page)) return in_page;
    return file.path;
}

bool dos_open(const manual_source& source, const char* name, manual_file* file) {
    return look_up(source, name, true, file);
}

bool dos_find(const manual_source& source, const char* name, manual_file* file) {
    return look_up(source, name, false, file);
}

bool dos_find_directory(const manual_source& source, const std::string& path, std::string* directory,
                        failure* failed) {
    std::string slashed = path;
    for (char& c : slashed) c = c == '\\' ? '/' : c;
    bool found = false;
    for (int step : {MATCH_AS_DOS, MATCH_CUT_TO_83, MATCH_DECODED}) {
        if (step == MATCH_DECODED && code_page_in_use().number == 437) break;
        int how = 0;
        found = match_components(source, slashed, step, directory, &how, failed);
        if (found || !source_found_nothing(*failed)) break;
    }
    if (!found) return false;
    source_node_kind kind = SOURCE_NODE_OTHER;
    if (!source.table->resolve(source.state, directory->c_str(), &kind, failed)) return false;
    if (kind == SOURCE_NODE_DIRECTORY) return true;
    *failed = call_failure(nullptr, nullptr, ENOTDIR);
    return false;
}

failure unreadable_failure(int error) {
    failure failed = kind_failure(FAILURE_UNREADABLE);
    failed.error = error;
    return failed;
}

bool manual_failure_in_member(const manual_file& file) {
    switch (file.failed.kind) {
        case FAILURE_NONE:
        case FAILURE_NOT_FOUND:
        case FAILURE_NOT_REGULAR:
        case FAILURE_LEADS_OUTSIDE:
        case FAILURE_ABSOLUTE:
        case FAILURE_DRIVE:
        case FAILURE_DOT_DOT:
        case FAILURE_UNREADABLE:
            return false;
        default:
            return true;
    }
}

failure manual_failure_reason(const manual_file* file) {
    const failure& failed = file->failed;
    if (!failure_known(failed)) return words_failure("opened");
    if (manual_failure_in_member(*file)) return failed;
    const char* what = failure_kind_words(failed.kind);
    if (!failure_is(failed, FAILURE_UNREADABLE) || failed.error == 0) return words_failure(what);
    failure why;
    why.kind = FAILURE_UNREADABLE;
    std::snprintf(why.detail, sizeof why.detail, "%s (%s)", what, std::strerror(failed.error));
    return why;
}
