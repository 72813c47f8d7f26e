// The PDF file binding: checked at start, made only once a page exists,
// replaced whole after each printout, and standard output for "-".
#include "app/report.h"
#include "platform/deliveries/printer_pdf_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <regex>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "print/printer_stream.h"
#include "platform/headless/headless_backend.h"
#include "platform/signals/signals.h"
#include "print/printout.h"
#include "platform/system_calls/system_calls.h"
#include "support/test_support.h"

namespace {

int pdf_pages(const std::string& path) {
    std::smatch found;
    std::string info = command_output("pdfinfo '" + path + "' 2>/dev/null");
    if (!std::regex_search(info, found, std::regex("Pages:\\s+(\\d+)"))) return -1;
    return std::stoi(found[1]);
}

std::vector<std::string> names_in(const std::string& directory) {
    std::vector<std::string> names;
    DIR* d = opendir(directory.c_str());
    if (d == nullptr) return names;
    while (dirent* entry = readdir(d)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    return names;
}

class PdfFileTest : public reader_test {
  protected:
    bool print(const std::string& bytes, const char* title = "Tarvix User Manual") {
        printer_begin_printout(title);
        printer_put_text(bytes.c_str());
        failure why;
        bool ok = printer_end_printout(&why);
        reason = format_failure(why).text;
        return ok;
    }
    std::string reason;  // the text of the last print's failure
};

TEST_F(PdfFileTest, AFileThatCannotBeWrittenStopsTheStart) {
    mkdir("a directory", 0755);
    mkfifo("a pipe", 0644);
    struct {
        const char* path;
        const char* message;
    } cases[] = {
        {"missing/out.pdf", "tarvix-manual: cannot write missing/out.pdf: No such file or directory\n"},
        {"a directory", "tarvix-manual: cannot write a directory: Is a directory\n"},
        {"a directory/", "tarvix-manual: cannot write a directory/: Is a directory\n"},
        {"a pipe", "tarvix-manual: cannot write a pipe: no process reads it\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(printer_start(c.path), 1) << c.path;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(failure_known(printer_bind_at_startup("a directory/out.pdf")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(exists("a directory/out.pdf")) << "made only once a page exists";
}

TEST_F(PdfFileTest, TheFileIsMadeOnceAPageExistsAndHoldsEveryPrintout) {
    write_file("old.pdf", "what was there before");
    ASSERT_FALSE(failure_known(printer_bind_at_startup("old.pdf")));
    EXPECT_TRUE(print("\r\n\f\f"));
    EXPECT_EQ(command_output("cat old.pdf"), "what was there before") << "a printout with no page changes nothing";
    EXPECT_TRUE(print("      one\r\n\f      two\r\n")) << reason;
    EXPECT_EQ(pdf_pages("old.pdf"), 2);
    struct stat first;
    stat("old.pdf", &first);
    EXPECT_TRUE(print("      three\r\n")) << reason;
    EXPECT_EQ(pdf_pages("old.pdf"), 3) << "each printout from a new page";
    struct stat second;
    stat("old.pdf", &second);
    EXPECT_NE(first.st_ino, second.st_ino) << "replaced by a rename, never rewritten in place";
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"old.pdf"}) << "no temporary file is left";
    EXPECT_EQ(command_output("pdftotext -layout old.pdf - | tr -s ' \\n\\f' ' '"), "one two three ");
}

TEST_F(PdfFileTest, APrintoutWithNoPageIsNoPartOfTheDocument) {
    ASSERT_FALSE(failure_known(printer_bind_at_startup("out.pdf")));
    EXPECT_TRUE(print("\r\n\f", "not this"));
    EXPECT_TRUE(print("      one\r\n", "Tarvix User Manual: \x82t\x82")) << reason;
    struct stat before;
    stat("out.pdf", &before);
    EXPECT_TRUE(print("\f\x1b" "E\r", "nor this"));
    struct stat after;
    stat("out.pdf", &after);
    EXPECT_EQ(before.st_ino, after.st_ino) << "the file is not made again";
    EXPECT_EQ(pdf_pages("out.pdf"), 1);
    EXPECT_EQ(command_output("pdfinfo -enc UTF-8 out.pdf | sed -n 's/^Title: *//p'"), "Tarvix User Manual: été\n")
        << "the title of the one printout with a page";
    EXPECT_TRUE(print("      two\r\n")) << reason;
    EXPECT_EQ(pdf_pages("out.pdf"), 2);
    EXPECT_EQ(command_output("pdfinfo -enc UTF-8 out.pdf | sed -n 's/^Title: *//p'"), "Tarvix User Manual\n");
}

TEST_F(PdfFileTest, ARelativeNameStaysWhereTheProgramStarted) {
    mkdir("elsewhere", 0755);
    ASSERT_FALSE(failure_known(printer_bind_at_startup("out.pdf")));
    ASSERT_EQ(chdir("elsewhere"), 0);
    EXPECT_TRUE(print("      text\r\n")) << reason;
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    EXPECT_EQ(pdf_pages("out.pdf"), 1);
    EXPECT_FALSE(exists("elsewhere/out.pdf"));
}

TEST_F(PdfFileTest, AFailedReplacementIsReportedAndTheOldFileStays) {
    ASSERT_FALSE(failure_known(printer_bind_at_startup("out.pdf")));
    EXPECT_TRUE(print("      one\r\n"));
    // The name taken by a directory at the last moment: the rename fails.
    ASSERT_EQ(rename("out.pdf", "kept.pdf"), 0);
    mkdir("out.pdf", 0755);
    write_file("out.pdf/inside", "");
    EXPECT_FALSE(print("      two\r\n"));
    EXPECT_EQ(reason.rfind("cannot replace the PDF: ", 0), 0u) << reason;
    EXPECT_EQ(pdf_pages("kept.pdf"), 1);
    std::vector<std::string> names = names_in(dir.path);
    EXPECT_EQ(names.size(), 2u) << "no temporary file is left";
}

// Waits until process has a file open in directory other than the one named
// kept (a temporary file, named or not): the PDF is being made. False should
// the process end first.
bool wait_for_file_in(pid_t process, const std::string& directory, const std::string& kept) {
    std::string descriptors = "/proc/" + std::to_string(process) + "/fd";
    for (;;) {
        DIR* open_files = opendir(descriptors.c_str());
        if (open_files == nullptr) return false;
        bool found = false;
        while (dirent* entry = readdir(open_files)) {
            char target[4096];
            std::string link = descriptors + "/" + entry->d_name;
            ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
            if (length <= 0) continue;
            std::string name(target, static_cast<size_t>(length));
            found = found || (name.rfind(directory + "/", 0) == 0 && name != directory + "/" + kept);
        }
        closedir(open_files);
        if (found) return true;
        if (waitpid(process, nullptr, WNOHANG) != 0) return false;
        sched_yield();
    }
}

TEST_F(PdfFileTest, ASignalWhileTheFileIsReplacedLeavesTheLastFinishedPrintoutAndNoTemporaryFile) {
    ASSERT_FALSE(failure_known(printer_bind_at_startup("out.pdf")));
    EXPECT_TRUE(print("      one\r\n"));
    std::string long_printout;
    for (int page = 0; page < 10000; ++page) long_printout += "      a page\r\n\f";
    pid_t child = fork();
    if (child == 0) {
        // As --print runs: a signal ends the run by its default action.
        signals_install();
        print(long_printout);
        _exit(0);
    }
    ASSERT_TRUE(wait_for_file_in(child, dir.path, "out.pdf")) << "the child began no PDF";
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "the signal came while the PDF was made";
    EXPECT_EQ(pdf_pages("out.pdf"), 1);
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"out.pdf"});
}

