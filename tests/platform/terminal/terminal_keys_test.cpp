/*
 * Checks how terminal input becomes the byte codes of PC keys, first through the two stateless
 * lookups by curses key and by character, then through the stateful decoder. The decoder tests
 * replace ncurses with a script held in globals: decode_all loads it, and decode_next feeds its
 * events one by one until the decoder reports a finished key. Pauses are events of their own, so
 * timeouts are tested without any real waiting. Expected bytes assume code page 437 unless a test
 * selects another, and decoding also depends on the current locale.
 */
#include "platform/terminal/terminal_keys.h"
#include "pc/code_page.h"
#include "support/test_support.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

// The decoder's events come from a script: what ncurses would report, with a
// pause (KEY_EVENT_NONE) wherever no event comes within the time asked.
struct scripted_event {
    // Holds one of the KEY_EVENT_ values and decides how value is read: a curses key code for
    // KEY_EVENT_KEY, a byte from 0 to 255 for KEY_EVENT_BYTE, nothing of use for KEY_EVENT_NONE.
    int kind;
    int value;
};
// Shared by decode_all, which refills it and rewinds script_at, and scripted_read, which moves
// script_at forward. Both must be reset together, or a case would start in the middle of its
// script.
std::vector<scripted_event> script;
size_t script_at = 0;

// The requested wait is ignored, so a pause is reported at once.
int scripted_read(int, int* value) {
    // A used-up script acts like an endless pause. That lets a decoder still waiting for more
    // bytes finish, and *value is left as it was.
    if (script_at >= script.size()) return KEY_EVENT_NONE;
    scripted_event event = script[script_at++];
    *value = event.value;
    return event.kind;
}

// The next key's bytes as the terminal backend reads them: events fed to the
// decoder until it has a key; -1 when the source has nothing.
int decode_next(key_decoder* decoder, unsigned char out[KEY_BYTES_MAX]) {
    // An event the decoder kept back comes before anything new from the script, otherwise keys
    // would change order.
    int kind = KEY_EVENT_NONE;
    int value = 0;
    if (!key_decoder_take_held(decoder, &kind, &value)) kind = scripted_read(-1, &value);
    // Nothing is pending here, so a pause at this point is no key. Inside the loop below a pause
    // is passed to the decoder instead, since there it ends an unfinished character or sequence.
    if (kind == KEY_EVENT_NONE) return -1;
    for (;;) {
        key_decoded decoded = decode_key_event(decoder, kind, value, out);
        // A negative wait_ms means the decoder is done with this key. The count may then be 0, for
        // input that was dropped, which callers must tell from the -1 of an empty source.
        if (decoded.wait_ms < 0) return decoded.count;
        if (!key_decoder_take_held(decoder, &kind, &value)) kind = scripted_read(decoded.wait_ms, &value);
    }
}

std::string bytes_for_key(int curses_key) {
    // The filler 0xEE is in no expected result, so a count larger than the number of bytes really
    // written shows up as a mismatch.
    unsigned char out[2] = {0xEE, 0xEE};
    int count = pc_bytes_for_curses_key(curses_key, out);
    // A negative count becomes an empty string, so these tables do not distinguish it from a count
    // of 0.
    return std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(count < 0 ? 0 : count));
}

std::string bytes_for_character(unsigned int ch) {
    unsigned char out[2] = {0xEE, 0xEE};
    int count = pc_bytes_for_character(ch, out);
    return std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(count < 0 ? 0 : count));
}

struct key_case {
    int curses_key;
    const char* name;
    // Empty when the key gives no bytes.
    std::string bytes;
};

