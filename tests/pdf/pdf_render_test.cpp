// The PDF pages, read back with the tools a user has: pdfinfo for pages,
// pdftotext -bbox for where words stand, pdfminer for the font of each
// character, a pdftoppm raster for what only the ink shows.
#include "pdf/pdf_render.h"
#include "support/pdf_to_descriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "pc/code_page.h"
#include "pc/cp437.h"
#include "pc/printer_page.h"
#include "support/test_support.h"

namespace {

// bytes measured as the printer stream measures a printout before it is rendered.
pdf_printout printout_of(const std::string& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    printout_layout layout = measure_printout(data, bytes.size());
    // The result points into bytes and carries no marks; a test that needs some sets marks and
    // mark_count on it afterwards.
    return {data, bytes.size(), nullptr, 0, "title", layout.columns, layout.pages};
}

constexpr char PDFMINER_PYTHON[] = "/usr/bin/python3";
// Paper sizes are in points, 72 to the inch: A4 is 210 by 297 mm, and 210 / 25.4 * 72 = 595.276.
// Letter is 8.5 by 11 inches.
constexpr double A4_WIDTH = 595.276;
constexpr double A4_HEIGHT = 841.89;
constexpr double LETTER_WIDTH = 612;
constexpr double LETTER_HEIGHT = 792;

bool have_program(const char* path) { return access(path, X_OK) == 0; }

std::string lines(int count, const std::string& text) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text + "\r\n";
    return out;
}

// Where the cells of a printout of this many columns stand on the paper.
struct geometry {
    // All four are in points, measured from the top left corner of the paper.
    double left;
    double top;
    double pitch;
    double line_pitch;
};

// The page box is 576 by 792 points, 80 columns of 7.2 by 66 lines of 12, scaled to leave at least
// 18 points on each side and then centred. On A4 the width decides: the scale is 559.276 / 576 =
// 0.971, so left is 18, top about 36.44, the pitch at 80 columns 6.99 and the line pitch 11.65.
// More columns narrow only the pitch.
geometry geometry_for(double paper_width, double paper_height, int columns) {
    double scale = std::min((paper_width - 36) / 576, (paper_height - 36) / 792);
    return {(paper_width - 576 * scale) / 2, (paper_height - 792 * scale) / 2, 576 * scale / columns, 12 * scale};
}

// Page, line and column all count from 0, so the printer's column 1 is column 0 here.
struct word {
    int page;
    int line;
    int column;
    std::string text;
};

// EXPECT_EQ on vectors of words needs this comparison, and the stream operator below lets gtest
// print a mismatch in readable form.
bool operator==(const word& a, const word& b) {
    return a.page == b.page && a.line == b.line && a.column == b.column && a.text == b.text;
}

std::ostream& operator<<(std::ostream& out, const word& w) {
    return out << "{page " << w.page << ", line " << w.line << ", column " << w.column << ", \"" << w.text << "\"}";
}

// A printout without marks; bytes must outlive it.
class PdfRender : public ::testing::Test {
  protected:
    // Only the poppler tools are required here. Tests that also need pdfminer check for it
    // themselves, so the others still run without it.
    void SetUp() override {
        if (!have_program("/usr/bin/pdfinfo") || !have_program("/usr/bin/pdftotext") ||
            !have_program("/usr/bin/pdftoppm")) {
            GTEST_SKIP() << "poppler-utils (pdfinfo, pdftotext, pdftoppm) is not installed";
        }
        dir = enter_scratch_dir();
        const char* paper = std::getenv("PAPERSIZE");
        // The value is copied because the pointer from getenv may stop being valid once setenv
        // changes the variable.
        if (paper != nullptr) saved_paper = paper;
        // The paper is fixed to A4 because words() and ink_under() turn positions into cells with
        // the A4 geometry; another paper would shift the results.
        setenv("PAPERSIZE", "a4", 1);
    }
    void TearDown() override {
        // An empty path means that SetUp skipped before it touched PAPERSIZE, so there is nothing
        // to restore either.
        if (dir.path.empty()) return;
        if (saved_paper.empty()) {
            unsetenv("PAPERSIZE");
        } else {
            setenv("PAPERSIZE", saved_paper.c_str(), 1);
        }
        leave_scratch_dir(dir);
    }

