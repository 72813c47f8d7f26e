// The viewer's search on the headless console: the prompt, the line found and
// its marks, the question, "Not found", whole screens compared cell by cell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manual/catalogue.h"
#include "pc/code_page.h"
#include "pc/text.h"
#include "platform/headless/headless_backend.h"
#include "grid/console.h"
#include "support/test_support.h"
#include "screen/search_prompt.h"
#include "viewer/viewer.h"

namespace {

// 51 characters, so paint_band starts it at column 15. The cells are compared one by one, so it
// has to match the viewer's wording exactly.
constexpr char QUESTION[] = "--- Not found below. Search from the top? (Y/N) ---";
const std::string BACKSPACE = "\x08";

// The page from line first of lines (shown lines only, as the tests write them).
void paint_page(screen_model* model, const std::vector<std::string>& lines, size_t first) {
    // Row 3 shows lines[first] and row 23 lines[first + 20], 21 lines in all; rows past the end of
    // the chapter are blank.
    for (int row = 3; row <= 23; ++row) {
        size_t line = first + static_cast<size_t>(row - 3);
        std::string text = line < lines.size() ? "    " + lines[line] : "";
        // The cut at 79 counts the four-space margin, so at most 75 characters of a line are
        // shown. Tests with text past column 75 rely on this.
        paint_row(model, row, text.substr(0, 79), NORMAL_COLORS);
    }
}

// The cells of an occurrence on a page row, as the search marks them.
void paint_mark(screen_model* model, int row, size_t offset, std::string_view text) {
    // offset counts from 0 in the line's own text, and the margin puts offset 0 at column 5. The
    // text is painted again, not just recoloured, so it must be given in the case the line has.
    paint(model, row, 5 + static_cast<int>(offset), text, SELECTED_COLORS);
}

void paint_prompt(screen_model* model, std::string_view text) {
    paint_band(model, "");
    // "Find: " fills columns 3 to 8, so typed text begins at column 9; the cursor checks build on
    // that.
    paint(model, 13, 3, "Find: " + std::string(text), MESSAGE_COLORS);
}

// Opens a one-chapter manual titled "Basics", runs the viewer on it and keeps the chapter's texts,
// so that page_from can paint the page expected at any top line.
class ViewSearch : public reader_test {
  protected:
    void SetUp() override {
        reader_test::SetUp();
        // The text searched last outlives a run of the viewer and is offered at the next prompt,
        // so it is cleared before and after each test; otherwise the result would depend on the
        // order of the tests.
        forget_search_text();
    }
    void TearDown() override {
        forget_search_text();
        reader_test::TearDown();
    }

    // A chapter of plain lines (their texts).
    void open_lines(const std::vector<std::string>& texts) {
        lines = texts;
        std::string file;
        // The leading space makes a plain line of each text. It is not shown, so lines holds the
        // texts without it.
        for (const std::string& text : texts) file += " " + text + "\n";
        open_file(file);
    }
    // Takes the file as it stands, for lines that need another first character. It leaves lines
    // alone, so page_from does not describe such a chapter.
    void open_file(const std::string& file) {
        write_file("CHAP1.TXT", file);
        load_manual({"CHAP1.TXT", "Basics"});
    }

    // Screens at each key wait: entry 0 before the first key, entry i after key i.
    std::vector<console_state> view(const std::vector<std::string>& keys) {
        show_cursor(0);  // as the main loop leaves it
        std::vector<console_state> screens = screens_at_key_waits(keys, [] { view_chapter(0); });
        // A full run gives one screen more than there are keys. The short list is still returned
        // after the failure, so tests assert the size before they index it.
        if (screens.size() <= keys.size())
            ADD_FAILURE() << "the viewer stopped reading keys after " << screens.size() << " keys";
        return screens;
    }

    // first is an index from 0 into lines, the line expected on row 3. No marks are painted; tests
    // add them on top.
    screen_model page_from(size_t first) {
        screen_model model = viewer_frame("Basics");
        paint_page(&model, lines, first);
        return model;
    }