TEST(TerminalKeys, CursesKeyCodesGivePcKeyBytes) {
    // Codes that begin with a zero byte are built with an explicit length of 2, because a plain
    // literal would end at the zero and compare as empty.
    const key_case cases[] = {
        {KEY_UP, "Up", "\xE0\x48"},
        {KEY_DOWN, "Down", "\xE0\x50"},
        {KEY_LEFT, "Left", "\xE0\x4B"},
        {KEY_RIGHT, "Right", "\xE0\x4D"},
        {KEY_PPAGE, "PgUp", "\xE0\x49"},
        {KEY_NPAGE, "PgDn", "\xE0\x51"},
        {KEY_HOME, "Home", "\xE0\x47"},
        {KEY_END, "End", "\xE0\x4F"},
        {KEY_IC, "Insert", "\xE0\x52"},
        {KEY_DC, "Delete", "\xE0\x53"},
        {KEY_SR, "Shift-Up", "\xE0\x48"},
        {KEY_SF, "Shift-Down", "\xE0\x50"},
        {KEY_SNEXT, "Shift-PgDn", "\xE0\x51"},
        {KEY_A1, "keypad Home", std::string("\0\x47", 2)},
        {KEY_C3, "keypad PgDn", std::string("\0\x51", 2)},
        {KEY_BTAB, "Shift-Tab", std::string("\0\x0F", 2)},
        {KEY_F(1), "F1", std::string("\0\x3B", 2)},
        {KEY_F(5), "F5", std::string("\0\x3F", 2)},
        {KEY_F(10), "F10", std::string("\0\x44", 2)},
        {KEY_F(11), "F11", std::string("\0\x85", 2)},
        {KEY_F(12), "F12", std::string("\0\x86", 2)},
        {KEY_ENTER, "keypad Enter", "\r"},
        {KEY_BACKSPACE, "Backspace", "\b"},
        {KEY_F(13), "F13", ""},
        {KEY_B2, "keypad centre", ""},
        {KEY_MOUSE, "mouse", ""},
        {KEY_RESIZE, "resize", ""},
        {KEY_MAX + 7, "an extended key of the terminfo", ""},
    };
    for (const key_case& c : cases) EXPECT_EQ(bytes_for_key(c.curses_key), c.bytes) << c.name;
}

struct character_case {
    // A Unicode code point, not a code page byte: 0xA0 goes in and 0xFF is expected back.
    unsigned int ch;
    const char* name;
    std::string bytes;
};

TEST(TerminalKeys, CharactersGiveTheirCodePageByte) {
    // Control characters keep their meaning, but symbols that share a byte with one are dropped:
    // U+001B gives 0x1B, while the left arrow, drawn by that same byte in page 437, gives nothing,
    // or typing it would act as Esc. The house can have 0x7F because DEL itself turns into 0x08.
    const character_case cases[] = {
        {'a', "a", "a"},
        {'Z', "Z", "Z"},
        {' ', "space", " "},
        {'~', "tilde", "~"},
        {'\r', "CR", "\r"},
        {'\n', "LF", "\r"},
        {'\t', "Tab", "\t"},
        {0x7F, "DEL", "\b"},
        {0x08, "Ctrl-H", "\b"},
        {0x1B, "Esc", "\x1B"},
        {0x01, "Ctrl-A", "\x01"},
        {0x00, "NUL", ""},
        {U'é', "e acute", "\x82"},
        {U'Ç', "C cedilla", "\x80"},
        {U'£', "pound", "\x9C"},
        {U'ß', "sharp s", "\xE1"},
        {U'═', "double rule", "\xCD"},
        {0xA0, "no-break space", "\xFF"},
        {U'α', "alpha, whose byte is the extended-key prefix", ""},
        {U'←', "left arrow, the glyph of Esc", ""},
        {U'♪', "note, the glyph of CR", ""},
        {U'◘', "the glyph of Backspace", ""},
        {U'☺', "the glyph of byte 1", ""},
        {U'⌂', "house, the glyph of byte 127", "\x7F"},
        {U'€', "euro", ""},
        {U'β', "beta", ""},
        {0x9B, "C1 control", ""},
        {0x1F600, "emoji", ""},
    };
    for (const character_case& c : cases) EXPECT_EQ(bytes_for_character(c.ch), c.bytes) << c.name;
}

