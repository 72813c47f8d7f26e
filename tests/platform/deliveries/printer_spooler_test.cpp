// The spooler binding with a stand-in lp that reports what it was given: the
// PDF on its standard input, its arguments, descriptors, process group and
// signals, and each kind of verdict; then the same as the reader shows it.
#include "platform/deliveries/printer_spooler.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/main_loop.h"
#include "manual/catalogue.h"
#include "platform/headless/headless_backend.h"
#include "print/printer_stream.h"
#include "platform/system_calls/system_calls.h"
#include "print/printout.h"
#include "support/fake_clock.h"
#include "support/test_support.h"
#include "viewer/viewer.h"

namespace {

// Where the fake clock starts: far from 0, which a deadline never is.
constexpr long long START_MS = 1'000'000;

// Writes what it was given under $LP_REPORT, waits until the file $LP_GATE
// exists (when set), then says $LP_ERROR on its error output
// and exits with $LP_STATUS (0 when unset), or is killed by $LP_SIGNAL.
constexpr char STAND_IN_LP[] =
    "#!/bin/sh\n"
    "cat > \"$LP_REPORT.pdf\"\n"
    "printf '%s\\n' \"$@\" > \"$LP_REPORT.args\"\n"
    // A child lists the shell's descriptors: a redirection of the shell's own
    // would add to them.
    "sh -c 'ls -l /proc/$PPID/fd > \"$LP_REPORT.fds\"'\n"
    "echo $$ $(cut -d' ' -f5 /proc/$$/stat) > \"$LP_REPORT.group\"\n"
    // Read by the shell itself: while it forks a child, a shell blocks every signal.
    "while read -r key value; do case $key in SigBlk:|SigIgn:) echo \"$key $value\";; esac; done"
    " < /proc/$$/status > \"$LP_REPORT.signals\"\n"
    "while [ -n \"$LP_GATE\" ] && [ ! -e \"$LP_GATE\" ]; do sleep 0.02; done\n"
    "printf \"$LP_ERROR\" >&2\n"
    // As lp, the job it queued unless -s.
    "[ \"$1\" = -s ] || printf '%s\\n' \"${LP_SAID:-request id is stand-in-1 (1 file(s))}\" 'and more'\n"
    "touch \"$LP_REPORT.done\"\n"
    "[ -n \"$LP_SIGNAL\" ] && kill -\"$LP_SIGNAL\" $$\n"
    "exit \"${LP_STATUS:-0}\"\n";

class SpoolerTest : public reader_test {
  protected:
    void SetUp() override {
        reader_test::SetUp();
        saved_path = put_stand_in_lp(dir.path, STAND_IN_LP, false);
        report = dir.path + "/job";
        setenv("LP_REPORT", report.c_str(), 1);
        for (const char* name : {"LP_ERROR", "LP_STATUS", "LP_SIGNAL", "LP_GATE"}) unsetenv(name);
        printer_bind_spooler();
    }
    void TearDown() override {
        fake_clock_stop();
        open_gate();
        failure ignored;
        printer_finish_all(&ignored, true);
        restore_path(saved_path);
        for (const char* name : {"LP_REPORT", "LP_ERROR", "LP_STATUS", "LP_SIGNAL", "LP_GATE"})
            unsetenv(name);
        reader_test::TearDown();
    }

    // lp waits at its gate until open_gate.
    void close_gate() { setenv("LP_GATE", (dir.path + "/gate").c_str(), 1); }
    void open_gate() {
        if (std::getenv("LP_GATE") != nullptr) write_file(std::getenv("LP_GATE"), "");
    }
    // Until every lp has ended, its verdict taken (and kept for the late take).
    static void wait_until_lp_ended() {
        while (printer_jobs_running()) usleep(1000);
    }

    // One printout through the printer stream: true, or false and failure.
    bool print(const std::string& bytes, const char* title = "Tarvix User Manual: One") {
        printer_begin_printout(title);
        printer_put_text(bytes.c_str());
        failure why;
        bool ok = printer_end_printout(&why);
        reason = format_failure(why).text;
        return ok;
    }

