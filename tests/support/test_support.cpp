/*
 * Gives the tests their surroundings on the headless backend and judges the screens drawn there. A
 * test paints the screen it expects into a screen_model, has screens_at_key_waits feed the keys
 * and pick screens out of the recorded frames, and compares the two with screen_matches. The
 * painters and row_text number rows and columns from 1, while the cell arrays count from 0. The
 * fixture brackets a test: SetUp resets shared state and enters a scratch directory, and TearDown
 * releases what was loaded or bound before it compares heap block counts.
 */
#include "support/test_support.h"

#include <climits>
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sstream>
#include <unistd.h>

#include "manual/catalogue.h"
#include "platform/sources/archive_files.h"
#include "platform/headless/headless_backend.h"
#include "platform/heap/heap.h"
#include "platform/modules/pdf_module_loader.h"
#include "platform/system_calls/system_calls.h"
#include "print/printer_stream.h"

// F1 and F12 begin with a zero byte, so they are built with an explicit length of 2; from a plain
// literal the string would end before its first byte and be empty.
const std::string UP = "\xE0\x48", DOWN = "\xE0\x50", PGUP = "\xE0\x49", PGDN = "\xE0\x51", LEFT = "\xE0\x4B",
                  RIGHT = "\xE0\x4D", HOME = "\xE0\x47", END = "\xE0\x4F", F1 = std::string("\0\x3B", 2),
                  F12 = std::string("\0\x86", 2), ESC = "\x1B", ENTER = "\r";

namespace {

// What went wrong when the headless backend gives a test up.
void say_headless_fault(headless_fault fault) {
    std::fputs(fault == HEADLESS_TYPIST_SILENT ? "headless backend: the test's typist neither typed nor finished\n"
                                               : "headless backend: the program did not end once its keys ran out\n",
               stderr);
}

// Exists for its side effect: the comma expression registers the handler while this file's statics
// are initialised, so no fixture has to do it.
const bool HEADLESS_FAULTS_TOLD = (headless_on_fault(say_headless_fault), true);

}  // namespace

screen_model blank_model(colors c) {
    screen_model model;
    for (auto& row : model.cells) {
        for (screen_cell& cell : row) cell = {' ', c.text, c.background};
    }
    return model;
}

// The caller keeps row within 1 to SCREEN_ROWS and column at 1 or more; the right edge alone is
// checked. Text that runs past it fails the test, with the cells up to the edge already painted.
void paint(screen_model* model, int row, int column, std::string_view text, colors c) {
    for (size_t i = 0; i < text.size(); ++i) {
        int col = column + static_cast<int>(i);
        if (col > SCREEN_COLUMNS) {
            ADD_FAILURE() << "painted text runs off row " << row;
            return;
        }
        model->cells[row - 1][col - 1] = {static_cast<unsigned char>(text[i]), c.text, c.background};
    }
}

void paint_row(screen_model* model, int row, std::string_view text, colors c) {
    std::string padded(text);
    // Pads short text and also cuts long text to the row, so an overlong line is shortened here
    // without the failure paint would report.
    padded.resize(SCREEN_COLUMNS, ' ');
    paint(model, row, 1, padded, c);
}

void paint_rule(screen_model* model, int row, colors c) {
    paint(model, row, 1, std::string(SCREEN_COLUMNS, '\xCD'), c);
}

int centred_column(std::string_view text) {
    // Halves round down: 26 characters start at 40 - 13 = column 27, and 51 characters at 40 - 25
    // = column 15. From 80 characters on the result would fall below 1 and is held there.
    int column = 40 - static_cast<int>(text.size() / 2);
    return column < 1 ? 1 : column;
}

void paint_band(screen_model* model, std::string_view text) {
    paint_rule(model, 12, MESSAGE_COLORS);
    // The whole row is blanked before the text goes in, so nothing of the page beneath shows
    // beside a short message. Empty text leaves just the blank band, which a prompt can then be
    // painted on.
    paint_row(model, 13, "", MESSAGE_COLORS);
    paint_rule(model, 14, MESSAGE_COLORS);
    paint(model, 13, centred_column(text), text, MESSAGE_COLORS);
}

