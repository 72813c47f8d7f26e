// Every system call of a run of the program (run, as main calls it) failing in
// turn: for each kind of call the run makes and each N up to the number of such
// calls, the Nth fails once. Whatever
// fails, the reader ends when asked, leaves no block and no descriptor behind,
// gives the screen back as it found it, and shows one of the outcomes the table
// gives for that kind (each of which some N shows). Printing loses only what
// the failed call was writing. One test per way of running, so that ctest runs
// them side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/run.h"
#include "platform/heap/heap.h"
#include "print/printer_stream.h"
#include "platform/system_calls/system_calls.h"
#include "robustness/session_support.h"

namespace {

// How a run is started and where its printouts go. The values also serve as indexes:
// MODE_ENUM_NAMES is read with the mode cast to int, so a new mode needs its name at the same
// place there, besides a case in mode_name, its words in run_program and, if it opens no screens,
// a place in the test that sets reader in run. FD4 and SPOOLER start the program with the same
// words and differ only in whether descriptor 4 is open.
enum class run_mode { FD4, SPOOLER, PDF_FILE, PRINT, CHECK, FIND, ARCHIVE_FIND, EXPORT };

// Names a mode in traces and printed lines only; no outcome in the tables depends on these words.
const char* mode_name(run_mode mode) {
    switch (mode) {
        case run_mode::FD4:
            return "fd 4";
        case run_mode::SPOOLER:
            return "spooler";
        case run_mode::PDF_FILE:
            return "--pdf file";
        case run_mode::PRINT:
            return "--print";
        case run_mode::CHECK:
            return "--check";
        case run_mode::FIND:
            return "--find";
        case run_mode::ARCHIVE_FIND:
            return "--find in a tar";
        case run_mode::EXPORT:
            return "--export";
    }
    // Reached only by a value that is none of the enumerators, so that the function returns a
    // string on each path.
    return "?";
}

// Two chapters; the first has two pages, so the viewer moves and shows a label.
const std::string CHAPTER_FILES[] = {
    "BFirst\n first line\n second line\nP4-2\n third line\n",
    " second\nHhidden\n second again\n",
};
// Has to match the entries of CHAPTER_FILES, CHAPTER_NAMES and CATALOGUE. describe_printed,
// describe_page and the keys typed (c for printing everything) are written for two chapters as
// well, so a third one means changing those and the tables.
constexpr int16_t CHAPTERS = 2;
const char* const CHAPTER_NAMES[] = {"one.txt", "two.txt"};
// Pairs of lines, a file name and then its title. describe_run rebuilds the titles as "Chapter "
// and a number to find them on the menu, so titles of another form would be counted as not listed.
const char CATALOGUE[] = "one.txt\nChapter 1\ntwo.txt\nChapter 2\n";
// What --output FILE held before the run: kept unless a whole export replaces it.
const char OLD_PAGE[] = "the page of an earlier export\n";

// View A, print it from the viewer; print everything; quit. After each print
// a blank, which a failure's message takes as its key (and no screen heeds).
const std::vector<std::string> KEY_BATCHES = {"a" + PGDN + "py", " ", ESC + "cy", " ", "q"};

// A stand-in lp: the PDF it gets becomes one more file "job-N.pdf".
// PATH holds it alone: a lookup that fails finds no other lp.
constexpr char STAND_IN_LP[] = "#!/bin/sh\n/bin/cat > \"$LP_JOBS/job-$$.pdf\"\n";

// The pages of a PDF as cairo writes them: one page object per page.
int pdf_pages(const std::string& pdf) {
    // The search text is also the start of "/Type /Pages", the node that holds the page objects
    // together, so each match is compared again over 12 characters and that node adds 0. A file
    // with one such node and two page objects gives 0 + 1 + 1 = 2. The step of 11 is the length of
    // the search text.
    int pages = 0;
    for (size_t at = 0; (at = pdf.find("/Type /Page", at)) != std::string::npos; at += 11) {
        pages += pdf.compare(at, 12, "/Type /Pages") != 0;
    }
    return pages;
}

// With a start position of 0, rfind can match only at the front, so the first test means "begins
// with". The end marker may stand anywhere; a file cut off before it, or an empty one, is not
// whole.
bool whole_pdf(const std::string& pdf) { return pdf.rfind("%PDF-", 0) == 0 && pdf.find("%%EOF") != std::string::npos; }

// A failing_call of this kind makes the nth heap allocation fail instead.
constexpr int ALLOCATION = -1;
// ... and this kind the nth allocation of any kind: blocks and objects of new.
constexpr int ANY_ALLOCATION = -2;

// One failure to arrange before a run. nth counts from 1. The kinds of system calls are numbered
// from 0 up, which is why the two allocation kinds are negative. For those two the error is not
// looked at.
struct failing_call {
    int kind;
    long nth;
    int error;  // 0: a read or write that takes nothing
};

// What a run showed and left, as one line a table can hold. "as without" when
// the user sees nothing of the failure.
struct run_outcome {
    // Stays only when run cannot make its pipe and gives up early; otherwise the joined parts
    // replace it. No table holds this text, so such a run fails the sweep.
    std::string text = "(no pipe)";
    // This and screen_given_back start as true because only a reader that showed a screen sets
    // them. The batch modes and a start that was refused leave them alone and pass the checks.
    bool keys_all_taken = true;
    long blocks_left = 0;
    // A difference of two counts, so it would be negative if a run closed a descriptor that was
    // open before it. The sweeps ask for exactly 0.
    int descriptors_left = 0;
    bool screen_given_back = true;
    bool printout_intact = true;  // every byte of fd 4 is the clean run's, in order, less one write
    // For the run without a failure this is the text that describe_printed later compares the
    // other runs' bytes with.
    std::string printed_bytes;    // what fd 4 got
    // Measured around the program's entry alone, so the strings and vectors that the fixture
    // builds to describe a run are not in it.
    long allocations = 0;         // of any kind, during the run
};

// Lays out a small manual in the test's directory and runs the whole program on it in this
// process, again and again. run makes one run and turns what it showed and left into a
// run_outcome; sweep and sweep_allocations first make a run without a failure and then one for
// each N. Descriptor 4, PATH, LP_JOBS and the printer binding belong to the process, so SetUp
// saves or clears them, each run sets descriptor 4 anew and TearDown puts them back.
class SystemCallSweep : public reader_test {
  protected:
    // The order matters. The base class goes first because the files are written into its
    // directory, and tar has to run before the next step changes PATH.
    void SetUp() override {
        reader_test::SetUp();
        for (int16_t i = 0; i < CHAPTERS; ++i) write_file(CHAPTER_NAMES[i], CHAPTER_FILES[i]);
        write_file("MANUAL.INF", CATALOGUE);
        // The same manual as an archive, made by tar.
        ASSERT_EQ(std::system("tar -cf manual.tar MANUAL.INF one.txt two.txt"), 0);
        // From here on PATH holds nothing but the test's own lp, so tar or any other command
        // looked up by name would no longer be found. The script calls /bin/cat by its full path
        // for the same reason.
        saved_path = put_stand_in_lp(dir.path, STAND_IN_LP, true);
        mkdir("jobs", 0755);
        // The script reads this variable when it runs, so it must be in the environment before a
        // run starts lp. describe_jobs reads the same directory by the relative name "jobs".
        setenv("LP_JOBS", (dir.path + "/jobs").c_str(), 1);
        // Whoever started the test may have something open on 4. If nothing was, dup gives -1 and
        // TearDown has nothing to put back.
        saved_fd4 = dup(4);
        close(4);
        // Reader tests otherwise print into the string printed. Here the run has to choose its
        // binding itself, from descriptor 4 and its arguments.
        printer_unbind();
    }
    void TearDown() override {
        restore_path(saved_path);
        unsetenv("LP_JOBS");
        if (saved_fd4 >= 0) {
            // dup2 closes whatever is on 4 at that moment and puts the saved file there; the copy
            // is then closed, since only the number 4 is wanted.
            dup2(saved_fd4, 4);
            close(saved_fd4);
        }
        // The base class is torn down last and with the capture bound, as it is in tests that
        // never unbind it.
        printer_bind_capture(&printed);
        reader_test::TearDown();
    }

