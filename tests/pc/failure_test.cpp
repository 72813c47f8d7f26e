// A failure's one text: the parts it has, joined by ": ", whatever shape it
// was made in, and never longer than its room.
#include "pc/failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

TEST(FailureTest, EachShapeGivesItsText) {
    // Put together by hand, since it joins words that came as a text with a call and an errno
    // added afterwards. It is used both by itself and inside another failure below.
    failure named_file = words_failure("/usr/lib/x.so");
    named_file.call = "open";
    named_file.error = ENOENT;
    // The system's reasons are glibc's English ones. They hold because a program starts in the C
    // locale and nothing here sets its message language.
    const struct {
        failure failed;
        const char* text;
        // What is left when the call is unwanted. The system's reason goes together with the call,
        // but a reason of the failure's own stays and keeps its call: "write: wrote nothing" is
        // still there, while "write: No space left on device" is gone. A failure with no words of
        // its own leaves an empty text.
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
        EXPECT_STREQ(format_failure(c.failed, true).text, c.without_call) << c.text;
        // Being known does not depend on the short text: the tcsetattr row gives an empty one
        // without its call and is still a failure.
        EXPECT_TRUE(failure_known(c.failed)) << c.text;
    }
    // A failure with nothing filled in stands for none at all, and formatting it is allowed and
    // gives an empty text.
    EXPECT_FALSE(failure_known(failure{}));
    EXPECT_STREQ(format_failure(failure{}).text, "");
}