    // The printouts rendered into name; the renderer must succeed.
    std::string render(const std::vector<std::string>& printouts, const std::string& name = "out.pdf") {
        std::string path = dir.path + "/" + name;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        std::string failure;
        std::vector<pdf_printout> measured;
        // Each entry borrows the bytes of a string in printouts, which the caller keeps alive for
        // the whole call.
        for (const std::string& bytes : printouts) measured.push_back(printout_of(bytes));
        EXPECT_EQ(render_to_descriptor(fd, measured.data(), measured.size(), &failure), PDF_RENDER_DONE)
            << failure;
        close(fd);
        return path;
    }

    int pages(const std::string& path) {
        std::string info = command_output("pdfinfo '" + path + "'");
        std::smatch found;
        // A file that pdfinfo cannot read has no Pages line; -1 then fails the comparison in the
        // test, where std::stoi would have had nothing to convert.
        if (!std::regex_search(info, found, std::regex("Pages:\\s+(\\d+)"))) return -1;
        return std::stoi(found[1]);
    }

    // Each word pdftotext finds, placed on the cells of a printout of this width.
    std::vector<word> words(const std::string& path, int columns) {
        std::string xml = command_output("pdftotext -bbox '" + path + "' -");
        std::vector<word> out;
        geometry g = geometry_for(A4_WIDTH, A4_HEIGHT, columns);
        // One pattern matches both page starts and words, so the matches come in document order
        // and each word belongs to the page start last seen.
        std::regex pattern(
            "<page |<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">([^<]*)</word>");
        // The first page start raises this to 0. A blank page has no words but is still counted,
        // so the words after it keep their right page.
        int page = -1;
        for (std::sregex_iterator it(xml.begin(), xml.end(), pattern), end; it != end; ++it) {
            const std::smatch& m = *it;
            // Only the word branch fills group 1, so an empty group means a page start.
            if (m[1].length() == 0) {
                page++;
                continue;
            }
            // A word's box need not match its line's edges, so the line is taken from the box's
            // middle and rounded down, while the column comes from the left edge and is rounded to
            // the nearest. On A4 at 80 columns an xMin of 59.95 gives (59.95 - 18) / 6.99, which
            // is column 6.
            double centre = (std::stod(m[2]) + std::stod(m[3])) / 2;
            out.push_back({page, static_cast<int>(std::floor((centre - g.top) / g.line_pitch)),
                           static_cast<int>(std::lround((std::stod(m[1]) - g.left) / g.pitch)), m[4]});
        }
        return out;
    }

    scratch_dir dir;
    std::string saved_paper;
};

// A form feed ends a page but opens no new one until something is placed after it. When 66 lines
// are followed by a form feed, the line end and the form feed together make one page change, not
// two.
TEST_F(PdfRender, PagesAreThePrintersPages) {
    struct {
        const char* what;
        std::string bytes;
        int pages;
    } cases[] = {
        {"one line", "      text\r\n", 1},
        {"a trailing form feed adds no page", "      text\r\n\f", 1},
        {"form feeds between", "a\fb\fc", 3},
        {"FF FF gives a blank page between", "a\f\fb", 3},
        {"66 lines and a form feed are one page", lines(66, "      x") + "\f" + "b", 2},
        {"the 67th line begins the next page", lines(67, "      x"), 2},
    };
    for (const auto& c : cases) EXPECT_EQ(pages(render({c.bytes})), c.pages) << c.what;
    EXPECT_EQ(pages(render({"a\f", "b"})), 2) << "each printout from a new page";
    // The printer stream hands on no printout without a page; handed none, or
    // only such, the renderer still makes a whole file: cairo's one blank page.
    EXPECT_EQ(pages(render({})), 1) << "no printout";
    EXPECT_EQ(pages(render({"\r\n\f"})), 1) << "a printout without a page";
    EXPECT_EQ(pages(render({"a", "\r\n", "b"})), 2) << "one without a page among others adds none";
}

TEST_F(PdfRender, WordsStandInTheirColumnsAndLines) {
    std::string eighty =
        "      first\r\n" + std::string(20, ' ') + "twenty\r\n\r\n      " + std::string(68, '.') + "end\r\n";
    std::vector<word> got = words(render({eighty}), 80);
    std::vector<word> expected = {{0, 0, 6, "first"}, {0, 1, 20, "twenty"}, {0, 3, 6, std::string(68, '.') + "end"}};
    EXPECT_EQ(got, expected) << "80 columns";

    // The widest line sets the pitch of every page of the printout.
    for (int width : {81, 120}) {
        // The second line is exactly width columns: width - 4 letters, a blank and "end", which
        // starts at width - 3. The short line stands on another page and still has to fit the
        // narrower pitch.
        std::string bytes = "      short\r\n\f" + std::string(width - 4, 'w') + " end\r\n";
        std::vector<word> wide = words(render({bytes}), width);
        std::vector<word> want = {{0, 0, 6, "short"}, {1, 0, 0, std::string(width - 4, 'w')}, {1, 0, width - 3, "end"}};
        EXPECT_EQ(wide, want) << width << " columns";
    }

    std::string wrapping = std::string(130, 'a') + " bcdef\r\nnext\r\n";
    std::vector<word> wrapped = words(render({wrapping}), 132);
    std::vector<word> want = {{0, 0, 0, std::string(130, 'a')}, {0, 0, 131, "b"}, {0, 1, 0, "cdef"}, {0, 2, 0, "next"}};
    EXPECT_EQ(wrapped, want) << "past 132 columns the line goes on at column 1 of the next";

    std::string last_lines = lines(65, "") + "      on line 66\r\n      on the next page\r\n";
    std::vector<word> paged = words(render({last_lines}), 80);
    std::vector<word> paged_want = {{0, 65, 6, "on"}, {0, 65, 9, "line"}, {0, 65, 14, "66"}, {1, 0, 6, "on"},
                                    {1, 0, 9, "the"}, {1, 0, 13, "next"}, {1, 0, 18, "page"}};
    EXPECT_EQ(paged, paged_want);
}

// The positions are in points from the top left, like those of geometry, so a test can turn left
// into a column.
struct pdf_char {
    int page;
    double left;
    double top;
    std::string font;
    double slant;
    char32_t code_point;
};

std::vector<pdf_char> pdf_chars(const std::string& path) {
    std::string script = std::string(TEST_SOURCE_DIR) + "/pdf/pdf_chars.py";
    std::istringstream text(command_output(std::string(PDFMINER_PYTHON) + " '" + script + "' '" + path + "'"));
    std::vector<pdf_char> out;
    pdf_char c;
    double bottom;
    std::string hex;
    // Fields are split at white space and reading ends at the first record that does not parse.
    // The bottom edge is read only to reach the fields after it.
    while (text >> c.page >> c.left >> c.top >> bottom >> c.font >> c.slant >> hex) {
        c.code_point = static_cast<char32_t>(std::stoul(hex, nullptr, 16));
        out.push_back(c);
    }
    return out;
}

// Importing the module is the real test: without it the script prints nothing and the output
// differs from "1\n".
bool pdfminer_present() {
    return command_output(std::string(PDFMINER_PYTHON) + " -c 'import pdfminer; print(1)' 2>/dev/null") == "1\n";
}

// Each character as its letter and its face: R regular, B bold, I italic, J bold italic.
std::string faces(const std::string& path) {
    // The result has two characters for each one on the page, so "aRbB" is a regular a and a bold
    // b. The code point is cut down to a char, so the text under test has to be ASCII.
    std::string out;
    for (const pdf_char& c : pdf_chars(path)) {
        bool bold = c.font.find("Bold") != std::string::npos;
        // Bold is read from the font's name but italic from the slant of the character, so the two
        // are found independently and can combine.
        bool italic = c.slant > 0.1;
        EXPECT_NE(c.font.find("DejaVuSansMono"), std::string::npos) << c.font;
        out += static_cast<char>(c.code_point);
        out += bold ? (italic ? 'J' : 'B') : (italic ? 'I' : 'R');
    }
    return out;
}

TEST_F(PdfRender, EachCharacterHasTheFaceItsCodesAsk) {
    if (!pdfminer_present()) GTEST_SKIP() << "python3-pdfminer is not installed for " << PDFMINER_PYTHON;
    // Kept as a string of its own because a hex escape takes in every hex digit after it: "\x1bE"
    // would be read as one escape, not as ESC and E.
    const std::string E = "\x1b";
    struct {
        const char* what;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"plain", "ab", "aRbR"},
        {"ESC E / ESC F bold", "a" + E + "Eb" + E + "Fc", "aRbBcR"},
        {"ESC G / ESC H double strike, shown bold", "a" + E + "Gb" + E + "Hc", "aRbBcR"},
        {"ESC 4 / ESC 5 italic", "a" + E + "4b" + E + "5c", "aRbIcR"},
        {"bold italic", E + "E" + E + "4a", "aJ"},
        {"ESC @ resets", E + "E" + E + "4a" + E + "@b", "aJbR"},
        {"swallowed codes change no face", E + "W1" + E + "!" + "\x08" + E + "x1" + E + "M" + E + "P" + E + "g" + "a",
         "aR"},
        {"modes last over pages", E + "Ea\fb", "aBbB"},
    };
    // In the case of swallowed codes the byte after ESC ! is 0x08, which alone would be a back
    // space. As the code's parameter it must neither move the position nor be printed.
    for (const auto& c : cases) EXPECT_EQ(faces(render({c.bytes})), c.expected) << c.what;
    // A mode outlasts a form feed within a printout, but the b of the second printout must be
    // regular again.
    EXPECT_EQ(faces(render({E + "Ea", "b"})), "aBbR") << "each printout starts with every mode off";
}