    // One run in mode with the given calls failing; clean is the run without.
    run_outcome run(run_mode mode, const std::vector<failing_call>& failing, bool disturbed, const run_outcome* clean) {
        // Each run starts from the same files. A PDF left by the run before would hide that this
        // one made none, and an export that went well has replaced the old page.
        unlink("out.pdf");
        write_file("out.html", OLD_PAGE);
        // The frames and keys that describe_run looks at below must come from this run alone.
        headless_reset();
        // Taken while descriptor 4 is closed and before the captures and the pipe exist. The
        // second count has to be made in the same state, with all of those closed, or the
        // fixture's own descriptors would look like ones the program left open.
        int descriptors_before = open_descriptor_count();
        long blocks_before = heap_live_blocks();
        // Descriptor 4 held while the capture of standard error takes its own,
        // then the printer's pipe or closed: the run decides by it.
        int hold = open("/dev/null", O_WRONLY | O_CLOEXEC);
        // open gives the lowest free number. If 3 is free, it gets 3, and dup2 then puts the same
        // file on 4 and 3 is freed again; if it got 4 at once, nothing is left to do.
        if (hold != 4) {
            dup2(hold, 4);
            close(hold);
        }
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int printer_end = -1;
        // These two modes print to descriptor 4. In the others it is closed, and the program has
        // to find another way to print or does not print at all.
        if (mode == run_mode::FD4 || mode == run_mode::PRINT) {
            int ends[2];
            // Nobody reads this pipe until the run is over, so the whole printout has to fit into
            // its buffer; otherwise the program's write would block for good. The session prints
            // A, A and B, 69 + 69 + 48 = 186 bytes. Much longer chapters would need a thread that
            // reads, as in the tests of a failing printer.
            if (pipe2(ends, O_CLOEXEC) != 0) return {};
            // Replaces the file that held the number. The other copy of the write end is closed
            // next, so that 4 is the only one in this process and closing it ends the stream for
            // the reader. The copy on 4 does not have the close-on-exec flag of the original.
            dup2(ends[1], 4);
            close(ends[1]);
            printer_end = ends[0];
        } else {
            // Lets go of the file that only held the number, so that the program finds no
            // descriptor 4.
            close(4);
        }
        // True for FD4, SPOOLER and PDF_FILE. The other modes read no keys, and a new mode without
        // screens has to be added here.
        bool reader = mode != run_mode::PRINT && mode != run_mode::CHECK && mode != run_mode::FIND &&
                      mode != run_mode::ARCHIVE_FIND && mode != run_mode::EXPORT;
        if (reader) {
            for (const std::string& batch : KEY_BATCHES) headless_feed_keys_after_wait(batch);
            headless_record_frames(true);
            // Bounds how long the session may go on once the typed keys are used up, so that a
            // reader upset by a failure cannot keep the test running forever.
            headless_set_finish_limit(200);
        }
        long allocations = 0;
        int status = run_program(mode, failing, disturbed, &allocations);
        // A failure that the run did not reach must not strike the calls made below or in the next
        // run. The sweeps subtract a count taken before a run from one taken after it, so the
        // counts themselves have to outlast this.
        system_calls_reset();
        heap_fail_at(0);
        heap_fail_any_at(0);
        // Output still in the stdio buffer has to get to the captured descriptor before the
        // capture ends; else it would be missing here and turn up in later output.
        std::fflush(stdout);
        std::string wrote = testing::internal::GetCapturedStdout();
        std::string said = testing::internal::GetCapturedStderr();
        // Set after each run whatever its mode, because it outlives the run and the next one in
        // this process would inherit it.
        printer_set_keyboard(true);
        run_outcome got;
        got.allocations = allocations;
        std::string shown = describe_run(mode, status, wrote, &got);
        // A run that stopped before its binding took descriptor 4 (no manual,
        // refused at start) leaves it to whoever gave it.
        if (printer_end >= 0 && fcntl(4, F_GETFD) != -1) close(4);
        // The read ends when the last write end of the pipe is closed. The run closes 4 when it
        // had bound it, and the line above does so when it had not; with 4 still open this would
        // wait forever.
        std::string sent = printer_end >= 0 ? read_until_closed(printer_end) : "";
        got.printed_bytes = sent;
        got.blocks_left = heap_live_blocks() - blocks_before;
        // Made only now that the captures are over and descriptor 4 is closed again, to compare
        // like with like.
        got.descriptors_left = open_descriptor_count() - descriptors_before;
        // The order of the parts is fixed, since the tables compare the whole text: status or
        // screens, standard error, bytes on descriptor 4, the file written, the jobs. For example
        // "status 1", a "stderr: ..." part and "printed B" are joined with "; ".
        std::vector<std::string> parts;
        if (!shown.empty()) parts.push_back(shown);
        // Drops one newline at the end, by subtracting 1 when the last character is one. The test
        // for an empty text guards back(), which needs at least one character. Newlines within a
        // longer message stay.
        if (!said.empty()) parts.push_back("stderr: " + said.substr(0, said.size() - (said.back() == '\n')));
        if (printer_end >= 0) parts.push_back(describe_printed(sent, clean, &got.printout_intact));
        if (mode == run_mode::PDF_FILE) parts.push_back(describe_pdf(file_contents("out.pdf")));
        if (mode == run_mode::EXPORT) parts.push_back(describe_page(file_contents("out.html")));
        // Every lp that was started has finished with its job.
        while (waitpid(-1, nullptr, 0) > 0) {}
        // Read only after the wait above: a job whose lp is still writing would be counted as
        // broken, or would show up in the next run.
        std::string jobs = describe_jobs();
        // A spooler run always names its jobs, even when there are none. Other modes name them
        // only if some arrived, as when the check of descriptor 4 fails and the printout goes to
        // lp: "printed nothing; jobs of pages: 2 2".
        if (mode == run_mode::SPOOLER || jobs != "jobs of pages: none") parts.push_back(jobs);
        got.text.clear();
        for (const std::string& part : parts) got.text += (got.text.empty() ? "" : "; ") + part;
        // The run without a failure is made with a null clean and so keeps its full text, which
        // the sweep prints and later runs are measured by. Only the text is compared here; blocks,
        // descriptors and the state of the screen are checked apart from it, also for a run that
        // reads "as without".
        if (clean != nullptr && got.text == clean->text) got.text = "as without";
        return got;
    }

  private:
    // The program as main runs it, in the test's directory, with the calls
    // failing from its start; *allocations tells how many it made.
    static int run_program(run_mode mode, const std::vector<failing_call>& failing, bool disturbed,
                           long* allocations) {
        // The first word takes the place of the program's name, as in main. It is also what the
        // messages in the tables begin with.
        std::vector<std::string> words = {"tarvix-manual"};
        if (mode == run_mode::PDF_FILE) words.insert(words.end(), {"--pdf", "out.pdf"});
        if (mode == run_mode::PRINT) words.insert(words.end(), {"--print", "all"});
        if (mode == run_mode::CHECK) words.push_back("--check");
        if (mode == run_mode::FIND) words.insert(words.end(), {"--find", "second"});
        if (mode == run_mode::ARCHIVE_FIND) words.insert(words.end(), {"--find", "second", "manual.tar"});
        if (mode == run_mode::EXPORT) words.insert(words.end(), {"--export", "html", "--output", "out.html"});
        std::vector<char*> argv;
        // The pointers lead into the strings of words, so words must be complete before this loop.
        // A later insertion could move the strings, and short ones keep their characters inside
        // the object itself.
        for (std::string& word : words) argv.push_back(word.data());
        // C++ promises main a null pointer after the last argument. It is not counted: argc comes
        // from the size of words.
        argv.push_back(nullptr);
        // The failures are set up after the argument lists are built. An allocation between this
        // point and the call of the program would use up one of the N and move the failure to
        // another place. The kind is tested before the error, because an allocation's error of 0
        // would otherwise read as a call that takes nothing.
        for (const failing_call& call : failing) {
            if (call.kind == ALLOCATION) {
                heap_fail_at(call.nth);
            } else if (call.kind == ANY_ALLOCATION) {
                heap_fail_any_at(call.nth);
            } else if (call.error == 0) {
                system_call_take_nothing_at(call.kind, call.nth);
            } else {
                system_call_fail_at(call.kind, call.nth, call.error);
            }
        }
        // Asks for interrupted and shortened calls through the whole run. It is switched off right
        // after, so that the fixture's own reads are left alone.
        system_calls_disturb(disturbed);
        long before = heap_any_allocation_count();
        // The leading colons pick the program's function; without them the name would mean the
        // fixture's member run.
        int status = ::run(static_cast<int>(words.size()), argv.data());
        *allocations = heap_any_allocation_count() - before;
        system_calls_disturb(false);
        // Switched off before anything is described. The strings built from here on are
        // allocations too and would fail in place of the program's.
        heap_fail_at(0);
        heap_fail_any_at(0);
        return status;
    }

