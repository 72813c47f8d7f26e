// Benchmarks of the reader's hot paths, each next to what it is measured
// against in the same binary:
//   load/SIZE        chapter file to line table      vs  read/SIZE, the file read and its line feeds counted
//   keys/.../large   one key on a ten-million-line chapter  vs  keys/.../small, the same key on 100 lines
//   print/64MB       print_lines to /dev/null        vs  write/64MB, one write of the same bytes
//   print/64MB_file  print_lines to a new file       vs  write/64MB_file, one write of the same bytes
//   print/64MB_pipe  print_lines to a pipe read as fast as it fills (one write per line)
//   abort_question/* Esc to the abort question on a slow and on a stalled printer (printer_bench.cpp)
//   print_all_pages/15x1MB  the page count "Print entire manual" shows  vs  read/15x1MB
// The table printed at the end gives the ratios.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "manual/chapter_text.h"
#include "manual/catalogue.h"
#include "manual/check.h"
#include "manual/line_rules.h"
#include "manual/text_file.h"
#include "platform/headless/headless_backend.h"
#include "platform/heap/heap.h"
#include "manual/manual_files.h"
#include "platform/system_calls/posix_files.h"
#include "print/printer_stream.h"
#include "print/print_all.h"
#include "print/print_lines.h"
#include "manual/chapter_model.h"
#include "manual/line_index.h"
#include "viewer/viewer.h"

