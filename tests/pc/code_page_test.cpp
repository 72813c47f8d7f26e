// The national code pages: every table against the C library's own
// conversion, the bytes every page keeps from 437, the bytes a page leaves
// undefined, the way back from a character, and the fold tables.
#include "pc/code_page.h"
#include "pc/code_page_guess.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "pc/cp437.h"
#include "pc/text.h"

namespace {

// The page in use for one test; 437 again after it.
struct page_in_use {
    // The selection is state shared by the whole program: page_glyph, page_byte_for,
    // page_text_character, page_fold and code_page_in_use take no page and answer for the one
    // selected last. Give the object a name, since an unnamed temporary would put 437 back at the
    // end of its own statement.
    explicit page_in_use(int number) { code_page_select(number); }
    // This returns to 437, not to the page selected before, so an object made inside the life of
    // another would leave the outer one's scope on 437.
    ~page_in_use() { code_page_select(437); }
};

// What glibc's iconv makes of one byte in the page: its code point, or 0 when
// iconv takes it for no character.
char32_t iconv_character(int number, unsigned char byte) {
    std::string name = "CP" + std::to_string(number);
    // iconv_open takes the target set first and the source second. Naming the byte order keeps
    // glibc from writing a byte order mark ahead of the character, which would break the four-byte
    // count below.
    iconv_t conversion = iconv_open("UTF-32LE", name.c_str());
    // A set iconv does not know gives 0 as well, so the caller cannot tell it from a byte without
    // a character; its ASSERT_NE fails for both.
    if (conversion == reinterpret_cast<iconv_t>(-1)) return 0;
    char in[1] = {static_cast<char>(byte)};
    // Room for two UTF-32 characters although one is expected, so that a byte turned into two
    // shows up as a wrong out_left instead of an error for lack of room.
    unsigned char out[8] = {};
    char* in_at = in;
    char* out_at = reinterpret_cast<char*>(out);
    size_t in_left = 1;
    size_t out_left = sizeof out;
    size_t done = iconv(conversion, &in_at, &in_left, &out_at, &out_left);
    // Closed before the result is looked at, so both returns below leave no descriptor open.
    iconv_close(conversion);
    // Success means no error and exactly four bytes written: out_left starts at 8 and must have
    // gone down to 4.
    if (done == static_cast<size_t>(-1) || out_left != sizeof out - 4) return 0;
    // The lowest byte comes first. For 0xAF in page 866 iconv writes 3F 04 00 00, and 0x3F | 0x04
    // << 8 gives U+043F, п. The array is unsigned so that a byte from 0x80 up does not spread its
    // sign over the higher bits.
    return static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) | (out[3] << 24));
}

TEST(CodePages, EveryUpperByteIsTheCLibrarysCharacter) {
    for (int number : CODE_PAGE_NUMBERS) {
        if (number == 437) continue;
        const code_page& page = code_page_numbered(number);
        ASSERT_EQ(page.number, number);
        int compared = 0;
        for (int byte = 0x80; byte < 0x100; ++byte) {
            // An undefined byte holds 437's glyph as a stopgap, which is not what iconv would say
            // of it.
            if (!page.defined[byte]) continue;
            char32_t expected = iconv_character(number, static_cast<unsigned char>(byte));
            // 0 is iconv_character's answer for failure, so there is nothing to compare with and
            // the test ends here.
            ASSERT_NE(expected, 0u) << "iconv knows no byte " << byte << " of code page " << number;
            EXPECT_EQ(page.glyphs[byte], expected) << "byte " << byte << " of code page " << number;
            ++compared;
        }
        // Guards the skip above: a page whose defined flags were all false would otherwise pass
        // without one comparison. Of the 128 upper bytes, 869 with its nine undefined ones still
        // compares 119.
        EXPECT_GT(compared, 100) << number;
    }
}

TEST(CodePages, TheLowerHalfIsThePcsInEveryPage) {
    for (int number : CODE_PAGE_NUMBERS) {
        const code_page& page = code_page_numbered(number);
        for (int byte = 0; byte < 0x80; ++byte) {
            // iconv is no use for this half, because it reads the bytes below 0x20 as control
            // characters where the tables hold the PC's pictures, such as ☺ for 0x01.
            EXPECT_EQ(page.glyphs[byte], CP437_GLYPHS[byte]) << "byte " << byte << " of code page " << number;
        }
    }
}

