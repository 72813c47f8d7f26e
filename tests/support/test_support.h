// Shared pieces of the tests: a scratch directory per test, files written into
// it, and whole-screen expectations built cell by cell.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "grid/console.h"

// Colours of the schemes, as the tests expect them.
struct colors {
    unsigned char text;
    unsigned char background;
};
constexpr colors TITLE_COLORS{15, 1};
constexpr colors NORMAL_COLORS{7, 1};
constexpr colors SELECTED_COLORS{0, 7};
constexpr colors BRIGHT_COLORS{15, 1};
constexpr colors ACCENT_COLORS{11, 1};
constexpr colors MESSAGE_COLORS{14, 4};

// An expected screen, painted the way a reader of the layout would describe it.
struct screen_model {
    screen_cell cells[SCREEN_ROWS][SCREEN_COLUMNS];
};
screen_model blank_model(colors c);
// Writes text from (row, column) on one row; it must fit.
void paint(screen_model* model, int row, int column, std::string_view text, colors c);
void paint_row(screen_model* model, int row, std::string_view text, colors c);  // whole row, padded
void paint_rule(screen_model* model, int row, colors c);
// The message band with text centred as put_centered does.
void paint_band(screen_model* model, std::string_view text);
// What the viewer draws on entry for a chapter of this title, its page area empty.
screen_model viewer_frame(std::string_view title);

// The screens at the key waits of one run of run_keys, fed keys one entry at a
// time: entry 0 before the first key, entry i after key i. Fewer entries when
// the run stopped reading keys before the last.
std::vector<console_state> screens_at_key_waits(const std::vector<std::string>& keys,
                                                const std::function<void()>& run_keys);

// The screen as an expectation, for comparing one screen with another.
screen_model model_of_screen(const console_state& screen);
// Compares every cell; the failure lists the first rows that differ.
::testing::AssertionResult screen_matches(const screen_model& expected, const console_state& actual);

std::string row_text(const console_state& screen, int row);
int centred_column(std::string_view text);

// A scratch directory that is the current directory while it lives.
struct scratch_dir {
    std::string path;
    std::string previous;
};
scratch_dir enter_scratch_dir();
void leave_scratch_dir(const scratch_dir& dir);
void write_file(const std::string& name, std::string_view bytes);
std::string file_contents(const std::string& name);  // empty when it cannot be read
bool exists(const std::string& name);
// A stand-in lp (the script) as bin/lp of the current directory, dir, with
// dir/bin the first place on PATH, or the only one when alone; gives back the
// PATH before, for restore_path.
std::string put_stand_in_lp(const std::string& dir, std::string_view script, bool alone);
void restore_path(const std::string& saved);
// Descriptors the process holds open (a failure path must leave none behind),
// less the one each loaded module keeps.
int open_descriptor_count();

// Everything read from fd until its writers are gone (a child's report, a pipe's
// far end); fd is closed.
std::string read_until_closed(int fd);

// What a shell command writes to its standard output.
std::string command_output(const std::string& command);

// Sets LC_CTYPE for one test and puts the old one back.
class InLocale {
  public:
    explicit InLocale(const char* name) : before_(std::setlocale(LC_CTYPE, nullptr)) {
        ok_ = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~InLocale() { std::setlocale(LC_CTYPE, before_.c_str()); }
    bool ok() const { return ok_; }

  private:
    std::string before_;
    bool ok_;
};

// Key bytes as the keyboard sends them.
extern const std::string UP, DOWN, PGUP, PGDN, LEFT, RIGHT, HOME, END, F1, F12, ESC, ENTER;

// A test on the headless backend in its own scratch directory, with the
// printer captured and the heap checked for blocks left behind.
class reader_test : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Writes MANUAL.INF from lines (LF ends) and loads it.
    void load_manual(std::initializer_list<std::string_view> catalogue_lines);

    std::string printed;
    scratch_dir dir;
    long live_blocks_before = 0;
};