    std::vector<std::string> lines;
};

std::vector<std::string> numbered(int count) {
    std::vector<std::string> out;
    for (int i = 1; i <= count; ++i) out.push_back("Line " + std::to_string(i));
    return out;
}

// One key for each byte, so "/word\r" is six keys and its result is screen 6. Keys of two bytes,
// such as UP, must be given as entries of their own.
std::vector<std::string> keys_of(const std::string& typed) {
    std::vector<std::string> keys;
    for (char c : typed) keys.push_back(std::string(1, c));
    return keys;
}

// A braced list cannot be an operand of +, which is why the tests spell out the vector type around
// such keys.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(ViewSearch, PromptTakesTextBackspaceAndFortyCharactersAndEscRestoresTheScreen) {
    open_lines(numbered(30));
    // Key 1 opens the prompt, 2 to 4 type abc, 5 is Backspace, 6 and 7 are UP and F1, which type
    // nothing, 8 to 52 are the x's and 53 is Esc.
    std::vector<std::string> keys = keys_of("/abc") + std::vector<std::string>{BACKSPACE, UP, F1} +
                                    keys_of(std::string(45, 'x')) + std::vector<std::string>{ESC};
    std::vector<console_state> screens = view(keys);
    ASSERT_EQ(screens.size(), keys.size() + 1);
    screen_model page = page_from(0);
    ASSERT_TRUE(screen_matches(page, screens[0]));
    EXPECT_FALSE(screens[0].cursor_shown);

    const struct {
        size_t after_key;
        // The limit of forty is reached at key 45: "ab" and the 38 x's of keys 8 to 45. Key 50
        // falls among the x's that are no longer taken.
        std::string shown;
    } steps[] = {{1, ""}, {2, "a"}, {4, "abc"}, {5, "ab"}, {6, "ab"}, {7, "ab"}, {8, "abx"},
                 {45, "ab" + std::string(38, 'x')}, {50, "ab" + std::string(38, 'x')}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.after_key);
        screen_model expected = page;
        paint_prompt(&expected, step.shown);
        EXPECT_TRUE(screen_matches(expected, screens[step.after_key]));
        EXPECT_TRUE(screens[step.after_key].cursor_shown);
        EXPECT_EQ(screens[step.after_key].row, 13);
        EXPECT_EQ(screens[step.after_key].column, 9 + static_cast<int>(step.shown.size()));
    }
    EXPECT_TRUE(screen_matches(page, screens.back())) << "Esc puts the screen back as it was";
    EXPECT_FALSE(screens.back().cursor_shown);
    EXPECT_TRUE(last_search_text().empty()) << "Esc searches nothing";
}

TEST_F(ViewSearch, EnterOnAnEmptyPromptClosesIt) {
    open_lines(numbered(30));
    // Nothing has been searched yet, so the prompt has no earlier text to offer and Enter has
    // nothing to look for.
    std::vector<console_state> screens = view({"/", ENTER});
    ASSERT_EQ(screens.size(), 3u);
    EXPECT_TRUE(screen_matches(page_from(0), screens[2]));
    EXPECT_FALSE(screens[2].cursor_shown);
}

