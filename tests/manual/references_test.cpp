// Finding a manual's references to itself: one row per way a line points at a
// page or a chapter, and the words that look like one and are not.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "manual/chapter_model.h"
#include "manual/references.h"
#include "platform/heap/heap.h"

namespace {

// A chapter's text cut into lines as loading cuts it.
struct loaded_chapter {
    // Zeroed first, so the model holds no stray values before loading fills it.
    chapter_model model{};
    explicit loaded_chapter(const std::string& file) {
        // The extra byte is for the closing NUL, which c_str() supplies and the copy below takes
        // along. The buffer is handed to the model and not freed here; chapter_free in the
        // destructor is the one release.
        char* text = static_cast<char*>(heap_alloc(file.size() + 1));
        std::memcpy(text, file.c_str(), file.size() + 1);
        // An EXPECT, since a fatal assertion returns from its function and can't be used in a
        // constructor.
        EXPECT_TRUE(chapter_from_text(&model, text));
    }
    ~loaded_chapter() { chapter_free(&model); }
};

// Chapter A carries 4-1 to 4-5, 4-12 and A-3; chapter B carries 4-12 again,
// B-1 and a page labelled 12; chapter C carries B-1 again; chapter D could
// not be read.
struct example_manual {
    // The chapters are declared before pages, which is given the addresses of their models.
    // Members are destroyed in reverse order, so pages goes first and its models outlive it. The
    // lone P that ends this text is a page with an empty label, which gets no anchor.
    loaded_chapter a{" one\nP4-1\nP4-2\nP4-3\nP4-4\nP4-5\n two\nP4-12\nPA-3\nP\n"};
    loaded_chapter b{" three\nP4-12\nPB-1\nP12\n"};
    loaded_chapter c{"PB-1\n"};
    manual_pages pages;
    // The order of these calls numbers the chapters from 0, and the anchors A, B and C follow that
    // number. The title "Appendix B" is thus chapter A, which shows that the letter comes from the
    // place in the manual and not from the title.
    example_manual() {
        manual_pages_add(&pages, "Appendix B: Keyboard reference", &a.model);
        manual_pages_add(&pages, "Getting started", &b.model);
        manual_pages_add(&pages, "Gamma", &c.model);
        manual_pages_add(&pages, "Index", nullptr);
    }
};

// Each reference as "text>anchor", each broken one as "!text".
std::string read_references(const manual_pages& pages, int chapter, const std::string& line) {
    std::vector<reference> found;
    std::vector<broken_reference> broken;
    // Positions are byte offsets with the end exclusive: in "see page 4-12." the label begins at 9
    // and ends at 13, so four bytes are cut out.
    find_references(pages, chapter, line.data(), line.size(), &found, &broken);
    std::string out;
    for (const reference& r : found) {
        if (!out.empty()) out += " ";
        out += line.substr(r.begin, r.end - r.begin) + ">" + reference_anchor(pages, r);
    }
    // Broken references come after all the good ones, whatever their order in the line. A line
    // with neither gives an empty string.
    for (const broken_reference& r : broken) {
        if (!out.empty()) out += " ";
        out += "!" + line.substr(r.begin, r.end - r.begin);
    }
    return out;
}

struct row {
    // The chapter is the one the line stands in. It decides between pages that share a label: 4-12
    // read from chapter 1 leads to that chapter's own page-4-12__2, and from chapter 0 to
    // page-4-12.
    const char* what;
    int chapter;
    const char* line;
    const char* expected;
};

// How sure the words around a label are decides what is taken. After "page" a label of digits
// alone counts and one that no page carries is told as broken, while "see 12" and "part 4-12" give
// nothing. A range links its two ends only: "4-2 to 4-5" says nothing of 4-3 and 4-4.
const row ROWS[] = {
    {"index line with one label", 0, "Backup ........ 4-2", "4-2>page-4-2"},
    {"index line with several labels", 0, "  Backup .......... 4-2, 4-5,A-3", "4-2>page-4-2 4-5>page-4-5 A-3>page-A-3"},
    {"index line with a leader of blanks", 0, "Printing        4-3", "4-3>page-4-3"},
    {"index line's leader runs into the label", 0, "Printing.......4-3", "4-3>page-4-3"},
    {"one blank is no leader", 0, "Printing 4-3", ""},
    {"a leader with no text before it", 0, "   ......... 4-3", ""},
    {"index line with a label no page carries", 0, "Backup ........ 4-2, 4-13", "4-2>page-4-2 !4-13"},
    {"see page", 0, "For more, see page 4-12.", "4-12>page-4-12"},
    {"page words in either case", 0, "PAGE 4-1, Page 4-2, pAgE 4-3", "4-1>page-4-1 4-2>page-4-2 4-3>page-4-3"},
    {"pages joined by and", 0, "pages 4-2 and 4-3", "4-2>page-4-2 4-3>page-4-3"},
    {"pages joined by commas and and", 0, "pages 4-1, 4-2, and 4-3", "4-1>page-4-1 4-2>page-4-2 4-3>page-4-3"},
    {"pp. with a range", 0, "pp. 4-2 to 4-5", "4-2>page-4-2 4-5>page-4-5"},
    {"p. with one page", 0, "(p. 4-4)", "4-4>page-4-4"},
    {"the end of a sentence", 0, "It is on page 4-12.", "4-12>page-4-12"},
    {"see in brackets", 0, "Keys differ (see 4-12).", "4-12>page-4-12"},
    {"on a label with a letter", 0, "described on A-3, and so on", "A-3>page-A-3"},
    {"see with an all-digit label", 1, "see 12 for the rest", ""},
    {"on with an all-digit label", 1, "it runs on 12 volts", ""},
    {"page with an all-digit label", 1, "on page 12", "12>page-12"},
    {"a part number", 0, "Order part 4-12 from the dealer", ""},
    {"a date after on", 0, "released on 12-4-1990", ""},
    {"a phone number after on", 0, "call us on 555-1234", ""},
    {"a label inside a longer word", 0, "see page4-12 or see x4-12 or page 4-12b", ""},
    {"a label no page carries after page", 0, "turn to page 4-13", "!4-13"},
    {"a label on two pages, from its own chapter", 1, "see page 4-12", "4-12>page-4-12__2"},
    {"a label on two pages, from another chapter", 0, "see page 4-12", "4-12>page-4-12"},
    {"a label two other chapters carry: the first in the manual", 0, "see B-1", "B-1>page-B-1"},
    {"a label two chapters carry, one of them its own", 2, "see B-1", "B-1>page-B-1__2"},
    {"a chapter named up to its colon", 1, "described in Appendix B, at the end", "Appendix B>A"},
    {"a chapter named by its whole title", 0, "Read GETTING STARTED first.", "GETTING STARTED>B"},
    {"a chapter name inside longer words", 0, "appendix beta; getting startedness", ""},
    {"an empty label is no label", 0, "see page  and more", ""},
    {"a list ends at a word that is no label", 0, "pages 4-1 and more 4-2", "4-1>page-4-1"},
};

TEST(References, FoundByEachRule) {
    example_manual manual;
    for (const row& r : ROWS) {
        EXPECT_EQ(read_references(manual.pages, r.chapter, r.line), r.expected) << r.what << ": " << r.line;
    }
}

TEST(References, AnchorsAreTheWebPageIds) {
    example_manual manual;
    // The document's pages in order, a label carried again getting its count.
    std::vector<std::string> anchors;
    // The pages of all chapters stand in one list, in the order the chapters were added.
    for (const labelled_page& page : manual.pages.pages) anchors.push_back(page.anchor);
    std::vector<std::string> expected = {"page-4-1", "page-4-2", "page-4-3", "page-4-4", "page-4-5",
                                         "page-4-12", "page-A-3", "page-4-12__2", "page-B-1", "page-12", "page-B-1__2"};
    EXPECT_EQ(anchors, expected);
    // Bytes that can't stand in the anchor become an underscore and two hex digits, so the blank
    // gives _20 and \xE9 gives _E9. A count of 1 adds no ending; a count of 3 adds __3.
    EXPECT_EQ(page_anchor("a b<\xE9", 1), "page-a_20b_3C_E9");
    EXPECT_EQ(page_anchor("4.12", 3), "page-4.12__3");
    EXPECT_EQ(chapter_anchor(2), "C");
}

TEST(References, NoLabelsNoPageReferences) {
    manual_pages pages;
    manual_pages_add(&pages, "Introduction", nullptr);
    // The line fits two rules, "see page" and a leader of dots, but where the manual has no labels
    // at all, 4-12 isn't even told as broken.
    EXPECT_EQ(read_references(pages, 0, "see page 4-12; Backup ..... 4-12"), "");
    // A chapter is still found by its title when it has no model.
    EXPECT_EQ(read_references(pages, 0, "the introduction"), "introduction>A");
}

}  // namespace
