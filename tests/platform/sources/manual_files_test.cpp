// Names as a DOS manual writes them, looked up beneath the manual's directory:
// each case opened directly, viewed, and printed with the whole manual.
#include <gtest/gtest.h>

#include <cstring>

#include <climits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "manual/catalogue.h"
#include "manual/manual_files.h"
#include "platform/system_calls/posix_files.h"
#include "print/print_all.h"
#include "robustness/session_support.h"
#include "viewer/viewer.h"

namespace {

// Each setup runs in a directory of its own holding manual/ and outside/. Every
// file holds one line naming itself, so that a test sees which file opened.
void put(const std::string& path) { write_file(path, " " + path + "\n"); }
// Makes one level per path, so a parent has to be listed before its child, as in "manual",
// "manual/dir". A failed assertion leaves only this helper, not the test that called it.
void dirs(std::initializer_list<const char*> paths) {
    for (const char* path : paths) ASSERT_EQ(mkdir(path, 0755), 0) << path;
}
// The target is stored as written and a relative one is resolved from the directory that holds the
// link, not from the current one.
void link(const std::string& target, const char* path) { ASSERT_EQ(symlink(target.c_str(), path), 0) << path; }
std::string here() {
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
}

// This and the set-ups below run with the case's own directory as the current one, so their paths
// begin with manual/ or outside/, and so do the lines the files hold.
void upper_file() { put("manual/CHAP1.TXT"); }
void lower_file() { put("manual/chap1.txt"); }
void sub_directory_in_other_case() {
    dirs({"manual/docs"});
    put("manual/docs/Chap1.TXT");
}
void sub_directory_as_written() {
    dirs({"manual/docs"});
    put("manual/docs/a.txt");
}
// Asked for as Same.TXT, which is neither file's exact name. Capitals sort before small letters in
// byte order, so SAME.TXT is the one expected.
void two_files_differing_in_case() {
    put("manual/same.txt");
    put("manual/SAME.TXT");
}
// In byte order the exact match, Same.txt, stands between SAME.TXT and same.txt, so taking either
// the first or the last candidate would give the wrong file.
void three_files_differing_in_case() {
    put("manual/same.txt");
    put("manual/SAME.TXT");
    put("manual/Same.txt");
}
void file_with_trailing_dot_and_blank() { put("manual/NOTES. "); }
// The name asked for is introduction.text: eight characters of the base and three of the extension
// leave introduc.tex, which then matches in the other case.
void long_name_cut_to_83() { put("manual/INTRODUC.TEX"); }
void long_names_cut_to_83_in_a_path() {
    dirs({"manual/DOCUMENT"});
    put("manual/DOCUMENT/CHAPTER1.TXT");
}
// A backslash is an ordinary character in a file name here, so the first file bears the whole name
// as asked. The second is what would be left without the drive. With both present, a refusal
// cannot come from a missing file.
void file_named_like_a_drive() {
    put("manual/C:\\CHAP1.TXT");
    put("manual/CHAP1.TXT");
}
void file_named_like_a_drive_without_backslash() {
    put("manual/c:chap1.txt");
    put("manual/chap1.txt");
}
void file_above() { put("outside/secret.txt"); }
// Both docs and chap1.txt exist, so docs\..\chap1.txt would lead to a real file inside the manual;
// only the .. itself can be the reason for refusing it.
void file_above_and_inside() {
    dirs({"manual/docs"});
    put("manual/chap1.txt");
}
void link_to_outside_file() {
    put("outside/secret.txt");
    link("../outside/secret.txt", "manual/link.txt");
}
// The current directory is the case's own while this runs, so here() gives the path that outside/
// lies beneath.
void absolute_link_to_outside_file() {
    put("outside/secret.txt");
    link(here() + "/outside/secret.txt", "manual/link.txt");
}
// The link is a directory on the way to the file, not the last part of the name, so checking the
// last part alone would miss it.
void link_to_outside_directory() {
    put("outside/secret.txt");
    link("../outside", "manual/far");
}
// The line in the file names docs/a.txt, where it was written, while the path opened is alias.txt;
// that is why the table row fills in reads as well as opens.
void link_inside() {
    dirs({"manual/docs"});
    put("manual/docs/a.txt");
    link("docs/a.txt", "manual/alias.txt");
}
void link_to_directory_inside() {
    dirs({"manual/docs"});
    put("manual/docs/a.txt");
    link("docs", "manual/d2");
}
// For absolute names, which are to be refused for their form, whatever files exist.
void nothing() {}

// One row serves three tests: opening directly, opening without openat2, and going through the
// viewer and the printing of the whole manual.
struct lookup_case {
    const char* what;
    const char* name;  // as the catalogue writes it
    void (*make)();
    const char* opens;  // the file's path under manual/ as found, or null when refused or missing
    // The FOUND_ flags joined by or, one for each way in which the name differs from the file
    // found; 0 for an exact match and for a name that opens nothing.
    int found;
    failure_kind failure;
    // Needed where the path opened and the path written differ: a link followed, or a leading ./
    // that stays in opens but not in the file's line.
    const char* reads = nullptr;  // the file whose line it holds, when not opens itself
};

constexpr int CASE_AND_BACKSLASH = FOUND_CASE | FOUND_BACKSLASH;

const lookup_case LOOKUP_CASES[] = {
    {"lower-case name, upper-case file", "chap1.txt", upper_file, "CHAP1.TXT", FOUND_CASE, FAILURE_NONE},
    {"upper-case name, lower-case file", "CHAP1.TXT", lower_file, "chap1.txt", FOUND_CASE, FAILURE_NONE},
    {"backslash path, sub-directory in other case", "DOCS\\chap1.txt", sub_directory_in_other_case, "docs/Chap1.TXT",
     CASE_AND_BACKSLASH, FAILURE_NONE},
    {"backslash path as written", "docs\\a.txt", sub_directory_as_written, "docs/a.txt", FOUND_BACKSLASH, FAILURE_NONE},
    {"two files differing in case: the first in byte order", "Same.TXT", two_files_differing_in_case, "SAME.TXT",
     FOUND_CASE, FAILURE_NONE},
    {"an exact match wins over files differing in case", "Same.txt", three_files_differing_in_case, "Same.txt", 0,
     FAILURE_NONE},
    {"trailing blanks and dots in the name", "chap1.txt. . ", upper_file, "CHAP1.TXT", FOUND_CASE | FOUND_TRAILING,
     FAILURE_NONE},
    {"trailing blanks and dots in the file's name", "notes", file_with_trailing_dot_and_blank, "NOTES. ",
     FOUND_CASE | FOUND_TRAILING, FAILURE_NONE},
    {"a long name cut to 8.3", "introduction.text", long_name_cut_to_83, "INTRODUC.TEX", FOUND_CASE | FOUND_DOS_83,
     FAILURE_NONE},
    {"long names cut to 8.3 along a backslash path", "documentation\\chapter10.txt", long_names_cut_to_83_in_a_path,
     "DOCUMENT/CHAPTER1.TXT", CASE_AND_BACKSLASH | FOUND_DOS_83, FAILURE_NONE},
    {"./X in other case", "./chap1.txt", upper_file, "./CHAP1.TXT", FOUND_CASE, FAILURE_NONE, "CHAP1.TXT"},
    {"./X as written", "./chap1.txt", lower_file, "./chap1.txt", 0, FAILURE_NONE, "chap1.txt"},
    {"an empty name", "", upper_file, nullptr, 0, FAILURE_NOT_FOUND},
    {"a name with no file", "chap2.txt", upper_file, nullptr, 0, FAILURE_NOT_FOUND},
    {"an absolute name", "/etc/passwd", nothing, nullptr, 0, FAILURE_ABSOLUTE},
    {"an absolute name with backslashes", "\\etc\\passwd", nothing, nullptr, 0, FAILURE_ABSOLUTE},
    {"a drive prefix, though such a file exists", "C:\\CHAP1.TXT", file_named_like_a_drive, nullptr, 0, FAILURE_DRIVE},
    {"a drive prefix without backslash", "c:chap1.txt", file_named_like_a_drive_without_backslash, nullptr, 0,
     FAILURE_DRIVE},
    {"a .. name whose file exists", "../outside/secret.txt", file_above, nullptr, 0, FAILURE_DOT_DOT},
    {"a .. that would stay inside", "docs\\..\\chap1.txt", file_above_and_inside, nullptr, 0, FAILURE_DOT_DOT},
    {"a link to an outside file", "link.txt", link_to_outside_file, nullptr, 0, FAILURE_LEADS_OUTSIDE},
    {"an absolute link to an outside file", "link.txt", absolute_link_to_outside_file, nullptr, 0, FAILURE_LEADS_OUTSIDE},
    {"a link to an outside directory", "far/secret.txt", link_to_outside_directory, nullptr, 0, FAILURE_LEADS_OUTSIDE},
    {"a link to an outside directory, found through case", "FAR\\SECRET.TXT", link_to_outside_directory, nullptr, 0,
     FAILURE_LEADS_OUTSIDE},
    {"a link inside", "alias.txt", link_inside, "alias.txt", 0, FAILURE_NONE, "docs/a.txt"},
    {"a link to a directory inside, found through case", "D2\\A.TXT", link_to_directory_inside, "d2/a.txt",
     CASE_AND_BACKSLASH, FAILURE_NONE, "docs/a.txt"},
};

class ManualFilesTest : public reader_test {
  protected:
    // Closes the manual's directory also when a failed assertion ended a test before its own
    // close.
    void TearDown() override {
        manual_dir_close();
        reader_test::TearDown();
    }

