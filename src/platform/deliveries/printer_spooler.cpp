#include "platform/deliveries/printer_spooler.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "pc/code_page.h"
#include "platform/clock/clock.h"
#include "pc/failure.h"
#include "platform/system_calls/posix_files.h"
#include "platform/modules/pdf_module_loader.h"
#include "platform/system_calls/system_calls.h"

extern char** environ;

namespace {

constexpr int VERDICT_WAIT_MS = 1000;
constexpr int POLL_STEP_MS = 10;
constexpr size_t MAX_TITLE_BYTES = 255;
constexpr size_t MAX_ERROR_BYTES = 1024;  // more than any first line that fits the band
constexpr char LP_NAME[] = "lp";
constexpr char LP_NOT_STARTED[] = "lp could not be started";

// A job lp still holds: its process and the read ends of its error output
// and, when requests are told, of its standard output.
struct spooler_job {
    pid_t pid;
    int errors;
    bool errors_ended;  // the error output has come to its end
    bool ended;
    lp_outcome outcome;  // once ended
    int output = -1;            // lp's standard output, when requests are told
    bool output_ended = false;  // it has come to its end
};

std::vector<spooler_job> jobs;
bool tell_requests = false;

// What a pipe of lp's holds now, kept up to MAX_ERROR_BYTES in all. Read only
// while poll says bytes (or the end) are there, and never after its end: a
// silent lp costs no read however long it runs, and a read never waits.
void read_pipe(int fd, bool* at_end, std::string* kept) {
    char buffer[512];
    while (!*at_end) {
        pollfd watched{fd, POLLIN, 0};
        int ready = sys_poll(&watched, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        ssize_t n = sys_read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;
        *at_end = n == 0;
        size_t room = MAX_ERROR_BYTES - kept->size();
        kept->append(buffer, static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room);
    }
}

void read_errors(spooler_job* job) {
    read_pipe(job->errors, &job->errors_ended, &job->outcome.error_output);
    if (job->output >= 0) read_pipe(job->output, &job->output_ended, &job->outcome.output);
}

// lp has ended: how, and the rest of its error output.
void take_end(spooler_job* job, int status) {
    read_errors(job);
    job->ended = true;
    job->outcome.known = true;
    job->outcome.exited = WIFEXITED(status);
    job->outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    job->outcome.signaled = WIFSIGNALED(status);
}

// True once the job has ended (its outcome then in the job). Never waits.
bool job_ended(spooler_job* job) {
    if (job->ended) return true;
    read_errors(job);
    int status = 0;
    pid_t result;
    while ((result = sys_waitpid(job->pid, &status, WNOHANG)) < 0 && errno == EINTR) {}
    if (result == 0) return false;
    if (result < 0) {
        // Reaped elsewhere: how it ended is not known.
        job->ended = true;
        job->outcome.known = false;
        return true;
    }
    take_end(job, status);
    return true;
}

void forget_job(size_t index) {
    sys_close(jobs[index].errors);
    if (jobs[index].output >= 0) sys_close(jobs[index].output);
    jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(index));
}

// Waits for job index up to deadline_ms (-1: no limit), watching its error
// output meanwhile. True when it ended.
bool wait_for_job(size_t index, long long deadline_ms) {
    for (;;) {
        if (job_ended(&jobs[index])) return true;
        long long now = now_ms();
        if (deadline_ms >= 0 && deadline_ms <= now) return false;
        long long step_end = deadline_ms >= 0 && deadline_ms < now + POLL_STEP_MS ? deadline_ms : now + POLL_STEP_MS;
        pollfd watched{jobs[index].errors, POLLIN, 0};
        // Once lp closed its end the pipe reads as ended at once: sleep the step instead.
        if (poll_until(&watched, 1, step_end) > 0 && (watched.revents & POLLHUP) != 0) sleep_ms(step_end - now);
    }
}

// An unlinked temporary file holding the printout as PDF, at its start; -1
// with the reason in *why on failure.
int render_to_temporary_file(const pdf_printout& printout, printout_page_check check, failure* why) {
    const char* base = std::getenv("TMPDIR");
    std::string directory = base != nullptr && base[0] == '/' ? base : "/tmp";
    const char* call = "open";
    int fd = sys_open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    int error = 0;
    if (fd < 0) {
        std::string name = directory + "/tarvix-manual-XXXXXX";
        call = "mkostemp";
        fd = sys_mkostemp(name.data(), O_CLOEXEC);
        error = errno;
        // A named file that cannot be unlinked would outlive the job.
        if (fd >= 0 && sys_unlink(name.c_str()) != 0) {
            error = errno;
            sys_close(fd);
            fd = -1;
            call = "unlink";
        }
    }
    if (fd < 0) {
        *why = call_failure("cannot make a temporary file", call, error);
        return -1;
    }
    // The job holds the pages the user let through.
    size_t pages_kept = 0;
    if (failure unmade = pdf_module_render(fd, &printout, 1, check, &pages_kept); failure_known(unmade)) {
        *why = unmade;
        sys_close(fd);
        return -1;
    }
    if (sys_lseek(fd, 0, SEEK_SET) != 0) {
        *why = call_failure("cannot read the PDF back", "lseek", errno);
        sys_close(fd);
        return -1;
    }
    return fd;
}

// The result of one call that starts lp: true when it succeeded, else false
// with the call and its own error in *why.
bool lp_step(int result, const char* call, failure* why) {
    if (result == 0) return true;
    *why = call_failure(LP_NOT_STARTED, call, result);
    return false;
}

// lp with the PDF as standard input, /dev/null (or, when requests are told,
// output_end) as output and the write end of a pipe as error output; nothing
// else inherited. In a process group of its
// own, with default signal dispositions and no signal blocked. -1, with the
// call that failed and its own error in *why, when it cannot be started.
pid_t start_lp(const char* program, std::string* title, int pdf, int output_end, int error_end, failure* why) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (!lp_step(sys_posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init", why)) return -1;
    if (!lp_step(sys_posix_spawnattr_init(&attributes), "posix_spawnattr_init", why)) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    constexpr short FLAGS = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    // -s: no "request id" line on the screen's way; errors still come on standard error.
    char name[] = "lp";
    char quiet[] = "-s";
    char title_option[] = "-t";
    char* const quiet_argv[] = {name, quiet, title_option, title->data(), nullptr};
    char* const telling_argv[] = {name, title_option, title->data(), nullptr};
    char* const* argv = output_end >= 0 ? telling_argv : quiet_argv;
    pid_t child = -1;
    bool started =
        lp_step(sys_posix_spawn_file_actions_adddup2(&actions, pdf, 0), "posix_spawn_file_actions_adddup2", why) &&
        (output_end >= 0 ? lp_step(sys_posix_spawn_file_actions_adddup2(&actions, output_end, 1),
                                   "posix_spawn_file_actions_adddup2", why)
                         : lp_step(sys_posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0),
                                   "posix_spawn_file_actions_addopen", why)) &&
        lp_step(sys_posix_spawn_file_actions_adddup2(&actions, error_end, 2), "posix_spawn_file_actions_adddup2",
                why) &&
        lp_step(sys_posix_spawn_file_actions_addclosefrom_np(&actions, 3), "posix_spawn_file_actions_addclosefrom_np",
                why) &&
        lp_step(sys_posix_spawnattr_setflags(&attributes, FLAGS), "posix_spawnattr_setflags", why) &&
        lp_step(sys_posix_spawnattr_setpgroup(&attributes, 0), "posix_spawnattr_setpgroup", why) &&
        lp_step(sys_posix_spawnattr_setsigdefault(&attributes, &all), "posix_spawnattr_setsigdefault", why) &&
        lp_step(sys_posix_spawnattr_setsigmask(&attributes, &none), "posix_spawnattr_setsigmask", why) &&
        lp_step(sys_posix_spawn(&child, program, &actions, &attributes, argv, environ), "posix_spawn", why);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return started ? child : -1;
}

bool is_executable_file(const char* path) {
    struct stat info;
    return sys_stat(path, &info) == 0 && S_ISREG(info.st_mode) && sys_access(path, X_OK) == 0;
}

}  // namespace

