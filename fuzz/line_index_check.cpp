#include "line_index_check.h"

#include <cstddef>

#include "fuzz_support.h"
#include "platform/heap.h"
#include "viewer/line_index.h"

namespace {

// The walk the index falls back to is one plain loop, the same at any length;
// beyond this many lines only the summary is checked, so that a long table
// costs one pass of the model and not a walk per place asked.
constexpr size_t WALK_CHECK_MAX_LINES = size_t{1} << 12;

// The answers of a walk, for every place from 0 to the table's end.
struct walk_answers {
    std::vector<size_t> next_shown;
    std::vector<ptrdiff_t> last_shown;
    std::vector<size_t> next_break;
};

// Not instrumented for coverage: the model's branches tell libFuzzer nothing new.
__attribute__((no_sanitize("coverage"))) void walk(char* const* line_table, size_t line_count, walk_answers* out) {
    walk_answers& answers = *out;
    answers.next_shown.assign(line_count + 1, line_count);
    answers.next_break.assign(line_count + 1, line_count);
    answers.last_shown.assign(line_count + 1, -1);
    for (size_t i = line_count; i-- > 0;) {
        bool shown = line_table[i][0] != 'H';
        answers.next_shown[i] = shown ? i : answers.next_shown[i + 1];
        answers.next_break[i] = line_table[i][0] == 'P' ? i : answers.next_break[i + 1];
    }
    for (size_t i = 0; i < line_count; ++i) {
        bool shown = line_table[i][0] != 'H';
        ptrdiff_t before = i == 0 ? -1 : answers.last_shown[i - 1];
        answers.last_shown[i] = shown ? static_cast<ptrdiff_t>(i) : before;
    }
    answers.last_shown[line_count] = line_count == 0 ? -1 : answers.last_shown[line_count - 1];
}

void check_at(const line_index* index, const walk_answers& want, size_t place) {
    size_t count = index->line_count;
    size_t at = place < count ? place : count;
    // Past the table's end the answers are those of its end.
    size_t next_shown = place >= count ? place : want.next_shown[at];
    fuzz_check(next_shown_line(index, place) == next_shown, "next_shown_line");
    fuzz_check(next_page_break(index, place) == want.next_break[at], "next_page_break");
    fuzz_check(last_shown_line(index, static_cast<ptrdiff_t>(place)) == want.last_shown[at], "last_shown_line");
}

void check_searches(const line_index* index, const walk_answers& want, const std::vector<size_t>& places) {
    fuzz_check(last_shown_line(index, -1) == -1, "last_shown_line before the table");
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