// A code that is not understood loses nothing: ESC shows as the arrow and the bytes after it print
// as ordinary text. Blanks are not among the characters expected back, so "\x07 item" gives the
// bullet directly followed by "item".
TEST_F(PdfRender, UnknownCodesPrintTheirArrow) {
    if (!pdfminer_present()) GTEST_SKIP() << "python3-pdfminer is not installed for " << PDFMINER_PYTHON;
    const std::string E = "\x1b";
    struct {
        const char* what;
        std::string bytes;
        std::u32string expected;
    } cases[] = {
        {"an unknown ESC, then its byte", "a" + E + "Zb", U"a\u2190Zb"},
        {"ESC - with an invalid n", E + "-7x", U"\u2190-7x"},
        {"ESC - with n missing", "x" + E + "-", U"x\u2190-"},
        {"0x07 is a bullet", "\x07 item", U"\u2022item"},
    };
    for (const auto& c : cases) {
        std::u32string got;
        for (const pdf_char& ch : pdf_chars(render({c.bytes}))) got += ch.code_point;
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

// Overprinting must keep both characters, not replace the first: "ab\b_" has b and the underscore
// in column 1.
TEST_F(PdfRender, CarriageReturnAndBackSpaceOverprint) {
    if (!pdfminer_present()) GTEST_SKIP() << "python3-pdfminer is not installed for " << PDFMINER_PYTHON;
    geometry g = geometry_for(A4_WIDTH, A4_HEIGHT, 80);
    struct {
        const char* what;
        std::string bytes;
        std::vector<std::pair<char, int>> expected;  // character, column
    } cases[] = {
        {"CR goes back to column 1 of the same line", "ab\r_c", {{'a', 0}, {'b', 1}, {'_', 0}, {'c', 1}}},
        {"BS goes back one column", "ab\b_", {{'a', 0}, {'b', 1}, {'_', 1}}},
        {"BS at column 1 stays there", "\b\bx", {{'x', 0}}},
    };
    for (const auto& c : cases) {
        std::vector<pdf_char> chars = pdf_chars(render({c.bytes}));
        // This must stop the test on a mismatch, since the loop below reads chars[0].
        ASSERT_EQ(chars.size(), c.expected.size()) << c.what;
        std::vector<std::pair<char, int>> got;
        for (const pdf_char& ch : chars) {
            got.push_back(
                {static_cast<char>(ch.code_point), static_cast<int>(std::lround((ch.left - g.left) / g.pitch))});
            EXPECT_NEAR(ch.top, chars[0].top, 0.01) << c.what << ": one line";
        }
        // Both lists are sorted by column and then by character, so the order in which the PDF
        // draws overprinted characters does not matter.
        std::sort(got.begin(), got.end(), [](const auto& a, const auto& b) {
            return a.second < b.second || (a.second == b.second && a.first < b.first);
        });
        std::vector<std::pair<char, int>> want = c.expected;
        std::sort(want.begin(), want.end(), [](const auto& a, const auto& b) {
            return a.second < b.second || (a.second == b.second && a.first < b.first);
        });
        EXPECT_EQ(got, want) << c.what;
    }
}

TEST_F(PdfRender, EveryGlyphComesBackAsItsCharacter) {
    if (!pdfminer_present()) GTEST_SKIP() << "python3-pdfminer is not installed for " << PDFMINER_PYTHON;
    // Every byte that is not a position or a printer code, sixteen a line.
    const std::string not_glyphs = std::string("\x00\x08\x0a\x0c\x0d\x0e\x0f\x12\x14\x1b\x20", 11);
    std::string bytes;
    std::u32string expected;
    for (int byte = 0; byte < 256; ++byte) {
        if (not_glyphs.find(static_cast<char>(byte)) != std::string::npos) continue;
        bytes += static_cast<char>(byte);
        // The index is the byte's value as an int from 0 to 255. A plain char could be negative
        // from 0x80 on.
        expected += CP437_GLYPHS[static_cast<size_t>(byte)];
        if (bytes.size() % 17 == 16) bytes += "\r\n";
    }
    std::u32string got;
    for (const pdf_char& c : pdf_chars(render({bytes}))) got += c.code_point;
    EXPECT_EQ(got, expected);
}

// This asks the fonts directly instead of rendering, so it also covers the bytes that the test
// above has to leave out because they move the position or start a code.
TEST_F(PdfRender, EveryCodePage437GlyphIsInBothFaces) {
    for (int byte = 0; byte < 256; ++byte) {
        EXPECT_TRUE(pdf_font_covers(CP437_GLYPHS[static_cast<size_t>(byte)])) << "byte 0x" << std::hex << byte;
    }
}

TEST_F(PdfRender, EveryNationalPagesGlyphIsInBothFaces) {
    for (int number : CODE_PAGE_NUMBERS) {
        const code_page& page = code_page_numbered(number);
        // Only the upper half, 0x80 to 0xFF, is looked up in each national page.
        for (int byte = 0x80; byte < 256; ++byte) {
            EXPECT_TRUE(pdf_font_covers(page.glyphs[static_cast<size_t>(byte)]))
                << "byte 0x" << std::hex << byte << " of code page " << std::dec << number;
        }
    }
}

// A grey raster of page 1 at 144 dots per inch: rows of bytes, 0 black.
struct raster {
    int width = 0;
    int height = 0;
    std::string pixels;
    // The cast matters where char is signed: white, 255, would read as -1 and count as dark.
    // Nothing checks the range, so x and y must lie within the raster.
    int at(int x, int y) const { return static_cast<unsigned char>(pixels[static_cast<size_t>(y * width + x)]); }
};

raster rasterise(const std::string& path, const std::string& dir) {
    // With -singlefile pdftoppm adds no page number to the name, so the result is page.pgm. A
    // second call overwrites it, but the raster returned earlier holds its own copy.
    command_output("pdftoppm -gray -r 144 -f 1 -l 1 -singlefile '" + path + "' '" + dir + "/page'");
    std::string file = command_output("cat '" + dir + "/page.pgm'");
    raster r;
    std::istringstream header(file);
    std::string magic;
    int maximum = 0;
    header >> magic >> r.width >> r.height >> maximum;
    // Exactly one white space character separates the header from the pixels. Skipping white space
    // with >> instead could swallow pixel bytes that happen to have such values.
    header.get();
    EXPECT_EQ(magic, "P5");
    r.pixels = file.substr(static_cast<size_t>(header.tellg()));
    // A maximum of 255 or less means one byte a pixel, so the size must be width times height.
    EXPECT_EQ(r.pixels.size(), static_cast<size_t>(r.width * r.height));
    return r;
}

// Dark pixels in the lowest tenth of a cell of line 0, column `column`: where
// the underline runs and no glyph of these streams (no descenders) reaches.
int ink_under(const raster& r, int column) {
    // The cells are those of an 80-column printout on A4; a wider stream would put them elsewhere.
    geometry g = geometry_for(A4_WIDTH, A4_HEIGHT, 80);
    double dots = 144.0 / 72;
    // The strip is drawn in by a pixel on either side so that an underline ending in the next cell
    // is not counted. For column 8 it runs from x 148 to 160 and from y 93 to 95.
    int x0 = static_cast<int>((g.left + column * g.pitch) * dots) + 1;
    int x1 = static_cast<int>((g.left + (column + 1) * g.pitch) * dots) - 1;
    int y0 = static_cast<int>((g.top + g.line_pitch * 0.90) * dots);
    int y1 = static_cast<int>((g.top + g.line_pitch * 0.99) * dots);
    int dark = 0;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) dark += r.at(x, y) < 128;
    }
    return dark;
}