void spooler_tell_requests(bool on) { tell_requests = on; }

bool spooler_find_lp(const char* path_variable, char* out, size_t size) {
    std::string default_path;
    if (path_variable == nullptr) {
        size_t length = confstr(_CS_PATH, nullptr, 0);
        default_path.resize(length);
        if (length > 0) confstr(_CS_PATH, default_path.data(), length);
        default_path.resize(std::strlen(default_path.c_str()));
        path_variable = default_path.c_str();
    }
    std::string_view rest = path_variable;
    for (;;) {
        size_t colon = rest.find(':');
        std::string_view entry = rest.substr(0, colon);
        if (!entry.empty() && entry.front() == '/') {
            std::string candidate(entry);
            if (candidate.back() != '/') candidate += '/';
            candidate += LP_NAME;
            if (candidate.size() < size && is_executable_file(candidate.c_str())) {
                std::memcpy(out, candidate.c_str(), candidate.size() + 1);
                return true;
            }
        }
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

std::string spooler_job_title(const char* title) {
    std::string utf8;
    for (const char* p = title; *p != '\0'; ++p) {
        char glyph[4];
        size_t length = page_glyph_utf8(static_cast<unsigned char>(*p), glyph);
        if (utf8.size() + length > MAX_TITLE_BYTES) break;
        utf8.append(glyph, length);
    }
    return utf8;
}

spooler_handing spooler_hand_over(const pdf_printout& printout, printout_page_check check, lp_outcome* outcome,
                                  failure* why) {
    // What the job needs of memory is taken before lp starts: once it runs,
    // nothing is left to fail for want of memory.
    char program[PATH_MAX];
    std::string job_title;
    spooler_job job{-1, -1, false, false, {}, -1, false};
    int pdf = -1;
    try {
        if (!spooler_find_lp(std::getenv("PATH"), program, sizeof program)) return SPOOLER_LP_NOT_FOUND;
        job_title = spooler_job_title(printout.title);
        jobs.reserve(jobs.size() + 1);
        job.outcome.error_output.reserve(MAX_ERROR_BYTES);
        if (tell_requests) job.outcome.output.reserve(MAX_ERROR_BYTES);
        pdf = render_to_temporary_file(printout, check, why);
    } catch (const std::bad_alloc&) {
        *why = kind_failure(FAILURE_OUT_OF_MEMORY);
        return SPOOLER_NOT_HANDED;
    }
    if (pdf < 0) return SPOOLER_NOT_HANDED;
    int ends[2];
    if (sys_pipe2(ends, O_CLOEXEC) != 0) {
        *why = call_failure(LP_NOT_STARTED, "pipe2", errno);
        sys_close(pdf);
        return SPOOLER_NOT_HANDED;
    }
    int output_ends[2] = {-1, -1};
    if (tell_requests && sys_pipe2(output_ends, O_CLOEXEC) != 0) {
        *why = call_failure(LP_NOT_STARTED, "pipe2", errno);
        sys_close(ends[0]);
        sys_close(ends[1]);
        sys_close(pdf);
        return SPOOLER_NOT_HANDED;
    }
    pid_t child = start_lp(program, &job_title, pdf, output_ends[1], ends[1], why);
    sys_close(pdf);
    sys_close(ends[1]);
    if (output_ends[1] >= 0) sys_close(output_ends[1]);
    if (child < 0) {
        sys_close(ends[0]);
        if (output_ends[0] >= 0) sys_close(output_ends[0]);
        return SPOOLER_NOT_HANDED;
    }
    job.pid = child;
    job.errors = ends[0];
    job.output = output_ends[0];
    jobs.push_back(std::move(job));
    size_t index = jobs.size() - 1;
    if (!wait_for_job(index, now_ms() + VERDICT_WAIT_MS)) return SPOOLER_RUNNING;
    *outcome = jobs[index].outcome;
    forget_job(index);
    return SPOOLER_ENDED;
}

bool spooler_take_ended_job(lp_outcome* outcome) {
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (!job_ended(&jobs[i])) continue;
        *outcome = jobs[i].outcome;
        forget_job(i);
        return true;
    }
    return false;
}

bool spooler_jobs_running() {
    for (spooler_job& job : jobs) {
        if (!job_ended(&job)) return true;
    }
    return false;
}

bool spooler_wait_oldest_job(long long deadline_ms, lp_outcome* outcome) {
    if (jobs.empty() || !wait_for_job(0, deadline_ms)) return false;
    *outcome = jobs[0].outcome;
    forget_job(0);
    return true;
}

void spooler_release() {
    while (!jobs.empty()) forget_job(jobs.size() - 1);
}
