// Text as the whole program handles it: the case pairs of code page 437, UTF-8
// encoding and decoding, and the prefix of the program's own messages. Each is
// decided here once.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// ASCII letters only, for names and words typed or stored as ASCII (file
// names, the catalogue's END, command-line words). Written without a branch,
// so that loops over a text stay vector code.
inline char ascii_lower(char c) {
    return static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 'a' - 'A' : 0));
}
inline char ascii_upper(char c) {
    return static_cast<char>(c - (static_cast<unsigned char>(c - 'a') < 26 ? 'a' - 'A' : 0));
}

// The letters of code page 437 with their other case in it too, besides
// ASCII's: small, capital.
inline constexpr unsigned char CP437_CASE_PAIRS[][2] = {
    {0x87, 0x80},  // ç Ç
    {0x81, 0x9A},  // ü Ü
    {0x82, 0x90},  // é É
    {0x84, 0x8E},  // ä Ä
    {0x86, 0x8F},  // å Å
    {0x91, 0x92},  // æ Æ
    {0x94, 0x99},  // ö Ö
    {0xA4, 0xA5},  // ñ Ñ
    {0xE5, 0xE4},  // σ Σ
    {0xED, 0xE8},  // φ Φ
};

constexpr std::array<unsigned char, 256> make_cp437_lower_table() {
    std::array<unsigned char, 256> table{};
    for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = static_cast<unsigned char>(c + ('a' - 'A'));
    for (const auto& pair : CP437_CASE_PAIRS) table[pair[1]] = pair[0];
    return table;
}
inline constexpr std::array<unsigned char, 256> CP437_LOWER = make_cp437_lower_table();

// A byte with its case folded: the small letter of its pair, else itself.
inline unsigned char cp437_lower(unsigned char byte) { return CP437_LOWER[byte]; }
// Whether byte is a letter above ASCII that has a case pair (either of the two).
bool cp437_has_high_case_pair(unsigned char byte);

// The UTF-8 of code_point (below U+110000) into out: 1 to 4 bytes, no string
// end; returns how many.
size_t utf8_encode(char32_t code_point, char out[4]);
void utf8_append(std::string* out, char32_t code_point);
// The UTF-8 sequence at text[at]: its length (1 to 4) with its code point in
// *code_point, or 0 when it is not a well-formed one (a stray or cut-off byte,
// an overlong form, a surrogate, past U+10FFFF).
size_t utf8_decode(std::string_view text, size_t at, char32_t* code_point);

// What starts every message of the program's own on standard error.
inline constexpr char MESSAGE_PREFIX[] = "tarvix-manual: ";
// The prefix, text and a line end.
std::string program_message(std::string_view text);

// A count as the program's texts write it: 1200 as "1,200".
std::string with_thousands(size_t number);