screen_model viewer_frame(std::string_view title) {
    static const std::string key_line = "Up/Down PgUp/PgDn  P - Print  Esc - menu";
    screen_model model = blank_model(TITLE_COLORS);
    std::string heading = "Tarvix User Manual: " + std::string(title);
    paint(&model, 1, centred_column(heading), heading, TITLE_COLORS);
    paint_rule(&model, 2, TITLE_COLORS);
    for (int row = 3; row <= 23; ++row) paint_row(&model, row, "", NORMAL_COLORS);
    paint_rule(&model, 24, TITLE_COLORS);
    paint(&model, 25, centred_column(key_line), key_line, TITLE_COLORS);
    return model;
}

std::vector<console_state> screens_at_key_waits(const std::vector<std::string>& keys,
                                                const std::function<void()>& run_keys) {
    // Taken before recording starts and added to each offset below, so frames kept before this
    // call are not mistaken for this run's.
    size_t first_frame = headless_frames().size();
    std::vector<size_t> offsets;
    std::string script;
    for (const std::string& key : keys) {
        // Offsets count bytes, not keys, because frames are looked up by bytes fed. Keys "/", UP
        // and ENTER give offsets 0, 1 and 3, and the frame between the two bytes of UP is passed
        // over.
        offsets.push_back(script.size());
        script += key;
    }
    // One more offset than there are keys: the end of the script stands for the screen after the
    // last key.
    offsets.push_back(script.size());
    headless_record_frames(true);
    headless_feed_keys(script);
    run_keys();
    headless_record_frames(false);
    std::vector<console_state> screens;
    const std::vector<console_state>& frames = headless_frames();
    for (size_t offset : offsets) {
        if (first_frame + offset >= frames.size()) break;
        screens.push_back(frames[first_frame + offset]);
    }
    return screens;
}

screen_model model_of_screen(const console_state& screen) {
    screen_model model;
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        // Cells alone are carried over; the cursor and the row_changed flags are not part of a
        // model, so tests check those separately.
        for (int c = 0; c < SCREEN_COLUMNS; ++c) model.cells[r][c] = screen.cells[r][c];
    }
    return model;
}

std::string row_text(const console_state& screen, int row) {
    std::string text;
    for (const screen_cell& cell : screen.cells[row - 1]) text += static_cast<char>(cell.ch);
    return text;
}

namespace {

std::string describe_row(const screen_cell* cells) {
    std::ostringstream out;
    for (int c = 0; c < SCREEN_COLUMNS; ++c) {
        unsigned char ch = cells[c].ch;
        // One character for each cell keeps the want and got lines aligned; codes outside
        // printable ASCII become dots, and the report gives the first differing code as a number.
        out << (ch >= 32 && ch < 127 ? static_cast<char>(ch) : '.');
    }
    return out.str();
}

}  // namespace

::testing::AssertionResult screen_matches(const screen_model& expected, const console_state& actual) {
    std::ostringstream report;
    int differing_rows = 0;
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        for (int c = 0; c < SCREEN_COLUMNS; ++c) {
            const screen_cell& want = expected.cells[r][c];
            const screen_cell& got = actual.cells[r][c];
            if (want.ch == got.ch && want.text_color == got.text_color &&
                want.background_color == got.background_color) {
                continue;
            }
            // Counts rows, not cells, since the break below leaves a row at its first difference.
            // With six rows wrong the report details four and its heading still says six.
            if (++differing_rows <= 4) {
                report << "row " << r + 1 << " first differs at column " << c + 1 << ": want char " << int(want.ch)
                       << " colours " << int(want.text_color) << "/" << int(want.background_color) << ", got char "
                       << int(got.ch) << " colours " << int(got.text_color) << "/" << int(got.background_color)
                       << "\n  want |" << describe_row(expected.cells[r]) << "|\n  got  |"
                       << describe_row(actual.cells[r]) << "|\n";
            }
            break;
        }
    }
    if (differing_rows == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing_rows << " rows differ\n" << report.str();
}

scratch_dir enter_scratch_dir() {
    scratch_dir dir;
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr) dir.previous = cwd;
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/tarvix-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a scratch directory";
        return dir;
    }
    // Set only once mkdtemp has succeeded and filled in the pattern. After a failure path stays
    // empty, which keeps leave_scratch_dir from removing anything.
    dir.path = pattern;
    if (chdir(dir.path.c_str()) != 0) ADD_FAILURE() << "cannot enter " << dir.path;
    return dir;
}

void leave_scratch_dir(const scratch_dir& dir) {
    // Steps out before removing, so the process is not left standing in a deleted directory.
    if (!dir.previous.empty() && chdir(dir.previous.c_str()) != 0) ADD_FAILURE() << "cannot leave";
    if (!dir.path.empty()) {
        std::error_code error;
        std::filesystem::remove_all(dir.path, error);
        if (error) ADD_FAILURE() << "cannot remove " << dir.path;
    }
}

