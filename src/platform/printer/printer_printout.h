// One printout as the PDF bindings keep it until it is rendered: its bytes,
// its job title and the marks given beside the bytes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "pdf/pdf_module.h"

struct kept_mark {
    size_t offset;
    int kind;  // pdf_mark_kind
    char letter;
    std::string text;
};

struct kept_printout {
    std::string bytes;
    std::string title;  // code page 437
    std::vector<kept_mark> marks;
    // measure_printout's: the stream measures a printout once
    int columns = 0;
    size_t pages = 0;
};

// What the renderer is given: entries that point into the kept printouts,
// valid while they and this stay unchanged.
struct printout_views {
    std::vector<pdf_printout> printouts;
    std::vector<pdf_mark> marks;
};

inline void view_printouts(const kept_printout* kept, size_t count, printout_views* views) {
    views->printouts.clear();
    views->marks.clear();
    for (size_t i = 0; i < count; ++i) {
        for (const kept_mark& mark : kept[i].marks) {
            views->marks.push_back({mark.offset, mark.kind, mark.letter, mark.text.c_str()});
        }
    }
    size_t first_mark = 0;
    for (size_t i = 0; i < count; ++i) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(kept[i].bytes.data());
        const pdf_mark* marks = kept[i].marks.empty() ? nullptr : views->marks.data() + first_mark;
        views->printouts.push_back({bytes, kept[i].bytes.size(), marks, kept[i].marks.size(), kept[i].title.c_str(),
                                     kept[i].columns, kept[i].pages});
        first_mark += kept[i].marks.size();
    }
}
