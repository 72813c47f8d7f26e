#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "manual/chapter_text.h"
#include "manual/text_file.h"
#include "platform/heap.h"
#include "support/test_support.h"

namespace {

class ChapterTextTest : public reader_test {
  protected:
    // The lines of a chapter file with the given bytes.
    std::vector<std::string> lines_of(const std::string& bytes) {
        write_file("chapter.txt", bytes);
        char* text = nullptr;
        char** table = load_chapter("chapter.txt", &text);
        EXPECT_NE(table, nullptr);
        std::vector<std::string> lines;
        if (table == nullptr) return lines;
        size_t count = count_lines(table);
        for (size_t i = 0; i < count; ++i) lines.emplace_back(table[i]);
        EXPECT_EQ(table[count], nullptr);
        EXPECT_EQ(table[count + 1], nullptr) << "the entry after the end marker is null too";
        free_chapter(table, text);
        return lines;
    }
};

using line_list = std::vector<std::string>;

TEST_F(ChapterTextTest, SplitsLinesInTextMode) {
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
    for (long failing : {1, 2}) {
        heap_fail_at(failing);
        char* text = nullptr;
        EXPECT_EQ(load_chapter("c.txt", &text), nullptr) << failing;
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(heap_live_blocks(), live_blocks_before) << failing;
    }
    heap_fail_at(0);
}

TEST_F(ChapterTextTest, AFailedSplitLeavesTheTextUnchanged) {
    write_file("c.txt", " a\n b\n");
    char* text = load_chapter_text("c.txt");
    ASSERT_NE(text, nullptr);
    heap_fail_at(1);
    EXPECT_EQ(split_lines(text), nullptr);
    EXPECT_EQ(std::string(text), " a\n b\n");
    heap_free(text);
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
        size_t length = text_mode_convert(data.data(), data.size(), &ctrl_z);
        EXPECT_EQ(data.substr(0, length), c.out);
        EXPECT_EQ(ctrl_z, c.ctrl_z);
    }
}

}  // namespace
