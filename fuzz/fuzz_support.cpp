/*
 * Keeps one scratch directory per process and writes input files into it. make_fuzz_dir must run
 * first: it sets the path the other helpers build on and the descriptor leave_fuzz_dir returns
 * through. text_mode_model stands apart and touches no shared state.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

void fuzz_check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

namespace {
std::string scratch_dir;
int started_in = -1;

int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

// At a normal exit (the end of a run); after a failed check the directory stays,
// with the files of the input that failed.
void remove_fuzz_dir() {
    // Depth first, so a directory is already empty when remove reaches it; symbolic links are not
    // followed.
    if (!scratch_dir.empty()) nftw(scratch_dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}
}  // namespace

void make_fuzz_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/tarvix-fuzz-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern then holds the real path.
    fuzz_check(mkdtemp(pattern.data()) != nullptr, "a scratch directory can be made");
    scratch_dir = pattern;
    started_in = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    fuzz_check(started_in >= 0, "the starting directory can be kept");
    std::atexit(remove_fuzz_dir);
}

std::string fuzz_path(const char* name) { return scratch_dir + "/" + name; }

void enter_fuzz_dir() { fuzz_check(chdir(scratch_dir.c_str()) == 0, "the scratch directory can be entered"); }

void leave_fuzz_dir() { fuzz_check(fchdir(started_in) == 0, "the starting directory can be entered again"); }

void write_fuzz_file(const char* name, const uint8_t* data, size_t size) {
    int fd = open(fuzz_path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    fuzz_check(fd >= 0, "a scratch file can be written");
    // write may take only part of the data; a return of 0 aborts too, since it would repeat
    // forever.
    while (size > 0) {
        ssize_t done = write(fd, data, size);
        fuzz_check(done > 0, "a scratch file can be written");
        data += done;
        size -= static_cast<size_t>(done);
    }
    close(fd);
}

std::string text_mode_model(const uint8_t* data, size_t size) {
    std::string out;
    for (size_t i = 0; i < size && data[i] != 26; ++i) {
        // CR CR LF gives CR LF, and a CR as the last byte stays.
        bool cr_before_lf = data[i] == '\r' && i + 1 < size && data[i + 1] == '\n';
        if (!cr_before_lf) out += static_cast<char>(data[i]);
    }
    return out;
}
