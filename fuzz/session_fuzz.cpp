// A whole session on the headless backend. The input is one byte that picks
// what fails: its low five bits which one (0 none, 1 the first, 2 the second,
// ...), its top three bits of what: an allocation from '@' to '_' ('@' none,
// 'A' the first, ...), a read from '`' to DEL, an open from 0x00, an fstat from
// 0x20, a close from 0x80; from 0xA0 on every read and poll is interrupted and
// every read cut short instead. Then
// sections separated by "%%%%": MANUAL.INF, the chapter files "1", "2", ... and,
// last, the key bytes. "%%" in the keys starts a batch typed only once the
// reader waits with nothing queued (so that one session can print more than once:
// a key queued during printing is taken by it). The main loop runs until the keys run out; then the
// headless backend feeds Esc and q until the reader ends (a bounded number, or
// the run aborts). The scratch directory also holds names that are not regular
// files: "dir", "fifo", "zero" (/dev/zero) and "dangling" (a link to nothing).
//
// The target is linked with --wrap for the two backend entry points, so that
// every key read and key test first checks what must hold at any moment: the
// grid holds only valid cells, the text position is on the screen, no more
// than one chapter is in memory (the catalogue's blocks plus the text, its line
// table and the viewer's search summary) and, while a chapter is viewed, its
// top_line is within the line table, on the table's end only when no line is
// shown. The view is found through the index the viewer builds in it (wrapped
// too). Every printout (print_lines, wrapped) is checked against a model of the
// chapter file it prints: whole lines in order, a form feed for each
// page-break line, and CR, LF and a form feed after a stop; nothing else
// reaches the printer. At the end nothing is left behind.
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/main_loop.h"
#include "fuzz_support.h"
#include "manual/catalogue.h"
#include "platform/headless/headless_backend.h"
#include "platform/heap/heap.h"
#include "manual/manual_files.h"
#include "platform/system_calls/posix_files.h"
#include "print/printer_stream.h"
#include "platform/system_calls/system_calls.h"
#include "print/print_lines.h"
#include "grid/console.h"
#include "viewer/viewer.h"

namespace {

constexpr std::string_view SECTION_MARK = "%%%%";
constexpr std::string_view BATCH_MARK = "%%";
constexpr size_t MAX_CHAPTER_FILES = 6;
constexpr long FINISH_LIMIT = 400;
constexpr long CHAPTER_BLOCKS = 3;  // text, line table, search summary
// The first byte's top three bits: the kind of call that fails, an allocation, or
// every call disturbed.
constexpr int CALL_FAILING[] = {CALL_OPEN, CALL_FSTAT, -1, CALL_READ, CALL_CLOSE};
constexpr int ALLOCATION_FAILS = 2;
constexpr int CALLS_DISTURBED = 5;

struct session_bounds {
    bool running = false;
    long blocks_at_start = 0;
    long catalogue_blocks = 0;
    const chapter_view* view = nullptr;  // the chapter being viewed
};

session_bounds bounds;
std::string printed;
bool printing = false;       // inside print_lines
size_t printed_checked = 0;  // what print_lines calls wrote, each checked

// What the printer gets for one chapter file, modelled from its bytes: the
// text as a text-mode read gives it, up to a byte 0; its lines (what follows
// the last line feed belongs to none); per line a form feed for a page-break
// line, else six blanks, the text after the line's code, CR and LF. lines holds
// the lines, line_ends where each line's printout ends.
struct printout_model {
    std::vector<std::string> lines;
    std::string bytes;
    std::vector<size_t> line_ends;
};

printout_model model_printout(const std::string& file) {
    printout_model model;
    std::string text = text_mode_model(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    text = text.substr(0, text.find('\0'));
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        model.lines.push_back(line);
        if (!line.empty() && line[0] == 'P') {
            model.bytes += '\f';
        } else {
            model.bytes += "      " + (line.empty() ? line : line.substr(1)) + "\r\n";
        }
        model.line_ends.push_back(model.bytes.size());
    }
    return model;
}

// The bytes of the file the reader opens for a chapter name (found as a DOS file
// system would have found it, beneath the scratch directory); false when there
// is none.
bool read_chapter_file(const char* name, std::string* out) {
    manual_file file;
    if (!manual_open(name, &file)) return false;
    char buffer[4096];
    size_t got = 0;
    while (manual_file_read(&file, buffer, sizeof buffer, &got, nullptr) && got > 0) out->append(buffer, got);
    manual_file_close(&file);
    return true;
}

bool same_lines(char* const* line_table, const std::vector<std::string>& lines) {
    size_t i = 0;
    for (; line_table[i] != nullptr; ++i) {
        if (i >= lines.size() || lines[i] != line_table[i]) return false;
    }
    return i == lines.size();
}

// The model of the catalogue chapter whose file has the lines of line_table.
bool find_chapter_model(char* const* line_table, printout_model* found) {
    for (int16_t i = 0; i < chapter_count; ++i) {
        std::string file;
        // The model's own reading neither meets nor uses up the failing call.
        system_calls_hold(true);
        bool read = read_chapter_file(chapter_table[i].file_name, &file);
        system_calls_hold(false);
        if (!read) continue;
        printout_model model = model_printout(file);
        if (!same_lines(line_table, model.lines)) continue;
        *found = model;
        return true;
    }
    return false;
}

// A finished printout is the chapter's whole printout; a stopped one is whole
// lines of it, from the first, then CR, LF and a form feed.
void check_printout(const printout_model& model, const std::string& got, bool finished) {
    if (finished) {
        fuzz_check(got == model.bytes, "a finished printout is the whole chapter");
        return;
    }
    const std::string stop = "\r\n\f";
    fuzz_check(got.size() >= stop.size() && got.compare(got.size() - stop.size(), stop.size(), stop) == 0,
               "a stopped printout ends with CR, LF and a form feed");
    size_t lines_part = got.size() - stop.size();
    bool at_line_end = lines_part == 0;
    for (size_t end : model.line_ends) at_line_end = at_line_end || end == lines_part;
    fuzz_check(at_line_end && model.bytes.compare(0, lines_part, got, 0, lines_part) == 0,
               "a stopped printout is whole lines of the chapter, from its first");
}

// Every cell is checked once it changed: the rows changed since the last key
// read (the backend clears the marks there, after this check). The check runs
// at every key test, once per printed line, so it is one plain loop without
// coverage or sanitizer checks; it reads only the console's own grid.
__attribute__((no_sanitize("coverage"), no_sanitize("address"), no_sanitize("undefined"), noinline)) bool
changed_cells_are_valid(const console_state& screen) {
    unsigned char worst_text = 0;
    unsigned char worst_background = 0;
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        if (!screen.row_changed[row]) continue;
        for (const screen_cell& cell : screen.cells[row]) {
            worst_text = cell.text_color > worst_text ? cell.text_color : worst_text;
            worst_background = cell.background_color > worst_background ? cell.background_color : worst_background;
        }
    }
    return worst_text <= 31 && worst_background <= 7;
}

