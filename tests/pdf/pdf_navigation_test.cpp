// What a PDF offers for finding one's way, read back from its catalogue:
// page labels from the page-break marks, the outline from the chapter marks,
// the title and creator in its information.
#include "pc/printer_page.h"
#include "pdf/pdf_render.h"
#include "support/pdf_to_descriptor.h"

#include <gtest/gtest.h>

#include <deque>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/test_support.h"

namespace {

// Each test builds printouts in memory, renders them to a PDF in a scratch directory and reads
// that file back with a pdfminer script, pdfinfo and pdftotext. A printout's text and marks grow
// together, because each mark takes its offset from the bytes present when it is added, so the
// order of the building calls is part of the input. A view of the printout is measured and handed
// to the renderer, and the script's output is then sorted into labels, ranges, outline and
// opening. Views only borrow from the printouts, which must stay alive and unchanged until the
// rendering ends.
constexpr char PDFMINER_PYTHON[] = "/usr/bin/python3";

std::string lines(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += "      line\r\n";
    return out;
}

// A printout as the print code gives it: bytes and the marks beside them.
struct marked_printout {
    std::string bytes;
    std::string title = "Tarvix User Manual";
    std::deque<std::string> texts;  // the marks' texts, never moved
    // Each mark keeps c_str() pointers into texts. Adding to the end of a deque leaves its
    // elements in place, while a growing vector would move them and could leave these pointers
    // dangling.
    std::vector<pdf_mark> marks;

    // The mark lands at the current end of bytes, so a chapter has to be added before the text it
    // heads.
    void chapter(char letter, const std::string& name) {
        texts.push_back(name);
        marks.push_back({bytes.size(), PDF_MARK_CHAPTER, letter, texts.back().c_str(), "", bytes.size()});
    }
    // body, then a page-break line with this label.
    void page(const std::string& body, const std::string& label) {
        // The body goes in before the mark and the form feed after it, so the mark's offset is
        // that of the form feed itself. For "a\r\n" in an empty printout the mark is at 3, the
        // form feed is byte 3 and the next page starts at 4.
        bytes += body;
        texts.push_back(label);
        marks.push_back({bytes.size(), PDF_MARK_PAGE_BREAK, 0, texts.back().c_str(), "", bytes.size()});
        bytes += "\f";
    }
    pdf_printout view() const {
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        // Measured afresh on each call, so text that a test appended straight to bytes is counted
        // too.
        printout_layout layout = measure_printout(data, bytes.size());
        return {data, bytes.size(), marks.data(), marks.size(), title.c_str(), layout.columns, layout.pages};
    }
};

struct navigation {
    std::vector<std::string> labels;   // per page, "" for a plain number
    std::vector<std::string> ranges;   // the label tree's entries: "index prefix style start"
    std::vector<std::string> outline;  // "level page title"
    std::vector<std::string> opening;  // "PageMode value", "DisplayDocTitle value"
};

class PdfNavigation : public ::testing::Test {
  protected:
    void SetUp() override {
        if (access("/usr/bin/pdfinfo", X_OK) != 0 ||
            command_output(std::string(PDFMINER_PYTHON) + " -c 'import pdfminer; print(1)' 2>/dev/null") != "1\n") {
            GTEST_SKIP() << "pdfinfo or python3-pdfminer is not installed";
        }
        dir = enter_scratch_dir();
    }
    void TearDown() override {
        // gtest calls TearDown even when SetUp skipped the test; the path is then still empty and
        // there is no directory to leave.
        if (!dir.path.empty()) leave_scratch_dir(dir);
    }

    std::string render(const std::vector<const marked_printout*>& printouts) {
        std::vector<pdf_printout> views;
        for (const marked_printout* p : printouts) views.push_back(p->view());
        std::string path = dir.path + "/out.pdf";
        // Each render truncates and refills the same out.pdf, so a test must read one result back
        // before it renders the next.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        std::string failure;
        EXPECT_EQ(render_to_descriptor(fd, views.data(), views.size(), &failure), PDF_RENDER_DONE)
            << failure;
        close(fd);
        return path;
    }