    int pdf_pages(const std::string& path) {
        std::smatch found;
        std::string info = command_output("pdfinfo '" + path + "' 2>/dev/null");
        if (!std::regex_search(info, found, std::regex("Pages:\\s+(\\d+)"))) return -1;
        return std::stoi(found[1]);
    }

    std::string saved_path;
    std::string report;
    std::string reason;  // the text of the last print's failure
};

TEST_F(SpoolerTest, LpGetsThePrintoutAsAPdfFromAnUnlinkedFileAndNothingElse) {
    // What lp must not inherit: a blocked signal, an ignored one, an open descriptor.
    sigset_t blocked, saved_mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigprocmask(SIG_BLOCK, &blocked, &saved_mask);
    struct sigaction ignore {
    }, saved_hup{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &ignore, &saved_hup);
    int stray = open("/dev/null", O_RDONLY);

    ASSERT_TRUE(print("      \xC9\xCD\xBB a box\r\n\f      page two\r\n", "Tarvix User Manual: Box \xCD")) << reason;

    sigaction(SIGHUP, &saved_hup, nullptr);
    sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
    close(stray);

    EXPECT_EQ(pdf_pages(report + ".pdf"), 2);
    EXPECT_EQ(file_contents(report + ".args"), "-s\n-t\nTarvix User Manual: Box \u2550\n");
    std::istringstream group(file_contents(report + ".group"));
    long pid = 0, process_group = 0;
    group >> pid >> process_group;
    EXPECT_EQ(pid, process_group) << "lp leads a process group of its own";
    // Signals 32 and 33 belong to the C library's threads; a program never sees them.
    std::istringstream signals(file_contents(report + ".signals"));
    std::string name;
    unsigned long long blocked_mask = 0, ignored_mask = 0;
    signals >> name >> std::hex >> blocked_mask >> name >> ignored_mask;
    EXPECT_EQ(blocked_mask & 0x7FFFFFFFu, 0u) << "no signal blocked";
    EXPECT_EQ(ignored_mask & 0x7FFFFFFFu, 0u) << "no signal ignored";

    std::istringstream fds(file_contents(report + ".fds"));
    std::string line;
    std::vector<std::string> seen;
    while (std::getline(fds, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, std::regex(" (\\d+) -> (.*)$"))) continue;
        if (m[2] == dir.path + "/bin/lp") continue;  // the shell reading its script
        seen.push_back(m[1].str() + " " + m[2].str());
    }
    ASSERT_EQ(seen.size(), 3u) << file_contents(report + ".fds");
    EXPECT_NE(seen[0].find(" (deleted)"), std::string::npos) << "standard input is an unlinked file: " << seen[0];
    EXPECT_EQ(seen[1], "1 /dev/null");
    EXPECT_EQ(seen[2].rfind("2 pipe:", 0), 0u) << seen[2];
}

// Without a screen lp runs without -s, its standard output on a pipe, and the
// first line it says of each job is kept, once, in the order the jobs ended;
// on the screen's way it stays quiet.
TEST_F(SpoolerTest, WithoutAScreenLpTellsTheRequestItQueued) {
    printer_tell_requests(true);
    ASSERT_TRUE(print("      one\r\n", "Tarvix User Manual")) << reason;
    EXPECT_EQ(file_contents(report + ".args"), "-t\nTarvix User Manual\n");
    EXPECT_NE(file_contents(report + ".fds").find(" 1 -> pipe:"), std::string::npos) << file_contents(report + ".fds");
    // One that ends after its second is told when it is waited for.
    close_gate();
    setenv("LP_SAID", "request id is stand-in-2 (1 file(s))", 1);
    ASSERT_TRUE(print("      two\r\n")) << reason;
    EXPECT_EQ(printer_take_requests(), "request id is stand-in-1 (1 file(s))\n");
    open_gate();
    failure why;
    EXPECT_TRUE(printer_finish_all(&why, true));
    EXPECT_EQ(printer_take_requests(), "request id is stand-in-2 (1 file(s))\n");
    EXPECT_EQ(printer_take_requests(), "");
    unsetenv("LP_SAID");
    printer_tell_requests(false);
    ASSERT_TRUE(print("      three\r\n", "Tarvix User Manual")) << reason;
    EXPECT_EQ(file_contents(report + ".args"), "-s\n-t\nTarvix User Manual\n");
    EXPECT_EQ(printer_take_requests(), "");
}

