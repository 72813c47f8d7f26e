// The PDF renderer on real-sized printouts of about 100 pages, the size the
// whole-manual printout promises: the example manual's chapters printed as the
// reader prints them and repeated (its pages are short: a page break every
// twenty lines or so), and the same lines without the page breaks, so that every
// page is full (66 lines): the most text 100 pages can hold.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "pdf/pdf_render.h"
#include "support/pdf_to_descriptor.h"
#include "pc/printer_page.h"

namespace {

constexpr size_t WANTED_PAGES = 100;
constexpr const char* CHAPTERS[] = {"INTRO.TXT",    "START.TXT",   "READING.TXT",
                                    "PRINTING.TXT", "WRITING.TXT", "QANDA.TXT"};

std::string read_whole(const std::string& path) {
    std::string out;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return out;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) out.append(buffer, n);
    std::fclose(file);
    return out;
}

// A chapter file's lines as the printer gets them: six blanks, the text, CR LF;
// a page-break line as a form feed.
std::string printed(const std::string& chapter) {
    std::string out;
    for (size_t start = 0, end; (end = chapter.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = chapter.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out +=
            !line.empty() && line[0] == 'P' ? std::string("\f") : "      " + line.substr(line.empty() ? 0 : 1) + "\r\n";
    }
    return out;
}

std::string without_page_breaks(std::string printout) {
    std::string out;
    for (char c : printout) {
        if (c != '\f') out += c;
    }
    return out;
}

std::string repeated_to_100_pages(const std::string& once) {
    std::string printout;
    if (measure_printout(reinterpret_cast<const unsigned char*>(once.data()), once.size()).pages == 0) return printout;
    while (measure_printout(reinterpret_cast<const unsigned char*>(printout.data()), printout.size()).pages <
           WANTED_PAGES) {
        printout += once;
    }
    return printout;
}

std::string example_printout() {
    std::string once;
    for (const char* name : CHAPTERS) once += printed(read_whole(std::string(TARVIX_EXAMPLE_MANUAL) + "/" + name));
    return once;
}

const std::string& whole_manual(bool full_pages) {
    static std::string printouts[2];
    std::string& printout = printouts[full_pages ? 1 : 0];
    if (printout.empty()) {
        std::string once = example_printout();
        printout = repeated_to_100_pages(full_pages ? without_page_breaks(once) : once);
    }
    return printout;
}

size_t pages_of(const std::string& printout) {
    return measure_printout(reinterpret_cast<const unsigned char*>(printout.data()), printout.size()).pages;
}

// The PDF goes to an unlinked file, as the spooler binding's does.
void BM_render_whole_manual(benchmark::State& state, bool full_pages) {
    const std::string& printout = whole_manual(full_pages);
    const char* base = std::getenv("TMPDIR");
    std::string directory = base != nullptr ? base : "/tmp";
    int fd = open(directory.c_str(), O_TMPFILE | O_RDWR, 0600);
    if (printout.empty() || fd < 0) {
        state.SkipWithError("no example manual or no temporary file");
        return;
    }
    std::string failure;
    const auto* bytes = reinterpret_cast<const unsigned char*>(printout.data());
    printout_layout layout = measure_printout(bytes, printout.size());
    pdf_printout measured{bytes, printout.size(), nullptr, 0, "Tarvix User Manual", layout.columns, layout.pages};
    for (auto _ : state) {
        benchmark::DoNotOptimize(ftruncate(fd, 0));
        lseek(fd, 0, SEEK_SET);
        if (render_to_descriptor(fd, &measured, 1, &failure) != PDF_RENDER_DONE) {
            state.SkipWithError(failure.c_str());
            break;
        }
    }
    close(fd);
    state.counters["pages"] = static_cast<double>(pages_of(printout));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(printout.size()));
}
BENCHMARK_CAPTURE(BM_render_whole_manual, example_pages, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_render_whole_manual, full_pages, true)->Unit(benchmark::kMillisecond)->UseRealTime();

// Pages and width alone: what the printer stream measures once per printout.
void BM_measure_whole_manual(benchmark::State& state) {
    const std::string& printout = whole_manual(true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            measure_printout(reinterpret_cast<const unsigned char*>(printout.data()), printout.size()));
    }
    state.counters["pages"] = static_cast<double>(pages_of(printout));
}
BENCHMARK(BM_measure_whole_manual)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