    // The script prints one record a line: a kind, a tab, then that kind's fields. Records of a
    // kind not listed here are dropped.
    navigation read_back(const std::string& path) {
        std::string script = std::string(TEST_SOURCE_DIR) + "/pdf/pdf_navigation.py";
        std::istringstream text(command_output(std::string(PDFMINER_PYTHON) + " '" + script + "' '" + path + "'"));
        navigation out;
        std::string line;
        while (std::getline(text, line)) {
            std::istringstream fields(line);
            std::string kind;
            std::getline(fields, kind, '\t');
            std::string rest;
            std::getline(fields, rest);
            if (kind == "label") {
                // Only what follows the first tab is the label. With no tab, find gives npos, and
                // npos + 1 wraps to 0, so the whole text is kept.
                out.labels.push_back(rest.substr(rest.find('\t') + 1));
                continue;
            }
            // Tabs become spaces so that expectations are plain strings. Empty fields still show:
            // "0 1-1  " has an empty style and start, "0  D 1" an empty prefix.
            for (char& c : rest) {
                if (c == '\t') c = ' ';
            }
            if (kind == "outline") {
                out.outline.push_back(rest);
            } else if (kind == "range") {
                out.ranges.push_back(rest);
            } else if (kind == "opening") {
                out.opening.push_back(rest);
            }
        }
        return out;
    }

    std::string info(const std::string& path, const std::string& field) {
        // sed keeps the line end, so a field that is found reads as its value plus "\n" and an
        // absent one as "". The field name goes into the pattern unescaped.
        return command_output("pdfinfo -enc UTF-8 '" + path + "' | sed -n 's/^" + field + ": *//p'");
    }

