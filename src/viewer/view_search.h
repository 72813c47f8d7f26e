// The viewer's search: forward from the line after top_line, then, when asked,
// from the chapter's top; the line found becomes top_line with every
// occurrence on the page marked until the next redraw.
#pragma once

#include <string>

#include "viewer/viewer.h"

// Searches the view for text (code page 437, not empty) and draws what comes
// of it: the page from the line found, or the page as it was after the
// question or "Not found".
void search_in_view(chapter_view* view, const std::string& text);

// The page from top_line with every occurrence of text (code page 437, not
// empty) on it marked, as search_in_view draws the page it finds; a page
// without one, or with no memory to find them, is drawn unmarked.
void draw_page_with_matches(const chapter_view* view, const std::string& text);
