// The terminal backend: the console grid on a real terminal through ncursesw,
// and the terminal's keys as PC key bytes.
#define NCURSES_WIDECHAR 1
#include "platform/terminal_backend.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>

#include "platform/cp437.h"
#include "platform/printer_pdf_file.h"
#include "platform/terminal_keys.h"
#include "screen/backend.h"
#include "screen/console.h"

namespace {

constexpr int DEFAULT_ESCAPE_DELAY_MS = 50;
constexpr int KEY_QUEUE_SIZE = 4;
constexpr unsigned int ESC = 27;
// ncurses reports ERR while blocking after a signal too; only this many in a
// row with input "readable" are taken as end of file.
constexpr int ERRORS_MEANING_END_OF_INPUT = 3;
// Short lines, so that even a narrow terminal does not break them mid-word.
constexpr const char* TOO_SMALL_NOTICE[] = {
    "This terminal is too small.",
    "Please make it at least",
    "80 columns wide and",
    "25 rows high.",
};

constexpr int ENDING_SIGNALS[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
constexpr int ENDING_SIGNAL_COUNT = sizeof(ENDING_SIGNALS) / sizeof(ENDING_SIGNALS[0]);

// Sequences a terminal may send that its terminfo entry may not list. Defined
// so that these keys never reach the reader as Esc and letters.
struct extra_key {
    const char* sequence;
    int curses_key;
};

constexpr extra_key EXTRA_KEYS[] = {
    {"\033[A", KEY_UP},     {"\033OA", KEY_UP},      {"\033[B", KEY_DOWN},    {"\033OB", KEY_DOWN},
    {"\033[D", KEY_LEFT},   {"\033OD", KEY_LEFT},    {"\033[C", KEY_RIGHT},   {"\033OC", KEY_RIGHT},
    {"\033[H", KEY_HOME},   {"\033OH", KEY_HOME},    {"\033[1~", KEY_HOME},   {"\033[7~", KEY_HOME},
    {"\033[F", KEY_END},    {"\033OF", KEY_END},     {"\033[4~", KEY_END},    {"\033[8~", KEY_END},
    {"\033[2~", KEY_IC},    {"\033[3~", KEY_DC},     {"\033[5~", KEY_PPAGE},  {"\033[6~", KEY_NPAGE},
    {"\033OP", KEY_F(1)},   {"\033OQ", KEY_F(2)},    {"\033OR", KEY_F(3)},    {"\033OS", KEY_F(4)},
    {"\033[11~", KEY_F(1)}, {"\033[12~", KEY_F(2)},  {"\033[13~", KEY_F(3)},  {"\033[14~", KEY_F(4)},
    {"\033[15~", KEY_F(5)}, {"\033[17~", KEY_F(6)},  {"\033[18~", KEY_F(7)},  {"\033[19~", KEY_F(8)},
    {"\033[20~", KEY_F(9)}, {"\033[21~", KEY_F(10)}, {"\033[23~", KEY_F(11)}, {"\033[24~", KEY_F(12)},
};

// What the signal handler writes to give the terminal back. The cursor is shown
// after leaving the alternate screen: a terminal may keep its visibility per screen.
constexpr const char* RESTORE_CAPABILITIES[] = {"sgr0", "rmkx", "rmcup", "cnorm"};

struct terminal_state {
    SCREEN* screen;
    bool is_open;
    bool utf8;
    bool colours;
    bool bright_colours;  // 16 or more: bright text without A_BOLD
    bool too_small;
    bool full_redraw;
    int cursor_visibility;  // what curs_set was last given, -1 unknown
    int first_row;          // where the grid stands on the terminal
    int first_column;
    int escape_delay_ms;
    wchar_t glyphs[256];
    short pairs[16][8];  // 0 = not allocated yet
    int next_pair;
    unsigned char queue[KEY_QUEUE_SIZE];
    int queue_start;
    int queue_count;
    int unexplained_errors;
    struct sigaction previous_actions[ENDING_SIGNAL_COUNT];
};

terminal_state terminal{};

// Read by the signal handler: filled before it can need them.
termios saved_termios;
volatile sig_atomic_t termios_saved = 0;
char restore_sequence[256];
volatile sig_atomic_t restore_length = 0;

// Async-signal-safe steps only.
void end_by_signal(int signal_number) {
    if (restore_length > 0) {
        ssize_t ignored = write(STDOUT_FILENO, restore_sequence, static_cast<size_t>(restore_length));
        (void)ignored;
    }
    if (termios_saved) tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
    pdf_file_remove_temporary();
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    sigset_t only_this;
    sigemptyset(&only_this);
    sigaddset(&only_this, signal_number);
    sigprocmask(SIG_UNBLOCK, &only_this, nullptr);
    raise(signal_number);
}

// A signal ignored when the program started (nohup, a background job of a
// plain shell) stays ignored.
void install_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = end_by_signal;
    sigemptyset(&action.sa_mask);
    for (int signal_number : ENDING_SIGNALS) sigaddset(&action.sa_mask, signal_number);
    for (int i = 0; i < ENDING_SIGNAL_COUNT; ++i) {
        sigaction(ENDING_SIGNALS[i], nullptr, &terminal.previous_actions[i]);
        if (terminal.previous_actions[i].sa_handler == SIG_IGN) continue;
        sigaction(ENDING_SIGNALS[i], &action, nullptr);
    }
}

void remove_signal_handlers() {
    for (int i = 0; i < ENDING_SIGNAL_COUNT; ++i) {
        sigaction(ENDING_SIGNALS[i], &terminal.previous_actions[i], nullptr);
    }
}

bool has_string_capability(const char* name) {
    const char* value = tigetstr(name);
    return value != nullptr && value != reinterpret_cast<const char*>(-1);
}

// Appends a terminfo string without its padding specifications ("$<5>").
size_t append_capability(const char* name, size_t length) {
    if (!has_string_capability(name)) return length;
    const char* value = tigetstr(name);
    for (const char* p = value; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* close = std::strchr(p, '>');
            if (close != nullptr) {
                p = close;
                continue;
            }
        }
        if (length + 1 < sizeof(restore_sequence)) restore_sequence[length++] = *p;
    }
    return length;
}