TEST_F(ViewSearch, FoundLineGoesToTheTopWithEveryOccurrenceOnThePageMarked) {
    std::vector<std::string> texts = numbered(40);
    texts[3] = "Look: word, Word and WORDS";
    texts[6] = "another word";
    // Index 24 is the first line off a page that starts at 3, which ends at index 23. It therefore
    // gets no mark until the page starts at 6.
    texts[24] = "a word just below the page";
    // The word begins at offset 76, beyond the 75 characters shown, so it can be found but not
    // marked.
    texts[30] = std::string(76, '.') + "word past column 75";
    open_lines(texts);
    std::vector<std::string> keys = keys_of("/word\r") + keys_of("/\r") + keys_of("/\r") + keys_of("/\r");
    std::vector<console_state> screens = view(keys);
    ASSERT_EQ(screens.size(), keys.size() + 1);

    screen_model expected = page_from(3);
    paint_mark(&expected, 3, 6, "word");
    paint_mark(&expected, 3, 12, "Word");
    // The line has WORDS, but a mark covers just the four letters searched for.
    paint_mark(&expected, 3, 21, "WORD");
    paint_mark(&expected, 6, 8, "word");
    EXPECT_TRUE(screen_matches(expected, screens[6])) << "the first find";
    EXPECT_EQ(last_search_text(), "word");

    // Built from the screen already checked above, because the marks outside the band's three rows
    // stay visible behind the prompt.
    screen_model offered = model_of_screen(screens[6]);
    paint_prompt(&offered, "[word]");
    EXPECT_TRUE(screen_matches(offered, screens[7])) << "the prompt offers the text searched before";

    expected = page_from(6);
    paint_mark(&expected, 3, 8, "word");
    // On the page from index 6, index 24 falls on row 3 + 18 = 21.
    paint_mark(&expected, 21, 2, "word");
    EXPECT_TRUE(screen_matches(expected, screens[8])) << "Enter searches again, from the line after the top";

    expected = page_from(24);
    paint_mark(&expected, 3, 2, "word");
    EXPECT_TRUE(screen_matches(expected, screens[10])) << "the occurrence past column 75 shows no mark";

    // The line with its only occurrence past column 75 is found all the same.
    expected = page_from(30);
    EXPECT_TRUE(screen_matches(expected, screens[12]));
}

TEST_F(ViewSearch, NothingBelowAsksAndEitherAnswerKeepsOrFindsFromTheTop) {
    std::vector<std::string> texts = numbered(40);
    texts[1] = "the word above";
    open_lines(texts);
    // Three Downs bring index 3 to the top, past the word at index 1. Enter is key 9 and n key 10;
    // the second search is keys 11 and 12, with y as key 13.
    std::vector<std::string> keys = std::vector<std::string>{DOWN, DOWN, DOWN} + keys_of("/word\rn") +
                                    keys_of("/\ry");
    std::vector<console_state> screens = view(keys);
    ASSERT_EQ(screens.size(), keys.size() + 1);
    screen_model question = page_from(3);
    paint_band(&question, QUESTION);
    EXPECT_TRUE(screen_matches(question, screens[9]));
    EXPECT_TRUE(screen_matches(page_from(3), screens[10])) << "No leaves the page as it was";

    EXPECT_TRUE(screen_matches(question, screens[12]));
    screen_model found = page_from(1);
    paint_mark(&found, 3, 4, "word");
    EXPECT_TRUE(screen_matches(found, screens[13])) << "Yes searches from the chapter's top";
}

TEST_F(ViewSearch, TheTopLineItselfIsFoundFromTheTopAndNotFoundWaitsForAKey) {
    std::vector<std::string> texts = numbered(40);
    // The search begins at the line after the top one, so a match on the top line itself is
    // reached only by answering yes.
    texts[0] = "word on the first line";
    open_lines(texts);
    // The second prompt offers "word", yet typing replaces the offer: the message names zeppelin
    // alone. Its y is key 18, and x is key 19.
    std::vector<std::string> keys = keys_of("/word\ry") + keys_of("/zeppelin\ry") + std::vector<std::string>{"x"};
    std::vector<console_state> screens = view(keys);
    ASSERT_EQ(screens.size(), keys.size() + 1);
    screen_model found = page_from(0);
    paint_mark(&found, 3, 0, "word");
    EXPECT_TRUE(screen_matches(found, screens[7]));

    // The marks stay until the page is drawn again.
    screen_model not_found = found;
    paint_band(&not_found, "Not found: zeppelin");
    EXPECT_TRUE(screen_matches(not_found, screens[18]));
    EXPECT_TRUE(screen_matches(page_from(0), screens[19])) << "the key after the message gives the page back";
}