// With a national page loaded, its letters give its bytes; its byte 224 and
// a character it lacks are the search prompt's own keys.
TEST(TerminalKeys, CharactersInANationalCodePage) {
    struct page_case {
        int page;
        char32_t ch;
        const char* name;
        std::string bytes;
    };
    const page_case cases[] = {
        {866, U'п', "Cyrillic pe", "\xAF"},
        {866, U'Ж', "Cyrillic capital zhe", "\x86"},
        {866, U'р', "Cyrillic er, the page's byte 224", "\xE0\xF0"},
        {737, U'ω', "omega, the page's byte 224", "\xE0\xF0"},
        {866, U'é', "e acute, which 866 lacks", "\xE0\xF1"},
        {737, U'€', "euro, which 737 lacks", "\xE0\xF1"},
        {866, U'═', "double rule", "\xCD"},
        {866, U'a', "ASCII", "a"},
        {866, U'←', "left arrow, the glyph of Esc", ""},
        {866, 0x9B, "C1 control", ""},
        {850, U'ß', "sharp s", "\xE1"},
        {437, U'п', "Cyrillic pe without a page: dropped as ever", ""},
    };
    for (const page_case& c : cases) {
        code_page_select(c.page);
        EXPECT_EQ(bytes_for_character(c.ch), c.bytes) << c.page << " " << c.name;
        // The selected page outlives the test, so 437 is restored after each row. EXPECT_EQ does
        // not leave the loop on a mismatch, so this line is still reached.
        code_page_select(437);
    }
}

constexpr scripted_event PAUSE = {KEY_EVENT_NONE, 0};

scripted_event key(int curses_key) { return {KEY_EVENT_KEY, curses_key}; }

// Bytes as ncurses reports them one at a time; "|" stands for a pause.
std::vector<scripted_event> typed(const std::string& text) {
    // Because of its role as the pause mark, "|" itself cannot be typed through this helper.
    std::vector<scripted_event> events;
    for (char c : text) {
        if (c == '|') {
            events.push_back(PAUSE);
        } else {
            // Plain char may be signed, and 0xC3 would then arrive as -61 instead of 195.
            events.push_back({KEY_EVENT_BYTE, static_cast<unsigned char>(c)});
        }
    }
    return events;
}

// Everything the decoder makes of the script, each pause included.
std::string decode_all(const std::vector<scripted_event>& events) {
    script = events;
    script_at = 0;
    // A new decoder for each script keeps unfinished input of one case out of the next.
    key_decoder decoder = key_decoder_start(50);
    std::string got;
    // The script can run out while the decoder still holds an event, for example a q that cut a
    // character short, so both must be empty before the result is complete.
    while (script_at < script.size() || decoder.held_kind != KEY_EVENT_NONE) {
        unsigned char out[KEY_BYTES_MAX];
        int count = decode_next(&decoder, out);
        // Both -1 for a pause and 0 for dropped input add nothing.
        if (count > 0) got.append(reinterpret_cast<const char*>(out), static_cast<size_t>(count));
    }
    return got;
}

struct decoding_case {
    const char* name;
    std::string typed;
    std::string expected;
};

// Each case is followed by q: a byte that is not a character never holds back the next key.
const decoding_case UTF8_CASES[] = {
    {"ASCII", "a", "a"},
    {"e acute", "\xC3\xA9", "\x82"},
    {"box double horizontal", "\xE2\x95\x90", "\xCD"},
    {"a character outside the code page", "\xE2\x82\xAC", ""},
    {"four-byte character", "\xF0\x9F\x98\x80", ""},
    {"lone continuation", "\x80", ""},
    {"last continuation", "\xBF", ""},
    {"two continuations", "\x80\xBF", ""},
    {"lead C0 (overlong)", "\xC0", ""},
    {"lead C1 (overlong)", "\xC1", ""},
    {"overlong slash", "\xC0\xAF", ""},
    {"overlong three bytes", "\xE0\x80\xAF", ""},
    {"surrogate", "\xED\xA0\x80", ""},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80", ""},
    {"lead F5", "\xF5\x80\x80\x80", ""},
    {"lead FE", "\xFE", ""},
    {"lead FF", "\xFF", ""},
    {"truncated two-byte", "\xC3", ""},
    {"truncated three-byte", "\xE2\x95", ""},
    {"truncated four-byte", "\xF0\x9F\x98", ""},
    {"truncated, then a character", "\xC3\xC3\xA9", "\x82"},
    {"truncated, then Esc", "\xE2\x1B", "\x1B"},
    {"truncated, a pause, then a letter", "\xC3|x", "x"},
    {"Latin-1 e acute", "\xE9", ""},
    {"Latin-1 word", "caf\xE9", "caf"},
};