    // What the run showed: its status and standard output, and for the reader
    // what its screens said.
    static std::string describe_run(run_mode mode, int status, const std::string& wrote, run_outcome* got) {
        // Each mode is judged by what its user sees. Batch modes return early with their status
        // and output; what follows them is for the reader, whose status is named only if it is not
        // 0 or if no screen came up.
        std::string with_status = "status " + std::to_string(status);
        // The search starts at size - 2 to skip the newline that ends the output, and so finds the
        // one before the last line. For "finding\n1 error\n", 16 characters, it starts at 14 and
        // finds 7, which leaves "finding". With nothing but the count line there is no such
        // newline and the report is empty. The test for fewer than 2 characters keeps the
        // subtraction from wrapping.
        if (mode == run_mode::CHECK) {
            // The findings without the count line that ends them.
            size_t counts = wrote.size() < 2 ? std::string::npos : wrote.rfind('\n', wrote.size() - 2);
            std::string report = counts == std::string::npos ? "" : wrote.substr(0, counts);
            return with_status + (report.empty() ? "" : ": " + report);
        }
        if (mode == run_mode::FIND || mode == run_mode::ARCHIVE_FIND) {
            // Only the number of lines found goes into the text, not their words. It is left out
            // when it is 0, so a find that stopped at the catalogue reads "status 2" alone.
            size_t lines = static_cast<size_t>(std::count(wrote.begin(), wrote.end(), '\n'));
            return with_status + (lines > 0 ? ", " + std::to_string(lines) + " lines found" : "");
        }
        if (mode == run_mode::PRINT || mode == run_mode::EXPORT) {
            return with_status + (wrote.empty() ? "" : "; stdout: " + wrote);
        }
        // This and the next early return leave keys_all_taken as it was, since the typed keys are
        // still queued when the reader never got as far as reading them.
        if (wrote.find("Cannot read manual information file") != std::string::npos) return "no manual, " + with_status;
        const std::vector<console_state>& frames = headless_frames();
        if (frames.empty()) return "not started, " + with_status;
        got->keys_all_taken = headless_keys_left() == 0;
        const console_state& last = console_view();
        // The screen counts as given back when the cursor is visible and stands at row 1, column 1
        // after the program has returned.
        got->screen_given_back = last.cursor_shown && last.row == 1 && last.column == 1;
        std::vector<std::string> parts;
        if (status != 0) parts.push_back(with_status);
        if (!wrote.empty()) parts.push_back("stdout: " + wrote);
        // The menu's first screen lists the chapters the catalogue gave.
        long listed = 0;
        // The entries are looked for from row 4 on: "A. Chapter 1" there and "B. Chapter 2" on row
        // 5. Only a number other than 2 is mentioned, so a full list adds nothing to the text.
        for (int16_t i = 0; i < CHAPTERS; ++i) {
            std::string entry = std::string(1, static_cast<char>('A' + i)) + ". Chapter " + std::to_string(i + 1);
            listed += row_text(frames.front(), 4 + i).find(entry) != std::string::npos;
        }
        if (listed != CHAPTERS) parts.push_back("listed " + std::to_string(listed));
        // The declaration is also the condition, so the part is left out when the count is 0. The
        // tables expect 2 for a chapter that cannot be opened, because the Page Down typed after
        // the a is two keys and the message is still there at the second wait.
        if (long views = frames_showing(frames, MESSAGE_ROW, VIEW_FAILURE)) {
            parts.push_back("cannot access chapter at " + std::to_string(views) + " key waits");
        }
        for (int16_t i = 0; i < CHAPTERS; ++i) {
            if (frames_showing(frames, MESSAGE_ROW, print_all_failure(CHAPTER_NAMES[i])) > 0) {
                parts.push_back("print all skips " + std::string(1, static_cast<char>('A' + i)));
            }
        }
        // The reason is taken as the row shows it, already shortened to fit, which is why the
        // tables have texts such as "cannot wr: No space left on device". Each frame with the
        // message adds a part, so one that stayed for two key waits would appear twice. If the
        // request for a key is not on the row, the rest of the row is taken.
        for (const console_state& frame : frames) {
            std::string band = row_text(frame, MESSAGE_ROW);
            size_t at = band.find("Printing failed: ");
            if (at == std::string::npos) continue;
            size_t end = band.find("  Press any key");
            parts.push_back("\"" + band.substr(at, end == std::string::npos ? std::string::npos : end - at) + "\"");
        }
        std::string text;
        for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
        return text;
    }

    // The chapters whose printouts make up what arrived, or the clean run's
    // bytes less one run of them (a failed write drops its bytes).
    static std::string describe_printed(const std::string& sent, const run_outcome* clean, bool* intact) {
        // The printouts that the chapters should give, worked out from the test's own texts and
        // not from a run. Each character P line becomes a form feed, and the other lines get six
        // blanks in front and a carriage return and line feed behind.
        static const std::string PIECES[] = {printout_of(CHAPTER_FILES[0]), printout_of(CHAPTER_FILES[1])};
        // The session prints A, then A and B; --print all prints A and B.
        for (unsigned mask = 0; mask < 8; ++mask) {
            std::string made;
            std::string names;
            // The three bits of mask choose among the printouts A, A and B, kept in the order they
            // are printed. Mask 5 has bits 0 and 2 and gives "A B", 7 gives "A A B", and 0 gives
            // "nothing". Masks 5 and 6 make the same bytes, so the text does not tell which of the
            // two printouts of A was lost.
            const int order[] = {0, 0, 1};
            for (int i = 0; i < 3; ++i) {
                if ((mask & (1u << i)) == 0) continue;
                made += PIECES[order[i]];
                names += std::string(" ") + static_cast<char>('A' + order[i]);
            }
            if (made == sent) return "printed" + (names.empty() ? std::string(" nothing") : names);
        }
        // Only the run without a failure has nothing to be compared with. This text would then
        // show in the line that the sweep prints for it.
        if (clean == nullptr) return "printed something unknown";
        const std::string& whole = clean->printed_bytes;
        // Counts what agrees from the front, then from the back. The second loop stops where the
        // first one ended, so no byte is counted twice. If the whole is "abcdef" and "abef"
        // arrived, that is 2 + 2 = 4, all that was sent, so one run of bytes is missing. With
        // "abxef" it is 4 of 5, and the printout is not intact.
        size_t prefix = 0;
        while (prefix < sent.size() && prefix < whole.size() && sent[prefix] == whole[prefix]) prefix++;
        size_t suffix = 0;
        while (suffix < sent.size() - prefix && suffix < whole.size() - prefix &&
               sent[sent.size() - 1 - suffix] == whole[whole.size() - 1 - suffix]) {
            suffix++;
        }
        *intact = prefix + suffix == sent.size() && sent.size() < whole.size();
        // The text is the same whether or not the bytes passed the test; the flag carries the
        // verdict, and sweep checks it separately.
        return "printed all but the bytes of one write";
    }

    // The exported page: the old one kept, or a whole new one, and what it lacks;
    // no temporary file beside it.
    static std::string describe_page(const std::string& page) {
        // The closing tag and its newline are 8 characters, and a whole page has them at its very
        // end. The size is tested first because for a page of 7 characters size - 8 wraps round to
        // npos, which is also what rfind gives when it finds nothing. A missing or empty page
        // counts as broken.
        std::string text = page == OLD_PAGE                                ? "the old page kept"
                           : page.size() > 7 && page.rfind("</html>\n") == page.size() - 8 ? "a whole page"
                                                                                          : "a broken page";
        // Lists which of these marks the page holds. A chapter that could not be loaded still has
        // its section, with the message in it, so the rows for such failures name both sections
        // and the message.
        if (text == "a whole page") {
            for (const char* line : {"<section id=\"A\">", "<section id=\"B\">", "Cannot access chapter."}) {
                if (page.find(line) != std::string::npos) text += std::string(", with ") + line;
            }
        }
        // Done whatever became of the page: an export that failed must not leave its unfinished
        // file in the directory. A name found here ends up in the text, and no row allows one.
        if (DIR* here = opendir(".")) {
            while (const dirent* entry = readdir(here)) {
                if (std::strstr(entry->d_name, ".tmp") != nullptr) text += std::string(", left ") + entry->d_name;
            }
            closedir(here);
        }
        return text;
    }

    // An empty text means no file, so a file of no bytes is told in the same way as a missing one.
    static std::string describe_pdf(const std::string& pdf) {
        if (pdf.empty()) return "no PDF file";
        if (!whole_pdf(pdf)) return "a broken PDF file";
        return "PDF file of " + std::to_string(pdf_pages(pdf)) + " pages";
    }

    // The jobs lp got, by their pages, and none left behind.
    static std::string describe_jobs() {
        // The names are gathered first and the files removed afterwards, so the directory does not
        // change while it is being read. Names that begin with a dot, the directory itself and its
        // parent among them, are passed over.
        std::vector<std::string> names;
        if (DIR* jobs = opendir("jobs")) {
            while (const dirent* entry = readdir(jobs)) {
                if (entry->d_name[0] != '.') names.push_back(std::string("jobs/") + entry->d_name);
            }
            closedir(jobs);
        }
        // The file names carry process numbers and say nothing reliable about order, so the page
        // counts are sorted to give the same text each time: jobs of 2 and then 1 page read "1 2".
        // A broken job counts as -1 and comes first.
        std::multiset<int> pages;
        for (const std::string& name : names) {
            std::string job = file_contents(name);
            pages.insert(whole_pdf(job) ? pdf_pages(job) : -1);
            // Removed once counted, so that the next run finds only its own jobs.
            unlink(name.c_str());
        }
        std::string text = "jobs of pages:";
        for (int count : pages) text += count < 0 ? " broken" : " " + std::to_string(count);
        return pages.empty() ? text + " none" : text;
    }

    std::string saved_path;
    // -1 means that descriptor 4 was not open when the test began.
    int saved_fd4 = -1;

