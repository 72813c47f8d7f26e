// The printer page model and the PDF renderer on arbitrary printer streams:
// no crash, every glyph inside its page, and the page count and width equal
// to those of a plain model that counts lines from the top of the printout.
#include <algorithm>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "fuzz_support.h"
#include "pdf/pdf_render.h"
#include "support/pdf_to_descriptor.h"
#include "pc/printer_page.h"

namespace {

// Streams up to this long are also rendered: that is where cairo is reached.
constexpr size_t RENDERED_SIZE = 2048;
constexpr size_t CHAPTER_SPACING = 700;
constexpr size_t LABEL_BYTES = 12;

// How many bytes after ESC a code takes (the ESC included), or 0 when ESC
// prints as its glyph. ESC - n with a bad n is handled by the caller.
size_t code_length(const uint8_t* data, size_t size, size_t at) {
    if (at + 1 >= size) return 0;
    switch (data[at + 1]) {
        case '@':
        case 'E':
        case 'F':
        case 'G':
        case 'H':
        case '4':
        case '5':
        case '0':
        case '2':
        case '8':
        case '9':
        case 'M':
        case 'P':
        case 'g':
            return 2;
        case 'W':
        case '!':
        case 'x':
        case '3':
        case 'A':
        case 'J':
        case 'C':
        case 'p':
            return at + 2 < size ? 3 : 2;
        default:
            return 0;
    }
}

bool good_underline(uint8_t n) { return n == 0 || n == 1 || n == '0' || n == '1'; }

// Lines counted from the top of the printout (page * 66 + line): a glyph past
// column 132 wraps, a form feed goes to the next multiple of 66 unless the
// last thing was running onto a new page.
struct model_state {
    long long line = 0;
    int column = 0;
    bool just_overflowed = false;
    long long last_glyph_line = -1;
    int widest = NARROW_COLUMNS;
};

void model_line_feed(model_state* m) {
    m->line++;
    m->just_overflowed = m->line % PAGE_LINES == 0;
}

void model_glyph(model_state* m) {
    if (m->column == WIDE_COLUMNS) {
        m->column = 0;
        model_line_feed(m);
    }
    m->column++;
    if (m->column > m->widest) m->widest = m->column;
    m->last_glyph_line = m->line;
    m->just_overflowed = false;
}

printout_layout model(const uint8_t* data, size_t size) {
    model_state m;
    for (size_t at = 0; at < size; ++at) {
        uint8_t byte = data[at];
        if (byte == 13) {
            m.column = 0;
        } else if (byte == 10) {
            model_line_feed(&m);
        } else if (byte == 12) {
            if (!m.just_overflowed) m.line = (m.line / PAGE_LINES + 1) * PAGE_LINES;
            m.just_overflowed = false;
            m.column = 0;
        } else if (byte == 8) {
            if (m.column > 0) m.column--;
        } else if (byte == 14 || byte == 15 || byte == 18 || byte == 20) {
            // SO, SI, DC2, DC4: taken without a trace
        } else if (byte == 27 && at + 1 < size && data[at + 1] == '-') {
            if (at + 2 < size && good_underline(data[at + 2])) {
                at += 2;
            } else {
                model_glyph(&m);  // the arrow, then '-'; n is read as itself next
                model_glyph(&m);
                at += 1;
            }
        } else if (byte == 27 && code_length(data, size, at) > 0) {
            at += code_length(data, size, at) - 1;
        } else {
            model_glyph(&m);
        }
    }
    size_t pages = m.last_glyph_line < 0 ? 0 : static_cast<size_t>(m.last_glyph_line / PAGE_LINES + 1);
    return {pages, m.widest};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    make_fuzz_dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    printout_layout got = measure_printout(data, size);
    printout_layout want = model(data, size);
    fuzz_check(got.pages == want.pages, "page count equal to the model's");
    fuzz_check(got.columns == want.columns, "width equal to the model's");

    page_reader reader;
    page_reader_start(&reader, data, size);
    placed_glyph glyph;
    size_t last_page = 0;
    while (page_reader_next(&reader, &glyph)) {
        fuzz_check(glyph.line >= 0 && glyph.line < PAGE_LINES, "a glyph on one of the 66 lines");
        fuzz_check(glyph.column >= 0 && glyph.column < got.columns, "a glyph inside the printout's width");
        fuzz_check(glyph.page < got.pages && glyph.page >= last_page, "pages in order, none past the count");
        last_page = glyph.page;
    }

    // The printer stream hands the renderer only printouts with a page.
    if (size <= RENDERED_SIZE && got.pages > 0) {
        int fd = open("/dev/null", O_WRONLY);
        fuzz_check(fd >= 0, "/dev/null opens");
        // Marks as the print code gives them, and a chapter in the middle of
        // anything: a page break at each form feed, labelled with what follows
        // it, every page with the same name (one of them keeps it).
        std::vector<std::string> labels;
        std::vector<pdf_mark> marks;
        for (size_t i = 0; i < size; ++i) {
            // Each chapter named, with a link over its first bytes to the pages' name.
            if (i % CHAPTER_SPACING == 0) {
                marks.push_back({i, PDF_MARK_CHAPTER, 'A', "chapter", "A", i});
                marks.push_back({i, PDF_MARK_LINK, 0, "", "page-1", std::min(i + LABEL_BYTES, size)});
            }
            if (data[i] != 12) continue;
            size_t length = std::min(size - i - 1, LABEL_BYTES);
            labels.emplace_back(reinterpret_cast<const char*>(data) + i + 1, length);
            marks.push_back({i, PDF_MARK_PAGE_BREAK, 0, nullptr, "page-1", i});
        }
        size_t label = 0;
        for (pdf_mark& mark : marks) {
            if (mark.kind == PDF_MARK_PAGE_BREAK) mark.text = labels[label++].c_str();
        }
        pdf_printout printout{data, size, marks.data(), marks.size(), "fuzz", got.columns, got.pages};
        std::string failure;
        fuzz_check(render_to_descriptor(fd, &printout, 1, &failure) == PDF_RENDER_DONE, "the printout renders");
        close(fd);
    }
    return 0;
}
