/*
 * Draws the shelf's list and turns keys into a choice for the caller; it opens nothing itself.
 * run_shelf_screen draws the frame once, then redraws just the rows as the highlight moves, and
 * returns on a choice. The highlight belongs to the caller through *current, while the top row is
 * worked out afresh on each call. One string of letters serves both the labels on the rows and the
 * keys that open them, so the two agree.
 */
#include "app/shelf_screen.h"

#include "app/list_screen.h"

#include <algorithm>
#include <cstring>

#include "pc/text.h"
#include "grid/console.h"
#include "screen/screen_helpers.h"

namespace {

constexpr int FIRST_ROW = 4;
constexpr int ENTRY_COLUMN = 3;
constexpr int HIGHLIGHT_FIRST_COLUMN = 2;
constexpr int LAST_COLUMN = 79;
constexpr int PATH_LAST_COLUMN = 60;
constexpr int COUNT_LAST_COLUMN = 72;
constexpr size_t TITLE_MAX = 78;
constexpr char TITLE_START[] = "Manuals in ";
constexpr char KEY_LINE[] = "Up/Down move  Enter opens  / searches all  Q quits";
// Q is left out because it quits, so the letters after P stand one place earlier than in the
// alphabet.
constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPRSTUVWXYZ";

std::string count_text(int chapters) {
    if (chapters == SHELF_UNREADABLE) return "unreadable";
    return std::to_string(chapters) + (chapters == 1 ? " chapter" : " chapters");
}

void draw_entry(const shelf& manuals, size_t entry, int row, bool highlighted) {
    set_scheme(highlighted ? SCHEME_SELECTED : SCHEME_NORMAL);
    // One string of 78 blanks, columns 2 to 79, filled in place. The replacements below put in as
    // many characters as they take out, so its length holds.
    std::string line(LAST_COLUMN - HIGHLIGHT_FIRST_COLUMN + 1, ' ');
    // Turns a screen column into an index of line: column 3 is index 1, column 60 is index 58.
    auto at = [](int column) { return static_cast<size_t>(column - HIGHLIGHT_FIRST_COLUMN); };
    char letter = shelf_letter(entry);
    // Entries past the 25th have no letter and are reached with the highlight.
    if (letter != 0) {
        line[at(ENTRY_COLUMN)] = letter;
        line[at(ENTRY_COLUMN) + 1] = '.';
    }
    const std::string& path = manuals.entries[entry].path;
    size_t path_start = at(ENTRY_COLUMN + 3);
    // The path has columns 6 to 60, 55 characters; a longer one loses its end. Both lengths are
    // the same minimum, which keeps the columns behind it in place.
    line.replace(path_start, std::min(path.size(), at(PATH_LAST_COLUMN) + 1 - path_start), path, 0,
                 std::min(path.size(), at(PATH_LAST_COLUMN) + 1 - path_start));
    std::string count = count_text(manuals.entries[entry].chapters);
    // Set flush right to column 72: "unreadable", ten characters, takes columns 63 to 72.
    line.replace(at(COUNT_LAST_COLUMN) + 1 - count.size(), count.size(), count);
    set_text_position(row, HIGHLIGHT_FIRST_COLUMN);
    out_chars(line.data(), line.size());
}

void draw_entries(const shelf& manuals, size_t first, size_t current) {
    for (size_t row = 0; row < SHELF_ROWS; ++row) {
        if (first + row < manuals.entries.size()) {
            draw_entry(manuals, first + row, FIRST_ROW + static_cast<int>(row), first + row == current);
            continue;
        }
        blank_list_row(FIRST_ROW + static_cast<int>(row));
    }
}

std::string counts_line(const shelf& manuals) {
    size_t count = manuals.entries.size();
    std::string out = with_thousands(count) + (count == 1 ? " manual" : " manuals");
    // The number is that of the manuals listed, not of those found.
    if (manuals.capped) out += ", the first " + with_thousands(count) + " shown";
    if (manuals.stopped) out += ", scan stopped at its bound";
    return out;
}

void draw_shelf(const shelf& manuals, size_t first, size_t current) {
    // The fixed words take 11 of the 78 columns, which leaves 67 for the directory, cut from its
    // left when longer.
    draw_list_frame(TITLE_START + cut_from_left(manuals.dir_shown, TITLE_MAX - (sizeof TITLE_START - 1)),
                    counts_line(manuals), KEY_LINE);
    draw_entries(manuals, first, current);
}

// The entry of a letter key (either case), or entries.size() when none has it.
size_t entry_of_letter(const shelf& manuals, int16_t key) {
    if (key >= 'a' && key <= 'z') key = static_cast<int16_t>(key - 'a' + 'A');
    // The range is checked first because strchr narrows its argument to a char, and a key code
    // above 255 could then pass for a letter. Zero is kept out because strchr would find the
    // string's end.
    const char* found = key > 0 && key < 256 ? std::strchr(LETTERS, key) : nullptr;
    if (found == nullptr || key == 0) return manuals.entries.size();
    size_t entry = static_cast<size_t>(found - LETTERS);
    // 'r' becomes 'R' and gives 16; on a shelf of 5 entries that is cut to 5, which the caller
    // reads as none.
    return std::min(entry, manuals.entries.size());
}

}  // namespace

// Entry 16 gives 'R', entry 24 gives 'Z' and entry 25 gives 0; the 1 taken off is the string end.
char shelf_letter(size_t entry) { return entry < sizeof LETTERS - 1 ? LETTERS[entry] : 0; }

shelf_choice run_shelf_screen(const shelf& manuals, size_t* current) {
    // Keeps an empty list from wrapping to a huge index; *current is then held within it. With
    // *current at 25 the list starts at 6, the highlight on the bottom row.
    size_t last = manuals.entries.empty() ? 0 : manuals.entries.size() - 1;
    *current = std::min(*current, last);
    // The highlight keeps its row of the list when the list is drawn anew.
    size_t first = *current < SHELF_ROWS ? 0 : *current - SHELF_ROWS + 1;
    draw_shelf(manuals, first, *current);
    for (;;) {
        int16_t key = read_key();
        size_t moved = *current;
        switch (key) {
            case KEY_UP:
                moved = *current == 0 ? 0 : *current - 1;
                break;
            case KEY_DOWN:
                moved = std::min(last, *current + 1);
                break;
            case KEY_PGUP:
            case KEY_PGDN:
                // Sets first and moved together; the scrolling below then corrects first if the
                // highlight lies outside the page.
                list_page_move(key == KEY_PGDN, last, SHELF_ROWS, &first, &moved);
                break;
            case KEY_ENTER:
                return {SHELF_OPEN, *current};
            case KEY_ESC:
            // Q and the slash are taken before the default case, so they do not reach the letter
            // lookup.
            case 'Q':
            case 'q':
                return {SHELF_QUIT, 0};
            case '/':
                return {SHELF_SEARCH, 0};
            default: {
                size_t entry = entry_of_letter(manuals, key);
                if (entry < manuals.entries.size()) {
                    *current = entry;
                    // A letter opens at once, without Enter. *current has been moved to it, so the
                    // highlight is there when the shelf is shown again.
                    return {SHELF_OPEN, entry};
                }
                continue;
            }
        }
        *current = moved;
        if (*current < first) first = *current;
        // With first 0 and the highlight moved to 20, first becomes 1, one row of scrolling.
        if (*current >= first + SHELF_ROWS) first = *current - SHELF_ROWS + 1;
        draw_entries(manuals, first, *current);
    }
}
