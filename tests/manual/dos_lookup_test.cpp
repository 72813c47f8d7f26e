// The DOS lookup over a source: one table of trees, names and answers, run
// over a source held in memory (here), and over the same trees on disk and
// in a ZIP (tests/platform/sources), which must answer alike.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "manual/dos_lookup.h"
#include "manual/dos_lookup_cases.h"
#include "pc/code_page.h"
#include "support/memory_source.h"

namespace {

TEST(DosLookup, EveryCaseOverASourceInMemory) {
    for (const dos_lookup_case& c : DOS_LOOKUP_CASES) {
        SCOPED_TRACE(c.what);
        manual_source source = memory_source_open(c.tree);
        EXPECT_EQ(dos_lookup_answer(source, c.name), c.answer);
        // A source is closed through its own table with the state it holds, one close for each
        // open. The check above is an EXPECT, which goes on after a failure, so this line is still
        // reached.
        source.table->close(source.state);
    }
}

// Without opening, the same file is found (what planning and finding the
// manual's directory use), and nothing is opened.
TEST(DosLookup, FindingWithoutOpeningFindsTheSame) {
    for (const dos_lookup_case& c : DOS_LOOKUP_CASES) {
        SCOPED_TRACE(c.what);
        manual_source source = memory_source_open(c.tree);
        manual_file file;
        bool found = dos_find(source, c.name, &file);
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the answer begins with "opens ". A row answering "missing" must make dos_find
        // return false.
        EXPECT_EQ(found, c.answer.rfind("opens ", 0) == 0);
        EXPECT_EQ(file.member, nullptr);
        if (found) {
            // The path lies between "opens ", six characters, and the first comma. In "opens
            // ONE/A.TXT, case" the comma is at 15, so nine characters are taken, "ONE/A.TXT". A
            // path in the table must therefore hold no comma itself.
            EXPECT_EQ(c.answer.substr(6, c.answer.find(',') - 6), file.path);
        }
        source.table->close(source.state);
    }
}

TEST(DosLookup, DirectoriesAreFoundByTheSameSteps) {
    // No node here is a directory: ONE and DOCUMENT/TWO exist only as the leading parts of file
    // paths.
    const std::vector<memory_node> tree = {
        {MEMORY_FILE, "ONE/MANUAL.INF", ""},
        {MEMORY_FILE, "DOCUMENT/TWO/MANUAL.INF", ""},
        {MEMORY_FILE, "FILE.TXT", ""},
        {MEMORY_LINK, "ALIAS", "ONE"},
        {MEMORY_LINK, "OUT", "../x"},
    };
    struct row {
        const char* path;
        const char* answer;  // the directory found, or why none
    };
    // "documentation\two" needs three steps at once: the backslash parts the names,
    // "documentation" is cut to its first eight letters, and case is ignored. A link answers with
    // its own path, ALIAS, and not with its target ONE.
    const row rows[] = {
        {"ONE", "ONE"},
        {"one", "ONE"},
        {"documentation\\two", "DOCUMENT/TWO"},
        {"alias", "ALIAS"},
        {"file.txt", "Not a directory"},
        {"three", "missing"},
        {"out", "refused: a link leading outside the manual's directory"},
    };
    manual_source source = memory_source_open(tree);
    for (const row& r : rows) {
        SCOPED_TRACE(r.path);
        std::string directory;
        failure failed;
        bool found = dos_find_directory(source, r.path, &directory, &failed);
        // One column serves both outcomes, so the failure is put into words only when nothing was
        // found.
        EXPECT_EQ(found ? directory : std::string(format_failure(failed).text), r.answer);
    }
    source.table->close(source.state);
}

TEST(DosLookup, NamesCompareAsDosComparesThem) {
    struct row {
        const char* wanted;
        const char* entry;
        bool same;
    };
    // Dots and blanks at the end of a name don't count, yet "..." doesn't match the empty name
    // they would leave. Bytes above ASCII must be equal here: \x82 matches \x82 but not its
    // capital \x90.
    const row rows[] = {
        {"chap1.txt", "CHAP1.TXT", true},   {"CHAP1.TXT. ", "chap1.txt", true}, {"chap1", "chap1.", true},
        {"chap1", "chap12", false},         {"...", "", false},                 {"caf\x82", "CAF\x82", true},
        {"caf\x82", "CAF\x90", false},      {"a b", "A B  ", true},
    };
    for (const row& r : rows) EXPECT_EQ(same_dos_name(r.wanted, r.entry), r.same) << r.wanted << " | " << r.entry;
    struct cut {
        const char* name;
        const char* cut;
    };
    // The name keeps eight bytes and the extension three, so nine \x82 before ".txt" become eight.
    // A name already short enough stays whole, even with two dots as in "a.b.c".
    const cut cuts[] = {
        {"introduction.text", "introduc.tex"}, {"readme", "readme"},  {"averylongname", "averylon"},
        {"a.b.c", "a.b.c"},                    {"notes. . ", "notes"}, {"\x82\x82\x82\x82\x82\x82\x82\x82\x82.txt", "\x82\x82\x82\x82\x82\x82\x82\x82.txt"},
    };
    for (const cut& c : cuts) EXPECT_EQ(cut_to_83(c.name), c.cut) << c.name;
}

}  // namespace

