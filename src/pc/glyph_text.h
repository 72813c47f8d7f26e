// Text from the manual's files on a terminal, standard output or standard
// error: each byte as the UTF-8 of its code page 437 glyph, control bytes
// included, so that nothing in a file can drive the terminal.
#pragma once

#include <string>
#include <string_view>

std::string glyph_text(std::string_view bytes);

// Text the user typed (a directory on the command line): as it stands when it
// is UTF-8 with no control characters, so that a path stays one an editor can
// open; otherwise as glyph_text.
std::string typed_text(std::string_view bytes);
