// What the message band says of a printout that failed: the reason fitted
// into the band's 79 characters with the system's reason kept whole.
#include "print/printout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PrintFailureTest, AReasonThatDoesNotFitLosesTheCallNameFirst) {
    struct {
        const char* reason;
        const char* shown;
    } cases[] = {
        {"lp not found", "Printing failed: lp not found  Press any key to continue."},
        {"write: File too large", "Printing failed: write: File too large  Press any key to continue."},
        // 34 characters of room: the call goes, what could not be done stays.
        {"cannot write the PDF: write: File too large",
         "Printing failed: cannot write the P: File too large  Press any key to continue."},
        {"cannot replace the PDF: fchmod: Permission denied",
         "Printing failed: cannot replace : Permission denied  Press any key to continue."},
        {"cannot write the PDF: write: No space left on device",
         "Printing failed: cannot wr: No space left on device  Press any key to continue."},
        // Not a failure of a call (lp's own line): cut at its end.
        {"lp: Error - No default destination for this job.",
         "Printing failed: lp: Error - No default destination  Press any key to continue."},
        // A reason longer than the room is cut, as nothing else is left.
        {"cannot write the PDF: write: a reason longer than all the room there is",
         "Printing failed: a reason longer than all the room   Press any key to continue."},
    };
    for (const auto& c : cases) {
        char area[80];
        compose_print_failure(area, sizeof area, c.reason);
        EXPECT_EQ(std::string(area), c.shown) << c.reason;
        EXPECT_LE(std::string(area).size(), 79u);
    }
}

}  // namespace
