// The matcher: which lines hold a text and where, against a plain search line
// by line that folds case byte by byte.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <cstring>

#include "manual/chapter_model.h"
#include "manual/line_rules.h"
#include "manual/search.h"
#include "platform/heap/heap.h"

namespace {

struct found_line {
    size_t line;
    // Byte offsets into the shown text, counted after the line's code character: "PRINT" in " The
    // Printer" is at 4.
    std::vector<size_t> occurrences;
    bool operator==(const found_line& other) const { return line == other.line && occurrences == other.occurrences; }
};

// Lets the test library print a found_line in words when a comparison fails.
std::ostream& operator<<(std::ostream& out, const found_line& f) {
    out << "line " << f.line << " at";
    for (size_t o : f.occurrences) out << " " << o;
    return out;
}

// A chapter's text cut into lines as loading cuts it.
struct chapter_lines {
    chapter_model model{};
    // Borrowed from the model along with the count, so neither may be used once the destructor has
    // freed it.
    char** table = nullptr;
    size_t count = 0;
    explicit chapter_lines(const std::string& file) {
        char* text = static_cast<char*>(heap_alloc(file.size() + 1));
        std::memcpy(text, file.c_str(), file.size() + 1);
        EXPECT_TRUE(chapter_from_text(&model, text));
        table = model.line_table;
        count = model.line_count;
    }
    ~chapter_lines() { chapter_free(&model); }
};

// The default end lies beyond any chapter; the scan stops at the last line by itself.
std::vector<found_line> scan_lines(const std::string& needle, const chapter_lines& chapter, size_t first = 0,
                                   size_t end = SIZE_MAX) {
    text_search search;
    EXPECT_TRUE(text_search_begin(&search, needle));
    search_scan scan;
    // The scan is given the address of the search, so text_search_end waits until the scanning is
    // done.
    search_scan_begin(&scan, &search, &chapter.model, first, end);
    std::vector<found_line> found;
    size_t line = 0;
    size_t occurrence = 0;
    while (search_next_line(&scan, &line, &occurrence)) {
        // search_next_line gives a line together with its first occurrence, and
        // search_next_in_line then gives the others until it returns false. Only then does the
        // outer loop move on, so each line is entered once.
        found.push_back({line, {occurrence}});
        while (search_next_in_line(&scan, &occurrence)) found.back().occurrences.push_back(occurrence);
    }
    text_search_end(&search);
    return found;
}

// The plain way: every shown text, every place, case folded by a table of its own.
unsigned char fold_slowly(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
    // The two arrays go in step: a capital at one index has its small letter at the same index in
    // the other, as 0x9A has 0x81. A byte in neither place comes back unchanged, small letters
    // among them.
    const unsigned char capitals[] = {0x80, 0x9A, 0x90, 0x8E, 0x8F, 0x92, 0x99, 0xA5, 0xE4, 0xE8};
    const unsigned char smalls[] = {0x87, 0x81, 0x82, 0x84, 0x86, 0x91, 0x94, 0xA4, 0xE5, 0xED};
    for (int i = 0; i < 10; ++i) {
        if (c == capitals[i]) return smalls[i];
    }
    return c;
}

// The needle must not be empty, since a match moves p on by the needle's length and a length of
// zero would never end the loop.
std::vector<found_line> plain_search(const std::string& needle, const chapter_lines& chapter) {
    std::vector<found_line> found;
    for (size_t i = 0; i < chapter.count; ++i) {
        if (!shows_text(chapter.table[i])) continue;
        std::string text = line_text(chapter.table[i]);
        std::vector<size_t> at;
        // The length is added on the left, not subtracted on the right, because the sizes are
        // unsigned: a text shorter than the needle would wrap round to a huge limit.
        for (size_t p = 0; p + needle.size() <= text.size();) {
            bool same = true;
            for (size_t k = 0; k < needle.size() && same; ++k) {
                // Without the casts a signed char would turn the bytes from 0x80 up negative
                // before they are widened.
                same = fold_slowly(static_cast<unsigned char>(text[p + k])) ==
                       fold_slowly(static_cast<unsigned char>(needle[k]));
            }
            if (same) {
                at.push_back(p);
                // Going on behind the match keeps occurrences from overlapping: "aa" in "aaaa" is
                // found at 0 and 2, not at 1.
                p += needle.size();
            } else {
                p++;
            }
        }
        if (!at.empty()) found.push_back({i, at});
    }
    return found;
}

TEST(Search, FindsShownTextOnly) {
    const struct {
        const char* what;
        std::string file;
        std::string needle;
        std::vector<found_line> found;
    } cases[] = {
        {"case ignored", " The Printer\n Printers and printing\n", "PRINT", {{0, {4}}, {1, {0, 13}}}},
        {"no overlap", " aaaa\n", "aa", {{0, {0, 2}}}},
        {"hidden line and page label never", "HPrinter\nPPrinter\n printer\n", "printer", {{2, {0}}}},
        {"not the line code", "Bread\n bread\n", "bread", {{1, {0}}}},
        {"bright and accent lines", "Bone\nCtwo one\n", "one", {{0, {0}}, {1, {4}}}},
        {"no match across lines", " pri\n nter\n", "printer", {}},
        {"past column 75", " " + std::string(80, '.') + "word\n", "WORD", {{0, {80}}}},
        {"code page case pairs", " CAF\x90 caf\x82 \x9A\x81\n", "caf\x82", {{0, {0, 5}}}},
        {"pairs both ways", " \x81\x9A\n", "\x9A\x9A", {{0, {0}}}},
        {"no letters", " 12-3 12-3\n", "2-3", {{0, {1, 6}}}},
        {"an empty line and no code", "\n 1\n\n", "1", {{1, {0}}}},
        {"after the last line end: not a line", " one\n one", "one", {{0, {0}}}},
        {"a line with only its code", " \nB\n x\n", "x", {{2, {0}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        chapter_lines chapter(c.file);
        EXPECT_EQ(scan_lines(c.needle, chapter), c.found);
        // The plain search is held to the same table, because the random test below takes its
        // answers as the measure.
        EXPECT_EQ(plain_search(c.needle, chapter), c.found) << "the plain search disagrees with the table";
    }
}

TEST(Search, ALineRangeAndItsLimit) {
    chapter_lines chapter(" word\n word\nHword\n word\n word\n");
    const struct {
        size_t first;
        size_t end;
        std::vector<size_t> lines;
    } cases[] = {
        {0, 5, {0, 1, 3, 4}}, {1, 5, {1, 3, 4}}, {2, 4, {3}}, {0, 1, {0}}, {4, 99, {4}}, {5, 5, {}}, {9, 9, {}},
    };
    for (const auto& c : cases) {
        std::vector<size_t> lines;
        for (const found_line& f : scan_lines("WORD", chapter, c.first, c.end)) lines.push_back(f.line);
        EXPECT_EQ(lines, c.lines) << c.first << " to " << c.end;
    }
    // The limit moved on after a hit: the scan goes on past the old end.
    text_search search;
    ASSERT_TRUE(text_search_begin(&search, "word"));
    search_scan scan;
    search_scan_begin(&scan, &search, &chapter.model, 0, 1);
    // Neither 9 is a possible answer here, so the checks below show that the scan wrote the
    // values.
    size_t line = 9, occurrence = 9;
    ASSERT_TRUE(search_next_line(&scan, &line, &occurrence));
    EXPECT_EQ(line, 0u);
    EXPECT_FALSE(search_next_line(&scan, &line, &occurrence));
    search_scan_limit(&scan, 4);
    ASSERT_TRUE(search_next_line(&scan, &line, &occurrence));
    EXPECT_EQ(line, 1u);
    ASSERT_TRUE(search_next_line(&scan, &line, &occurrence));
    EXPECT_EQ(line, 3u);
    EXPECT_FALSE(search_next_line(&scan, &line, &occurrence));
    text_search_end(&search);
}

TEST(Search, EmptyTextIsNoSearch) {
    text_search search;
    EXPECT_FALSE(text_search_begin(&search, ""));
    // Ending must also work on a search whose beginning was refused.
    text_search_end(&search);
}

// Chapters of several windows, of few letters so that hits are many and fall
// across the window's edges, against the plain search.
TEST(Search, LongChaptersAgreeWithThePlainSearch) {
    // A fixed seed gives the same chapters in each run. The numbers are reduced with % because the
    // standard fixes this generator's output but not that of the library's distributions.
    std::mt19937 random(24);
    const std::string letters = "aAbB\x82\x90 -H";
    for (int round = 0; round < 40; ++round) {
        std::string file;
        size_t size = 1000 + random() % 300000;
        while (file.size() < size) {
            // The blank stands twice among the five codes, so ordinary lines are about two in five
            // and hidden, page label and bright lines one in five each.
            file += "  HPB"[random() % 5];
            // Every fourth round has lines of up to 4999 characters, the others up to 79. A length
            // of 0 leaves a line with only its code.
            size_t length = random() % (round % 4 == 0 ? 5000 : 80);
            for (size_t i = 0; i < length; ++i) file += letters[random() % letters.size()];
            file += '\n';
        }
        // Needles of ASCII letters, of the code page's pairs too, and of no letter.
        const std::string needle_letters[] = {"aAbB", "aA\x82\x90", " -"};
        const std::string& from = needle_letters[round % 3];
        std::string needle;
        // Even rounds take needles of 1 to 3 bytes, which hit often, and odd rounds of 1 to 17.
        // With three alphabets in turn, six rounds go through each pairing of alphabet and length.
        size_t needle_length = 1 + random() % (round % 2 == 0 ? 3 : 17);
        for (size_t i = 0; i < needle_length; ++i) needle += from[random() % from.size()];
        chapter_lines chapter(file);
        // Fatal, so the first disagreement ends the test. The seed is fixed, so the round number
        // is enough to meet it again.
        ASSERT_EQ(scan_lines(needle, chapter), plain_search(needle, chapter)) << "round " << round;
    }
}

}  // namespace