namespace {

// ---------------------------------------------------------------------------
// Chapter texts

constexpr const char* WORDS[] = {
    "the",     "reader", "manual", "chapter", "press", "key",    "printer", "page",   "menu",
    "to",      "of",     "and",    "screen",  "line",  "select", "option",  "file",   "Esc",
    "returns", "shows",  "a",      "is",      "for",   "with",   "each",    "text",   "label",
    "colour",  "setup",  "Enter",  "first",   "next",  "report", "account", "totals", "disk",
};
constexpr size_t WORD_COUNT = sizeof WORDS / sizeof WORDS[0];
constexpr size_t TEXT_MIN = 20;
constexpr size_t TEXT_MAX = 75;

uint64_t next_random(uint64_t* state) {
    *state ^= *state << 13;
    *state ^= *state >> 7;
    *state ^= *state << 17;
    return *state;
}

size_t random_below(uint64_t* state, size_t n) { return static_cast<size_t>(next_random(state) % n); }

// A text of 20 to 75 characters made of words.
void append_text(std::string* out, uint64_t* state) {
    size_t length = TEXT_MIN + random_below(state, TEXT_MAX - TEXT_MIN + 1);
    size_t start = out->size();
    while (out->size() - start < length) {
        if (out->size() > start) out->push_back(' ');
        out->append(WORDS[random_below(state, WORD_COUNT)]);
    }
    out->resize(start + length);
}

struct chapter_shape {
    size_t bytes;             // stop once the text has this many bytes (0: no limit)
    size_t shown_lines;       // stop after this many shown lines (0: no limit)
    size_t page_break_every;  // every nth shown line is a page-break line (0: none)
    size_t hidden_run;        // hidden lines after every shown line
    size_t hidden_percent;    // share of further hidden lines, placed at random
    bool crlf;
};

std::string make_chapter(const chapter_shape& shape) {
    std::string out;
    out.reserve(shape.bytes != 0 ? shape.bytes + 2 * TEXT_MAX : 0);
    const char* line_end = shape.crlf ? "\r\n" : "\n";
    uint64_t state = 0x9E3779B97F4A7C15u;
    size_t shown = 0;
    while ((shape.bytes == 0 || out.size() < shape.bytes) && (shape.shown_lines == 0 || shown < shape.shown_lines)) {
        if (shape.hidden_percent != 0 && random_below(&state, 100) < shape.hidden_percent) {
            out.push_back(LINE_HIDDEN);
            append_text(&out, &state);
            out.append(line_end);
            continue;
        }
        shown++;
        if (shape.page_break_every != 0 && shown % shape.page_break_every == 0) {
            out.push_back(LINE_PAGE_BREAK);
            out.append(std::to_string(shown / shape.page_break_every));
        } else {
            size_t pick = random_below(&state, 10);
            out.push_back(pick == 0 ? LINE_BRIGHT : (pick == 1 ? LINE_ACCENT : ' '));
            append_text(&out, &state);
        }
        out.append(line_end);
        for (size_t i = 0; i < shape.hidden_run; ++i) {
            out.push_back(LINE_HIDDEN);
            append_text(&out, &state);
            out.append(line_end);
        }
    }
    return out;
}

// The mix of a real manual: mostly plain lines, some bright and accent ones, a
// few hidden ones, a page break about every sixty lines.
chapter_shape manual_shape(size_t bytes, bool crlf) { return chapter_shape{bytes, 0, 60, 0, 5, crlf}; }

// ---------------------------------------------------------------------------
// Chapter files, written once into a directory of their own

std::string file_directory;

struct chapter_file {
    const char* name;
    size_t bytes;
    bool crlf;
    std::string path;  // empty until written
};

chapter_file chapter_files[] = {
    {"64KB", size_t{64} << 10, false, {}},     {"1MB", size_t{1} << 20, false, {}},
    {"1MB_crlf", size_t{1} << 20, true, {}},   {"64MB", size_t{64} << 20, false, {}},
    {"64MB_crlf", size_t{64} << 20, true, {}}, {"512MB", size_t{512} << 20, false, {}},
};

bool write_file(const std::string& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

const char* chapter_file_path(chapter_file* file) {
    if (!file->path.empty()) return file->path.c_str();
    if (file_directory.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tarvix-bench-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) return nullptr;
        file_directory = name.data();
        // The reader takes chapter names beneath its manual's directory.
        if (failure_known(manual_dir_open(file_directory.c_str()))) return nullptr;
    }
    std::string path = file_directory + "/chapter_" + file->name + ".txt";
    if (!write_file(path, make_chapter(manual_shape(file->bytes, file->crlf)))) return nullptr;
    file->path = path;
    return file->path.c_str();
}

// --check on a manual of 15 chapters of 1 MB each, in a directory of its own.
constexpr int CHECK_CHAPTERS = 15;
std::string check_directory;  // empty until written
std::vector<std::string> check_paths;

bool make_check_manual() {
    if (!check_directory.empty()) return true;
    if (chapter_file_path(&chapter_files[0]) == nullptr) return false;  // makes file_directory
    std::string directory = file_directory + "/check";
    if (mkdir(directory.c_str(), 0755) != 0) return false;
    check_directory = directory;
    std::string catalogue;
    for (int i = 0; i < CHECK_CHAPTERS; ++i) {
        std::string name = "CHAP" + std::to_string(i + 1) + ".TXT";
        check_paths.push_back(directory + "/" + name);
        if (!write_file(check_paths.back(), make_chapter(manual_shape(size_t{1} << 20, true)))) return false;
        catalogue += name + "\r\nChapter " + std::to_string(i + 1) + "\r\n";
    }
    check_paths.push_back(directory + "/MANUAL.INF");
    return write_file(check_paths.back(), catalogue + "END\r\n");
}

// The name a catalogue would give for the file at path.
const char* chapter_name(const char* path) { return path + file_directory.size() + 1; }

void remove_chapter_files() {
    for (chapter_file& file : chapter_files) {
        if (!file.path.empty()) unlink(file.path.c_str());
    }
    for (const std::string& path : check_paths) unlink(path.c_str());
    if (!check_directory.empty()) rmdir(check_directory.c_str());
    if (!file_directory.empty()) rmdir(file_directory.c_str());
}

size_t file_size(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 ? static_cast<size_t>(info.st_size) : 0;
}

// ---------------------------------------------------------------------------
// Loading

// Loading as the viewer opens a chapter; with_index adds what viewing adds to
// the load: the line count and the summary.
void bench_load(benchmark::State& state, chapter_file* file, bool with_index) {
    const char* path = chapter_file_path(file);
    if (path == nullptr) {
        state.SkipWithError("cannot write the chapter file");
        return;
    }
    for (auto _ : state) {
        if (with_index) {
            chapter_model chapter;
            if (!chapter_load(&chapter, chapter_name(path))) {
                state.SkipWithError("chapter_load failed");
                return;
            }
            chapter_index_lines(&chapter);
            benchmark::DoNotOptimize(chapter.index.block);
            chapter_free(&chapter);
            continue;
        }
        char* text = load_chapter_text(chapter_name(path));
        char** table = text != nullptr ? split_lines(text) : nullptr;
        if (table == nullptr) {
            state.SkipWithError("loading failed");
            return;
        }
        benchmark::DoNotOptimize(table);
        heap_free(table);
        heap_free(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file_size(path)));
}

// --check reads every file once and looks at every line.
void bench_check(benchmark::State& state) {
    if (!make_check_manual() || failure_known(manual_dir_open(check_directory.c_str()))) {
        state.SkipWithError("cannot write the manual to check");
        return;
    }
    FILE* out = std::fopen("/dev/null", "w");
    for (auto _ : state) benchmark::DoNotOptimize(check_manual("", out));
    std::fclose(out);
    manual_dir_open(file_directory.c_str());
}

// The page count of "Print entire manual"'s screen on the same manual: every
// chapter loaded and its printout read by the printer page model. The screen
// is to show within half a second.
void bench_sheet_count(benchmark::State& state) {
    if (!make_check_manual() || failure_known(manual_dir_open(check_directory.c_str())) || load_catalogue() != -1) {
        state.SkipWithError("cannot write the manual to count");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(manual_sheet_count());
    free_catalogue();
    manual_dir_open(file_directory.c_str());
}

// Its floor: each of those files read whole and its line feeds counted.
void bench_read_check_files(benchmark::State& state) {
    if (!make_check_manual()) {
        state.SkipWithError("cannot write the manual to check");
        return;
    }
    for (auto _ : state) {
        size_t line_feeds = 0;
        for (const std::string& path : check_paths) {
            failure ignored;
            int fd = open_regular_file(path.c_str(), &ignored);
            size_t size = file_size(path.c_str());
            char* block = static_cast<char*>(std::malloc(size + 1));
            size_t got = 0;
            if (fd >= 0 && block != nullptr) read_fully(fd, block, size, &got);
            for (size_t i = 0; i < got; ++i) line_feeds += block[i] == '\n';
            std::free(block);
            close_file(fd);
        }
        benchmark::DoNotOptimize(line_feeds);
    }
}

// The floor for any loader: the file read whole into a fresh block and its line
// feeds counted.
void bench_read_and_count(benchmark::State& state, chapter_file* file) {
    const char* path = chapter_file_path(file);
    if (path == nullptr) {
        state.SkipWithError("cannot write the chapter file");
        return;
    }
    size_t size = file_size(path);
    for (auto _ : state) {
        failure ignored;
        int fd = open_regular_file(path, &ignored);
        char* block = static_cast<char*>(std::malloc(size + 1));
        size_t got = 0;
        if (fd >= 0 && block != nullptr) read_fully(fd, block, size, &got);
        size_t line_feeds = 0;
        for (const char* p = block;
             (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(block + got - p)))) != nullptr;
             ++p) {
            line_feeds++;
        }
        benchmark::DoNotOptimize(line_feeds);
        std::free(block);
        if (fd >= 0) close(fd);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

// ---------------------------------------------------------------------------
// Chapters in memory

using loaded_chapter = chapter_model;

void free_loaded(loaded_chapter* chapter) { chapter_free(chapter); }

// As the viewer has it after loading: the text in one heap block, its line table
// and the summary.
bool load_from_string(const std::string& bytes, loaded_chapter* chapter) {
    char* text = static_cast<char*>(heap_alloc(bytes.size() + CHAPTER_TEXT_SLACK));
    if (text == nullptr) return false;
    std::memcpy(text, bytes.data(), bytes.size());
    text[bytes.size()] = '\0';
    if (chapter_from_text(chapter, text)) {
        chapter_index_lines(chapter);
        return true;
    }
    heap_free(text);
    return false;
}

// ---------------------------------------------------------------------------
// The viewer's keys

// PAGES has a page-break line every sixty lines; ONE_LABEL only one, the last
// line, so that the label search crosses the whole chapter at every key.
enum class view_kind { PLAIN, PAGES, ONE_LABEL, HIDDEN_RUNS };
enum class view_size { SMALL, LARGE };
enum class key_kind { DOWN, PGDN, UP, PGUP };

constexpr size_t SMALL_LINES = 100;
constexpr size_t LARGE_LINES = 10'000'000;
constexpr size_t LARGE_HIDDEN_RUN = 99'999;  // 100 shown lines, each before a run of hidden ones
constexpr size_t SMALL_HIDDEN_RUN = 3;
constexpr size_t PAGE_BREAK_EVERY = 60;
constexpr int PAGE_ROWS = PAGE_LAST_ROW - PAGE_FIRST_ROW + 1;

chapter_shape view_shape(view_kind kind, view_size size) {
    size_t lines = size == view_size::LARGE ? LARGE_LINES : SMALL_LINES;
    switch (kind) {
        case view_kind::PLAIN:
            return chapter_shape{0, lines, 0, 0, 0, false};
        case view_kind::PAGES:
            return chapter_shape{0, lines, PAGE_BREAK_EVERY, 0, 0, false};
        case view_kind::ONE_LABEL:
            return chapter_shape{0, lines, lines, 0, 0, false};
        case view_kind::HIDDEN_RUNS:
            break;
    }
    size_t run = size == view_size::LARGE ? LARGE_HIDDEN_RUN : SMALL_HIDDEN_RUN;
    return chapter_shape{0, SMALL_LINES, 0, run, 0, false};
}

// One chapter at a time stays in memory: the large ones take half a gigabyte.
struct view_cache {
    bool filled;
    view_kind kind;
    view_size size;
    loaded_chapter chapter;
};
view_cache cached_view;

const loaded_chapter* view_chapter_for(view_kind kind, view_size size) {
    if (cached_view.filled && cached_view.kind == kind && cached_view.size == size) return &cached_view.chapter;
    free_loaded(&cached_view.chapter);
    cached_view.filled = load_from_string(make_chapter(view_shape(kind, size)), &cached_view.chapter);
    cached_view.kind = kind;
    cached_view.size = size;
    return cached_view.filled ? &cached_view.chapter : nullptr;
}

// The keys cycle over a stretch of the chapter in which every page is full:
// forward keys from the first shown line to `last_forward`, backward keys from
// `last_forward` down to `first_backward`.
struct key_cycle {
    ptrdiff_t first;
    ptrdiff_t first_backward;  // the shown line PAGE_MOVE_LINES + 1 shown lines in
    ptrdiff_t last_forward;    // the shown line with a page and a move of shown lines from it
};

key_cycle plan_cycle(const chapter_view* view) {
    key_cycle cycle{};
    cycle.first = static_cast<ptrdiff_t>(next_shown_line(&view->chapter.index, 0));
    size_t line = static_cast<size_t>(cycle.first);
    for (int i = 0; i < PAGE_MOVE_LINES + 1; ++i) line = next_shown_line(&view->chapter.index, line + 1);
    cycle.first_backward = static_cast<ptrdiff_t>(line);
    ptrdiff_t back = static_cast<ptrdiff_t>(view->chapter.line_count);
    for (int i = 0; i < PAGE_ROWS + PAGE_MOVE_LINES; ++i) back = last_shown_line(&view->chapter.index, back - 1);
    cycle.last_forward = back;
    return cycle;
}

bool forward_key(key_kind key) { return key == key_kind::DOWN || key == key_kind::PGDN; }

void keep_in_cycle(chapter_view* view, const key_cycle& cycle, key_kind key) {
    if (forward_key(key) && view->top_line > cycle.last_forward) view->top_line = cycle.first;
    if (!forward_key(key) && view->top_line < cycle.first_backward) view->top_line = cycle.last_forward;
}

// What the viewer does for one key: the moves, one page drawing, the label.
void press_key(chapter_view* view, key_kind key) {
    switch (key) {
        case key_kind::DOWN:
            step_forward(view);
            break;
        case key_kind::PGDN:
            for (int i = 0; i < PAGE_MOVE_LINES; ++i) step_forward(view);
            break;
        case key_kind::UP:
            step_up(view);
            break;
        case key_kind::PGUP:
            for (int i = 0; i < PAGE_MOVE_LINES; ++i) step_back(view);
            break;
    }
    draw_page(view);
    draw_page_label(view);
}

void bench_key(benchmark::State& state, view_kind kind, view_size size, key_kind key) {
    const loaded_chapter* chapter = view_chapter_for(kind, size);
    if (chapter == nullptr) {
        state.SkipWithError("out of memory for the chapter");
        return;
    }
    headless_reset();
    chapter_view view{*chapter, 0};
    key_cycle cycle = plan_cycle(&view);
    if (cycle.last_forward <= cycle.first_backward) {
        state.SkipWithError("chapter too short for a key cycle");
        return;
    }
    view.top_line = forward_key(key) ? cycle.first : cycle.last_forward;
    for (auto _ : state) {
        keep_in_cycle(&view, cycle, key);
        press_key(&view, key);
    }
    benchmark::DoNotOptimize(console_view().cells[PAGE_FIRST_ROW - 1][TEXT_COLUMN - 1].ch);
}

// ---------------------------------------------------------------------------
// Printing

constexpr char PRINT_NOTICE[] = "Printing... (Esc to abort)";

struct print_job {
    bool ready;
    loaded_chapter chapter;
    std::string bytes;              // what print_lines writes for the chapter
    std::vector<size_t> line_ends;  // after each line feed and form feed
};
print_job job;

const print_job* print_job_for(chapter_file* file) {
    if (job.ready) return &job;
    const char* path = chapter_file_path(file);
    if (path == nullptr) return nullptr;
    if (!chapter_load(&job.chapter, chapter_name(path))) return nullptr;
    headless_reset();
    printer_bind_capture(&job.bytes);
    print_lines(job.chapter.line_table, PRINT_NOTICE);
    printer_unbind();
    for (size_t i = 0; i < job.bytes.size(); ++i) {
        if (job.bytes[i] == '\n' || job.bytes[i] == '\f') job.line_ends.push_back(i + 1);
    }
    job.ready = true;
    return &job;
}

void free_print_job() {
    free_loaded(&job.chapter);
    job = print_job{};
}

// Where the printed bytes go: /dev/null takes them without looking at them; a
// file under the bench directory makes the kernel copy them into the page cache;
// a pipe is read by a thread as fast as it fills, as a printer that keeps up.
enum class sink { DEV_NULL, FILE, PIPE };

// Reads the pipe until its writer is gone.
void read_to_end(int fd) {
    char buffer[65536];
    while (read(fd, buffer, sizeof buffer) > 0) {}
    close(fd);
}

int open_sink(sink where, std::thread* reader = nullptr) {
    if (where == sink::DEV_NULL) return open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (where == sink::PIPE) {
        int ends[2];
        if (reader == nullptr || pipe2(ends, O_CLOEXEC) != 0) return -1;
        *reader = std::thread(read_to_end, ends[0]);
        return ends[1];
    }
    if (file_directory.empty()) return -1;
    std::string path = file_directory + "/printout.prn";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    unlink(path.c_str());  // gone with its descriptor
    return fd;
}

// Each printout starts an empty file, as a new one would.
void rewind_sink(int fd, sink where) {
    if (where == sink::FILE) {
        benchmark::DoNotOptimize(ftruncate(fd, 0));
        lseek(fd, 0, SEEK_SET);
    }
}

void bench_print(benchmark::State& state, chapter_file* file, sink where) {
    const print_job* prepared = print_job_for(file);
    std::thread reader;
    int fd = prepared == nullptr ? -1 : open_sink(where, &reader);
    if (fd < 0) {
        state.SkipWithError("cannot prepare the printout");
        return;
    }
    headless_reset();  // no keys queued: nothing stops the printout
    printer_bind_fd(fd);
    for (auto _ : state) {
        rewind_sink(fd, where);
        benchmark::DoNotOptimize(print_lines(prepared->chapter.line_table, PRINT_NOTICE));
    }
    printer_unbind();
    if (reader.joinable()) reader.join();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(prepared->bytes.size()));
}

// The printed bytes in one write.
void bench_one_write(benchmark::State& state, chapter_file* file, sink where) {
    const print_job* prepared = print_job_for(file);
    int fd = open_sink(where);
    if (prepared == nullptr || fd < 0) {
        state.SkipWithError("cannot prepare the printout");
        return;
    }
    for (auto _ : state) {
        rewind_sink(fd, where);
        write_fully(fd, prepared->bytes.data(), prepared->bytes.size());
    }
    close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(prepared->bytes.size()));
}