TEST(KeyDecoding, InvalidUtf8IsDroppedByteByByte) {
    InLocale utf8("C.UTF-8");
    ASSERT_TRUE(utf8.ok());
    // The q follows with no pause, so a lead byte still waiting for its continuation meets it
    // directly. With 0xE9, the lead of a three-byte character, the q proves the character broken
    // and must still come out itself.
    for (const decoding_case& c : UTF8_CASES) EXPECT_EQ(decode_all(typed(c.typed + "q")), c.expected + "q") << c.name;
}

// The C locale has ASCII only: every byte from 0x80 is dropped by itself.
TEST(KeyDecoding, BytesOutsideTheCLocaleAreDropped) {
    InLocale c_locale("C");
    ASSERT_TRUE(c_locale.ok());
    // An int is needed: an unsigned char would wrap from 255 to 0 and the loop would never end.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        std::string input(1, static_cast<char>(byte));
        EXPECT_EQ(decode_all(typed(input + "q")), "q") << byte;
        // The pause after Esc lets it count as a lone key before q arrives.
        EXPECT_EQ(decode_all(typed(input + input + "\x1B|q")), "\x1Bq") << byte;
    }
}

struct sequence_case {
    const char* name;
    // Events rather than text, because keys that ncurses has already matched cannot be written as
    // bytes.
    std::vector<scripted_event> events;
    std::string expected;
};

TEST(KeyDecoding, EscapesAndSequences) {
    InLocale utf8("C.UTF-8");
    ASSERT_TRUE(utf8.ok());
    // In "\x1B[1;5 q" the q is the final byte of the sequence and vanishes with it, so only the q
    // appended below is left. When a control cuts a sequence short, as in "\x1B[1\rx", the
    // unfinished part is lost but the CR and the x survive.
    const sequence_case cases[] = {
        {"lone Esc", typed("\x1B|"), "\x1B"},
        {"Esc and a letter together", typed("\x1Bx"), "\x1Bx"},
        {"Esc Esc", typed("\x1B\x1B|"), "\x1B\x1B"},
        {"unknown CSI", typed("\x1B[99~"), ""},
        {"unknown CSI with parameters and intermediates", typed("\x1B[1;5 q"), ""},
        {"unknown SS3", typed("\x1BOZ"), ""},
        {"CSI cut short by a pause", typed("\x1B[1|x"), "x"},
        {"CSI cut short by a control", typed("\x1B[1\rx"), "\rx"},
        {"CSI cut short by a character", typed("\x1B[1\xC3\xA9"), "\x82"},
        {"Esc, then a key ncurses matched", {{KEY_EVENT_BYTE, 27}, key(KEY_UP)}, "\x1B\xE0\x48"},
        {"a key in the middle of a character",
         {{KEY_EVENT_BYTE, 0xC3}, key(KEY_DOWN), {KEY_EVENT_BYTE, 0xA9}},
         "\xE0\x50"},
        {"keypad Enter", {key(KEY_ENTER)}, "\r"},
        {"LF", typed("\n"), "\r"},
        {"CR", typed("\r"), "\r"},
        {"a resize", {key(KEY_RESIZE)}, ""},
        {"F12", {key(KEY_F(12))}, std::string("\0\x86", 2)},
    };
    for (const sequence_case& c : cases) {
        std::vector<scripted_event> events = c.events;
        // The added pause ends whatever a row leaves open, and the q then shows that the decoder
        // is ready for a new key.
        for (scripted_event e : typed("|q")) events.push_back(e);
        EXPECT_EQ(decode_all(events), c.expected + "q") << c.name;
    }
}

TEST(KeyDecoding, KeypadEnterSequenceIsBound) {
    bool found = false;
    for (int i = 0; i < TERMINAL_SEQUENCE_COUNT; ++i) {
        // The search does not stop at a match, so if the sequence were listed twice the last entry
        // would decide.
        if (std::string(TERMINAL_SEQUENCES[i].sequence) == "\033OM")
            found = TERMINAL_SEQUENCES[i].curses_key == KEY_ENTER;
    }
    EXPECT_TRUE(found);
}

}  // namespace
