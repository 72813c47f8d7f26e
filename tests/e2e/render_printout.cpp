// Renders the printer stream on standard input into a PDF on standard output,
// exactly as the PDF bindings do: the reference the end-to-end tests compare
// the spooler's pages with.
#include <cstdio>
#include <string>
#include <unistd.h>

#include "platform/pdf_render.h"

int main() {
    std::string printout;
    char buffer[65536];
    for (ssize_t n; (n = read(STDIN_FILENO, buffer, sizeof buffer)) > 0;)
        printout.append(buffer, static_cast<size_t>(n));
    char failure[256];
    if (!render_pdf(STDOUT_FILENO, &printout, 1, nullptr, failure, sizeof failure)) {
        std::fprintf(stderr, "render_printout: %s\n", failure);
        return 1;
    }
    return 0;
}
