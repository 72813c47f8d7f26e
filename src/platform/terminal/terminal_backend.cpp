// The terminal backend: the console grid on a real terminal through ncursesw,
// and the terminal's keys as PC key bytes.
#define NCURSES_WIDECHAR 1
#include "platform/terminal/terminal_backend.h"

#include <curses.h>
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

#include "pc/code_page.h"
#include "pc/locale_text.h"
#include "pc/text.h"
#include "platform/clock/descriptor_wait.h"
#include "pc/failure.h"
#include "platform/system_calls/posix_files.h"
#include "platform/signals/signals.h"
#include "platform/system_calls/system_calls.h"
#include "platform/terminal/terminal_keys.h"
#include "screen/backend.h"
#include "grid/console.h"

namespace {

constexpr int DEFAULT_ESCAPE_DELAY_MS = 50;
constexpr int KEY_QUEUE_SIZE = 4;
constexpr int ESC = 27;
// ncurses reports ERR while blocking after a signal too; only this many in a
// row with input "readable" are taken as end of file.
constexpr int ERRORS_MEANING_END_OF_INPUT = 3;
// Wrapped to the terminal's width where it is shown; at 20x5 it still fits whole.
constexpr const char TOO_SMALL_NOTICE[] =
    "This terminal is too small: please make it at least 80 columns by 25 rows. Ctrl-C quits.";

// Large enough for the handlers even after a stack overflow.
constexpr size_t SIGNAL_STACK_SIZE = 64 * 1024;

// What the signal handler writes to give the terminal back. The cursor is shown
// after leaving the alternate screen: a terminal may keep its visibility per screen.
constexpr const char* RESTORE_CAPABILITIES[] = {"sgr0", "rmkx", "rmcup", "cnorm"};
// What taking the terminal again after a stop writes before the redraw; the
// cursor's visibility follows, as it was before the stop.
constexpr const char* RESUME_CAPABILITIES[] = {"smcup", "smkx"};
// Without an alternate screen, what the program drew is cleared at every ending.
constexpr const char* CLEAR_CAPABILITY = "clear";
constexpr size_t CAPABILITY_SEQUENCE_SIZE = 256;

struct terminal_state {
    SCREEN* screen;
    bool is_open;
    bool utf8;
    bool colours;
    bool bright_colours;  // 16 or more: bright text without A_BOLD
    bool too_small;
    bool alternate_screen;  // smcup: the shell's screen comes back by itself
    bool full_redraw;
    int cursor_visibility;  // what curs_set was last given, -1 unknown
    int first_row;          // where the grid stands on the terminal
    int first_column;
    int escape_delay_ms;
    wchar_t glyphs[256];
    attr_t glyph_attributes[256];  // A_ALTCHARSET for a line-drawing piece
    short pairs[16][8];            // 0 = not allocated yet
    int next_pair;
    key_decoder decoder;
    unsigned char queue[KEY_QUEUE_SIZE];
    int queue_start;
    int queue_count;
    int unexplained_errors;
    struct sigaction previous_actions[NSIG];
    bool handled[NSIG];  // a handler of ours is installed
    stack_t previous_stack;
};

terminal_state terminal{};
// Standard input ended or hung up during a key wait: the terminal is given back
// and every screen is led to its end (see backend_get_key_byte).
bool input_ended = false;
constexpr int KEYS_WITHOUT_TERMINAL[] = {ESC, 'Y', 'q'};
// Key reads served since then, or while no terminal is held.
long keys_without_terminal = 0;

// Read by the signal handlers: filled before they can need them.
termios saved_termios;
volatile sig_atomic_t termios_saved = 0;
char restore_sequence[CAPABILITY_SEQUENCE_SIZE];
volatile sig_atomic_t restore_length = 0;
// Set when the program was stopped and continued; the key wait takes the
// terminal again.
volatile sig_atomic_t continued = 0;
alignas(16) char signal_stack[SIGNAL_STACK_SIZE];

// Async-signal-safe steps only, in every function the handlers call.

// The program holds the terminal while its process group is the terminal's
// foreground group. From the background the shell owns the terminal's modes.
bool holds_terminal() {
    pid_t foreground = sys_tcgetpgrp(STDIN_FILENO);
    return foreground != -1 && foreground == getpgrp();
}

// Leaves the alternate screen, shows the cursor and puts back the modes the
// program found. SIGTTOU is blocked, so that a race with the shell taking the
// terminal never stops the program here.
void give_terminal_back() {
    if (!holds_terminal()) return;
    sigset_t stop_on_output;
    sigset_t before;
    sigemptyset(&stop_on_output);
    sigaddset(&stop_on_output, SIGTTOU);
    if (sys_sigprocmask(SIG_BLOCK, &stop_on_output, &before) != 0) return;
    if (restore_length > 0) {
        write_fully(STDOUT_FILENO, restore_sequence, static_cast<size_t>(restore_length));
    }
    // Nothing more can be done from here when it fails; a signal is no reason.
    if (termios_saved) {
        while (sys_tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios) != 0 && errno == EINTR) {}
    }
    sys_sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Takes the signal's default action now: the program ends (or stops, for
// SIGTSTP) as if no handler had been installed.
// What the program registered for a signal end (a half-written PDF file) is
// undone too.
void end_by_signal(int signal_number) {
    give_terminal_back();
    signal_end(signal_number);
}

struct sigaction handler_action(void (*handler)(int));

// Ctrl-Z: the terminal as the shell had it, then stopped. When continued, the
// key wait takes the terminal again.
void suspend(int signal_number) {
    int saved_errno = errno;
    give_terminal_back();
    signal_take_default_action(signal_number);
    struct sigaction again = handler_action(suspend);
    sys_sigaction(signal_number, &again, nullptr);
    continued = 1;
    errno = saved_errno;
}

void note_continued(int) { continued = 1; }

// All the handlers block the ending signals, Ctrl-Z and SIGCONT, so that they
// never run inside each other. No SA_RESTART: a key wait interrupted by SIGCONT
// comes back to redraw.
struct sigaction handler_action(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < ENDING_SIGNAL_COUNT; ++i) sigaddset(&action.sa_mask, ENDING_SIGNALS[i]);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        sigaddset(&action.sa_mask, signal_number);
    }
    sigaddset(&action.sa_mask, SIGTSTP);
    sigaddset(&action.sa_mask, SIGCONT);
    return action;
}

