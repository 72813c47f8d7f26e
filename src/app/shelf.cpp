/*
 * Finds the manuals below a directory and runs the shelf from which they are opened or searched.
 * find_shelf scans, with watch_scan called back to show progress and take Esc; run_shelf then
 * reads each catalogue once for its chapter count and loops between the shelf screen, the search
 * and the menus. One manual directory and one catalogue are open at a time, as global state, so
 * each use opens them and closes them again before the next. The index of a manual in the scan's
 * result is also its index in the shelf's entries and in the search's lists.
 */
#include "app/shelf.h"

#include "app/main_loop.h"
#include "app/menu.h"
#include "app/search_results.h"
#include "grid/console.h"
#include "manual/catalogue.h"
#include "manual/manual_files.h"
#include "pc/code_page_text.h"
#include "pc/locale_text.h"
#include "pc/text.h"
#include "platform/clock/clock.h"
#include "screen/screen_helpers.h"
#include "screen/search_prompt.h"

namespace {

constexpr long long PROGRESS_AFTER_MS = 500;
constexpr long long PROGRESS_EVERY_MS = 100;
constexpr char CATALOGUE_UNREADABLE[] = "Cannot read manual information file";

// What watch_scan remembers between its calls; it lives in find_shelf's frame for the length of
// the scan.
struct progress {
    failure (*take_terminal)();
    bool taken = false;
    bool refused = false;  // the terminal would not be taken: no progress then
    long long started = 0;
    // Time of the last message, 0 before the first, which makes the first one appear at once.
    long long shown = 0;
};

void show_progress(size_t files) {
    std::string text = "Looking for manuals... " + with_thousands(files) + (files == 1 ? " file" : " files");
    show_message(text.c_str());
}

// Nothing of the terminal is touched until a manual is found and half a
// second has gone; from then on the band tells how far the scan is and Esc
// stops it.
bool watch_scan(void* context, size_t files, size_t manuals) {
    // Returns true to let the scan go on and false to stop it.
    auto* state = static_cast<progress*>(context);
    if (state->take_terminal == nullptr || state->refused || manuals == 0) return true;
    long long now = now_ms();
    // With the start at 1000 ms, a call at 1499 does nothing and one at 1500 goes on to take the
    // terminal.
    if (now - state->started < PROGRESS_AFTER_MS) return true;
    if (!state->taken) {
        if (failure_known(state->take_terminal())) {
            // Remembered, so that the terminal is asked for once and the scan goes on in silence.
            state->refused = true;
            return true;
        }
        state->taken = true;
        show_cursor(0);
        set_scheme(SCHEME_TITLE);
        clear_screen(0);
    }
    // Limits redrawing to once in 100 ms, however often the scan calls.
    if (now - state->shown >= PROGRESS_EVERY_MS || state->shown == 0) {
        state->shown = now;
        show_progress(files);
    }
    // Reads only while a key waits, so the scan is not held up. Keys other than Esc are consumed
    // and dropped.
    while (key_waiting()) {
        if (read_key() == KEY_ESC) return false;
    }
    return true;
}

// A part of a path on disk as the screen shows it: each character of the
// locale's set as the code page's byte, '?' for one the page lacks, control
// bytes as their glyphs.
std::string disk_name_glyphs(const std::string& name) {
    std::string out;
    size_t start = 0;
    // Converts the run from start up to end. A character gives one byte of the code page, so the
    // run's own length is room enough, and resize trims to what was written.
    auto convert = [&](size_t end) {
        std::string piece(end - start, '\0');
        piece.resize(text_to_code_page(std::string_view(name).substr(start, end - start), TEXT_LOCALE,
                                       MISSING_AS_QUESTION_MARK, piece.data(), piece.size(), nullptr));
        out += piece;
    };
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(name[i]);
        // Control bytes split the name and bypass the conversion: "a", 0x01, "b" converts "a",
        // copies 0x01, then converts "b" in the call after the loop.
        if (byte < 0x20 || byte == 0x7f) {
            convert(i);
            out += name[i];
            start = i + 1;
        }
    }
    convert(name.size());
    return out;
}