void check_moment() {
    if (!bounds.running) return;
    const console_state& screen = console_view();
    fuzz_check(changed_cells_are_valid(screen), "every cell has valid colours");
    fuzz_check(printing || printed.size() == printed_checked, "only printing writes to the printer");
    fuzz_check(screen.row >= 1 && screen.row <= SCREEN_ROWS, "the text row is on the screen");
    fuzz_check(screen.column >= 1 && screen.column <= SCREEN_COLUMNS, "the text column is on the screen");
    long in_use = heap_live_blocks() - bounds.blocks_at_start - bounds.catalogue_blocks;
    fuzz_check(in_use >= 0 && in_use <= CHAPTER_BLOCKS, "at most one chapter is in memory");
    if (bounds.view != nullptr) {
        ptrdiff_t top_line = bounds.view->top_line;
        size_t line_count = bounds.view->chapter.line_count;
        fuzz_check(top_line >= 0 && static_cast<size_t>(top_line) <= line_count, "top_line is within the line table");
        fuzz_check(static_cast<size_t>(top_line) < line_count || next_shown_line(&bounds.view->chapter.index, 0) == line_count,
                   "top_line is on the table's end only when no line is shown");
    }
}

std::vector<std::string_view> split_sections(std::string_view input, std::string_view mark) {
    std::vector<std::string_view> sections;
    for (size_t at; (at = input.find(mark)) != std::string_view::npos;) {
        sections.push_back(input.substr(0, at));
        input.remove_prefix(at + mark.size());
    }
    sections.push_back(input);
    return sections;
}