    // A directory of its own for case i, with the manual's directory opened.
    void set_up_case(size_t i, const lookup_case& c) {
        // The case's index keeps the directories apart, so no case finds files left by another.
        std::string base = "case" + std::to_string(i);
        dirs({base.c_str()});
        // The set-up functions use relative paths and must run from inside the case's directory.
        // The way back up comes before the open below, whose path starts from the parent.
        ASSERT_EQ(chdir(base.c_str()), 0);
        dirs({"manual", "outside"});
        c.make();
        ASSERT_EQ(chdir(".."), 0);
        ASSERT_FALSE(failure_known(manual_dir_open((base + "/manual").c_str())));
        // A catalogue entry is the file's name on one line and its title on the next. The name
        // goes in exactly as the case spells it, so the viewer has to look it up the same way as a
        // direct open.
        write_file(base + "/manual/MANUAL.INF", std::string(c.name) + "\nThe chapter\n");
    }

    // A case that needs a link followed, where the system (an old kernel,
    // valgrind) cannot follow one beneath a directory: it is left to the test
    // of opening without openat2.
    bool needs_links_followed(const lookup_case& c) { return through_link(c) && !manual_files_follow_links(); }

    // True for links that stay inside the manual: they have reads set and no leading ./ in the
    // name. So alias.txt counts and ./chap1.txt does not. Links leading outside have no reads and
    // do not count either; their rows already expect FAILURE_LEADS_OUTSIDE.
    static bool through_link(const lookup_case& c) { return c.reads != nullptr && std::strncmp(c.name, "./", 2) != 0; }