void prepare_restore_sequence() {
    size_t length = 0;
    for (const char* name : RESTORE_CAPABILITIES) length = append_capability(name, length);
    restore_length = static_cast<sig_atomic_t>(length);
}

bool locale_is_utf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

// A glyph the locale cannot show in one column shows as its ASCII look-alike.
void prepare_glyphs() {
    for (int byte = 0; byte < 256; ++byte) {
        auto b = static_cast<unsigned char>(byte);
        auto glyph = static_cast<wchar_t>(CP437_GLYPHS[b]);
        bool usable = terminal.utf8 && wcwidth(glyph) == 1;
        terminal.glyphs[b] = usable ? glyph : static_cast<wchar_t>(cp437_ascii_fallback(b));
    }
}

// Raw-like keys, but Ctrl-C, Ctrl-\ and Ctrl-Z keep raising their signals.
void set_input_modes() {
    raw();
    noecho();
    nonl();
    termios modes;
    if (tcgetattr(STDIN_FILENO, &modes) == 0) {
        modes.c_lflag |= ISIG;
        tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    }
    def_prog_mode();
    keypad(stdscr, TRUE);
    // A sequence the terminfo entry binds to a key with no PC code (rxvt's
    // Esc O A, the editing pad's Find and Select) is bound again.
    for (const extra_key& key : EXTRA_KEYS) {
        unsigned char bytes[2];
        int bound = key_defined(key.sequence);
        if (bound <= 0 || pc_bytes_for_curses_key(bound, bytes) == 0) {
            define_key(key.sequence, key.curses_key);
        }
    }
    if (std::getenv("ESCDELAY") == nullptr) set_escdelay(DEFAULT_ESCAPE_DELAY_MS);
    terminal.escape_delay_ms = get_escdelay();
}

void set_up_colours() {
    terminal.colours = has_colors() && start_color() == OK;
    if (!terminal.colours) return;
    use_default_colors();
    terminal.bright_colours = COLORS >= 16;
    terminal.next_pair = 1;
}

// PC colour numbers have red and blue the other way round from curses.
short curses_colour(int pc_colour) {
    int low = pc_colour & 7;
    int swapped = (low & 2) | ((low & 1) << 2) | ((low & 4) >> 2);
    return static_cast<short>(swapped + (pc_colour & 8));
}

short pair_for(int text, int background) {
    short& pair = terminal.pairs[text][background];
    if (pair == 0 && terminal.next_pair < COLOR_PAIRS) {
        pair = static_cast<short>(terminal.next_pair++);
        init_pair(pair, curses_colour(text), curses_colour(background));
    }
    return pair;  // 0 (the terminal's own colours) once the pairs run out
}