// A signal ignored when the program started (nohup, a background job of a
// plain shell) stays ignored.
void handle_signal(int signal_number, void (*handler)(int)) {
    if (sys_sigaction(signal_number, nullptr, &terminal.previous_actions[signal_number]) != 0) return;
    if (terminal.previous_actions[signal_number].sa_handler == SIG_IGN) return;
    struct sigaction action = handler_action(handler);
    terminal.handled[signal_number] = sys_sigaction(signal_number, &action, nullptr) == 0;
}

// The handlers run on a stack of their own, so that even a stack overflow
// gives the terminal back.
void install_signal_handlers() {
    stack_t stack{};
    stack.ss_sp = signal_stack;
    stack.ss_size = sizeof(signal_stack);
    if (sys_sigaltstack(&stack, &terminal.previous_stack) != 0) terminal.previous_stack.ss_flags = SS_DISABLE;
    for (size_t i = 0; i < ENDING_SIGNAL_COUNT; ++i) handle_signal(ENDING_SIGNALS[i], end_by_signal);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        handle_signal(signal_number, end_by_signal);
    }
    handle_signal(SIGTSTP, suspend);
    handle_signal(SIGCONT, note_continued);
}

void remove_signal_handlers() {
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (!terminal.handled[signal_number]) continue;
        sys_sigaction(signal_number, &terminal.previous_actions[signal_number], nullptr);
        terminal.handled[signal_number] = false;
    }
    sys_sigaltstack(&terminal.previous_stack, nullptr);
}