// Each kind in the words the reader, --check and the batch messages show, by
// itself and inside what could not be done; the kind (and its limit) survives
// the nesting, so callers branch on it and never on the words.
TEST(FailureTest, EachKindGivesTheWordsUsersSee) {
    // A kind made without words shows its standard ones, and words given with it replace them:
    // FAILURE_NOT_FOUND reads "missing", or "missing from the archive" when the maker says so. The
    // limits share the one kind FAILURE_LIMIT and differ in their limit field.
    const struct {
        failure failed;
        failure_kind kind;
        const char* text;
    } cases[] = {
        {kind_failure(FAILURE_NOT_FOUND), FAILURE_NOT_FOUND, "missing"},
        {kind_failure(FAILURE_NOT_FOUND, "missing from the archive"), FAILURE_NOT_FOUND, "missing from the archive"},
        {kind_failure(FAILURE_NOT_REGULAR), FAILURE_NOT_REGULAR, "not a regular file"},
        {kind_failure(FAILURE_LEADS_OUTSIDE), FAILURE_LEADS_OUTSIDE,
         "refused: a link leading outside the manual's directory"},
        {kind_failure(FAILURE_LEADS_OUTSIDE, "a link leading outside the archive"), FAILURE_LEADS_OUTSIDE,
         "a link leading outside the archive"},
        {kind_failure(FAILURE_ABSOLUTE), FAILURE_ABSOLUTE, "refused: an absolute name"},
        {kind_failure(FAILURE_DRIVE), FAILURE_DRIVE, "refused: a drive prefix"},
        {kind_failure(FAILURE_DOT_DOT), FAILURE_DOT_DOT, "refused: a '..' component"},
        {limit_failure(LIMIT_TOO_LARGE), FAILURE_LIMIT, "too large"},
        {limit_failure(LIMIT_EXPANDS_TOO_FAR), FAILURE_LIMIT, "expands too far"},
        {limit_failure(LIMIT_NAME_TOO_LONG), FAILURE_LIMIT, "name too long"},
        {limit_failure(LIMIT_NESTED_TOO_DEEPLY), FAILURE_LIMIT, "nested too deeply"},
        {limit_failure(LIMIT_TOO_MANY_OPEN), FAILURE_LIMIT, "too many members open at once"},
        {kind_failure(FAILURE_DAMAGED), FAILURE_DAMAGED, "cannot be read"},
        {kind_failure(FAILURE_DAMAGED, "damaged module"), FAILURE_DAMAGED, "damaged module"},
        {kind_failure(FAILURE_ENCRYPTED), FAILURE_ENCRYPTED, "encrypted"},
        {kind_failure(FAILURE_OUT_OF_MEMORY), FAILURE_OUT_OF_MEMORY, "out of memory"},
        {failure_within("archive support not available", call_failure("/usr/lib/a.so", "dlopen", ENOENT)),
         FAILURE_CALL, "archive support not available: /usr/lib/a.so: dlopen: No such file or directory"},
        {kind_failure(FAILURE_MODULE_UNAVAILABLE, "PDF renderer not available"), FAILURE_MODULE_UNAVAILABLE,
         "PDF renderer not available"},
        {kind_failure(FAILURE_NO_MANUAL), FAILURE_NO_MANUAL, "holds no MANUAL.INF"},
        {kind_failure(FAILURE_SEVERAL_MANUALS), FAILURE_SEVERAL_MANUALS, "holds several manuals"},
        {kind_failure(FAILURE_NOT_A_TERMINAL), FAILURE_NOT_A_TERMINAL, "standard input and output must be a terminal"},
        {kind_failure(FAILURE_UNUSABLE_TERMINAL), FAILURE_UNUSABLE_TERMINAL, "cannot use the terminal's type"},
        {kind_failure(FAILURE_IS_A_TERMINAL), FAILURE_IS_A_TERMINAL, "standard output is a terminal"},
        {kind_failure(FAILURE_UNREADABLE), FAILURE_UNREADABLE, "unreadable"},
        {kind_failure(FAILURE_NOT_AN_ARCHIVE), FAILURE_NOT_AN_ARCHIVE, "not an archive the reader knows"},
    };
    // Marks the kinds that have a row, so that the loop after the table can find one that was
    // forgotten.
    bool kind_seen[FAILURE_KIND_COUNT] = {};
    for (const auto& c : cases) {
        kind_seen[c.failed.kind] = true;
        EXPECT_TRUE(failure_is(c.failed, c.kind)) << c.text;
        EXPECT_TRUE(failure_known(c.failed)) << c.text;
        EXPECT_STREQ(format_failure(c.failed).text, c.text);
        // Nesting puts the outer words and ": " in front and must change nothing else, so every
        // row is checked a second time inside the same outer failure.
        failure within = failure_within("cannot access chapter: X", c.failed);
        EXPECT_TRUE(failure_is(within, c.kind)) << c.text;
        // The kind alone would not show a lost limit, because "too large" and "name too long" are
        // both FAILURE_LIMIT.
        EXPECT_EQ(within.limit, c.failed.limit) << c.text;
        EXPECT_EQ(std::string(format_failure(within).text), std::string("cannot access chapter: X: ") + c.text);
    }
    // A kind added between these bounds fails here until it has both a row above and standard
    // words. Kinds placed before FAILURE_NOT_FOUND are outside the loop.
    for (int kind = FAILURE_NOT_FOUND; kind < FAILURE_KIND_COUNT; ++kind) {
        if (kind == FAILURE_MODULE_UNAVAILABLE) continue;  // always made with the module's own words
        EXPECT_TRUE(kind_seen[kind]) << "no row for kind " << kind;
        EXPECT_STRNE(failure_kind_words(static_cast<failure_kind>(kind)), "") << "kind " << kind << " has no words";
    }
    // failure_is stops at FAILURE_LIMIT; this asks which limit it was, so the same failure must
    // answer yes to its own limit and no to another.
    EXPECT_TRUE(failure_is_limit(limit_failure(LIMIT_NAME_TOO_LONG), LIMIT_NAME_TOO_LONG));
    EXPECT_FALSE(failure_is_limit(limit_failure(LIMIT_NAME_TOO_LONG), LIMIT_TOO_LARGE));
    // The shapes that name a call or words keep their kinds, and make none from nothing.
    EXPECT_TRUE(failure_is(call_failure(nullptr, "read", EIO), FAILURE_CALL));
    // An errno of 0 does not make a write failure empty: writing nothing is itself the reason.
    EXPECT_TRUE(failure_is(write_failure(nullptr, "write", 0), FAILURE_CALL));
    EXPECT_TRUE(failure_is(reason_failure("lp not found"), FAILURE_WORDS));
    EXPECT_TRUE(failure_is(words_failure("lp: no destination"), FAILURE_WORDS));
    // With an empty failure inside, the outer words are all there is, so the result is a failure
    // of words.
    EXPECT_TRUE(failure_is(failure_within("cannot read x", failure{}), FAILURE_WORDS));
    // No words, no call and no errno leave nothing to report. The same arguments to write_failure
    // do make a failure, "wrote nothing", as the table in the first test shows.
    EXPECT_FALSE(failure_known(call_failure(nullptr, nullptr, 0)));
    EXPECT_FALSE(failure_known(words_failure("")));
}

TEST(FailureTest, LongWordsAreCutToTheirRoom) {
    // Three times the room, so the words must be cut whether they are given directly or as the
    // outer part of a nesting.
    std::string name(3 * FAILURE_DETAIL_SIZE, 'x');
    failure long_name = words_failure(name);
    // One less than the size, because the last place holds the terminating zero.
    EXPECT_EQ(std::strlen(long_name.detail), FAILURE_DETAIL_SIZE - 1);
    // The outer words fill the whole detail by themselves, which leaves no room there for anything
    // from the inner failure.
    failure nested = failure_within(name, call_failure(nullptr, "write", ENOSPC));
    EXPECT_EQ(std::strlen(nested.detail), FAILURE_DETAIL_SIZE - 1);
    EXPECT_STREQ(nested.call, "write") << "the call is kept when the words are cut";
    // Copied into a string because the object format_failure returns is gone at the end of this
    // statement.
    std::string text = format_failure(nested).text;
    // The formatted text has more room than the detail: a full detail, the call and the system's
    // reason all fit without a second cut.
    EXPECT_EQ(text, std::string(FAILURE_DETAIL_SIZE - 1, 'x') + ": write: No space left on device");
}

}  // namespace