void cell_look(const screen_cell& cell, attr_t* attributes, short* pair) {
    int text = cell.text_color & 15;
    int background = cell.background_color & 7;
    *attributes = (cell.text_color & 16) ? A_BLINK : A_NORMAL;
    *pair = 0;
    if (!terminal.colours) {
        if (text & 8) *attributes |= A_BOLD;
        if (background == 7) *attributes |= A_REVERSE;  // the selected-entry look
        return;
    }
    if (!terminal.bright_colours) {
        if (text & 8) *attributes |= A_BOLD;
        text &= 7;
    }
    *pair = pair_for(text, background);
}

// The whole row in one call: no cursor to advance, so the bottom right cell of
// a full-size grid needs no care either.
void draw_row(const console_state& console, int row) {
    cchar_t shown[SCREEN_COLUMNS + 1];
    for (int column = 0; column < SCREEN_COLUMNS; ++column) {
        const screen_cell& cell = console.cells[row][column];
        attr_t attributes;
        short pair;
        cell_look(cell, &attributes, &pair);
        wchar_t text[2] = {terminal.glyphs[cell.ch], L'\0'};
        setcchar(&shown[column], text, attributes, pair, nullptr);
    }
    wchar_t end[1] = {L'\0'};
    setcchar(&shown[SCREEN_COLUMNS], end, A_NORMAL, 0, nullptr);
    mvwadd_wchnstr(stdscr, terminal.first_row + row, terminal.first_column, shown, SCREEN_COLUMNS);
}

void set_cursor_visibility(int visibility) {
    if (visibility == terminal.cursor_visibility) return;
    curs_set(visibility);
    terminal.cursor_visibility = visibility;
}

void take_terminal_size() {
    terminal.too_small = LINES < SCREEN_ROWS || COLS < SCREEN_COLUMNS;
    terminal.first_row = terminal.too_small ? 0 : (LINES - SCREEN_ROWS) / 2;
    terminal.first_column = terminal.too_small ? 0 : (COLS - SCREEN_COLUMNS) / 2;
    terminal.full_redraw = true;
}

bool grid_changed(const console_state& console) {
    if (console.cursor_changed) return true;
    for (bool changed : console.row_changed) {
        if (changed) return true;
    }
    return false;
}

// Brings the terminal up to date with the grid. With nothing changed, ncurses
// is not asked: a key test before every printed line would otherwise cost an
// update pass with its system calls.
void present() {
    const console_state& console = console_view();
    if (!terminal.full_redraw && !grid_changed(console)) return;
    if (terminal.too_small) {
        if (terminal.full_redraw) {
            werase(stdscr);
            int line = 0;
            for (const char* text : TOO_SMALL_NOTICE) mvwaddstr(stdscr, line++, 0, text);
            set_cursor_visibility(0);
            terminal.full_redraw = false;
        }
        wrefresh(stdscr);
        return;
    }
    if (terminal.full_redraw) werase(stdscr);
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        if (terminal.full_redraw || console.row_changed[row]) draw_row(console, row);
    }
    set_cursor_visibility(console.cursor_shown ? 1 : 0);
    // A hidden cursor stays wherever the update leaves it: no bytes to move it.
    leaveok(stdscr, console.cursor_shown ? FALSE : TRUE);
    wmove(stdscr, terminal.first_row + console.row - 1, terminal.first_column + console.column - 1);
    terminal.full_redraw = false;
    console_take_changes();
    wrefresh(stdscr);
}

void queue_bytes(const unsigned char* bytes, int count) {
    for (int i = 0; i < count && terminal.queue_count < KEY_QUEUE_SIZE; ++i) {
        terminal.queue[(terminal.queue_start + terminal.queue_count) % KEY_QUEUE_SIZE] = bytes[i];
        terminal.queue_count++;
    }
}

int unqueue_byte() {
    int byte = terminal.queue[terminal.queue_start];
    terminal.queue_start = (terminal.queue_start + 1) % KEY_QUEUE_SIZE;
    terminal.queue_count--;
    return byte;
}

// One input event from ncurses: OK with a character, KEY_CODE_YES with a key
// code, or ERR when nothing came within timeout_ms (-1 waits without limit).
int read_event(int timeout_ms, wint_t* ch) {
    wtimeout(stdscr, timeout_ms);
    return wget_wch(stdscr, ch);
}

void give_back(int result, wint_t ch) {
    if (result == KEY_CODE_YES) {
        ungetch(static_cast<int>(ch));
    } else {
        unget_wch(static_cast<wchar_t>(ch));
    }
}

