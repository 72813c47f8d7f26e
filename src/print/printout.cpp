#include "print/printout.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "manual/catalogue.h"
#include "manual/chapter_model.h"
#include "manual/references.h"
#include "pc/code_page_text.h"
#include "pc/locale_text.h"
#include "pc/text.h"
#include "pc/words.h"
#include "print/printer_stream.h"
#include "print/print_all.h"
#include "print/print_line.h"
#include "print/print_lines.h"
#include "grid/console.h"
#include "screen/screen_helpers.h"

namespace {

constexpr int FAILURE_AREA_SIZE = BAND_WIDTH + 1;
constexpr char FAILURE_START[] = "Printing failed: ";
constexpr char FAILURE_END[] = "  Press any key to continue.";
constexpr int REASON_ROOM = FAILURE_AREA_SIZE - 1 - (sizeof FAILURE_START - 1) - (sizeof FAILURE_END - 1);
// A render that takes longer than this shows how far it is, at most this often.
constexpr long long PROGRESS_AFTER_MS = 500;
constexpr long long PROGRESS_EVERY_MS = 100;

// When the band last showed the render's progress (ms since it began), -1 for never.
long long progress_shown_ms = -1;

void show_progress(size_t pages, long long elapsed_ms) {
    show_message(("Printing page " + with_thousands(pages) + "... (Esc to abort)").c_str());
    progress_shown_ms = elapsed_ms;
}

// Between the pages of the printout's PDF, as before each printed line: Esc
// asks whether to stop (yes ends the printout at this page), any other key is
// taken and dropped. A long render shows its progress.
bool rendering_goes_on(size_t pages, long long elapsed_ms) {
    if (elapsed_ms >= PROGRESS_AFTER_MS &&
        (progress_shown_ms < 0 || elapsed_ms - progress_shown_ms >= PROGRESS_EVERY_MS)) {
        show_progress(pages, elapsed_ms);
    }
    if (!key_waiting() || read_key() != KEY_ESC) return true;
    if (ask_yes_no(ABORT_QUESTION)) return false;
    show_progress(pages, elapsed_ms);
    return true;
}

// A failure that does not fit loses the call's name first, then the end of
// what could not be done: the system's reason stays whole as long as it fits
// at all. A reason in words (lp's own line) is cut at its end.
std::string fitted_reason(const failure& failed, size_t room) {
    std::string whole = format_failure(failed).text;
    if (whole.size() <= room) return whole;
    std::string what = format_failure(failed, true).text;
    if (failed.call == nullptr || failed.error == 0 || what.empty()) return whole.substr(0, room);
    std::string_view reason = std::strerror(failed.error);
    if (reason.size() + 2 >= room) return std::string(reason.substr(0, room));
    return what.substr(0, std::min(what.size(), room - reason.size() - 2)) + ": " + std::string(reason);
}

void show_failure(const failure& failed) {
    char area[FAILURE_AREA_SIZE];
    compose_print_failure(area, sizeof area, failed);
    show_message(area);
    read_key();
}

// A chapter that could not be loaded: in the band with a key wait, or on
// standard error.
void report_missing(const printout_request& request, int16_t index, const manual_file& file) {
    const char* file_name = chapter_table[index].file_name;
    if (request.place == PRINTOUT_FROM_COMMAND_LINE) {
        request.report(cannot_access_chapter(file_name, file));
        return;
    }
    char area[PRINT_AREA_SIZE];
    compose_failure_message(area, file_name);
    show_message(area);
    read_key();
}

// One chapter's lines; false when the user stopped the printout.
bool print_chapter(const printout_request& request, int16_t index, const chapter_model* chapter) {
    mark_chapter(index);
    if (request.place == PRINTOUT_FROM_COMMAND_LINE) {
        for (size_t i = 0; i < chapter->line_count; ++i) print_line(chapter->line_table[i]);
        return true;
    }
    char area[PRINT_AREA_SIZE];
    const char* notice = request.notice;
    if (notice == nullptr) {
        compose_print_notice(area, chapter_table[index].title);
        notice = area;
    }
    return print_lines(chapter->line_table, notice) != 0;
}

// The end of a printout from the command line: delivered, and the spooler's
// verdict however long it takes.
bool end_printout_from_command_line(message_report report) {
    printer_flush();
    failure why;
    if (!printer_end_printout(&why) || !printer_finish_all(&why, true)) {
        // A FILE that came to be another file is the file's refusal, not the printer's.
        report((printer_target_replaced() ? "" : "printing failed: ") + locale_glyphs(format_failure(why).text));
        return false;
    }
    return true;
}

// The band while a held PDF waits for its reader at the end of the run.
std::string held_pdf_band;

bool held_write_goes_on(bool key) {
    if (!key) {
        show_message(held_pdf_band.c_str());
        return true;
    }
    return read_key() != KEY_ESC;
}

// A name typed in the locale as the console shows it: each character as its
// code page 437 byte, '?' for one the code page lacks or a control.
std::string console_name(const char* typed) {
    std::string_view text(typed);
    std::string out(text.size(), '\0');
    out.resize(text_to_code_page(text, TEXT_LOCALE, MISSING_AS_QUESTION_MARK, out.data(), out.size(), nullptr));
    return out;
}

// A printout of the whole manual into a PDF links the manual's references to
// its pages: the pages of every chapter are known before the first is
// printed. False when memory ran out.
bool collect_pages(manual_pages* pages) {
    try {
        for (int16_t i = 0; i < chapter_count; ++i) {
            chapter_model chapter{};
            bool loaded = chapter_load(&chapter, chapter_table[i].file_name);
            try {
                manual_pages_add(pages, chapter_table[i].title, loaded ? &chapter : nullptr);
            } catch (const std::bad_alloc&) {
                chapter_free(&chapter);
                throw;
            }
            chapter_free(&chapter);
        }
        return true;
    } catch (const std::bad_alloc&) {
        *pages = manual_pages{};
        return false;
    }
}

// The references are marked for one printout, whatever ends it.
struct references_marked {
    manual_pages pages;
    bool marking = false;
    ~references_marked() {
        if (marking) mark_references(nullptr);
    }
};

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
        title += chapter_letter(chapters[i]);
    }
    return title;
}