std::string shown_path(const shelf_found& manual) {
    // The first on_disk bytes are names in the locale's character set and need converting; the
    // rest is in code page glyphs already and is appended as it is.
    return disk_name_glyphs(manual.path.substr(0, manual.on_disk)) + manual.path.substr(manual.on_disk);
}

// The chapters of the manual at dir, or SHELF_UNREADABLE.
int chapters_of(const std::string& dir) {
    int chapters = SHELF_UNREADABLE;
    if (!failure_known(manual_dir_open(dir.c_str(), CATALOGUE_NAME))) {
        // chapter_count belongs to the loaded catalogue, so it is copied before free_catalogue.
        if (load_catalogue()) chapters = chapter_count;
        free_catalogue();
    }
    manual_dir_close();
    return chapters;
}

}  // namespace

bool find_shelf(const char* dir, failure (*take_terminal)(), shelf_scan* found, bool* screen_taken) {
    progress state{take_terminal};
    // Set before the scan, since the half second is measured from here.
    state.started = now_ms();
    shelf_scan_watch watch{watch_scan, &state};
    manual_dir_close();
    scan_for_manuals(dir != nullptr ? dir : ".", &watch, found);
    *screen_taken = state.taken;
    // A scan stopped by Esc still succeeds with the manuals found until then.
    return !found->manuals.empty();
}

std::string shelf_manual_path(const char* dir, const shelf_scan& found, size_t index) {
    const std::string& path = found.manuals[index].path;
    return dir != nullptr ? shelf_manual_dir(dir, path) : path;
}

std::string shelf_refusal_lines(const char* dir, const shelf_scan& found) {
    std::string shown = dir != nullptr ? locale_typed(dir) : ".";
    std::string lines = program_message(shown + " holds " + with_thousands(found.manuals.size()) +
                                        " manuals: give one of them:");
    for (size_t i = 0; i < found.manuals.size(); ++i) {
        const shelf_found& manual = found.manuals[i];
        std::string path = dir != nullptr ? shelf_manual_dir(dir, "") : "";
        // The two parts of the path are in different character sets, as in shown_path, so each has
        // its own way into the locale's.
        lines += locale_typed(path + manual.path.substr(0, manual.on_disk)) +
                 locale_glyphs(manual.path.substr(manual.on_disk)) + "\n";
    }
    return lines;
}

void run_shelf(const char* dir, const shelf_scan& found) {
    shelf manuals{dir != nullptr ? dir : ".", {}, found.capped, found.stopped};
    for (size_t i = 0; i < found.manuals.size(); ++i) {
        // Opens and closes every manual in turn. One that cannot be read keeps its row, marked
        // SHELF_UNREADABLE, so the indexes stay in step.
        manuals.entries.push_back({shown_path(found.manuals[i]), chapters_of(shelf_manual_path(dir, found, i))});
    }
    search_shelf searched;
    for (size_t i = 0; i < found.manuals.size(); ++i) {
        searched.dirs.push_back(shelf_manual_path(dir, found, i));
        searched.shown.push_back(manuals.entries[i].path);
    }
    show_cursor(0);
    // Kept outside the loop, so the highlight is where it was after a manual or a search is left.
    size_t current = 0;
    for (;;) {
        shelf_choice choice = run_shelf_screen(manuals, &current);
        if (choice.action == SHELF_QUIT) break;
        if (choice.action == SHELF_SEARCH) {
            std::string text;
            // No manual is open here, as the search requires: it opens and closes them itself. A
            // prompt that gives no text leads back to the shelf.
            if (ask_search_text(&text)) run_shelf_search_results(text, searched);
            continue;
        }
        std::string path = shelf_manual_path(dir, found, choice.entry);
        if (!failure_known(manual_dir_open(path.c_str(), CATALOGUE_NAME)) && load_catalogue()) {
            // Set for the length of the menus and cleared after them, so the path does not outlast
            // the manual it names.
            set_menu_shelf_path(manuals.entries[choice.entry].path);
            run_menus();
            set_menu_shelf_path("");
        } else {
            show_message(CATALOGUE_UNREADABLE);
            read_key();
        }
        // Reached from both branches, so a catalogue that failed to load is let go as well before
        // the shelf is shown again.
        free_catalogue();
        manual_dir_close();
    }
    leave_screen();
}