bool is_sequence_middle(wint_t ch) { return ch >= 0x20 && ch <= 0x3F; }
bool is_sequence_final(wint_t ch) { return ch >= 0x40 && ch <= 0x7E; }

// The rest of a CSI or SS3 sequence that no key definition matched.
void drop_unknown_sequence() {
    for (;;) {
        wint_t ch;
        int result = read_event(terminal.escape_delay_ms, &ch);
        if (result == ERR) return;
        if (result == OK && is_sequence_middle(ch)) continue;
        if (result == OK && is_sequence_final(ch)) return;
        give_back(result, ch);
        return;
    }
}

// An Esc that ncurses could not match to a key: a lone Esc, Esc and another
// key typed quickly, or an unknown sequence, which is dropped.
void take_escape() {
    wint_t next;
    int result = read_event(0, &next);
    if (result == OK && (next == '[' || next == 'O')) {
        drop_unknown_sequence();
        return;
    }
    unsigned char esc = ESC;
    queue_bytes(&esc, 1);
    if (result != ERR) give_back(result, next);
}

void take_event(int result, wint_t ch) {
    if (result == KEY_CODE_YES && ch == KEY_RESIZE) {
        take_terminal_size();
        clearok(curscr, TRUE);
        return;
    }
    if (terminal.too_small) return;  // keys typed at the notice
    unsigned char bytes[2];
    if (result == KEY_CODE_YES) {
        queue_bytes(bytes, pc_bytes_for_curses_key(static_cast<int>(ch), bytes));
    } else if (ch == ESC) {
        take_escape();
    } else {
        queue_bytes(bytes, pc_bytes_for_character(static_cast<unsigned int>(ch), bytes));
    }
}

// Standard input at end of file or hung up: the program cannot go on.
bool input_has_ended() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) <= 0) return false;
    if (input.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
    return ++terminal.unexplained_errors >= ERRORS_MEANING_END_OF_INPUT;
}

// Fills the key queue; when not blocking, only from what already arrived.
void fetch_keys(bool blocking) {
    while (terminal.queue_count == 0) {
        present();
        wint_t ch;
        int result = read_event(blocking ? -1 : 0, &ch);
        if (result != ERR) {
            terminal.unexplained_errors = 0;
            take_event(result, ch);
            continue;
        }
        if (!blocking) return;
        if (input_has_ended()) {
            terminal_close();
            std::exit(1);
        }
    }
}

}  // namespace

bool terminal_open() {
    if (terminal.is_open) return true;
    // Only the character set matters here; loading every other category of the
    // locale costs a score of file opens before the first frame.
    std::setlocale(LC_CTYPE, "");
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fputs("tarvix-manual: standard input and output must be a terminal\n", stderr);
        return false;
    }
    if (tcgetattr(STDIN_FILENO, &saved_termios) == 0) termios_saved = 1;
    // Before newterm, so that ncurses leaves these signals to us.
    install_signal_handlers();
    terminal.screen = newterm(nullptr, stdout, stdin);
    // Without cursor addressing (a hard-copy or "dumb" terminal) no screen can be drawn.
    if (terminal.screen == nullptr || !has_string_capability("cup")) {
        if (terminal.screen != nullptr) {
            endwin();
            delscreen(terminal.screen);
            terminal.screen = nullptr;
        }
        remove_signal_handlers();
        termios_saved = 0;
        const char* type = std::getenv("TERM");
        std::fprintf(stderr, "tarvix-manual: cannot use terminal type '%s'\n", type ? type : "");
        return false;
    }
    prepare_restore_sequence();
    terminal.is_open = true;
    terminal.utf8 = locale_is_utf8();
    prepare_glyphs();
    set_input_modes();
    set_up_colours();
    idlok(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    terminal.cursor_visibility = -1;
    take_terminal_size();
    return true;
}

void terminal_close() {
    if (!terminal.is_open) return;
    endwin();
    delscreen(terminal.screen);
    restore_length = 0;
    termios_saved = 0;
    remove_signal_handlers();
    terminal = terminal_state{};
}

// Without a terminal (never opened, or given back) a key wait gets Esc, which
// ends any screen of the reader.
int backend_get_key_byte() {
    if (!terminal.is_open) return ESC;
    fetch_keys(true);
    return unqueue_byte();
}

int backend_key_waiting() {
    if (!terminal.is_open) return 0;
    fetch_keys(false);
    return terminal.queue_count > 0 ? 1 : 0;
}

int backend_input_fd() { return terminal.is_open ? STDIN_FILENO : -1; }
