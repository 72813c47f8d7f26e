// The set-ups that take several calls (starting lp, replacing or holding a
// --pdf file, finding and loading a module, binding file descriptor 4), each
// call of a kind failing in turn: what the user is told names that call with
// its own error, or the set-up goes on the other way it has. One table says,
// for every call of the kind that the set-up makes, what comes of its failure.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/report.h"
#include "pc/failure.h"
#include "pdf/pdf_module.h"
#include "platform/modules/module_loader.h"
#include "platform/modules/pdf_module_loader.h"
#include "platform/system_calls/system_calls.h"
#include "print/printer_stream.h"
#include "support/test_support.h"

namespace {

enum class setup { LP_START, PDF_REPLACE, PDF_HOLD, MODULE_LOAD, FD4_BIND };

const char* setup_name(setup which) {
    switch (which) {
        case setup::LP_START:
            return "starting lp";
        case setup::PDF_REPLACE:
            return "replacing a --pdf file";
        case setup::PDF_HOLD:
            return "holding a --pdf file";
        case setup::MODULE_LOAD:
            return "finding and loading the PDF module";
        case setup::FD4_BIND:
            return "binding file descriptor 4";
    }
    return "?";
}

// The held file's descriptor, named as the command line would name it.
constexpr int HELD_FD = 57;
constexpr char HELD_NAME[] = "/proc/self/fd/57";
// In the texts below: the PDF module's path beside the tests.
constexpr char MODULE[] = "MODULE";

struct setup_row {
    setup which;
    int kind;
    int error;
    // What each call of kind in turn comes to when it fails ("" when the
    // set-up goes on); a row of one text with every_call says it for them all
    // (but the last, when last_call says what that one comes to).
    std::vector<std::string> outcomes;
    bool every_call = false;
    std::string last_call = "";
    bool takes_nothing = false;  // the call returns 0 and leaves errno as it was, in place of error
};

const std::string LP = "lp could not be started: ";
const std::string CANNOT_REPLACE = "cannot replace the PDF: ";
const std::string HELD = std::string("cannot write ") + HELD_NAME + ": ";

const setup_row SETUP_TABLE[] = {
    {setup::LP_START,
     CALL_SPAWN,
     ENOMEM,
     {LP + "posix_spawn_file_actions_init: Cannot allocate memory",
      LP + "posix_spawnattr_init: Cannot allocate memory",
      LP + "posix_spawn_file_actions_adddup2: Cannot allocate memory",
      LP + "posix_spawn_file_actions_addopen: Cannot allocate memory",
      LP + "posix_spawn_file_actions_adddup2: Cannot allocate memory",
      LP + "posix_spawn_file_actions_addclosefrom_np: Cannot allocate memory",
      LP + "posix_spawnattr_setflags: Cannot allocate memory",
      LP + "posix_spawnattr_setpgroup: Cannot allocate memory",
      LP + "posix_spawnattr_setsigdefault: Cannot allocate memory",
      LP + "posix_spawnattr_setsigmask: Cannot allocate memory",
      LP + "posix_spawn: Cannot allocate memory"}},
    {setup::LP_START, CALL_PIPE, EMFILE, {LP + "pipe2: Too many open files"}},
    // No O_TMPFILE: a named file, unlinked at once.
    {setup::LP_START, CALL_OPEN, EMFILE, {""}},
    {setup::LP_START, CALL_LSEEK, EIO, {"cannot read the PDF back: lseek: Input/output error"}},
    {setup::LP_START, CALL_WRITE, ENOSPC, {"cannot write the PDF: write: No space left on device"}, true},
    {setup::PDF_REPLACE,
     CALL_OPEN,
     EMFILE,
     // No O_TMPFILE: a named temporary file.
     {""}},
    {setup::PDF_REPLACE, CALL_FSYNC, ENOSPC, {"cannot write the PDF: fsync: No space left on device"}},
    {setup::PDF_REPLACE,
     CALL_FSTAT,
     EIO,
     {CANNOT_REPLACE + "fstatat: Input/output error", CANNOT_REPLACE + "fstat: Input/output error"}},
    {setup::PDF_REPLACE, CALL_ACCESS, EPERM, {CANNOT_REPLACE + "fchmod: Operation not permitted"}},
    {setup::PDF_REPLACE, CALL_LINK, EROFS, {CANNOT_REPLACE + "linkat: Read-only file system"}},
    {setup::PDF_REPLACE, CALL_RENAME, EROFS, {CANNOT_REPLACE + "renameat: Read-only file system"}},
    {setup::PDF_REPLACE, CALL_WRITE, ENOSPC, {"cannot write the PDF: write: No space left on device"}, true},
    {setup::PDF_REPLACE, CALL_WRITE, 0, {"cannot write the PDF: write: wrote nothing"}, true, "", true},
    // The held file's own messages name the file and the system's reason.
    {setup::PDF_HOLD, CALL_OPEN, EMFILE, {"cannot write the PDF: memfd_create: Too many open files"}},
    {setup::PDF_HOLD, CALL_FSTAT, EIO, {HELD + "Input/output error"}},
    {setup::PDF_HOLD, CALL_LSEEK, EIO, {HELD + "Input/output error"}, true},
    {setup::PDF_HOLD, CALL_READ, EIO, {HELD + "Input/output error"}, true},
    // The document's writes into memory, then the one write of the held file.
    {setup::PDF_HOLD, CALL_WRITE, ENOSPC, {"cannot write the PDF: write: No space left on device"}, true,
     HELD + "No space left on device"},
    {setup::PDF_HOLD, CALL_WRITE, 0, {"cannot write the PDF: write: wrote nothing"}, true,
     HELD + "write: wrote nothing", true},
    {setup::MODULE_LOAD,
     CALL_FSTAT,
     EIO,
     {"the program's directory is unknown: readlink: Input/output error", std::string(MODULE) + ": stat: Input/output error",
      std::string(MODULE) + ": fstat: Input/output error"}},
    {setup::MODULE_LOAD, CALL_OPEN, EMFILE, {std::string(MODULE) + ": open: Too many open files"}},
    {setup::MODULE_LOAD, CALL_READ, EIO, {std::string(MODULE) + ": read: Input/output error"}, true},
    {setup::MODULE_LOAD, CALL_LSEEK, EIO, {std::string(MODULE) + ": lseek: Input/output error"}, true},
    {setup::MODULE_LOAD, CALL_DLOPEN, ENOMEM, {"dlopen failed"}},
    {setup::FD4_BIND,
     CALL_FCNTL,
     EBADF,
     // Not writable as far as fcntl tells: the spooler instead.
     {"", "tarvix-manual: cannot use file descriptor 4: fcntl: Bad file descriptor\n", ""}},
    {setup::FD4_BIND, CALL_SIGNAL, EINVAL, {"tarvix-manual: cannot ignore SIGPIPE: signal: Invalid argument\n"}},
};

class SetupFailures : public reader_test {
  protected:
    void SetUp() override {
        reader_test::SetUp();
        saved_path = put_stand_in_lp(dir.path, "#!/bin/sh\n/bin/cat > /dev/null\n", true);
        saved_fd4 = dup(4);
        char exe[4096];
        ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
        ASSERT_GT(length, 0);
        std::string self(exe, static_cast<size_t>(length));
        module_path = self.substr(0, self.rfind('/')) + "/" + PDF_MODULE_FILE_NAME;
    }
    void TearDown() override {
        system_calls_reset();
        printer_bind_capture(&printed);
        restore_path(saved_path);
        close(4);
        if (saved_fd4 >= 0) {
            dup2(saved_fd4, 4);
            close(saved_fd4);
        }
        reader_test::TearDown();
    }

