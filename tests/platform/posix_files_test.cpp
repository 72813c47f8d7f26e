// Standard descriptors that the program was started without: each gets a
// stand-in that no later file can take and that fails as the closed one did.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix_files.h"
#include "platform/system_calls.h"
#include "support/test_support.h"

namespace {

// In a child with the descriptors of `closed` closed: "ok" or "failed:errno",
// then for 0, 1 and 2 what a file opened next takes and how each fails.
std::string run_closed(std::initializer_list<int> closed, bool fail_open) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return "pipe2 failed";
    pid_t child = fork();
    if (child == 0) {
        // The report goes through a descriptor above those closed.
        int report = fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
        int open_both_ways = open("/dev/null", O_RDWR | O_CLOEXEC);
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(open_both_ways, fd);
        for (int fd : closed) close(fd);
        if (fail_open) system_call_fail_at(CALL_OPEN, 1, EMFILE);
        std::string text = hold_closed_standard_descriptors() ? "ok" : "failed:" + std::to_string(errno);
        system_calls_reset();
        int next = open("/dev/null", O_RDONLY);
        text += next > STDERR_FILENO ? " next=above" : " next=" + std::to_string(next);
        char byte = 'x';
        text += " read0=" + std::to_string(read(STDIN_FILENO, &byte, 1) == -1 ? errno : 0);
        for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
            text += " write" + std::to_string(fd) + "=" + std::to_string(write(fd, "", 0) == -1 ? errno : 0);
        }
        (void)!write(report, text.data(), text.size());
        _exit(0);
    }
    close(ends[1]);
    std::string text = read_until_closed(ends[0]);
    waitpid(child, nullptr, 0);
    return text;
}

TEST(StandardDescriptorsTest, AClosedOneGetsAStandInThatFailsAsItDid) {
    const std::string bad = std::to_string(EBADF);
    struct {
        std::initializer_list<int> closed;
        bool fail_open;
        std::string report;
    } cases[] = {
        {{STDOUT_FILENO}, false, "ok next=above read0=0 write1=" + bad + " write2=0"},
        {{STDERR_FILENO}, false, "ok next=above read0=0 write1=0 write2=" + bad},
        {{STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}, false,
         "ok next=above read0=" + bad + " write1=" + bad + " write2=" + bad},
        // No stand-in to be had: the caller is told, and the number stays free.
        {{STDERR_FILENO}, true, "failed:" + std::to_string(EMFILE) + " next=2 read0=0 write1=0 write2=" + bad},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.report);
        EXPECT_EQ(run_closed(one.closed, one.fail_open), one.report);
    }
}

}  // namespace