  public:
    void sweep(run_mode mode);
    void sweep_allocations(run_mode mode, bool every);
};

// For each way of running and each kind of call it makes: the errno the call
// fails with, and every outcome the user may see, each shown by some N.
struct sweep_row {
    // Mode and kind together are the key of a row. sweep keeps one row for each kind, so a second
    // row with the same pair would silently replace the first.
    run_mode mode;
    int kind;
    // Must not be 0, which run_program takes as a call that takes nothing instead of one that
    // fails.
    int error;
    // Compared as whole strings with the text of run_outcome, so any change to a message, to its
    // cut on the message row or to the order of the parts has to be made here as well.
    std::vector<std::string> outcomes;
};

// The page counts follow from the chapters: by these rows A alone makes 2 pages, B alone 1, and
// both together 2. The viewer prints A and then everything is printed, so if printing everything
// skips A there are jobs of 1 and 2 pages or a file of 3; if it skips B, two jobs of 2 or a file
// of 4; if the viewer could not load A, 2 pages remain.
const sweep_row SWEEP_TABLE[] = {
    {run_mode::FD4,
     CALL_READ,
     EIO,
     {
         "as without",
         "cannot access chapter at 2 key waits; printed A B",
         "listed 0; printed nothing",
         "print all skips A; printed A B",
         "print all skips B; printed A A",
     }},
    {run_mode::FD4,
     CALL_WRITE,
     ENOSPC,
     {
         "printed all but the bytes of one write",
     }},
    {run_mode::FD4,
     CALL_OPEN,
     EMFILE,
     {
         "as without",
         "cannot access chapter at 2 key waits; printed A B",
         "no manual, status 1; stderr: tarvix-manual: cannot read MANUAL.INF: Too many open files; printed nothing",
         "print all skips A; printed A B",
         "print all skips B; printed A A",
     }},
    {run_mode::FD4,
     CALL_FSTAT,
     EIO,
     {
         "as without",
         "cannot access chapter at 2 key waits; printed A B",
         "no manual, status 1; stderr: tarvix-manual: cannot read MANUAL.INF: Input/output error; printed nothing",
         "print all skips A; printed A B",
         "print all skips B; printed A A",
     }},
    {run_mode::FD4,
     CALL_CLOSE,
     EIO,
     {
         "as without",
     }},
    {run_mode::FD4,
     CALL_FCNTL,
     EBADF,
     {
         "as without",
         "not started, status 1; stderr: tarvix-manual: cannot check standard input: fcntl: Bad file descriptor; "
         "printed nothing",
         "not started, status 1; stderr: tarvix-manual: cannot check standard output: fcntl: Bad file descriptor; "
         "printed nothing",
         "not started, status 1; stderr: tarvix-manual: cannot check standard error: fcntl: Bad file descriptor; "
         "printed nothing",
         "not started, status 1; stderr: tarvix-manual: cannot use file descriptor 4: fcntl: Bad file descriptor; "
         "printed nothing",
         "printed nothing; jobs of pages: 2 2",
     }},
    {run_mode::FD4,
     CALL_SIGNAL,
     EINVAL,
     {
         "not started, status 1; stderr: tarvix-manual: cannot ignore SIGPIPE: signal: Invalid argument; printed "
         "nothing",
     }},
    {run_mode::FD4,
     CALL_TERMIOS,
     EIO,
     {
         "as without",
     }},
    {run_mode::SPOOLER,
     CALL_READ,
     EIO,
     {
         "as without",
         "cannot access chapter at 2 key waits; jobs of pages: 2",
         "listed 0; jobs of pages: none",
         "print all skips A; jobs of pages: 1 2",
         "print all skips B; jobs of pages: 2 2",
     }},
    {run_mode::SPOOLER,
     CALL_WRITE,
     ENOSPC,
     {
         "\"Printing failed: cannot wr: No space left on device\"; jobs of pages: 2",
     }},
    {run_mode::SPOOLER,
     CALL_OPEN,
     EMFILE,
     {
         "as without",
         "cannot access chapter at 2 key waits; jobs of pages: 2",
         "no manual, status 1; stderr: tarvix-manual: cannot read MANUAL.INF: Too many open files; jobs of pages: none",
         "print all skips A; jobs of pages: 1 2",
         "print all skips B; jobs of pages: 2 2",
     }},
    {run_mode::SPOOLER,
     CALL_FSTAT,
     EIO,
     {
         // A chapter the page count of "Print entire manual" cannot load counts none.
         // Nor can the whole manual's first reading for its links: its
         // references are then no links.
         "as without",
         "\"Printing failed: lp not found\"; jobs of pages: 2",
         "cannot access chapter at 2 key waits; jobs of pages: 2",
         "no manual, status 1; stderr: tarvix-manual: cannot read MANUAL.INF: Input/output error; jobs of pages: none",
         "print all skips A; jobs of pages: 1 2",
         "print all skips B; jobs of pages: 2 2",
     }},
    {run_mode::SPOOLER,
     CALL_CLOSE,
     EIO,
     {
         "as without",
     }},
    {run_mode::SPOOLER,
     CALL_ACCESS,
     EACCES,
     {
         "\"Printing failed: lp not found\"; jobs of pages: 2",
     }},
    {run_mode::SPOOLER,
     CALL_LSEEK,
     EIO,
     {
         "\"Printing failed: cannot read th: Input/output error\"; jobs of pages: 2",
     }},
    {run_mode::SPOOLER,
     CALL_FCNTL,
     EBADF,
     {
         "as without",
         "not started, status 1; stderr: tarvix-manual: cannot check standard input: fcntl: Bad file descriptor; "
         "jobs of pages: none",
         "not started, status 1; stderr: tarvix-manual: cannot check standard output: fcntl: Bad file descriptor; "
         "jobs of pages: none",
         "not started, status 1; stderr: tarvix-manual: cannot check standard error: fcntl: Bad file descriptor; "
         "jobs of pages: none",
     }},
    {run_mode::SPOOLER,
     CALL_POLL,
     ENOMEM,
     {
         "as without",
     }},
    {run_mode::SPOOLER,
     CALL_PIPE,
     EMFILE,
     {
         "\"Printing failed: lp could not : Too many open files\"; jobs of pages: 2",
     }},
    {run_mode::SPOOLER,
     CALL_SPAWN,
     EAGAIN,
     {
         "\"Printing failed: Resource temporarily unavailable\"; jobs of pages: 2",
     }},
    {run_mode::SPOOLER,
     CALL_WAITPID,
     ECHILD,
     {
         "as without",
     }},
    {run_mode::SPOOLER,
     CALL_SIGNAL,
     EINVAL,
     {
         "not started, status 1; stderr: tarvix-manual: cannot ignore SIGPIPE: signal: Invalid argument; jobs of "
         "pages: none",
     }},
    {run_mode::PDF_FILE,
     CALL_READ,
     EIO,
     {
         "as without",
         "cannot access chapter at 2 key waits; stderr: tarvix-manual: wrote out.pdf (2 pages); PDF file of 2 pages",
         "listed 0; no PDF file",
         "print all skips A; stderr: tarvix-manual: wrote out.pdf (3 pages); PDF file of 3 pages",
         "print all skips B; stderr: tarvix-manual: wrote out.pdf (4 pages); PDF file of 4 pages",
     }},
    {run_mode::PDF_FILE,
     CALL_WRITE,
     ENOSPC,
     {
         "\"Printing failed: cannot wr: No space left on device\"; stderr: tarvix-manual: wrote out.pdf (2 pages); PDF file of 2 pages",
     }},
    {run_mode::PDF_FILE,
     CALL_OPEN,
     EMFILE,
     {
         "as without",
         "cannot access chapter at 2 key waits; stderr: tarvix-manual: wrote out.pdf (2 pages); PDF file of 2 pages",
         "no manual, status 1; stderr: tarvix-manual: cannot read MANUAL.INF: Too many open files; no PDF file",
         "not started, status 1; stderr: tarvix-manual: cannot write out.pdf: Too many open files; no PDF file",
         "print all skips A; stderr: tarvix-manual: wrote out.pdf (3 pages); PDF file of 3 pages",
         "print all skips B; stderr: tarvix-manual: wrote out.pdf (4 pages); PDF file of 4 pages",
     }},
    {run_mode::PDF_FILE,
     CALL_FSTAT,
     EIO,
     {
         // A chapter the page count of "Print entire manual" cannot load counts none.
         // Nor can the whole manual's first reading for its links: its
         // references are then no links.
         "\"Printing failed: cannot replace: Input/output error\"; stderr: tarvix-manual: wrote out.pdf (2 pages); PDF file of 2 pages",
         "as without",
         "cannot access chapter at 2 key waits; stderr: tarvix-manual: wrote out.pdf (2 pages); PDF file of 2 pages",
         "no manual, status 1; stderr: tarvix-manual: cannot read MANUAL.INF: Input/output error; no PDF file",
         "print all skips A; stderr: tarvix-manual: wrote out.pdf (3 pages); PDF file of 3 pages",
         "print all skips B; stderr: tarvix-manual: wrote out.pdf (4 pages); PDF file of 4 pages",
     }},
    {run_mode::PDF_FILE,
     CALL_CLOSE,
     EIO,
     {
         "as without",
     }},
    {run_mode::PDF_FILE,
     CALL_ACCESS,
     EACCES,
     {
         "\"Printing failed: cannot replace : Permission denied\"; stderr: tarvix-manual: wrote out.pdf (2 pages); PDF file of 2 pages",
         "not started, status 1; stderr: tarvix-manual: cannot write out.pdf: Permission denied; no PDF file",
     }},
    {run_mode::PDF_FILE,
     CALL_FCNTL,
     EBADF,
     {
         "not started, status 1; stderr: tarvix-manual: cannot check standard input: fcntl: Bad file descriptor; no "
         "PDF file",
         "not started, status 1; stderr: tarvix-manual: cannot check standard output: fcntl: Bad file descriptor; no "
         "PDF file",
         "not started, status 1; stderr: tarvix-manual: cannot check standard error: fcntl: Bad file descriptor; no "
         "PDF file",
     }},
    {run_mode::PDF_FILE,
     CALL_FSYNC,
     ENOSPC,
     {
         "\"Printing failed: cannot wr: No space left on device\"; stderr: tarvix-manual: wrote out.pdf (2 pages); PDF file of 2 pages",
     }},
    {run_mode::PDF_FILE,
     CALL_LINK,
     EROFS,
     {
         "\"Printing failed: cannot repl: Read-only file system\"; stderr: tarvix-manual: wrote out.pdf (2 pages); PDF file of 2 pages",
     }},
    {run_mode::PDF_FILE,
     CALL_RENAME,
     EROFS,
     {
         "\"Printing failed: cannot repl: Read-only file system\"; stderr: tarvix-manual: wrote out.pdf (2 pages); PDF file of 2 pages",
     }},
    {run_mode::PDF_FILE,
     CALL_SIGNAL,
     EINVAL,
     {
         "not started, status 1; stderr: tarvix-manual: cannot ignore SIGPIPE: signal: Invalid argument; no PDF file",
     }},
    {run_mode::PRINT,
     CALL_READ,
     EIO,
     {
         "status 1; stderr: tarvix-manual: cannot access chapter: one.txt; printed B",
         "status 1; stderr: tarvix-manual: cannot access chapter: two.txt; printed A",
         "status 1; stderr: tarvix-manual: cannot read MANUAL.INF: read: Input/output error; printed nothing",
     }},
    {run_mode::PRINT,
     CALL_WRITE,
     ENOSPC,
     {
         "status 1; stderr: tarvix-manual: write error: No space left on device; printed all but the bytes of one "
         "write",
     }},
    {run_mode::PRINT,
     CALL_OPEN,
     EMFILE,
     {
         "as without",
         "status 1; stderr: tarvix-manual: cannot access chapter: one.txt; printed B",
         "status 1; stderr: tarvix-manual: cannot access chapter: two.txt; printed A",
         "status 1; stderr: tarvix-manual: cannot read MANUAL.INF: Too many open files; printed nothing",
     }},
    {run_mode::PRINT,
     CALL_FSTAT,
     EIO,
     {
         "as without",
         "status 1; stderr: tarvix-manual: cannot access chapter: one.txt; printed B",
         "status 1; stderr: tarvix-manual: cannot access chapter: two.txt; printed A",
         "status 1; stderr: tarvix-manual: cannot read MANUAL.INF: Input/output error; printed nothing",
     }},
    {run_mode::PRINT,
     CALL_CLOSE,
     EIO,
     {
         "as without",
     }},
    {run_mode::PRINT,
     CALL_FCNTL,
     EBADF,
     {
         "as without",
         "status 0; printed nothing; jobs of pages: 2",
         "status 1; stderr: tarvix-manual: cannot check standard input: fcntl: Bad file descriptor; printed nothing",
         "status 1; stderr: tarvix-manual: cannot check standard output: fcntl: Bad file descriptor; printed nothing",
         "status 1; stderr: tarvix-manual: cannot check standard error: fcntl: Bad file descriptor; printed nothing",
         "status 1; stderr: tarvix-manual: cannot use file descriptor 4: fcntl: Bad file descriptor; printed nothing",
     }},
    {run_mode::PRINT,
     CALL_SIGNAL,
     EINVAL,
     {
         "as without",
         "status 1; stderr: tarvix-manual: cannot ignore SIGPIPE: signal: Invalid argument; printed nothing",
     }},
    {run_mode::PRINT,
     CALL_TERMIOS,
     EIO,
     {
         "as without",
     }},
    {run_mode::CHECK,
     CALL_READ,
     EIO,
     {
         "status 1: MANUAL.INF:1: error: chapter A \"one.txt\" cannot be loaded: read: Input/output error: the reader "
         "shows \"Cannot access chapter.\"",
         "status 1: MANUAL.INF:1: error: the catalogue cannot be read to its end: read: Input/output error: the "
         "reader's list ends before this line",
         "status 1: MANUAL.INF:3: error: chapter B \"two.txt\" cannot be loaded: read: Input/output error: the reader "
         "shows \"Cannot access chapter.\"",
         "status 1: MANUAL.INF:5: error: the catalogue cannot be read to its end: read: Input/output error: the "
         "reader's list ends before this line",
     }},
    {run_mode::CHECK,
     CALL_OPEN,
     EMFILE,
     {
         "status 1: MANUAL.INF: error: the catalogue cannot be opened: unreadable (Too many open files): the reader "
         "stops with \"Cannot read manual information file\"; stderr: tarvix-manual: cannot read MANUAL.INF: Too many "
         "open files",
         "status 1: MANUAL.INF:1: error: chapter A \"one.txt\" cannot be opened: unreadable (Too many open files): "
         "the reader shows \"Cannot access chapter.\" and prints nothing for it",
         "status 1: MANUAL.INF:3: error: chapter B \"two.txt\" cannot be opened: unreadable (Too many open files): "
         "the reader shows \"Cannot access chapter.\" and prints nothing for it",
     }},
    {run_mode::CHECK,
     CALL_FSTAT,
     EIO,
     {
         "status 1: MANUAL.INF: error: the catalogue cannot be opened: unreadable (Input/output error): the reader "
         "stops with \"Cannot read manual information file\"; stderr: tarvix-manual: cannot read MANUAL.INF: "
         "Input/output error",
         "status 1: MANUAL.INF:1: error: chapter A \"one.txt\" cannot be loaded: fstat: Input/output error: the "
         "reader shows \"Cannot access chapter.\"",
         "status 1: MANUAL.INF:1: error: chapter A \"one.txt\" cannot be opened: unreadable (Input/output error): the "
         "reader shows \"Cannot access chapter.\" and prints nothing for it",
         "status 1: MANUAL.INF:3: error: chapter B \"two.txt\" cannot be loaded: fstat: Input/output error: the "
         "reader shows \"Cannot access chapter.\"",
         "status 1: MANUAL.INF:3: error: chapter B \"two.txt\" cannot be opened: unreadable (Input/output error): the "
         "reader shows \"Cannot access chapter.\" and prints nothing for it",
     }},
    {run_mode::CHECK,
     CALL_CLOSE,
     EIO,
     {
         "as without",
     }},
    {run_mode::CHECK,
     CALL_FCNTL,
     EBADF,
     {
         "status 1; stderr: tarvix-manual: cannot check standard input: fcntl: Bad file descriptor",
         "status 1; stderr: tarvix-manual: cannot check standard output: fcntl: Bad file descriptor",
         "status 1; stderr: tarvix-manual: cannot check standard error: fcntl: Bad file descriptor",
     }},
    {run_mode::FIND,
     CALL_READ,
     EIO,
     {
         "status 2, 1 lines found; stderr: tarvix-manual: cannot access chapter: two.txt",
         "status 2, 2 lines found; stderr: tarvix-manual: cannot access chapter: one.txt",
         "status 2; stderr: tarvix-manual: cannot read MANUAL.INF: read: Input/output error",
     }},
    {run_mode::FIND,
     CALL_OPEN,
     EMFILE,
     {
         "status 2, 1 lines found; stderr: tarvix-manual: cannot access chapter: two.txt",
         "status 2, 2 lines found; stderr: tarvix-manual: cannot access chapter: one.txt",
         "status 2; stderr: tarvix-manual: cannot read MANUAL.INF: Too many open files",
     }},
    {run_mode::FIND,
     CALL_FSTAT,
     EIO,
     {
         "status 2, 1 lines found; stderr: tarvix-manual: cannot access chapter: two.txt",
         "status 2, 2 lines found; stderr: tarvix-manual: cannot access chapter: one.txt",
         "status 2; stderr: tarvix-manual: cannot read MANUAL.INF: Input/output error",
     }},
    {run_mode::FIND,
     CALL_CLOSE,
     EIO,
     {
         "as without",
     }},
    {run_mode::FIND,
     CALL_FCNTL,
     EBADF,
     {
         "status 1; stderr: tarvix-manual: cannot check standard input: fcntl: Bad file descriptor",
         "status 1; stderr: tarvix-manual: cannot check standard output: fcntl: Bad file descriptor",
         "status 1; stderr: tarvix-manual: cannot check standard error: fcntl: Bad file descriptor",
     }},
    {run_mode::FIND,
     CALL_TERMIOS,
     EIO,
     {
         "as without",
     }},
    // The same manual in a tar: the archive read through the module (all of
    // it in the first read), each member unpacked into a map of its own (no
    // descriptor), the second chapter while the first is searched.
    {run_mode::ARCHIVE_FIND,
     CALL_READ,
     EIO,
     {
         "status 2; stderr: tarvix-manual: cannot read manual.tar/MANUAL.INF: read: Input/output error",
         "status 2; stderr: tarvix-manual: cannot read manual.tar: read: Input/output error",
     }},
    {run_mode::ARCHIVE_FIND,
     CALL_OPEN,
     EMFILE,
     {
         "status 2; stderr: tarvix-manual: cannot open manual.tar: Too many open files",
     }},
    {run_mode::ARCHIVE_FIND,
     CALL_FSTAT,
     EIO,
     {
         "status 2; stderr: tarvix-manual: cannot open manual.tar: Input/output error",
         "status 2; stderr: tarvix-manual: cannot read manual.tar: fstat: Input/output error",
     }},
    {run_mode::ARCHIVE_FIND,
     CALL_CLOSE,
     EIO,
     {
         "as without",
     }},
    {run_mode::ARCHIVE_FIND,
     CALL_LSEEK,
     EIO,
     {
         "as without",
         "status 2; stderr: tarvix-manual: cannot read manual.tar/MANUAL.INF: lseek: Input/output error",
         "status 2; stderr: tarvix-manual: cannot read manual.tar: lseek: Input/output error",
     }},
    {run_mode::ARCHIVE_FIND,
     CALL_FCNTL,
     EBADF,
     {
         "status 1; stderr: tarvix-manual: cannot check standard input: fcntl: Bad file descriptor",
         "status 1; stderr: tarvix-manual: cannot check standard output: fcntl: Bad file descriptor",
         "status 1; stderr: tarvix-manual: cannot check standard error: fcntl: Bad file descriptor",
     }},
    {run_mode::ARCHIVE_FIND,
     CALL_TERMIOS,
     EIO,
     {
         "as without",
     }},
    {run_mode::ARCHIVE_FIND,
     CALL_MAP,
     ENOMEM,
     {
         // A map given back that stays.
         "as without",
         "status 2, 1 lines found; stderr: tarvix-manual: cannot access chapter: two.txt: mmap: Cannot allocate memory",
         "status 2, 2 lines found; stderr: tarvix-manual: cannot access chapter: one.txt: mmap: Cannot allocate memory",
         "status 2; stderr: tarvix-manual: cannot read manual.tar/MANUAL.INF: mmap: Cannot allocate memory",
     }},
    {run_mode::EXPORT,
     CALL_READ,
     EIO,
     {
         "status 1; stderr: tarvix-manual: cannot access chapter: one.txt; a whole page, with <section id=\"A\">, with "
         "<section id=\"B\">, with Cannot access chapter.",
         "status 1; stderr: tarvix-manual: cannot access chapter: two.txt; a whole page, with <section id=\"A\">, with "
         "<section id=\"B\">, with Cannot access chapter.",
         "status 1; stderr: tarvix-manual: cannot read MANUAL.INF: read: Input/output error; the old page kept",
     }},
    {run_mode::EXPORT,
     CALL_WRITE,
     ENOSPC,
     {
         "status 1; stderr: tarvix-manual: cannot write out.html: No space left on device; the old page kept",
     }},
    {run_mode::EXPORT,
     CALL_OPEN,
     EMFILE,
     {
         "as without",
         "status 1; stderr: tarvix-manual: cannot access chapter: one.txt; a whole page, with <section id=\"A\">, with "
         "<section id=\"B\">, with Cannot access chapter.",
         "status 1; stderr: tarvix-manual: cannot access chapter: two.txt; a whole page, with <section id=\"A\">, with "
         "<section id=\"B\">, with Cannot access chapter.",
         "status 1; stderr: tarvix-manual: cannot read MANUAL.INF: Too many open files; the old page kept",
         "status 1; stderr: tarvix-manual: cannot write out.html: Too many open files; the old page kept",
     }},
    {run_mode::EXPORT,
     CALL_FSTAT,
     EIO,
     {
         "status 1; stderr: tarvix-manual: cannot access chapter: one.txt; a whole page, with <section id=\"A\">, with "
         "<section id=\"B\">, with Cannot access chapter.",
         "status 1; stderr: tarvix-manual: cannot access chapter: two.txt; a whole page, with <section id=\"A\">, with "
         "<section id=\"B\">, with Cannot access chapter.",
         "status 1; stderr: tarvix-manual: cannot read MANUAL.INF: Input/output error; the old page kept",
         "status 1; stderr: tarvix-manual: cannot write out.html: Input/output error; the old page kept",
         "status 1; stderr: tarvix-manual: cannot write out.html: fstat: Input/output error; the old page kept",
         "status 1; stderr: tarvix-manual: cannot write out.html: fstatat: Input/output error; the old page kept",
     }},
    {run_mode::EXPORT,
     CALL_CLOSE,
     EIO,
     {
         "as without",
     }},
    {run_mode::EXPORT,
     CALL_ACCESS,
     EACCES,
     {
         "status 1; stderr: tarvix-manual: cannot write out.html: Permission denied; the old page kept",
         "status 1; stderr: tarvix-manual: cannot write out.html: fchmod: Permission denied; the old page kept",
     }},
    {run_mode::EXPORT,
     CALL_FCNTL,
     EBADF,
     {
         "status 1; stderr: tarvix-manual: cannot check standard input: fcntl: Bad file descriptor; the old page kept",
         "status 1; stderr: tarvix-manual: cannot check standard output: fcntl: Bad file descriptor; the old page kept",
         "status 1; stderr: tarvix-manual: cannot check standard error: fcntl: Bad file descriptor; the old page kept",
     }},
    {run_mode::EXPORT,
     CALL_FSYNC,
     ENOSPC,
     {
         "status 1; stderr: tarvix-manual: cannot write out.html: fsync: No space left on device; the old page kept",
     }},
    {run_mode::EXPORT,
     CALL_LINK,
     EROFS,
     {
         "status 1; stderr: tarvix-manual: cannot write out.html: linkat: Read-only file system; the old page kept",
     }},
    {run_mode::EXPORT,
     CALL_RENAME,
     EROFS,
     {
         "status 1; stderr: tarvix-manual: cannot write out.html: renameat: Read-only file system; the old page kept",
     }},
    {run_mode::EXPORT,
     CALL_SIGNAL,
     EINVAL,
     {
         "as without",
     }},
};

// For rows printed by TARVIX_SWEEP_DISCOVER=1, as the table spells them.
const char* const MODE_ENUM_NAMES[] = {"FD4", "SPOOLER", "PDF_FILE", "PRINT", "CHECK", "FIND", "ARCHIVE_FIND", "EXPORT"};
// Made from the list of kinds by a macro that turns each name into a string, so a kind added to
// that list gets its name here by itself. sweep reads the array by the number of the kind, so the
// list has to be in the order of those numbers.
const char* const KIND_ENUM_NAMES[] = {
#define KIND_ENUM_NAME(kind, name) #kind,
    SYSTEM_CALL_KINDS(KIND_ENUM_NAME)
#undef KIND_ENUM_NAME
};

// Rewrites a text so that it can be pasted between quotes in a table: quotes and backslashes get a
// backslash in front, and a newline becomes the two characters \n. The other characters pass
// unchanged.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

// What each kind of call most plausibly fails with, for rows not yet written.
int likely_error(int kind) {
    // Used only while discovering rows, for a kind that has none in the table. For kinds that have
    // rows, the values are the same as in those rows, so what is printed can join them unchanged.
    switch (kind) {
        case CALL_OPEN:
        case CALL_PIPE:
            return EMFILE;
        case CALL_WRITE:
        case CALL_FSYNC:
            return ENOSPC;
        case CALL_FCNTL:
            return EBADF;
        case CALL_SPAWN:
            return EAGAIN;
        case CALL_ACCESS:
            return EACCES;
        case CALL_SIGNAL:
            return EINVAL;
        case CALL_WAITPID:
            return ECHILD;
        case CALL_POLL:
        case CALL_MAP:
            return ENOMEM;
        case CALL_RENAME:
        case CALL_LINK:
        case CALL_UNLINK:
            return EROFS;
    }
    // The rest, such as reading, closing, seeking and the terminal calls, fail as input or output
    // errors.
    return EIO;
}

// Makes a first run for its side effects, a second one to count the calls and to serve as the
// measure, and then one run for each kind and each N. Every text has to be among the outcomes of
// the row, and every outcome of the row has to turn up, so the table can hold neither too little
// nor too much. The last run disturbs calls without making them fail. An assertion that fails here
// returns at once, which is why the method gives no value.
void SystemCallSweep::sweep(run_mode mode) {
    // What a process does once (finding and loading the PDF module) is done
    // before the calls are counted: the runs below would not repeat it.
    run(mode, {}, false, nullptr);
    long before[CALL_KINDS];
    // The counts run on over the whole process, so the calls of one run are the difference between
    // two readings: 40 before and 52 after would mean 12 calls to fail.
    for (int kind = 0; kind < CALL_KINDS; ++kind) before[kind] = system_call_count(kind);
    run_outcome clean = run(mode, {}, false, nullptr);
    long calls[CALL_KINDS];
    for (int kind = 0; kind < CALL_KINDS; ++kind) calls[kind] = system_call_count(kind) - before[kind];
    // If the run without a failure already lost keys, blocks or descriptors, the results below
    // would mean nothing, so the sweep stops here.
    ASSERT_TRUE(clean.keys_all_taken);
    ASSERT_EQ(clean.blocks_left, 0);
    ASSERT_EQ(clean.descriptors_left, 0);
    ASSERT_TRUE(clean.screen_given_back);
    std::printf("%s, without a failure: %s\n", mode_name(mode), clean.text.c_str());
    // Set by someone who changes the program and needs new rows. It adds the printed rows and lets
    // kinds without a row be swept; the checks against rows that exist still count.
    bool discover = std::getenv("TARVIX_SWEEP_DISCOVER") != nullptr;

    std::map<int, const sweep_row*> rows;
    for (const sweep_row& row : SWEEP_TABLE) {
        if (row.mode == mode) rows[row.kind] = &row;
    }
    long failures = 0;
    for (int kind = 0; kind < CALL_KINDS; ++kind) {
        SCOPED_TRACE(system_call_name(kind));
        auto found = rows.find(kind);
        // The program has stopped making these calls, or never made them in this mode. A row for
        // them could not be tested and is reported as out of date.
        if (calls[kind] == 0) {
            EXPECT_EQ(found, rows.end()) << "a row for calls the run does not make";
            continue;
        }
        // A kind of call that is new to a mode fails the test until its outcomes are written down,
        // so it cannot slip in untested.
        if (found == rows.end() && !discover) {
            ADD_FAILURE() << "no row for " << calls[kind] << " calls";
            continue;
        }
        int error = found != rows.end() ? found->second->error : likely_error(kind);
        std::set<std::string> seen;
        // Up to its Nth call a run should do the same as the run without a failure, so the count
        // from that run is also the last N worth trying. After the failure it may make more or
        // fewer calls; those are not failed.
        for (long n = 1; n <= calls[kind]; ++n) {
            SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(calls[kind]));
            run_outcome got = run(mode, {{kind, n, error}}, false, &clean);
            failures++;
            EXPECT_TRUE(got.keys_all_taken);
            EXPECT_EQ(got.blocks_left, 0) << "heap blocks left behind";
            EXPECT_EQ(got.descriptors_left, 0) << "descriptors left open";
            EXPECT_TRUE(got.screen_given_back);
            EXPECT_TRUE(got.printout_intact) << got.text;
            // Gathered even without a row, since discovery prints this set. Being a set, it holds
            // each text once and in sorted order.
            seen.insert(got.text);
            if (found == rows.end()) continue;
            const std::vector<std::string>& allowed = found->second->outcomes;
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), got.text), allowed.end()) << got.text;
        }
        if (discover) {
            // Each line starts with ROW, so that the lines can be picked out of the rest of the
            // test's output. strerrorname_np gives the symbol, such as EIO, and not the message.
            std::printf("ROW {run_mode::%s, %s, %s, {\n", MODE_ENUM_NAMES[static_cast<int>(mode)], KIND_ENUM_NAMES[kind],
                        strerrorname_np(error));
            for (const std::string& text : seen) std::printf("ROW \"%s\",\n", escaped(text).c_str());
            std::printf("ROW }},\n");
        }
        if (found == rows.end()) continue;
        // The other direction of the check: an outcome that no N showed is out of date or misspelt
        // and has to leave the table.
        for (const std::string& text : found->second->outcomes) {
            EXPECT_EQ(seen.count(text), 1u) << "no call shows: " << text;
        }
    }
    // Interrupted and cut short wherever a call can be: as without.
    run_outcome disturbed = run(mode, {}, true, &clean);
    // Here nothing really fails. The program is expected to repeat interrupted calls and to carry
    // on after short ones until the user sees exactly the same as without a disturbance.
    EXPECT_EQ(disturbed.text, "as without");
    std::printf("%s: %ld (kind, N) failures\n", mode_name(mode), failures);
}