TEST_F(SpoolerTest, APrintoutWithNoPageSendsNoJob) {
    for (const char* bytes : {"", "\r\n", "\f\f",
                              "\r\n\f\x1b"
                              "E\r"}) {
        EXPECT_TRUE(print(bytes)) << reason;
        EXPECT_FALSE(exists(report + ".pdf")) << "no job for " << testing::PrintToString(std::string(bytes));
    }
}

TEST_F(SpoolerTest, EachVerdictOfLpIsReported) {
    struct {
        const char* what;
        const char* error;
        const char* status;
        const char* signal;
        bool ok;
        const char* reason;
    } cases[] = {
        {"queued", "", "0", nullptr, true, ""},
        {"queued, with words on its error output", "lp: warning\n", "0", nullptr, true, ""},
        {"its first line of error output", "lp: Error - No default destination.\nsecond line\n", "1", nullptr, false,
         "lp: Error - No default destination."},
        {"blank lines before it", "\n\nlp: the reason\n", "1", nullptr, false, "lp: the reason"},
        {"UTF-8 in code page 437, '?' where it has none",
         "lp: \xE2\x80\x9C"
         "caf\xC3\xA9\xE2\x80\x9D \xE2\x95\x90\n",
         "1", nullptr, false, "lp: ?caf\x82? \xCD"},
        {"a failure that says nothing", "", "2", nullptr, false, "lp reported an error"},
        {"killed", "", "0", "KILL", false, "lp was stopped by a signal"},
    };
    for (const auto& c : cases) {
        setenv("LP_ERROR", c.error, 1);
        setenv("LP_STATUS", c.status, 1);
        if (c.signal != nullptr) {
            setenv("LP_SIGNAL", c.signal, 1);
        } else {
            unsetenv("LP_SIGNAL");
        }
        EXPECT_EQ(print("      text\r\n"), c.ok) << c.what;
        EXPECT_EQ(reason, c.reason) << c.what;
    }
}

// Each call of a hand-over that fails: the printout fails with the call and
// its reason, or the hand-over takes the other way it has; no descriptor stays.
TEST_F(SpoolerTest, EachFailedCallOfAHandOverIsNamed) {
    struct failing_call {
        int kind;
        long nth;
        int error;
    };
    // The stand-in lp fails with a reason of its own: a hand-over that works
    // shows it.
    constexpr char LP_REASON[] = "lp: the reason";
    const struct {
        std::vector<failing_call> calls;
        const char* reason;
    } cases[] = {
        {{{CALL_OPEN, 1, EOPNOTSUPP}}, LP_REASON},  // no O_TMPFILE: a named file, unlinked
        {{{CALL_OPEN, 1, EOPNOTSUPP}, {CALL_UNLINK, 1, EROFS}}, "cannot make a temporary file: unlink: Read-only file system"},
        {{{CALL_WRITE, 1, ENOSPC}}, "cannot write the PDF: write: No space left on device"},
        {{{CALL_LSEEK, 1, EIO}}, "cannot read the PDF back: lseek: Input/output error"},
        {{{CALL_PIPE, 1, EMFILE}}, "lp could not be started: pipe2: Too many open files"},
        // A look at lp's error output that fails leaves it to the next look.
        {{{CALL_POLL, 1, ENOMEM}}, LP_REASON},
        {{{CALL_READ, 1, EIO}}, LP_REASON},
    };
    setenv("LP_ERROR", "lp: the reason\n", 1);
    setenv("LP_STATUS", "1", 1);
    int descriptors = open_descriptor_count();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        for (const failing_call& call : c.calls) system_call_fail_at(call.kind, call.nth, call.error);
        EXPECT_FALSE(print("      text\r\n"));
        system_calls_reset();
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(open_descriptor_count(), descriptors);
    }
}

