#include "manual/check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "manual/catalogue.h"
#include "manual/chapter_text.h"
#include "manual/text_file.h"
#include "pc/glyph_text.h"
#include "platform/failure.h"
#include "platform/heap.h"
#include "platform/manual_files.h"
#include "platform/posix_files.h"

namespace {

enum level : int { LEVEL_ERROR, LEVEL_WARNING, LEVEL_NOTE };
constexpr const char* LEVEL_NAMES[] = {"error", "warning", "note"};
constexpr size_t NO_LINE = 0;
constexpr size_t QUOTED_MAX = 40;
constexpr size_t PRINTED_INDENT = 6;  // the blanks before each printed line

struct finding {
    std::string path;  // in glyphs, as printed
    size_t line;       // NO_LINE where there is none
    int level;
    std::string message;
};

// Findings on chapter text go out as they are found, so that memory does not
// grow with them; those on the catalogue are gathered first, in line order.
struct report {
    std::string prefix;
    FILE* out;
    size_t counts[3] = {0, 0, 0};
    std::vector<finding> catalogue;
};

void write_finding(report* r, const finding& f) {
    r->counts[f.level]++;
    std::string line = f.path + ":";
    if (f.line != NO_LINE) line += std::to_string(f.line) + ":";
    line += std::string(" ") + LEVEL_NAMES[f.level] + ": " + f.message + "\n";
    std::fputs(line.c_str(), r->out);
}

void add_to_catalogue(report* r, const std::string& path, size_t line, int level, const std::string& message) {
    size_t at = r->catalogue.size();
    while (at > 0 && r->catalogue[at - 1].line > line) at--;
    r->catalogue.insert(r->catalogue.begin() + static_cast<ptrdiff_t>(at),
                        finding{r->prefix + glyph_text(path), line, level, message});
}

void add(report* r, const std::string& path, size_t line, int level, const std::string& message) {
    write_finding(r, {r->prefix + glyph_text(path), line, level, message});
}

// Text from a file, quoted, in glyphs; long texts end in "...".
std::string quoted(const char* text, size_t length) {
    // Appended, not added: GCC 12 warns wrongly on "\"" + std::string at -O3.
    std::string out = "\"";
    out += glyph_text(std::string_view(text, std::min(length, QUOTED_MAX)));
    out += length <= QUOTED_MAX ? "\"" : "...\"";
    return out;
}
std::string quoted(const std::string& text) { return quoted(text.data(), text.size()); }

std::string chapter_label(size_t index) {
    if (index < MAX_CHAPTERS) return std::string("chapter ") + static_cast<char>('A' + index);
    return "entry " + std::to_string(index + 1);
}

std::string how_found(int found) {
    static constexpr struct {
        int bit;
        const char* how;
    } WAYS[] = {
        {FOUND_BACKSLASH, "backslashes read as '/'"},
        {FOUND_CASE, "case ignored"},
        {FOUND_TRAILING, "trailing blanks and dots ignored"},
        {FOUND_DOS_83, "cut to 8.3"},
    };
    std::string how;
    for (const auto& way : WAYS) {
        if ((found & way.bit) == 0) continue;
        how += (how.empty() ? "" : ", ") + std::string(way.how);
    }
    return how;
}

std::string failure_reason(const manual_file& file) {
    char reason[256];
    manual_failure_reason(&file, reason, sizeof reason);
    return reason;
}

// The catalogue as the reader takes it: pieces of at most 49 characters.
struct piece {
    std::string text;  // its line end stripped
    size_t line;       // the file's line it came from
};
struct long_line {
    size_t line;
    size_t length;
    size_t first_piece;
    size_t pieces;
};
struct catalogue_reading {
    std::vector<piece> pieces;  // up to the END line
    std::vector<long_line> long_lines;
    size_t last_line = 1;
    bool ended_by_data = false;  // no END line
    bool text_after_ctrl_z = false;
};

void read_catalogue(text_stream* stream, catalogue_reading* reading) {
    char buffer[CATALOGUE_LINE_LIMIT];
    size_t line = 1;
    size_t line_length = 0;
    size_t line_first_piece = 0;
    while (true) {
        bool got = text_stream_read_line(stream, buffer, sizeof buffer);
        if (!got) {
            reading->ended_by_data = true;
            break;
        }
        if (reading->pieces.size() % 2 == 0 && is_end_line(buffer)) break;
        size_t length = std::strlen(buffer);
        bool ended = length > 0 && buffer[length - 1] == '\n';
        if (line_length == 0) line_first_piece = reading->pieces.size();
        strip_newlines(buffer);
        reading->pieces.push_back({buffer, line});
        line_length += ended ? length - 1 : length;
        if (ended) {
            if (line_length > CATALOGUE_LINE_MAX) {
                reading->long_lines.push_back(
                    {line, line_length, line_first_piece, reading->pieces.size() - line_first_piece});
            }
            line++;
            line_length = 0;
        }
    }
    // The last line may have no line end.
    if (line_length > CATALOGUE_LINE_MAX) {
        reading->long_lines.push_back({line, line_length, line_first_piece, reading->pieces.size() - line_first_piece});
    }
    reading->last_line = line;
    reading->text_after_ctrl_z = reading->ended_by_data && stream->text_after_ctrl_z;
}

std::string piece_role(const catalogue_reading& reading, size_t index) {
    std::string role = (index % 2 == 0 ? "file name of " : "title of ") + chapter_label(index / 2);
    return role + " " + quoted(reading.pieces[index].text);
}

void check_long_lines(report* r, const std::string& path, const catalogue_reading& reading) {
    for (const long_line& cut : reading.long_lines) {
        std::string message = "line of " + std::to_string(cut.length) + " characters is over " +
                              std::to_string(CATALOGUE_LINE_MAX) +
                              ": the reader cuts it after the 49th and reads the rest as a line of its own: ";
        for (size_t i = 0; i < cut.pieces; ++i) {
            message += (i > 0 ? ", " : "") + piece_role(reading, cut.first_piece + i);
        }
        // One piece more per extra line read keeps the pairing when it is even.
        if ((cut.pieces - 1) % 2 == 1) message += "; every later name/title pair shifts by one line";
        add_to_catalogue(r, path, cut.line, LEVEL_WARNING, message);
    }
}

void check_catalogue_shape(report* r, const std::string& path, const catalogue_reading& reading) {
    size_t entries = (reading.pieces.size() + 1) / 2;
    if (reading.pieces.size() % 2 == 1 && entries <= static_cast<size_t>(MAX_CHAPTERS)) {
        const piece& name = reading.pieces.back();
        add_to_catalogue(r, path, name.line, LEVEL_WARNING,
                         "odd number of catalogue lines: the last file name, " + quoted(name.text) +
                             ", has no title line: the reader shows the file name as the title of " +
                             chapter_label(entries - 1));
    }
    if (entries > static_cast<size_t>(MAX_CHAPTERS)) {
        size_t ignored = entries - MAX_CHAPTERS;
        add_to_catalogue(r, path, reading.pieces[2 * MAX_CHAPTERS].line, LEVEL_WARNING,
                         std::to_string(ignored) + (ignored == 1 ? " entry" : " entries") +
                             " after the 15th: the reader ignores them and shows the first 15 chapters");
    }
    if (reading.text_after_ctrl_z) {
        add_to_catalogue(r, path, reading.last_line, LEVEL_WARNING,
                         "text after the Ctrl-Z byte: the reader stops reading the catalogue at the Ctrl-Z");
    }
}

// Findings on one chapter's text, as the viewer and the printer take it.
void check_chapter_text(report* r, const std::string& path, const char* text, bool text_after_ctrl_z) {
    const char* end = text + std::strlen(text);
    size_t line = 1;
    size_t shown = 0;
    const char* p = text;
    for (const char* lf; (lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) != nullptr;
         p = lf + 1, ++line) {
        size_t length = static_cast<size_t>(lf - p);
        if (length == 0) {
            shown++;
            add(r, path, line, LEVEL_NOTE,
                "empty line without a line code: the reader shows a blank row and prints six blanks");
            continue;
        }
        char code = p[0];
        size_t text_length = length - 1;
        if (code == LINE_PAGE_BREAK) {
            if (text_length > PAGE_LABEL_MAX) {
                add(r, path, line, LEVEL_WARNING,
                    "page label " + quoted(p + 1, text_length) + " is over 6 characters: the screen shows " +
                        quoted(p + 1, PAGE_LABEL_MAX));
            }
            continue;
        }
        if (code != LINE_HIDDEN) {
            shown++;
            if (text_length > SHOWN_TEXT_MAX) {
                add(r, path, line, LEVEL_WARNING,
                    "text of " + std::to_string(text_length) +
                        " characters is over 75: the screen shows the first 75; the printer gets it whole");
            }
        }
        if (code != LINE_HIDDEN && code != LINE_BRIGHT && code != LINE_ACCENT && code != ' ') {
            add(r, path, line, LEVEL_NOTE,
                "line code " + quoted(p, 1) +
                    " is not H, P, B, C or a blank: the reader shows a plain line, without its first character");
        }
        if (PRINTED_INDENT + text_length > PRINTED_COLUMNS_MAX) {
            add(r, path, line, LEVEL_WARNING,
                "printed line of " + std::to_string(PRINTED_INDENT + text_length) +
                    " columns is over 132: it wraps on paper");
        }
    }
    if (p < end) {
        add(r, path, line, LEVEL_WARNING,
            "text after the last line end: the reader drops " + quoted(p, static_cast<size_t>(end - p)));
    }
    if (text_after_ctrl_z) {
        add(r, path, line, LEVEL_WARNING,
            "text after the Ctrl-Z byte: the reader ignores everything from the Ctrl-Z on");
    }
    if (shown == 0) add(r, path, NO_LINE, LEVEL_WARNING, "no line is shown: the reader shows an empty page");
}

std::string chapter_who(size_t index, const piece& name) { return chapter_label(index) + " " + quoted(name.text); }

// How the reader will find the chapter, or why it cannot. True when it opens.
bool check_chapter_name(report* r, const std::string& catalogue_path, size_t index, const piece& name) {
    manual_file file;
    bool opened = manual_open(name.text.c_str(), &file);
    close_file(file.fd);
    if (!opened) {
        add_to_catalogue(r, catalogue_path, name.line, LEVEL_ERROR,
                         chapter_who(index, name) + " cannot be opened: " + failure_reason(file) +
                             ": the reader shows \"Cannot access chapter.\" and prints nothing for it");
    } else if (file.found != 0) {
        add_to_catalogue(r, catalogue_path, name.line, LEVEL_NOTE,
                         chapter_who(index, name) + " found as " + quoted(file.path, std::strlen(file.path)) + " (" +
                             how_found(file.found) + "): the reader opens that file");
    }
    return opened;
}

// Loads the chapter and checks its text, once per file.
void check_chapter(report* r, const std::string& catalogue_path, size_t index, const piece& name,
                   std::set<std::string>* checked) {
    chapter_file_facts facts;
    char* text = load_chapter_file(name.text.c_str(), &facts);
    if (text == nullptr) {
        char reason[256];
        chapter_load_failure(&facts, reason, sizeof reason);
        write_finding(r, {r->prefix + glyph_text(catalogue_path), name.line, LEVEL_ERROR,
                          chapter_who(index, name) + " cannot be loaded: " + std::string(reason) +
                              ": the reader shows \"Cannot access chapter.\""});
        return;
    }
    if (checked->insert(facts.file.path).second) {
        check_chapter_text(r, facts.file.path, text, facts.text_after_ctrl_z);
    }
    heap_free(text);
}

void check_catalogue(report* r) {
    manual_file file;
    text_stream stream;
    if (!text_stream_open(&stream, CATALOGUE_NAME, &file)) {
        add_to_catalogue(r, CATALOGUE_NAME, NO_LINE, LEVEL_ERROR,
                         std::string("the catalogue cannot be opened: ") + failure_reason(file) +
                             ": the reader stops with \"Cannot read manual information file\"");
        return;
    }
    std::string path = file.path;
    if (file.found != 0) {
        add_to_catalogue(r, path, NO_LINE, LEVEL_NOTE,
                         std::string("the catalogue ") + CATALOGUE_NAME + " found as " + quoted(path) + " (" +
                             how_found(file.found) + "): the reader opens that file");
    }
    catalogue_reading reading;
    read_catalogue(&stream, &reading);
    text_stream_close(&stream);
    if (stream.read_error != 0) {
        char reason[256];
        format_failure(reason, sizeof reason, nullptr, "read", stream.read_error);
        add_to_catalogue(r, path, reading.last_line, LEVEL_ERROR,
                         std::string("the catalogue cannot be read to its end: ") + reason +
                             ": the reader's list ends before this line");
    }
    check_long_lines(r, path, reading);
    check_catalogue_shape(r, path, reading);

    // Every name first, so that the catalogue's findings come out together and
    // in line order; then each chapter's text, read once.
    size_t entries = std::min((reading.pieces.size() + 1) / 2, static_cast<size_t>(MAX_CHAPTERS));
    std::vector<bool> opens(entries);
    for (size_t i = 0; i < entries; ++i) opens[i] = check_chapter_name(r, path, i, reading.pieces[2 * i]);
    for (const finding& f : r->catalogue) write_finding(r, f);
    r->catalogue.clear();
    std::set<std::string> checked;
    for (size_t i = 0; i < entries; ++i) {
        if (opens[i]) check_chapter(r, path, i, reading.pieces[2 * i], &checked);
    }
}

}  // namespace

int check_manual(const std::string& prefix, FILE* out) {
    report r;
    r.prefix = typed_text(prefix);
    r.out = out;
    check_catalogue(&r);
    for (const finding& f : r.catalogue) write_finding(&r, f);
    std::fprintf(out, "%zu errors, %zu warnings, %zu notes\n", r.counts[LEVEL_ERROR], r.counts[LEVEL_WARNING],
                 r.counts[LEVEL_NOTE]);
    return r.counts[LEVEL_ERROR] + r.counts[LEVEL_WARNING] > 0 ? 1 : 0;
}