    // The file whose line the case's chapter holds.
    std::string reads(const lookup_case& c) {
        // Call it only for a case that opens something: in a refused one both reads and opens are
        // null, and no string can be made from that.
        return std::string("manual/") + (c.reads != nullptr ? c.reads : c.opens);
    }
};

TEST_F(ManualFilesTest, EachNameOpensWhatDosWouldHaveOpenedOrIsRefused) {
    for (size_t i = 0; i < std::size(LOOKUP_CASES); ++i) {
        const lookup_case& c = LOOKUP_CASES[i];
        SCOPED_TRACE(c.what);
        if (needs_links_followed(c)) continue;
        set_up_case(i, c);
        manual_file file;
        bool opened = manual_open(c.name, &file);
        EXPECT_EQ(opened, c.opens != nullptr);
        EXPECT_EQ(file.failed.kind, c.failure);
        EXPECT_EQ(file.found, c.found);
        // A file that opened reports its path as found on disk; a refused name is reported as it
        // was asked for.
        EXPECT_STREQ(file.path, c.opens != nullptr ? c.opens : c.name);
        if (!opened) {
            EXPECT_EQ(file.member, nullptr);
            continue;
        }
        // The expectations above do not stop the test, so a name that opened against the table
        // gets here with opens null, where reads(c) must not be called.
        if (c.opens != nullptr) {
            char bytes[256] = {};
            size_t got = 0;
            ASSERT_TRUE(manual_file_read(&file, bytes, sizeof bytes - 1, &got, nullptr));
            EXPECT_EQ(std::string(bytes, got), " " + reads(c) + "\n");
        }
        manual_file_close(&file);
    }
}

// On a kernel without openat2 the same names give the same outcomes, but for
// links: none is followed, so a link that stays inside is refused too.
TEST_F(ManualFilesTest, WithoutOpenat2NoLinkIsFollowed) {
    // The setting outlasts a single open, so it is put back after the loop for the tests that
    // follow.
    manual_files_walk_without_openat2(true);
    for (size_t i = 0; i < std::size(LOOKUP_CASES); ++i) {
        const lookup_case& c = LOOKUP_CASES[i];
        SCOPED_TRACE(c.what);
        set_up_case(i, c);
        manual_file file;
        bool opened = manual_open(c.name, &file);
        EXPECT_EQ(opened, c.opens != nullptr && !through_link(c));
        // A link inside the manual changes from opening to FAILURE_LEADS_OUTSIDE; every other row
        // keeps the failure the table gives it.
        EXPECT_EQ(file.failed.kind, through_link(c) ? FAILURE_LEADS_OUTSIDE : c.failure);
        if (!opened) continue;
        char bytes[256] = {};
        size_t got = 0;
        ASSERT_TRUE(manual_file_read(&file, bytes, sizeof bytes - 1, &got, nullptr));
        EXPECT_EQ(std::string(bytes, got), " " + reads(c) + "\n");
        manual_file_close(&file);
    }
    manual_files_walk_without_openat2(false);
}

TEST_F(ManualFilesTest, EachNameInTheViewerAndInWholeManualPrinting) {
    for (size_t i = 0; i < std::size(LOOKUP_CASES); ++i) {
        const lookup_case& c = LOOKUP_CASES[i];
        SCOPED_TRACE(c.what);
        if (needs_links_followed(c)) continue;
        // The screen, the catalogue and the printed text carry over from one case to the next.
        // Without clearing them, the frame counts and the exact comparison of printed would take
        // in the case before.
        headless_reset();
        free_catalogue();
        printed.clear();
        set_up_case(i, c);
        // -1 is the result for a catalogue that was read; the catalogue test below expects 0 when
        // there is none.
        ASSERT_EQ(load_catalogue(), -1);
        ASSERT_EQ(chapter_count, 1);
        // View chapter A, back to the menu, then print everything (B) and answer Y;
        // a failure message takes one key each time.
        std::string keys = c.opens != nullptr ? "a" + ESC + "by" : "axbyx";
        const auto& frames = run_session(keys);
        if (c.opens != nullptr) {
            // One of the four blanks is the file's own, written by put. The row is filled up to 80
            // columns, so text left over from the menu would show as a difference.
            std::string shown = "    " + reads(c);
            EXPECT_EQ(frames_showing(frames, PAGE_FIRST_ROW, shown + std::string(80 - shown.size(), ' ')), 1);
            EXPECT_EQ(frames_showing(frames, MESSAGE_ROW, "Cannot access chapter"), 0);
            EXPECT_EQ(printed, "      " + reads(c) + "\r\n");
        } else {
            // The two failures are told separately: one on viewing chapter A, one on printing
            // everything.
            EXPECT_EQ(frames_showing(frames, MESSAGE_ROW, VIEW_FAILURE), 1);
            // Messages name the chapter as the catalogue writes it.
            EXPECT_EQ(frames_showing(frames, MESSAGE_ROW, print_all_failure(c.name)), 1);
            // Not even a heading may reach the printer when the only chapter cannot be opened.
            EXPECT_EQ(printed, "");
        }
        manual_dir_close();
    }
}

TEST_F(ManualFilesTest, TheCatalogueItselfIsFoundAsDosWouldHaveFoundIt) {
    const struct {
        const char* what;
        std::initializer_list<const char*> files;
        const char* read;  // the catalogue read, or null when none is found
        int found;
    } cases[] = {
        {"a lower-case catalogue", {"manual.inf"}, "manual.inf", FOUND_CASE},
        {"an exact name wins", {"manual.inf", "MANUAL.INF", "Manual.Inf"}, "MANUAL.INF", 0},
        {"the first in byte order", {"manual.inf", "Manual.Inf"}, "Manual.Inf", FOUND_CASE},
        {"trailing dot", {"Manual.Inf."}, "Manual.Inf.", FOUND_CASE | FOUND_TRAILING},
        {"trailing blank, no case", {"MANUAL.INF "}, "MANUAL.INF ", FOUND_TRAILING},
        {"none", {"MANUAL.TXT"}, nullptr, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        free_catalogue();
        std::string base = "cat" + std::to_string(i);
        dirs({base.c_str()});
        // Each catalogue lists its own name as the chapter's file, so the table loaded from it
        // tells which of the files was read.
        for (const char* name : cases[i].files) write_file(base + "/" + name, std::string(name) + "\nTitle\n");
        ASSERT_FALSE(failure_known(manual_dir_open(base.c_str())));
        manual_file file;
        EXPECT_EQ(manual_open(CATALOGUE_NAME, &file), cases[i].read != nullptr);
        // Done before the checks below: found and path are still read from the closed file.
        manual_file_close(&file);
        EXPECT_EQ(file.found, cases[i].found);
        ASSERT_EQ(load_catalogue(), cases[i].read != nullptr ? -1 : 0);
        if (cases[i].read != nullptr) {
            EXPECT_STREQ(file.path, cases[i].read);
            ASSERT_EQ(chapter_count, 1);
            EXPECT_STREQ(chapter_table[0].file_name, cases[i].read);
        }
        manual_dir_close();
    }
}

TEST_F(ManualFilesTest, NamesAreTakenBeneathTheDirectoryOpenedNotTheCurrentOne) {
    dirs({"manual"});
    put("manual/chap1.txt");
    // Lies in the current directory, beside manual/, so a lookup that fell back to the current
    // directory would find it.
    put("chap2.txt");
    ASSERT_FALSE(failure_known(manual_dir_open("manual")));
    manual_file file;
    EXPECT_TRUE(manual_open("chap1.txt", &file));
    manual_file_close(&file);
    EXPECT_FALSE(manual_open("chap2.txt", &file));
    EXPECT_EQ(file.failed.kind, FAILURE_NOT_FOUND);
    // Fails on purpose while manual is open, to set up the check that follows.
    EXPECT_EQ(manual_dir_open("no-such-dir").error, ENOENT);
    // A failed open keeps the directory that was open.
    EXPECT_TRUE(manual_open("CHAP1.TXT", &file));
    manual_file_close(&file);
    put("plain-file");
    // A file that is no archive.
    EXPECT_TRUE(failure_is(manual_dir_open("plain-file"), FAILURE_NOT_AN_ARCHIVE));
}

TEST_F(ManualFilesTest, WhatIsNotARegularFileIsNeverOpenedForReading) {
    dirs({"manual", "manual/dir"});
    // Opening a FIFO for reading waits for a writer, and there is none here: a lookup that did so
    // before checking the file's type could hang the test.
    ASSERT_EQ(mkfifo("manual/fifo", 0644), 0);
    ASSERT_EQ(symlink("fifo", "manual/fifo-link"), 0);
    ASSERT_FALSE(failure_known(manual_dir_open("manual")));
    // FIFO reaches the same file through the search by case, fifo-link through a link, and the dot
    // is the manual's directory itself, so the type has to be checked on each of these ways.
    for (const char* name : {"dir", "fifo", "FIFO", "fifo-link", "."}) {
        SCOPED_TRACE(name);
        manual_file file;
        EXPECT_FALSE(manual_open(name, &file));
        // Where no link is followed, the link is refused before its FIFO is seen.
        bool refused_link = std::strcmp(name, "fifo-link") == 0 && !manual_files_follow_links();
        EXPECT_EQ(file.failed.kind, refused_link ? FAILURE_LEADS_OUTSIDE : FAILURE_NOT_REGULAR);
    }
}

}  // namespace