// The printed bytes in one write per line, as the printer stream hands them on.
void bench_line_writes(benchmark::State& state, chapter_file* file) {
    const print_job* prepared = print_job_for(file);
    int fd = open_sink(sink::DEV_NULL);
    if (prepared == nullptr || fd < 0) {
        state.SkipWithError("cannot prepare the printout");
        return;
    }
    for (auto _ : state) {
        size_t start = 0;
        for (size_t end : prepared->line_ends) {
            write_fully(fd, prepared->bytes.data() + start, end - start);
            start = end;
        }
    }
    close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(prepared->bytes.size()));
}

// ---------------------------------------------------------------------------
// Registration and the table of ratios

const char* const VIEW_KIND_NAMES[] = {"plain", "pages", "one_label", "hidden_runs"};
const char* const VIEW_SIZE_NAMES[] = {"small", "large"};
const char* const KEY_NAMES[] = {"down", "pgdn", "up", "pgup"};
constexpr view_kind VIEW_KINDS[] = {view_kind::PLAIN, view_kind::PAGES, view_kind::ONE_LABEL, view_kind::HIDDEN_RUNS};
constexpr view_size VIEW_SIZES[] = {view_size::SMALL, view_size::LARGE};
constexpr key_kind KEYS[] = {key_kind::DOWN, key_kind::PGDN, key_kind::UP, key_kind::PGUP};
constexpr int BIG_FILE_ITERATIONS = 3;
constexpr int PRINT_ITERATIONS = 3;