void compose_print_failure(char* area, size_t size, const failure& reason) {
    std::snprintf(area, size, "%s%s%s", FAILURE_START, fitted_reason(reason, REASON_ROOM).c_str(), FAILURE_END);
}

bool print_printout(const printout_request& request) {
    std::string title;
    try {
        title = printout_title(request.chapters, request.all);
    } catch (const std::bad_alloc&) {
        if (request.place == PRINTOUT_FROM_COMMAND_LINE) {
            request.report("printing failed: out of memory");
        } else {
            show_failure(kind_failure(FAILURE_OUT_OF_MEMORY));
        }
        return false;
    }
    // A stopped printout is still one printout, ended like any other.
    printer_begin_printout(title.c_str());
    // Without memory for them the references are no links: the printout goes on.
    references_marked references;
    if (request.all && printer_keeps_marks() && collect_pages(&references.pages)) {
        references.marking = true;
        mark_references(&references.pages);
    }
    bool complete = true;
    for (char chapter_index : request.chapters) {
        int16_t index = static_cast<int16_t>(chapter_index);
        chapter_model own{};
        manual_file file{};
        const chapter_model* chapter = request.loaded;
        if (chapter == nullptr && chapter_load(&own, chapter_table[index].file_name, &file)) chapter = &own;
        if (chapter == nullptr) {
            report_missing(request, index, file);
            complete = false;
            continue;
        }
        bool stopped = !print_chapter(request, index, chapter);
        chapter_free(&own);
        if (stopped) {
            complete = false;
            break;
        }
    }
    if (request.place == PRINTOUT_FROM_COMMAND_LINE) return end_printout_from_command_line(request.report) && complete;
    return !end_printout_and_report() && complete;
}

bool end_printout_and_report() {
    failure why;
    progress_shown_ms = -1;
    if (printer_end_printout(&why, rendering_goes_on)) return false;
    show_failure(why);
    return true;
}

bool report_late_verdict() {
    failure why;
    if (!printer_take_late_verdict(&why)) return false;
    show_failure(why);
    return true;
}

bool write_held_pdf_watched(const char* file_name, failure* why) {
    constexpr char START[] = "Writing the PDF to ";
    constexpr char END[] = "... (Esc to give up)";
    std::string name = console_name(file_name);
    size_t room = FAILURE_AREA_SIZE - 1 - (sizeof START - 1) - (sizeof END - 1);
    if (name.size() > room) name.resize(room);
    held_pdf_band = START + name + END;
    return printer_write_held_pdf(why, held_write_goes_on);
}

void hand_over_before_leaving() {
    if (printer_jobs_running()) {
        show_message(HANDING_OVER_NOTICE);
        // The key test shows the screen as it stands; the key is left alone.
        key_waiting();
    }
    failure unheard;  // the reader is leaving: nothing is shown any more
    printer_finish_all(&unheard, false);
}
