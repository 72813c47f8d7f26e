// Text from the manual's files on a terminal, standard output or standard
// error: each byte as the UTF-8 of its code page 437 glyph, control bytes
// included, so that nothing in a file can drive the terminal.
#pragma once

#include <string>
#include <string_view>

std::string glyph_text(std::string_view bytes);
