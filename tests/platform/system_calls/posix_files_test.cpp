// Standard descriptors that the program was started without: each gets a
// stand-in that no later file can take and that fails as the closed one did.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/system_calls/posix_files.h"
#include "platform/system_calls/system_calls.h"
#include "support/test_support.h"

namespace {

// In a child with the descriptors of `closed` closed and the first call of
// kind failing with error (none for 0): "ok" or "failed: " and the failure,
// then for 0, 1 and 2 what a file opened next takes and how each fails.
std::string run_closed(std::initializer_list<int> closed, int kind, int error) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return "pipe2 failed";
    pid_t child = fork();
    if (child == 0) {
        // The report goes through a descriptor above those closed.
        int report = fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
        int open_both_ways = open("/dev/null", O_RDWR | O_CLOEXEC);
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(open_both_ways, fd);
        for (int fd : closed) close(fd);
        if (error != 0) system_call_fail_at(kind, 1, error);
        failure why;
        std::string text =
            !failure_known(why = hold_closed_standard_descriptors()) ? "ok" : "failed: " + std::string(format_failure(why).text);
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
        int kind;
        int error;
        std::string report;
    } cases[] = {
        {{STDOUT_FILENO}, 0, 0, "ok next=above read0=0 write1=" + bad + " write2=0"},
        {{STDERR_FILENO}, 0, 0, "ok next=above read0=0 write1=0 write2=" + bad},
        {{STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO},
         0,
         0,
         "ok next=above read0=" + bad + " write1=" + bad + " write2=" + bad},
        // No stand-in to be had: the caller is told, and the number stays free.
        {{STDERR_FILENO},
         CALL_OPEN,
         EMFILE,
         "failed: cannot open /dev/null: open: Too many open files next=2 read0=0 write1=0 write2=" + bad},
        // A check that fails on an open descriptor names itself, not the open after it.
        {{},
         CALL_FCNTL,
         EBADF,
         "failed: cannot check standard input: fcntl: Bad file descriptor next=above read0=0 write1=0 write2=0"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.report);
        EXPECT_EQ(run_closed(one.closed, one.kind, one.error), one.report);
    }
}

}  // namespace
