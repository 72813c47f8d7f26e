// tarvix-manual: reads, prints or checks the manual in DIR (default: the
// current directory).
#include <cstdio>
#include <cstring>
#include <string>

#include "app/command_line.h"
#include "app/main_loop.h"
#include "manual/catalogue.h"
#include "manual/check.h"
#include "pc/glyph_text.h"
#include "platform/manual_files.h"
#include "platform/printer/printer_stream.h"
#include "platform/terminal_backend.h"
#include "print/print_command.h"

namespace {

constexpr char CATALOGUE_FAILURE[] = "\n\nCannot read manual information file\n\n";

int run_check(const command_line& line) {
    std::string prefix;
    if (line.dir != nullptr) {
        prefix = line.dir;
        if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    }
    return check_manual(prefix, stdout);
}

int run_print(const command_line& line) {
    std::string chapters;
    std::string error;
    if (!chapters_of_what(line.what, chapter_count, &chapters, &error)) {
        std::fputs(error.c_str(), stderr);
        return EXIT_USAGE;
    }
    if (int status = printer_bind_at_startup(line.pdf)) return status;
    // No keyboard: writes wait as long as the printer needs.
    printer_set_keyboard(false);
    int status = print_chapters(chapters, what_is_all(line.what));
    printer_unbind();
    return status;
}

int run_reader(const command_line& line) {
    if (int status = printer_bind_at_startup(line.pdf)) return status;
    if (!terminal_open()) {
        printer_unbind();
        return 1;
    }
    run_main_loop();
    printer_unbind();
    terminal_close();
    return 0;
}

int run(const command_line& line) {
    if (line.dir != nullptr) {
        if (int error = manual_dir_open(line.dir)) {
            std::fputs(program_message("cannot open " + typed_text(line.dir) + ": " + std::strerror(error)).c_str(),
                       stderr);
            return 1;
        }
    }
    if (line.mode == RUN_CHECK) return run_check(line);
    if (!load_catalogue()) {
        std::fputs(CATALOGUE_FAILURE, stdout);
        return 1;
    }
    if (line.mode == RUN_PRINT && report_catalogue_read_error(line.dir) != 0) {
        free_catalogue();
        return 1;
    }
    int status = line.mode == RUN_PRINT ? run_print(line) : run_reader(line);
    free_catalogue();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    command_line line;
    std::string error;
    if (!parse_command_line(argc, argv, &line, &error)) {
        std::fputs(error.c_str(), stderr);
        return EXIT_USAGE;
    }
    if (line.mode == RUN_HELP) {
        std::fputs(HELP_TEXT, stdout);
        return 0;
    }
    if (line.mode == RUN_VERSION) {
        std::printf("tarvix-manual %s\n", TARVIX_VERSION);
        return 0;
    }
    int status = run(line);
    manual_dir_close();
    return status;
}