// Each allocation of a run failing in turn: every allocation, the objects of
// new included, of a reader run on each binding (where the PDF module shares
// the program's C++ runtime, as in the sanitizer build, its own allocations
// too) and of each batch mode; for a find in an archive the blocks of
// heap_alloc. The operation that ran out fails as a whole with its message
// and gives back what it took, the reader goes on, a batch mode ends with its
// status. Each outcome from the table.
struct allocation_row {
    // Together with the flag below, the key of a row. The find in an archive is listed twice, once
    // for each value of the flag.
    run_mode mode;
    bool every;  // every allocation (objects of new too), else the blocks of heap_alloc
    std::vector<std::string> outcomes;
};

// Where "as without" is not among the outcomes, each failed allocation of that mode must be told
// to the user, as for PRINT, CHECK and FIND. "listed 1" comes from a catalogue that ended after A:
// the entry that prints everything then moves from C to B, so the typed c does not reach it and
// only the viewer's printout of A is made.
const allocation_row ALLOCATION_TABLE[] = {
    {run_mode::SPOOLER,
     true,
     {
         "\"Printing failed: out of memory\"; jobs of pages: 2",
         "as without",
         "cannot access chapter at 2 key waits; jobs of pages: 2",
         "listed 0; jobs of pages: none",
         "listed 1; jobs of pages: 2",
         "print all skips A; jobs of pages: 1 2",
         "print all skips B; jobs of pages: 2 2",
     }},
    // Out of memory for the band of the run's last write: the file was made.
    {run_mode::PDF_FILE,
     true,
     {
         "\"Printing failed: out of memory\"; stderr: tarvix-manual: wrote out.pdf (2 pages); PDF file of 2 pages",
         "as without",
         "cannot access chapter at 2 key waits; stderr: tarvix-manual: wrote out.pdf (2 pages); PDF file of 2 pages",
         "listed 0; no PDF file",
         "listed 1; stderr: tarvix-manual: wrote out.pdf (2 pages); PDF file of 2 pages",
         "print all skips A; stderr: tarvix-manual: wrote out.pdf (3 pages); PDF file of 3 pages",
         "print all skips B; stderr: tarvix-manual: wrote out.pdf (4 pages); PDF file of 4 pages",
         "status 1; stderr: tarvix-manual: out of memory; PDF file of 4 pages",
     }},
    {run_mode::FD4,
     true,
     {
         "\"Printing failed: out of memory\"; printed A",
         "\"Printing failed: out of memory\"; printed A B",
         "as without",
         "cannot access chapter at 2 key waits; printed A B",
         "listed 0; printed nothing",
         "listed 1; printed A",
         "print all skips A; printed A B",
         "print all skips B; printed A A",
     }},
    {run_mode::PRINT,
     true,
     {
         "status 1; stderr: tarvix-manual: cannot access chapter: one.txt; printed B",
         "status 1; stderr: tarvix-manual: cannot access chapter: two.txt; printed A",
         "status 1; stderr: tarvix-manual: cannot read MANUAL.INF: out of memory; printed nothing",
         "status 1; stderr: tarvix-manual: printing failed: out of memory; printed nothing",
     }},
    {run_mode::CHECK,
     true,
     {
         "status 1: MANUAL.INF:1: error: chapter A \"one.txt\" cannot be loaded: out of memory: the reader shows "
         "\"Cannot access chapter.\"",
         "status 1: MANUAL.INF:3: error: chapter B \"two.txt\" cannot be loaded: out of memory: the reader shows "
         "\"Cannot access chapter.\"",
         "status 1: one.txt: error: out of memory: the reader shows \"Cannot access chapter.\"",
         "status 1: two.txt: error: out of memory: the reader shows \"Cannot access chapter.\"",
         "status 1; stderr: tarvix-manual: out of memory",
     }},
    {run_mode::FIND,
     true,
     {
         "status 2, 1 lines found; stderr: tarvix-manual: cannot access chapter: two.txt",
         "status 2, 1 lines found; stderr: tarvix-manual: out of memory",
         "status 2, 2 lines found; stderr: tarvix-manual: cannot access chapter: one.txt",
         "status 2, 2 lines found; stderr: tarvix-manual: out of memory",
         "status 2; stderr: tarvix-manual: cannot read MANUAL.INF: out of memory",
     }},
    // Every object and block of a find in an archive: a shortage while the
    // manual is looked for in the archive is one ("cannot open"), never an
    // archive that holds no catalogue; a plan without memory leaves each
    // member to be unpacked as it opens.
    {run_mode::ARCHIVE_FIND,
     true,
     {
         "as without",
         "status 2, 1 lines found; stderr: tarvix-manual: cannot access chapter: two.txt",
         "status 2, 1 lines found; stderr: tarvix-manual: out of memory",
         "status 2, 2 lines found; stderr: tarvix-manual: cannot access chapter: one.txt",
         "status 2, 2 lines found; stderr: tarvix-manual: out of memory",
         "status 2; stderr: tarvix-manual: cannot open manual.tar: Cannot allocate memory",
         "status 2; stderr: tarvix-manual: cannot read manual.tar/MANUAL.INF: Cannot allocate memory",
         "status 2; stderr: tarvix-manual: cannot read manual.tar/MANUAL.INF: out of memory",
         "status 2; stderr: tarvix-manual: cannot read manual.tar: out of memory",
         "status 2; stderr: tarvix-manual: out of memory",
     }},
    // A catalogue line that cannot be copied ends the list there.
    {run_mode::ARCHIVE_FIND,
     false,
     {
         "status 2, 1 lines found; stderr: tarvix-manual: cannot access chapter: two.txt",
         "status 2, 2 lines found; stderr: tarvix-manual: cannot access chapter: one.txt",
         "status 2; stderr: tarvix-manual: cannot read manual.tar/MANUAL.INF: out of memory",
     }},
};

