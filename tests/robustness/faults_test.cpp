// Faults over a whole session on the headless backend: every heap allocation
// failing in turn, and a printer that cannot take the bytes. Whatever fails,
// the reader shows the message it names, goes on, ends when asked and leaves
// nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "manual/catalogue.h"
#include "platform/heap/heap.h"
#include "print/printer_stream.h"
#include "robustness/session_support.h"

namespace {

// Three chapters; the first has two pages, so the viewer moves and shows a label.
std::string long_chapter() {
    std::string text = "BFirst chapter\n";
    for (int i = 0; i < 30; ++i) text += " first line " + std::to_string(i) + "\n";
    text += "Ppage 2\n";
    for (int i = 30; i < 45; ++i) text += " first line " + std::to_string(i) + "\n";
    return text;
}
const std::string CHAPTER_FILES[] = {long_chapter(), " second\nHhidden\n second again\n", "Athird\n"};
const char* const FILE_NAMES[] = {"one.txt", "two.txt", "three.txt"};
constexpr int16_t CHAPTERS = 3;

// View A, move, print it from the viewer; view B, move; print everything; quit.
// Each batch is typed once the reader waits with nothing queued, as a user
// types after the screen settles (a key queued during printing is taken by it).
const std::vector<std::string> KEY_BATCHES = {"a" + PGDN + DOWN + "py", ESC + "b" + PGDN + ESC + "dy", "q"};

struct session_result {
    int16_t chapters_listed = 0;
    std::vector<console_state> frames;
    bool keys_all_taken = false;    // the session ended (else the backend aborts) with none left
    long blocks_after_session = 0;  // beyond those taken before the catalogue
};

class FaultTest : public reader_test {
  protected:
    void SetUp() override {
        reader_test::SetUp();
        std::string catalogue;
        for (int16_t i = 0; i < CHAPTERS; ++i) {
            write_file(FILE_NAMES[i], CHAPTER_FILES[i]);
            catalogue += std::string(FILE_NAMES[i]) + "\nChapter " + std::to_string(i + 1) + "\n";
        }
        write_file("MANUAL.INF", catalogue);
    }

    // The catalogue is read as part of the session, so its allocations count too.
    session_result run_scripted_session() {
        free_catalogue();
        headless_reset();
        session_result result;
        long blocks_before = heap_live_blocks();
        EXPECT_EQ(load_catalogue(), -1);
        result.chapters_listed = chapter_count;
        for (const std::string& batch : KEY_BATCHES) headless_feed_keys_after_wait(batch);
        run_session("");
        heap_fail_at(0);
        result.frames = headless_frames();
        result.keys_all_taken = headless_keys_left() == 0;
        result.blocks_after_session = heap_live_blocks() - blocks_before;
        free_catalogue();
        EXPECT_EQ(heap_live_blocks(), blocks_before) << "the catalogue gives back its blocks";
        return result;
    }
};

std::string printout_of_chapters(std::initializer_list<int> chapters) {
    std::string out;
    for (int i : chapters) out += printout_of(CHAPTER_FILES[i]);
    return out;
}

bool same_frames(const std::vector<console_state>& a, const std::vector<console_state>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].cursor_shown != b[i].cursor_shown) return false;
        for (int r = 0; r < SCREEN_ROWS; ++r) {
            for (int c = 0; c < SCREEN_COLUMNS; ++c) {
                const screen_cell& x = a[i].cells[r][c];
                const screen_cell& y = b[i].cells[r][c];
                if (x.ch != y.ch || x.text_color != y.text_color || x.background_color != y.background_color) {
                    return false;
                }
            }
        }
    }
    return true;
}

// What the failure of one allocation of the session leads to, in the order the
// session makes them.
struct allocation_case {
    const char* what;
    int16_t chapters_listed;
    long view_failures;     // key waits at "Cannot access chapter." (PgDn is two)
    int print_all_failure;  // the chapter whose load fails while printing all, or -1
    std::string printed;
    bool as_without_failure;  // every screen the same as without a failure
};

