#include "manual/references.h"

#include <algorithm>
#include <cstring>

#include "pc/text.h"
#include "pc/words.h"
#include "pc/words.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// A byte that goes on a word: a name matched inside a longer word is none.
bool is_word_byte(char c) {
    auto byte = static_cast<unsigned char>(c);
    return is_digit(c) || is_ascii_letter(c) || (byte >= 0x80 && byte <= 0xA5);
}
unsigned char fold(char c) { return cp437_lower(static_cast<unsigned char>(c)); }
// Without a branch in the loop, so that it runs as vector code.
bool has_digit(const char* text, size_t length) {
    bool found = false;
    for (size_t i = 0; i < length; ++i) found |= static_cast<unsigned char>(text[i] - '0') < 10;
    return found;
}

// What may stand before a word and after it without making it another word.
bool is_opening(char c) { return c == '(' || c == '[' || c == '{' || c == '"' || c == '\''; }
bool is_closing(char c) {
    switch (c) {
        case '.': case ',': case ';': case ':': case '!': case '?': case ')': case ']': case '}': case '"': case '\'':
            return true;
        default:
            return false;
    }
}

// The kind of a label's bytes in its shape: runs of digits and runs of
// letters stand as one place each, with their length beside.
char shape_class(char c) { return is_digit(c) ? '9' : is_ascii_letter(c) ? 'A' : c; }

void shape_of(std::string_view text, std::string* shape, std::vector<size_t>* runs) {
    shape->clear();
    runs->clear();
    for (char c : text) {
        char kind = shape_class(c);
        if ((kind == '9' || kind == 'A') && !shape->empty() && shape->back() == kind) {
            runs->back()++;
        } else {
            shape->push_back(kind);
            runs->push_back(1);
        }
    }
}

bool same_word_ignoring_case(std::string_view word, std::string_view lower) {
    if (word.size() != lower.size()) return false;
    for (size_t i = 0; i < lower.size(); ++i) {
        if (ascii_lower(word[i]) != lower[i]) return false;
    }
    return true;
}

// What a word does to the words after it.
enum word_role : int { ROLE_NONE, ROLE_PAGE_WORD, ROLE_SEE_WORD, ROLE_JOIN };

word_role role_of(std::string_view word) {
    // Most words are none of these: longer, or beginning with another letter.
    if (word.size() < 2 || word.size() > 5) return ROLE_NONE;
    char first = ascii_lower(word[0]);
    if (first != 'p' && first != 's' && first != 'o' && first != 'a' && first != 't') return ROLE_NONE;
    using namespace std::string_view_literals;
    for (std::string_view page_word : {"page"sv, "pages"sv, "p."sv, "pp."sv}) {
        if (same_word_ignoring_case(word, page_word)) return ROLE_PAGE_WORD;
    }
    for (std::string_view see_word : {"see"sv, "on"sv}) {
        if (same_word_ignoring_case(word, see_word)) return ROLE_SEE_WORD;
    }
    for (std::string_view join_word : {"and"sv, "to"sv}) {
        if (same_word_ignoring_case(word, join_word)) return ROLE_JOIN;
    }
    return ROLE_NONE;
}

struct word {
    size_t begin, end;            // the word, from blank to blank
    size_t core_begin, core_end;  // without the brackets and punctuation around it
    bool comma_after;             // its trailing punctuation holds a comma
};

struct finder {
    const manual_pages& pages;
    int chapter;
    const char* text;
    std::vector<reference>* found;
    std::vector<broken_reference>* broken;
    std::string shape;  // scratch
    std::vector<size_t> runs;
};

// The page a label leads to: the first carrying it in the same chapter, else
// the first in the document; NO_PAGE when no page carries it.
size_t page_of_label(const finder& f, std::string_view label) {
    auto carried = f.pages.of_label.find(std::string(label));
    if (carried == f.pages.of_label.end()) return NO_PAGE;
    for (size_t page : carried->second) {
        if (f.pages.pages[page].chapter == f.chapter) return page;
    }
    return carried->second.front();
}

// A word that no page carries but has the shape of the manual's labels (and a
// digit: a word of letters alone is most often just a word) reads as a
// reference to a page that is not there. Its runs of digits and letters may be
// one longer than the labels' (4-13 where the pages go up to 4-9), no more (a
// phone number is no page).
bool looks_like_a_label(finder* f, std::string_view text) {
    if (std::none_of(text.begin(), text.end(), is_digit)) return false;
    shape_of(text, &f->shape, &f->runs);
    auto known = f->pages.shapes.find(f->shape);
    if (known == f->pages.shapes.end()) return false;
    for (size_t i = 0; i < f->runs.size(); ++i) {
        if (f->runs[i] > known->second[i] + 1) return false;
    }
    return true;
}