void write_section(const char* name, std::string_view bytes) {
    write_fuzz_file(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

// The wrapped backend entry points.
extern "C" int __real_backend_get_key_byte();
extern "C" int __real_backend_key_waiting();
extern "C" int __wrap_backend_get_key_byte() {
    check_moment();
    return __real_backend_get_key_byte();
}
extern "C" int __wrap_backend_key_waiting() {
    check_moment();
    return __real_backend_key_waiting();
}

// Every chapter model builds its index; the one built while the main loop is
// in the viewer is the view's, inside its chapter_view, and freed when the view
// ends.
bool viewing = false;
extern "C" void __real_view_chapter(int16_t);
extern "C" void __wrap_view_chapter(int16_t chapter_index) {
    viewing = true;
    __real_view_chapter(chapter_index);
    viewing = false;
}
extern "C" void __real_line_index_build(line_index*, char* const*, size_t);
extern "C" void __real_line_index_free(line_index*);
extern "C" void __wrap_line_index_build(line_index* index, char* const* table, size_t count) {
    __real_line_index_build(index, table, count);
    if (!viewing) return;
    fuzz_check(bounds.view == nullptr, "one view at a time");
    constexpr size_t INDEX_IN_VIEW = offsetof(chapter_view, chapter) + offsetof(chapter_model, index);
    bounds.view = reinterpret_cast<const chapter_view*>(reinterpret_cast<const char*>(index) - INDEX_IN_VIEW);
}
extern "C" void __wrap_line_index_free(line_index* index) {
    if (bounds.view != nullptr && &bounds.view->chapter.index == index) bounds.view = nullptr;
    __real_line_index_free(index);
}

// Each printout, checked against the model of the chapter it prints.
extern "C" int16_t __real_print_lines(char* const*, const char*);
extern "C" int16_t __wrap_print_lines(char* const* line_table, const char* notice) {
    printout_model model;
    fuzz_check(find_chapter_model(line_table, &model), "the lines printed are a chapter's lines as its file has them");
    size_t before = printed.size();
    printing = true;
    int16_t result = __real_print_lines(line_table, notice);
    printing = false;
    check_printout(model, printed.substr(before), result == -1);
    printed_checked = printed.size();
    return result;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    make_fuzz_dir();
    enter_fuzz_dir();
    fuzz_check(mkdir("dir", 0755) == 0 && mkfifo("fifo", 0644) == 0 && symlink("/dev/zero", "zero") == 0 &&
                   symlink("nowhere", "dangling") == 0,
               "the names that are not regular files can be made");
    leave_fuzz_dir();
    printer_bind_capture(&printed);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    long nth_to_fail = data[0] % 32;
    int what_fails = data[0] / 32;
    std::vector<std::string_view> sections =
        split_sections(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), SECTION_MARK);
    enter_fuzz_dir();
    write_section("MANUAL.INF", sections[0]);
    for (size_t i = 1; i <= MAX_CHAPTER_FILES; ++i) {
        std::string name = std::to_string(i);
        if (i + 1 < sections.size()) {
            write_section(name.c_str(), sections[i]);
        } else {
            unlink(name.c_str());
        }
    }

    headless_reset();
    headless_set_finish_limit(FINISH_LIMIT);
    printed.clear();
    printed_checked = 0;
    bounds.blocks_at_start = heap_live_blocks();
    if (what_fails == ALLOCATION_FAILS) {
        heap_fail_at(nth_to_fail);
    } else if (what_fails < CALLS_DISTURBED) {
        system_call_fail_at(CALL_FAILING[what_fails], nth_to_fail, EIO);
    } else {
        system_calls_disturb(true);
    }
    // Only a failing call keeps the catalogue from opening.
    bool opened = load_catalogue() == -1;
    fuzz_check(opened || what_fails != ALLOCATION_FAILS, "the catalogue opens");
    if (!opened) {
        system_calls_reset();
        fuzz_check(chapter_count == 0 && heap_live_blocks() == bounds.blocks_at_start, "nothing is left behind");
        leave_fuzz_dir();
        return 0;
    }
    bounds.catalogue_blocks = heap_live_blocks() - bounds.blocks_at_start;
    fuzz_check(bounds.catalogue_blocks == 2 * chapter_count, "two blocks per catalogue entry");
    if (sections.size() > 1) {
        for (std::string_view batch : split_sections(sections.back(), BATCH_MARK)) headless_feed_keys_after_wait(batch);
    }

    bounds.running = true;
    run_main_loop();
    bounds.running = false;
    heap_fail_at(0);
    system_calls_reset();
    fuzz_check(bounds.view == nullptr, "the view has ended");
    fuzz_check(printed.size() == printed_checked, "only printing writes to the printer");

    const console_state& screen = console_view();
    fuzz_check(screen.cursor_shown && screen.row == 1 && screen.column == 1, "the cursor is back at the top");
    for (const auto& row : screen.cells) {
        for (const screen_cell& cell : row)
            fuzz_check(cell.ch == ' ' && cell.background_color == 0, "a plain screen at the end");
    }
    fuzz_check(heap_live_blocks() == bounds.blocks_at_start + bounds.catalogue_blocks, "each chapter is given back");
    free_catalogue();
    fuzz_check(heap_live_blocks() == bounds.blocks_at_start, "nothing is left behind");
    leave_fuzz_dir();
    return 0;
}
