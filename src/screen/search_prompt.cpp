#include "screen/search_prompt.h"

#include <algorithm>
#include <string>

#include "grid/console.h"
#include "pc/code_page.h"
#include "screen/backend.h"
#include "screen/screen_helpers.h"

namespace {

constexpr int PROMPT_COLUMN = 3;
constexpr char PROMPT[] = "Find: ";
constexpr char NOT_FOUND[] = "Not found: ";
constexpr int BACKSPACE = 8;
constexpr int EXTENDED_KEY_PREFIX = 224;

std::string last_text;

// Row 13 of the band: the prompt, then the text typed or the one offered.
void draw_prompt_row(const std::string& typed, bool offered) {
    set_scheme(SCHEME_MESSAGE);
    set_text_position(MESSAGE_ROW, 1);
    put_blanks(SCREEN_COLUMNS);
    set_text_position(MESSAGE_ROW, PROMPT_COLUMN);
    out_chars(PROMPT, sizeof PROMPT - 1);
    if (offered) {
        std::string shown = last_text.substr(0, SEARCH_TEXT_MAX);
        out_chars("[", 1);
        out_chars(shown.data(), shown.size());
        out_chars("]", 1);
        return;
    }
    out_chars(typed.data(), typed.size());
}

// Keys the text takes: the code page's bytes from the blank on.
bool is_text_key(int key) { return key >= ' ' && key <= 255; }

// "not in code page 866" at the row's right end, the cursor left after the text.
void show_not_in_page(const std::string& typed, bool offered) {
    std::string notice = "not in code page " + std::to_string(code_page_in_use().number);
    int column = SCREEN_COLUMNS - 1 - static_cast<int>(notice.size());
    set_text_position(MESSAGE_ROW, column);
    out_chars(notice.data(), notice.size());
    size_t shown = offered ? std::min(last_text.size(), SEARCH_TEXT_MAX) + 2 : typed.size();
    set_text_position(MESSAGE_ROW, PROMPT_COLUMN + static_cast<int>(sizeof PROMPT - 1 + shown));
}

}  // namespace

bool ask_search_text(std::string* text) {
    show_message("");
    std::string typed;
    bool offered = !last_text.empty();
    show_cursor(1);
    bool given = false;
    for (;;) {
        draw_prompt_row(typed, offered);
        int key = read_key();
        while (key == BACKEND_KEY_NOT_IN_PAGE) {
            // Said on the prompt's row until the next key; nothing is typed.
            show_not_in_page(typed, offered);
            key = read_key();
            draw_prompt_row(typed, offered);
        }
        if (key == BACKEND_KEY_PAGE_BYTE_224) key = EXTENDED_KEY_PREFIX;
        if (key == KEY_ESC) break;
        if (key == KEY_ENTER) {
            if (offered) typed = last_text;
            given = !typed.empty();
            break;
        }
        if (key == BACKSPACE) {
            // Over the text offered, Backspace takes its last character off.
            if (offered) typed = last_text.substr(0, SEARCH_TEXT_MAX);
            offered = false;
            if (!typed.empty()) typed.pop_back();
        } else if (is_text_key(key)) {
            if (offered) typed.clear();
            offered = false;
            if (typed.size() < SEARCH_TEXT_MAX) typed.push_back(static_cast<char>(key));
        }
    }
    show_cursor(0);
    if (!given) return false;
    last_text = typed;
    *text = typed;
    return true;
}

const std::string& last_search_text() { return last_text; }

void forget_search_text() { std::string().swap(last_text); }

void show_not_found(const std::string& text) {
    show_message((NOT_FOUND + text).c_str());
    read_key();
}
