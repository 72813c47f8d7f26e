// The incremental update that gives a PDF its opening and a label tree from
// page index 0: what it writes for the sheets' labels, that its offsets land
// on what they name, however cairo's output was cut into writes, and the
// outputs it leaves alone. (The rendered PDF is read back in
// pdf_navigation_test.cpp.)
#include "pdf/pdf_opening.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// An output as cairo 1.16 ends one: objects, the catalogue, a classic table.
std::string cairo_like(const std::string& catalogue_keys, bool with_info = true) {
    std::string out = "%PDF-1.5\n%\xb5\xed\xae\xfb\n";
    std::vector<size_t> offsets;
    offsets.push_back(out.size());
    out += "1 0 obj\n<< /Type /Pages /Kids [ 2 0 R ] /Count 1 >>\nendobj\n";
    offsets.push_back(out.size());
    out += "2 0 obj\n<< /Type /Page /Parent 1 0 R >>\nendobj\n";
    offsets.push_back(out.size());
    out += "3 0 obj\n<< /Title (x) >>\nendobj\n";
    offsets.push_back(out.size());
    out += "4 0 obj\n<< /Type /Catalog\n   /Pages 1 0 R\n" + catalogue_keys + ">>\nendobj\n";
    size_t xref = out.size();
    out += "xref\n0 5\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += std::string("trailer\n<< /Size 5\n   /Root 4 0 R\n") + (with_info ? "   /Info 3 0 R\n" : "") +
           ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

pdf_tail fed(const std::string& output, size_t chunk) {
    pdf_tail tail;
    for (size_t at = 0; at < output.size(); at += chunk) {
        size_t length = std::min(chunk, output.size() - at);
        pdf_tail_keep(&tail, reinterpret_cast<const unsigned char*>(output.data() + at), length);
    }
    return tail;
}

// The object an xref line of the update points at, as "N 0 obj".
std::string object_at(const std::string& file, size_t offset) {
    return file.substr(offset, file.find('\n', offset) - offset);
}

TEST(PdfOpening, TheLabelTreeHasPageZeroAndEachLabelledSheet) {
    struct {
        const char* what;
        std::vector<std::string> labels;
        std::string numbers;
    } cases[] = {
        {"no label at all: plain numbers from 0", {"", ""}, "   0 << /S /D /St 1 >>\n"},
        {"no sheet", {}, "   0 << /S /D >>\n"},
        {"labels from the first sheet", {"1-1", "1-2"}, "   0 << /P (1-1) >>\n   1 << /P (1-2) >>\n"},
        {"a first sheet without a label, then a manual page over two sheets, then plain numbers",
         {"", "4-1", "4-1", "", "", "4-2"},
         "   0 << /S /D /St 1 >>\n   1 << /P (4-1) >>\n   2 << /P (4-1) >>\n   3 << /S /D /St 4 >>\n"
         "   5 << /P (4-2) >>\n"},
        {"plain-number labels", {"1", "2", "3"}, "   0 << /P (1) >>\n   1 << /P (2) >>\n   2 << /P (3) >>\n"},
        {"parentheses and backslashes escaped", {"(a)\\"}, "   0 << /P (\\(a\\)\\\\) >>\n"},
        {"code page 437 glyphs as UTF-16", {"\x82t\x82", "\x01"},
         "   0 << /P <FEFF00E9007400E9> >>\n   1 << /P <FEFF263A> >>\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pdf_label_numbers(c.labels), c.numbers) << c.what;
    }
}

TEST(PdfOpening, TheUpdateReplacesTheCatalogueAndChainsToCairosTable) {
    const std::string keys = "   /Outlines 3 0 R\n   /PageLabels 9 0 R\n";
    std::string output = cairo_like(keys);
    std::string whole = pdf_opening_update(fed(output, output.size()), {"", "A-1"});
    ASSERT_FALSE(whole.empty());
    // However the output came in writes (the catalogue cut in any place), the same update.
    for (size_t chunk : {1u, 7u, 64u, 4096u}) {
        EXPECT_EQ(pdf_opening_update(fed(output, chunk), {"", "A-1"}), whole) << chunk;
    }
    std::string file = output + whole;
    // The new catalogue keeps cairo's entries, drops its label tree, and opens on the outline.
    size_t catalogue = whole.find("4 0 obj\n");
    ASSERT_NE(catalogue, std::string::npos);
    std::string dictionary = whole.substr(catalogue, whole.find("endobj", catalogue) - catalogue);
    EXPECT_NE(dictionary.find("/Type /Catalog"), std::string::npos);
    EXPECT_NE(dictionary.find("/Pages 1 0 R"), std::string::npos);
    EXPECT_NE(dictionary.find("/Outlines 3 0 R"), std::string::npos);
    EXPECT_EQ(dictionary.find("/PageLabels 9 0 R"), std::string::npos);
    EXPECT_NE(dictionary.find("/PageLabels 5 0 R"), std::string::npos);
    EXPECT_NE(dictionary.find("/PageMode /UseOutlines"), std::string::npos);
    EXPECT_NE(dictionary.find("/ViewerPreferences << /DisplayDocTitle true >>"), std::string::npos);
    EXPECT_NE(whole.find("5 0 obj\n<< /Nums [\n   0 << /S /D /St 1 >>\n   1 << /P (A-1) >>\n   ]"),
              std::string::npos);
    // The table's entries and startxref land on what they name; the trailer chains to cairo's table.
    size_t xref = std::strtoul(file.c_str() + file.rfind("startxref\n") + 10, nullptr, 10);
    EXPECT_EQ(file.compare(xref, 10, "xref\n4 1\n0"), 0);
    size_t first = std::strtoul(file.c_str() + xref + 9, nullptr, 10);
    size_t second = std::strtoul(file.c_str() + xref + 9 + 20 + 4, nullptr, 10);
    EXPECT_EQ(object_at(file, first), "4 0 obj");
    EXPECT_EQ(object_at(file, second), "5 0 obj");
    EXPECT_NE(whole.find("trailer\n<< /Size 6\n   /Root 4 0 R\n   /Info 3 0 R\n   /Prev " +
                         std::to_string(output.find("\nxref\n") + 1) + "\n>>"),
              std::string::npos);
    EXPECT_EQ(whole.substr(whole.size() - 6), "%%EOF\n");
}

TEST(PdfOpening, WithoutAnOutlineTheTitleStillShows) {
    std::string output = cairo_like("", false);
    std::string update = pdf_opening_update(fed(output, 100), {"x"});
    EXPECT_EQ(update.find("/PageMode"), std::string::npos);
    EXPECT_NE(update.find("/DisplayDocTitle true"), std::string::npos);
    EXPECT_EQ(update.find("/Info"), std::string::npos);
}

TEST(PdfOpening, OutputsItCannotReadAreLeftAsTheyAre) {
    std::string classic = cairo_like("");
    std::string stream_xref = classic.substr(0, classic.find("xref\n")) +
                              "5 0 obj\n<< /Type /XRef /Size 6 /Root 4 0 R >>\nstream\nendstream\nendobj\n"
                              "startxref\n123\n%%EOF\n";
    std::string other_root = classic;
    other_root.replace(other_root.find("/Root 4 0 R"), 11, "/Root 2 0 R");
    std::string no_catalogue = classic;
    no_catalogue.replace(no_catalogue.find("/Type /Catalog"), 14, "/Type /Catalug");
    struct {
        const char* what;
        std::string output;
    } cases[] = {
        {"a cross-reference stream", stream_xref},
        {"a trailer naming another root", other_root},
        {"no catalogue", no_catalogue},
        {"cut short before its trailer", classic.substr(0, classic.find("trailer"))},
        {"nothing", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pdf_opening_update(fed(c.output, 10), {"1"}), "") << c.what;
    }
}

TEST(PdfOpening, OnlyTheLastBytesAndTheCatalogueAreKept) {
    std::string output = cairo_like("   /Outlines 3 0 R\n");
    // A long run of objects after the catalogue, as a big table would be.
    output.insert(output.find("xref\n"), std::string(200000, ' ') + "\n");
    size_t xref = output.find("xref\n");
    output.replace(output.rfind("startxref\n") + 10, output.size(), std::to_string(xref) + "\n%%EOF\n");
    pdf_tail tail = fed(output, 512);
    EXPECT_LT(tail.bytes.size(), 10000u);
    EXPECT_EQ(tail.total, output.size());
    EXPECT_NE(pdf_opening_update(tail, {"1"}).find("/Outlines 3 0 R"), std::string::npos);
}

}  // namespace