TEST_F(ViewSearch, CodePageTextIsFoundIgnoringItsCasePairs) {
    // The last literal is split after \x9A because b and e are hex digits and would otherwise be
    // read as part of the escape. That line has no " au" after its word, so it stays unmarked.
    open_lines({"Menu", "Caf\x90 AU LAIT", "\x9A" "ber caf\x82"});
    std::vector<std::string> keys = keys_of("/caf\x82 au\r");
    std::vector<console_state> screens = view(keys);
    ASSERT_EQ(screens.size(), keys.size() + 1);
    screen_model found = page_from(1);
    paint_mark(&found, 3, 0, "Caf\x90 AU");
    EXPECT_TRUE(screen_matches(found, screens.back()));
}

TEST_F(ViewSearch, HiddenLinesArePassedOverAndAChapterOfThemFindsNothing) {
    // Every line contains the word but none is plain, so neither the search downward nor the one
    // from the top may stop at any of them.
    open_file("Hword\nHword\nPword\n");
    std::vector<std::string> keys = keys_of("/word\ry");
    std::vector<console_state> screens = view(keys);
    ASSERT_EQ(screens.size(), keys.size() + 1);
    screen_model page = viewer_frame("Basics");
    paint_rule(&page, 3, NORMAL_COLORS);
    // The label is painted with spaces to six characters, columns 74 to 79, so that the whole
    // field is compared.
    paint(&page, 1, 74, "word  ", NORMAL_COLORS);
    screen_model question = page;
    paint_band(&question, QUESTION);
    EXPECT_TRUE(screen_matches(question, screens[6]));
    screen_model not_found = page;
    paint_band(&not_found, "Not found: word");
    EXPECT_TRUE(screen_matches(not_found, screens[7]));
}

}  // namespace

namespace {

// UTF-8 text as the bytes of the code page in use.
std::string in_page(std::string_view utf8) {
    std::string out;
    for (size_t at = 0; at < utf8.size();) {
        char32_t code_point = 0;
        size_t length = utf8_decode(utf8, at, &code_point);
        // Depends on the page selected at the time of the call, so code_page_select has to come
        // first. Each character becomes one byte and so one cell: "ре" is four bytes of UTF-8 but
        // two cells.
        int byte = page_byte_for(code_point);
        EXPECT_GT(byte, 0) << "U+" << std::hex << unsigned(code_point);
        out.push_back(static_cast<char>(byte));
        at += length;
    }
    return out;
}

// A row's cells as the glyphs of the code page in use.
std::string row_glyphs(const console_state& screen, int row) {
    std::string out;
    // The cast keeps bytes from 128 up from turning negative where char is signed. The result is
    // UTF-8, so its length in bytes can exceed the number of cells.
    for (char byte : row_text(screen, row)) utf8_append(&out, page_glyph(static_cast<unsigned char>(byte)));
    return out;
}

class ViewSearchInCodePage : public ViewSearch {
  protected:
    void SetUp() override {
        ViewSearch::SetUp();
        code_page_select(866);
    }
    void TearDown() override {
        // The selected page stays in force after a test, and other tests here spell their bytes
        // for page 437.
        code_page_select(437);
        ViewSearch::TearDown();
    }
};

}  // namespace