// Works like sweep, with allocations in place of calls: a first run, a run to count and compare
// with, then one run for each N. With every it fails objects of new as well, otherwise only blocks
// of heap_alloc.
void SystemCallSweep::sweep_allocations(run_mode mode, bool every) {
    // What a process does once (loading a module) is done before counting.
    run(mode, {}, false, nullptr);
    long before = heap_allocation_count();
    run_outcome clean = run(mode, {}, false, nullptr);
    // The fixture itself makes many objects of new around a run, so the count of any kind is taken
    // inside run_program, close around the program. Blocks of heap_alloc are counted by the
    // difference over the whole run.
    long allocations = every ? clean.allocations : heap_allocation_count() - before;
    // With a count of 0 the loop below would test nothing, and the fault would show only as
    // missing outcomes.
    ASSERT_GT(allocations, 0);
    const allocation_row* row = nullptr;
    for (const allocation_row& r : ALLOCATION_TABLE) {
        if (r.mode == mode && r.every == every) row = &r;
    }
    std::set<std::string> seen;
    for (long n = 1; n <= allocations; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(allocations));
        // The 0 has no meaning here, because run_program does not look at the error of an
        // allocation.
        run_outcome got = run(mode, {{every ? ANY_ALLOCATION : ALLOCATION, n, 0}}, false, &clean);
        EXPECT_TRUE(got.keys_all_taken);
        EXPECT_EQ(got.blocks_left, 0) << "heap blocks left behind";
        EXPECT_EQ(got.descriptors_left, 0) << "descriptors left open";
        EXPECT_TRUE(got.screen_given_back);
        seen.insert(got.text);
        // Without a row the runs still go on, so that the set of texts is complete when it is
        // printed below.
        if (row == nullptr) continue;
        EXPECT_NE(std::find(row->outcomes.begin(), row->outcomes.end(), got.text), row->outcomes.end()) << got.text;
    }
    // Stands before the assertion on the row, so that a mode without one still prints what its row
    // should hold before the test fails.
    if (std::getenv("TARVIX_SWEEP_DISCOVER") != nullptr) {
        std::printf("ROW {run_mode::%s, %s, {\n", MODE_ENUM_NAMES[static_cast<int>(mode)], every ? "true" : "false");
        for (const std::string& text : seen) std::printf("ROW \"%s\",\n", escaped(text).c_str());
        std::printf("ROW }},\n");
    }
    // Ends the method when there is no row; the next line reads through the pointer.
    ASSERT_NE(row, nullptr);
    for (const std::string& text : row->outcomes) EXPECT_EQ(seen.count(text), 1u) << "no allocation shows: " << text;
    std::printf("%s: %ld allocations failed in turn\n", mode_name(mode), allocations);
}