// A label at text[begin, end): a reference when a page carries it, a broken
// one when it only looks like a label. True for either.
bool take_label(finder* f, size_t begin, size_t end, bool needs_non_digit) {
    std::string_view label(f->text + begin, end - begin);
    if (label.empty()) return false;
    if (needs_non_digit && std::all_of(label.begin(), label.end(), is_digit)) return false;
    size_t page = page_of_label(*f, label);
    if (page != NO_PAGE) {
        f->found->push_back({begin, end, page, f->pages.pages[page].chapter});
        return true;
    }
    if (!looks_like_a_label(f, label)) return false;
    if (f->broken != nullptr) f->broken->push_back({begin, end});
    return true;
}

// The word that starts at or after at, or false when none does.
bool next_word(const char* text, size_t length, size_t at, word* w) {
    while (at < length && is_blank(text[at])) at++;
    if (at == length) return false;
    *w = word{};
    w->begin = at;
    while (at < length && !is_blank(text[at])) at++;
    w->end = at;
    w->core_begin = w->begin;
    while (w->core_begin < w->end && is_opening(text[w->core_begin])) w->core_begin++;
    w->core_end = w->end;
    while (w->core_end > w->core_begin && is_closing(text[w->core_end - 1])) {
        if (text[w->core_end - 1] == ',') w->comma_after = true;
        w->core_end--;
    }
    return true;
}

// "page 4-12", "pages 4-2, 4-3 and 4-5", "pp. 4-2 to 4-5", "()".
void find_after_page_words(finder* f, size_t length) {
    word_role mode = ROLE_NONE;  // the word that began the list
    bool label_due = false;      // else a joining word may come
    word w;
    for (size_t at = 0; next_word(f->text, length, at, &w); at = w.end) {
        if (mode != ROLE_NONE && label_due) {
            if (take_label(f, w.core_begin, w.core_end, mode == ROLE_SEE_WORD)) {
                label_due = w.comma_after;  // a comma: the list goes on
                continue;
            }
        }
        // "p." keeps its point: the introducing word is the word without its opening brackets.
        word_role role = role_of(std::string_view(f->text + w.core_begin, w.end - w.core_begin));
        if (mode != ROLE_NONE && role == ROLE_JOIN) {
            label_due = true;
            continue;
        }
        mode = role == ROLE_PAGE_WORD || role == ROLE_SEE_WORD ? role : ROLE_NONE;
        label_due = true;
    }
}

// Text, a leader of dots or blanks, then labels separated by commas:
// "Backup ........ 5-12, 5-14".
void find_in_index_line(finder* f, const char* text, size_t length) {
    size_t end = length;
    while (end > 0 && is_blank(text[end - 1])) end--;
    struct span {
        size_t begin, end;
    };
    span items[16];
    size_t count = 0;
    size_t at = end;
    for (;;) {
        size_t item_end = at;
        while (at > 0 && !is_blank(text[at - 1]) && text[at - 1] != ',') at--;
        if (at == item_end || count == sizeof items / sizeof items[0]) return;
        items[count++] = {at, item_end};
        size_t before = at;
        while (before > 0 && is_blank(text[before - 1])) before--;
        if (before > 0 && text[before - 1] == ',') {
            at = before - 1;
            while (at > 0 && is_blank(text[at - 1])) at--;
            continue;
        }
        break;
    }
    // The first item's points belong to the leader, which may run into it.
    span& first = items[count - 1];
    for (size_t i = first.end; i > first.begin + 1; --i) {
        if (text[i - 1] == '.' && text[i - 2] == '.') {
            first.begin = i;
            break;
        }
    }
    while (first.begin < first.end && text[first.begin] == '.') first.begin++;
    if (first.begin == first.end) return;
    size_t leader = first.begin;
    size_t dots = 0;
    size_t blanks = 0;
    while (leader > 0 && (text[leader - 1] == '.' || is_blank(text[leader - 1]))) {
        leader--;
        (text[leader] == '.' ? dots : blanks)++;
    }
    if (dots < 2 && blanks < 2) return;
    // Text before the leader.
    if (std::all_of(text, text + leader, is_blank)) return;
    for (size_t i = count; i-- > 0;) {
        size_t core_end = items[i].end;
        while (core_end > items[i].begin && is_closing(text[core_end - 1])) core_end--;
        take_label(f, items[i].begin, core_end, false);
    }
}

