// The viewer's search in a long chapter: the word on the chapter's last line,
// found from the top, the whole text scanned once (section 13 of README.md),
// next to the floor of any scan, one memchr over the same bytes for a byte
// that is not there.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "manual/chapter_model.h"
#include "platform/heap/heap.h"
#include "viewer/view_search.h"
#include "viewer/viewer.h"

namespace {

const char* const WORDS[] = {"the", "reader", "manual", "chapter", "press", "key", "page", "menu", "to",
                             "of",  "and",    "screen", "line",    "select", "option", "file", "Esc", "returns"};

// A chapter of about size bytes made like a real manual, "zeppelin" on its last line only.
char* make_chapter_text(size_t size, size_t* length) {
    char* text = static_cast<char*>(heap_alloc(size + 64));
    uint64_t state = 24;
    size_t at = 0;
    size_t line = 0;
    while (at + 100 < size) {
        if (++line % 60 == 0) {
            at += static_cast<size_t>(std::snprintf(text + at, 32, "P%zu\n", line / 60));
            continue;
        }
        text[at++] = " BC H"[line % 5];
        size_t end = at + 20 + (state >> 33) % 55;
        while (at < end) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            const char* word = WORDS[(state >> 40) % (sizeof WORDS / sizeof WORDS[0])];
            size_t n = std::strlen(word);
            std::memcpy(text + at, word, n);
            at += n;
            text[at++] = ' ';
        }
        text[at++] = '\n';
    }
    at += static_cast<size_t>(std::snprintf(text + at, 64, " the last line names the zeppelin\n"));
    *length = at;
    return text;
}

struct long_chapter {
    chapter_model model{};
    size_t length = 0;
};

long_chapter* chapter_of_size(size_t size) {
    static long_chapter chapter;
    static size_t made = 0;
    if (made != size) {
        chapter_free(&chapter.model);
        char* text = make_chapter_text(size, &chapter.length);
        if (!chapter_from_text(&chapter.model, text)) std::abort();
        made = size;
    }
    return &chapter;
}

void bench_view_search(benchmark::State& state) {
    long_chapter* chapter = chapter_of_size(static_cast<size_t>(state.range(0)) << 20);
    chapter_view view{};
    view.chapter = chapter->model;
    for (auto _ : state) {
        view.top_line = 0;
        search_in_view(&view, "zeppelin");
        if (static_cast<size_t>(view.top_line) + 1 != chapter->model.line_count) state.SkipWithError("not found");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chapter->length));
}

void bench_memchr(benchmark::State& state) {
    long_chapter* chapter = chapter_of_size(static_cast<size_t>(state.range(0)) << 20);
    for (auto _ : state) benchmark::DoNotOptimize(std::memchr(chapter->model.chapter_text, '\x01', chapter->length));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chapter->length));
}

BENCHMARK(bench_view_search)->Name("view_search/MB")->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(bench_memchr)->Name("memchr/MB")->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
