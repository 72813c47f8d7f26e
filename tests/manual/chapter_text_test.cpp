/*
 * Checks the way from a chapter file to its table of lines: opening the file, reading it with
 * text-mode conversion, and splitting the text. lines_of runs the whole way through chapter_load,
 * while other tests call the single steps to see what a failure leaves behind. Failures are
 * injected through process-wide switches for the heap and the system calls, so a test turns them
 * off again before it relies on normal behaviour. Blocks returned to the test are its own to free,
 * and several tests compare the count of live blocks with the one from before.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "manual/chapter_model.h"
#include "manual/chapter_text.h"
#include "manual/dos_lookup.h"
#include "manual/text_file.h"
#include "platform/heap/heap.h"
#include "platform/system_calls/system_calls.h"
#include "support/memory_source.h"
#include "support/test_support.h"

namespace {

class ChapterTextTest : public reader_test {
  protected:
    // The lines of a chapter file with the given bytes.
    std::vector<std::string> lines_of(const std::string& bytes) {
        write_file("chapter.txt", bytes);
        chapter_model chapter;
        std::vector<std::string> lines;
        // Does not stop the helper, so a failed load goes on to the null check below and returns
        // no lines.
        EXPECT_TRUE(chapter_load(&chapter, "chapter.txt"));
        if (chapter.line_table == nullptr) return lines;
        char* const* table = chapter.line_table;
        size_t count = chapter.line_count;
        // Copied as strings, since the table is gone after chapter_free.
        for (size_t i = 0; i < count; ++i) lines.emplace_back(table[i]);
        EXPECT_EQ(table[count], nullptr);
        EXPECT_EQ(table[count + 1], nullptr) << "the entry after the end marker is null too";
        chapter_free(&chapter);
        return lines;
    }
};

using line_list = std::vector<std::string>;

TEST_F(ChapterTextTest, SplitsLinesInTextMode) {
    // Only text closed by a line feed becomes a line. The NUL case shows this: its 12 bytes break
    // off inside the second line, which is dropped with all that follows. Of several CRs before a
    // line feed, just the last one is folded away.
    const struct {
        const char* name;
        std::string bytes;
        line_list want;
    } cases[] = {
        {"empty file", "", {}},
        {"only line without its line end", "Body", {}},
        {"characters after the last line end are dropped", "Hx\nBody", {"Hx"}},
        {"LF line ends", " one\nBtwo\n", {" one", "Btwo"}},
        {"CR LF line ends read the same", " one\r\nBtwo\r\n", {" one", "Btwo"}},
        {"a lone CR stays", " a\rb\n\r\n", {" a\rb", ""}},
        {"CR CR LF keeps the first CR", " a\r\r\n", {" a\r"}},
        {"Ctrl-Z ends the data", " a\n\x1a junk\n", {" a"}},
        {"Ctrl-Z mid-line drops the unfinished line", " a\n b\x1a\n", {" a"}},
        {"a NUL byte ends the text", std::string(" a\n b\0 c\n d\n", 12), {" a"}},
        {"empty lines", "\n\n P\n", {"", "", " P"}},
        {"code alone", " \nP\n", {" ", "P"}},
        {"bytes 128..255 pass unchanged", " \xCD\xFF\x80\n", {" \xCD\xFF\x80"}},
    };
    for (const auto& c : cases) EXPECT_EQ(lines_of(c.bytes), c.want) << c.name;
}

TEST_F(ChapterTextTest, TheTextBlockHoldsTheDeliveredBytesAndAStringEnd) {
    write_file("c.txt", " a\r\n b\r\n");
    char* text = load_chapter_text("c.txt");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), " a\n b\n");
    heap_free(text);
}

TEST_F(ChapterTextTest, CrLfAtEveryPlaceOfALargeFile) {
    std::string bytes;
    line_list want;
    for (int i = 0; i < 20000; ++i) {
        std::string line = " line" + std::string(static_cast<size_t>(i % 7), '\r') + std::to_string(i);
        bytes += line + (i % 2 ? "\r\n" : "\n");
        want.push_back(line);
    }
    EXPECT_EQ(lines_of(bytes), want);
}

TEST_F(ChapterTextTest, NamesThatAreNotRegularFilesAreRefusedWithoutBlocking) {
    ASSERT_EQ(mkdir("dir", 0755), 0);
    ASSERT_EQ(mkfifo("fifo", 0644), 0);
    ASSERT_EQ(symlink("nowhere", "dangling"), 0);
    // The names fail in different ways if opened blindly: the FIFO would block, /dev/zero would
    // never end, and /dev/null would pass for an empty chapter.
    for (const char* name : {"dir", "fifo", "dangling", "missing", "/dev/zero", "/dev/null", ""}) {
        EXPECT_EQ(load_chapter_text(name), nullptr) << name;
    }
}

TEST_F(ChapterTextTest, AnUnreadableFileIsRefused) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    write_file("secret.txt", " a\n");
    chmod("secret.txt", 0);
    EXPECT_EQ(load_chapter_text("secret.txt"), nullptr);
}

TEST_F(ChapterTextTest, EachAllocationFailingLeavesNothingBehind) {
    write_file("c.txt", " a\n b\n");
    // With 2, one block has already been handed out when the failure comes, so the load must give
    // it back or the live count stays one too high.
    for (long failing : {1, 2}) {
        heap_fail_at(failing);
        chapter_model chapter;
        EXPECT_FALSE(chapter_load(&chapter, "c.txt")) << failing;
        EXPECT_EQ(chapter.chapter_text, nullptr);
        EXPECT_EQ(chapter.line_table, nullptr);
        EXPECT_EQ(heap_live_blocks(), live_blocks_before) << failing;
    }
    heap_fail_at(0);
}

TEST_F(ChapterTextTest, AFailedSplitLeavesTheTextUnchanged) {
    write_file("c.txt", " a\n b\n");
    char* text = load_chapter_text("c.txt");
    ASSERT_NE(text, nullptr);
    heap_fail_at(1);
    // The line feeds must still be there afterwards, so split_lines may not alter the text before
    // it has its memory. The text still belongs to the caller, who frees it below.
    EXPECT_EQ(split_lines(text), nullptr);
    EXPECT_EQ(std::string(text), " a\n b\n");
    heap_free(text);
}

// A system call that fails after the file is found: the chapter cannot be
// loaded at all (never a shorter text), and the reason names the call. An
// interrupted or would-block read is retried and loads the whole text.
TEST_F(ChapterTextTest, AFailedCallGivesNoTextAndNamesTheCall) {
    std::string bytes;
    for (int i = 0; i < 500; ++i) bytes += " line " + std::to_string(i) + "\r\n";
    write_file("c.txt", bytes);
    const struct {
        int kind;
        long nth;
        int error;
        const char* reason;  // null: the whole text loads
    } cases[] = {
        {CALL_READ, 1, EIO, "read: Input/output error"},
        {CALL_READ, 1, EINTR, nullptr},
        {CALL_READ, 1, EAGAIN, nullptr},
        {CALL_FSTAT, 1, EIO, "unreadable (Input/output error)"},  // the look through O_PATH
        {CALL_FSTAT, 3, EOVERFLOW, "fstat: Value too large for defined data type"},
        {CALL_OPEN, 1, EMFILE, "unreadable (Too many open files)"},
        {CALL_OPEN, 2, ENFILE, "unreadable (Too many open files in system)"},
    };
    // The raw bytes, kept only if the undisturbed file loads as 500 lines. Otherwise the string is
    // empty, the subtraction of 500 below wraps to a huge number, and the length check fails.
    std::string whole = lines_of(bytes).size() == 500 ? file_contents("c.txt") : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(system_call_name(c.kind)) + " " + std::to_string(c.nth) + " " + std::strerror(c.error));
        // The count starts here, so the reads already made by lines_of do not matter.
        system_call_fail_at(c.kind, c.nth, c.error);
        manual_file file;
        // Zeroed because read_chapter_text is skipped when the open fails, yet
        // chapter_load_failure is still given these facts.
        chapter_file_facts facts{};
        char* text = manual_open("c.txt", &file) ? read_chapter_text(&file, &facts) : nullptr;
        // Ends the injection before the checks, so a failure that was never reached cannot leak
        // into the next case.
        system_calls_reset();
        EXPECT_EQ(text == nullptr, c.reason != nullptr);
        if (text != nullptr) {
            // Each of the 500 lines loses one byte, its CR.
            EXPECT_EQ(std::strlen(text), whole.size() - 500) << "CR LF read as LF, whole";
            heap_free(text);
            continue;
        }
        EXPECT_STREQ(format_failure(chapter_load_failure(&file, &facts)).text, c.reason);
        EXPECT_EQ(heap_live_blocks(), live_blocks_before);
    }
}

// A source whose read fails with a reason of its own (a damaged image's chain,
// no errno): no text, and that reason is why, not a shortage of memory.
TEST_F(ChapterTextTest, ASourcesOwnReadFailureIsTheReason) {
    manual_source source = memory_source_open({{MEMORY_DAMAGED_FILE, "C.TXT", std::string(4096, 'x') + "\n"}});
    manual_file file;
    // The name is asked for in small letters though the source holds C.TXT, so the lookup must
    // ignore case.
    ASSERT_TRUE(dos_open(source, "c.txt", &file));
    chapter_file_facts facts{};
    char* text = read_chapter_text(&file, &facts);
    EXPECT_EQ(text, nullptr) << "a chapter cut short by a failed read is no chapter";
    heap_free(text);
    failure why = chapter_load_failure(&file, &facts);
    EXPECT_TRUE(failure_is(why, FAILURE_DAMAGED));
    EXPECT_STREQ(format_failure(why).text, MEMORY_DAMAGED_READ);
    source.table->close(source.state);
}

// Interrupted and short reads all the way through: the same lines as without.
TEST_F(ChapterTextTest, InterruptedAndShortReadsLoadTheSameLines) {
    std::string bytes;
    for (int i = 0; i < 2000; ++i) bytes += (i % 7 == 0 ? "P" : " ") + std::to_string(i) + (i % 3 ? "\r\n" : "\n");
    // Read before the disturbance starts, as the result to compare with.
    std::vector<std::string> plain = lines_of(bytes);
    system_calls_disturb(true);
    // The counter already includes the reads of the plain load, so only the difference is tested.
    // Without that check the test could pass with no read cut short.
    long reads_before = system_call_count(CALL_READ);
    std::vector<std::string> disturbed = lines_of(bytes);
    EXPECT_GT(system_call_count(CALL_READ) - reads_before, 10) << "the reads were cut short";
    system_calls_disturb(false);
    EXPECT_EQ(disturbed, plain);
}

TEST(TextModeConvert, FoldsCrLfAndStopsAtCtrlZ) {
    const struct {
        std::string in, out;
        bool ctrl_z;
    } cases[] = {
        {"", "", false},         {"\r", "\r", false},      {"\r\n", "\n", false}, {"a\r\r\nb", "a\r\nb", false},
        {"\n\r", "\n\r", false}, {"a\x1a\r\n", "a", true}, {"\x1a", "", true},    {"\r\n\r\n\r", "\n\n\r", false},
    };
    for (const auto& c : cases) {
        std::string data = c.in;
        bool ctrl_z = false;
        // No case yields 99, so a count that is left unset shows up.
        size_t lone_crs = 99;
        // Converts in place and returns the new length; bytes after it are leftovers, hence the
        // substr.
        size_t length = text_mode_convert(data.data(), data.size(), &ctrl_z, &lone_crs);
        EXPECT_EQ(data.substr(0, length), c.out);
        EXPECT_EQ(ctrl_z, c.ctrl_z);
        // Counts in the output, where the folded CRs and those after a Ctrl-Z are gone:
        // "\r\n\r\n\r" leaves one, "a\x1a\r\n" none.
        EXPECT_EQ(lone_crs, static_cast<size_t>(std::count(c.out.begin(), c.out.end(), '\r'))) << "every CR kept is counted";
    }
}

}  // namespace
