/*
 * Drives the printer stream into pipes, files, a string capture and descriptor 4, and compares
 * what comes out with what was put in. A test binds a sink, puts text or bytes, flushes or
 * unbinds, and reads the result back through drain, file_contents or the captured string. The
 * binding is global state: no handle is passed to the put calls, so a sink bound in one step stays
 * in force until it is replaced or unbound. Where one process both writes and reads a pipe, the
 * bytes put between two drains must fit in it, or the write would wait for a reader that never
 * runs.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/main_loop.h"
#include "manual/catalogue.h"
#include "platform/headless/headless_backend.h"
#include "platform/deliveries/printer_raw.h"
#include "print/printer_stream.h"
#include "print/print_lines.h"
#include "support/test_support.h"

namespace {

// What a pipe's read end holds right now.
std::string drain(int fd) {
    std::string got;
    char buffer[4096];
    int flags = fcntl(fd, F_GETFL);
    // The write end is usually still open, so a blocking read on an emptied pipe would hang;
    // non-blocking, it returns -1 and ends the loop.
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    fcntl(fd, F_SETFL, flags);
    return got;
}

class PrinterStreamTest : public reader_test {};

TEST_F(PrinterStreamTest, EachLineReachesTheDeviceWhenItIsComplete) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Room for two full buffers lets the long line below be written before anything reads the
    // pipe.
    ASSERT_GE(fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(2 * PRINTER_BUFFER_SIZE)), 0);
    printer_bind_fd(ends[1]);
    printer_put_text("      first");
    EXPECT_EQ(drain(ends[0]), "") << "an unfinished line is held";
    printer_put_byte('\r');
    printer_put_byte('\n');
    EXPECT_EQ(drain(ends[0]), "      first\r\n");
    printer_put_byte('\f');
    EXPECT_EQ(drain(ends[0]), "\f") << "a form feed goes out at once";
    printer_put_text("      second\r\n");
    printer_put_byte('\f');
    printer_flush();
    EXPECT_EQ(drain(ends[0]), "      second\r\n\f") << "lines that came at once are all out after a flush";
    // The line has no line end, so only a full buffer sends it: PRINTER_BUFFER_SIZE bytes go out
    // and 476 stay pending until the unbind.
    std::string long_line(PRINTER_BUFFER_SIZE + 476, '\xCD');
    printer_put_text(long_line.c_str());
    EXPECT_EQ(drain(ends[0]).size(), PRINTER_BUFFER_SIZE) << "a long line goes out in pieces";
    printer_unbind();
    EXPECT_EQ(drain(ends[0]).size(), 476u) << "what is pending is written at the end";
    close(ends[0]);
}

TEST_F(PrinterStreamTest, LinesThatComeFastShareWritesAndNoneIsLost) {
    // Many short lines, form feeds right after line feeds, lines longer than the
    // buffer and line ends back to back: whatever gathers, the file gets every
    // byte once, in order.
    int file = open("printout.prn", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    printer_bind_fd(file);
    std::string sent;
    for (int i = 0; i < 40'000; ++i) {
        std::string line = "      line " + std::to_string(i) + "\r\n";
        if (i % 1000 == 0) line += "\f";
        // This replaces the line, so a form feed added just above is dropped with it: i = 9000
        // sends PRINTER_BUFFER_SIZE + 9000 x's and a line feed, no form feed.
        if (i % 9000 == 0) line = std::string(PRINTER_BUFFER_SIZE + static_cast<size_t>(i), 'x') + "\n";
        printer_put_text(line.c_str());
        sent += line;
    }
    // Line ends back to back: the buffer fills with nothing but line ends.
    std::string feeds(3 * PRINTER_BUFFER_SIZE, '\n');
    for (size_t i = 0; i < feeds.size(); i += 2) feeds[i] = '\f';
    printer_put_text(feeds.c_str());
    sent += feeds;
    // Right after a flush the buffer is empty: a line that ends exactly where it
    // is full, then a form feed on its own, then more text.
    printer_flush();
    std::string filling = std::string(PRINTER_BUFFER_SIZE - 1, 'y') + "\n";
    printer_put_text(filling.c_str());
    printer_put_byte('\f');
    printer_put_text("      after a full buffer\r\n");
    sent += filling + "\f" + "      after a full buffer\r\n";
    for (char byte : std::string("      bytes one at a time\r\n\f")) {
        printer_put_byte(static_cast<unsigned char>(byte));
        sent += byte;
    }
    printer_flush();
    // Compared before the unbind, which would itself write pending bytes and hide a flush that
    // left some behind.
    EXPECT_EQ(file_contents("printout.prn"), sent) << "a flush leaves nothing pending";
    printer_unbind();
}

TEST_F(PrinterStreamTest, EveryPrintedLineIsOutWhenPrintLinesReturns) {
    char plain[] = " a plain line";
    char page_break[] = "P1";
    char hidden[] = "Hhidden";
    // The first character of an entry selects its output: a space or H prints the rest after six
    // spaces, P gives a form feed alone.
    char* const table[] = {plain, page_break, hidden, plain, nullptr, nullptr};
    const std::string all = "      a plain line\r\n\f      hidden\r\n      a plain line\r\n";
    struct {
        const char* what;
        std::string keys;
        std::string expected;
    } cases[] = {
        {"complete", "", all},
        {"aborted before the first line", ESC + "y", "\r\n\f"},
        {"abort declined", ESC + "n", all},
    };
    for (const auto& c : cases) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        headless_reset();
        // The keys are queued before printing starts, so Esc is already there ahead of the first
        // line.
        headless_feed_keys(c.keys);
        printer_bind_fd(ends[1]);
        print_lines(table, "Printing... (Esc to abort)");
        // Drained before the unbind for the same reason: the unbind would push out held bytes.
        EXPECT_EQ(drain(ends[0]), c.expected) << c.what << ": nothing is left pending";
        printer_unbind();
        close(ends[0]);
    }
    // The loop leaves the stream unbound; this points it at the fixture's string again.
    printer_bind_capture(&printed);
}

TEST_F(PrinterStreamTest, TheCaptureSinkGetsEachByteAsItIsGiven) {
    std::string sink;
    printer_bind_capture(&sink);
    printer_begin_printout("title");
    printer_put_text("      no line end yet");
    EXPECT_EQ(sink, "      no line end yet") << "nothing is held back for a line end";
    printer_put_byte('\r');
    printer_put_byte(0);
    EXPECT_EQ(sink, std::string("      no line end yet\r") + '\0');
    failure why;
    EXPECT_TRUE(printer_end_printout(&why));
    EXPECT_FALSE(failure_known(why));
    printer_unbind();
    printer_put_text("after");
    // 21 characters of text, the carriage return and the NUL make 23; "after" would have made it
    // 28.
    EXPECT_EQ(sink.size(), 23u) << "an unbound stream takes nothing";
    printer_bind_capture(&printed);
}

TEST_F(PrinterStreamTest, BytesPassUntranslatedAndInOrder) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    printer_bind_fd(ends[1]);
    std::string all;
    // Starts at 1 because printer_put_text takes a NUL-ended string; byte 0 has to go through
    // printer_put_byte.
    for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
    printer_put_text(all.c_str());
    printer_put_byte(0);
    printer_unbind();
    EXPECT_EQ(drain(ends[0]), all + std::string(1, '\0'));
    close(ends[0]);
}

TEST_F(PrinterStreamTest, FailedWritesAreDroppedAndPrintingGoesOn) {
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    printer_bind_fd(full);
    printer_put_text("line\r\n");
    printer_put_text("line\r\n");
    printer_unbind();

    printer_bind_fd(1000);  // a closed descriptor
    printer_put_text("line\r\n");
    printer_unbind();

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);  // the reader has gone: the write fails with EPIPE, no signal
    printer_bind_fd(ends[1]);
    printer_put_text("line\r\n");
    printer_put_text("line\r\n");
    printer_unbind();
    // No output is compared: the test passes if every call above returns and the process is still
    // alive.
    SUCCEED();
}

TEST_F(PrinterStreamTest, PartialWritesAreCompletedWithoutWritingAnythingTwice) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_GE(fcntl(ends[1], F_SETPIPE_SZ, 4096), 0);
    // A child reads slowly so that writes of 512 bytes into a small pipe come back short.
    pid_t child = fork();
    if (child == 0) {
        // While the child held its own copy of the write end, its read would never see end of
        // file.
        close(ends[1]);
        std::string got;
        char buffer[100];
        for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) {
            got.append(buffer, static_cast<size_t>(n));
            usleep(200);
        }
        // The temporary stream is flushed and closed at the end of this statement, which matters
        // because _exit runs no destructors. _exit also keeps the child from running on into the
        // rest of the tests.
        std::ofstream("received", std::ios::binary) << got;
        _exit(0);
    }
    close(ends[0]);
    printer_bind_fd(ends[1]);
    std::string sent;
    for (int i = 0; i < 200; ++i) {
        // Lengths run from 0 to 96 and start over, so i = 0 and i = 97 give bare line ends. The
        // 200 lines come to 9,727 bytes, more than twice the pipe's size, and the changing letters
        // make a repeated or lost piece show.
        std::string line = std::string(static_cast<size_t>(i % 97), static_cast<char>('a' + i % 26)) + "\r\n";
        printer_put_text(line.c_str());
        sent += line;
    }
    // Must come before waitpid: the child reads until the last write end is closed, and nothing
    // else here closes the parent's.
    printer_unbind();
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(file_contents("received"), sent);
}

TEST_F(PrinterStreamTest, HandleFourIsThePrinterWhenItIsOpenForWriting) {
    int file = open("printout.prn", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    // Keeps whatever the test process had on descriptor 4, to be put back at the end; -1 means it
    // was closed and there is nothing to restore.
    int saved = dup(4);
    // open may hand out 4 itself when it is free; only a copy is closed.
    ASSERT_EQ(dup2(file, 4), 4);
    if (file != 4) close(file);
    printer_bind_at_startup(nullptr);
    printer_put_text("      text\r\n");
    printer_unbind();
    EXPECT_EQ(file_contents("printout.prn"), "      text\r\n");
    if (saved >= 0) {
        dup2(saved, 4);
        close(saved);
    }
}

}  // namespace
