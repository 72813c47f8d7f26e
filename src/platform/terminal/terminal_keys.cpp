#include "platform/terminal/terminal_keys.h"

#include <curses.h>

#include <cwchar>

#include "pc/code_page.h"
#include "screen/backend.h"

namespace {

constexpr unsigned char CURSOR_PREFIX = 224;  // the separate cursor block
constexpr unsigned char FUNCTION_PREFIX = 0;  // function keys and the keypad

struct key_translation {
    int curses_key;
    int count;  // 1 for a key that stands for an ordinary one, else 2
    unsigned char bytes[2];
};

constexpr key_translation cursor_key(int curses_key, unsigned char scan_code) {
    return {curses_key, 2, {CURSOR_PREFIX, scan_code}};
}

constexpr key_translation function_key(int curses_key, unsigned char scan_code) {
    return {curses_key, 2, {FUNCTION_PREFIX, scan_code}};
}

constexpr key_translation ordinary_key(int curses_key, unsigned char byte) { return {curses_key, 1, {byte, 0}}; }

constexpr unsigned char ENTER = 13;
constexpr unsigned char BACKSPACE = 8;

// Shifted cursor keys give what the unshifted key gives, as on a PC. The
// keypad corners (numeric keypad with Num Lock off) carry the 0 prefix.
// clang-format off
constexpr key_translation CURSES_KEYS[] = {
    cursor_key(KEY_UP, 72),
    cursor_key(KEY_DOWN, 80),
    cursor_key(KEY_LEFT, 75),
    cursor_key(KEY_RIGHT, 77),
    cursor_key(KEY_PPAGE, 73),
    cursor_key(KEY_NPAGE, 81),
    cursor_key(KEY_HOME, 71),
    cursor_key(KEY_END, 79),
    cursor_key(KEY_IC, 82),
    cursor_key(KEY_DC, 83),
    cursor_key(KEY_SR, 72),
    cursor_key(KEY_SF, 80),
    cursor_key(KEY_SLEFT, 75),
    cursor_key(KEY_SRIGHT, 77),
    cursor_key(KEY_SPREVIOUS, 73),
    cursor_key(KEY_SNEXT, 81),
    cursor_key(KEY_SHOME, 71),
    cursor_key(KEY_SEND, 79),
    cursor_key(KEY_SIC, 82),
    cursor_key(KEY_SDC, 83),
    function_key(KEY_A1, 71),
    function_key(KEY_A3, 73),
    function_key(KEY_C1, 79),
    function_key(KEY_C3, 81),
    function_key(KEY_BTAB, 15),
    function_key(KEY_F(1), 59),
    function_key(KEY_F(2), 60),
    function_key(KEY_F(3), 61),
    function_key(KEY_F(4), 62),
    function_key(KEY_F(5), 63),
    function_key(KEY_F(6), 64),
    function_key(KEY_F(7), 65),
    function_key(KEY_F(8), 66),
    function_key(KEY_F(9), 67),
    function_key(KEY_F(10), 68),
    function_key(KEY_F(11), 133),
    function_key(KEY_F(12), 134),
    ordinary_key(KEY_ENTER, ENTER),
    ordinary_key(KEY_BACKSPACE, BACKSPACE),
};
// clang-format on

constexpr unsigned int ESC = 27;

// Bytes that may stand between a CSI or SS3 introducer and its final byte, and the final bytes.
bool is_sequence_middle(int byte) { return byte >= 0x20 && byte <= 0x3F; }
bool is_sequence_final(int byte) { return byte >= 0x40 && byte <= 0x7E; }

void hold(key_decoder* decoder, int kind, int value) {
    decoder->held_kind = kind;
    decoder->held_value = value;
}

// After an Esc that ncurses could not match to a key: a lone Esc, Esc and
// another key typed quickly, or the start of an unknown sequence.
key_decoded after_escape(key_decoder* decoder, int kind, int value, unsigned char out[KEY_BYTES_MAX]) {
    if (kind == KEY_EVENT_BYTE && (value == '[' || value == 'O')) {
        decoder->stage = KEY_STAGE_IN_SEQUENCE;
        return {0, decoder->escape_delay_ms};
    }
    decoder->stage = KEY_STAGE_PLAIN;
    if (kind != KEY_EVENT_NONE) hold(decoder, kind, value);
    out[0] = ESC;
    return {1, -1};
}

// The rest of a CSI or SS3 sequence that no key definition matched, dropped.
key_decoded in_sequence(key_decoder* decoder, int kind, int value) {
    if (kind == KEY_EVENT_BYTE && is_sequence_middle(value)) return {0, decoder->escape_delay_ms};
    decoder->stage = KEY_STAGE_PLAIN;
    if (kind != KEY_EVENT_NONE && !(kind == KEY_EVENT_BYTE && is_sequence_final(value))) hold(decoder, kind, value);
    return {0, -1};
}

void forget_character(key_decoder* decoder) {
    decoder->in_character = false;
    decoder->character_state = std::mbstate_t{};
}

// One byte towards a character of the locale. A byte that cannot continue the
// character begun drops what came before it and is taken again by itself. -2
// for an Esc, which the next event tells apart.
int take_byte(key_decoder* decoder, int byte, unsigned char out[KEY_BYTES_MAX]) {
    for (;;) {
        char c = static_cast<char>(byte);
        wchar_t ch = 0;
        size_t result = std::mbrtowc(&ch, &c, 1, &decoder->character_state);
        if (result == static_cast<size_t>(-2)) {
            decoder->in_character = true;
            return 0;
        }
        bool began_before = decoder->in_character;
        forget_character(decoder);
        if (result == static_cast<size_t>(-1)) {
            if (began_before) continue;
            return 0;
        }
        if (static_cast<unsigned int>(ch) == ESC) {
            decoder->stage = KEY_STAGE_AFTER_ESC;
            return -2;
        }
        return pc_bytes_for_character(static_cast<unsigned int>(ch), out);
    }
}

}  // namespace

