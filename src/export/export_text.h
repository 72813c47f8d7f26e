// --export text: the chapters one after the other in the locale's character
// set, LF line ends. A chapter begins with "X. Title" and a blank line; a
// shown line is its text, whole, without the screen's indent; a page end is
// one line, the label at the right end of 80 columns after a double rule
// ('=' where the set lacks it).
#pragma once

#include "export/export_output.h"
#include "manual/chapter_model.h"

// Chapter index of the catalogue; chapter null for one that cannot be read.
void export_text_chapter(export_output* out, int index, const chapter_model* chapter);