TEST_F(PdfFileTest, StandardOutputGetsOneDocumentAtTheEnd) {
    int file = open("stdout.pdf", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    fflush(stdout);
    int saved = dup(1);
    dup2(file, 1);
    close(file);
    ASSERT_FALSE(failure_known(printer_bind_at_startup("-")));
    EXPECT_TRUE(print("      one\r\n\f      two\r\n"));
    struct stat during;
    fstat(1, &during);
    failure held;
    EXPECT_TRUE(printer_write_held_pdf(&held)) << format_failure(held).text;
    EXPECT_TRUE(printer_write_held_pdf(&held)) << "written once";
    dup2(saved, 1);
    close(saved);
    EXPECT_EQ(during.st_size, 0) << "nothing before the end";
    EXPECT_EQ(pdf_pages("stdout.pdf"), 2);
    EXPECT_EQ(command_output("grep -c '%PDF-' stdout.pdf"), "1\n") << "one document";
}

std::string pdf_text(const std::string& path) {
    return command_output("pdftotext -layout '" + path + "' - 2>/dev/null | tr -s ' \\n\\f' ' '");
}

std::string many_pages(int count) {
    std::string bytes;
    for (int page = 0; page < count; ++page) {
        for (int line = 0; line < 60; ++line)
            bytes += "      page " + std::to_string(page) + " line " + std::to_string(line) + "\r\n";
        bytes += "\f";
    }
    return bytes;
}

// In a mount namespace of its own, a tmpfs too small for a long printout:
// that printout fails for want of space and is dropped, a short one after it
// fits. What the child saw comes back as text.
TEST_F(PdfFileTest, APrintoutThatDidNotFitIsDroppedAndTheNextIsWrittenAsIfItHadNeverBeenPrinted) {
    mkdir("small", 0755);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        std::string report;
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tarvix-small", "small", "tmpfs", 0, "size=64k") != 0) {
            report = std::string("skip: no tmpfs of our own here: ") + std::strerror(errno);
        } else if (failure_known(printer_bind_at_startup("small/out.pdf"))) {
            report = "bind failed";
        } else {
            report += print("      first\r\n") ? "ok|" : std::string("first failed: ") + reason + "|";
            report += print(many_pages(400)) ? "ok|" : reason + "|";
            report += pdf_text("small/out.pdf") + "|";
            report += print("      third\r\n") ? "ok|" : std::string("third failed: ") + reason + "|";
            report += pdf_text("small/out.pdf") + "|" + std::to_string(names_in("small").size());
            umount("small");
        }
        (void)!write(ends[1], report.data(), report.size());
        _exit(0);
    }
    close(ends[1]);
    std::string report = read_until_closed(ends[0]);
    waitpid(child, nullptr, 0);
    if (report.rfind("skip: ", 0) == 0) GTEST_SKIP() << report.substr(6);
    EXPECT_EQ(report, "ok|cannot write the PDF: write: No space left on device|first |ok|first third |1");
}