    scratch_dir dir;
};

// A sheet holds 66 lines, so lines(70) fills one and puts 4 lines on a second, and both take the
// label of the break that follows. In the 140-line case the first sheet reads back as "" because
// its label "1" is also its plain number.
TEST_F(PdfNavigation, TheFirstSheetOfEachManualPageHasTheLabelOfTheBreakThatClosesIt) {
    struct page_spec {
        std::string body;
        std::string label;
    };
    struct {
        const char* what;
        std::vector<page_spec> pages;
        std::string tail;  // after the last page break
        std::vector<std::string> labels;
    } cases[] = {
        {"one sheet per manual page", {{"a\r\n", "1-1"}, {"b\r\n", "1-2"}}, "", {"1-1", "1-2"}},
        {"a manual page past 66 lines: its second sheet carries its label too",
         {{lines(70), "2-1"}, {"b\r\n", "2-2"}},
         "",
         {"2-1", "2-1", "2-2"}},
        {"a first manual page over three sheets", {{lines(140), "1"}, {"b\r\n", "2"}}, "", {"", "1", "1", "2"}},
        {"66 lines, a blank line and the form feed: the page box of the next sheet",
         {{lines(67), "7-1"}, {"b\r\n", "7-2"}},
         "",
         {"7-1", "7-1", "7-2"}},
        {"66 lines and the form feed: one sheet", {{lines(66), "5-1"}, {"b\r\n", "5-2"}}, "", {"5-1", "5-2"}},
        {"the sheets after the last break keep the number", {{"a\r\n", "3-1"}}, lines(70), {"3-1", "", ""}},
        {"an empty label keeps the number", {{"a\r\n", ""}, {"b\r\n", "x"}}, "", {"", "x"}},
        {"a blank manual page between two breaks",
         {{"a\r\n", "A-1"}, {"", "A-2"}, {"c\r\n", "A-3"}},
         "",
         {"A-1", "A-2", "A-3"}},
        {"a closing number cairo cannot carry keeps the plain number",
         {{"a\r\n", "12345678901"}, {"b\r\n", "4-00012345678901"}, {"c\r\n", "123456789"}, {"d\r\n", "1-0000000001"}},
         "",
         {"", "", "123456789", "1-0000000001"}},
        {"labels as the UTF-8 of their glyphs",
         {{"a\r\n",
           "\x9c"
           "1"},
          {"b\r\n", "\x01(\\"}},
         "",
         {"£1", "☺(\\"}},
    };
    for (const auto& c : cases) {
        marked_printout printout;
        for (const page_spec& p : c.pages) printout.page(p.body, p.label);
        // No break closes the tail, so its sheets get no label: "a\r\n" with its break is one
        // sheet, and 70 more lines add two plainly numbered ones.
        printout.bytes += c.tail;
        EXPECT_EQ(read_back(render({&printout})).labels, c.labels) << c.what;
    }
}

// Each labelled sheet has an entry of its own, even when the label repeats. A plain sheet gets
// style D with its page index plus one as the start, as in "2  D 3" for the third sheet.
TEST_F(PdfNavigation, TheLabelTreeStartsAtPageZeroAndTheDocumentOpensOnItsOutlineAndTitle) {
    struct page_spec {
        std::string body;
        std::string label;
    };
    struct {
        const char* what;
        std::vector<page_spec> pages;
        bool chapter;  // with a chapter mark, so an outline
        std::vector<std::string> ranges;
        std::vector<std::string> opening;
    } cases[] = {
        {"a first manual page over two sheets",
         {{lines(70), "1-1"}, {"b\r\n", "1-2"}},
         true,
         {"0 1-1  ", "1 1-1  ", "2 1-2  "},
         {"PageMode UseOutlines", "DisplayDocTitle true"}},
        {"plain-number labels",
         {{"a\r\n", "1"}, {"b\r\n", "2"}, {"c\r\n", "3"}},
         true,
         {"0 1  ", "1 2  ", "2 3  "},
         {"PageMode UseOutlines", "DisplayDocTitle true"}},
        {"a first sheet without a label",
         {{"a\r\n", ""}, {"b\r\n", "2-1"}, {"c\r\n", ""}},
         false,
         {"0  D 1", "1 2-1  ", "2  D 3"},
         {"PageMode ", "DisplayDocTitle true"}},
    };
    for (const auto& c : cases) {
        marked_printout printout;
        // Added while bytes is still empty, so the chapter mark is at offset 0, on the first
        // sheet.
        if (c.chapter) printout.chapter('A', "About");
        for (const page_spec& p : c.pages) printout.page(p.body, p.label);
        std::string path = render({&printout});
        navigation back = read_back(path);
        EXPECT_EQ(back.ranges, c.ranges) << c.what;
        EXPECT_EQ(back.opening, c.opening) << c.what;
        // The file as a whole is one that readers take: every page there, its text found.
        EXPECT_EQ(info(path, "Pages"), std::to_string(back.labels.size()) + "\n") << c.what;
        const std::string& body = c.pages[0].body;
        // Blanks and line ends are stripped from the first page's text, so its first character
        // must be the body's first that is not a space: "l" for the 70 lines, "a" for the others.
        EXPECT_EQ(command_output("pdftotext -f 1 -l 1 '" + path + "' - | tr -d ' \\n' | head -c 1"),
                  body.substr(body.find_first_not_of(' '), 1))
            << c.what;
    }
}

TEST_F(PdfNavigation, TheOutlineListsTheChaptersUnderEachPrintoutOfSeveral) {
    marked_printout first;
    first.title = "Tarvix User Manual: chapters A, C, D";
    first.chapter('A', "About");
    first.page("a\r\n", "1-1");
    first.page("a\r\n", "1-2");
    first.chapter('C', "Getting started");
    first.bytes += "\r\n\r\n";  // nothing placed yet: the chapter points where its first glyph is
    first.page("c\r\n", "3-1");
    // This chapter follows the last form feed and has only an empty line after it, so no sheet of
    // its own exists for it to point at.
    first.chapter('D', "Nothing placed");
    first.bytes += "\r\n";
    marked_printout second;
    second.title = "Tarvix User Manual: B. \x82t\x82";
    second.chapter('B', "\x82t\x82");
    second.page("b\r\n", "2-1");

    navigation alone = read_back(render({&first}));
    EXPECT_EQ(alone.outline,
              (std::vector<std::string>{"1 1 A. About", "1 3 C. Getting started", "1 3 D. Nothing placed"}))
        << "one printout: its chapters at the top; a chapter that placed nothing: the last sheet";

    navigation both = read_back(render({&first, &second}));
    // With several printouts each title becomes a level 1 entry and its chapters move down to
    // level 2. Page numbers run on through the file: the first printout has three sheets, so
    // chapter B is on page 4.
    EXPECT_EQ(both.outline, (std::vector<std::string>{"1 1 Tarvix User Manual: chapters A, C, D", "2 1 A. About",
                                                      "2 3 C. Getting started", "2 3 D. Nothing placed",
                                                      "1 4 Tarvix User Manual: B. été", "2 4 B. été"}));
    EXPECT_EQ(both.labels, (std::vector<std::string>{"1-1", "1-2", "3-1", "2-1"}));
}

TEST_F(PdfNavigation, TheTitleIsTheOnePrintoutsOrTheManualsAndTheCreatorTheProgram) {
    marked_printout one;
    one.title = "Tarvix User Manual: \x82t\x82";
    one.bytes = "a\r\n";
    marked_printout other;
    other.bytes = "b\r\n";
    struct {
        const char* what;
        std::vector<const marked_printout*> printouts;
        const char* title;
    } cases[] = {
        {"one printout", {&one}, "Tarvix User Manual: été\n"},
        {"several", {&one, &other}, "Tarvix User Manual\n"},
    };
    for (const auto& c : cases) {
        std::string path = render(c.printouts);
        EXPECT_EQ(info(path, "Title"), c.title) << c.what;
        // TARVIX_VERSION has to be a string literal, since it is joined to its neighbours at
        // compile time.
        EXPECT_EQ(info(path, "Creator"), "tarvix-manual " TARVIX_VERSION "\n") << c.what;
    }
}

}  // namespace