// A Russian chapter in code page 866: its glyphs on the page cell by cell; р
// (the page's byte 224) typed through the prompt's own key; a character the
// page lacks said on the prompt's row until the next key and not typed; the
// text found ignoring case.
TEST_F(ViewSearchInCodePage, CyrillicTextIsShownTypedAndFound) {
    const std::vector<std::string> russian = {"Начало главы", "Привет, ёж", "РЕКА и море"};
    std::vector<std::string> bytes;
    for (const std::string& line : russian) bytes.push_back(in_page(line));
    open_lines(bytes);
    // The letter's own byte, 0xE0, is also the first byte of keys such as UP, so it cannot be sent
    // as a plain key and goes as this pair.
    const std::string ER_KEY = "\xE0\xF0";
    const std::string LACKING_KEY = "\xE0\xF1";
    std::vector<std::string> keys = {"/", ER_KEY, LACKING_KEY, in_page("е"), "\r"};
    std::vector<console_state> screens = view(keys);
    ASSERT_EQ(screens.size(), keys.size() + 1);

    screen_model page = page_from(0);
    ASSERT_TRUE(screen_matches(page, screens[0]));
    for (size_t line = 0; line < russian.size(); ++line) {
        // The length is taken from the UTF-8 text, four margin spaces and the line's bytes, since
        // row_glyphs returns UTF-8 as well.
        EXPECT_EQ(row_glyphs(screens[0], 3 + static_cast<int>(line)).substr(0, 4 + russian[line].size()),
                  "    " + russian[line]);
    }

    screen_model typed = page;
    paint_prompt(&typed, "\xE0");
    EXPECT_TRUE(screen_matches(typed, screens[2]));
    screen_model notice = typed;
    // Twenty characters, columns 59 to 78, on the prompt's own row; what was typed stays in place
    // to the left.
    paint(&notice, 13, 59, "not in code page 866", MESSAGE_COLORS);
    EXPECT_TRUE(screen_matches(notice, screens[3]));
    EXPECT_EQ(screens[3].column, 10);  // the cursor stays after the text
    screen_model two = page;
    paint_prompt(&two, in_page("ре"));
    EXPECT_TRUE(screen_matches(two, screens[4]));

    screen_model found = page_from(2);
    paint_mark(&found, 3, 0, in_page("РЕ"));
    // The second occurrence is in the last word: р is at offset 9 of the line, so its mark starts
    // at column 14.
    paint_mark(&found, 3, 9, in_page("ре"));  // мо-ре
    EXPECT_TRUE(screen_matches(found, screens[5]));
}

// Every national page on the screen, cell by cell: the chapter's bytes in the
// cells as the viewer draws them, and the page's glyphs for those bytes.
TEST_F(ViewSearch, EveryCodePageShowsItsOwnLetters) {
    struct back_to_437 {
        // A failed ASSERT returns from the middle of the loop, and this destructor still puts page
        // 437 back for the tests that follow.
        ~back_to_437() { code_page_select(437); }
    } restored;
    const struct {
        int page;
        const char* text;
    } pages[] = {
        {737, "Ξεσκεπάζω την ψυχοφθόρα ΒΔΕΛΥΓΜΊΑ"}, {775, "Ąžuolas auga šalia ežero"},
        {850, "Überprüfung der Größe, À BIENTÔT"},   {852, "Zażółć gęślą jaźń, Příliš žluťoučký"},
        {855, "Широкая электрификация ЮЖНЫХ губерний"}, {857, "Pijamalı hasta yağız şoföre İSTANBUL"},
        {860, "A informação não está disponível"},   {861, "Þjóðin á margar sögur"},
        {863, "Le Québec célèbre sa fête"},          {865, "Blåbærsyltetøy på brødskiven"},
        {866, "Съешь же ещё этих мягких булок"},     {869, "Γαζίες και μυρτιές δεν θα βρω πια"},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        code_page_select(p.page);
        std::string text = p.text;
        // Encoded after the page is selected, so the same frame characters are looked up anew in
        // each page; a page lacking one would fail inside in_page.
        open_lines({in_page(text), in_page("╔══╗ ░▒▓ █")});
        // With no keys there is a single screen, the one at the viewer's first key wait.
        std::vector<console_state> screens = view({});
        ASSERT_FALSE(screens.empty());
        EXPECT_TRUE(screen_matches(page_from(0), screens[0]));
        EXPECT_EQ(row_glyphs(screens[0], 3).substr(0, 4 + text.size()), "    " + text);
        EXPECT_EQ(row_glyphs(screens[0], 4).substr(0, 4 + std::string("╔══╗ ░▒▓ █").size()), "    ╔══╗ ░▒▓ █");
        code_page_select(437);
    }
}
