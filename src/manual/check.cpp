#include "manual/check.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <vector>

#include "manual/catalogue.h"
#include "manual/chapter_model.h"
#include "manual/chapter_text.h"
#include "manual/line_rules.h"
#include "manual/references.h"
#include "manual/text_file.h"
#include "pc/code_page.h"
#include "pc/code_page_guess.h"
#include "pc/locale_text.h"
#include "pc/printer_page.h"
#include "pc/failure.h"
#include "pc/on_scope_end.h"
#include "pc/words.h"
#include "platform/heap/heap.h"
#include "manual/manual_files.h"
#include "platform/system_calls/posix_files.h"

namespace {

// The values index LEVEL_NAMES and report's counts, so the three must keep the same order and
// size.
enum level : int { LEVEL_ERROR, LEVEL_WARNING, LEVEL_NOTE };
constexpr const char* LEVEL_NAMES[] = {"error", "warning", "note"};
// Lines are numbered from 1, which leaves 0 free; it also sorts such findings ahead of the
// numbered ones.
constexpr size_t NO_LINE = 0;

// What a finding is about; each file's findings are counted by kind.
enum finding_kind : int {
    KIND_CANNOT_OPEN,
    KIND_READ_ERROR,
    KIND_FOUND_AS,
    KIND_LONG_CATALOGUE_LINE,
    KIND_ODD_LINES,
    KIND_PAST_TABLE,
    KIND_CTRL_Z,
    KIND_BYTE_0,
    KIND_TAIL,
    KIND_LONG_TEXT,
    KIND_LONG_LABEL,
    KIND_WIDE_PRINT,
    KIND_CARRIAGE_RETURN,
    KIND_NOTHING_SHOWN,
    KIND_LINE_CODE,
    KIND_EMPTY_LINE,
    KIND_BROKEN_REFERENCE,
    KIND_NAME_TOO_LONG,
    KIND_CODE_PAGE,
    // Sizes the arrays in file_tally, so it must stay last.
    KIND_COUNT
};

struct finding {
    size_t line;  // NO_LINE where there is none
    int level;
    int kind;
    std::string message;
};

// The file whose findings are being written, with its findings of each kind.
struct file_tally {
    std::string path;  // in glyphs, as printed
    size_t of_kind[KIND_COUNT];
    // Set by add together with the count; begin_file does not reset it, so it means something only
    // for a kind whose count is above 0.
    int level_of_kind[KIND_COUNT];
};

struct report {
    std::string prefix;
    FILE* out;
    size_t counts[3] = {0, 0, 0};
    file_tally file;
    manual_pages pages;  // the labels the manual's pages carry, for its references
    int chapter = 0;     // the catalogue index of the chapter being checked
    bool guess_code_page = false;
    code_page_tally code_pages{};  // the first 64 KB of each chapter
};

// Starts the per-kind counts again at zero, so the limit on findings shown applies to each file
// separately.
void begin_file(report* r, const std::string& path) {
    r->file.path = r->prefix + locale_glyphs(path);
    std::fill(std::begin(r->file.of_kind), std::end(r->file.of_kind), 0);
}

// One line for each kind that had more than it showed.
void end_file(report* r) {
    for (int kind = 0; kind < KIND_COUNT; ++kind) {
        // The counts are unsigned: without the comparison, a kind that stayed under the limit
        // would wrap to a huge number.
        size_t more = r->file.of_kind[kind] > FINDINGS_OF_A_KIND_MAX ? r->file.of_kind[kind] - FINDINGS_OF_A_KIND_MAX
                                                                     : 0;
        if (more == 0) continue;
        std::fprintf(r->out, "%s: %s: ... and %zu more like this\n", r->file.path.c_str(),
                     LEVEL_NAMES[r->file.level_of_kind[kind]], more);
    }
}

// Counts before it decides whether to print, so findings held back by the limit still reach the
// summary, the exit value and the line end_file writes.
void add(report* r, const finding& f) {
    r->counts[f.level]++;
    size_t seen = ++r->file.of_kind[f.kind];
    r->file.level_of_kind[f.kind] = f.level;
    if (seen > FINDINGS_OF_A_KIND_MAX) return;
    // Gives "PATH:12: warning: ..." with a line number and "PATH: warning: ..." without one.
    std::string line = r->file.path + ":";
    if (f.line != NO_LINE) line += std::to_string(f.line) + ":";
    line += std::string(" ") + LEVEL_NAMES[f.level] + ": " + f.message + "\n";
    std::fputs(line.c_str(), r->out);
}

// Text from a file, quoted, in glyphs; long texts end in "...".
std::string quoted(const char* text, size_t length) {
    // Appended, not added: GCC 12 warns wrongly on "\"" + std::string at -O3.
    std::string out = "\"";
    // The limit is applied to the file's bytes, before they are turned into glyphs, so the printed
    // text may take more bytes than QUOTED_MAX.
    out += locale_glyphs(std::string_view(text, std::min(length, QUOTED_MAX)));
    out += length <= QUOTED_MAX ? "\"" : "...\"";
    return out;
}
std::string quoted(const char* text) { return quoted(text, std::strlen(text)); }

std::string chapter_label(size_t index) { return std::string("chapter ") + chapter_letter(static_cast<int>(index)); }

// What the reader shows for a chapter it cannot read, as a finding says it.
std::string reader_shows_cannot_access() { return std::string("the reader shows \"") + CANNOT_ACCESS_CHAPTER + "\""; }

std::string plural(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string how_found(int found) {
    static constexpr struct {
        int bit;
        const char* how;
    } WAYS[] = {
        {FOUND_BACKSLASH, "backslashes read as '/'"},
        {FOUND_CASE, "case ignored"},
        {FOUND_TRAILING, "trailing blanks and dots ignored"},
        {FOUND_DECODED, "the name on disk read as UTF-8"},
        {FOUND_DOS_83, "cut to 8.3"},
    };
    std::string how;
    for (const auto& way : WAYS) {
        if ((found & way.bit) == 0) continue;
        how += (how.empty() ? "" : ", ") + std::string(way.how);
    }
    return how;
}

std::string failure_reason(const manual_file& file) { return format_failure(manual_failure_reason(&file)).text; }

// The entries the reader takes: at most the table's 15.
size_t entries_read(const catalogue_reading& reading) {
    return std::min(entries_begun(reading), static_cast<size_t>(MAX_CHAPTERS));
}

// "file name of chapter C", "title of chapter C".
std::string piece_role_name(size_t index) {
    return (piece_is_file_name(index) ? "file name of " : "title of ") + chapter_label(entry_of_piece(index));
}

std::string piece_role(const catalogue_reading& reading, size_t index) {
    std::string role = piece_role_name(index);
    return role + " " + quoted(reading.pieces[index].text);
}

void check_long_lines(const catalogue_reading& reading, std::vector<finding>* found) {
    for (size_t i = 0; i < reading.long_line_count; ++i) {
        const catalogue_line& cut = reading.long_lines[i];
        std::string message = "line of " + std::to_string(cut.length) + " characters is over " +
                              std::to_string(CATALOGUE_LINE_MAX) +
                              ": the reader cuts it after the 49th and reads the rest as a line of its own: ";
        // Of the line's pieces, those that fall inside the table. The inner min keeps the
        // subtraction from going below zero for a line that begins past the table. A line of 5
        // pieces starting two places before TABLE_PIECES shows 2 and reports the other 3 as
        // ignored.
        size_t shown = std::min(cut.pieces, TABLE_PIECES - std::min(cut.first_piece, TABLE_PIECES));
        for (size_t j = 0; j < shown; ++j) message += (j > 0 ? ", " : "") + piece_role(reading, cut.first_piece + j);
        if (shown < cut.pieces) {
            message += (shown > 0 ? ", then " : "") + plural(cut.pieces - shown, "piece", "pieces") +
                       " past the 15th entry, which the reader ignores";
        }
        // One piece more per extra line read keeps the pairing when it is even.
        if ((cut.pieces - 1) % PIECES_PER_ENTRY != 0 && shown == cut.pieces) {
            // A line cut in 2 adds one piece, so each later file name is taken as a title; cut in
            // 3 it adds two and the pairs hold. Nothing is said when the line runs past the table,
            // as no pair after it is read.
            message += "; every later name/title pair shifts by one line";
        }
        found->push_back({cut.line, LEVEL_WARNING, KIND_LONG_CATALOGUE_LINE, message});
    }
}

// A byte 0 ends a piece's string early: the reader keeps what comes before it.
void check_catalogue_bytes_0(const catalogue_reading& reading, std::vector<finding>* found) {
    // Pieces past the table are left out here; check_catalogue_shape reports them as ignored
    // entries.
    size_t used = std::min(reading.piece_count, TABLE_PIECES);
    for (size_t i = 0; i < used; ++i) {
        const catalogue_piece& piece = reading.pieces[i];
        size_t kept = std::strlen(piece.text);
        // A piece that ends its line counts the line end in its length, which is taken off before
        // comparing. For "ab", a byte 0, "cd" and the line end, length is 6, characters 5 and kept
        // 2, so 3 characters are reported as dropped.
        size_t characters = piece.ends_line ? piece.length - 1 : piece.length;
        if (kept == characters) continue;
        found->push_back({piece.line, LEVEL_WARNING, KIND_BYTE_0,
                          "a byte 0 after " + plural(kept, "character", "characters") + ": the reader ends the " +
                              piece_role_name(i) + " there, as " + quoted(piece.text) + ", and drops the " +
                              plural(characters - kept, "character", "characters") + " from the byte 0 on"});
    }
}

void check_catalogue_shape(const catalogue_reading& reading, std::vector<finding>* found) {
    size_t entries = entries_begun(reading);
    // A nonzero remainder also means there is at least one piece, so piece_count - 1 below is a
    // valid index. Past the table the unpaired name belongs to an ignored entry and is not
    // reported.
    if (reading.piece_count % PIECES_PER_ENTRY != 0 && entries <= static_cast<size_t>(MAX_CHAPTERS)) {
        const catalogue_piece& name = reading.pieces[reading.piece_count - 1];
        found->push_back({name.line, LEVEL_WARNING, KIND_ODD_LINES,
                          "odd number of catalogue lines: the last file name, " + quoted(name.text) +
                              ", has no title line: the reader shows the file name as the title of " +
                              chapter_label(entries - 1)});
    }
    if (entries > static_cast<size_t>(MAX_CHAPTERS)) {
        size_t ignored = entries - MAX_CHAPTERS;
        // Indexes count from 0, so MAX_CHAPTERS is the first entry past the table, and the finding
        // points at its file name's line.
        found->push_back({entry_file_name(reading, MAX_CHAPTERS).line, LEVEL_WARNING, KIND_PAST_TABLE,
                          plural(ignored, "entry", "entries") +
                              " after the 15th: the reader ignores them and shows the first 15 chapters"});
    }
    if (reading.text_after_ctrl_z) {
        found->push_back({reading.stop_line, LEVEL_WARNING, KIND_CTRL_Z,
                          "text after the Ctrl-Z byte: the reader stops reading the catalogue at the Ctrl-Z"});
    }
}

// A line whose glyphs reach past WIDE_COLUMNS on paper (printed_columns, 0
// when they do not).
void warn_if_wrapping(report* r, size_t number, size_t printed_columns) {
    if (printed_columns == 0) return;
    add(r, {number, LEVEL_WARNING, KIND_WIDE_PRINT,
            "printed line of " + std::to_string(printed_columns) + " columns is over " +
                std::to_string(WIDE_COLUMNS) + ": it wraps on paper"});
}

// A word of a shown line that reads as a reference to a page no page carries.
void warn_of_broken_references(report* r, size_t number, const char* text, size_t length) {
    std::vector<reference> found;
    std::vector<broken_reference> broken;
    find_references(r->pages, r->chapter, text, length, &found, &broken);
    for (const broken_reference& b : broken) {
        add(r, {number, LEVEL_WARNING, KIND_BROKEN_REFERENCE,
                "reference to page " + locale_glyphs(std::string_view(text + b.begin, b.end - b.begin)) +
                    ", which no page carries"});
    }
}

// The findings of a loaded chapter's lines; text is its chapter_text, length
// how much of it was read.
void check_chapter_lines(report* r, chapter_model& chapter, const char* text, size_t length,
                         const chapter_file_facts& facts) {
    printed_columns_reading paper;
    printed_columns_start(&paper, &chapter);
    // The CRs the text holds are those text mode kept: where it kept none, none is looked for.
    const bool has_returns = facts.lone_crs > 0;
    byte_finder returns;
    byte_finder_start(&returns, has_returns ? text : text + length, text + length, '\r');
    const size_t line_count = chapter.line_count;
    size_t line = 0;
    size_t shown = 0;
    const char* after_lines = text;
    for (; line < line_count; ++line) {
        const char* code = chapter.line_table[line];
        size_t number = line + 1;
        size_t text_length = chapter_line_size(&chapter, line);
        after_lines = code + text_length + 1;
        size_t printed_columns = printed_columns_of_wrapping(&paper, line, code, text_length);
        if (text_length == 0) {
            shown++;
            add(r, {number, LEVEL_NOTE, KIND_EMPTY_LINE,
                    "empty line without a line code: the reader shows a blank row and prints six blanks"});
            // Its six blanks wrap too when a line before carried its column on.
            warn_if_wrapping(r, number, printed_columns);
            continue;
        }
        text_length--;
        line_kind kind = chapter_line_kind(&chapter, line);
        if (kind == LINE_KIND_PAGE_BREAK) {
            shown++;
            const char* label = chapter_line_text(&chapter, line);
            if (text_length > PAGE_LABEL_MAX) {
                add(r, {number, LEVEL_WARNING, KIND_LONG_LABEL,
                        "page label " + quoted(label) + " is over " + std::to_string(PAGE_LABEL_MAX) +
                            " characters: the screen shows " + quoted(label, PAGE_LABEL_MAX)});
            }
            continue;
        }
        if (kind != LINE_KIND_HIDDEN) {
            shown++;
            // A lone CR (a file converted to DOS twice: text CR CR LF) sends the
            // screen back to the row's start.
            const char* shown_text = chapter_line_text(&chapter, line);
            const char* cr =
                has_returns ? byte_finder_in(&returns, shown_text, shown_text + std::min(text_length, SHOWN_TEXT_MAX))
                            : nullptr;
            if (cr != nullptr) {
                size_t column = static_cast<size_t>(cr - code) + 1;
                add(r, {number, LEVEL_WARNING, KIND_CARRIAGE_RETURN,
                        "carriage return at column " + std::to_string(column) +
                            ": the screen shows only what follows it, from the row's start (a blank row when "
                            "nothing does); on paper what follows overprints the line"});
            }
            if (text_length > SHOWN_TEXT_MAX) {
                add(r, {number, LEVEL_WARNING, KIND_LONG_TEXT,
                        "text of " + std::to_string(text_length) + " characters is over " +
                            std::to_string(SHOWN_TEXT_MAX) + ": the screen shows the first " +
                            std::to_string(SHOWN_TEXT_MAX) + "; the printer gets it whole"});
            }
        }
        if (kind != LINE_KIND_HIDDEN) warn_of_broken_references(r, number, chapter_line_text(&chapter, line), text_length);
        if (kind == LINE_KIND_PLAIN && !is_usual_line_code(code[0])) {
            add(r, {number, LEVEL_NOTE, KIND_LINE_CODE,
                    "line code " + quoted(code, 1) +
                        " is not H, P, B, C or a blank: the reader shows a plain line, without its first character"});
        }
        warn_if_wrapping(r, number, printed_columns);
    }
    size_t next = line + 1;
    const char* end = text + length;
    if (length < facts.delivered) {
        // The text ends at the byte 0, inside the line after the last one read.
        size_t column = static_cast<size_t>(end - after_lines) + 1;
        size_t later = count_line_feeds(end, facts.delivered - length);
        if (later > 0) later--;
        add(r, {next, LEVEL_WARNING, KIND_BYTE_0,
                "a byte 0 at column " + std::to_string(column) +
                    ": the reader's text of the chapter ends there: it drops this line" +
                    (later > 0 ? " and the " + plural(later, "line", "lines") + " after it" : std::string())});
    } else if (after_lines < end) {
        add(r, {next, LEVEL_WARNING, KIND_TAIL,
                "text after the last line end: the reader drops " +
                    quoted(after_lines, static_cast<size_t>(end - after_lines))});
    }
    if (facts.text_after_ctrl_z) {
        add(r, {next, LEVEL_WARNING, KIND_CTRL_Z,
                "text after the Ctrl-Z byte: the reader ignores everything from the Ctrl-Z on"});
    }
    if (shown == 0) add(r, {NO_LINE, LEVEL_WARNING, KIND_NOTHING_SHOWN, "no line is shown: the reader shows an empty page"});
}

std::string chapter_who(size_t index, const catalogue_piece& name) {
    return chapter_label(index) + " " + quoted(name.text);
}

// How the reader will find the chapter, or why it cannot; the file stays open
// in *file for reading it once.
void check_chapter_name(size_t index, const catalogue_piece& name, manual_file* file, std::vector<finding>* found) {
    if (!manual_open(name.text, file)) {
        found->push_back({name.line, LEVEL_ERROR, KIND_CANNOT_OPEN,
                          chapter_who(index, name) + " cannot be opened: " + failure_reason(*file) +
                              ": " + reader_shows_cannot_access() + " and prints nothing for it"});
    } else if (file->found != 0) {
        found->push_back({name.line, LEVEL_NOTE, KIND_FOUND_AS,
                          chapter_who(index, name) + " found as " + quoted(dos_path_in_page(*file).c_str()) + " (" +
                              how_found(file->found) + "): the reader opens that file"});
    }
}

// A chapter's file, read once before any chapter is checked, so that the
// labels of every page are known when a chapter's references are.
struct read_chapter {
    bool opened = false;      // its name opened a file, read here
    bool again = false;       // its file was read for an entry before
    char* text = nullptr;     // null when it could not be read
    chapter_file_facts facts{};
    size_t length = 0;        // of the text, which ends at the first byte 0
    chapter_model model{};    // over the text, once the text is read
    bool modelled = false;    // else there was no memory for the line table
};

// The chapters read, given back however the check ends.
struct read_chapters {
    std::vector<read_chapter> of_entry;
    ~read_chapters() {
        for (read_chapter& chapter : of_entry) {
            if (chapter.modelled) {
                chapter_free(&chapter.model);
            } else if (chapter.text != nullptr) {
                heap_free(chapter.text);
            }
        }
    }
};

// Reads an opened chapter, once per file: the entry that names a file read
// already is "again" and carries the first one's pages.
void read_for_check(read_chapter* chapter, manual_file* file, std::set<std::string>* checked) {
    if (!checked->insert(file->path).second) {
        manual_file_close(file);
        chapter->again = true;
        return;
    }
    chapter->opened = true;
    chapter->text = read_chapter_text(file, &chapter->facts);  // which closes the file
    if (chapter->text == nullptr) return;
    chapter->length = std::strlen(chapter->text);
    chapter->modelled = chapter_from_text(&chapter->model, chapter->text);
}

// The findings on one chapter's text, as the viewer and the printer take it:
// the chapter model over the text, which ends at the first byte 0.
void check_chapter(report* r, const std::string& catalogue_path, size_t index, const catalogue_piece& name,
                   const manual_file& file, read_chapter* chapter) {
    if (chapter->text == nullptr) {
        failure_text reason = format_failure(chapter_load_failure(&file, &chapter->facts));
        begin_file(r, catalogue_path);
        add(r, {name.line, LEVEL_ERROR, KIND_CANNOT_OPEN,
                chapter_who(index, name) + " cannot be loaded: " + reason.text +
                    ": " + reader_shows_cannot_access()});
        end_file(r);
        return;
    }
    if (r->guess_code_page) {
        code_page_tally_add(&r->code_pages, chapter->text, std::min(chapter->length, CODE_PAGE_GUESS_BYTES));
    }
    begin_file(r, dos_path_in_page(file));
    if (!chapter->modelled) {
        add(r, {NO_LINE, LEVEL_ERROR, KIND_CANNOT_OPEN, "out of memory: " + reader_shows_cannot_access()});
    } else {
        check_chapter_lines(r, chapter->model, chapter->text, chapter->length, chapter->facts);
    }
    end_file(r);
}

// The note for a manual whose text reads as letters in another code page.
void note_code_page(report* r, const std::string& catalogue_path) {
    if (!r->guess_code_page) return;
    int guessed = code_page_guessed(r->code_pages);
    if (guessed == 0) return;
    std::string number = std::to_string(guessed);
    begin_file(r, catalogue_path);
    add(r, {NO_LINE, LEVEL_NOTE, KIND_CODE_PAGE,
            "text looks like code page " + number + " (" + code_page_numbered(guessed).name + "): try --codepage " +
                number});
    end_file(r);
}

// The catalogue's own findings, in line order; the chapters stay open in files.
void check_catalogue_file(const catalogue_reading& reading, std::vector<manual_file>* files,
                          std::vector<finding>* found) {
    check_long_lines(reading, found);
    check_catalogue_bytes_0(reading, found);
    check_catalogue_shape(reading, found);
    // Opens every entry the reader takes, so all the chapter files that can be opened are held
    // open together until check_chapter reads them.
    for (size_t i = 0; i < files->size(); ++i) check_chapter_name(i, entry_file_name(reading, i), &(*files)[i], found);
    // Findings on the same line keep the order in which the checks made them. Those the caller put
    // in found beforehand are sorted in with the rest.
    std::stable_sort(found->begin(), found->end(), [](const finding& a, const finding& b) { return a.line < b.line; });
}

void check_catalogue(report* r, manual_file* catalogue) {
    manual_file& file = *catalogue;
    text_stream stream;
    if (!text_stream_open(&stream, CATALOGUE_NAME, &file)) {
        begin_file(r, CATALOGUE_NAME);
        add(r, {NO_LINE, LEVEL_ERROR, KIND_CANNOT_OPEN,
                std::string("the catalogue cannot be opened: ") + failure_reason(file) +
                    ": the reader stops with \"Cannot read manual information file\""});
        end_file(r);
        return;
    }
    catalogue_reading reading;
    {
        // The run may end for want of memory: the file is not left open.
        on_scope_end closed{[&] { text_stream_close(&stream); }};
        read_catalogue(&stream, &reading, true);
    }
    std::vector<manual_file> chapters(entries_read(reading));
    for (manual_file& chapter : chapters) chapter.member = nullptr;  // none open yet
    std::vector<finding> found;
    if (file.found != 0) {
        found.push_back({NO_LINE, LEVEL_NOTE, KIND_FOUND_AS,
                         std::string("the catalogue ") + CATALOGUE_NAME + " found as " + quoted(file.path) + " (" +
                             how_found(file.found) + "): the reader opens that file"});
    }
    if (failure_known(reading.read_failed)) {
        failure_text reason = format_failure(reading.read_failed);
        found.push_back({reading.stop_line, LEVEL_ERROR, KIND_READ_ERROR,
                         std::string("the catalogue cannot be read to its end: ") + reason.text +
                             ": the reader's list ends before this line"});
    }
    // Out of memory on the way: the chapters' files still open are closed, the run ends.
    on_scope_end closed{[&] {
        for (manual_file& chapter : chapters) manual_file_close(&chapter);
    }};
    check_catalogue_file(reading, &chapters, &found);
    begin_file(r, file.path);
    for (const finding& f : found) add(r, f);
    end_file(r);
    // Then each chapter's text, read once, from the file its name opened;
    // the pages of all are known before the first is checked.
    read_chapters texts;
    texts.of_entry.resize(chapters.size());
    std::set<std::string> checked;
    for (size_t i = 0; i < chapters.size(); ++i) {
        if (chapters[i].member != nullptr) read_for_check(&texts.of_entry[i], &chapters[i], &checked);
    }
    for (size_t i = 0; i < chapters.size(); ++i) {
        const read_chapter* pages_of = &texts.of_entry[i];
        for (size_t first = 0; pages_of->again && first < i; ++first) {
            if (std::strcmp(chapters[first].path, chapters[i].path) == 0 && !texts.of_entry[first].again) pages_of = &texts.of_entry[first];
        }
        manual_pages_add(&r->pages, entry_title(reading, i).text, pages_of->modelled ? &pages_of->model : nullptr);
    }
    for (size_t i = 0; i < chapters.size(); ++i) {
        r->chapter = static_cast<int>(i);
        read_chapter& chapter = texts.of_entry[i];
        if (!chapter.opened) continue;
        check_chapter(r, file.path, i, entry_file_name(reading, i), chapters[i], &chapter);
    }
    note_code_page(r, file.path);
}

}  // namespace

// For 1, 0 and 2 this gives "1 error, 0 warnings, 2 notes".
std::string check_summary(size_t errors, size_t warnings, size_t notes) {
    return plural(errors, "error", "errors") + ", " + plural(warnings, "warning", "warnings") + ", " +
           plural(notes, "note", "notes");
}

bool check_manual(const std::string& prefix, FILE* out, manual_file* catalogue, bool guess_code_page) {
    report r;
    r.guess_code_page = guess_code_page;
    r.prefix = locale_typed(prefix);
    r.out = out;
    manual_file local;
    check_catalogue(&r, catalogue != nullptr ? catalogue : &local);
    // Members of the archive no name led to, said of the archive itself.
    const manual_archive& archive = manual_dir_archive();
    size_t too_long = manual_dir_names_too_long();
    if (too_long > 0) {
        begin_file(&r, "");
        r.file.path = locale_typed(archive.archive);
        add(&r, {NO_LINE, LEVEL_NOTE, KIND_NAME_TOO_LONG,
                 plural(too_long, "member cannot", "members cannot") + " be read: name too long"});
        end_file(&r);
    }
    std::fputs((check_summary(r.counts[LEVEL_ERROR], r.counts[LEVEL_WARNING], r.counts[LEVEL_NOTE]) + "\n").c_str(),
               out);
    return r.counts[LEVEL_ERROR] + r.counts[LEVEL_WARNING] == 0;
}
