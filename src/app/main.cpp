// tarvix-manual: reads the manual in the current directory.
#include <cstdio>
#include <cstring>

#include "app/main_loop.h"
#include "manual/catalogue.h"
#include "platform/printer_stream.h"
#include "platform/terminal_backend.h"

namespace {

constexpr char USAGE[] = "Usage: tarvix-manual [--help | --version]\n";
constexpr char HELP[] =
    "Usage: tarvix-manual [--help | --version]\n"
    "Shows the manual in the current directory: the catalogue MANUAL.INF and one\n"
    "text file per chapter. Choose a chapter by its letter, read it page by page,\n"
    "print one chapter or the whole manual.\n"
    "\n"
    "Keys: Up/Down move, Enter or a letter chooses, Q quits the menu;\n"
    "      in a chapter PgUp/PgDn move twenty lines, P prints, Esc goes back.\n"
    "Printing goes to file descriptor 4 when it is open (tarvix-manual 4>file),\n"
    "otherwise to the print spooler (lp).\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n";

// 0 to go on; otherwise the exit status plus one.
int handle_arguments(int argc, char** argv) {
    if (argc == 1) return 0;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(HELP, stdout);
        return 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("tarvix-manual %s\n", TARVIX_VERSION);
        return 1;
    }
    std::fprintf(stderr, "tarvix-manual: unexpected argument '%s'. %s", argv[1], USAGE);
    return 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (int status = handle_arguments(argc, argv)) return status - 1;
    if (!load_catalogue()) {
        std::fputs("\n\nCannot read manual information file\n\n", stdout);
        return 1;
    }
    if (int status = printer_bind_at_startup(nullptr)) return status;
    if (!terminal_open()) return 1;
    run_main_loop();
    printer_unbind();
    terminal_close();
    free_catalogue();
    return 0;
}
