// Where the printer puts each byte: lines, pages, the widest column, and the
// printer codes, read from the stream alone.
#include "pc/printer_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// CR LF ends each line, so the position is left at the start of the line after the last one. After
// lines(66) that is already the top of the second page, though no glyph stands there yet.
std::string lines(int count, const std::string& text = "x") {
    std::string out;
    for (int i = 0; i < count; ++i) out += text + "\r\n";
    return out;
}

printout_layout measure(const std::string& bytes) {
    return measure_printout(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Runs one reader over the whole stream. The same glyph object is filled again by the next call,
// so a copy of it goes into out.
std::vector<placed_glyph> glyphs_of(const std::string& bytes) {
    page_reader reader;
    page_reader_start(&reader, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::vector<placed_glyph> out;
    placed_glyph glyph;
    while (page_reader_next(&reader, &glyph)) out.push_back(glyph);
    return out;
}

// The count is the page of the last glyph plus one: blank pages before it count, moves after it do
// not. The 66th line feed moves to a fresh page, and a form feed met there at once adds nothing:
// lines(66) + "\f\fy" gives 3 pages, not 4. A line feed on the fresh page ends that state, so in
// lines(66) + "\n\fy" the form feed does move on, which gives 3. A form feed at the very start of
// the stream counts as a move too.
TEST(PrinterPage, PagesFollowTheRulesOfAPcPrinter) {
    struct {
        const char* what;
        std::string bytes;
        size_t pages;
    } cases[] = {
        {"nothing", "", 0},
        {"only CR, LF and FF", "\r\n\f\f\r\n\f", 0},
        {"only codes without a glyph",
         "\x1b"
         "E\x1b"
         "W1\x0e\x0f\x12\x14\r\n",
         0},
        {"one blank", " ", 1},
        {"a NUL is a blank put on paper", std::string(1, '\0'), 1},
        {"a trailing form feed adds no page", "x\f", 1},
        {"trailing form feeds add no page", "x\f\f\f", 1},
        {"a form feed starts the next page", "x\fy", 2},
        {"a form feed first leaves a blank page", "\fy", 2},
        {"FF FF gives one blank page between", "x\f\fy", 3},
        {"66 lines fill one page", lines(66), 1},
        {"the 67th line starts a new page", lines(67), 2},
        {"the 67th line after 66 line feeds", lines(66) + "y", 2},
        {"overflow then FF ends one page, not two", lines(66) + "\fy", 2},
        {"overflow, CR, then FF is still one page", lines(66) + "\r\fy", 2},
        {"overflow then FF FF leaves one blank page", lines(66) + "\f\fy", 3},
        {"a line feed after the overflow moves on the new page", lines(66) + "\n\fy", 3},
        {"132 pages of lines", lines(66 * 132), 132},
        {"a wrapped line counts toward the 66", lines(65) + std::string(133, 'w'), 2},
        {"a line of 132 fits", lines(65) + std::string(132, 'w'), 1},
    };
    for (const auto& c : cases) EXPECT_EQ(measure(c.bytes).pages, c.pages) << c.what;
}

TEST(PrinterPage, ThePrintoutIsAsWideAsItsWidestLine) {
    struct {
        const char* what;
        std::string bytes;
        // At least 80, then the furthest column a glyph reached, up to 132; moving back does not
        // shrink it. After 81 glyphs, two back spaces put the x in column 80 and the result stays
        // 81. After 79 glyphs, an unknown code's arrow takes column 80 and its Z column 81.
        int columns;
    } cases[] = {
        {"nothing", "", 80},
        {"a short line", "      text\r\n", 80},
        {"80 columns", std::string(80, 'a'), 80},
        {"81 columns", std::string(81, 'a'), 81},
        {"120 columns", "\f" + std::string(120, 'a') + "\r\n", 120},
        {"132 columns", std::string(132, 'a'), 132},
        {"past 132 wraps instead", std::string(200, 'a'), 132},
        {"trailing blanks count", std::string(90, ' '), 90},
        {"overprinting does not widen", std::string(70, 'a') + "\r" + std::string(70, 'b'), 80},
        {"codes take no column",
         std::string(80, 'a') + "\x1b"
                                "E\x1b"
                                "-1",
         80},
        {"an unknown code's arrow takes a column", std::string(79, 'a') + "\x1bZ", 81},
        {"a back space then a glyph", std::string(81, 'a') + "\b\b" + "x", 81},
    };
    for (const auto& c : cases) EXPECT_EQ(measure(c.bytes).columns, c.columns) << c.what;
}

// page, line, column, byte; modes are checked in their own test.
struct at {
    // Page, line and column count from 0 here, while the case names call the first column 1. Lines
    // run to 65 and columns to 131.
    size_t page;
    int line;
    int column;
    // The byte as it stood in the stream, not the code point of its glyph.
    unsigned char byte;
};

void expect_positions(const char* what, const std::string& bytes, const std::vector<at>& expected) {
    std::vector<placed_glyph> got = glyphs_of(bytes);
    // ASSERT_EQ returns from this helper alone, so the caller goes on with its next case. It also
    // keeps the loop below within expected.
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].page, expected[i].page) << what << ", glyph " << i;
        EXPECT_EQ(got[i].line, expected[i].line) << what << ", glyph " << i;
        EXPECT_EQ(got[i].column, expected[i].column) << what << ", glyph " << i;
        EXPECT_EQ(got[i].byte, expected[i].byte) << what << ", glyph " << i;
    }
}

