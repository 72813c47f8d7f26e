// The search prompt in the message band, for the viewer's search and the
// menu's: "Find: " and the text typed so far, with the cursor after it. The
// text searched last is kept for the rest of the run and offered again.
#pragma once

#include <string>

constexpr size_t SEARCH_TEXT_MAX = 40;

// Asks for the text to find (the code page in use). True with *text set when Enter
// gives one (the text searched before, when nothing was typed over it); false
// for Esc, and for Enter on an empty prompt. The prompt's band stays on the
// screen for the caller to redraw; the cursor is hidden again.
bool ask_search_text(std::string* text);

// The text searched last in this run; empty before the first search.
const std::string& last_search_text();
// Forgets it (tests).
void forget_search_text();

// "Not found: " and the text, with a key wait, as every message has.
void show_not_found(const std::string& text);
