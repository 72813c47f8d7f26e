// Bad manuals, whole sessions on the headless backend: whatever the catalogue or
// a chapter holds, the reader shows what it can, reports what it cannot read,
// ends when asked and leaves nothing behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "manual/catalogue.h"
#include "manual/text_file.h"
#include "robustness/session_support.h"

namespace {

class BadInputTest : public reader_test {
  protected:
    void write_catalogue(std::string_view bytes) {
        write_file("MANUAL.INF", bytes);
        ASSERT_EQ(load_catalogue(), -1);
    }
};

// Bytes 0..255 in an order that repeats only after a long while; no Ctrl-Z,
// which would end the data early (tested with the catalogue reader).
std::string garbage(size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245 + 12345;
        byte = static_cast<char>(state >> 23);
        if (byte == CTRL_Z) byte = 0;
    }
    return bytes;
}

TEST_F(BadInputTest, GarbageAndNulBytesInTheCatalogue) {
    // A NUL byte ends a name or a title where it stands.
    write_catalogue(std::string("one\0.txt\nTi\0tle\n", 16) + garbage(64 * 1024));
    ASSERT_EQ(chapter_count, MAX_CHAPTERS);
    EXPECT_STREQ(chapter_table[0].file_name, "one");
    EXPECT_STREQ(chapter_table[0].title, "Ti");
    for (int16_t i = 0; i < chapter_count; ++i) {
        EXPECT_LE(std::strlen(chapter_table[i].file_name), 49u);
        EXPECT_LE(std::strlen(chapter_table[i].title), 49u);
    }
    // Every entry is viewed (none of them can be read), then everything printed.
    std::string keys;
    for (char letter = 'a'; letter < 'a' + MAX_CHAPTERS; ++letter) keys += std::string(1, letter) + "x";
    keys += "py";
    keys += std::string(MAX_CHAPTERS, 'x');
    const auto& frames = run_session(keys);
    EXPECT_EQ(frames_showing(frames, MESSAGE_ROW, VIEW_FAILURE), MAX_CHAPTERS);
    EXPECT_EQ(frames_showing(frames, MESSAGE_ROW, print_all_failure("one")), 1);
    EXPECT_EQ(row_text(frames[0], 4).substr(14, 6), "A. Ti ");
    EXPECT_EQ(printed, "");
}

