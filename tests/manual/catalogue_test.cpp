/*
 * Checks how load_catalogue turns MANUAL.INF into the global chapter_table and chapter_count. Each
 * test writes the file, loads it and compares the table; some make a chosen allocation or read
 * fail first. The table outlives a load, so tests that load several lists call free_catalogue
 * before each one. A result of -1 means that the file was opened, even if the list is empty or cut
 * short, and 0 that it was not.
 */
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "manual/catalogue.h"
#include "platform/heap/heap.h"
#include "platform/system_calls/system_calls.h"
#include "support/test_support.h"

namespace {

class CatalogueTest : public reader_test {
  protected:
    // Copies the strings, so the result stays valid after free_catalogue.
    std::vector<std::pair<std::string, std::string>> entries() {
        std::vector<std::pair<std::string, std::string>> result;
        for (int16_t i = 0; i < chapter_count; ++i)
            result.emplace_back(chapter_table[i].file_name, chapter_table[i].title);
        return result;
    }
};

using entry_list = std::vector<std::pair<std::string, std::string>>;

struct catalogue_case {
    const char* name;
    std::string bytes;
    entry_list want;
};

TEST_F(CatalogueTest, ReadsEntriesExactly) {
    const std::string name48(48, 'n');
    const std::string name49(49, 'n');
    // Lines pair up as file name, then title. The end marker is looked for only where a file name
    // is due, and only its first three letters count, in either case. A piece holds at most 49
    // characters with its line end: 48 and a line feed fit, while 100 x's split into 49, 49 and 2.
    // The NUL case gives its length of 14, or the literal would stop at the first NUL. One Ctrl-Z
    // literal is split in two because the B after it would be read as another hex digit.
    const catalogue_case cases[] = {
        {"empty file", "", {}},
        {"END first", "END\nA.TXT\nA\n", {}},
        {"end first in small letters", "end of list\nA.TXT\nA\n", {}},
        {"two pairs then End of list",
         "A.TXT\nAlpha\nB.TXT\nBeta\nEnd of list\nC.TXT\nGamma\n",
         {{"A.TXT", "Alpha"}, {"B.TXT", "Beta"}}},
        {"a longer END line ends it", "A.TXT\nAlpha\nENDNOTES.TXT\nNotes\n", {{"A.TXT", "Alpha"}}},
        {"END as a title is a title", "A.TXT\nEND\nB.TXT\nBeta\n", {{"A.TXT", "END"}, {"B.TXT", "Beta"}}},
        {"a line shorter than three never ends", "EN\nShort\nE\nX\n", {{"EN", "Short"}, {"E", "X"}}},
        {"no END line", "A.TXT\nAlpha\nB.TXT\nBeta\n", {{"A.TXT", "Alpha"}, {"B.TXT", "Beta"}}},
        {"last line without line end", "A.TXT\nAlpha", {{"A.TXT", "Alpha"}}},
        {"final END without line end", "A.TXT\nAlpha\nEnD", {{"A.TXT", "Alpha"}}},
        {"odd number of lines: title is the file name",
         "A.TXT\nAlpha\nB.TXT\n",
         {{"A.TXT", "Alpha"}, {"B.TXT", "B.TXT"}}},
        {"CR LF line ends", "A.TXT\r\nAlpha\r\nB.TXT\r\nBeta\r\nEND\r\n", {{"A.TXT", "Alpha"}, {"B.TXT", "Beta"}}},
        {"lone CR stays in the text", "A\rB.TXT\nTi\rtle\n", {{"A\rB.TXT", "Ti\rtle"}}},
        {"Ctrl-Z ends the data",
         "A.TXT\nAlpha\n\x1a"
         "B.TXT\nBeta\n",
         {{"A.TXT", "Alpha"}}},
        {"Ctrl-Z inside a title", "A.TXT\nAl\x1apha\nB.TXT\nBeta\n", {{"A.TXT", "Al"}}},
        {"48 characters stored whole", name48 + "\nTitle\n", {{name48, "Title"}}},
        {"49 characters: the line end is read as an empty title and pairing shifts",
         name49 + "\nTitle\nB.TXT\n",
         {{name49, ""}, {"Title", "B.TXT"}}},
        {"a long line is cut every 49 characters",
         std::string(100, 'x') + "\nT\n",
         {{std::string(49, 'x'), std::string(49, 'x')}, {"xx", "T"}}},
        {"CR LF after 48 characters still reads as one line end", name48 + "\r\nTitle\r\n", {{name48, "Title"}}},
        {"NUL in a line ends its string", std::string("A.T\0XT\nTi\0tle\n", 14), {{"A.T", "Ti"}}},
        {"empty lines make empty entries", "\n\nB.TXT\nBeta\n", {{"", ""}, {"B.TXT", "Beta"}}},
    };
    for (const catalogue_case& c : cases) {
        // Drops the entries of the case before; on the first pass nothing has been loaded yet.
        free_catalogue();
        write_file("MANUAL.INF", c.bytes);
        EXPECT_EQ(load_catalogue(), -1) << c.name;
        EXPECT_EQ(entries(), c.want) << c.name;
    }
}

TEST_F(CatalogueTest, CrLfAcrossTheReadersChunkBoundaryIsOneLineEnd) {
    // Lines of 40 characters: a CR LF pair falls across a 4096-byte boundary.
    std::string bytes;
    // Each line takes 42 bytes, so the loop stops at 120 lines (5040 bytes). That is 60 pairs,
    // more than the table takes.
    for (int i = 0; bytes.size() < 5000; ++i) bytes += std::string(40, 'a' + i % 26) + "\r\n";
    write_file("MANUAL.INF", bytes);
    EXPECT_EQ(load_catalogue(), -1);
    EXPECT_EQ(chapter_count, MAX_CHAPTERS);
    for (int16_t i = 0; i < chapter_count; ++i) {
        EXPECT_EQ(std::string(chapter_table[i].file_name), std::string(40, 'a' + (2 * i) % 26));
        EXPECT_EQ(std::string(chapter_table[i].title), std::string(40, 'a' + (2 * i + 1) % 26));
    }
}

TEST_F(CatalogueTest, OnlyTheFirstFifteenEntriesAreUsed) {
    std::string bytes;
    for (int i = 0; i < 20; ++i) bytes += "F" + std::to_string(i) + "\nT" + std::to_string(i) + "\n";
    write_file("MANUAL.INF", bytes);
    EXPECT_EQ(load_catalogue(), -1);
    // Must stop the test on a mismatch, since entry 14 is read next.
    ASSERT_EQ(chapter_count, 15);
    EXPECT_STREQ(chapter_table[14].file_name, "F14");
    EXPECT_STREQ(chapter_table[14].title, "T14");
}

TEST_F(CatalogueTest, ACatalogueThatCannotBeOpenedGivesZero) {
    EXPECT_EQ(load_catalogue(), 0) << "missing";
    // Each obstacle takes the same name, so it has to be removed before the next is made.
    ASSERT_EQ(mkdir("MANUAL.INF", 0755), 0);
    EXPECT_EQ(load_catalogue(), 0) << "a directory";
    rmdir("MANUAL.INF");
    // A plain open for reading would wait here for a writer that never comes.
    ASSERT_EQ(mkfifo("MANUAL.INF", 0644), 0);
    EXPECT_EQ(load_catalogue(), 0) << "a FIFO, without blocking";
    unlink("MANUAL.INF");
    ASSERT_EQ(symlink("nowhere", "MANUAL.INF"), 0);
    EXPECT_EQ(load_catalogue(), 0) << "a dangling link";
    EXPECT_EQ(chapter_count, 0);
}

TEST_F(CatalogueTest, OutOfMemoryEndsTheListThere) {
    write_file("MANUAL.INF", "A\nAlpha\nB\nBeta\nC\nGamma\n");
    // Allocations go file name, title, file name, title...
    struct {
        long failing;
        // An entry counts only when both of its allocations succeed, so the count is (failing - 1)
        // / 2. With 4 failing, B has its file name but no title, and only A stays. The three
        // entries need six allocations, so 7 is never reached.
        int16_t count;
    } cases[] = {{1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 2}, {6, 2}, {7, 3}};
    for (const auto& c : cases) {
        free_catalogue();
        heap_fail_at(c.failing);
        EXPECT_EQ(load_catalogue(), -1);
        EXPECT_EQ(chapter_count, c.count) << "allocation " << c.failing << " failing";
        // Disarms a failure that was not reached, as with 7, before the next case.
        heap_fail_at(0);
    }
}

// A read error ends the list as the end of the data would, and is kept for
// the batch modes to report; an interrupted read is retried.
TEST_F(CatalogueTest, AReadErrorEndsTheListAndIsKept) {
    write_file("MANUAL.INF", "A\nAlpha\nB\nBeta\n");
    const struct {
        long nth;
        int error;
        int16_t count;
        int kept;
    } cases[] = {
        {1, EIO, 0, EIO},
        {2, EIO, 2, EIO},  // at the end of the file: the entries before it stay
        {1, EINTR, 2, 0},
        {0, 0, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.nth) + " " + std::to_string(c.error));
        free_catalogue();
        system_call_fail_at(CALL_READ, c.nth, c.error);
        EXPECT_EQ(load_catalogue(), -1);
        EXPECT_EQ(chapter_count, c.count);
        EXPECT_EQ(catalogue_list_failure().error, c.kept);
        EXPECT_EQ(failure_is(catalogue_list_failure(), FAILURE_CALL), c.kept != 0);
    }
    // Cut short and interrupted all the way: the same list.
    free_catalogue();
    system_calls_disturb(true);
    EXPECT_EQ(load_catalogue(), -1);
    // Switched off before the ASSERT below, which could leave the test with the disturbance still
    // on.
    system_calls_disturb(false);
    ASSERT_EQ(chapter_count, 2);
    EXPECT_STREQ(chapter_table[1].title, "Beta");
    EXPECT_FALSE(failure_known(catalogue_list_failure()));
}

TEST(StripNewlines, ReplacesEveryLineFeedUpToTheOriginalEnd) {
    char text[] = "a\nb\n\nc";
    strip_newlines(text);
    // The length is given because the result holds NULs. The replacing must go by the length
    // measured at the start: after the first line feed becomes NUL, strlen would give 1 and the
    // other two would stay.
    EXPECT_EQ(std::string(text, sizeof text - 1), std::string("a\0b\0\0c", 6));
}

}  // namespace
