#include "app/run.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "app/command_line.h"
#include "app/completion.h"
#include "app/main_loop.h"
#include "app/open_path.h"
#include "app/report.h"
#include "app/shelf.h"
#include "export/export.h"
#include "manual/catalogue.h"
#include "manual/check.h"
#include "manual/code_page_of_manual.h"
#include "manual/find.h"
#include "pc/code_page.h"
#include "pc/failure.h"
#include "pc/locale_text.h"
#include "pc/text.h"
#include "manual/manual_files.h"
#include "manual/text_file.h"
#include "pc/words.h"
#include "platform/clock/clock.h"
#include "platform/system_calls/posix_files.h"
#include "platform/deliveries/printer_pdf_file.h"
#include "print/printer_stream.h"
#include "platform/signals/signals.h"
#include "platform/terminal/terminal_backend.h"
#include "print/print_command.h"
#include "print/printout.h"
#include "viewer/viewer.h"

namespace {

constexpr char CATALOGUE_FAILURE[] = "\n\nCannot read manual information file\n\n";
constexpr int EXIT_FIND_ERROR = 2;
constexpr int STANDARD_OUTPUT = 1;
constexpr char WRITE_ERROR[] = "write error";

void say(const std::string& text) { report_text(text); }

// DIR as typed, with the slash that paths in reports put after it. In an
// archive, paths are ARCHIVE/MEMBER: the archive as typed, then the manual's
// directory in it.
std::string dir_prefix(const command_line& line) {
    if (line.dir == nullptr) return "";
    const manual_archive& archive = manual_dir_archive();
    std::string prefix = archive.open ? archive.archive : line.dir;
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    if (archive.open && !archive.directory.empty()) prefix += locale_glyphs(archive.directory) + "/";
    return prefix;
}

// DIR could not be taken as the manual's directory: the reason on standard
// error (on the screen's way also the system's message), and the exit status.
int say_dir_unusable(const command_line& line, const failure& refused, int error_status) {
    const manual_archive& archive = manual_dir_archive();
    std::string name = locale_typed(archive.archive.empty() ? line.dir : archive.archive);
    switch (refused.kind) {
        case FAILURE_MODULE_UNAVAILABLE:
            say("cannot read " + name + ": archive support not available: " + format_failure(refused).text);
            return error_status;
        case FAILURE_NO_MANUAL:
            if (line.mode == RUN_READ) std::fputs(CATALOGUE_FAILURE, stdout);
            say(name + " holds no " + CATALOGUE_NAME);
            return error_status;
        case FAILURE_SEVERAL_MANUALS: {
            std::string list;
            for (const std::string& directory : archive.manuals) list += name + "/" + locale_glyphs(directory) + "\n";
            say(name + " holds several manuals:");
            report_lines(list);
            return EXIT_USAGE;
        }
        case FAILURE_LEADS_OUTSIDE:
            say("cannot open " + locale_typed(line.dir) + ": " + format_failure(refused).text);
            return error_status;
        case FAILURE_NOT_AN_ARCHIVE: {
            // A chapter file given for its manual's directory, or a file that is no manual.
            std::string manual;
            if (is_chapter_of_a_manual(line.dir, &manual)) {
                say(locale_typed(line.dir) + " is a chapter of the manual in " + locale_typed(manual) +
                    "; give the directory");
            } else {
                say(locale_typed(line.dir) + ": not a directory, an archive or a disk image the reader knows");
            }
            return error_status;
        }
        default:
            // DIR that cannot be entered gives the system's words; an archive
            // that cannot be read, its reason.
            if (failure_is(refused, FAILURE_CALL) && refused.call == nullptr) {
                say("cannot open " + locale_typed(line.dir) + ": " + format_failure(refused).text);
            } else {
                say("cannot read " + name + ": " + format_failure(refused).text);
            }
            return error_status;
    }
}

// The system's words for why the catalogue did not open.
std::string open_reason(const manual_file& file) {
    if (failure_is(file.failed, FAILURE_NOT_FOUND)) return std::strerror(ENOENT);
    if (failure_is(file.failed, FAILURE_UNREADABLE) && file.failed.error != 0) return std::strerror(file.failed.error);
    return format_failure(manual_failure_reason(&file)).text;
}

// The catalogue failure on standard error: the file and the reason (standard
// output may be a report or a PDF, and the screen's message names neither).
void say_catalogue_unreadable(const command_line& line, const manual_file& file) {
    say("cannot read " + locale_typed(dir_prefix(line)) + CATALOGUE_NAME + ": " + open_reason(file));
}

// A batch mode's last word: standard output written in full, or status
// failure_status and the reason on standard error.
// Standard output could not be written and that was said: a shelf's batch
// run reads no further manual, and says it no second time.
bool output_failure_said = false;

int finish_output(int status, int failure_status) {
    errno = 0;
    bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    if (!failed) return status;
    if (output_failure_said) return failure_status;
    output_failure_said = true;
    say(format_failure(write_failure(WRITE_ERROR, nullptr, errno)).text);
    return failure_status;
}

// The run's PDF through a file held open since start-up: the message for
// standard error when that failed, empty when not.
std::string write_held_pdf() {
    failure why;
    return printer_write_held_pdf(&why) ? "" : program_message(format_failure(why).text);
}

// The same at the end of the screen's run: a reader that takes nothing can be
// given up with Esc.
std::string write_held_pdf_on_screen(const command_line& line) {
    failure why;
    if (line.pdf == nullptr || write_held_pdf_watched(line.pdf, &why)) return "";
    return program_message(format_failure(why).text);
}

// The exit status once the terminal is restored: 1 after the failure's message.
int ended(const std::string& failure, int status) {
    if (failure.empty()) return status;
    report_lines(failure);
    return 1;
}

// --codepage auto: the page --check would name, 437 when none.
void take_code_page_of_manual() {
    int guessed = code_page_of_manual();
    code_page_select(guessed != 0 ? guessed : 437);
}

// With tried, the catalogue was looked for already: open in *opened, whose
// file is *tried_file, or not (opened null).
int run_check(const command_line& line, bool tried = false, text_stream* opened = nullptr,
              manual_file* tried_file = nullptr) {
    if (line.code_page == CODE_PAGE_AUTO && load_catalogue() != 0) {
        take_code_page_of_manual();
        free_catalogue();
    }
    manual_file own;
    manual_file& catalogue = tried ? *tried_file : own;
    check_counts counts;
    check_manual_findings(dir_prefix(line), stdout, &catalogue, &counts, tried, opened, line.code_page == 0);
    std::fputs((check_summary(counts.errors, counts.warnings, counts.notes) + "\n").c_str(), stdout);
    int status = counts.errors + counts.warnings > 0 ? 1 : 0;
    const manual_archive& archive = manual_dir_archive();
    if (failure_known(catalogue.failed) && archive.open && !archive.manuals_found) {
        say(locale_typed(archive.archive) + " holds no " + CATALOGUE_NAME);
    } else if (failure_known(catalogue.failed)) {
        say_catalogue_unreadable(line, catalogue);
    }
    return finish_output(status, 1);
}

// option names the FILE in the messages: --pdf, or --output for --export pdf.
int run_print(const command_line& line, const char* option = "--pdf") {
    std::string chapters;
    std::string error;
    if (!chapters_of_what(line.what, chapter_count, &chapters, &error)) {
        report_lines(error);
        return EXIT_USAGE;
    }
    // A signal ends the run as its default action would, a PDF temporary file removed first.
    signals_install();
    if (int status = printer_start(line.pdf, option)) return status;
    // No keyboard: writes wait as long as the printer needs.
    printer_set_keyboard(false);
    printer_tell_requests(true);
    int status = print_chapters(chapters, what_is_all(line.what), report_text) ? 0 : 1;
    // What the spooler said of each job it queued, as lp says it, its control bytes as glyphs.
    std::string requests = printer_take_requests();
    for (size_t at = 0, end = 0; at < requests.size(); at = end + 1) {
        end = requests.find('\n', at);
        report_lines(locale_typed(std::string_view(requests).substr(at, end - at)) + "\n");
    }
    std::string failure = write_held_pdf();
    printer_unbind();
    if (::failure refused = printer_write_failure(); failure_known(refused)) {
        say(format_failure(failure_within(WRITE_ERROR, refused)).text);
        status = 1;
    }
    return finish_output(ended(failure, status), 1);
}

int run_find(const command_line& line) {
    // Lines are never cut, as grep's: the terminal wraps them.
    failure write_failed;
    find_output output{stdout, false, &write_failed};
    size_t columns = 0;
    if (is_terminal(STANDARD_OUTPUT, &columns)) {
        // As grep: no escapes for a terminal that has none, or one not named.
        const char* no_color = std::getenv("NO_COLOR");
        const char* type = std::getenv("TERM");
        output.highlight = (no_color == nullptr || no_color[0] == '\0') && type != nullptr && type[0] != '\0' &&
                           std::strcmp(type, "dumb") != 0;
    }
    std::string text;
    std::string bad;
    // Checked in main before the catalogue is read.
    cp437_from_locale(line.find, &text, &bad);
    // grep's statuses: 0 when a line was found, 1 when none, 2 on any error.
    find_result result = find_in_manual(dir_prefix(line), text, output, report_text);
    int status = result == FIND_FOUND ? 0 : result == FIND_NOTHING ? 1 : EXIT_FIND_ERROR;
    if (failure_known(write_failed)) {
        say(format_failure(failure_within(WRITE_ERROR, write_failed)).text);
        output_failure_said = true;
        return EXIT_FIND_ERROR;
    }
    return finish_output(status, EXIT_FIND_ERROR);
}

// --open PATH:LINE with the manual loaded: the chapter whose file is the
// longest PATH, and its line, loaded into *opened. What came of it:
enum open_path_outcome : int {
    OPEN_PATH_FOUND,
    OPEN_PATH_NONE,          // no PATH names a chapter; *usage says so
    OPEN_PATH_LINE_LACKING,  // a PATH names a chapter that lacks the line; *usage says so
};
open_path_outcome settle_open_path(const command_line& line, int16_t* chapter, ptrdiff_t* start_line,
                                   chapter_model* opened, std::string* usage) {
    std::vector<path_line> candidates = path_line_candidates(line.open);
    for (const path_line& candidate : candidates) {
        int16_t index = chapter_of_path(dir_prefix(line), candidate.path);
        if (index < 0) continue;
        *chapter = index;
        if (chapter_open_start(index, candidate.line.c_str(), start_line, opened, true)) return OPEN_PATH_FOUND;
        *usage = usage_error("chapter " + std::string(1, chapter_letter(index)) + " (" +
                             quoted_argument(candidate.path.c_str()) + ") has no line " + candidate.line +
                             " (WHERE " + quoted_argument(line.open) + ")");
        return OPEN_PATH_LINE_LACKING;
    }
    if (!candidates.empty()) {
        *usage = usage_error(quoted_argument(candidates.back().path.c_str()) + " is no chapter file of the manual (WHERE " +
                             quoted_argument(line.open) + ")");
    }
    return OPEN_PATH_NONE;
}

// --export pdf: the document of --print all --pdf FILE, FILE standard output
// without --output.
int run_export_pdf(const command_line& line) {
    command_line print = line;
    print.what = "all";
    print.pdf = line.output != nullptr ? line.output : "-";
    return run_print(print, "--output");
}

// --export: the whole output to FILE (replaced once complete) or standard
// output; a terminal takes text, never a web page.
int run_export(const command_line& line) {
    const char* path = line.output != nullptr ? line.output : "-";
    // A signal ends the run as its default action would, a temporary file removed first.
    signals_install();
    if (int status = output_start(path, line.export_format == EXPORT_TEXT)) return status;
    int fd = -1;
    if (failure unbegun = output_file_begin(&fd); failure_known(unbegun)) {
        report_failure(unbegun);
        pdf_file_release();
        return 1;
    }
    export_output out;
    export_output_start(&out, fd);
    export_result result = export_manual(static_cast<export_format>(line.export_format), &out, report_text);
    if (result == EXPORT_OUT_OF_MEMORY) say("not enough memory to export the manual");
    int status = result == EXPORT_DONE ? 0 : 1;
    if (failure_known(out.failed)) {
        std::string what = line.output != nullptr ? "cannot write " + locale_typed(path) : std::string(WRITE_ERROR);
        say(format_failure(failure_within(what, out.failed)).text);
        status = 1;
    }
    if (failure_known(out.failed) || result == EXPORT_OUT_OF_MEMORY) {
        output_file_abandon();
    } else if (failure uncommitted = output_file_commit(); failure_known(uncommitted)) {
        report_failure(uncommitted);
        status = 1;
    }
    pdf_file_release();
    return status;
}

// --open's chapter and line, checked against the chapter before any screen.
// False after a usage error. The chapter is loaded once, into *opened, when a
// place in it was asked for.
bool settle_open_start(const command_line& line, int16_t* chapter, ptrdiff_t* start_line, chapter_model* opened) {
    std::string usage;
    *start_line = START_AT_TOP;
    // PATH:LINE first, where a PATH names a chapter file (a --find line under
    // a directory such as x:2); only when none does, a letter.
    open_path_outcome path = settle_open_path(line, chapter, start_line, opened, &usage);
    if (path == OPEN_PATH_FOUND) return true;
    if (line.where_letter == '\0' || path == OPEN_PATH_LINE_LACKING) {
        report_lines(usage);
        return false;
    }
    int index = line.where_letter - 'A';
    if (index >= chapter_count) {
        report_lines(no_such_chapter(line.where_letter, "WHERE", line.open, chapter_count));
        return false;
    }
    *chapter = static_cast<int16_t>(index);
    if (line.where_place == nullptr) return true;
    std::string place;
    std::string bad;
    if (cp437_from_locale(line.where_place, &place, &bad) &&
        chapter_open_start(*chapter, place.c_str(), start_line, opened)) {
        return true;
    }
    report_lines(usage_error("chapter " + std::string(1, line.where_letter) + " has no page label or line " +
                             quoted_argument(line.where_place) + " (WHERE " + quoted_argument(line.open) + ")"));
    return false;
}

// found: a shelf in front of the manuals (none open), else the manual in front.
int run_reader(const command_line& line, const shelf_scan* found = nullptr) {
    int16_t open_chapter = OPEN_NO_CHAPTER;
    ptrdiff_t open_line = START_AT_TOP;
    chapter_model opened{};
    // A place in the chapter (a label, a line) loads it: the viewer takes it from there.
    bool loaded = line.open != nullptr && (line.where_place != nullptr || line.where_letter == '\0');
    if (line.open != nullptr && !settle_open_start(line, &open_chapter, &open_line, &opened)) return EXIT_USAGE;
    if (int status = printer_start(line.pdf)) {
        chapter_free(&opened);
        return status;
    }
    if (failure refused = terminal_open(); failure_known(refused)) {
        report_terminal_refused(refused);
        chapter_free(&opened);
        printer_unbind();
        return 1;
    }
    if (found != nullptr) {
        run_shelf(line.dir, *found);
    } else {
        run_main_loop(open_chapter, open_line, loaded ? &opened : nullptr);
    }
    // Input that ended led every screen to its end: the run still ends as a run does.
    int status = terminal_input_ended() ? 1 : 0;
    std::string failure = write_held_pdf_on_screen(line);
    size_t sheets = printer_pdf_sheets();
    bool replaced = printer_target_replaced();
    printer_unbind();
    terminal_close();
    if (replaced) {
        say("cannot write " + locale_typed(line.pdf) + ": it was replaced while the PDF was made");
        status = 1;
    }
    // Where the printouts went, once the screen is the shell's again.
    if (failure.empty() && sheets > 0 && !replaced) {
        say("wrote " + locale_typed(line.pdf) + " (" + with_thousands(sheets) + (sheets == 1 ? " page)" : " pages)"));
    }
    return ended(failure, status);
}

bool find_text_is_good(const char* text);

// A catalogue whose list ended part way through: a batch run does not go on
// with part of the list. 1 after "cannot read DIR/MANUAL.INF: read: reason"
// (or ": out of memory"), 0 when it was read whole.
int report_catalogue_list_failure(const command_line& line) {
    failure cut = catalogue_list_failure();
    if (!failure_known(cut)) return 0;
    say("cannot read " + locale_typed(dir_prefix(line)) + CATALOGUE_NAME + ": " + format_failure(cut).text);
    return 1;
}

int run_manual(const command_line& line, failure refused, bool shelf_allowed);

// The manuals of a shelf one after another in front, as DIR would name each:
// what run gives for each, from the run's status so far.
int each_shelf_manual(const command_line& line, const shelf_scan& found, int (*run)(const command_line&, int),
                      int status) {
    for (size_t i = 0; i < found.manuals.size(); ++i) {
        std::string dir = shelf_manual_path(line.dir, found, i);
        command_line one = line;
        one.dir = dir.c_str();
        status = run(one, status);
        free_catalogue();
        manual_dir_close();
        if (output_failure_said || std::ferror(stdout) != 0) break;
    }
    return status;
}

// --find over a shelf: 0 when any manual had a line, 2 when any failed, else 1.
int find_on_shelf(const command_line& line, int status) {
    int found = EXIT_FIND_ERROR;
    manual_file catalogue;
    if (failure refused = manual_dir_open(line.dir, CATALOGUE_NAME); failure_known(refused)) {
        say_dir_unusable(line, refused, EXIT_FIND_ERROR);
    } else if (!load_catalogue(&catalogue)) {
        say_catalogue_unreadable(line, catalogue);
    } else if (report_catalogue_list_failure(line) == 0) {
        found = run_find(line);
    }
    if (status == EXIT_FIND_ERROR || found == EXIT_FIND_ERROR) return EXIT_FIND_ERROR;
    return status == 0 || found == 0 ? 0 : 1;
}

struct shelf_check_totals {
    check_counts all;
    std::string lines;  // "MANUAL: N errors, N warnings, N notes", one a manual
};
shelf_check_totals* shelf_check = nullptr;

// --check of one manual of a shelf: its findings, its line kept for after them.
int check_on_shelf(const command_line& line, int status) {
    check_counts counts;
    failure refused = manual_dir_open(line.dir, CATALOGUE_NAME);
    manual_file catalogue;
    check_manual_findings(dir_prefix(line), stdout, &catalogue, &counts, false, nullptr, line.code_page == 0);
    if (failure_known(refused) && !failure_is(refused, FAILURE_NO_MANUAL)) say_dir_unusable(line, refused, 1);
    shelf_check->all.errors += counts.errors;
    shelf_check->all.warnings += counts.warnings;
    shelf_check->all.notes += counts.notes;
    shelf_check->lines += locale_typed(line.dir) + ": " + check_summary(counts.errors, counts.warnings, counts.notes) + "\n";
    return counts.errors + counts.warnings > 0 ? 1 : status;
}

// DIR holds no catalogue of its own: the manuals below it. None: false, the
// manual in front as it was. One: it is read as if DIR had named it. Several:
// the shelf on the screen, every manual for --find and --check, and the list
// for a mode that needs one.
bool run_from_shelf(const command_line& line, int* status) {
    shelf_scan found;
    bool taken = false;
    bool screen = line.mode == RUN_READ && line.open == nullptr;
    if (!find_shelf(line.dir, screen ? terminal_open : nullptr, &found, &taken)) return false;
    // The band that told the scan's progress is gone before anything else shows.
    if (taken) terminal_close();
    if (found.manuals.size() == 1) {
        std::string dir = shelf_manual_path(line.dir, found, 0);
        command_line one = line;
        one.dir = dir.c_str();
        *status = run_manual(one, manual_dir_open(one.dir, CATALOGUE_NAME), false);
        return true;
    }
    if (line.mode == RUN_READ && line.open == nullptr) {
        *status = run_reader(line, &found);
    } else if (line.mode == RUN_FIND) {
        *status = finish_output(each_shelf_manual(line, found, find_on_shelf, 1), EXIT_FIND_ERROR);
    } else if (line.mode == RUN_CHECK) {
        shelf_check_totals totals;
        shelf_check = &totals;
        int checked = each_shelf_manual(line, found, check_on_shelf, 0);
        shelf_check = nullptr;
        std::fputs(totals.lines.c_str(), stdout);
        std::fputs((check_summary(totals.all.errors, totals.all.warnings, totals.all.notes) + "\n").c_str(), stdout);
        *status = finish_output(checked, 1);
    } else {
        report_lines(shelf_refusal_lines(line.dir, found));
        *status = EXIT_USAGE;
    }
    return true;
}

int run_command_line(const command_line& line) {
    failure refused;
    if (line.dir != nullptr) refused = manual_dir_open(line.dir, CATALOGUE_NAME);
    return run_manual(line, refused, true);
}

// The manual DIR names, opened (refused: how that went). With shelf_allowed,
// a DIR that holds no catalogue of its own looks for the manuals below it
// first; when there are none, everything goes on as for the DIR alone.
int run_manual(const command_line& line, failure refused, bool shelf_allowed) {
    int error_status = line.mode == RUN_FIND ? EXIT_FIND_ERROR : 1;
    int status = 0;
    if (line.dir != nullptr) {
        if (shelf_allowed && (failure_is(refused, FAILURE_NO_MANUAL) || failure_is(refused, FAILURE_SEVERAL_MANUALS))) {
            if (run_from_shelf(line, &status)) return status;
            refused = manual_dir_open(line.dir, CATALOGUE_NAME);
        }
        // --check reports the missing catalogue as its error, at the archive's root.
        if (failure_is(refused, FAILURE_NO_MANUAL) && line.mode == RUN_CHECK) return run_check(line);
        if (failure_known(refused)) return say_dir_unusable(line, refused, error_status);
    }
    manual_file catalogue;
    if (line.mode == RUN_CHECK) {
        text_stream stream;
        bool opened = text_stream_open(&stream, CATALOGUE_NAME, &catalogue);
        if (!opened && shelf_allowed && failure_is(catalogue.failed, FAILURE_NOT_FOUND)) {
            if (run_from_shelf(line, &status)) return status;
            if (line.dir != nullptr) manual_dir_open(line.dir, CATALOGUE_NAME);
        }
        return run_check(line, true, opened ? &stream : nullptr, &catalogue);
    }
    if (!load_catalogue(&catalogue)) {
        if (shelf_allowed && failure_is(catalogue.failed, FAILURE_NOT_FOUND)) {
            if (run_from_shelf(line, &status)) return status;
            if (line.dir != nullptr) manual_dir_open(line.dir, CATALOGUE_NAME);
        }
        if (line.mode == RUN_READ) {
            std::fputs(CATALOGUE_FAILURE, stdout);
            say_catalogue_unreadable(line, catalogue);
            return 1;
        }
        say_catalogue_unreadable(line, catalogue);
        return error_status;
    }
    if (line.code_page == CODE_PAGE_AUTO) {
        take_code_page_of_manual();
        if (line.mode == RUN_FIND && !find_text_is_good(line.find)) {
            free_catalogue();
            return EXIT_FIND_ERROR;
        }
    }
    // A read error ended the list early: the reader shows what came before it,
    // a batch mode says so and stops.
    if (line.mode != RUN_READ && report_catalogue_list_failure(line) != 0) {
        free_catalogue();
        return error_status;
    }
    status = line.mode == RUN_PRINT    ? run_print(line)
             : line.mode == RUN_FIND   ? run_find(line)
             : line.mode == RUN_EXPORT ? (line.export_format == EXPORT_PDF ? run_export_pdf(line) : run_export(line))
                                       : run_reader(line);
    free_catalogue();
    return status;
}

// The shell's completion helper: candidates on standard output, nothing on
// standard error (the shell's line is on the terminal). DIR is read as the
// reader reads it (a directory, an archive, a disk image, under their
// limits); candidates found later than COMPLETION_BOUND_MS after the start
// are not offered, so a slow source never holds up the shell's line (the
// completion script stops a helper that takes longer).
constexpr long long COMPLETION_BOUND_MS = 500;

int run_complete(const command_line& line) {
    long long started = now_ms();
    if (line.dir != nullptr && failure_known(manual_dir_open(line.dir, CATALOGUE_NAME))) return 1;
    std::string candidates;
    bool known = completion_candidates(line.complete, &candidates);
    if (now_ms() - started > COMPLETION_BOUND_MS) candidates.clear();
    std::fputs(candidates.c_str(), stdout);
    return known ? finish_output(0, 1) : EXIT_USAGE;
}

// TEXT of --find as the manual's code page; false after its message.
bool find_text_is_good(const char* text) {
    std::string cp437;
    std::string bad;
    if (cp437_from_locale(text, &cp437, &bad)) return true;
    if (bad.empty()) {
        say("TEXT is not valid in the locale's character set: " + quoted_argument(text));
    } else {
        say("TEXT has a character the manual's code page lacks: '" + locale_typed(bad) + "'");
    }
    return false;
}

// The screen's keys: --keys, else TARVIX_MANUAL_KEYS (unset or empty: the
// keys as they are). False after the usage error for a value that is not known.
bool settle_keys(const command_line& line) {
    const char* keys = line.keys;
    if (keys == nullptr) {
        const char* variable = std::getenv("TARVIX_MANUAL_KEYS");
        if (variable != nullptr && variable[0] != '\0' && !keys_are_known(variable)) {
            std::fputs(usage_error("bad TARVIX_MANUAL_KEYS " + quoted_argument(variable) + ": give 'less'").c_str(),
                       stderr);
            return false;
        }
        if (variable != nullptr && variable[0] != '\0') keys = variable;
    }
    viewer_use_less_keys(keys != nullptr);
    return true;
}

// The code page of --codepage, else of TARVIX_MANUAL_CODEPAGE (set and not
// empty), loaded for the run; auto waits for the manual. False after the
// usage error for a bad value of the variable.
bool settle_code_page(command_line* line) {
    if (line->code_page == 0) {
        const char* variable = std::getenv("TARVIX_MANUAL_CODEPAGE");
        if (variable != nullptr && variable[0] != '\0' && !code_page_parse(variable, &line->code_page)) {
            report_lines(usage_error("TARVIX_MANUAL_CODEPAGE: " + bad_code_page(variable, "")));
            return false;
        }
    }
    if (line->code_page > 0) code_page_select(line->code_page);
    return true;
}

// What a run that ran out of memory holds: the screen, the printer's binding
// and the catalogue.
void give_back_the_run() {
    terminal_close();
    printer_unbind();
    free_catalogue();
}

// The run as the command line asks for it; *error_status, once the mode is
// known, what a failure of the run ends with.
int run_as_asked(int argc, char** argv, int* error_status) {
    // Every text for a person is written in the locale's character set; TEXT
    // and a page label are typed in it.
    std::setlocale(LC_CTYPE, "");
    if (failure held = hold_closed_standard_descriptors(); failure_known(held)) {
        say(format_failure(held).text);
        return 1;
    }
    command_line line;
    std::string error;
    if (!parse_command_line(argc, argv, &line, &error)) {
        report_lines(error);
        return EXIT_USAGE;
    }
    if (line.mode == RUN_HELP) {
        std::fputs(HELP_TEXT, stdout);
        return finish_output(0, 1);
    }
    if (line.mode == RUN_VERSION) {
        std::fputs(VERSION_TEXT, stdout);
        return finish_output(0, 1);
    }
    if (line.mode == RUN_COMPLETE) {
        int status = run_complete(line);
        manual_dir_close();
        return status;
    }
    if (!settle_code_page(&line)) return EXIT_USAGE;
    if (line.mode == RUN_FIND && line.code_page != CODE_PAGE_AUTO && !find_text_is_good(line.find)) return EXIT_FIND_ERROR;
    if (line.mode == RUN_READ && !settle_keys(line)) return EXIT_USAGE;
    // --pdf DIR: the FILE was left out.
    if (line.pdf != nullptr && pdf_file_names_directory(line.pdf)) {
        report_lines(usage_error("the PDF's FILE " + quoted_argument(line.pdf) + " is a directory"));
        return EXIT_USAGE;
    }
    // --open PATH:LINE without DIR reads the manual PATH is in.
    std::string path_dir;
    // A letter form is one only when no PATH names a chapter file.
    if (line.open != nullptr && line.dir == nullptr && find_manual_of_path(line.open, &path_dir)) {
        line.where_letter = '\0';
        line.where_place = nullptr;
        if (!path_dir.empty()) line.dir = path_dir.c_str();
    } else if (line.open != nullptr && line.where_letter == '\0' && line.dir == nullptr) {
        std::vector<path_line> candidates = path_line_candidates(line.open);
        report_lines(usage_error(quoted_argument(candidates.back().path.c_str()) +
                                 " is no chapter file of a manual (WHERE " + quoted_argument(line.open) + ")"));
        return EXIT_USAGE;
    }
    // Out of memory from here on is a failure of the mode's own status.
    if (line.mode == RUN_FIND) *error_status = EXIT_FIND_ERROR;
    int status = run_command_line(line);
    manual_dir_close();
    return status;
}

}  // namespace

// Out of memory where no operation of the run caught it: the screen, the
// printer's binding, the catalogue and the manual's directory are given back,
// and the run ends with its message and a failure status, in any mode.
int run(int argc, char** argv) {
    int error_status = 1;
    try {
        return run_as_asked(argc, argv, &error_status);
    } catch (const std::bad_alloc&) {
        give_back_the_run();
        manual_dir_close();
        report_out_of_memory();
        return error_status;
    }
}