namespace {

// With a national code page: its own letters' case ignored, and names on disk
// in UTF-8 (as an unpacking leaves them) found as the page's names.
TEST(DosLookup, NamesInANationalCodePage) {
    struct row {
        const char* what;
        int page;
        std::vector<memory_node> tree;
        const char* name;
        std::string answer;
    };
    // The literals are split after a hex escape because B and E are hex digits too: "\x9CBER"
    // would be read as one escape running on into the name.
    const row rows[] = {
        {"850: the catalogue's ÜBER.TXT, the disk's UTF-8", 850, {dos_file("\xC3\x9C" "BER.TXT")}, "\x9A" "BER.TXT",
         "opens \xC3\x9C" "BER.TXT, decoded"},
        {"850: über.txt for the UTF-8 ÜBER.TXT", 850, {dos_file("\xC3\x9C" "BER.TXT")}, "\x81" "ber.txt",
         "opens \xC3\x9C" "BER.TXT, case decoded"},
        {"850: über.txt for the page's own ÜBER.TXT", 850, {dos_file("\x9A" "BER.TXT")}, "\x81" "ber.txt",
         "opens \x9A" "BER.TXT, case"},
        {"437: the UTF-8 name is not decoded", 437, {dos_file("\xC3\x9C" "BER.TXT")}, "\x9A" "BER.TXT", "missing"},
        {"437: ü and Ü are a pair of 437 but not of a DOS name", 437, {dos_file("\x9A" "BER.TXT")},
         "\x81" "ber.txt", "missing"},
        {"866: a Cyrillic directory and file in UTF-8", 866,
         {dos_file("\xD0\x93\xD0\x9B\xD0\x90\xD0\x92\xD0\xAB/\xD0\x9E\xD0\x94\xD0\x98\xD0\x9D.TXT")},  // ГЛАВЫ/ОДИН.TXT
         "\xA3\xAB\xA0\xA2\xEB\\\xAE\xA4\xA8\xAD.txt",                                                // главы\один.txt
         "opens \xD0\x93\xD0\x9B\xD0\x90\xD0\x92\xD0\xAB/\xD0\x9E\xD0\x94\xD0\x98\xD0\x9D.TXT, backslash case decoded"},
        {"866: the page's name before the decoded one", 866,
         {dos_file("\x8E\x84\x88\x8D.TXT"), dos_file("\xD0\x9E\xD0\x94\xD0\x98\xD0\x9D.TXT")}, "\xAE\xA4\xA8\xAD.TXT",
         "opens \x8E\x84\x88\x8D.TXT, case"},
        {"866: a name on disk that is not UTF-8 is no decoded match", 866, {dos_file("\xFF\xFE.TXT")}, "\xA0.TXT",
         "missing"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The selected page outlasts this call, so it is set before the lookup and put back to 437
        // at the end of each row. Otherwise later rows and tests would compare names by the wrong
        // page.
        code_page_select(r.page);
        manual_source source = memory_source_open(r.tree);
        EXPECT_EQ(dos_lookup_answer(source, r.name), r.answer);
        source.table->close(source.state);
        code_page_select(437);
    }
}

}  // namespace