TEST(CodePages, UndefinedBytesShow437sGlyphAndWriteTheReplacement) {
    struct undefined_case {
        int number;
        std::string bytes;
    };
    const undefined_case cases[] = {
        {857, "\xD5\xE7\xF2"},
        {869, "\x80\x81\x82\x83\x84\x85\x87\x93\x94"},
    };
    for (const undefined_case& c : cases) {
        page_in_use page(c.number);
        int undefined = 0;
        for (int byte = 0; byte < 256; ++byte) undefined += code_page_in_use().defined[byte] ? 0 : 1;
        // The count runs over all 256 bytes. Together with the check of each listed byte below, it
        // pins the set exactly: one more undefined byte anywhere in the page fails here.
        EXPECT_EQ(undefined, static_cast<int>(c.bytes.size())) << c.number;
        for (char b : c.bytes) {
            // char may be signed, and 0xD5 would then be a negative index into the tables.
            auto byte = static_cast<unsigned char>(b);
            EXPECT_FALSE(code_page_in_use().defined[byte]) << c.number << " byte " << int(byte);
            // The two views of an undefined byte differ: on the screen it keeps 437's glyph, while
            // as text it becomes U+FFFD, the replacement character.
            EXPECT_EQ(page_glyph(byte), CP437_GLYPHS[byte]) << c.number << " byte " << int(byte);
            EXPECT_EQ(page_text_character(byte), 0xFFFDu) << c.number << " byte " << int(byte);
            // No character leads to an undefined byte.
            EXPECT_NE(page_byte_for(CP437_GLYPHS[byte]), int(byte)) << c.number << " byte " << int(byte);
        }
    }
}

TEST(CodePages, EveryGlyphLeadsBackToItsByte) {
    for (int number : CODE_PAGE_NUMBERS) {
        page_in_use page(number);
        // Bytes below 0x20 are left out because their pictures can occur again higher up. In 850,
        // § is both the picture of 0x15 and the page's own 0xF5, and the way back gives 0xF5. From
        // 0x20 on, the round trip also proves that no two defined bytes of a page share a glyph.
        for (int byte = 0x20; byte < 256; ++byte) {
            if (!code_page_in_use().defined[byte]) continue;
            EXPECT_EQ(page_byte_for(page_glyph(static_cast<unsigned char>(byte))), byte)
                << "byte " << byte << " of code page " << number;
        }
    }
}

TEST(CodePages, CharactersGiveThePagesByte) {
    struct character_case {
        int number;
        char32_t character;
        // The expected byte, or -1 when the page has no such character.
        int byte;
    };
    // The rows for п and р in 866 stand on either side of a gap: the small letters stop at 0xAF
    // and go on at 0xE0, with the box pieces between, so a plain offset from the first letter
    // would go wrong at р.
    const character_case cases[] = {
        {437, U'é', 0x82},   {437, U'п', -1},    {866, U'п', 0xAF},  {866, U'р', 0xE0},  {866, U'Ё', 0xF0},
        {866, U'é', -1},     {737, U'ω', 0xE0},  {737, U'Σ', 0x91},  {852, U'ł', 0x88},  {852, U'Ż', 0xBD},
        {850, U'ß', 0xE1},   {850, U'Ü', 0x9A},  {857, U'ı', 0x8D},  {857, U'İ', 0x98},  {869, U'Ω', 0xD5},
        {861, U'ð', 0x8C},   {865, U'ø', 0x9B},  {860, U'ã', 0x84},  {863, U'È', 0x91},  {775, U'ą', 0xD0},
        {855, U'ж', 0xE9},   {866, U'a', 'a'},   {866, U' ', 0x20},  {866, U'☺', 0x01},  {866, U'╬', 0xCE},
        // A glyph the page has twice: the page's own byte, not the PC's picture.
        {850, U'§', 0xF5},   {850, U'¶', 0xF4},
    };
    for (const character_case& c : cases) {
        page_in_use page(c.number);
        // The page number is written before std::hex, which stays in force for the numbers after
        // it.
        EXPECT_EQ(page_byte_for(c.character), c.byte) << c.number << " U+" << std::hex << unsigned(c.character);
    }
}

// Whether two characters of a page match when case is ignored.
bool same_ignoring_case(int number, char32_t a, char32_t b) {
    // The page stays selected until the function has returned its value: the comparison in the
    // return statement is worked out before the destructor selects 437, so page_fold still uses
    // this page's table.
    page_in_use page(number);
    int byte_a = page_byte_for(a);
    int byte_b = page_byte_for(b);
    // ASSERT_GE cannot be used in a function that returns a value. After a failure here the -1
    // becomes byte 0xFF below and the result means nothing.
    EXPECT_GE(byte_a, 0) << number << " U+" << std::hex << unsigned(a);
    EXPECT_GE(byte_b, 0) << number << " U+" << std::hex << unsigned(b);
    return page_fold(static_cast<unsigned char>(byte_a)) == page_fold(static_cast<unsigned char>(byte_b));
}