bool has_string_capability(const char* name) {
    const char* value = tigetstr(name);
    return value != nullptr && value != reinterpret_cast<const char*>(-1);
}

// Appends a terminfo string without its padding specifications ("$<5>").
size_t append_capability(const char* name, char* sequence, size_t length) {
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
        if (length + 1 < CAPABILITY_SEQUENCE_SIZE) sequence[length++] = *p;
    }
    return length;
}

void prepare_restore_sequence() {
    size_t length = 0;
    for (const char* name : RESTORE_CAPABILITIES) length = append_capability(name, restore_sequence, length);
    if (!terminal.alternate_screen) length = append_capability(CLEAR_CAPABILITY, restore_sequence, length);
    restore_length = static_cast<sig_atomic_t>(length);
}

// Straight to the terminal: ncurses has nothing of its own waiting then.
void write_capabilities(const char* const* names, size_t count) {
    char sequence[CAPABILITY_SEQUENCE_SIZE];
    size_t length = 0;
    for (size_t i = 0; i < count; ++i) length = append_capability(names[i], sequence, length);
    write_fully(STDOUT_FILENO, sequence, length);
}

// Outside UTF-8 the box-drawing and block glyphs come from the terminal's
// line-drawing set, so that tables stay tables. Needs the terminal set up.
void prepare_glyphs() {
    for (int byte = 0; byte < 256; ++byte) {
        auto b = static_cast<unsigned char>(byte);
        cp437_look look = page_look_in_locale(b, terminal.utf8);
        terminal.glyphs[b] = static_cast<wchar_t>(look.code_point);
        terminal.glyph_attributes[b] = A_NORMAL;
        if (look.piece != '\0') {
            chtype piece = NCURSES_ACS(look.piece);
            terminal.glyphs[b] = static_cast<wchar_t>(piece & A_CHARTEXT);
            terminal.glyph_attributes[b] = piece & A_ATTRIBUTES;
        }
    }
}

