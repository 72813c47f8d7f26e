// A failure's one text: the parts it has, joined by ": ", whatever shape it
// was made in, and never longer than its room.
#include "pc/failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

TEST(FailureTest, EachShapeGivesItsText) {
    // Words, call and error together, filled in field by field. Below it also goes into
    // failure_within, which has to carry the call and error outward and put its own words in
    // front.
    failure named_file = words_failure("/usr/lib/x.so");
    named_file.call = "open";
    named_file.error = ENOENT;
    // The expected reasons are the system's English messages for the errno values, as the C
    // library gives them in its default locale.
    const struct {
        failure failed;
        const char* text;
        // What is left when the call and the system's reason are dropped. "wrote nothing" is the
        // failure's own reason and stays, and the call before it stays too, so those rows have the
        // same text twice.
        const char* without_call;
    } cases[] = {
        {call_failure("lp could not be started", "posix_spawn_file_actions_addopen", EMFILE),
         "lp could not be started: posix_spawn_file_actions_addopen: Too many open files", "lp could not be started"},
        {call_failure(nullptr, "tcsetattr", EIO), "tcsetattr: Input/output error", ""},
        {reason_failure("lp not found"), "lp not found", "lp not found"},
        // A write that took nothing and left no errno: its own reason where the system's words stand.
        {write_failure("cannot write the PDF", "write", ENOSPC), "cannot write the PDF: write: No space left on device",
         "cannot write the PDF"},
        {write_failure("cannot write the PDF", "write", 0), "cannot write the PDF: write: wrote nothing",
         "cannot write the PDF: write: wrote nothing"},
        {failure_within("write error", write_failure(nullptr, nullptr, 0)), "write error: wrote nothing",
         "write error: wrote nothing"},
        {failure_within("write error", write_failure(nullptr, nullptr, EPIPE)), "write error: Broken pipe",
         "write error"},
        {words_failure("lp: Error - no default destination"), "lp: Error - no default destination",
         "lp: Error - no default destination"},
        {named_file, "/usr/lib/x.so: open: No such file or directory", "/usr/lib/x.so"},
        // Inside what could not be done, the inner failure keeps its call and error.
        {failure_within("PDF renderer not available", call_failure("the program's directory is unknown", "readlink",
                                                                   ENOENT)),
         "PDF renderer not available: the program's directory is unknown: readlink: No such file or directory",
         "PDF renderer not available: the program's directory is unknown"},
        {failure_within("cannot write out.pdf", named_file),
         "cannot write out.pdf: /usr/lib/x.so: open: No such file or directory", "cannot write out.pdf: /usr/lib/x.so"},
        {failure_within("cannot replace the PDF", reason_failure("it was replaced while it was written")),
         "cannot replace the PDF: it was replaced while it was written",
         "cannot replace the PDF: it was replaced while it was written"},
        // An error without a call: the file's own messages name only the system's reason.
        {failure_within("cannot write /dev/full", call_failure(nullptr, nullptr, ENOSPC)),
         "cannot write /dev/full: No space left on device", "cannot write /dev/full"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(format_failure(c.failed).text, c.text);
        // With true, a failure made of a call and an error alone gives an empty text, as for
        // tcsetattr. The next check still wants it known, so an empty short text does not mean
        // that nothing failed.
        EXPECT_STREQ(format_failure(c.failed, true).text, c.without_call) << c.text;
        EXPECT_TRUE(failure_known(c.failed)) << c.text;
    }
    EXPECT_FALSE(failure_known(failure{}));
    EXPECT_STREQ(format_failure(failure{}).text, "");
}

TEST(FailureTest, LongWordsAreCutToTheirRoom) {
    // Three times the room, so the words have to be cut even before anything is joined to them.
    std::string name(3 * FAILURE_DETAIL_SIZE, 'x');
    failure long_name = words_failure(name);
    // The one place less is for the terminating NUL, which strlen does not count.
    EXPECT_EQ(std::strlen(long_name.detail), FAILURE_DETAIL_SIZE - 1);
    failure nested = failure_within(name, call_failure(nullptr, "write", ENOSPC));
    // The outer words alone fill detail; the call and the error are kept in fields of their own
    // and lose nothing.
    EXPECT_EQ(std::strlen(nested.detail), FAILURE_DETAIL_SIZE - 1);
    EXPECT_STREQ(nested.call, "write") << "the call is kept when the words are cut";
    std::string text = format_failure(nested).text;
    // The text runs 32 characters past the cut words, 9 for ": write: " and 23 for the reason, so
    // the formatted text needs more room than FAILURE_DETAIL_SIZE.
    EXPECT_EQ(text, std::string(FAILURE_DETAIL_SIZE - 1, 'x') + ": write: No space left on device");
}

}  // namespace