TEST_F(BadInputTest, OversizedCatalogues) {
    std::string one_line;
    for (size_t i = 0; i < 1024 * 1024; ++i) one_line += static_cast<char>('a' + i % 26);
    std::string many_entries;
    for (int i = 0; i < 1000000; ++i) many_entries += "f" + std::to_string(i) + "\nT" + std::to_string(i) + "\n";
    const struct {
        const char* name;
        std::string bytes;
        std::string last_file_name;  // of the fifteenth entry
        std::string last_title;
    } cases[] = {
        // Read 49 characters at a time, the line gives name, title, name, ...
        {"one line of 1 MB", one_line + "\n", one_line.substr(28 * 49, 49), one_line.substr(29 * 49, 49)},
        {"a million entries", many_entries, "f14", "T14"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        free_catalogue();
        headless_reset();
        write_catalogue(c.bytes);
        ASSERT_EQ(chapter_count, MAX_CHAPTERS);
        EXPECT_EQ(chapter_table[14].file_name, c.last_file_name);
        EXPECT_EQ(chapter_table[14].title, c.last_title);
        const auto& frames = run_session("");
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(row_text(frames[0], 18).substr(14, 3 + c.last_title.size()), "O. " + c.last_title);
    }
}

// Chapter names that are not readable regular files.
struct unreadable_name {
    const char* what;
    const char* file_name;
    bool (*make)();
};

bool make_directory() { return mkdir("dir", 0755) == 0; }
bool make_fifo() { return mkfifo("fifo", 0644) == 0; }
bool make_link_to_dev_zero() { return symlink("/dev/zero", "zero") == 0; }
bool make_dangling_link() { return symlink("nowhere", "dangling") == 0; }
bool make_unreadable_file() {
    write_file("secret.txt", " a line\n");
    return chmod("secret.txt", 0) == 0;
}
bool make_nothing() { return true; }

constexpr unreadable_name UNREADABLE_NAMES[] = {
    {"a directory", "dir", make_directory},
    {"a FIFO (opening it must not block)", "fifo", make_fifo},
    {"/dev/zero itself", "/dev/zero", make_nothing},
    {"a link to /dev/zero", "zero", make_link_to_dev_zero},
    {"a dangling link", "dangling", make_dangling_link},
    {"a file without read permission", "secret.txt", make_unreadable_file},
    {"a missing file", "missing.txt", make_nothing},
};

// Views the one chapter, then prints everything: both report it, nothing prints.
bool session_reports_unreadable(const char* file_name) {
    const auto& frames = run_session(
        "ax"
        "by"
        "x");
    return frames_showing(frames, MESSAGE_ROW, VIEW_FAILURE) == 1 &&
           frames_showing(frames, MESSAGE_ROW, print_all_failure(file_name)) == 1 &&
           frames_showing(frames, 1, "Tarvix User Manual: The chapter") == 0;
}

TEST_F(BadInputTest, ChapterNamesThatCannotBeRead) {
    for (const unreadable_name& name : UNREADABLE_NAMES) {
        SCOPED_TRACE(name.what);
        free_catalogue();
        headless_reset();
        ASSERT_TRUE(name.make());
        write_catalogue(std::string(name.file_name) + "\nThe chapter\n");
        if (name.make != make_unreadable_file || geteuid() != 0) {
            EXPECT_TRUE(session_reports_unreadable(name.file_name));
            EXPECT_EQ(printed, "");
            continue;
        }
        // Root reads every file: this case runs as nobody in a child process.
        ASSERT_EQ(chmod(".", 0755), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            bool as_nobody = setgid(65534) == 0 && setuid(65534) == 0;
            _exit(as_nobody && session_reports_unreadable(name.file_name) && printed.empty() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

TEST_F(BadInputTest, AChapterOf100MegabytesLoadsAndPages) {
    std::string line(99, 'w');
    std::string chapter;
    chapter.reserve(100u * 1024 * 1024);
    for (int i = 0; chapter.size() < 100u * 1024 * 1024; ++i) {
        std::string number = std::to_string(i);
        line.replace(1, 8, std::string(8 - number.size(), '0') + number);
        chapter += line + "\n";
    }
    write_file("big.txt", chapter);
    chapter.clear();
    write_catalogue("big.txt\nBig\n");
    // Three pages on, then the end of the menu.
    const auto& frames = run_session("a" + PGDN + PGDN + PGDN);
    // A key wait per key byte: menu, viewer, two per PgDn, the last page, menu.
    ASSERT_EQ(frames.size(), 9u);
    EXPECT_EQ(row_text(frames[7], 3).substr(4, 12), "00000060wwww");
    EXPECT_EQ(row_text(frames[7], 23).substr(4, 12), "00000080wwww");
}

TEST_F(BadInputTest, TenMillionEmptyLinesShowAsBlankRowsAndPrint) {
    constexpr size_t LINES = 10 * 1000 * 1000;
    write_file("empty.txt", std::string(LINES, '\n'));
    write_catalogue("empty.txt\nEmpty lines\n");
    // View, move, print from the viewer (no key may wait then: printing would take it).
    const auto& frames = run_session("a" + DOWN + PGDN + UP + "py");
    // A key wait per key byte: menu, viewer, two per move, question, viewer, menu.
    ASSERT_EQ(frames.size(), 11u);
    const console_state& moved = frames[7];
    for (int row = 3; row <= 23; ++row) EXPECT_EQ(row_text(moved, row), std::string(80, ' '));
    EXPECT_EQ(row_text(moved, 1).substr(73, 6), "      ") << "no page label";
    ASSERT_EQ(printed.size(), LINES * 8);
    for (size_t at = 0; at < printed.size(); at += 8) {
        if (printed.compare(at, 8, "      \r\n") != 0) {
            ADD_FAILURE() << "line " << at / 8 << " prints wrong";
            break;
        }
    }
}

TEST_F(BadInputTest, EscapeSequencesAreShownAsTheirBytes) {
    // CSI, OSC (a window-title change) and DCS, in a file name, a title and a line.
    const std::string csi = "\x1b[2J\x1b[31m", osc = "\x1b]2;owned\x07", dcs = "\x1bPq#0\x1b\\";
    write_file(osc, " " + dcs + csi + "\n");
    write_catalogue(osc + "\n" + csi + "title" + osc + "\nmissing" + dcs + "\nDCS\n");
    const auto& frames = run_session("a" + ESC + "bx" +
                                     "cy"
                                     "x");
    ASSERT_GE(frames.size(), 6u);
    std::string menu_entry = "A. " + csi + "title" + osc, page_row = dcs + csi;
    menu_entry.resize(30, ' ');
    page_row.resize(20, ' ');
    EXPECT_EQ(row_text(frames[0], 4).substr(14, 30), menu_entry);
    EXPECT_EQ(row_text(frames[1], 3).substr(4, 20), page_row);
    EXPECT_EQ(frames_showing(frames, MESSAGE_ROW, print_all_failure("missing" + dcs)), 1);
}

}  // namespace