TEST(CodePages, FoldTablesPairCasesAsEachScriptDoes) {
    struct fold_case {
        int number;
        char32_t a;
        char32_t b;
        bool same;
    };
    // Accents stay significant, so α and ά differ, while the three sigmas fold to one byte. The
    // row of 869 that pairs ΐ with itself covers a letter without a capital of its own: the page
    // must have it and it must fold consistently.
    const fold_case cases[] = {
        {866, U'п', U'П', true},  {866, U'ё', U'Ё', true},  {866, U'я', U'Я', true},  {866, U'п', U'р', false},
        {855, U'ж', U'Ж', true},  {855, U'ђ', U'Ђ', true},
        {737, U'σ', U'Σ', true},  {737, U'ς', U'Σ', true},  {737, U'ς', U'σ', true},  {737, U'ω', U'Ω', true},
        {737, U'ά', U'Ά', true},  {737, U'α', U'ά', false},
        {869, U'σ', U'Σ', true},  {869, U'ς', U'σ', true},  {869, U'ΐ', U'ΐ', true},
        {852, U'ł', U'Ł', true},  {852, U'ż', U'Ż', true},  {852, U'ř', U'Ř', true},  {852, U'ů', U'Ů', true},
        {850, U'ü', U'Ü', true},  {850, U'é', U'É', true},  {850, U'ß', U's', false},
        {775, U'ą', U'Ą', true},  {775, U'š', U'Š', true},
        {861, U'þ', U'Þ', true},  {861, U'ð', U'Ð', true},
        {865, U'ø', U'Ø', true},  {860, U'ã', U'Ã', true},  {863, U'è', U'È', true},
        // Turkish: I with ı, İ with i, and ASCII's I and i apart.
        {857, U'ı', U'I', true},  {857, U'İ', U'i', true},  {857, U'I', U'i', false}, {857, U'ı', U'i', false},
        {857, U'ş', U'Ş', true},  {857, U'ğ', U'Ğ', true},
        // Without 857, ASCII's I and i as everywhere.
        {850, U'I', U'i', true},  {437, U'I', U'i', true},
    };
    for (const fold_case& c : cases) {
        EXPECT_EQ(same_ignoring_case(c.number, c.a, c.b), c.same)
            << c.number << " U+" << std::hex << unsigned(c.a) << " U+" << unsigned(c.b);
    }
}

TEST(CodePages, Page437FoldsAsItAlwaysHas) {
    const code_page& page = code_page_numbered(437);
    for (int byte = 0; byte < 256; ++byte) {
        auto b = static_cast<unsigned char>(byte);
        EXPECT_EQ(page.fold[b], cp437_lower(b)) << byte;
        // The flag is a table of its own, so a correct fold entry does not vouch for it.
        EXPECT_EQ(page.beyond_ascii[b], cp437_has_high_case_pair(b)) << byte;
    }
}

TEST(CodePages, ValuesOfTheOption) {
    struct value_case {
        const char* text;
        bool good;
        int number;
    };
    // The text must match exactly: a leading zero, a trailing space, capitals in AUTO or a part of
    // a number are refused. 1252 is a well-formed number but not one of the pages.
    const value_case cases[] = {
        {"437", true, 437}, {"866", true, 866}, {"869", true, 869}, {"auto", true, CODE_PAGE_AUTO},
        {"999", false, 0},  {"", false, 0},     {"0866", false, 0}, {"AUTO", false, 0},
        {"86", false, 0},   {"866 ", false, 0}, {"-1", false, 0},   {"1252", false, 0},
    };
    for (const value_case& c : cases) {
        int number = 0;
        EXPECT_EQ(code_page_parse(c.text, &number), c.good) << "'" << c.text << "'";
        // After a refusal the value left in number is not checked, so the 0 in those rows is a
        // filler.
        if (c.good) {
            EXPECT_EQ(number, c.number) << c.text;
        }
    }
}

// Without its glyph (a terminal outside UTF-8) a byte shows as 437's of the
// same glyph does, and a letter 437 lacks as its ASCII look-alike.
TEST(CodePages, LookAlikesOutsideUtf8) {
    struct look_case {
        int number;
        unsigned char byte;
        // The letter that stands for a line in the terminal's alternate character set, where q is
        // the horizontal and x the vertical one, or '\0' for a glyph that is no line. It has no
        // double lines, so 0xCD is q here but keeps '=' as its ASCII form.
        char piece;
        char ascii;
    };
    const look_case cases[] = {
        {866, 0xCD, 'q', '='},  // the double rule, as 437's
        {866, 0xB3, 'x', '|'},
        {866, 0xAF, '\0', 'p'},  // п
        {866, 0x8F, '\0', 'P'},  // П
        {852, 0x88, '\0', 'l'},  // ł
        {737, 0x80, '\0', 'A'},  // Α
        {850, 0x82, '\0', 'e'},  // é, as 437's
    };
    for (const look_case& c : cases) {
        const code_page& page = code_page_numbered(c.number);
        EXPECT_EQ(page.piece[c.byte], c.piece) << c.number << " byte " << int(c.byte);
        EXPECT_EQ(page.ascii[c.byte], c.ascii) << c.number << " byte " << int(c.byte);
    }
}

}  // namespace

