/*
 * Walks a directory tree for manuals, or lists those inside one archive or image when the path
 * does not open as a directory. One shared state goes down through the recursion: an entry is
 * counted, resolved, then probed as a file, listed as a directory with a catalogue, or entered. A
 * probe opens the file as the manual in front and closes it before the next, so what it finds is
 * copied into the result first. The result is sorted at the end.
 */
#include "manual/shelf_scan.h"

#include <algorithm>

#include "manual/catalogue.h"
#include "manual/dos_lookup.h"
#include "manual/manual_files.h"
#include "platform/sources/directory_source.h"

namespace {

struct scan_state {
    const char* dir;
    const shelf_scan_watch* watch;
    shelf_scan* scan;
    size_t probes = 0;
    bool over = false;  // a bound was reached or the watcher said stop
};

std::string joined(const std::string& directory, const std::string& name) {
    return directory.empty() ? name : directory + "/" + name;
}

// Counts one more entry; false once the scan must end.
bool visit(scan_state* state) {
    // walk returns nothing, so after a stop deep in the tree each caller learns of it here, at its
    // next entry, and unwinds.
    if (state->over) return false;
    if (state->scan->files >= SHELF_ENTRIES_MAX) {
        state->over = state->scan->stopped = true;
        return false;
    }
    state->scan->files++;
    if (state->watch != nullptr && !state->watch->go_on(state->watch->context, state->scan->files,
                                                          state->scan->manuals.size())) {
        state->over = state->scan->stopped = true;
        return false;
    }
    return true;
}

void add_manual(scan_state* state, const std::string& path, size_t on_disk) {
    // A full list sets capped but not over: the walk goes on, still counting entries and probes.
    if (state->scan->manuals.size() >= SHELF_MANUALS_MAX) {
        state->scan->capped = true;
        return;
    }
    state->scan->manuals.push_back({path, on_disk});
}

// The manuals in an archive or image at path: its root or the one directory
// holding a catalogue, or each of several.
void probe_file(scan_state* state, const std::string& path) {
    if (state->probes >= SHELF_PROBES_MAX) {
        state->over = state->scan->stopped = true;
        return;
    }
    state->probes++;
    failure refused = manual_dir_open(shelf_manual_dir(state->dir, path).c_str(), CATALOGUE_NAME);
    const manual_archive& archive = manual_dir_archive();
    if (!failure_known(refused)) {
        // For a catalogue in docs inside games.zip the path is games.zip/docs and on_disk is 9,
        // the length of games.zip alone.
        add_manual(state, archive.directory.empty() ? path : path + "/" + archive.directory, path.size());
    } else if (failure_is(refused, FAILURE_SEVERAL_MANUALS)) {
        for (const std::string& directory : archive.manuals) add_manual(state, path + "/" + directory, path.size());
    }
    manual_dir_close();
}

void collect_name(void* context, const char* name) { static_cast<std::vector<std::string>*>(context)->push_back(name); }

bool holds_catalogue(const manual_source& source, const std::string& directory) {
    manual_file file;
    return dos_find(source, joined(directory, CATALOGUE_NAME).c_str(), &file);
}

// A directory below DIR, level levels down, that holds no catalogue itself:
// its manuals, the manuals in its files, and (above the last level) in its
// directories.
void walk(scan_state* state, const manual_source& source, const std::string& directory, int level) {
    std::vector<std::string> names;
    failure failed;
    if (!source.table->list(source.state, directory.c_str(), collect_name, &names, &failed)) return;
    // When a bound cuts the scan short, the sort makes the entries reached independent of the
    // order the source lists them in.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (!visit(state)) return;
        std::string path = joined(directory, name);
        source_node_kind kind = SOURCE_NODE_OTHER;
        if (!source.table->resolve(source.state, path.c_str(), &kind, &failed)) continue;
        if (kind == SOURCE_NODE_REGULAR) {
            probe_file(state, path);
        } else if (kind == SOURCE_NODE_DIRECTORY && level < SHELF_DEPTH) {
            // a/b/c is met at level 2 and can still be walked, at level 3; a/b/c/d is met at level
            // 3 and left alone. A directory with a catalogue is listed but not entered.
            if (holds_catalogue(source, path)) {
                add_manual(state, path, path.size());
            } else {
                walk(state, source, path, level + 1);
            }
        }
    }
}

}  // namespace

std::string shelf_manual_dir(const char* dir, const std::string& path) {
    std::string out = dir;
    if (!out.empty() && out.back() != '/') out += '/';
    return out + path;
}

void scan_for_manuals(const char* dir, const shelf_scan_watch* watch, shelf_scan* scan) {
    *scan = shelf_scan();
    scan_state state{dir, watch, scan};
    manual_source source;
    if (!failure_known(directory_source_open(dir, &source))) {
        walk(&state, source, "", 0);
        source.table->close(source.state);
    } else {
        // An archive or an image: every manual it holds, at any depth.
        failure refused = manual_dir_open(dir, CATALOGUE_NAME);
        if (failure_is(refused, FAILURE_SEVERAL_MANUALS)) {
            // on_disk is 0 because the whole path lies inside the archive.
            for (const std::string& directory : manual_dir_archive().manuals) add_manual(&state, directory, 0);
        } else if (!failure_known(refused)) {
            add_manual(&state, manual_dir_archive().directory, 0);
        }
        manual_dir_close();
    }
    // The walk's order is not that of whole paths: it enters a before it probes a.zip, yet a/x
    // sorts after a.zip, as '.' is below '/'.
    std::sort(scan->manuals.begin(), scan->manuals.end(),
              [](const shelf_found& a, const shelf_found& b) { return a.path < b.path; });
}
