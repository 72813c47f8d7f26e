#include "line_index_check.h"

#include <algorithm>
#include <cstddef>

#include "fuzz_support.h"
#include "platform/heap/heap.h"
#include "manual/line_index.h"

namespace {

// The walk the index falls back to is one plain loop, the same at any length;
// beyond this many lines only the summary is checked, so that a long table
// costs one pass of the model and not a walk per place asked.
constexpr size_t WALK_CHECK_MAX_LINES = size_t{1} << 12;

// The table as runs of lines of one kind, with the answers of a plain walk
// worked out per run: a long table costs one pass and not a walk per place.
struct line_run {
    size_t start;
    bool shown;
    bool page_break;
    size_t next_shown;     // the first shown line at or after the run's start
    size_t next_break;     // the first page-break line at or after the run's start
    ptrdiff_t last_shown;  // the last shown line at or before the run's end
    ptrdiff_t last_break;  // the last page-break line at or before the run's end
};

struct walk_answers {
    std::vector<line_run> runs;
    size_t line_count;
};

__attribute__((always_inline)) bool is_shown(const char* line) { return line[0] != 'H'; }
__attribute__((always_inline)) bool is_break(const char* line) { return line[0] == 'P'; }

// Not instrumented for coverage, nor inlined into code that is: the model's
// branches tell libFuzzer nothing new. Nor checked by AddressSanitizer: it reads
// only what the target built, and each line once.
__attribute__((no_sanitize("coverage"), no_sanitize("address"), no_sanitize("undefined"), noinline)) void walk(
    char* const* line_table, size_t line_count, walk_answers* out) {
    std::vector<line_run>& runs = out->runs;
    runs.clear();
    out->line_count = line_count;
    // Sanitized code (the vector's) is not inlined here: lines are compared
    // with locals, and only a new run touches the vector.
    int kind = -1;
    for (size_t i = 0; i < line_count; ++i) {
        bool shown = is_shown(line_table[i]);
        bool page_break = is_break(line_table[i]);
        int this_kind = (shown ? 1 : 0) | (page_break ? 2 : 0);
        if (this_kind == kind) continue;
        kind = this_kind;
        runs.push_back({i, shown, page_break, 0, 0, -1, -1});
    }
    size_t next_shown = line_count;
    size_t next_break = line_count;
    for (size_t r = runs.size(); r-- > 0;) {
        if (runs[r].shown) next_shown = runs[r].start;
        if (runs[r].page_break) next_break = runs[r].start;
        runs[r].next_shown = next_shown;
        runs[r].next_break = next_break;
    }
    ptrdiff_t last_shown = -1;
    ptrdiff_t last_break = -1;
    for (size_t r = 0; r < runs.size(); ++r) {
        size_t end = r + 1 < runs.size() ? runs[r + 1].start : line_count;
        if (runs[r].shown) last_shown = static_cast<ptrdiff_t>(end - 1);
        if (runs[r].page_break) last_break = static_cast<ptrdiff_t>(end - 1);
        runs[r].last_shown = last_shown;
        runs[r].last_break = last_break;
    }
}

// The run that holds line at (at < line_count).
__attribute__((no_sanitize("coverage"), noinline)) const line_run& run_of(const walk_answers& want, size_t at) {
    auto after = std::upper_bound(want.runs.begin(), want.runs.end(), at,
                                  [](size_t line, const line_run& run) { return line < run.start; });
    return *(after - 1);
}

void check_at(const line_index* index, const walk_answers& want, size_t place) {
    size_t count = want.line_count;
    // Past the table's end the answers are those of its end.
    size_t next_shown = place;
    size_t next_break = count;
    ptrdiff_t last_shown = -1;
    ptrdiff_t last_break = -1;
    if (place < count) {
        const line_run& run = run_of(want, place);
        const line_run* before = &run == want.runs.data() ? nullptr : &run - 1;
        next_shown = run.shown ? place : run.next_shown;
        next_break = run.page_break ? place : run.next_break;
        last_shown = run.shown ? static_cast<ptrdiff_t>(place) : (before == nullptr ? -1 : before->last_shown);
        last_break = run.page_break ? static_cast<ptrdiff_t>(place) : (before == nullptr ? -1 : before->last_break);
    } else if (count > 0) {
        last_shown = want.runs.back().last_shown;
        last_break = want.runs.back().last_break;
    }
    fuzz_check(next_shown_line(index, place) == next_shown, "next_shown_line");
    fuzz_check(next_page_break(index, place) == next_break, "next_page_break");
    fuzz_check(last_shown_line(index, static_cast<ptrdiff_t>(place)) == last_shown, "last_shown_line");
    fuzz_check(last_page_break(index, static_cast<ptrdiff_t>(place)) == last_break, "last_page_break");
}

void check_searches(const line_index* index, const walk_answers& want, const std::vector<size_t>& places) {
    fuzz_check(last_shown_line(index, -1) == -1, "last_shown_line before the table");
    fuzz_check(last_page_break(index, -1) == -1, "last_page_break before the table");
    size_t count = index->line_count;
    for (size_t place : {size_t{0}, count == 0 ? 0 : count - 1, count, count + 1}) check_at(index, want, place);
    for (size_t place : places) check_at(index, want, place);
}

}  // namespace

void check_line_index(char* const* line_table, size_t line_count, const std::vector<size_t>& places) {
    // Kept from one input to the next: a long table then costs no fresh pages.
    static walk_answers want;
    walk(line_table, line_count, &want);
    long blocks_before = heap_live_blocks();
    for (bool summary : {true, false}) {
        // Without memory for the summary the same answers come from a walk.
        if (!summary && line_count > WALK_CHECK_MAX_LINES) break;
        if (!summary) heap_fail_at(1);
        line_index index;
        line_index_build(&index, line_table, line_count);
        heap_fail_at(0);
        fuzz_check((index.block != nullptr) == summary, "the summary is built when memory allows");
        check_searches(&index, want, places);
        line_index_free(&index);
    }
    fuzz_check(heap_live_blocks() == blocks_before, "the summary is given back");
}