TEST_F(SpoolerTest, NoLpInAnAbsolutePathEntryIsAFailure) {
    // The manual's own lp, in the current directory, is never run.
    write_file("lp", "#!/bin/sh\ntouch ran-from-the-manual\n");
    chmod("lp", 0755);
    setenv("PATH", ".::bin", 1);
    EXPECT_FALSE(print("      text\r\n"));
    EXPECT_EQ(reason, "lp not found");
    EXPECT_FALSE(exists("ran-from-the-manual"));
    EXPECT_FALSE(exists(report + ".pdf"));
}

TEST_F(SpoolerTest, LpIsFoundInAbsolutePathEntriesOnly) {
    mkdir("other", 0755);
    mkdir("other/lp", 0755);  // a directory named lp
    mkdir("plain", 0755);
    write_file("plain/lp", "not executable");
    chmod("plain/lp", 0644);
    write_file("lp", "#!/bin/sh\n");
    chmod("lp", 0755);
    std::string here = dir.path;
    struct {
        std::string path;
        std::string found;  // empty: none
    } cases[] = {
        {"", ""},
        {".", ""},
        {":", ""},
        {"bin", ""},
        {".:bin::" + here + "/bin", here + "/bin/lp"},
        {here + "/other:" + here + "/plain:" + here + "/bin", here + "/bin/lp"},
        {here + "/bin/", here + "/bin/lp"},
        {here + "/nowhere:" + here + "/bin", here + "/bin/lp"},
    };
    for (const auto& c : cases) {
        char found[PATH_MAX] = "";
        bool ok = spooler_find_lp(c.path.c_str(), found, sizeof found);
        EXPECT_EQ(ok, !c.found.empty()) << "PATH=" << c.path;
        if (ok) {
            EXPECT_EQ(found, c.found) << "PATH=" << c.path;
        }
    }
    char found[PATH_MAX] = "";
    if (exists("/usr/bin/lp") || exists("/bin/lp")) {
        EXPECT_TRUE(spooler_find_lp(nullptr, found, sizeof found)) << "no PATH: the system's default path";
    }
}

TEST_F(SpoolerTest, JobTitlesAreTheUtf8OfTheirGlyphsCutTo255Bytes) {
    struct {
        const char* what;
        std::string title;
        std::string expected;
    } cases[] = {
        {"ASCII", "Tarvix User Manual: One", "Tarvix User Manual: One"},
        {"glyphs above 127", "caf\x82 \xCD\xB3", "caf\u00e9 \u2550\u2502"},
        {"control bytes as glyphs", "\x07\x1b", "\u2022\u2190"},
        {"255 ASCII bytes", std::string(300, 'a'), std::string(255, 'a')},
        {"three-byte glyphs cut whole", std::string(100, '\xCD'),
         [] {
             std::string s;
             for (int i = 0; i < 85; ++i) s += "\u2550";
             return s;
         }()},
        {"two-byte glyphs cut whole", std::string(200, '\x82'),
         [] {
             std::string s;
             for (int i = 0; i < 127; ++i) s += "\u00e9";
             return s;
         }()},
    };
    for (const auto& c : cases) EXPECT_EQ(spooler_job_title(c.title.c_str()), c.expected) << c.what;
}

TEST_F(SpoolerTest, ASlowLpIsJudgedLaterWithoutHoldingTheReader) {
    close_gate();
    setenv("LP_ERROR", "lp: too late\n", 1);
    setenv("LP_STATUS", "1", 1);
    fake_clock_start(START_MS);
    EXPECT_TRUE(print("      text\r\n")) << "no verdict within the first second";
    EXPECT_EQ(fake_clock_now() - START_MS, 1000) << "a second for the verdict";
    fake_clock_stop();
    EXPECT_TRUE(printer_jobs_running());
    failure late;
    EXPECT_FALSE(printer_take_late_verdict(&late)) << "lp is still deciding";
    open_gate();
    EXPECT_FALSE(printer_finish_all(&late, true));
    EXPECT_STREQ(format_failure(late).text, "lp: too late");
    EXPECT_FALSE(printer_jobs_running());
}