struct ratio_row {
    std::string measured;
    std::string against;
    const char* goal;
    double limit;
};
std::vector<ratio_row> ratio_rows;

std::string key_name(view_kind kind, view_size size, key_kind key) {
    return std::string("keys/") + VIEW_KIND_NAMES[static_cast<int>(kind)] + "/" +
           VIEW_SIZE_NAMES[static_cast<int>(size)] + "/" + KEY_NAMES[static_cast<int>(key)];
}

void register_benchmarks() {
    chapter_file* print_file = nullptr;
    for (chapter_file& file : chapter_files) {
        std::string size = file.name;
        benchmark::internal::Benchmark* runs[] = {
            benchmark::RegisterBenchmark(("read/" + size).c_str(), bench_read_and_count, &file),
            benchmark::RegisterBenchmark(("load/" + size).c_str(), bench_load, &file, false),
            benchmark::RegisterBenchmark(("load_and_index/" + size).c_str(), bench_load, &file, true),
        };
        for (benchmark::internal::Benchmark* run : runs) {
            run->UseRealTime()->Unit(benchmark::kMillisecond);
            if (file.bytes >= (size_t{512} << 20)) run->Iterations(BIG_FILE_ITERATIONS);
        }
        ratio_rows.push_back({"load/" + size, "read/" + size, "<= 1.5", 1.5});
        if (size == "64MB") print_file = &file;
    }

    for (view_kind kind : VIEW_KINDS) {
        for (view_size size : VIEW_SIZES) {
            for (key_kind key : KEYS) {
                benchmark::RegisterBenchmark(key_name(kind, size, key).c_str(), bench_key, kind, size, key);
                if (size == view_size::LARGE) {
                    ratio_rows.push_back(
                        {key_name(kind, size, key), key_name(kind, view_size::SMALL, key), "~ 1", 1.5});
                }
            }
        }
    }

    benchmark::RegisterBenchmark("print/64MB", bench_print, print_file, sink::DEV_NULL)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(PRINT_ITERATIONS);
    benchmark::RegisterBenchmark("write/64MB", bench_one_write, print_file, sink::DEV_NULL)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("print/64MB_file", bench_print, print_file, sink::FILE)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(PRINT_ITERATIONS);
    benchmark::RegisterBenchmark("write/64MB_file", bench_one_write, print_file, sink::FILE)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(PRINT_ITERATIONS);
    benchmark::RegisterBenchmark("print/64MB_pipe", bench_print, print_file, sink::PIPE)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(PRINT_ITERATIONS);
    benchmark::RegisterBenchmark("line_writes/64MB", bench_line_writes, print_file)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(PRINT_ITERATIONS);
    ratio_rows.push_back({"print/64MB", "write/64MB", "<= 3", 3.0});
    ratio_rows.push_back({"print/64MB_file", "write/64MB_file", "<= 3", 3.0});
    ratio_rows.push_back({"print/64MB", "line_writes/64MB", "(one write per line)", 0.0});

    benchmark::RegisterBenchmark("check/15x1MB", bench_check)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("read/15x1MB", bench_read_check_files)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("print_all_pages/15x1MB", bench_sheet_count)->UseRealTime()->Unit(benchmark::kMillisecond);
    ratio_rows.push_back({"check/15x1MB", "read/15x1MB", "(well under 1 s)", 0.0});
}

