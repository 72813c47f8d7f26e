#include "pc/code_page_guess.h"

#include "pc/code_page.h"

namespace {

static_assert(sizeof CODE_PAGE_NUMBERS / sizeof CODE_PAGE_NUMBERS[0] == CODE_PAGE_GUESS_PAGES, "one tally per page");

constexpr size_t LETTERS_MIN = 200;
// Fewer upper-half bytes inside words than this tell nothing.
constexpr size_t JUDGED_MIN = 10;
// 437 reads a text worse only where this many of its bytes are no letters of
// their words' case there: one or two stray capitals tell nothing.
constexpr size_t MISREAD_437_MIN = 3;
// The share of small letters a text in its own page reaches.
constexpr double READS_AS_LETTERS = 0.8;
// Pages whose shares are this near the best read alike.
constexpr double ALIKE = 0.95;
// Which of the pages that read alike is named: the most used first.
constexpr int BY_USE[] = {850, 852, 866, 737, 857, 869, 855, 775, 860, 865, 863, 861};

bool is_ascii_letter(unsigned char byte) { return static_cast<unsigned char>((byte | 0x20) - 'a') < 26; }

// A word tells a page by its upper-half letters after its first letter: small
// ones in a word of small letters, capitals in a word of capitals (all its
// ASCII letters after the first capitals, or, with none, all its letters in
// the page).
void add_word(code_page_tally* tally, const unsigned char* word, size_t length) {
    size_t ascii_capitals = 0;
    size_t ascii_small = 0;
    for (size_t i = 1; i < length; ++i) {
        if (word[i] >= 0x80 || !is_ascii_letter(word[i])) continue;
        (word[i] < 'a' ? ascii_capitals : ascii_small) += 1;
    }
    for (int p = 0; p < CODE_PAGE_GUESS_PAGES; ++p) {
        const code_page& page = code_page_numbered(CODE_PAGE_NUMBERS[p]);
        size_t letters = 0;
        size_t high = 0;
        size_t high_capitals = 0;
        size_t high_small = 0;
        for (size_t i = 0; i < length; ++i) {
            char kind = page.letter[word[i]];
            letters += kind != '\0' ? 1 : 0;
            if (i == 0 || word[i] < 0x80) continue;
            ++high;
            high_capitals += kind == 'u' ? 1 : 0;
            high_small += kind == 'l' ? 1 : 0;
        }
        tally->letters[p] += letters;
        if (letters == 0 || high == 0) continue;
        bool capitals = ascii_small == 0 && (ascii_capitals > 0 || high_capitals == high);
        tally->judged[p] += high;
        tally->small[p] += capitals ? high_capitals : high_small;
    }
}

double share(const code_page_tally& tally, int p) {
    return tally.judged[p] == 0 ? 0.0 : static_cast<double>(tally.small[p]) / static_cast<double>(tally.judged[p]);
}

int index_of(int number) {
    for (int p = 0; p < CODE_PAGE_GUESS_PAGES; ++p) {
        if (CODE_PAGE_NUMBERS[p] == number) return p;
    }
    return 0;
}

}  // namespace

void code_page_tally_add(code_page_tally* tally, const char* text, size_t length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t start = 0;
    bool high = false;  // the word has a byte above ASCII: only those tell pages apart
    for (size_t i = 0; i <= length; ++i) {
        bool in_word = i < length && (bytes[i] >= 0x80 || is_ascii_letter(bytes[i]));
        if (in_word) {
            high = high || bytes[i] >= 0x80;
            continue;
        }
        if (high) {
            add_word(tally, bytes + start, i - start);
        } else {
            // A word of ASCII letters is letters in every page.
            for (int p = 0; p < CODE_PAGE_GUESS_PAGES; ++p) tally->letters[p] += i - start;
        }
        start = i + 1;
        high = false;
    }
}

int code_page_guessed(const code_page_tally& tally) {
    int best = -1;
    for (int p = 1; p < CODE_PAGE_GUESS_PAGES; ++p) {
        if (tally.judged[p] < JUDGED_MIN) continue;
        if (best < 0 || share(tally, p) > share(tally, best)) best = p;
    }
    if (best < 0 || tally.letters[best] < LETTERS_MIN || share(tally, best) < READS_AS_LETTERS) return 0;
    double bar = share(tally, best) * ALIKE;
    // Where 437 reads as well, the text is 437's.
    if (tally.judged[0] - tally.small[0] < MISREAD_437_MIN || share(tally, 0) >= bar) return 0;
    for (int number : BY_USE) {
        int p = index_of(number);
        if (tally.judged[p] >= JUDGED_MIN && share(tally, p) >= bar) return number;
    }
    return CODE_PAGE_NUMBERS[best];
}