TEST_F(SystemCallSweep, EveryObjectAndBlockOfASpoolerRun) { sweep_allocations(run_mode::SPOOLER, true); }
TEST_F(SystemCallSweep, EveryObjectAndBlockOfAPdfFileRun) { sweep_allocations(run_mode::PDF_FILE, true); }
TEST_F(SystemCallSweep, EveryObjectAndBlockOfAReaderRun) { sweep_allocations(run_mode::FD4, true); }
TEST_F(SystemCallSweep, EveryObjectAndBlockOfAPrintCommand) { sweep_allocations(run_mode::PRINT, true); }
TEST_F(SystemCallSweep, EveryObjectAndBlockOfACheckCommand) { sweep_allocations(run_mode::CHECK, true); }
TEST_F(SystemCallSweep, EveryObjectAndBlockOfAFindCommand) { sweep_allocations(run_mode::FIND, true); }
// With false only the blocks of heap_alloc fail, which gives the three outcomes of the shorter
// row; the next test fails the objects of new too.
TEST_F(SystemCallSweep, EveryAllocationOfAFindInAnArchive) { sweep_allocations(run_mode::ARCHIVE_FIND, false); }
TEST_F(SystemCallSweep, EveryObjectAndBlockOfAFindInAnArchive) { sweep_allocations(run_mode::ARCHIVE_FIND, true); }