void write_file(const std::string& name, std::string_view bytes) {
    std::ofstream out(name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string file_contents(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

bool exists(const std::string& name) { return access(name.c_str(), F_OK) == 0; }

std::string put_stand_in_lp(const std::string& dir, std::string_view script, bool alone) {
    const char* path = std::getenv("PATH");
    // Copied before setenv changes the variable, because the pointer from getenv may not outlive
    // that change.
    std::string saved = path != nullptr ? path : "";
    mkdir("bin", 0755);
    write_file("bin/lp", script);
    // A file made through ofstream has no execute permission, and the search along PATH needs it
    // to run the script.
    chmod("bin/lp", 0755);
    setenv("PATH", (dir + "/bin" + (alone ? "" : ":" + saved)).c_str(), 1);
    return saved;
}

void restore_path(const std::string& saved) { setenv("PATH", saved.c_str(), 1); }

std::string command_output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// A module's descriptor, open as long as it is loaded (one per module).
bool is_module_descriptor(int listing, const char* name, bool seen[2]) {
    char target[PATH_MAX];
    // readlinkat writes no terminating zero, so the path is built from the returned length.
    ssize_t length = readlinkat(listing, name, target, sizeof target - 1);
    if (length <= 0) return false;
    std::string path(target, static_cast<size_t>(length));
    const char* const modules[2] = {PDF_MODULE_FILE_NAME, ARCHIVE_MODULE_FILE_NAME};
    for (int i = 0; i < 2; ++i) {
        std::string ending = std::string("/") + modules[i];
        // Each module name excuses one descriptor. A second one open on the same module file is
        // counted, so a leaked handle still shows.
        if (seen[i] || path.size() < ending.size() ||
            path.compare(path.size() - ending.size(), ending.size(), ending) != 0) {
            continue;
        }
        seen[i] = true;
        return true;
    }
    return false;
}

int open_descriptor_count() {
    DIR* listing = opendir("/proc/self/fd");
    if (listing == nullptr) return -1;
    int count = 0;
    bool seen[2] = {false, false};
    while (const dirent* entry = readdir(listing)) {
        // Leaves out "." and "..". With the three standard streams open and nothing else, the loop
        // counts 4 including the listing, and 3 is returned.
        count += entry->d_name[0] != '.' && !is_module_descriptor(dirfd(listing), entry->d_name, seen);
    }
    closedir(listing);
    return count - 1;  // the listing's own
}

void reader_test::SetUp() {
    headless_reset();
    free_catalogue();
    heap_fail_at(0);
    system_calls_reset();
    dir = enter_scratch_dir();
    printer_bind_capture(&printed);
    // Read after the old catalogue is freed, so blocks an earlier test left loaded do not enter
    // the baseline.
    live_blocks_before = heap_live_blocks();
}

void reader_test::TearDown() {
    free_catalogue();
    heap_fail_at(0);
    system_calls_reset();
    // The binding gives back what it holds (a PDF file's printouts) as it ends.
    printer_unbind();
    // Compared after the catalogue and the printer binding have let go of their blocks. An EXPECT,
    // not an ASSERT, so the scratch directory is still removed when it fails.
    EXPECT_EQ(heap_live_blocks(), live_blocks_before) << "heap blocks left behind";
    leave_scratch_dir(dir);
}

void reader_test::load_manual(std::initializer_list<std::string_view> catalogue_lines) {
    std::string text;
    for (std::string_view line : catalogue_lines) {
        text += line;
        text += '\n';
    }
    write_file("MANUAL.INF", text);
    // A fatal failure here returns from load_manual alone; the calling test runs on unless it
    // checks for one.
    ASSERT_EQ(load_catalogue(), -1);
}

std::string read_until_closed(int fd) {
    std::string got;
    char piece[4096];
    // Ends at end of file or on an error. The caller must have closed its own copy of the write
    // end, or the last read never returns.
    for (ssize_t n; (n = read(fd, piece, sizeof piece)) > 0;) got.append(piece, static_cast<size_t>(n));
    close(fd);
    return got;
}

namespace {

// The tests read what the program writes for a person as a UTF-8 locale
// shows it; a test of another locale sets its own (InLocale).
const bool utf8_locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;

}  // namespace