// A file with a second link is written in place, once its PDF is whole and
// its size reserved: on a tmpfs with room for the temporary file but not for
// both, the file keeps what it held (both names), and the run goes on.
TEST_F(PdfFileTest, AFileWrittenInPlaceIsLeftAsItWasWhenTheDiskIsFull) {
    mkdir("small", 0755);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        std::string report;
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tarvix-small", "small", "tmpfs", 0, "size=96k") != 0) {
            report = std::string("skip: no tmpfs of our own here: ") + std::strerror(errno);
        } else if (failure_known(printer_bind_at_startup("small/out.pdf"))) {
            report = "bind failed";
        } else {
            report += print("      first\r\n") ? "ok|" : std::string("first failed: ") + reason + "|";
            (void)!link("small/out.pdf", "small/other.pdf");
            struct stat before;
            stat("small/out.pdf", &before);
            // About 50 KB: the temporary file fits, a second copy does not.
            report += print(many_pages(60)) ? "ok|" : reason + "|";
            struct stat after;
            stat("small/out.pdf", &after);
            report += pdf_text("small/other.pdf") + "|" + (after.st_ino == before.st_ino ? "same file" : "replaced") +
                      "|" + std::to_string(after.st_nlink) + "|" + std::to_string(names_in("small").size()) + "|";
            report += print("      third\r\n") ? "ok|" : std::string("third failed: ") + reason + "|";
            report += pdf_text("small/other.pdf");
            umount("small");
        }
        (void)!write(ends[1], report.data(), report.size());
        _exit(0);
    }
    close(ends[1]);
    std::string report = read_until_closed(ends[0]);
    waitpid(child, nullptr, 0);
    if (report.rfind("skip: ", 0) == 0) GTEST_SKIP() << report.substr(6);
    EXPECT_EQ(report,
              "ok|cannot replace the PDF: fallocate: No space left on device|first |same file|2|2|ok|first third ");
}