namespace {

// A tally in which every page saw 300 letters and 100 upper-half bytes inside
// words, of which 437 read 50 as letters of their word's case and each page
// named here its number.
code_page_tally tally_of(std::initializer_list<std::pair<int, size_t>> shares, size_t letters = 300) {
    code_page_tally tally{};
    for (int p = 0; p < CODE_PAGE_GUESS_PAGES; ++p) {
        tally.letters[p] = letters;
        // With 100 judged bytes, each small count reads directly as a percentage.
        tally.judged[p] = 100;
        tally.small[p] = 50;
        for (const auto& [number, small] : shares) {
            // The tally's arrays run parallel to CODE_PAGE_NUMBERS, so p names the same page in
            // both. A number that is not among them is passed over silently, and the page keeps
            // its 50.
            if (CODE_PAGE_NUMBERS[p] == number) tally.small[p] = small;
        }
    }
    return tally;
}

TEST(CodePageGuess, NamesTheBestPageAndTheMostUsedOfThoseThatReadAlike) {
    struct guess_case {
        const char* what;
        code_page_tally tally;
        int named;
    };
    // The rows bracket the limits. A preferred page 4 or 5 points behind the best still wins (850
    // at 96, 852 at 95), one 10 behind does not (850 at 90). A best share of 70 is too low to name
    // a page, and 0 stands for no page named.
    const guess_case cases[] = {
        {"one page reads as letters", tally_of({{866, 100}}), 866},
        {"850 among the Western pages", tally_of({{860, 100}, {865, 99}, {850, 96}, {863, 100}}), 850},
        {"860 when 850 is not near", tally_of({{860, 100}, {850, 90}}), 860},
        {"866 over 855", tally_of({{855, 100}, {866, 96}}), 866},
        {"855 when 866 is not near", tally_of({{855, 100}, {866, 60}}), 855},
        {"852 over 775", tally_of({{775, 100}, {852, 95}}), 852},
        {"737 and 869 apart", tally_of({{869, 100}, {737, 70}}), 869},
        {"437 reads as well", tally_of({{866, 100}, {437, 96}}), 0},
        {"no page reads as letters", tally_of({{866, 70}}), 0},
        {"under 200 letters", tally_of({{866, 100}}, 199), 0},
        {"200 letters", tally_of({{866, 100}}, 200), 866},
    };
    for (const guess_case& c : cases) EXPECT_EQ(code_page_guessed(c.tally), c.named) << c.what;
}

// The same text tallied: a Russian word in 866, box pieces in 437, Turkish.
TEST(CodePageGuess, WordsAreTalliedByTheirCaseInEachPage) {
    struct word_case {
        const char* what;
        std::string text;
        int page;
        size_t judged;
        // Counts the judged bytes that fit their word's case, not just small letters: the five
        // after the first in ПРИВЕТ count as well as those in Привет.
        size_t small;
    };
    // In 437 the bytes of Привет read Å α ¿ ó Ñ Γ. The first is not judged, and of the other five
    // only α and ó are small letters, hence 5 and 2. The literal "\x8F" "a" is split because a hex
    // escape would otherwise take the a as another digit.
    const word_case cases[] = {
        {"small Cyrillic letters after the first", "\x8F\xE0\xA8\xA2\xA5\xE2", 866, 5, 5},  // Привет
        {"the same bytes in 437: ¿, Ñ and Γ", "\x8F\xE0\xA8\xA2\xA5\xE2", 437, 5, 2},
        {"a word of capitals", "\x8F\x90\x88\x82\x85\x92", 866, 5, 5},  // ПРИВЕТ
        {"ASCII capitals make a word of capitals", "FEN\xD2TRE", 850, 1, 1},  // FENÊTRE
        {"the same word in 437: a box piece", "FEN\xD2TRE", 437, 1, 0},
        {"a first letter tells nothing", "\x8F" "a", 866, 0, 0},
        {"box pieces without a letter count for nothing", "\xC9\xCD\xCD\xBB", 437, 0, 0},
        {"words split at ASCII's non-letters", "a\xCD b\xCD", 437, 2, 0},
    };
    for (const word_case& c : cases) {
        code_page_tally tally{};
        code_page_tally_add(&tally, c.text.data(), c.text.size());
        // Finds the page's place in the tally. The loop has no end of its own, so a row must name
        // a page that is in CODE_PAGE_NUMBERS.
        int p = 0;
        while (CODE_PAGE_NUMBERS[p] != c.page) ++p;
        EXPECT_EQ(tally.judged[p], c.judged) << c.what;
        EXPECT_EQ(tally.small[p], c.small) << c.what;
    }
}

}  // namespace
