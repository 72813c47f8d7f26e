// --export: the whole manual of the loaded catalogue as the screen shows it,
// as text or as one web page. Hidden lines are left out, page-break lines are
// page ends with their labels, bright and accent lines keep their look.
#pragma once

#include "export/export_output.h"

// pdf is the whole manual printed into a PDF file, as --print all --pdf makes it.
enum export_format : int { EXPORT_TEXT, EXPORT_HTML, EXPORT_PDF };

enum export_result : int {
    EXPORT_DONE,
    EXPORT_CHAPTER_MISSING,  // the rest was written: the output is whole all the same
    EXPORT_OUT_OF_MEMORY,    // the export failed as a whole, its output is not to be kept
};
// Writes every chapter in catalogue order to out. A chapter that cannot be
// read is told to report ("cannot access chapter: NAME") and the export goes
// on; running out of memory ends it (the caller tells it). out->failed tells
// whether the output could be written.
export_result export_manual(export_format format, export_output* out, message_report report);
