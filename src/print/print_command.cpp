#include "print/print_command.h"

#include <cstdio>

#include "manual/catalogue.h"
#include "pc/failure.h"
#include "pc/text.h"
#include "print/printout.h"

namespace {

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

int print_chapters(const std::string& chapters, bool all, message_report report) {
    return print_printout({chapters, all, nullptr, nullptr, PRINTOUT_FROM_COMMAND_LINE, report}) ? 0 : 1;
}
