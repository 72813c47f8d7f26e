// Text from the manual's files as UTF-8 (the PDF's text, its labels and
// outline, a job's title): each byte as its glyph in the code page in use, control bytes
// included. What a person reads on a terminal goes through locale_text.h.
#pragma once

#include <string>
#include <string_view>

std::string glyph_text(std::string_view bytes);