const std::string PRINTED_WITHOUT_FAILURE = printout_of_chapters({0, 0, 1, 2});

const allocation_case ALLOCATION_CASES[] = {
    {"catalogue: first file name", 0, 0, -1, "", false},
    {"catalogue: first title", 0, 0, -1, "", false},
    {"catalogue: second file name", 1, 0, -1, printout_of_chapters({0}), false},
    {"catalogue: second title", 1, 0, -1, printout_of_chapters({0}), false},
    {"catalogue: third file name", 2, 0, -1, printout_of_chapters({0}), false},
    {"catalogue: third title", 2, 0, -1, printout_of_chapters({0}), false},
    {"viewer A: text", 3, 2, -1, printout_of_chapters({0, 1, 2}), false},
    {"viewer A: line table", 3, 2, -1, printout_of_chapters({0, 1, 2}), false},
    {"viewer A: search summary", 3, 0, -1, PRINTED_WITHOUT_FAILURE, true},
    {"viewer B: text", 3, 2, -1, PRINTED_WITHOUT_FAILURE, false},
    {"viewer B: line table", 3, 2, -1, PRINTED_WITHOUT_FAILURE, false},
    {"viewer B: search summary", 3, 0, -1, PRINTED_WITHOUT_FAILURE, true},
    // The confirmation screen counts the pages: a chapter it cannot load counts none.
    {"print all's page count, A: text", 3, 0, -1, PRINTED_WITHOUT_FAILURE, false},
    {"print all's page count, A: line table", 3, 0, -1, PRINTED_WITHOUT_FAILURE, false},
    {"print all's page count, B: text", 3, 0, -1, PRINTED_WITHOUT_FAILURE, false},
    {"print all's page count, B: line table", 3, 0, -1, PRINTED_WITHOUT_FAILURE, false},
    {"print all's page count, C: text", 3, 0, -1, PRINTED_WITHOUT_FAILURE, false},
    {"print all's page count, C: line table", 3, 0, -1, PRINTED_WITHOUT_FAILURE, false},
    {"print all, A: text", 3, 0, 0, printout_of_chapters({0, 1, 2}), false},
    {"print all, A: line table", 3, 0, 0, printout_of_chapters({0, 1, 2}), false},
    {"print all, B: text", 3, 0, 1, printout_of_chapters({0, 0, 2}), false},
    {"print all, B: line table", 3, 0, 1, printout_of_chapters({0, 0, 2}), false},
    {"print all, C: text", 3, 0, 2, printout_of_chapters({0, 0, 1}), false},
    {"print all, C: line table", 3, 0, 2, printout_of_chapters({0, 0, 1}), false},
};

TEST_F(FaultTest, EveryAllocationOfASessionFailsInTurn) {
    long allocations_before = heap_allocation_count();
    session_result clean = run_scripted_session();
    long allocations = heap_allocation_count() - allocations_before;
    ASSERT_TRUE(clean.keys_all_taken);
    ASSERT_EQ(clean.chapters_listed, CHAPTERS);
    EXPECT_EQ(clean.blocks_after_session, 2 * CHAPTERS);
    EXPECT_EQ(printed, PRINTED_WITHOUT_FAILURE);
    EXPECT_GT(frames_showing(clean.frames, 1, "Tarvix User Manual: Chapter 1"), 0);
    EXPECT_GT(frames_showing(clean.frames, 1, "Tarvix User Manual: Chapter 2"), 0);
    EXPECT_GT(frames_showing(clean.frames, 1, "Print all chapters"), 0);
    ASSERT_EQ(allocations, static_cast<long>(std::size(ALLOCATION_CASES))) << "the session's allocations";

    for (long n = 1; n <= allocations; ++n) {
        const allocation_case& c = ALLOCATION_CASES[n - 1];
        SCOPED_TRACE(c.what);
        printed.clear();
        heap_fail_at(n);
        session_result got = run_scripted_session();
        EXPECT_TRUE(got.keys_all_taken);
        EXPECT_EQ(got.chapters_listed, c.chapters_listed);
        EXPECT_EQ(got.blocks_after_session, 2 * c.chapters_listed) << "only the catalogue stays";
        EXPECT_EQ(frames_showing(got.frames, MESSAGE_ROW, VIEW_FAILURE), c.view_failures);
        for (int i = 0; i < CHAPTERS; ++i) {
            EXPECT_EQ(frames_showing(got.frames, MESSAGE_ROW, print_all_failure(FILE_NAMES[i])),
                      i == c.print_all_failure ? 1 : 0);
        }
        EXPECT_EQ(printed, c.printed);
        if (c.as_without_failure) {
            EXPECT_TRUE(same_frames(got.frames, clean.frames));
        }
        // The menu lists what was read.
        ASSERT_FALSE(got.frames.empty());
        EXPECT_EQ(row_text(got.frames[0], 5 + c.chapters_listed).substr(14, 23),
                  std::string(1, static_cast<char>('A' + c.chapters_listed)) + ". Print entire manual ");
    }
    // Past the session's last allocation nothing fails.
    printed.clear();
    heap_fail_at(allocations + 1);
    session_result after = run_scripted_session();
    EXPECT_TRUE(same_frames(after.frames, clean.frames));
    EXPECT_EQ(printed, PRINTED_WITHOUT_FAILURE);
}