    // What the user is told when the set-up runs with call nth of row's kind
    // failing (0: none fails): "" when it went through. *calls: how many calls
    // of the kind the set-up made.
    std::string run_setup(const setup_row& row, long nth, long* calls);

    // One printout of a page; its failure's text.
    static std::string print_page() {
        printer_begin_printout("Tarvix User Manual: One");
        printer_put_text("      text\r\n");
        failure why;
        bool ok = printer_end_printout(&why);
        failure finished;
        if (!printer_finish_all(&finished, true) && ok) {
            ok = false;
            why = finished;
        }
        return ok ? "" : format_failure(why).text;
    }

    std::string module_outcome() {
        failure why;
        std::string found;
        const module_symbols symbols = {PDF_MODULE_VERSION_SYMBOL, PDF_MODULE_RENDER_SYMBOL, PDF_MODULE_ABI_VERSION};
        if (failure_known(why = module_find(PDF_MODULE_FILE_NAME, &found)) ||
            module_load(found, symbols, &why) == nullptr) {
            std::string text = format_failure(why).text;
            size_t at = text.find(module_path);
            if (at != std::string::npos) text.replace(at, module_path.size(), MODULE);
            return text;
        }
        EXPECT_EQ(found, module_path);
        return "";
    }

    std::string saved_path;
    std::string module_path;
    int saved_fd4 = -1;
};

std::string SetupFailures::run_setup(const setup_row& row, long nth, long* calls) {
    long before = 0;
    // The set-up's calls are counted (and one made to fail) from here.
    auto arm = [&] {
        before = system_call_count(row.kind);
        if (nth > 0 && row.takes_nothing) {
            errno = EAGAIN;  // what an earlier call left: no reason of this one
            system_call_take_nothing_at(row.kind, nth);
        } else if (nth > 0) {
            system_call_fail_at(row.kind, nth, row.error);
        }
    };
    std::string outcome;
    switch (row.which) {
        case setup::LP_START:
            printer_bind_spooler();
            arm();
            outcome = print_page();
            break;
        case setup::PDF_REPLACE: {
            write_file("out.pdf", "the old file\n");
            if (failure_known(printer_bind_at_startup("out.pdf"))) return "not bound";
            arm();
            outcome = print_page();
            break;
        }
        case setup::PDF_HOLD: {
            int file = open("held.pdf", O_RDWR | O_CREAT | O_TRUNC, 0644);
            dup2(file, HELD_FD);
            close(file);
            if (failure_known(printer_bind_at_startup(HELD_NAME))) return "not bound";
            arm();
            outcome = print_page();
            failure why;
            if (outcome.empty() && !printer_write_held_pdf(&why)) outcome = format_failure(why).text;
            break;
        }
        case setup::MODULE_LOAD:
            arm();
            outcome = module_outcome();
            break;
        case setup::FD4_BIND: {
            int printer = open("printer", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(printer, 4);
            close(printer);
            testing::internal::CaptureStderr();
            arm();
            int status = printer_start(nullptr);
            *calls = system_call_count(row.kind) - before;
            system_calls_reset();
            outcome = testing::internal::GetCapturedStderr();
            EXPECT_EQ(status != 0, !outcome.empty()) << outcome;
            break;
        }
    }
    if (row.which != setup::FD4_BIND) *calls = system_call_count(row.kind) - before;
    system_calls_reset();
    printer_unbind();
    if (row.which == setup::PDF_HOLD) close(HELD_FD);
    // A descriptor the binding did not take stays the caller's.
    if (row.which == setup::FD4_BIND) close(4);
    return outcome;
}

TEST_F(SetupFailures, EachCallOfASetUpThatFailsIsNamedWithItsOwnError) {
    // The module is loaded once, before any set-up is counted.
    long calls = 0;
    ASSERT_EQ(run_setup(SETUP_TABLE[0], 0, &calls), "");
    bool discover = std::getenv("TARVIX_SWEEP_DISCOVER") != nullptr;
    for (const setup_row& row : SETUP_TABLE) {
        SCOPED_TRACE(std::string(setup_name(row.which)) + ", " + system_call_name(row.kind));
        ASSERT_EQ(run_setup(row, 0, &calls), "") << "without a failure";
        if (!row.every_call && !discover) {
            ASSERT_EQ(calls, static_cast<long>(row.outcomes.size())) << "one outcome for each call of the kind";
        } else {
            ASSERT_GT(calls, 0);
        }
        int descriptors = open_descriptor_count();
        for (long nth = 1; nth <= calls; ++nth) {
            long made = 0;
            std::string outcome = run_setup(row, nth, &made);
            if (discover) {
                std::printf("%s, %s %ld of %ld: \"%s\"\n", setup_name(row.which), system_call_name(row.kind), nth,
                            calls, outcome.c_str());
                continue;
            }
            std::string expected = !row.every_call                             ? row.outcomes[static_cast<size_t>(nth - 1)]
                                   : nth == calls && !row.last_call.empty() ? row.last_call
                                                                               : row.outcomes[0];
            EXPECT_EQ(outcome, expected) << "call " << nth << " of " << calls;
            EXPECT_EQ(open_descriptor_count(), descriptors) << "call " << nth;
        }
    }
}

}  // namespace