TEST(PrinterPage, PositionsMoveAsOnAPrinter) {
    struct {
        const char* what;
        std::string bytes;
        std::vector<at> expected;
    } cases[] = {
        {"CR returns to column 1 and overprints", "ab\rc", {{0, 0, 0, 'a'}, {0, 0, 1, 'b'}, {0, 0, 0, 'c'}}},
        {"LF keeps the column", "ab\nc", {{0, 0, 0, 'a'}, {0, 0, 1, 'b'}, {0, 1, 2, 'c'}}},
        {"BS moves back one column", "ab\bc", {{0, 0, 0, 'a'}, {0, 0, 1, 'b'}, {0, 0, 1, 'c'}}},
        {"BS at column 1 does nothing", "\b\bx", {{0, 0, 0, 'x'}}},
        {"FF starts the next page at column 1",
         "ab\nc\fd",
         {{0, 0, 0, 'a'}, {0, 0, 1, 'b'}, {0, 1, 2, 'c'}, {1, 0, 0, 'd'}}},
        {"past 132 the line goes on at column 1 of the next", std::string(132, '.') + "yz", {}},
        {"control bytes not named print as glyphs",
         "\x07\x01\x1f\x7f",
         {{0, 0, 0, 7}, {0, 0, 1, 1}, {0, 0, 2, 0x1f}, {0, 0, 3, 0x7f}}},
    };
    // The wrapping case is long: built here.
    for (int i = 0; i < 132; ++i) cases[5].expected.push_back({0, 0, i, '.'});
    cases[5].expected.push_back({0, 1, 0, 'y'});
    cases[5].expected.push_back({0, 1, 1, 'z'});
    for (const auto& c : cases) expect_positions(c.what, c.bytes, c.expected);
}

TEST(PrinterPage, ASixtySeventhLineIsTheFirstOfTheNextPage) {
    std::vector<placed_glyph> got = glyphs_of(lines(67, "ab"));
    // Two glyphs a line, 67 lines: line n starts at glyph 2n, so glyph 130 opens the 66th line
    // (index 65) and glyph 132 the 67th.
    ASSERT_EQ(got.size(), 134u);
    EXPECT_EQ(got[130].page, 0u);
    EXPECT_EQ(got[130].line, 65);
    EXPECT_EQ(got[132].page, 1u);
    EXPECT_EQ(got[132].line, 0);
    EXPECT_EQ(got[132].column, 0);
}

// Bold, double strike, italic, underline as letters: "B", "D", "I", "U".
std::string modes_of(const placed_glyph& glyph) {
    // The letters come in this fixed order, whatever order the codes had in the stream, so results
    // can be compared as plain strings.
    std::string out;
    if (glyph.modes.bold) out += 'B';
    if (glyph.modes.double_strike) out += 'D';
    if (glyph.modes.italic) out += 'I';
    if (glyph.modes.underline) out += 'U';
    return out.empty() ? "-" : out;
}

// Each glyph as its byte then its modes: "a-" "bB" ...
std::string glyphs_and_modes(const std::string& bytes) {
    std::string out;
    for (const placed_glyph& glyph : glyphs_of(bytes)) {
        // The raw byte goes in, so a printed ESC stands as \x1b in the expected strings. The blank
        // added after the modes is why those strings end in one.
        out += static_cast<char>(glyph.byte);
        out += modes_of(glyph);
        out += ' ';
    }
    return out;
}

