// What the message band says of a printout that failed: the reason fitted
// into the band's 79 characters with the system's reason kept whole.
#include "print/printout.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

TEST(PrintFailureTest, AReasonThatDoesNotFitLosesTheCallNameFirst) {
    struct {
        failure reason;
        const char* shown;
    } cases[] = {
        {reason_failure("lp not found"), "Printing failed: lp not found  Press any key to continue."},
        {call_failure(nullptr, "write", EFBIG), "Printing failed: write: File too large  Press any key to continue."},
        // 34 characters of room: the call goes, what could not be done stays.
        {call_failure("cannot write the PDF", "write", EFBIG),
         "Printing failed: cannot write the P: File too large  Press any key to continue."},
        {failure_within("cannot replace the PDF", call_failure(nullptr, "fchmod", EACCES)),
         "Printing failed: cannot replace : Permission denied  Press any key to continue."},
        {call_failure("cannot write the PDF", "write", ENOSPC),
         "Printing failed: cannot wr: No space left on device  Press any key to continue."},
        // Not a failure of a call (lp's own line): cut at its end, whatever it looks like.
        {words_failure("lp: Error - No default destination for this job."),
         "Printing failed: lp: Error - No default destination  Press any key to continue."},
        {words_failure("lp: scheduler: the printer or class does not exist"),
         "Printing failed: lp: scheduler: the printer or clas  Press any key to continue."},
        // A reason that leaves no room for more shows alone.
        {call_failure("lp could not be started", "posix_spawn", EAGAIN),
         "Printing failed: Resource temporarily unavailable  Press any key to continue."},
        // A call without what could not be done: cut at its end.
        {call_failure(nullptr, "posix_spawn_file_actions_addopen", EMFILE),
         "Printing failed: posix_spawn_file_actions_addopen:   Press any key to continue."},
    };
    for (const auto& c : cases) {
        char area[80];
        compose_print_failure(area, sizeof area, c.reason);
        EXPECT_EQ(std::string(area), c.shown) << format_failure(c.reason).text;
        EXPECT_LE(std::string(area).size(), 79u);
    }
}

}  // namespace