// lp's error output is read when it has something to give, never on each look
// at a job: a silent lp costs the one read of its end however long it runs and
// however often the reader looks, so a run's reads do not hang on lp's speed.
TEST_F(SpoolerTest, ASilentLpCostsOneReadOfItsErrorOutput) {
    // The first printout of a process loads the PDF module, which reads.
    ASSERT_TRUE(print("      text\r\n")) << reason;
    close_gate();
    long reads = system_call_count(CALL_READ);
    fake_clock_start(START_MS);
    EXPECT_TRUE(print("      text\r\n")) << "lp still at its gate";
    fake_clock_stop();
    for (int look = 0; look < 5; ++look) EXPECT_TRUE(printer_jobs_running());
    EXPECT_EQ(system_call_count(CALL_READ) - reads, 0) << "reads while lp said nothing";
    open_gate();
    failure late;
    EXPECT_TRUE(printer_finish_all(&late, true));
    EXPECT_EQ(system_call_count(CALL_READ) - reads, 1) << "the read of its end";
}

TEST_F(SpoolerTest, ALateVerdictIsTakenOnce) {
    close_gate();
    setenv("LP_STATUS", "1", 1);
    fake_clock_start(START_MS);
    EXPECT_TRUE(print("      text\r\n"));
    fake_clock_stop();
    failure late;
    EXPECT_FALSE(printer_take_late_verdict(&late)) << "lp is still deciding";
    open_gate();
    wait_until_lp_ended();
    EXPECT_TRUE(printer_take_late_verdict(&late));
    EXPECT_STREQ(format_failure(late).text, "lp reported an error");
    EXPECT_FALSE(printer_take_late_verdict(&late));
    EXPECT_TRUE(printer_finish_all(&late, true)) << "nothing left to report";
}

TEST_F(SpoolerTest, AQuittingReaderGivesAJobTwoSecondsThenLeavesItRunning) {
    close_gate();
    fake_clock_start(START_MS);
    EXPECT_TRUE(print("      text\r\n"));
    long long printed_at = fake_clock_now();
    failure unjudged;
    EXPECT_TRUE(printer_finish_all(&unjudged, false)) << "not judged: nothing to report";
    EXPECT_EQ(fake_clock_now() - printed_at, 2000) << "two seconds for the job";
    fake_clock_stop();
    EXPECT_TRUE(printer_jobs_running()) << "left running after its two seconds";
    printer_unbind();
    // Its verdict, after the binding has gone, is nobody's to report; the job ends on its own.
    open_gate();
    while (!exists(report + ".done")) usleep(1000);
}

// The reader on the headless backend, with lp failing.
class SpoolerScreens : public SpoolerTest {
  protected:
    void SetUp() override {
        SpoolerTest::SetUp();
        write_file("MANUAL.INF", "one.txt\nOne\ntwo.txt\nTwo\n");
        write_file("one.txt", " first line\nPlabel\n second line\n");
        write_file("two.txt", " the second chapter\n");
        ASSERT_TRUE(load_catalogue());
        printer_bind_spooler();
        headless_record_frames(true);
        headless_set_finish_limit(50);
    }
    void TearDown() override {
        free_catalogue();
        SpoolerTest::TearDown();
    }
    // Frames whose band row holds text.
    long frames_with(const std::string& text) {
        long count = 0;
        for (const console_state& frame : headless_frames())
            count += row_text(frame, 13).find(text) != std::string::npos;
        return count;
    }
};

TEST_F(SpoolerScreens, TheViewerShowsAFailedPrintoutTakesOneKeyAndRedrawsItsPage) {
    setenv("LP_ERROR", "lp: Error - No default destination.\n", 1);
    setenv("LP_STATUS", "1", 1);
    headless_feed_keys("Apy");
    headless_feed_keys_after_wait("x");  // dismisses the failure
    headless_feed_keys_after_wait("\x1bq");
    run_main_loop();
    const std::vector<console_state>& frames = headless_frames();
    // 79 columns: the reason is cut to the 34 that are left.
    std::string band = "Printing failed: lp: Error - No default destination  Press any key to continue.";
    ASSERT_EQ(band.size(), 79u);
    ASSERT_GE(frames.size(), 5u);
    EXPECT_NE(row_text(frames[2], 13).find("Print this chapter"), std::string::npos);
    EXPECT_EQ(row_text(frames[3], 13), band + " ") << "the failure, waiting for its key";
    EXPECT_EQ(row_text(frames[4], 13).find("Printing"), std::string::npos) << "the band is gone";
    EXPECT_NE(row_text(frames[4], 3).find("first line"), std::string::npos) << "the page is drawn again";
    EXPECT_EQ(frames_with("Printing failed"), 1);
    EXPECT_EQ(headless_finish_bytes_served(), 0) << "one key was taken by the failure, no more";
}

