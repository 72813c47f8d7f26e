// The command line: what each accepted form asks for, and each usage error
// naming the argument at fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "export/export.h"

namespace {

// One parse with all it produced: the return value, the filled command_line and the error text.
// The tests read the fields of line only after good has proved true, and error only when it is
// false or to explain a failure.
struct parsed {
    bool good;
    command_line line;
    std::string error;
};

// Runs the parser as main would, with a program name in front. The argv array dies on return, but
// the strings it points to are literals and live on, so pointers into them kept in the result can
// still be read by the tests.
parsed parse(std::vector<const char*> args) {
    std::vector<char*> argv{const_cast<char*>("tarvix-manual")};
    for (const char* arg : args) argv.push_back(const_cast<char*>(arg));
    parsed result;
    result.good = parse_command_line(static_cast<int>(argv.size()), argv.data(), &result.line, &result.error);
    return result;
}

// Lets optional arguments be compared by content instead of by address, and avoids building a
// std::string from a null pointer. An argument not given shows as '(null)' and stays distinct from
// an empty one, which the '--pdf=' row depends on.
std::string or_null(const char* text) { return text != nullptr ? text : "(null)"; }

// Covers options before and after DIR, values joined by '=' or given separately, unique
// abbreviations, and '--', after which '--check' is a plain DIR. In the '--co' row the word 866
// belongs to that option, so dir stays null. The '--complete' rows expect what to stay null too:
// its word does not land in the field that '--print' fills.
TEST(CommandLineTest, AcceptedForms) {
    // A null in dir, what or pdf is an expectation as well: the parser must leave that field
    // unset. The values are expected exactly as typed, so 'cAb' keeps its mixed case here and is
    // not yet turned into chapters.
    const struct {
        std::vector<const char*> args;
        int mode;
        const char* dir;
        const char* what;
        const char* pdf;
    } cases[] = {
        {{}, RUN_READ, nullptr, nullptr, nullptr},
        {{"docs"}, RUN_READ, "docs", nullptr, nullptr},
        {{"--pdf", "out.pdf", "docs"}, RUN_READ, "docs", nullptr, "out.pdf"},
        {{"docs", "--pdf=out.pdf"}, RUN_READ, "docs", nullptr, "out.pdf"},
        {{"--pdf", "-"}, RUN_READ, nullptr, nullptr, "-"},
        {{"--pdf="}, RUN_READ, nullptr, nullptr, ""},
        {{"--print", "all"}, RUN_PRINT, nullptr, "all", nullptr},
        {{"--print=ALL", "docs"}, RUN_PRINT, "docs", "ALL", nullptr},
        {{"docs", "--print", "cAb", "--pdf", "x.pdf"}, RUN_PRINT, "docs", "cAb", "x.pdf"},
        {{"--print", "BB"}, RUN_PRINT, nullptr, "BB", nullptr},
        {{"--check"}, RUN_CHECK, nullptr, nullptr, nullptr},
        {{"docs", "--check"}, RUN_CHECK, "docs", nullptr, nullptr},
        {{"--check", "--", "-docs"}, RUN_CHECK, "-docs", nullptr, nullptr},
        {{"--", "--check"}, RUN_READ, "--check", nullptr, nullptr},
        {{"-"}, RUN_READ, "-", nullptr, nullptr},
        {{"--ch"}, RUN_CHECK, nullptr, nullptr, nullptr},
        {{"--pr", "a"}, RUN_PRINT, nullptr, "a", nullptr},
        {{"--pd", "x"}, RUN_READ, nullptr, nullptr, "x"},
        // A value is taken whatever it looks like, as GNU tools take it.
        {{"--pdf", "--check"}, RUN_READ, nullptr, nullptr, "--check"},
        {{"--help"}, RUN_HELP, nullptr, nullptr, nullptr},
        {{"--version"}, RUN_VERSION, nullptr, nullptr, nullptr},
        {{"--help", "--"}, RUN_HELP, nullptr, nullptr, nullptr},
        {{"-h"}, RUN_HELP, nullptr, nullptr, nullptr},
        {{"-V"}, RUN_VERSION, nullptr, nullptr, nullptr},
        {{"-V", "--"}, RUN_VERSION, nullptr, nullptr, nullptr},
        // The completion helper is hidden: it is never what an abbreviation means.
        {{"--co", "866"}, RUN_READ, nullptr, nullptr, nullptr},
        {{"--ch"}, RUN_CHECK, nullptr, nullptr, nullptr},
        {{"--complete", "letters", "docs"}, RUN_COMPLETE, "docs", nullptr, nullptr},
        {{"--complete=options"}, RUN_COMPLETE, nullptr, nullptr, nullptr},
        {{"--complete", "labels:C", "--", "-docs"}, RUN_COMPLETE, "-docs", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        std::string args;
        for (const char* arg : c.args) args += std::string(arg) + " ";
        // The rows share one loop, so the trace carries the whole argument list to tell which row
        // failed.
        SCOPED_TRACE(args);
        parsed p = parse(c.args);
        // The fields mean nothing after a failed parse, so the test stops here and prints the
        // parser's message. It leaves the whole test, and the rows after the failing one are not
        // run.
        ASSERT_TRUE(p.good) << p.error;
        EXPECT_EQ(p.line.mode, c.mode);
        EXPECT_EQ(or_null(p.line.dir), or_null(c.dir));
        EXPECT_EQ(or_null(p.line.what), or_null(c.what));
        EXPECT_EQ(or_null(p.line.pdf), or_null(c.pdf));
    }
}

// WHERE is split at its first colon: 'a:b:c' gives letter A and place 'b:c', and the letter is
// raised to upper case. When more than one character stands before that colon, as in
// 'docs/A.TXT:12', it is a path form, for which letter and place stay unset and just open is
// filled.
TEST(CommandLineTest, FindAndOpenTakeTheirArguments) {
    const struct {
        std::vector<const char*> args;
        int mode;
        const char* find;
        // '\0' stands for no chapter letter, both when '--open' is absent and when its argument is
        // a path.
        char letter;
        const char* place;
        const char* pdf;
    } cases[] = {
        {{"--find", "two words", "docs"}, RUN_FIND, "two words", '\0', nullptr, nullptr},
        {{"--find=--check"}, RUN_FIND, "--check", '\0', nullptr, nullptr},
        {{"--fi", "x"}, RUN_FIND, "x", '\0', nullptr, nullptr},
        {{"--open", "c"}, RUN_READ, nullptr, 'C', nullptr, nullptr},
        {{"--open=B:3-4", "--pdf", "x.pdf"}, RUN_READ, nullptr, 'B', "3-4", "x.pdf"},
        {{"docs", "--open", "a:412"}, RUN_READ, nullptr, 'A', "412", nullptr},
        {{"--open", "a:b:c"}, RUN_READ, nullptr, 'A', "b:c", nullptr},
        // PATH:LINE, its chapter found once the manual is read.
        {{"--open", "docs/A.TXT:12"}, RUN_READ, nullptr, '\0', nullptr, nullptr},
        {{"--open", "docs/A.TXT:12: A 1-1: text"}, RUN_READ, nullptr, '\0', nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        parsed p = parse(c.args);
        ASSERT_TRUE(p.good) << p.error;
        EXPECT_EQ(p.line.mode, c.mode);
        EXPECT_EQ(or_null(p.line.find), or_null(c.find));
        EXPECT_EQ(p.line.where_letter, c.letter);
        EXPECT_EQ(or_null(p.line.where_place), or_null(c.place));
        EXPECT_EQ(or_null(p.line.pdf), or_null(c.pdf));
        // Works because the RUN_READ rows in this table all carry '--open'. A row that reads
        // without it would fail here and would need a column of its own.
        EXPECT_EQ(p.line.open != nullptr, c.mode == RUN_READ);
    }
}

// A colon counts when digits follow it and run up to the end or to another colon, with a path that
// is not empty before it. In 'a:1:b:22' both the last colon and the first qualify, giving 'a:1:b'
// with 22, then 'a' with 1. 'f:12x' fails on the x, and ':12' has no path.
TEST(CommandLineTest, WhereReadsAsPathAndLineEveryWayTheLongestFirst) {
    const struct {
        const char* where;
        std::vector<std::pair<std::string, std::string>> candidates;
    } cases[] = {
        {"A.TXT:12", {{"A.TXT", "12"}}},
        {"docs/A.TXT:12: A 1-1: text", {{"docs/A.TXT", "12"}}},
        {"a:1:b:22", {{"a:1:b", "22"}, {"a", "1"}}},
        {"x:3: see 4:5", {{"x:3: see 4", "5"}, {"x", "3"}}},
        {"f:12x", {}},
        {"f:", {}},
        {":12", {}},
        {"plain", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> got;
        // Copied into pairs so that whole lists can be compared, which checks the order and the
        // number of candidates along with their contents.
        for (const path_line& candidate : path_line_candidates(c.where)) got.push_back({candidate.path, candidate.line});
        EXPECT_EQ(got, c.candidates) << c.where;
    }
}

// Format and output may come in either order, and '--output' takes the next argument whatever it
// looks like, as the row with '--check' as a file name shows. A null output means that none was
// named, which differs from '-', kept as typed.
TEST(CommandLineTest, ExportTakesItsFormatAndOutput) {
    const struct {
        std::vector<const char*> args;
        int format;
        const char* output;
        const char* dir;
    } cases[] = {
        {{"--export", "text"}, EXPORT_TEXT, nullptr, nullptr},
        {{"docs", "--export=html"}, EXPORT_HTML, nullptr, "docs"},
        {{"--export", "html", "--output", "manual.html", "docs"}, EXPORT_HTML, "manual.html", "docs"},
        {{"--output=-", "--export", "text"}, EXPORT_TEXT, "-", nullptr},
        {{"--exp", "text", "--ou", "--check"}, EXPORT_TEXT, "--check", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        parsed p = parse(c.args);
        ASSERT_TRUE(p.good) << p.error;
        // All rows are exports, so the mode is fixed here and has no column in the table.
        EXPECT_EQ(p.line.mode, RUN_EXPORT);
        EXPECT_EQ(p.line.export_format, c.format);
        EXPECT_EQ(or_null(p.line.output), or_null(c.output));
        EXPECT_EQ(or_null(p.line.dir), or_null(c.dir));
    }
}

// The rows also fix how arguments are quoted. An unknown option is named without its value, while
// an option that takes none is quoted with it. In a conflict, which option comes first does not
// depend on the command line: '--check' leads whether '--pdf' stands before or after it. '-h' and
// '--help' count as the same option, so giving both is giving it twice. Abbreviations of
// '--complete' are unknown options, although the full name works.
TEST(CommandLineTest, UsageErrorsNameTheArgumentAtFault) {
    const struct {
        std::vector<const char*> args;
        // The middle of the message: the program name in front and the help line behind are added
        // in the comparison. Argument bytes beyond ASCII are expected as the glyphs they stand
        // for, so the byte 0xC4 appears as U+2500.
        const char* problem;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--bogus=1"}, "unknown option '--bogus'"},
        {{"-v"}, "unknown option '-v'"},
        {{"-H"}, "unknown option '-H'"},
        {{"-hV"}, "unknown option '-hV'"},
        {{"docs", "-x"}, "unknown option '-x'"},
        {{"--p", "a"}, "option '--p' is ambiguous: '--print' or '--pdf'"},
        {{"--print"}, "option '--print' needs an argument: WHAT"},
        {{"docs", "--pdf"}, "option '--pdf' needs an argument: FILE"},
        {{"--check=yes"}, "option '--check' takes no argument: '--check=yes'"},
        {{"--help=1"}, "option '--help' takes no argument: '--help=1'"},
        {{"--print", "a", "--print=b"}, "option '--print' given twice: '--print' and '--print=b'"},
        {{"--pdf=a", "--pdf", "b"}, "option '--pdf' given twice: '--pdf=a' and '--pdf'"},
        {{"--print", ""}, "bad WHAT '' for '--print': give 'all' or chapter letters, such as ACD"},
        {{"--print", "a1"}, "bad WHAT 'a1' for '--print': give 'all' or chapter letters, such as ACD"},
        {{"--print=a,b"}, "bad WHAT 'a,b' for '--print': give 'all' or chapter letters, such as ACD"},
        {{"--print", "all,a"}, "bad WHAT 'all,a' for '--print': give 'all' or chapter letters, such as ACD"},
        {{"--print", "\xc4"}, "bad WHAT '\u2500' for '--print': give 'all' or chapter letters, such as ACD"},
        {{"--check", "--print", "a"}, "'--check' cannot be combined with '--print'"},
        {{"--pdf", "x.pdf", "--check"}, "'--check' cannot be combined with '--pdf'"},
        {{"--check", "--pdf=x.pdf"}, "'--check' cannot be combined with '--pdf=x.pdf'"},
        {{"--help", "docs"}, "'--help' takes no other argument: 'docs'"},
        {{"docs", "--version"}, "'--version' takes no other argument: 'docs'"},
        {{"--help", "--version"}, "'--help' takes no other argument: '--version'"},
        {{"--version", "--check"}, "'--version' takes no other argument: '--check'"},
        {{"-h", "docs"}, "'-h' takes no other argument: 'docs'"},
        {{"--comp", "letters"}, "unknown option '--comp'"},
        {{"--complet=letters"}, "unknown option '--complet'"},
        {{"--complete"}, "option '--complete' needs an argument: WHAT"},
        {{"--complete", "letters", "--check"}, "'--complete' cannot be combined with '--check'"},
        {{"--print", "a", "--complete", "letters"}, "'--complete' cannot be combined with '--print'"},
        {{"-V", "-h"}, "'-h' takes no other argument: '-V'"},
        {{"-h", "--help"}, "option '--help' given twice: '-h' and '--help'"},
        {{"--check", "-V"}, "'-V' takes no other argument: '--check'"},
        {{"--find"}, "option '--find' needs an argument: TEXT"},
        {{"--find", ""}, "empty TEXT for '--find': give the text to look for"},
        {{"--find=", "docs"}, "empty TEXT for '--find': give the text to look for"},
        {{"--find", "x", "--pdf", "y"}, "'--find' cannot be combined with '--pdf'"},
        {{"--find", "x", "--check"}, "'--check' cannot be combined with '--find'"},
        {{"--find", "x", "--print", "a"}, "'--find' cannot be combined with '--print'"},
        {{"--find", "x", "--open", "a"}, "'--find' cannot be combined with '--open'"},
        {{"--open", "a", "--print", "a"}, "'--print' cannot be combined with '--open'"},
        {{"--open", "a", "--check"}, "'--check' cannot be combined with '--open'"},
        {{"--open", ""}, "bad WHERE '' for '--open': give a chapter letter, C:LABEL, C:LINE or PATH:LINE"},
        {{"--open", "1"}, "bad WHERE '1' for '--open': give a chapter letter, C:LABEL, C:LINE or PATH:LINE"},
        {{"--open", "ab"}, "bad WHERE 'ab' for '--open': give a chapter letter, C:LABEL, C:LINE or PATH:LINE"},
        {{"--open", "a:"}, "bad WHERE 'a:' for '--open': give a chapter letter, C:LABEL, C:LINE or PATH:LINE"},
        {{"--open", "\xc1:x"}, "bad WHERE '\u2534:x' for '--open': give a chapter letter, C:LABEL, C:LINE or PATH:LINE"},
        {{"--export"}, "option '--export' needs an argument: FORMAT"},
        {{"--export", "ps"}, "bad FORMAT 'ps' for '--export': give 'text', 'html' or 'pdf'"},
        {{"--export", "HTML"}, "bad FORMAT 'HTML' for '--export': give 'text', 'html' or 'pdf'"},
        {{"--export", ""}, "bad FORMAT '' for '--export': give 'text', 'html' or 'pdf'"},
        {{"--export", "text", "--output"}, "option '--output' needs an argument: FILE"},
        {{"--export", "text", "--output="}, "empty FILE for '--output': give a file name, or '-' for standard output"},
        {{"--output", "x.html"}, "'--output' goes only with '--export'"},
        {{"--print", "a", "--output=x"}, "'--output=x' goes only with '--export'"},
        {{"--export", "html", "--pdf", "x.pdf"}, "'--export' cannot be combined with '--pdf'"},
        {{"--export", "text", "--check"}, "'--check' cannot be combined with '--export'"},
        {{"--export", "text", "--print", "a"}, "'--export' cannot be combined with '--print'"},
        {{"--open", "a", "--export", "html"}, "'--export' cannot be combined with '--open'"},
        {{"--export", "text", "--export", "html"}, "option '--export' given twice: '--export' and '--export'"},
        {{"--o", "a"}, "option '--o' is ambiguous: '--open' or '--output'"},
        // --keys goes with the screen only, and knows one value.
        {{"--keys", "vi"}, "bad KEYS 'vi' for '--keys': give 'less'"},
        {{"--keys=LESS", "docs"}, "bad KEYS 'LESS' for '--keys': give 'less'"},
        {{"--keys", ""}, "bad KEYS '' for '--keys': give 'less'"},
        {{"--keys"}, "option '--keys' needs an argument: KEYS"},
        {{"--keys", "less", "--keys", "less"}, "option '--keys' given twice: '--keys' and '--keys'"},
        {{"--print", "a", "--keys", "less"}, "'--print' cannot be combined with '--keys'"},
        {{"--keys=less", "--find", "x"}, "'--find' cannot be combined with '--keys=less'"},
        {{"--check", "--keys", "less"}, "'--check' cannot be combined with '--keys'"},
        {{"--export", "text", "--keys", "less"}, "'--export' cannot be combined with '--keys'"},
        {{"a", "b"}, "more than one DIR: 'a' and 'b'"},
        {{"a", "--", "-b"}, "more than one DIR: 'a' and '-b'"},
        // Bytes of an argument go out as glyphs, never as terminal controls.
        {{"--\x1b[2J"}, "unknown option '--\u2190[2J'"},
        {{"a", "\x1b]0;t\x07"}, "more than one DIR: 'a' and '\u2190]0;t\u2022'"},
    };
    for (const auto& c : cases) {
        std::string args;
        for (const char* arg : c.args) args += std::string(arg) + " ";
        SCOPED_TRACE(args);
        parsed p = parse(c.args);
        // An expectation, not an assertion, so that a row accepted by mistake is reported and the
        // remaining rows still run.
        EXPECT_FALSE(p.good);
        // Compares the whole text, line break and help line included, so a change of wording
        // anywhere in the message shows up here.
        EXPECT_EQ(p.error, "tarvix-manual: " + std::string(c.problem) + "\n" + TRY_HELP_LINE);
    }
}

// The option goes with plain reading, with '--open' and with '--pdf', by its full name or
// shortened to '--k'. The last row checks that keys stays null when the option is absent.
TEST(CommandLineTest, KeysGoWithTheScreen) {
    const struct {
        std::vector<const char*> args;
        const char* keys;
    } cases[] = {
        {{"--keys", "less"}, "less"},
        {{"docs", "--keys=less"}, "less"},
        {{"--k", "less", "--pdf", "x.pdf"}, "less"},
        {{"--open", "a", "--keys", "less"}, "less"},
        {{"docs"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size());
        parsed p = parse(c.args);
        ASSERT_TRUE(p.good) << p.error;
        // Choosing keys must not change what the program does: the mode stays RUN_READ in all
        // rows.
        EXPECT_EQ(p.line.mode, RUN_READ);
        EXPECT_EQ(or_null(p.line.keys), or_null(c.keys));
    }
}

// Here WHAT is resolved against the number of chapters. Letters become indices in the order typed,
// ignoring case and keeping repeats: 'CaB' gives 2, 0, 1 and 'bBb' gives 1 three times. A letter
// is refused when its index reaches the count, so 'd', index 3, fails with three chapters. 'all'
// succeeds even for a manual with no chapters and gives an empty list.
TEST(CommandLineTest, WhatAgainstTheChaptersOfTheManual) {
    const struct {
        const char* what;
        int chapter_count;
        // The braced numbers build a string from bytes, so {0, 1, 2} is three bytes long and
        // begins with a zero byte. It must be handled by its size, not as a C string.
        std::string chapters;  // indices, or the problem
        bool good;
    } cases[] = {
        {"all", 3, {0, 1, 2}, true},
        {"aLL", 0, {}, true},
        {"all", 15, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, true},
        {"CaB", 3, {2, 0, 1}, true},
        {"bBb", 2, {1, 1, 1}, true},
        {"o", 15, {14}, true},
        {"ad", 3, "no chapter 'd' in WHAT 'ad': the manual has chapters A to C", false},
        {"B", 1, "no chapter 'B' in WHAT 'B': the manual has chapter A only", false},
        {"a", 0, "no chapter 'a' in WHAT 'a': the manual has no chapters", false},
        {"P", 15, "no chapter 'P' in WHAT 'P': the manual has chapters A to O", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared inside the loop so that nothing from the row before can satisfy a check.
        std::string chapters;
        std::string error;
        EXPECT_EQ(chapters_of_what(c.what, c.chapter_count, &chapters, &error), c.good);
        // A good row checks the indices and a bad one the message. What chapters holds after a
        // failure is not examined, so callers should not rely on it.
        if (c.good) {
            EXPECT_EQ(chapters, c.chapters);
        } else {
            EXPECT_EQ(error, "tarvix-manual: " + c.chapters + "\n" + TRY_HELP_LINE);
        }
    }
    // The word has to match as a whole, ignoring case: one letter fewer or one more is not 'all'.
    EXPECT_TRUE(what_is_all("All"));
    EXPECT_FALSE(what_is_all("al"));
    EXPECT_FALSE(what_is_all("alll"));
}

}  // namespace