// An unknown ESC uses up just itself: it prints as an arrow and the byte after it is read afresh,
// so ESC ESC E b gives an arrow and then a bold b. ESC - accepts 0 and 1 both as bytes and as
// digits. With another n it prints the arrow and '-', and n is read afresh as well, which lets it
// begin a code of its own. Modes are separate switches: ESC F ends bold and leaves italic on,
// while ESC @ clears the four together.
TEST(PrinterPage, PrinterCodesSetModesOrAreSwallowed) {
    // Kept apart from the letters because a hex escape takes in the hex digits that follow:
    // "\x1bE" would be read as the single value 0x1BE. The split literals elsewhere have the same
    // reason.
    const std::string E = "\x1b";
    struct {
        const char* what;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"ESC E and ESC F: bold", "a" + E + "Eb" + E + "Fc", "a- bB c- "},
        {"ESC G and ESC H: double strike", "a" + E + "Gb" + E + "Hc", "a- bD c- "},
        {"ESC 4 and ESC 5: italic", "a" + E + "4b" + E + "5c", "a- bI c- "},
        {"ESC - 1 and ESC - 0: underline",
         "a" + E +
             "-\x01"
             "b " +
             E + "-" + std::string(1, '\0') + "c",
         "a- bU  U c- "},
        {"ESC - '1' and ESC - '0': underline", E + "-1b" + E + "-0c", "bU c- "},
        {"ESC @ turns every mode off", E + "E" + E + "G" + E + "4" + E + "-1a" + E + "@b", "aBDIU b- "},
        {"modes add up", E + "E" + E + "4a" + E + "Fb", "aBI bI "},
        {"an unknown ESC prints its arrow; the next byte is read normally", "a" + E + "Zb", "a- \x1b- Z- b- "},
        {"an unknown ESC before a code: the code still acts", E + E + "Eb", "\x1b- bB "},
        {"an unknown ESC before a line feed", E + "\nb", std::string("\x1b- b- ")},
        {"ESC at the very end prints its arrow", "a" + E, "a- \x1b- "},
        {"ESC - with a bad n prints the arrow and '-', then n", E + "-2x", "\x1b- -- 2- x- "},
        {"ESC - with a bad n that is a code", E + "-" + E + "Ex", "\x1b- -- xB "},
        {"ESC - at the very end", "a" + E + "-", "a- \x1b- -- "},
    };
    for (const auto& c : cases) EXPECT_EQ(glyphs_and_modes(c.bytes), c.expected) << c.what;
}

TEST(PrinterPage, SwallowedCodesLeaveNoTrace) {
    const std::string E = "\x1b";
    // Each with its one parameter byte, which is never printed, whatever it is.
    for (char code : std::string("W!x3AJCp")) {
        // Bytes that would print or act if they were read as ordinary input: '1' would show as a
        // glyph, and ESC would open another code with the b after it.
        for (std::string parameter : {std::string("1"), std::string("\r"), std::string("\f"), E}) {
            std::string bytes = "a" + E + std::string(1, code) + parameter + "b";
            EXPECT_EQ(glyphs_and_modes(bytes), "a- b- ") << "ESC " << code << " with " << int(parameter[0]);
        }
        // A code that lacks its parameter at the end of the stream is swallowed too, unlike a lone
        // ESC or an ESC - there, which print.
        EXPECT_EQ(glyphs_and_modes("a" + E + std::string(1, code)), "a- ") << "ESC " << code << " cut off";
    }
    for (char code : std::string("0289MPg")) {
        // These codes have no parameter, so the b directly after them must still print.
        EXPECT_EQ(glyphs_and_modes("a" + E + std::string(1, code) + "b"), "a- b- ") << "ESC " << code;
    }
    // Four single control bytes that are swallowed without an ESC, while others such as 0x07 print
    // as glyphs.
    EXPECT_EQ(glyphs_and_modes("a\x0e\x0f\x12\x14"
                               "b"),
              "a- b- ")
        << "SO, SI, DC2, DC4";
    // The b is the parameter of ESC W, so the a is the one glyph on paper.
    EXPECT_EQ(measure("a" + E + "Wb").pages, 1u);
    std::vector<placed_glyph> got = glyphs_of("a" + E + "x1b");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].column, 1) << "a swallowed code takes no column";
}

