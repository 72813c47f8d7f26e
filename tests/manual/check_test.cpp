// --check: one small manual per finding, with the exact report and exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "manual/chapter_model.h"
#include "manual/check.h"
#include "pc/printer_page.h"
#include "manual/manual_files.h"
#include "platform/system_calls/system_calls.h"
#include "print/print_lines.h"
#include "support/test_support.h"

namespace {

using files = std::vector<std::pair<std::string, std::string>>;

// One manual to write, check and compare. The test writes the files into a directory of their own,
// runs the check there and compares the whole report byte for byte, so wording, order of findings
// and the closing summary are all fixed by the table.
struct check_case {
    const char* what;
    files manual;  // name and bytes of each file
    std::string report;
    // 0 when check_manual returns true and 1 when it returns false. Cases with notes alone expect
    // 0; a single warning or error is enough for 1.
    int status;
};

// The summary is printed even when nothing was found, so a clean manual does not give an empty
// report.
constexpr char CLEAN[] = "0 errors, 0 warnings, 0 notes\n";
// Tail shared by the errors for chapters that cannot be opened. It begins with the colon because
// each case joins it straight onto the reason, as in "missing" or "refused: a drive prefix". A
// catalogue that cannot be opened and a chapter whose read fails have endings of their own.
constexpr char CANNOT_ACCESS[] = ": the reader shows \"Cannot access chapter.\" and prints nothing for it\n";
// One catalogue entry: a line with the file name, then a line with the title. It holds no END, so
// cases can append more entries, END or a Ctrl-Z. These strings must stay above CHECK_CASES:
// objects in one source file are constructed in order of definition, and the table's initializers
// read them.
const std::string A_TITLE = "A.TXT\nAlpha\n";
// The leading blank is the line code and Hello is the text. With a code, a shown line and a line
// end, this chapter adds no finding of its own to a case about something else.
const std::string A_TEXT = " Hello\n";
// The shortest catalogue line that gets cut, one over 48. The cut falls after the 49th character,
// so the rest is an empty line, which then counts as the next file name and shifts the pairs after
// it.
const std::string FORTY_NINE(49, 'n');
// One character over the 75 the screen shows. The line code in front is not counted, so a blank
// and 75 letters give no warning while a blank and these 76 do.
const std::string SEVENTY_SIX(76, 't');

// Findings about the catalogue come before those about the chapters' text. Texts holding a byte 0
// are built with an explicit length, because a std::string made from a plain literal stops at the
// first one. Where a report joins literals with constants, one operand has to be a std::string,
// since two character arrays cannot be added.
const check_case CHECK_CASES[] = {
    {"a clean manual",
     {{"MANUAL.INF", A_TITLE + "END\n"}, {"A.TXT", " Hello\nPp. 1\nHHidden\nBBright\nCAccent\n"}},
     CLEAN,
     0},
    {"references to labels no page carries, in any chapter; those to labels carried are no finding",
     {{"MANUAL.INF", A_TITLE + "B.TXT\nBeta\nEND\n"},
      {"A.TXT", " see page 4-2 and 4-13\nP4-1\nHIndex ...... 4-99\n pp. 4-1 to 4-3\nP4-2\n"},
      {"B.TXT", " Backup ........ 4-1, 5-1\n see 12, call 555-1234\nP5-2\n"}},
     "A.TXT:1: warning: reference to page 4-13, which no page carries\n"
     "A.TXT:4: warning: reference to page 4-3, which no page carries\n"
     "B.TXT:1: warning: reference to page 5-1, which no page carries\n"
     "0 errors, 3 warnings, 0 notes\n",
     1},
    {"text after END is not read",
     {{"MANUAL.INF", A_TITLE + "END\n" + std::string(60, 'x') + "\n\x1a tail"}, {"A.TXT", A_TEXT}},
     CLEAN,
     0},
    {"carriage returns inside lines: a file converted to DOS twice",
     {{"MANUAL.INF", A_TITLE + "END\n"}, {"A.TXT", " text\r\r\n CR\rthen\n HHidden\r\nHhidden\rCR\n"}},
     "A.TXT:1: warning: carriage return at column 6: the screen shows only what follows it, from the row's start "
     "(a blank row when nothing does); on paper what follows overprints the line\n"
     "A.TXT:2: warning: carriage return at column 4: the screen shows only what follows it, from the row's start "
     "(a blank row when nothing does); on paper what follows overprints the line\n"
     "0 errors, 2 warnings, 0 notes\n",
     1},
    {"a catalogue that cannot be opened",
     {{"MANUAL.TXT", A_TITLE}},
     "MANUAL.INF: error: the catalogue cannot be opened: missing: the reader stops with \"Cannot read manual "
     "information file\"\n1 error, 0 warnings, 0 notes\n",
     1},
    {"a catalogue found through case",
     {{"manual.inf", A_TITLE}, {"A.TXT", A_TEXT}},
     "manual.inf: note: the catalogue MANUAL.INF found as \"manual.inf\" (case ignored): "
     "the reader opens that file\n0 errors, 0 warnings, 1 note\n",
     0},
    {"a missing chapter",
     {{"MANUAL.INF", A_TITLE}},
     std::string("MANUAL.INF:1: error: chapter A \"A.TXT\" cannot be opened: missing") + CANNOT_ACCESS +
         "1 error, 0 warnings, 0 notes\n",
     1},
    {"refused names",
     {{"MANUAL.INF", "/etc/passwd\nA\nC:\\A.TXT\nB\n..\\A.TXT\nC\nEND\n"}, {"A.TXT", A_TEXT}},
     std::string("MANUAL.INF:1: error: chapter A \"/etc/passwd\" cannot be opened: refused: an absolute name") +
         CANNOT_ACCESS + "MANUAL.INF:3: error: chapter B \"C:\\A.TXT\" cannot be opened: refused: a drive prefix" +
         CANNOT_ACCESS + "MANUAL.INF:5: error: chapter C \"..\\A.TXT\" cannot be opened: refused: a '..' component" +
         CANNOT_ACCESS + "3 errors, 0 warnings, 0 notes\n",
     1},
    {"names found through the DOS steps",
     {{"MANUAL.INF", "docs\\a.txt\nA\nDOCS\\B.TXT\nB\nintroduction.txt\nC\nD.TXT. \nD\n"},
      {"docs/a.txt", A_TEXT},
      {"docs/b.txt", A_TEXT},
      {"INTRODUC.TXT", A_TEXT},
      {"D.TXT", A_TEXT}},
     "MANUAL.INF:1: note: chapter A \"docs\\a.txt\" found as \"docs/a.txt\" (backslashes read as '/'): the reader "
     "opens that file\n"
     "MANUAL.INF:3: note: chapter B \"DOCS\\B.TXT\" found as \"docs/b.txt\" (backslashes read as '/', case "
     "ignored): the reader opens that file\n"
     "MANUAL.INF:5: note: chapter C \"introduction.txt\" found as \"INTRODUC.TXT\" (case ignored, cut to 8.3): the "
     "reader opens that file\n"
     "MANUAL.INF:7: note: chapter D \"D.TXT. \" found as \"D.TXT\" (trailing blanks and dots ignored): the reader "
     "opens that file\n"
     "0 errors, 0 warnings, 4 notes\n",
     0},
    {"a catalogue line of 49 characters",
     {{"MANUAL.INF", "A.TXT\n" + FORTY_NINE + "\nB.TXT\nBeta\n"}, {"A.TXT", A_TEXT}, {"B.TXT", A_TEXT}},
     "MANUAL.INF:2: warning: line of 49 characters is over 48: the reader cuts it after the 49th and reads the rest "
     "as a line of its own: title of chapter A \"" + FORTY_NINE +
         "\", file name of chapter B \"\"; every later name/title pair shifts by one line\n"
         "MANUAL.INF:2: error: chapter B \"\" cannot be opened: missing" +
         CANNOT_ACCESS +
         "MANUAL.INF:4: warning: odd number of catalogue lines: the last file name, \"Beta\", has no title line: the "
         "reader shows the file name as the title of chapter C\n"
         "MANUAL.INF:4: error: chapter C \"Beta\" cannot be opened: missing" +
         CANNOT_ACCESS + "2 errors, 2 warnings, 0 notes\n",
     1},
    {"a catalogue line cut twice keeps the pairing",
     {{"MANUAL.INF", "A.TXT\n" + FORTY_NINE + std::string(49, 'm') + "\n"}, {"A.TXT", A_TEXT}},
     "MANUAL.INF:2: warning: line of 98 characters is over 48: the reader cuts it after the 49th and reads the rest "
     "as a line of its own: title of chapter A \"" +
         FORTY_NINE + "\", file name of chapter B \"" + std::string(49, 'm') +
         "\", title of chapter B \"\"\n"
         "MANUAL.INF:2: error: chapter B \"" +
         std::string(49, 'm') + "\" cannot be opened: missing" + CANNOT_ACCESS + "1 error, 1 warning, 0 notes\n",
     1},
    {"an odd number of catalogue lines",
     {{"MANUAL.INF", A_TITLE + "A.TXT"}, {"A.TXT", A_TEXT}},
     "MANUAL.INF:3: warning: odd number of catalogue lines: the last file name, \"A.TXT\", has no title line: the "
     "reader shows the file name as the title of chapter B\n"
     "0 errors, 1 warning, 0 notes\n",
     1},
    {"entries past the fifteenth",
     {{"MANUAL.INF",
       [] {
           std::string catalogue;
           for (int i = 0; i < 17; ++i) catalogue += A_TITLE;
           return catalogue;
       }()},
      {"A.TXT", A_TEXT}},
     "MANUAL.INF:31: warning: 2 entries after the 15th: the reader ignores them and shows the first 15 chapters\n"
     "0 errors, 1 warning, 0 notes\n",
     1},
    {"text after a Ctrl-Z in the catalogue",
     {{"MANUAL.INF", A_TITLE + "\x1a" + "B.TXT\nBeta\n"}, {"A.TXT", A_TEXT}},
     "MANUAL.INF:3: warning: text after the Ctrl-Z byte: the reader stops reading the catalogue at the Ctrl-Z\n"
     "0 errors, 1 warning, 0 notes\n",
     1},
    {"a Ctrl-Z that ends a file is no finding",
     {{"MANUAL.INF", A_TITLE + "\x1a"}, {"A.TXT", A_TEXT + "\x1a"}},
     CLEAN,
     0},
    {"text after a Ctrl-Z in a chapter",
     {{"MANUAL.INF", A_TITLE}, {"A.TXT", " one\n two\x1a three\n"}},
     "A.TXT:2: warning: text after the last line end: the reader drops \" two\"\n"
     "A.TXT:2: warning: text after the Ctrl-Z byte: the reader ignores everything from the Ctrl-Z on\n"
     "0 errors, 2 warnings, 0 notes\n",
     1},
    {"text after the last line end",
     {{"MANUAL.INF", A_TITLE}, {"A.TXT", " one\r\n two"}},
     "A.TXT:2: warning: text after the last line end: the reader drops \" two\"\n0 errors, 1 warning, 0 notes\n",
     1},
    {"shown lines over 75 characters; hidden and page-break lines are not shown",
     {{"MANUAL.INF", A_TITLE},
      {"A.TXT", " " + std::string(75, 't') + "\n " + SEVENTY_SIX + "\nB" + SEVENTY_SIX + "\nH" + SEVENTY_SIX + "\nP" +
                    SEVENTY_SIX + "\n"}},
     "A.TXT:2: warning: text of 76 characters is over 75: the screen shows the first 75; the printer gets it whole\n"
     "A.TXT:3: warning: text of 76 characters is over 75: the screen shows the first 75; the printer gets it whole\n"
     "A.TXT:5: warning: page label \"" +
         std::string(60, 't') + "...\" is over 6 characters: the screen shows \"tttttt\"\n" +
         "0 errors, 3 warnings, 0 notes\n",
     1},
    {"a page label over 6 characters",
     {{"MANUAL.INF", A_TITLE}, {"A.TXT", " x\nPPage 12\nPPage 9\n"}},
     "A.TXT:2: warning: page label \"Page 12\" is over 6 characters: the screen shows \"Page 1\"\n"
     "0 errors, 1 warning, 0 notes\n",
     1},
    {"a printed line over 132 columns",
     {{"MANUAL.INF", A_TITLE}, {"A.TXT", " x\nH" + std::string(126, 'h') + "\nH" + std::string(127, 'h') + "\n"}},
     "A.TXT:3: warning: printed line of 133 columns is over 132: it wraps on paper\n0 errors, 1 warning, 0 notes\n",
     1},
    // A page-break line is shown, as a rule.
    {"a chapter with no shown line",
     {{"MANUAL.INF", A_TITLE + "B.TXT\nBeta\nC.TXT\nGamma\n"}, {"A.TXT", "HHidden\nHMore\n"}, {"B.TXT", ""},
      {"C.TXT", "HHidden\nPp. 1\n"}},
     "A.TXT: warning: no line is shown: the reader shows an empty page\n"
     "B.TXT: warning: no line is shown: the reader shows an empty page\n"
     "0 errors, 2 warnings, 0 notes\n",
     1},
    {"other line codes and empty lines",
     {{"MANUAL.INF", A_TITLE}, {"A.TXT", " x\nhsmall h\n\n1\n\x1b[2J\n"}},
     "A.TXT:2: note: line code \"h\" is not H, P, B, C or a blank: the reader shows a plain line, without its first "
     "character\n"
     "A.TXT:3: note: empty line without a line code: the reader shows a blank row and prints six blanks\n"
     "A.TXT:4: note: line code \"1\" is not H, P, B, C or a blank: the reader shows a plain line, without its first "
     "character\n"
     "A.TXT:5: note: line code \"\u2190\" is not H, P, B, C or a blank: the reader shows a plain line, without its "
     "first character\n"
     "0 errors, 0 warnings, 4 notes\n",
     0},
    {"a file named twice is checked once",
     {{"MANUAL.INF", A_TITLE + "a.txt\nAgain\n"}, {"A.TXT", " x\nPpage 100\n"}},
     "MANUAL.INF:3: note: chapter B \"a.txt\" found as \"A.TXT\" (case ignored): the reader "
     "opens that file\n"
     "A.TXT:2: warning: page label \"page 100\" is over 6 characters: the screen shows \"page 1\"\n"
     "0 errors, 1 warning, 1 note\n",
     1},
    {"a byte 0 ends the chapter's text: the lines after it are dropped",
     {{"MANUAL.INF", A_TITLE}, {"A.TXT", std::string(" first\n\0\0\0\n second line\nP9\n", 27)}},
     "A.TXT:2: warning: a byte 0 at column 1: the reader's text of the chapter ends there: it drops this line and "
     "the 2 lines after it\n0 errors, 1 warning, 0 notes\n",
     1},
    {"a byte 0 inside a line drops that line too",
     {{"MANUAL.INF", A_TITLE}, {"A.TXT", std::string(" a\n b\0x\n c\n", 12)}},
     "A.TXT:2: warning: a byte 0 at column 3: the reader's text of the chapter ends there: it drops this line and "
     "the 1 line after it\n0 errors, 1 warning, 0 notes\n",
     1},
    {"a byte 0 in the last line",
     {{"MANUAL.INF", A_TITLE}, {"A.TXT", std::string(" a\n b\0\n", 7)}},
     "A.TXT:2: warning: a byte 0 at column 3: the reader's text of the chapter ends there: it drops this line\n"
     "0 errors, 1 warning, 0 notes\n",
     1},
    {"a byte 0 in a catalogue line",
     {{"MANUAL.INF", std::string("A.TXT\nAl\0pha\n", 13)}, {"A.TXT", A_TEXT}},
     "MANUAL.INF:2: warning: a byte 0 after 2 characters: the reader ends the title of chapter A there, as \"Al\", "
     "and drops the 4 characters from the byte 0 on\n0 errors, 1 warning, 0 notes\n",
     1},
    {"after 100 findings of a kind in a file, one line for the rest",
     {{"MANUAL.INF", A_TITLE},
      {"A.TXT",
       [] {
           std::string text;
           for (int i = 0; i < 103; ++i) text += "x\n";
           return text + "\n";
       }()}},
     [] {
         std::string report;
         for (int i = 1; i <= 100; ++i) {
             report += "A.TXT:" + std::to_string(i) +
                       ": note: line code \"x\" is not H, P, B, C or a blank: the reader shows a plain line, without "
                       "its first character\n";
         }
         return report +
                "A.TXT:104: note: empty line without a line code: the reader shows a blank row and prints six "
                "blanks\nA.TXT: note: ... and 3 more like this\n0 errors, 0 warnings, 104 notes\n";
     }(),
     0},
    {"file text goes out as glyphs",
     {{"MANUAL.INF", "\x1b]0;x\x07.TXT\nA\n"}},
     "MANUAL.INF:1: error: chapter A \"\u2190]0;x\u2022.TXT\" cannot be opened: missing" + std::string(CANNOT_ACCESS) +
         "1 error, 0 warnings, 0 notes\n",
     1},
};

// The report check_manual writes, and its status.
std::string report_of(const std::string& prefix, int* status) {
    // The check writes to a FILE*, so a temporary file collects the report; it is removed when
    // closed.
    FILE* out = std::tmpfile();
    // This text equals no expected report, so the caller's comparison fails and shows the cause.
    // The status keeps the caller's value.
    if (out == nullptr) return "(no temporary file)";
    *status = check_manual(prefix, out) ? 0 : 1;
    std::string report;
    // The stream was last written to, and C requires a repositioning before the same stream may be
    // read.
    std::rewind(out);
    // The result stays an int until it has been compared with EOF; as a char, a byte 0xFF could be
    // taken for the end. Reading byte by byte also keeps any byte 0 in the report.
    for (int c; (c = std::fgetc(out)) != EOF;) report.push_back(static_cast<char>(c));
    std::fclose(out);
    return report;
}

// The open manual directory is state shared by the whole program: tests open it with
// manual_dir_open, and check_manual gets only a prefix and an output stream, never the directory
// itself.
class CheckTest : public reader_test {
  protected:
    // GoogleTest runs this even after an ASSERT has ended the test early, so an open directory
    // does not reach the next test. The override replaces the base class's cleanup, which
    // therefore has to be called by name.
    void TearDown() override {
        manual_dir_close();
        reader_test::TearDown();
    }
};

// Writes a manual under a new directory, relative to the current one. The directory must not exist
// yet, so each call within a test needs its own name. ASSERT_EQ needs a function returning void,
// and a failure ends this helper, not the test that called it.
void write_manual(const std::string& base, const files& manual) {
    ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
    for (const auto& [name, bytes] : manual) {
        size_t slash = name.rfind('/');
        // The result is ignored on purpose: with docs/a.txt and docs/b.txt the second call finds
        // docs already there. Only one level is made, so a name such as a/b/c.txt would need its
        // outer directory first.
        if (slash != std::string::npos) mkdir((base + "/" + name.substr(0, slash)).c_str(), 0755);
        write_file(base + "/" + name, bytes);
    }
}

TEST_F(CheckTest, EachFindingWithItsExactReportAndStatus) {
    for (size_t i = 0; i < std::size(CHECK_CASES); ++i) {
        const check_case& c = CHECK_CASES[i];
        // Adds the case's description to each failure below, since the directory names m0, m1 and
        // so on say little and shift when a case is inserted.
        SCOPED_TRACE(c.what);
        std::string base = "m" + std::to_string(i);
        write_manual(base, c.manual);
        ASSERT_FALSE(failure_known(manual_dir_open(base.c_str())));
        // Neither of the two values report_of sets, so a run that never reached the check cannot
        // pass as success or failure.
        int status = -1;
        // With an empty prefix the report names files relative to the manual, without the
        // directory m0 or m1.
        EXPECT_EQ(report_of("", &status), c.report);
        EXPECT_EQ(status, c.status);
    }
}

// Catalogues far beyond the table: one warning for what the reader ignores, and
// a report of bounded size however large the file.
TEST_F(CheckTest, HugeCataloguesGiveABoundedReport) {
    const struct {
        const char* what;
        std::string catalogue;
        size_t lines;  // of the report, the summary included
        // The 100 MB line is cut into pieces of 49: 2,040,816 full ones and a rest of 16
        // characters, 2,040,817 lines in all. Paired as name and title they make 1,020,409
        // entries, the last without a title, and less the 15 shown that leaves 1,020,394. The
        // count proves that the catalogue is read to its end, though only 15 entries are kept.
        const char* past_table;
    } cases[] = {
        {"100 MB without a line end", std::string(100 * 1000 * 1000, 'x'), 18,
         "MANUAL.INF:1: warning: 1020394 entries after the 15th: the reader ignores them and shows the first 15 "
         "chapters\n"},
        {"a million lines", [] {
             std::string text;
             // 500,000 entries less 15 leave 499,985. Each names the existing A.TXT, so the report
             // is just this warning and the summary, 2 lines.
             for (int i = 0; i < 500 * 1000; ++i) text += "A.TXT\nAlpha\n";
             return text;
         }(),
         2,
         "MANUAL.INF:31: warning: 499985 entries after the 15th: the reader ignores them and shows the first 15 "
         "chapters\n"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        std::string base = "huge" + std::to_string(i);
        write_manual(base, {{"MANUAL.INF", cases[i].catalogue}, {"A.TXT", A_TEXT}});
        ASSERT_FALSE(failure_known(manual_dir_open(base.c_str())));
        int status = -1;
        std::string report = report_of("", &status);
        EXPECT_EQ(status, 1);
        // The limit does not grow with the catalogue: a report that quoted the 100 MB line whole,
        // or had a line for each ignored entry, would go far beyond it.
        EXPECT_LT(report.size(), 20000u);
        EXPECT_EQ(static_cast<size_t>(std::count(report.begin(), report.end(), '\n')), cases[i].lines) << report;
        // Only the warning about the ignored entries is compared word for word; the other lines
        // are covered by their number.
        EXPECT_NE(report.find(cases[i].past_table), std::string::npos) << report;
    }
}

TEST_F(CheckTest, PathsStartWithTheDirectoryAsGiven) {
    // b.txt is named in the catalogue but not written, and the second line of A.TXT is empty. That
    // gives one finding in the catalogue and one in a chapter, so the prefix is seen on both kinds
    // of path.
    write_manual("docs", {{"MANUAL.INF", A_TITLE + "b.txt\nBeta\n"}, {"A.TXT", " x\n\n"}});
    ASSERT_FALSE(failure_known(manual_dir_open("docs")));
    int status = -1;
    // The prefix is text put before the paths and does not choose the directory, which was opened
    // above. The name quoted inside a message, "b.txt", stays as the catalogue has it.
    EXPECT_EQ(report_of("docs/", &status),
              "docs/MANUAL.INF:3: error: chapter B \"b.txt\" cannot be opened: missing" + std::string(CANNOT_ACCESS) +
                  "docs/A.TXT:2: note: empty line without a line code: the reader shows a blank row and prints six "
                  "blanks\n"
                  "1 error, 0 warnings, 1 note\n");
    EXPECT_EQ(status, 1);
}

TEST_F(CheckTest, TheDirectoryAsTypedTheManualsNamesAsGlyphs) {
    // Byte 0x84 is a-umlaut in code page 437, so the report must show that letter in UTF-8. No
    // such file is written, which makes the name appear in an error.
    write_manual("m", {{"MANUAL.INF", "\x84.TXT\nA\n"}});
    ASSERT_FALSE(failure_known(manual_dir_open("m")));
    const struct {
        // The prefix is read as UTF-8, unlike the names in the manual: the two bytes C3 BC stay
        // one u-umlaut and are not turned into two code page 437 glyphs. An escape byte still
        // becomes a left arrow, so it cannot act on the terminal. The literal is split after \xbc
        // because the c that follows would be read as another hex digit.
        const char* prefix;
        const char* shown;
    } cases[] = {
        {"Handb\xc3\xbc"
         "cher/",
         "Handb\u00fccher/"},
        {"bad\x1b[0m/", "bad\u2190[0m/"},
    };
    for (const auto& c : cases) {
        int status = -1;
        EXPECT_EQ(report_of(c.prefix, &status), std::string(c.shown) +
                                                    "MANUAL.INF:1: error: chapter A \"\u00e4.TXT\" cannot be opened: "
                                                    "missing" +
                                                    CANNOT_ACCESS + "1 error, 0 warnings, 0 notes\n");
    }
}

TEST_F(CheckTest, ChaptersThatAreNotFilesOrLeadOutside) {
    write_manual("m", {{"MANUAL.INF", "dir\nA\nfifo\nB\nout.txt\nC\nEND\n"}});
    ASSERT_EQ(mkdir("m/dir", 0755), 0);
    // Opening a FIFO for reading normally waits for a writer, and there is none here. A check that
    // opened it like a plain file would hang instead of reporting it.
    ASSERT_EQ(mkfifo("m/fifo", 0644), 0);
    write_file("secret.txt", " secret\n");
    // A link's target is resolved from the directory holding the link, so this leads to the
    // secret.txt just written beside m. That file exists and is readable, so the refusal can only
    // come from where it lies.
    ASSERT_EQ(symlink("../secret.txt", "m/out.txt"), 0);
    ASSERT_FALSE(failure_known(manual_dir_open("m")));
    int status = -1;
    EXPECT_EQ(report_of("", &status),
              "MANUAL.INF:1: error: chapter A \"dir\" cannot be opened: not a regular file" +
                  std::string(CANNOT_ACCESS) +
                  "MANUAL.INF:3: error: chapter B \"fifo\" cannot be opened: not a regular file" + CANNOT_ACCESS +
                  "MANUAL.INF:5: error: chapter C \"out.txt\" cannot be opened: refused: a link leading "
                  "outside the manual's directory" +
                  CANNOT_ACCESS + "3 errors, 0 warnings, 0 notes\n");
    EXPECT_EQ(status, 1);
}

// A read that fails is an error with its reason, for the catalogue as for a chapter.
TEST_F(CheckTest, AFailedReadIsAnErrorWithItsReason) {
    write_manual("m", {{"MANUAL.INF", A_TITLE}, {"A.TXT", A_TEXT}});
    ASSERT_FALSE(failure_known(manual_dir_open("m")));
    const struct {
        const char* what;
        // Which read call fails, counted from 1. The chapter's read is the third, so two reads
        // come before it; a change in how the catalogue is read moves this number.
        long nth;
        std::string report;
    } cases[] = {
        {"the catalogue's first read", 1,
         "MANUAL.INF:1: error: the catalogue cannot be read to its end: read: Input/output error: the reader's "
         "list ends before this line\n1 error, 0 warnings, 0 notes\n"},
        {"the chapter's read", 3,
         "MANUAL.INF:1: error: chapter A \"A.TXT\" cannot be loaded: read: Input/output error: the reader shows "
         "\"Cannot access chapter.\"\n1 error, 0 warnings, 0 notes\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set after the directory is open and just before the check, so that the count starts with
        // the check's own reads.
        system_call_fail_at(CALL_READ, c.nth, EIO);
        int status = -1;
        EXPECT_EQ(report_of("", &status), c.report);
        EXPECT_EQ(status, 1);
        // Clears the planned failure before the next case sets its own.
        system_calls_reset();
    }
}

TEST_F(CheckTest, AnUnreadableChapterWithItsReason) {
    write_manual("m", {{"MANUAL.INF", "secret.txt\nSecret\n"}, {"secret.txt", " a\n"}});
    // Mode 0 denies reading to the owner as well, but not to root, hence the two ways of running
    // the check below.
    ASSERT_EQ(chmod("m/secret.txt", 0), 0);
    ASSERT_FALSE(failure_known(manual_dir_open("m")));
    const std::string want =
        "MANUAL.INF:1: error: chapter A \"secret.txt\" cannot be opened: unreadable (Permission "
        "denied)" +
        std::string(CANNOT_ACCESS) + "1 error, 0 warnings, 0 notes\n";
    if (geteuid() != 0) {
        int status = -1;
        EXPECT_EQ(report_of("", &status), want);
        EXPECT_EQ(status, 1);
        return;
    }
    // Root reads every file: the check runs as nobody in a child process.
    ASSERT_EQ(chmod(".", 0755), 0);
    // Giving up root cannot be undone, so it happens in a child, and the parent can still clean
    // up. The child inherits the open manual directory.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = -1;
        // The group has to change first: once the user is no longer root, setgid to another group
        // is refused.
        bool as_nobody = setgid(65534) == 0 && setuid(65534) == 0;
        // A GoogleTest failure recorded in the child would never reach the parent, so the exit
        // status carries the whole result. The && order matters, as report_of sets status before
        // it is compared. _exit leaves without running the exit handlers or flushing the buffers
        // copied from the parent.
        _exit(as_nobody && report_of("", &status) == want && status == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WEXITSTATUS has a meaning only after a normal exit, so a child ended by a signal must fail
    // on the first half.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The lines of paper each chapter line's glyphs land on, as the printer page
// model (and so the PDF) reads what printing writes: a set per chapter line.
std::vector<std::vector<size_t>> paper_lines_of(const std::string& printout, size_t chapter_lines) {
    std::vector<size_t> line_ends;
    // Holds the offset just past each CR LF, so chapter line i owns the bytes up to line_ends[i].
    // This relies on printing writing one CR LF for each chapter line.
    for (size_t at = 0; (at = printout.find("\r\n", at)) != std::string::npos; at += 2) line_ends.push_back(at + 2);
    std::vector<std::vector<size_t>> paper(chapter_lines);
    page_reader reader;
    // One reader runs through the whole printout. Starting anew for each line would lose the
    // column that ESC W carries over a line end.
    page_reader_start(&reader, reinterpret_cast<const unsigned char*>(printout.data()), printout.size());
    placed_glyph glyph;
    for (size_t line = 0; line < chapter_lines && line < line_ends.size(); ++line) {
        while (page_reader_next_before(&reader, line_ends[line], &glyph)) {
            // Counts paper lines through all pages, so the top line of the second page, PAGE_LINES
            // + 0, is not mixed up with the top line of the first. A chapter line that wraps
            // across a page break still gets two numbers.
            size_t on = glyph.page * PAGE_LINES + static_cast<size_t>(glyph.line);
            if (std::find(paper[line].begin(), paper[line].end(), on) == paper[line].end()) paper[line].push_back(on);
        }
    }
    return paper;
}

// --check says a printed line is over 132 columns exactly where the paper wraps
// it: printer codes take no column, backspaces step back, ESC W at a line's end
// carries its column into the next line.
TEST_F(CheckTest, PrintedWidthsAreWhatThePaperShows) {
    // Kept apart from the text after it, because in a literal such as "\x1bE" the E would be taken
    // as a third hex digit.
    const std::string ESC = "\x1b";
    const struct {
        const char* what;
        std::vector<std::string> lines;
        size_t wrapping_line;  // from 1; 0 for none
        // Six columns come before the text, so 126 characters reach 132 and fit, while 127 make
        // 133. A carried column adds to that: 6 + 70 on the first line and 6 + 56 on the second
        // give 138, and with 50 instead of 56 exactly 132.
        size_t columns;        // of the wrapping line
    } cases[] = {
        {"bold codes around 125 characters", {" " + ESC + "E" + std::string(125, 'x') + ESC + "F"}, 0, 0},
        {"underline codes around 126 characters", {" " + ESC + "-1" + std::string(126, 'x') + ESC + "-0"}, 0, 0},
        {"126 characters fill the line", {" " + std::string(126, 'x')}, 0, 0},
        {"127 characters wrap", {" " + std::string(127, 'x')}, 1, 133},
        {"a hidden line prints", {"H" + std::string(127, 'h')}, 1, 133},
        {"overstruck letters take one column each", {" " + [] {
             std::string t;
             // Each round prints a, steps back and prints the underscore over it: three bytes, one
             // column. 63 of these and 63 letters make 126 columns, which with the six in front
             // just fill the line.
             for (int i = 0; i < 63; ++i) t += "a\b_";
             return t + std::string(63, 'x');
         }()},
         0, 0},
        {"one overstruck letter more wraps", {" " + [] {
             std::string t;
             // One pair more gives 64 + 63 + 6 = 133 columns, the first width that wraps.
             for (int i = 0; i < 64; ++i) t += "a\b_";
             return t + std::string(63, 'x');
         }()},
         1, 133},
        {"ESC W at a line's end carries its column on",
         {" " + std::string(70, 'x') + ESC + "W", " " + std::string(56, 'y')}, 2, 138},
        {"a carried column that still fits", {" " + std::string(70, 'x') + ESC + "W", " " + std::string(50, 'y')}, 0, 0},
        {"an empty line's six blanks from a carried column",
         {" " + std::string(124, 'x') + ESC + "W", ""}, 2, 136},
        {"code page 437 glyphs filling the line", {" " + std::string(126, '\xB0')}, 0, 0},
        {"code page 437 glyphs that wrap", {" " + std::string(127, '\xDB')}, 1, 133},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        std::string chapter;
        for (const std::string& line : c.lines) chapter += line + "\n";
        std::string base = "w" + std::to_string(i);
        write_manual(base, {{"MANUAL.INF", A_TITLE}, {"A.TXT", chapter}});
        ASSERT_FALSE(failure_known(manual_dir_open(base.c_str())));

        // The status is not compared: many of these texts are over 75 characters, so the screen's
        // warnings alone set it to 1.
        int status = -1;
        std::string report = report_of("", &status);
        std::string warning = c.wrapping_line == 0
                                  ? std::string()
                                  : "A.TXT:" + std::to_string(c.wrapping_line) + ": warning: printed line of " +
                                        std::to_string(c.columns) + " columns is over 132: it wraps on paper\n";
        // The screen's own findings (long texts) are beside the point here.
        std::string about_paper;
        for (size_t at = 0, end; (end = report.find('\n', at)) != std::string::npos; at = end + 1) {
            std::string finding = report.substr(at, end + 1 - at);
            // Keeps the findings about paper together with their line ends, so a second one or one
            // at another line also breaks the comparison.
            if (finding.find("printed line") != std::string::npos) about_paper += finding;
        }
        EXPECT_EQ(about_paper, warning);

        chapter_model model;
        ASSERT_TRUE(chapter_load(&model, "A.TXT"));
        // The print output gathers in this shared string; without clearing it, the offsets would
        // start in the printout of an earlier case.
        printed.clear();
        print_lines(model.line_table, "Printing...");
        std::vector<std::vector<size_t>> paper = paper_lines_of(printed, model.line_count);
        chapter_free(&model);
        for (size_t line = 0; line < c.lines.size(); ++line) {
            // Glyphs on more than one paper line mean the line wrapped, which must hold for the
            // reported line and no other. In the case with the empty line, the six blanks start
            // after column 130: two fit and four go to the next line, so blanks count as glyphs
            // too.
            EXPECT_EQ(paper[line].size() > 1, line + 1 == c.wrapping_line) << "line " << line + 1 << " on paper";
        }
        // Each case opens a directory of its own, so this one is closed before the next round.
        manual_dir_close();
    }
}

}  // namespace