// A chapter's name as a phrase of its own, case ignored.
void find_chapter_names(finder* f, const char* text, size_t length) {
    const manual_pages& pages = f->pages;
    for (size_t at = 0; at < length; ++at) {
        if (!pages.name_starts[fold(text[at])]) continue;
        if (at > 0 && is_word_byte(text[at - 1])) continue;
        for (size_t c = 0; c < pages.chapter_names.size(); ++c) {
            const std::string& name = pages.chapter_names[c];
            if (name.empty() || name.size() > length - at) continue;
            size_t end = at + name.size();
            if (end < length && is_word_byte(text[end])) continue;
            bool same = true;
            for (size_t k = 0; k < name.size() && same; ++k) same = fold(text[at + k]) == static_cast<unsigned char>(name[k]);
            if (!same) continue;
            f->found->push_back({at, end, NO_PAGE, static_cast<int>(c)});
            at = end - 1;
            break;
        }
    }
}

}  // namespace

std::string page_anchor(std::string_view label, unsigned occurrence) {
    static const char DIGITS[] = "0123456789ABCDEF";
    std::string anchor = "page-";
    for (char c : label) {
        auto byte = static_cast<unsigned char>(c);
        if (is_ascii_letter(c) || is_digit(c) || c == '.' || c == '-') {
            anchor += c;
        } else {
            anchor += '_';
            anchor += DIGITS[byte >> 4];
            anchor += DIGITS[byte & 0xF];
        }
    }
    if (occurrence > 1) anchor += "__" + std::to_string(occurrence);
    return anchor;
}

std::string chapter_anchor(int chapter) { return std::string(1, chapter_letter(chapter)); }

void manual_pages_add(manual_pages* pages, const char* title, const chapter_model* chapter) {
    int index = static_cast<int>(pages->chapter_names.size());
    // The name: the title up to a colon, without the blanks around it.
    const char* colon = std::strchr(title, ':');
    size_t end = colon != nullptr ? static_cast<size_t>(colon - title) : std::strlen(title);
    size_t begin = 0;
    while (begin < end && is_blank(title[begin])) begin++;
    while (end > begin && is_blank(title[end - 1])) end--;
    std::string name;
    for (size_t i = begin; i < end; ++i) name += static_cast<char>(fold(title[i]));
    if (!name.empty()) pages->name_starts[static_cast<unsigned char>(name[0])] = true;
    pages->chapter_names.push_back(name);
    pages->chapter_first.push_back(pages->pages.size());
    if (chapter != nullptr) {
        std::string shape;
        std::vector<size_t> runs;
        for (size_t line = next_page_break(&chapter->index, 0); line < chapter->line_count;
             line = next_page_break(&chapter->index, line + 1)) {
            const char* label = chapter_line_text(chapter, line);
            if (label[0] == '\0') continue;
            if (std::none_of(label, label + std::strlen(label), is_digit)) pages->labels_have_digits = false;
            std::vector<size_t>& carrying = pages->of_label[label];
            carrying.push_back(pages->pages.size());
            pages->pages.push_back({index, line, label, page_anchor(label, static_cast<unsigned>(carrying.size()))});
            shape_of(label, &shape, &runs);
            auto [known, added] = pages->shapes.try_emplace(shape, runs);
            if (!added) {
                for (size_t i = 0; i < runs.size(); ++i) known->second[i] = std::max(known->second[i], runs[i]);
            }
        }
    }
    pages->chapter_end.push_back(pages->pages.size());
}

void find_references(const manual_pages& pages, int chapter, const char* text, size_t length,
                     std::vector<reference>* found, std::vector<broken_reference>* broken) {
    size_t first_found = found->size();
    size_t first_broken = broken != nullptr ? broken->size() : 0;
    finder f{pages, chapter, text, found, broken, {}, {}};
    // Where every label has a digit, so has every line that reads as a reference to a page.
    bool may_name_a_page = !pages.pages.empty() && (!pages.labels_have_digits || has_digit(text, length));
    if (may_name_a_page) {
        find_after_page_words(&f, length);
        find_in_index_line(&f, text, length);
    }
    find_chapter_names(&f, text, length);
    // In order, and one reference for each stretch of text.
    auto by_place = [](const auto& a, const auto& b) { return a.begin < b.begin; };
    std::sort(found->begin() + static_cast<std::ptrdiff_t>(first_found), found->end(), by_place);
    size_t kept = first_found;
    for (size_t i = first_found; i < found->size(); ++i) {
        if (kept > first_found && (*found)[i].begin < (*found)[kept - 1].end) continue;
        (*found)[kept++] = (*found)[i];
    }
    found->resize(kept);
    if (broken != nullptr) {
        std::sort(broken->begin() + static_cast<std::ptrdiff_t>(first_broken), broken->end(), by_place);
        auto last = std::unique(broken->begin() + static_cast<std::ptrdiff_t>(first_broken), broken->end(),
                                [](const broken_reference& a, const broken_reference& b) { return a.begin == b.begin; });
        broken->erase(last, broken->end());
    }
}

std::string reference_anchor(const manual_pages& pages, const reference& found) {
    return found.page != NO_PAGE ? pages.pages[found.page].anchor : chapter_anchor(found.chapter);
}
