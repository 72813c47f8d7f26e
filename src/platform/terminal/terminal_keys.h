// Translation from what ncurses reports to the byte sequence of a PC keyboard.
#pragma once

#include <cwchar>

// A key that ncurses reports as a key code (KEY_UP, KEY_F(1), ...). Writes 0..2
// bytes to out and returns how many: 224 or 0 followed by the scan code for an
// extended key, 13 for Enter, 8 for Backspace; 0 for a key with no PC equivalent.
int pc_bytes_for_curses_key(int curses_key, unsigned char out[2]);

// A character that ncurses reports (wide character). Writes 0 or 1 byte: ASCII
// and code page 437 characters give their byte; the others, NUL and the one
// character whose byte would read as the extended-key prefix (224) give none.
// CR and LF give 13 (Enter), DEL gives 8 (Backspace).
int pc_bytes_for_character(unsigned int ch, unsigned char out[2]);

// Sequences a terminal may send that its terminfo entry may not list. The
// backend binds them, so that these keys never reach the reader as Esc and
// letters.
struct terminal_sequence {
    const char* sequence;
    int curses_key;
};
extern const terminal_sequence TERMINAL_SEQUENCES[];
extern const int TERMINAL_SEQUENCE_COUNT;

// One event of ncurses' byte-level key read: nothing within the time asked, a
// byte of input (0..255), or a key code that ncurses matched (KEY_UP, ...).
enum key_event_kind { KEY_EVENT_NONE, KEY_EVENT_BYTE, KEY_EVENT_KEY };

constexpr int KEY_BYTES_MAX = 2;

// Where an Esc stands: alone so far, or followed by the introducer of a CSI or
// SS3 sequence that ncurses did not know.
enum key_decoder_stage { KEY_STAGE_PLAIN, KEY_STAGE_AFTER_ESC, KEY_STAGE_IN_SEQUENCE };

// What lies between two events: an Esc and what followed it, an event read
// ahead that starts the next key, and the bytes of a character of the locale
// begun but not yet complete.
struct key_decoder {
    int escape_delay_ms;
    int stage;      // key_decoder_stage
    int held_kind;  // KEY_EVENT_NONE when nothing is held
    int held_value;
    bool in_character;
    std::mbstate_t character_state;
};

// A decoder with nothing held, that waits escape_delay_ms for the rest of a
// sequence ncurses did not know.
key_decoder key_decoder_start(int escape_delay_ms);

// What one event fed to the decoder gave: count PC key bytes written to out
// (0 for an event that gives no key: a byte that is not a character of the
// locale, part of a character, an unknown sequence, a key with no PC
// equivalent); and, while an Esc is not yet told apart from a sequence,
// wait_ms >= 0: the next event is to be read within that many milliseconds and
// fed too (KEY_EVENT_NONE when none came). -1 once the key is done.
struct key_decoded {
    int count;
    int wait_ms;
};

// An event read ahead that begins the next key: true, with it, once; the
// reader feeds it before reading anything new.
bool key_decoder_take_held(key_decoder* decoder, int* kind, int* value);
// Decodes one event (kind a key_event_kind) into PC key bytes. The decoder reads
// nothing itself: it is fed what the terminal reports. A byte that is not a
// character is dropped by itself: the byte after it starts afresh. The locale
// is LC_CTYPE's.
key_decoded decode_key_event(key_decoder* decoder, int kind, int value, unsigned char out[KEY_BYTES_MAX]);