// From here on system calls fail instead of allocations, one test for each mode. Each test has its
// own fixture, and with it its own directory, jobs and first run.
TEST_F(SystemCallSweep, DescriptorFour) { sweep(run_mode::FD4); }
TEST_F(SystemCallSweep, Spooler) { sweep(run_mode::SPOOLER); }
TEST_F(SystemCallSweep, PdfFile) { sweep(run_mode::PDF_FILE); }
TEST_F(SystemCallSweep, PrintCommand) { sweep(run_mode::PRINT); }
TEST_F(SystemCallSweep, CheckCommand) { sweep(run_mode::CHECK); }
TEST_F(SystemCallSweep, FindCommand) { sweep(run_mode::FIND); }
TEST_F(SystemCallSweep, FindCommandInAnArchive) { sweep(run_mode::ARCHIVE_FIND); }
TEST_F(SystemCallSweep, ExportCommand) { sweep(run_mode::EXPORT); }

// A write that takes nothing and tells no error, the first of the run and
// its last: told in the program's words, with no error number made up for it.
TEST_F(SystemCallSweep, AWriteThatTakesNothingIsToldAsSuch) {
    // One write to fail in one mode, and the single text it must give. Unlike in a sweep, there is
    // no choice between outcomes.
    struct took_nothing_row {
        run_mode mode;
        // Picks the last write of the run in place of the first. The last one matters because an
        // error there comes when nothing is left to write that could show it again.
        bool last;
        std::string outcome;
    };
    // Both writes of a mode have to give the same text: the old page stays, only the PDF of the
    // earlier printing is there, and descriptor 4 lacks the bytes of that write alone.
    const took_nothing_row rows[] = {
        {run_mode::EXPORT, false,
         "status 1; stderr: tarvix-manual: cannot write out.html: wrote nothing; the old page kept"},
        {run_mode::EXPORT, true,
         "status 1; stderr: tarvix-manual: cannot write out.html: wrote nothing; the old page kept"},
        // The band has room for the start of it.
        {run_mode::PDF_FILE, false,
         "\"Printing failed: cannot write the PDF: write: wrote\"; stderr: tarvix-manual: wrote out.pdf (2 pages); "
         "PDF file of 2 pages"},
        {run_mode::PDF_FILE, true,
         "\"Printing failed: cannot write the PDF: write: wrote\"; stderr: tarvix-manual: wrote out.pdf (2 pages); "
         "PDF file of 2 pages"},
        // Descriptor 4 whose write takes nothing: said as such, not as a full disk.
        {run_mode::PRINT, false,
         "status 1; stderr: tarvix-manual: write error: wrote nothing; printed all but the bytes of one write"},
        {run_mode::PRINT, true,
         "status 1; stderr: tarvix-manual: write error: wrote nothing; printed all but the bytes of one write"},
    };
    for (const took_nothing_row& row : rows) {
        SCOPED_TRACE(std::string(mode_name(row.mode)) + (row.last ? ", the last write" : ", the first write"));
        // As in the sweeps, a run goes first to get loading that happens once out of the way, so
        // that the next one gives the true number of writes.
        run(row.mode, {}, false, nullptr);
        long before = system_call_count(CALL_WRITE);
        run_outcome clean = run(row.mode, {}, false, nullptr);
        long writes = system_call_count(CALL_WRITE) - before;
        ASSERT_GT(writes, 0);
        // The error of 0 makes run_program ask for a write that takes nothing. If a run made only
        // one write, the first and the last would be the same call.
        run_outcome got = run(row.mode, {{CALL_WRITE, row.last ? writes : 1, 0}}, false, &clean);
        EXPECT_EQ(got.text, row.outcome);
        EXPECT_EQ(got.descriptors_left, 0);
    }
}

}  // namespace