struct result {
    std::string name;
    double seconds;  // per iteration: the median over repetitions, or the one run
    double cv;       // spread over repetitions; negative when there was one run
};
std::vector<result> results;

result* find_result(const std::string& name) {
    for (result& r : results) {
        if (r.name == name) return &r;
    }
    return nullptr;
}

result* result_for(const std::string& name) {
    if (result* found = find_result(name)) return found;
    results.push_back({name, 0.0, -1.0});
    return &results.back();
}

// The library hands its results over to a reporter only: this one keeps each
// median and spread for the table and prints as usual.
class recording_reporter : public benchmark::ConsoleReporter {
  public:
    recording_reporter() : benchmark::ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& reports) override {
        for (const Run& run : reports) {
            if (run.error_occurred) continue;
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration && run.repetitions <= 1) {
                result_for(name)->seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                result_for(name)->seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "cv") {
                result_for(name)->cv = run.real_accumulated_time;
            }
        }
        benchmark::ConsoleReporter::ReportRuns(reports);
    }
};

void print_time(double seconds) {
    if (seconds >= 1e-3) {
        std::printf("%10.2f ms", seconds * 1e3);
    } else {
        std::printf("%10.1f ns", seconds * 1e9);
    }
}

void print_spread(const result& r) {
    if (r.cv < 0) {
        std::printf("       ");
    } else {
        std::printf(" %4.1f%% ", r.cv * 100);
    }
}

void print_ratios() {
    std::printf("\n%-28s %-24s %13s %6s %13s %6s %8s  %s\n", "measured", "against", "time", "cv", "baseline", "cv",
                "ratio", "goal");
    for (const ratio_row& row : ratio_rows) {
        const result* measured = find_result(row.measured);
        const result* against = find_result(row.against);
        if (measured == nullptr || against == nullptr || against->seconds <= 0) continue;
        double ratio = measured->seconds / against->seconds;
        std::printf("%-28s %-24s ", row.measured.c_str(), row.against.c_str());
        print_time(measured->seconds);
        print_spread(*measured);
        print_time(against->seconds);
        print_spread(*against);
        const char* verdict = row.limit <= 0 ? "" : (ratio <= row.limit ? "met" : "NOT met");
        std::printf("%8.2f  %s %s\n", ratio, row.goal, verdict);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    register_benchmarks();
    recording_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratios();
    free_print_job();
    free_loaded(&cached_view.chapter);
    remove_chapter_files();
    benchmark::Shutdown();
    return 0;
}