TEST_F(PdfRender, UnderlineRunsUnderEveryCellItCoversBlanksIncluded) {
    const std::string E = "\x1b";
    // Columns 0..7 "ab  cd  " underlined, then "ef" and blanks without.
    std::string bytes = E + "-1ab  cd  " + E + "-0ef  x";
    raster r = rasterise(render({bytes}), dir.path);
    // Columns 2, 3, 6 and 7 are blanks, so ink there can only be the underline. Columns 10 and 11
    // are blanks after it was switched off and must stay empty.
    for (int column = 0; column < 8; ++column) EXPECT_GT(ink_under(r, column), 0) << "underlined column " << column;
    for (int column = 8; column < 13; ++column) EXPECT_EQ(ink_under(r, column), 0) << "plain column " << column;
    // The same kind of text without the codes shows that the letters themselves leave no ink in
    // the strip, without which the counts above would prove nothing.
    raster plain = rasterise(render({"ab  cd  ef"}), dir.path);
    for (int column = 0; column < 10; ++column)
        EXPECT_EQ(ink_under(plain, column), 0) << "no underline, column " << column;
}

// An unknown paper name falls back to A4. Letter is limited by its height, with the top at 18 and
// the left at about 31.1; A4 is limited by its width, with the left at 18 and the top at about
// 36.4.
TEST_F(PdfRender, PagesFitTheSystemsPaperCentredWithinQuarterInchMargins) {
    struct {
        const char* name;
        double width;
        double height;
    } papers[] = {
        {"a4", A4_WIDTH, A4_HEIGHT}, {"letter", LETTER_WIDTH, LETTER_HEIGHT}, {"no-such-paper", A4_WIDTH, A4_HEIGHT}};
    // The corners of the 80 by 66 page: its first and last cells.
    std::string corners = "M" + std::string(78, ' ') + "M" + lines(65, "") + "M" + std::string(78, ' ') + "M";
    for (const auto& paper : papers) {
        // Set before each render, since the paper is looked up again each time; TearDown puts the
        // earlier value back.
        setenv("PAPERSIZE", paper.name, 1);
        std::string path = render({corners});
        std::string info = command_output("pdfinfo '" + path + "'");
        std::smatch size;
        ASSERT_TRUE(std::regex_search(info, size, std::regex("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")));
        EXPECT_NEAR(std::stod(size[1]), paper.width, 0.01) << paper.name;
        EXPECT_NEAR(std::stod(size[2]), paper.height, 0.01) << paper.name;
        paper_size system = system_paper();
        EXPECT_NEAR(system.width, paper.width, 0.01) << paper.name;

        // The next checks test geometry_for itself: equal margins on opposite sides, and the
        // smaller pair exactly 18 points. Only then are the words in the PDF compared with it.
        geometry g = geometry_for(paper.width, paper.height, 80);
        double right = paper.width - (g.left + 80 * g.pitch);
        double bottom = paper.height - (g.top + 66 * g.line_pitch);
        EXPECT_NEAR(g.left, right, 0.01);
        EXPECT_NEAR(g.top, bottom, 0.01);
        EXPECT_GE(std::min(g.left, g.top), 18 - 0.01) << paper.name;
        EXPECT_NEAR(std::min(g.left, g.top), 18, 0.01) << paper.name << ": scaled as large as the margins allow";
        std::string xml = command_output("pdftotext -bbox '" + path + "' -");
        std::vector<double> x_min;
        std::regex x_pattern("xMin=\"([0-9.]+)\"");
        for (std::sregex_iterator it(xml.begin(), xml.end(), x_pattern), end; it != end; ++it) {
            x_min.push_back(std::stod((*it)[1]));
        }
        ASSERT_EQ(x_min.size(), 4u) << paper.name;
        EXPECT_NEAR(x_min[0], g.left, 0.05) << paper.name;
        EXPECT_NEAR(x_min[1], g.left + 79 * g.pitch, 0.05) << paper.name;
    }
}