TEST(PrinterPage, ModesHoldAcrossLinesAndPagesAndStartResetInEachPrintout) {
    std::string first =
        "\x1b"
        "E\x1b"
        "-1a\r\n\fb";
    // CR, LF and FF between the two glyphs move the position but leave bold and underline on.
    EXPECT_EQ(glyphs_and_modes(first), "aBU bBU ");
    EXPECT_EQ(glyphs_and_modes("c"), "c- ") << "a new printout starts with every mode off";
}

}  // namespace

namespace {

// Where the reader stands once everything before offset is read.
page_reader read_before(const std::string& bytes, size_t offset) {
    page_reader reader;
    page_reader_start(&reader, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    placed_glyph glyph;
    // The glyphs are dropped; what counts is the state left in the reader. Moves without a glyph
    // are read too: in "ab\fcd" with offset 3 the form feed has been taken, and the reader stands
    // on page 1.
    while (page_reader_next_before(&reader, offset, &glyph)) {}
    return reader;
}

TEST(PrinterPage, AnOffsetLandsOnASheetOfAManualPage) {
    // 66 lines fill the first sheet and 4 go on the second, so the manual page that the form feed
    // closes covers two sheets.
    std::string overflowing = lines(70) + "\f";
    // The last line feed already moves to a fresh sheet, so the form feed finds itself at the top
    // of it.
    std::string exact = lines(66) + "\f";
    struct {
        const char* what;
        std::string bytes;
        size_t offset;
        // The sheet of paper the reader stands on, counted from 0. Line overflow and form feeds
        // both move it on.
        size_t page;
        // The sheet on which the current manual page began. A form feed starts a new manual page,
        // line overflow does not: 70 lines leave sheet 1 with a beginning on 0, and the form feed
        // after them makes both 2. After 66 lines the form feed keeps the reader on sheet 1 but
        // moves the beginning from 0 to 1.
        size_t manual_page_sheet;
    } cases[] = {
        {"the start", "ab\fcd", 0, 0, 0},
        {"inside the first page", "ab\fcd", 2, 0, 0},
        {"after the form feed", "ab\fcd", 3, 1, 1},
        {"a blank page between two form feeds", "ab\f\fcd", 4, 2, 2},
        {"the form feed closing the blank page", "ab\f\fcd", 3, 1, 1},
        {"a manual page past 66 lines: its second sheet, begun on the first", overflowing, overflowing.size() - 1, 1,
         0},
        {"after it: a sheet of its own", overflowing + "x", overflowing.size(), 2, 2},
        {"66 lines: the form feed stands on the fresh sheet, the page began on the first", exact, exact.size() - 1, 1,
         0},
        {"66 lines and a form feed end one sheet", exact + "x", exact.size(), 1, 1},
        {"an offset past the end", "ab", 10, 0, 0},
    };
    for (const auto& c : cases) {
        page_reader reader = read_before(c.bytes, c.offset);
        EXPECT_EQ(reader.page, c.page) << c.what;
        EXPECT_EQ(reader.manual_page_sheet, c.manual_page_sheet) << c.what;
    }
    // Reading up to a limit and on from there gives the glyphs of one reading.
    std::string bytes =
        "\x1b"
        "Eab\r\n\fc\x1b"
        "-1d\f\fe";
    page_reader reader;
    page_reader_start(&reader, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::vector<placed_glyph> pieced;
    placed_glyph glyph;
    // The limit grows by one byte a pass and so also falls inside ESC E and ESC - 1, where a code
    // must not be taken as cut off. The last pass, with the limit at the size, reads what is left.
    for (size_t limit = 0; limit <= bytes.size(); ++limit) {
        while (page_reader_next_before(&reader, limit, &glyph)) pieced.push_back(glyph);
    }
    std::vector<placed_glyph> whole = glyphs_of(bytes);
    // Equal sizes are needed before both lists are indexed together.
    ASSERT_EQ(pieced.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(pieced[i].page, whole[i].page);
        EXPECT_EQ(pieced[i].line, whole[i].line);
        EXPECT_EQ(pieced[i].column, whole[i].column);
        EXPECT_EQ(pieced[i].byte, whole[i].byte);
        // ESC - 1 stands between c and d, so underline has to be off up to c and on for d and e,
        // even though limits fell inside the code.
        EXPECT_EQ(pieced[i].modes.underline, whole[i].modes.underline);
    }
}

}  // namespace
