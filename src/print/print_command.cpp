#include "print/print_command.h"

#include <cstdio>

#include "manual/catalogue.h"
#include "manual/chapter_model.h"
#include "pc/glyph_text.h"
#include "pc/text.h"
#include "pc/failure.h"
#include "platform/printer/printer_stream.h"
#include "print/print_line.h"

namespace {

constexpr size_t FAILURE_SIZE = 256;

void report(const std::string& text) { std::fputs(program_message(text).c_str(), stderr); }

bool one_chapter(const std::string& chapters) {
    return !chapters.empty() && chapters.find_first_not_of(chapters[0]) == std::string::npos;
}

}  // namespace

std::string printout_title(const std::string& chapters, bool all) {
    std::string title = MANUAL_TITLE;
    if (all) return title;
    if (one_chapter(chapters)) return title + ": " + chapter_table[static_cast<int>(chapters[0])].title;
    title += ": chapters ";
    for (size_t i = 0; i < chapters.size(); ++i) {
        if (i > 0) title += ", ";
        title += static_cast<char>('A' + chapters[i]);
    }
    return title;
}

int print_chapters(const std::string& chapters, bool all) {
    printer_begin_printout(printout_title(chapters, all).c_str());
    bool complete = true;
    for (char index : chapters) {
        const chapter& entry = chapter_table[static_cast<int>(index)];
        chapter_model chapter;
        manual_file file{};
        if (!chapter_load(&chapter, entry.file_name, &file)) {
            report(cannot_access_chapter(entry.file_name, file));
            complete = false;
            continue;
        }
        mark_chapter(index);
        for (size_t i = 0; i < chapter.line_count; ++i) print_line(chapter.line_table[i]);
        chapter_free(&chapter);
    }
    printer_flush();
    char failure[FAILURE_SIZE];
    if (!printer_end_printout(failure, sizeof failure)) {
        report("printing failed: " + glyph_text(failure));
        complete = false;
    } else if (!printer_finish_all(failure, sizeof failure, true)) {
        // The spooler's verdict, however long it takes.
        report("printing failed: " + glyph_text(failure));
        complete = false;
    }
    return complete ? 0 : 1;
}

int report_catalogue_read_error(const std::string& prefix) {
    int error = catalogue_read_error();
    if (error == 0) return 0;
    char reason[FAILURE_SIZE];
    format_failure(reason, sizeof reason, nullptr, "read", error);
    report("cannot read " + prefix + CATALOGUE_NAME + ": " + reason);
    return 1;
}
