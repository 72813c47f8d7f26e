// Key decoding: what the terminal backend makes of the events ncurses reports,
// fed by a model of ncurses' byte-level key read. The input's first byte picks
// the locale (even: C.UTF-8, odd: C); the rest is what the user typed, in
// bursts separated by "\xFF\xFF": the bytes of a burst arrive together, and
// between bursts lies a pause longer than the escape delay.
//
// The model matches the sequences the backend binds (a sequence wholly inside
// one burst becomes its key code) and otherwise hands over one byte at a time;
// a read past the end of a burst finds nothing, however long it waits.
//
// After every burst and its pause a lone q must arrive as q. No CSI or SS3
// sequence in a burst reaches the reader as Esc followed by its bytes, a burst
// that is one such sequence gives no Esc at all, each extended key's two bytes
// come together, and a burst without Esc gives what its characters give: in
// UTF-8 each valid character its code page byte and each invalid byte nothing,
// in the C locale each ASCII byte itself and each byte from 0x80 nothing.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/terminal/terminal_keys.h"

namespace {

constexpr std::string_view BURST_MARK = "\xFF\xFF";
constexpr int ESCAPE_DELAY_MS = 50;
constexpr unsigned char ESC = 27;

std::string_view burst;  // what has arrived and not been read yet

// The length of the bound sequence that text starts with (0 for none), and its key.
size_t bound_sequence(std::string_view text, int* key) {
    for (int i = 0; i < TERMINAL_SEQUENCE_COUNT; ++i) {
        std::string_view sequence = TERMINAL_SEQUENCES[i].sequence;
        if (text.substr(0, sequence.size()) == sequence) {
            *key = TERMINAL_SEQUENCES[i].curses_key;
            return sequence.size();
        }
    }
    return 0;
}

// The model of ncurses: a sequence it knows, wholly inside the burst, comes as
// its key code; anything else one byte at a time. Time never runs out inside a
// burst, and past its end nothing comes.
int model_read(int, int* value) {
    if (burst.empty()) return KEY_EVENT_NONE;
    size_t length = static_cast<unsigned char>(burst[0]) == ESC ? bound_sequence(burst, value) : 0;
    if (length > 0) {
        burst.remove_prefix(length);
        return KEY_EVENT_KEY;
    }
    *value = static_cast<unsigned char>(burst[0]);
    burst.remove_prefix(1);
    return KEY_EVENT_BYTE;
}


// The next key's bytes as the terminal backend reads them: events fed to the
// decoder until it has a key; -1 when the source has nothing.
int decode_next(key_decoder* decoder, unsigned char out[KEY_BYTES_MAX]) {
    int kind = KEY_EVENT_NONE;
    int value = 0;
    if (!key_decoder_take_held(decoder, &kind, &value)) kind = model_read(-1, &value);
    if (kind == KEY_EVENT_NONE) return -1;
    for (;;) {
        key_decoded decoded = decode_key_event(decoder, kind, value, out);
        if (decoded.wait_ms < 0) return decoded.count;
        if (!key_decoder_take_held(decoder, &kind, &value)) kind = model_read(decoded.wait_ms, &value);
    }
}

// Everything the decoder makes of one burst.
std::string decode_burst(key_decoder* decoder, std::string_view typed) {
    burst = typed;
    std::string got;
    for (;;) {
        unsigned char out[KEY_BYTES_MAX];
        int count = decode_next(decoder, out);
        if (count < 0) return got;
        fuzz_check(count <= KEY_BYTES_MAX, "at most one key per event");
        // An extended key is its prefix and its scan code, from one event.
        fuzz_check(count != 1 || (out[0] != 0 && out[0] != 224), "an extended key's bytes come together");
        got.append(reinterpret_cast<const char*>(out), static_cast<size_t>(count));
    }
}

bool is_extended_prefix(unsigned char byte) { return byte == 0 || byte == 224; }

// A decoded burst with each extended key as one byte 1, which no sequence holds,
// so that the bytes around it never read as adjacent.
std::string keys_as_read(const std::string& decoded) {
    std::string keys;
    for (size_t i = 0; i < decoded.size(); ++i) {
        bool extended = is_extended_prefix(static_cast<unsigned char>(decoded[i]));
        keys += extended ? '\x01' : decoded[i];
        if (extended) ++i;
    }
    return keys;
}

// The length of the CSI (Esc [, parameters, intermediates, a final byte) or
// SS3 (Esc O, a final byte) sequence that text starts with; 0 for none.
size_t control_sequence(std::string_view text) {
    if (text.size() < 3 || static_cast<unsigned char>(text[0]) != ESC) return 0;
    auto is_final = [&text](size_t i) { return i < text.size() && text[i] >= 0x40 && text[i] <= 0x7E; };
    if (text[1] == 'O') return is_final(2) ? 3 : 0;
    if (text[1] != '[') return 0;
    size_t i = 2;
    while (i < text.size() && text[i] >= 0x30 && text[i] <= 0x3F) ++i;
    while (i < text.size() && text[i] >= 0x20 && text[i] <= 0x2F) ++i;
    return is_final(i) ? i + 1 : 0;
}

// A strict UTF-8 decoder of its own: the length of the valid character at the
// start of text and its code point, or 0 when the first byte starts none.
size_t valid_character(std::string_view text, char32_t* code_point) {
    auto lead = static_cast<unsigned char>(text[0]);
    size_t length = lead < 0x80                    ? 1
                    : lead >= 0xC2 && lead <= 0xDF ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    if (length == 0 || text.size() < length) return 0;
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        auto next = static_cast<unsigned char>(text[k]);
        if ((next & 0xC0) != 0x80) return 0;
        value = (value << 6) | (next & 0x3F);
    }
    constexpr char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < SMALLEST[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *code_point = value;
    return length;
}

// What a burst without Esc gives.
std::string expected_without_escape(std::string_view typed, bool utf8) {
    std::string keys;
    while (!typed.empty()) {
        char32_t ch = static_cast<unsigned char>(typed[0]);
        size_t length = 1;
        if (utf8) {
            length = valid_character(typed, &ch);
        } else if (ch >= 0x80) {
            length = 0;
        }
        if (length == 0) {
            typed.remove_prefix(1);  // not a character: dropped by itself
            continue;
        }
        unsigned char out[2];
        int count = pc_bytes_for_character(static_cast<unsigned int>(ch), out);
        keys.append(reinterpret_cast<const char*>(out), static_cast<size_t>(count));
        typed.remove_prefix(length);
    }
    return keys;
}

// No CSI or SS3 sequence reaches the reader as Esc and its bytes: the Esc
// bytes read are at most those typed that start no whole sequence (a lone Esc,
// Esc and a letter, Esc cut short), and a burst that is one sequence gives none.
void check_burst(std::string_view typed, const std::string& decoded, bool utf8) {
    size_t escapes_read = 0;
    for (char byte : keys_as_read(decoded)) escapes_read += static_cast<unsigned char>(byte) == ESC ? 1 : 0;
    size_t lone_escapes = 0;
    for (size_t at = 0; at < typed.size(); ++at) {
        if (static_cast<unsigned char>(typed[at]) != ESC) continue;
        size_t length = control_sequence(typed.substr(at));
        if (length == 0) lone_escapes++;
        if (length == typed.size())
            fuzz_check(escapes_read == 0, "a burst that is one CSI or SS3 sequence gives no Esc");
    }
    fuzz_check(escapes_read <= lone_escapes, "a CSI or SS3 sequence never reaches the reader as Esc and its bytes");
    if (typed.find(static_cast<char>(ESC)) == std::string_view::npos) {
        fuzz_check(decoded == expected_without_escape(typed, utf8), "each character its byte, each stray byte none");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    bool utf8 = (data[0] & 1) == 0;
    fuzz_check(std::setlocale(LC_CTYPE, utf8 ? "C.UTF-8" : "C") != nullptr, "the locale can be set");
    std::string_view typed(reinterpret_cast<const char*>(data) + 1, size - 1);
    key_decoder decoder = key_decoder_start(ESCAPE_DELAY_MS);
    for (;;) {
        size_t mark = typed.find(BURST_MARK);
        std::string_view one = typed.substr(0, mark);
        check_burst(one, decode_burst(&decoder, one), utf8);
        fuzz_check(decode_burst(&decoder, "q") == "q", "after a pause q arrives as q");
        if (mark == std::string_view::npos) break;
        typed.remove_prefix(mark + BURST_MARK.size());
    }
    return 0;
}
