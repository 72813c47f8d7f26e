/*
 * Answers one completion request with a string of candidates, each ended by a newline. The fixed
 * word lists come from the command line's own functions, while chapter letters and page labels are
 * read from the catalogue, which is loaded for the request and freed before returning. An unknown
 * request gives false; running out of memory still gives true, with an empty list.
 */
#include "app/completion.h"

#include <cstring>
#include <new>
#include <set>

#include "app/command_line.h"
#include "manual/catalogue.h"
#include "manual/chapter_model.h"
#include "manual/find.h"
#include "pc/locale_text.h"
#include "pc/text.h"
#include "pc/words.h"

namespace {

std::string letters() {
    std::string out;
    load_catalogue();
    for (int16_t i = 0; i < chapter_count; ++i) {
        out += chapter_letter(i);
        out += '\n';
    }
    free_catalogue();
    return out;
}

// A label the command line can carry as it is: no control byte in it.
bool label_is_plain(const char* label) {
    if (label[0] == '\0') return false;
    for (const char* p = label; *p != '\0'; ++p) {
        unsigned char byte = static_cast<unsigned char>(*p);
        if (byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

std::string labels(char letter) {
    std::string out;
    load_catalogue();
    // 'b' becomes 'B', so index 1; a character before 'A' gives a negative index, which the range
    // check below must refuse before chapter_table is read.
    int index = ascii_upper(letter) - 'A';
    chapter_model chapter{};
    if (index >= 0 && index < chapter_count && chapter_load(&chapter, chapter_table[index].file_name)) {
        std::set<std::string> seen;
        for (size_t line = 0; line < chapter.line_count; ++line) {
            if (chapter_line_kind(&chapter, line) != LINE_KIND_PAGE_BREAK) continue;
            const char* label = chapter_line_text(&chapter, line);
            // insert reports false for a label already seen, so a label repeated on later page
            // breaks is offered once, in order of first appearance.
            if (!label_is_plain(label) || !seen.insert(label).second) continue;
            // In the locale's set, as --open takes it back; a label the set
            // cannot write exactly is left out.
            std::string typed = locale_glyphs(label);
            std::string back;
            std::string bad;
            if (!cp437_from_locale(typed, &back, &bad) || back != label) continue;
            out += typed + "\n";
        }
        chapter_free(&chapter);
    }
    free_catalogue();
    return out;
}

}  // namespace

bool completion_candidates(const char* what, std::string* candidates) {
    candidates->clear();
    try {
        // The labels form takes exactly one character after the colon: "labels:B" is accepted,
        // "labels:" and "labels:BC" are unknown. Testing what[7] first keeps what[8] from being
        // read past the terminator.
        if (std::strcmp(what, "options") == 0) {
            *candidates = visible_long_options();
        } else if (std::strcmp(what, "formats") == 0) {
            *candidates = export_format_names();
        } else if (std::strcmp(what, "codepages") == 0) {
            *candidates = code_page_names();
        } else if (std::strcmp(what, "letters") == 0) {
            *candidates = letters();
        } else if (std::strncmp(what, "labels:", 7) == 0 && what[7] != '\0' && what[8] == '\0') {
            *candidates = labels(what[7]);
        } else {
            return false;
        }
    } catch (const std::bad_alloc&) {
        // Out of memory: no candidates, the shell completes nothing.
        candidates->clear();
    }
    return true;
}