// clang-format off
const terminal_sequence TERMINAL_SEQUENCES[] = {
    {"\033[A", KEY_UP},     {"\033OA", KEY_UP},      {"\033[B", KEY_DOWN},    {"\033OB", KEY_DOWN},
    {"\033[D", KEY_LEFT},   {"\033OD", KEY_LEFT},    {"\033[C", KEY_RIGHT},   {"\033OC", KEY_RIGHT},
    {"\033[H", KEY_HOME},   {"\033OH", KEY_HOME},    {"\033[1~", KEY_HOME},   {"\033[7~", KEY_HOME},
    {"\033[F", KEY_END},    {"\033OF", KEY_END},     {"\033[4~", KEY_END},    {"\033[8~", KEY_END},
    {"\033[2~", KEY_IC},    {"\033[3~", KEY_DC},     {"\033[5~", KEY_PPAGE},  {"\033[6~", KEY_NPAGE},
    {"\033OP", KEY_F(1)},   {"\033OQ", KEY_F(2)},    {"\033OR", KEY_F(3)},    {"\033OS", KEY_F(4)},
    {"\033[11~", KEY_F(1)}, {"\033[12~", KEY_F(2)},  {"\033[13~", KEY_F(3)},  {"\033[14~", KEY_F(4)},
    {"\033[15~", KEY_F(5)}, {"\033[17~", KEY_F(6)},  {"\033[18~", KEY_F(7)},  {"\033[19~", KEY_F(8)},
    {"\033[20~", KEY_F(9)}, {"\033[21~", KEY_F(10)}, {"\033[23~", KEY_F(11)}, {"\033[24~", KEY_F(12)},
    {"\033OM", KEY_ENTER},  // the keypad's Enter in keypad mode
};
// clang-format on
const int TERMINAL_SEQUENCE_COUNT = sizeof(TERMINAL_SEQUENCES) / sizeof(TERMINAL_SEQUENCES[0]);

key_decoder key_decoder_start(int escape_delay_ms) {
    key_decoder decoder{};
    decoder.escape_delay_ms = escape_delay_ms;
    decoder.stage = KEY_STAGE_PLAIN;
    decoder.held_kind = KEY_EVENT_NONE;
    forget_character(&decoder);
    return decoder;
}

bool key_decoder_take_held(key_decoder* decoder, int* kind, int* value) {
    if (decoder->held_kind == KEY_EVENT_NONE) return false;
    *kind = decoder->held_kind;
    *value = decoder->held_value;
    decoder->held_kind = KEY_EVENT_NONE;
    return true;
}

key_decoded decode_key_event(key_decoder* decoder, int kind, int value, unsigned char out[KEY_BYTES_MAX]) {
    if (decoder->stage == KEY_STAGE_AFTER_ESC) return after_escape(decoder, kind, value, out);
    if (decoder->stage == KEY_STAGE_IN_SEQUENCE) return in_sequence(decoder, kind, value);
    if (kind == KEY_EVENT_NONE) return {0, -1};
    if (kind == KEY_EVENT_BYTE) {
        int count = take_byte(decoder, value, out);
        // An Esc is told apart by what comes at once after it.
        if (count == -2) return {0, 0};
        return {count, -1};
    }
    forget_character(decoder);  // a key in the middle of a character ends it unfinished
    return {pc_bytes_for_curses_key(value, out), -1};
}

int pc_bytes_for_curses_key(int curses_key, unsigned char out[2]) {
    for (const key_translation& key : CURSES_KEYS) {
        if (key.curses_key != curses_key) continue;
        for (int i = 0; i < key.count; ++i) out[i] = key.bytes[i];
        return key.count;
    }
    return 0;
}

namespace {

int prompt_key(int key, unsigned char out[2]) {
    out[0] = CURSOR_PREFIX;
    out[1] = static_cast<unsigned char>(key - 256);
    return 2;
}

}  // namespace

int pc_bytes_for_character(unsigned int ch, unsigned char out[2]) {
    if (ch == 0) return 0;
    if (ch == '\r' || ch == '\n') {
        out[0] = ENTER;
        return 1;
    }
    if (ch == 0x7F) {
        out[0] = BACKSPACE;
        return 1;
    }
    if (ch < 0x80) {
        out[0] = static_cast<unsigned char>(ch);
        return 1;
    }
    int byte = page_byte_for(static_cast<char32_t>(ch));
    // With a national page loaded, the search prompt has two keys of its own:
    // the page's byte 224 (the extended-key prefix cannot carry it) and a
    // character the page lacks, so that it can say so.
    if (code_page_in_use().number != 437) {
        if (byte == CURSOR_PREFIX) return prompt_key(BACKEND_KEY_PAGE_BYTE_224, out);
        if (byte < 0 && ch >= 0xA0) return prompt_key(BACKEND_KEY_NOT_IN_PAGE, out);
    }
    // The glyphs of the control bytes ('←' is 27, '♪' 13) are text, not keys:
    // a pasted arrow must not leave the chapter as Esc would. Alpha is byte 224,
    // which read_key would take for a cursor key.
    if (byte < 0x20 || byte == CURSOR_PREFIX) return 0;
    out[0] = static_cast<unsigned char>(byte);
    return 1;
}
