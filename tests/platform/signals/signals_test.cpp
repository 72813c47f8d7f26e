// What a signal end undoes in a run without a screen: the registered file goes,
// and the program still ends by that signal.
#include "platform/signals/signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/test_support.h"

namespace {

// Says what the child does after registering made.tmp and before raising the signal: nothing more,
// giving the file up, or having the removal done early and then making the file anew.
enum class step { REGISTER, REGISTER_THEN_KEEP, REGISTER_THEN_UNDO };

bool exists(const char* name) {
    struct stat info;
    return stat(name, &info) == 0;
}

TEST(Signals, ASignalEndRemovesTheRegisteredFileAndEndsByTheSignal) {
    scratch_dir dir = enter_scratch_dir();
    struct {
        const char* what;
        int signal_number;
        step before;
        bool file_stays;
    } cases[] = {
        {"SIGTERM removes the file", SIGTERM, step::REGISTER, false},
        {"SIGINT as well", SIGINT, step::REGISTER, false},
        {"SIGHUP as well", SIGHUP, step::REGISTER, false},
        {"a real-time signal as well", SIGRTMIN + 1, step::REGISTER, false},
        {"a file given up is no longer removed", SIGTERM, step::REGISTER_THEN_KEEP, true},
        {"undone once, nothing is left to undo", SIGTERM, step::REGISTER_THEN_UNDO, false},
    };
    for (const auto& c : cases) {
        // Opened before the fork, so the child inherits the descriptor it registers the file's
        // name against.
        int directory = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(directory, 0);
        close(open("made.tmp", O_WRONLY | O_CREAT | O_TRUNC, 0644));
        pid_t child = fork();
        if (child == 0) {
            signals_install();
            signal_end_remove_file(directory, "made.tmp");
            if (c.before == step::REGISTER_THEN_KEEP) signal_end_keep_file();
            if (c.before == step::REGISTER_THEN_UNDO) {
                signal_end_undo();
                // If the registration outlived the undo, the signal would remove this second file
                // too.
                close(open("made.tmp", O_WRONLY | O_CREAT | O_TRUNC, 0644));  // a file of the same name, not ours
            }
            raise(c.signal_number);
            // Reached only if the raise returned; the parent then sees a normal exit and
            // WIFSIGNALED fails. It is _exit so that the child runs none of the test program's
            // exit handlers.
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << c.what;
        // The undo row has file_stays false, yet made.tmp must exist: it is the second file, made
        // after the undo.
        EXPECT_EQ(exists("made.tmp"), c.file_stays || c.before == step::REGISTER_THEN_UNDO) << c.what;
        unlink("made.tmp");
        close(directory);
    }
    leave_scratch_dir(dir);
}

TEST(Signals, ASignalIgnoredAtStartStaysIgnored) {
    pid_t child = fork();
    if (child == 0) {
        // Has to come before signals_install, which is to find the signal already ignored.
        signal(SIGHUP, SIG_IGN);  // as under nohup
        signals_install();
        raise(SIGHUP);
        // Shows that raise returned; a child ended by SIGHUP has no exit status.
        _exit(7);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7);
}

}  // namespace