// A file written in place (it has a second link) is written only while its
// name still leads to the file checked at the start, or to the one this run
// put there: a name made a hard link to another file meanwhile is refused,
// and both files keep what they held.
TEST_F(PdfFileTest, ANameThatCameToLeadToAnotherFileIsNeverWrittenThrough) {
    const struct {
        const char* what;
        bool there_at_start;     // out.pdf existed, with a second link
        bool printed_before;     // a printout went there before the swap
    } cases[] = {
        {"a file with two links", true, false},
        {"the same after a printout", true, true},
        {"a new name planted before the first printout", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& name : names_in(dir.path)) unlink(name.c_str());
        if (c.there_at_start) {
            write_file("out.pdf", "the file at the start");
            ASSERT_EQ(link("out.pdf", "kept.pdf"), 0);
        }
        write_file("victim", "another file's own");
        ASSERT_FALSE(failure_known(printer_bind_at_startup("out.pdf")));
        if (c.printed_before) {
            ASSERT_TRUE(print("      first\r\n")) << reason;
        }
        std::string kept_before = file_contents("kept.pdf");
        // The swap: a hard link to the other file takes the name.
        ASSERT_EQ(link("victim", "planted"), 0);
        ASSERT_EQ(rename("planted", "out.pdf"), 0);
        EXPECT_FALSE(print("      second\r\n"));
        EXPECT_EQ(reason, "cannot write out.pdf: it was replaced while the PDF was made");
        EXPECT_TRUE(printer_target_replaced());
        EXPECT_EQ(file_contents("victim"), "another file's own");
        EXPECT_EQ(file_contents("kept.pdf"), kept_before);
        printer_unbind();
    }
    // The export the same way.
    for (const std::string& name : names_in(dir.path)) unlink(name.c_str());
    write_file("out.html", "the page at the start");
    ASSERT_EQ(link("out.html", "kept.html"), 0);
    write_file("victim", "another file's own");
    ASSERT_FALSE(failure_known(output_file_bind("out.html", false)));
    ASSERT_EQ(link("victim", "planted"), 0);
    ASSERT_EQ(rename("planted", "out.html"), 0);
    int fd = -1;
    ASSERT_FALSE(failure_known(output_file_begin(&fd)));
    ASSERT_EQ(write(fd, "new", 3), 3);
    EXPECT_EQ(std::string(format_failure(output_file_commit()).text),
              "cannot write out.html: it was replaced while the export was made");
    EXPECT_EQ(file_contents("victim"), "another file's own");
    EXPECT_EQ(file_contents("kept.html"), "the page at the start");
    pdf_file_release();
}