TEST_F(SpoolerScreens, PrintingTheWholeManualIsOneJob) {
    headless_feed_keys("Cy");
    headless_feed_keys_after_wait("q");
    run_main_loop();
    EXPECT_EQ(pdf_pages(report + ".pdf"), 2);
    EXPECT_EQ(file_contents(report + ".args"), "-s\n-t\nTarvix User Manual\n");
    EXPECT_EQ(frames_with("Printing failed"), 0);
}

TEST_F(SpoolerScreens, ALateFailureIsShownAtTheNextKeyWaitOfTheMenuWhichIsThenRedrawn) {
    close_gate();
    setenv("LP_STATUS", "1", 1);
    setenv("LP_ERROR", "lp: late\n", 1);
    fake_clock_start(START_MS);
    EXPECT_TRUE(print("      text\r\n")) << "not judged within its second";
    fake_clock_stop();
    open_gate();
    wait_until_lp_ended();
    headless_feed_keys_after_wait("x");  // dismisses the failure
    headless_feed_keys_after_wait("q");
    run_main_loop();
    const std::vector<console_state>& frames = headless_frames();
    ASSERT_GE(frames.size(), 2u);
    EXPECT_NE(row_text(frames[0], 13).find("Printing failed: lp: late  Press any key to continue."), std::string::npos)
        << row_text(frames[0], 13);
    EXPECT_NE(row_text(frames[1], 4).find("A. One"), std::string::npos) << "the menu is drawn again";
    EXPECT_EQ(row_text(frames[1], 13).find("Printing failed"), std::string::npos);
    EXPECT_EQ(frames_with("Printing failed"), 1) << "taken once";
}

TEST_F(SpoolerScreens, ALateFailureIsShownAtTheNextKeyWaitOfTheViewerWhichRedrawsItsPage) {
    close_gate();
    setenv("LP_STATUS", "1", 1);
    setenv("LP_ERROR", "lp: late\n", 1);
    fake_clock_start(START_MS);
    EXPECT_TRUE(print("      text\r\n"));
    fake_clock_stop();
    open_gate();
    wait_until_lp_ended();
    headless_feed_keys_after_wait("x");     // dismisses the failure
    headless_feed_keys_after_wait("\x1b");  // leaves the chapter
    view_chapter(0);
    const std::vector<console_state>& frames = headless_frames();
    ASSERT_GE(frames.size(), 2u);
    EXPECT_NE(row_text(frames[0], 13).find("Printing failed: lp: late  Press any key to continue."), std::string::npos)
        << row_text(frames[0], 13);
    EXPECT_NE(row_text(frames[0], 3).find("first line"), std::string::npos) << "over the chapter's page";
    EXPECT_EQ(row_text(frames[1], 13).find("Printing failed"), std::string::npos);
    EXPECT_EQ(frames_with("Printing failed"), 1) << "taken once";
}

TEST_F(SpoolerScreens, LeavingWithAJobStillRunningSaysItIsHandedOver) {
    close_gate();
    fake_clock_start(START_MS);
    EXPECT_TRUE(print("      text\r\n"));
    hand_over_before_leaving();
    fake_clock_stop();
    EXPECT_NE(row_text(console_view(), 13).find("Handing the printout to the spooler..."), std::string::npos);
    EXPECT_TRUE(printer_jobs_running()) << "left to the spooler after its two seconds";
}

TEST_F(SpoolerScreens, LeavingWithNoJobRunningShowsNothing) {
    EXPECT_TRUE(print("      text\r\n"));
    hand_over_before_leaving();
    EXPECT_EQ(row_text(console_view(), 13).find("Handing"), std::string::npos);
}

}  // namespace