// Raw-like keys, but Ctrl-C, Ctrl-\ and Ctrl-Z keep raising their signals.
// False, with the call that failed in *why, when the terminal does not take the modes.
bool set_input_modes(failure* why) {
    raw();
    noecho();
    nonl();
    termios modes;
    if (sys_tcgetattr(STDIN_FILENO, &modes) != 0) {
        *why = call_failure(nullptr, "tcgetattr", errno);
        return false;
    }
    modes.c_lflag |= ISIG;
    int result;
    while ((result = sys_tcsetattr(STDIN_FILENO, TCSANOW, &modes)) != 0 && errno == EINTR) {}
    if (result != 0) {
        *why = call_failure(nullptr, "tcsetattr", errno);
        return false;
    }
    def_prog_mode();
    keypad(stdscr, TRUE);
    // A sequence the terminfo entry binds to a key with no PC code (rxvt's
    // Esc O A, the editing pad's Find and Select) is bound again.
    for (int i = 0; i < TERMINAL_SEQUENCE_COUNT; ++i) {
        const terminal_sequence& key = TERMINAL_SEQUENCES[i];
        unsigned char bytes[KEY_BYTES_MAX];
        int bound = key_defined(key.sequence);
        if (bound <= 0 || pc_bytes_for_curses_key(bound, bytes) == 0) {
            define_key(key.sequence, key.curses_key);
        }
    }
    if (std::getenv("ESCDELAY") == nullptr) set_escdelay(DEFAULT_ESCAPE_DELAY_MS);
    terminal.escape_delay_ms = get_escdelay();
    terminal.decoder = key_decoder_start(terminal.escape_delay_ms);
    return true;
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
        setcchar(&shown[column], text, attributes | terminal.glyph_attributes[cell.ch], pair, nullptr);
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

// Words go whole onto a row; only a word wider than the terminal is cut. What
// does not fit in the rows there are is left out.
void draw_too_small_notice() {
    if (COLS <= 0) return;  // no room for even a piece of a word
    int row = 0;
    int column = 0;
    const char* text = TOO_SMALL_NOTICE;
    while (row < LINES) {
        while (*text == ' ') ++text;
        if (*text == '\0') break;
        int word = static_cast<int>(std::strcspn(text, " "));
        if (column > 0 && column + 1 + word > COLS) {
            ++row;
            column = 0;
            continue;
        }
        if (column > 0) ++column;  // the blank between two words
        while (word > 0 && row < LINES) {
            int piece = word < COLS - column ? word : COLS - column;
            mvwaddnstr(stdscr, row, column, text, piece);
            text += piece;
            word -= piece;
            column += piece;
            if (word > 0) {
                ++row;
                column = 0;
            }
        }
    }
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
            draw_too_small_notice();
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

// Standard input at end of file or hung up: the program cannot go on.
bool input_has_ended() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (sys_poll(&input, 1, 0) <= 0) return false;
    if (input.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
    return ++terminal.unexplained_errors >= ERRORS_MEANING_END_OF_INPUT;
}

// After a stop, in the foreground: the program's modes, keypad mode, the
// alternate screen and the whole grid again. In the background the program
// stops again until it is brought to the foreground.
void take_terminal_again() {
    while (continued) {
        continued = 0;
        if (!holds_terminal()) {
            raise(SIGTTOU);
            continue;
        }
        reset_prog_mode();
        write_capabilities(RESUME_CAPABILITIES, sizeof(RESUME_CAPABILITIES) / sizeof(RESUME_CAPABILITIES[0]));
        // ncurses still takes the cursor for what it last set, and would send nothing.
        const char* cursor = terminal.cursor_visibility == 1 ? "cnorm" : "civis";
        write_capabilities(&cursor, 1);
        clearok(curscr, TRUE);
        terminal.full_redraw = true;
    }
}

// One event of ncurses' byte-level key read, within timeout_ms (-1: without limit).
int read_key_event(int timeout_ms, int* value) {
    wtimeout(stdscr, timeout_ms);
    int ch = wgetch(stdscr);
    if (ch == ERR) return KEY_EVENT_NONE;
    *value = ch;
    if (ch == KEY_RESIZE) {
        take_terminal_size();
        clearok(curscr, TRUE);
    }
    return ch <= 0xFF ? KEY_EVENT_BYTE : KEY_EVENT_KEY;
}

// The next key's PC bytes: -1 when nothing came within timeout_ms, else how
// many bytes (0 for events that give no key). An Esc waits for what follows it
// as the decoder asks.
int read_pc_key(int timeout_ms, unsigned char out[KEY_BYTES_MAX]) {
    int kind = KEY_EVENT_NONE;
    int value = 0;
    if (!key_decoder_take_held(&terminal.decoder, &kind, &value)) kind = read_key_event(timeout_ms, &value);
    if (kind == KEY_EVENT_NONE) return -1;
    for (;;) {
        key_decoded decoded = decode_key_event(&terminal.decoder, kind, value, out);
        if (decoded.wait_ms < 0) return decoded.count;
        if (!key_decoder_take_held(&terminal.decoder, &kind, &value)) kind = read_key_event(decoded.wait_ms, &value);
    }
}


// Fills the key queue; when not blocking, only from what already arrived.
void fetch_keys(bool blocking) {
    while (terminal.queue_count == 0) {
        take_terminal_again();
        present();
        unsigned char bytes[KEY_BYTES_MAX];
        int count = read_pc_key(blocking ? -1 : 0, bytes);
        if (count >= 0) {
            terminal.unexplained_errors = 0;
            if (!terminal.too_small) queue_bytes(bytes, count);  // keys typed at the notice are dropped
            continue;
        }
        if (!blocking) return;
        if (input_has_ended()) {
            input_ended = true;
            terminal_close();
            return;
        }
    }
}

// A screen that could not be set up: ncurses gives the terminal back as it was.
void abandon_screen() {
    if (terminal.screen != nullptr) {
        endwin();
        delscreen(terminal.screen);
        terminal.screen = nullptr;
    }
    remove_signal_handlers();
    restore_length = 0;
    termios_saved = 0;
}

}  // namespace

// Bytes one at a time, so that the decoder sees every byte that is not a
// character of the locale; ncurses still matches the terminal's key sequences.
// A resize is handled here and gives no key.

failure terminal_open() {
    if (terminal.is_open) return failure{};
    // Only the character set matters here; loading every other category of the
    // locale costs a score of file opens before the first frame.
    std::setlocale(LC_CTYPE, "");
    if (!sys_isatty(STDIN_FILENO) || !sys_isatty(STDOUT_FILENO)) {
        return kind_failure(FAILURE_NOT_A_TERMINAL);
    }
    if (sys_tcgetattr(STDIN_FILENO, &saved_termios) == 0) termios_saved = 1;
    // Before newterm, so that ncurses leaves these signals to us.
    install_signal_handlers();
    terminal.screen = newterm(nullptr, stdout, stdin);
    // Without cursor addressing (a hard-copy or "dumb" terminal) no screen can be drawn.
    if (terminal.screen == nullptr || !has_string_capability("cup")) {
        abandon_screen();
        return kind_failure(FAILURE_UNUSABLE_TERMINAL);
    }
    terminal.alternate_screen = has_string_capability("smcup");
    prepare_restore_sequence();
    terminal.utf8 = locale_is_utf8();
    prepare_glyphs();
    failure why;
    if (!set_input_modes(&why)) {
        abandon_screen();
        return failure_within("cannot set the terminal's modes", why);
    }
    terminal.is_open = true;
    set_up_colours();
    idlok(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    terminal.cursor_visibility = -1;
    take_terminal_size();
    return failure{};
}

void terminal_close() {
    if (!terminal.is_open) return;
    endwin();
    if (!terminal.alternate_screen) write_capabilities(&CLEAR_CAPABILITY, 1);
    delscreen(terminal.screen);
    restore_length = 0;
    termios_saved = 0;
    remove_signal_handlers();
    terminal = terminal_state{};
}

// Without a terminal (never opened, given back, or its input ended) key waits
// get Esc, 'Y' and 'q' in turn: Esc leaves a view or answers No, Esc then 'Y'
// stops a printout (after its input ended a key is always waiting), 'q' quits
// the menu.
int backend_get_key_byte() {
    if (terminal.is_open) fetch_keys(true);
    if (!terminal.is_open) return KEYS_WITHOUT_TERMINAL[keys_without_terminal++ % 3];
    return unqueue_byte();
}

bool terminal_input_ended() { return input_ended; }

int backend_key_waiting() {
    if (!terminal.is_open) return input_ended ? 1 : 0;
    fetch_keys(false);
    return terminal.queue_count > 0 ? 1 : 0;
}

int backend_wait_key_or_writable(int fd, long long deadline_ms) {
    int input = terminal.is_open ? STDIN_FILENO : -1;
    for (;;) {
        // A key ncurses already holds would not make standard input readable.
        if (backend_key_waiting()) return BACKEND_KEY_WAITING;
        descriptor_event event = wait_descriptors(fd, input, deadline_ms);
        if (event == descriptor_event::WRITABLE) return BACKEND_WRITABLE;
        if (event == descriptor_event::TIME_UP) return BACKEND_TIME_UP;
        // A keyboard that hung up is left to the key read, which ends the program.
        if (event == descriptor_event::INPUT_ENDED) return BACKEND_KEY_WAITING;
        // Input that makes no key yet, or a signal (a resize): the key test redraws.
    }
}