// At the end of the screen's run the held PDF goes to a FIFO whose reader
// takes nothing: the band says so, keys are watched, and Esc gives the write up.
TEST_F(PdfFileTest, AHeldPdfThatItsReaderDoesNotTakeCanBeGivenUp) {
    ASSERT_EQ(mkfifo("fifo", 0644), 0);
    int reader = open("fifo", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_FALSE(failure_known(printer_bind_at_startup("fifo")));
    // More than the pipe holds.
    ASSERT_TRUE(print(many_pages(300))) << reason;
    headless_feed_keys("x\x1b");
    failure held;
    EXPECT_FALSE(write_held_pdf_watched("fifo", &held));
    EXPECT_STREQ(format_failure(held).text, "cannot write fifo: given up before its reader took it");
    EXPECT_NE(row_text(console_view(), 13).find("Writing the PDF to fifo... (Esc to give up)"), std::string::npos);
    EXPECT_EQ(headless_keys_left(), 0u);
    printer_unbind();
    close(reader);
}

TEST_F(PdfFileTest, APrintoutTheRendererFailsIsDroppedFromAHeldFile) {
    int file = open("held.pdf", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    std::string name = "/proc/self/fd/" + std::to_string(file);
    ASSERT_FALSE(failure_known(printer_bind_at_startup(name.c_str())));
    EXPECT_TRUE(print("      first\r\n")) << reason;
    // The renderer's first write of the next document fails: that printout is dropped.
    system_call_fail_at(CALL_WRITE, 1, ENOSPC);
    EXPECT_FALSE(print("      second\r\n"));
    system_calls_reset();
    EXPECT_EQ(reason, "cannot write the PDF: write: No space left on device");
    EXPECT_TRUE(print("      third\r\n")) << reason;
    struct stat before;
    ASSERT_EQ(stat("held.pdf", &before), 0);
    EXPECT_EQ(before.st_size, 0) << "nothing before the end of the run";
    failure held;
    EXPECT_TRUE(printer_write_held_pdf(&held)) << format_failure(held).text;
    printer_unbind();
    close(file);
    EXPECT_EQ(pdf_text("held.pdf"), "first third ");
}

TEST_F(PdfFileTest, TheLastWriteOfAHeldFileThatFailsNamesTheFile) {
    ASSERT_FALSE(failure_known(printer_bind_at_startup("/dev/full")));
    EXPECT_TRUE(print("      text\r\n")) << "made in memory until the end";
    failure held;
    EXPECT_FALSE(printer_write_held_pdf(&held));
    EXPECT_STREQ(format_failure(held).text, "cannot write /dev/full: No space left on device");
}

// A whole output (an export) where the file system makes no anonymous file:
// the named temporary file beside it never stays, whether the output is
// given up or fails to take the place of the old file.
TEST_F(PdfFileTest, AnOutputsNamedTemporaryFileNeverStays) {
    for (bool given_up : {true, false}) {
        SCOPED_TRACE(given_up ? "given up" : "its rename failing");
        write_file("out.html", "old");
        ASSERT_FALSE(failure_known(output_file_bind("out.html", false)));
        // The O_TMPFILE open is the first; the named file is made after it.
        system_call_fail_at(CALL_OPEN, 1, EOPNOTSUPP);
        int fd = -1;
        failure why = output_file_begin(&fd);
        system_calls_reset();
        ASSERT_GE(fd, 0) << format_failure(why).text;
        ASSERT_EQ(names_in(dir.path).size(), 2u) << "a named temporary file beside the old one";
        ASSERT_EQ(write(fd, "new", 3), 3);
        if (given_up) {
            output_file_abandon();
        } else {
            // The name taken by a directory at the last moment: the rename fails.
            ASSERT_EQ(rename("out.html", "kept.html"), 0);
            mkdir("out.html", 0755);
            write_file("out.html/inside", "");
            why = output_file_commit();
            EXPECT_TRUE(failure_known(why));
            std::string shown = format_failure(why).text;
            EXPECT_NE(shown.find("cannot write out.html: renameat: "), std::string::npos) << shown;
        }
        pdf_file_release();
        std::vector<std::string> names = names_in(dir.path);
        std::sort(names.begin(), names.end());
        std::vector<std::string> kept = {"out.html"};
        if (!given_up) kept = {"kept.html", "out.html"};
        EXPECT_EQ(names, kept) << "no temporary file is left";
        EXPECT_EQ(file_contents(given_up ? "out.html" : "kept.html"), "old");
        unlink("out.html/inside");
        rmdir("out.html");
        unlink("kept.html");
    }
}

}  // namespace