TEST_F(PdfRender, AMissingFontFailsWithItsName) {
    // This configuration names no font directory, so fontconfig finds no font at all, and its
    // cache stays inside the scratch directory.
    write_file("fonts.conf",
               "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
               "<cachedir>" +
                   dir.path + "/cache</cachedir>\n</fontconfig>\n");
    const char* saved = std::getenv("FONTCONFIG_FILE");
    // Copied before setenv replaces the variable; afterwards the saved pointer is only compared
    // with null.
    std::string saved_file = saved != nullptr ? saved : "";
    setenv("FONTCONFIG_FILE", (dir.path + "/fonts.conf").c_str(), 1);
    // Fonts found by earlier tests would still be in use, so they are released after the variable
    // changes and before anything is rendered.
    pdf_release_fonts();
    int fd = open("none.pdf", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string text = "      text\r\n";
    pdf_printout printout = printout_of(text);
    std::string failure;
    EXPECT_EQ(render_to_descriptor(fd, &printout, 1, &failure), PDF_RENDER_FAILED);
    EXPECT_EQ(failure, "font DejaVu Sans Mono not found");
    EXPECT_FALSE(pdf_font_covers(U'A'));
    close(fd);
    if (saved != nullptr) {
        setenv("FONTCONFIG_FILE", saved_file.c_str(), 1);
    } else {
        unsetenv("FONTCONFIG_FILE");
    }
    // Released again once the variable is restored, so that the failed lookup does not carry over
    // into later tests in this process.
    pdf_release_fonts();
    EXPECT_TRUE(pdf_font_covers(U'A')) << "found again once fontconfig can see it";
}

TEST_F(PdfRender, AFailedWriteIsReported) {
    // Opening /dev/full succeeds but every write to it fails for lack of space, which makes the
    // failure certain without filling a disk.
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    std::string text = "      text\r\n";
    pdf_printout printout = printout_of(text);
    std::string failure;
    // The caller that handed over the write knows why; the renderer stops writing.
    EXPECT_EQ(render_to_descriptor(full, &printout, 1, &failure), PDF_RENDER_WRITE_FAILED);
    // The same for a printout with named places and a link, whose first
    // write failing cairo 1.16 does not survive being told of.
    const pdf_mark marks[] = {
        {0, PDF_MARK_CHAPTER, 'A', "Alpha", "A", 0},
        {6, PDF_MARK_LINK, 0, "", "page-1", 10},
        {text.size(), PDF_MARK_PAGE_BREAK, 0, "1", "page-1", text.size()},
    };
    // text is 12 bytes long, so the page-break mark at text.size() falls on the form feed added
    // here. The link covers bytes 6 to 10, the word "text", and its target is the place named by
    // the page break.
    std::string paged = text + "\f";
    pdf_printout named = printout_of(paged);
    named.marks = marks;
    // Has to match the length of marks, as the renderer gets only a pointer and this count.
    named.mark_count = 3;
    EXPECT_EQ(render_to_descriptor(full, &named, 1, &failure), PDF_RENDER_WRITE_FAILED);
    close(full);
}

}  // namespace