// A printer that takes nothing, or part of the printout and then goes away:
// the screens are those of a session with a working printer, and what arrives
// is the start of the printout, each byte once and in order.
struct printer_fault {
    const char* what;
    // The descriptor to print to (-1 on failure); *read_end a pipe's read end, or -1.
    int (*bind)(int* read_end);
    size_t bytes_read;  // from read_end before it is closed
};

int bind_dev_full(int*) { return open("/dev/full", O_WRONLY | O_CLOEXEC); }

// A number clear of those the session opens, so that no file takes it meanwhile.
constexpr int CLOSED_DESCRIPTOR = 200;

int bind_closed_descriptor(int*) {
    close(CLOSED_DESCRIPTOR);
    return CLOSED_DESCRIPTOR;
}

int bind_pipe(int* read_end) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return -1;
    *read_end = ends[0];
    return ends[1];
}

constexpr size_t DEAD_PIPE_READS = 1000;  // part of the printout

constexpr printer_fault PRINTER_FAULTS[] = {
    {"/dev/full", bind_dev_full, 0},
    {"a closed descriptor", bind_closed_descriptor, 0},
    {"a pipe whose reader is gone at the start", bind_pipe, 0},
    {"a pipe whose reader goes during printing", bind_pipe, DEAD_PIPE_READS},
};

// Reads exactly count bytes, then closes the read end.
void read_then_go(int fd, size_t count, std::string* got) {
    char buffer[256];
    while (got->size() < count) {
        ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - got->size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got->append(buffer, static_cast<size_t>(n));
    }
    close(fd);
}

TEST_F(FaultTest, APrinterThatFailsLosesOnlyItsBytes) {
    session_result clean = run_scripted_session();
    ASSERT_EQ(printed, PRINTED_WITHOUT_FAILURE);
    ASSERT_GT(printed.size(), DEAD_PIPE_READS);
    for (const printer_fault& fault : PRINTER_FAULTS) {
        SCOPED_TRACE(fault.what);
        int read_end = -1;
        int fd = fault.bind(&read_end);
        ASSERT_NE(fd, -1);
        printer_bind_fd(fd);
        std::string arrived;
        std::thread reader;
        if (read_end >= 0 && fault.bytes_read == 0) {
            close(read_end);  // gone before the first byte
        } else if (read_end >= 0) {
            reader = std::thread(read_then_go, read_end, fault.bytes_read, &arrived);
        }
        session_result got = run_scripted_session();
        printer_unbind();
        if (reader.joinable()) reader.join();
        EXPECT_TRUE(got.keys_all_taken);
        EXPECT_TRUE(same_frames(got.frames, clean.frames));
        EXPECT_EQ(arrived, PRINTED_WITHOUT_FAILURE.substr(0, fault.bytes_read));
        printer_bind_capture(&printed);
    }
}

}  // namespace
