#include "pdf/pdf_render.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <fontconfig/fontconfig.h>
#include <new>
#include <paper.h>
#include <string>
#include <unordered_set>
#include <vector>

#include "pc/code_page.h"
#include "pc/glyph_text.h"
#include "pc/on_scope_end.h"
#include "pc/printer_page.h"
#include "pc/words.h"
#include "pdf/pdf_opening.h"

namespace {

constexpr double POINTS_PER_INCH = 72;
constexpr double LINE_PITCH = POINTS_PER_INCH / 6;
constexpr double NARROW_PITCH = POINTS_PER_INCH / 10;
constexpr double PAGE_WIDTH = NARROW_COLUMNS * NARROW_PITCH;  // 8 inches of text
constexpr double PAGE_HEIGHT = PAGE_LINES * LINE_PITCH;       // 11 inches
constexpr double MARGIN = POINTS_PER_INCH / 4;
constexpr double A4_WIDTH = 595.2756;
constexpr double A4_HEIGHT = 841.8898;
// Italic is the upright face leaned by this much (x per unit of height).
constexpr double ITALIC_SLANT = 0.2;
constexpr double UNDERLINE_BELOW_BASELINE = 1.2;
constexpr double UNDERLINE_THICKNESS = 0.7;
// The title of a document that holds several printouts.
constexpr char CREATOR[] = "tarvix-manual " TARVIX_VERSION;
constexpr char OUT_OF_MEMORY[] = "out of memory";
// cairo writes the digits that end a label as a page number of its own (an
// int, the zeros before it kept in the prefix): longer than this it would not
// come back as written.
constexpr size_t LONGEST_LABEL_NUMBER = 9;

enum face_index { REGULAR, BOLD, FACE_COUNT };
constexpr int FONT_WEIGHTS[FACE_COUNT] = {FC_WEIGHT_REGULAR, FC_WEIGHT_BOLD};

struct font_set {
    bool loaded = false;
    FcConfig* config = nullptr;
    FcPattern* matched[FACE_COUNT] = {};
    cairo_font_face_t* faces[FACE_COUNT] = {};
    unsigned long glyph_of[FACE_COUNT][256] = {};
    double advance_per_em = 0.6;  // of the upright face
    double ascent_per_em = 0.93;
    double descent_per_em = 0.24;
};

font_set fonts;

bool family_is(FcPattern* pattern, const char* family) {
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        if (std::strcmp(reinterpret_cast<const char*>(name), family) == 0) return true;
    }
    return false;
}

FcPattern* match_face(int weight) {
    FcPattern* wanted = FcPatternCreate();
    if (wanted == nullptr) return nullptr;
    FcPatternAddString(wanted, FC_FAMILY, reinterpret_cast<const FcChar8*>(PDF_FONT_FAMILY));
    FcPatternAddInteger(wanted, FC_WEIGHT, weight);
    FcPatternAddInteger(wanted, FC_SLANT, FC_SLANT_ROMAN);
    FcConfigSubstitute(fonts.config, wanted, FcMatchPattern);
    FcDefaultSubstitute(wanted);
    FcResult result;
    FcPattern* matched = FcFontMatch(fonts.config, wanted, &result);
    FcPatternDestroy(wanted);
    // fontconfig always offers something; only the family itself will do.
    if (matched != nullptr && !family_is(matched, PDF_FONT_FAMILY)) {
        FcPatternDestroy(matched);
        return nullptr;
    }
    return matched;
}

// Glyph indices of every byte's glyph, and the upright face's metrics per em.
bool measure_face(face_index face) {
    cairo_matrix_t unit;
    cairo_matrix_init_identity(&unit);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_scaled_font_t* scaled = cairo_scaled_font_create(fonts.faces[face], &unit, &unit, options);
    cairo_font_options_destroy(options);
    bool ok = cairo_scaled_font_status(scaled) == CAIRO_STATUS_SUCCESS;
    for (int byte = 0; ok && byte < 256; ++byte) {
        char utf8[4];
        size_t length = page_glyph_utf8(static_cast<unsigned char>(byte), utf8);
        cairo_glyph_t* glyphs = nullptr;
        int glyph_count = 0;
        ok = cairo_scaled_font_text_to_glyphs(scaled, 0, 0, utf8, static_cast<int>(length), &glyphs, &glyph_count,
                                              nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS &&
             glyph_count == 1;
        if (ok) fonts.glyph_of[face][byte] = glyphs[0].index;
        cairo_glyph_free(glyphs);
    }
    if (ok && face == REGULAR) {
        cairo_text_extents_t text;
        cairo_scaled_font_text_extents(scaled, "M", &text);
        cairo_font_extents_t font;
        cairo_scaled_font_extents(scaled, &font);
        fonts.advance_per_em = text.x_advance;
        fonts.ascent_per_em = font.ascent;
        fonts.descent_per_em = font.descent;
        ok = text.x_advance > 0;
    }
    cairo_scaled_font_destroy(scaled);
    return ok;
}

bool load_fonts() {
    if (fonts.loaded) return true;
    pdf_release_fonts();
    fonts.config = FcInitLoadConfigAndFonts();
    if (fonts.config == nullptr) return false;
    for (int face = REGULAR; face < FACE_COUNT; ++face) {
        fonts.matched[face] = match_face(FONT_WEIGHTS[face]);
        if (fonts.matched[face] == nullptr) return false;
        fonts.faces[face] = cairo_ft_font_face_create_for_pattern(fonts.matched[face]);
        if (cairo_font_face_status(fonts.faces[face]) != CAIRO_STATUS_SUCCESS) return false;
        if (!measure_face(static_cast<face_index>(face))) return false;
    }
    fonts.loaded = true;
    return true;
}

// The font of one printout: glyphs condensed to its column pitch, never taller.
// Given back however the drawing ends, out of memory too.
struct printout_fonts {
    cairo_scaled_font_t* scaled[FACE_COUNT][2] = {};  // [face][italic]
    double pitch = 0;
    double baseline = 0;  // below the top of a line
    printout_fonts() = default;
    printout_fonts(const printout_fonts&) = delete;
    printout_fonts& operator=(const printout_fonts&) = delete;
    ~printout_fonts() {
        for (auto& face : scaled) {
            for (cairo_scaled_font_t* one : face) cairo_scaled_font_destroy(one);
        }
    }
};

bool make_printout_fonts(int columns, printout_fonts* out) {
    out->pitch = PAGE_WIDTH / columns;
    double height = NARROW_PITCH / fonts.advance_per_em;
    double width = out->pitch / fonts.advance_per_em;
    // The glyph box sits centred on its line, so box drawing joins above and below.
    out->baseline = LINE_PITCH / 2 + height * (fonts.ascent_per_em - fonts.descent_per_em) / 2;
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    bool ok = true;
    for (int face = REGULAR; face < FACE_COUNT; ++face) {
        for (int italic = 0; italic < 2; ++italic) {
            cairo_matrix_t matrix;
            cairo_matrix_init(&matrix, width, 0, italic ? -ITALIC_SLANT * height : 0, height, 0, 0);
            out->scaled[face][italic] = cairo_scaled_font_create(fonts.faces[face], &matrix, &identity, options);
            ok = ok && cairo_scaled_font_status(out->scaled[face][italic]) == CAIRO_STATUS_SUCCESS;
        }
    }
    cairo_font_options_destroy(options);
    return ok;
}

// Glyphs of one line in one face, drawn with one call.
struct glyph_run {
    std::vector<cairo_glyph_t> glyphs;
    std::vector<cairo_text_cluster_t> clusters;
    std::string text;
    int face = REGULAR;
    bool italic = false;
};

void draw_run(cairo_t* cr, const printout_fonts& printout, glyph_run* run) {
    if (run->glyphs.empty()) return;
    cairo_set_scaled_font(cr, printout.scaled[run->face][run->italic ? 1 : 0]);
    cairo_show_text_glyphs(cr, run->text.data(), static_cast<int>(run->text.size()), run->glyphs.data(),
                           static_cast<int>(run->glyphs.size()), run->clusters.data(),
                           static_cast<int>(run->clusters.size()), static_cast<cairo_text_cluster_flags_t>(0));
    run->glyphs.clear();
    run->clusters.clear();
    run->text.clear();
}

bool is_blank(unsigned char byte) { return byte == 0x00 || byte == ' '; }

void add_glyph(glyph_run* run, const placed_glyph& glyph, const printout_fonts& printout) {
    char utf8[4];
    size_t length = page_glyph_utf8(glyph.byte, utf8);
    double x = glyph.column * printout.pitch;
    double y = glyph.line * LINE_PITCH + printout.baseline;
    run->glyphs.push_back({fonts.glyph_of[run->face][glyph.byte], x, y});
    run->clusters.push_back({static_cast<int>(length), 1});
    run->text.append(utf8, length);
}

void underline_cell(cairo_t* cr, const placed_glyph& glyph, const printout_fonts& printout) {
    double y = glyph.line * LINE_PITCH + printout.baseline + UNDERLINE_BELOW_BASELINE;
    cairo_rectangle(cr, glyph.column * printout.pitch, y - UNDERLINE_THICKNESS / 2, printout.pitch,
                    UNDERLINE_THICKNESS);
}

// The page's own coordinates: points of the 8 by 11 inch page of the printer,
// scaled uniformly into the paper's margins and centred.
void place_page(cairo_t* cr, const paper_size& paper) {
    double scale_x = (paper.width - 2 * MARGIN) / PAGE_WIDTH;
    double scale_y = (paper.height - 2 * MARGIN) / PAGE_HEIGHT;
    double scale = scale_x < scale_y ? scale_x : scale_y;
    cairo_identity_matrix(cr);
    cairo_translate(cr, (paper.width - PAGE_WIDTH * scale) / 2, (paper.height - PAGE_HEIGHT * scale) / 2);
    cairo_scale(cr, scale, scale);
}

// A named place of the document: the top of a sheet.
struct sheet_destination {
    size_t sheet;
    std::string name;
};
// Cells of one line of a sheet that link to a destination.
struct link_cells {
    size_t sheet;
    int line;
    int first_column;
    int end_column;
    std::string name;
};

// What a printout's marks make of its sheets (numbered from 0 within it).
struct printout_navigation {
    std::vector<std::string> sheet_labels;  // code page 437; empty: the sheet keeps its plain number
    std::vector<size_t> chapter_sheets;     // one per chapter mark, in mark order
    std::vector<sheet_destination> destinations;  // by sheet
    std::vector<link_cells> links;                // by sheet
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A label the page keeps: not empty, and its closing number one cairo carries.
bool label_is_kept(const char* label) {
    size_t length = std::strlen(label);
    if (length == 0) return false;
    size_t number = length;
    while (number > 0 && is_digit(label[number - 1])) number--;
    while (number < length && label[number] == '0') number++;
    return length - number <= LONGEST_LABEL_NUMBER;
}

size_t next_chapter_offset(const pdf_printout& printout, size_t after_mark) {
    for (size_t m = after_mark + 1; m < printout.mark_count; ++m) {
        if (printout.marks[m].kind == PDF_MARK_CHAPTER) return printout.marks[m].offset;
    }
    return printout.count;
}

// Every sheet of a manual page (the first and those it ran on to past 66
// lines) gets the label of the page-break line whose form feed closes it; a
// chapter points at the sheet of its first placed byte, or at the printout's
// last sheet when it placed none.
printout_navigation navigate(const pdf_printout& printout, size_t pages) {
    printout_navigation navigation;
    navigation.sheet_labels.resize(pages);
    page_reader reader;
    page_reader_start(&reader, printout.bytes, printout.count);
    placed_glyph glyph;
    for (size_t m = 0; m < printout.mark_count; ++m) {
        const pdf_mark& mark = printout.marks[m];
        // Everything before the mark is read: the reader stands where its byte lands.
        while (page_reader_next_before(&reader, mark.offset, &glyph)) {}
        if (mark.kind == PDF_MARK_PAGE_BREAK) {
            // A sheet just reached by running past line 66 holds nothing yet: the form feed ends the one before.
            size_t last = reader.fresh_by_overflow && reader.page > reader.manual_page_sheet ? reader.page - 1 : reader.page;
            for (size_t sheet = reader.manual_page_sheet; sheet <= last && sheet < pages; ++sheet) {
                if (label_is_kept(mark.text)) navigation.sheet_labels[sheet] = mark.text;
            }
            if (mark.name[0] != '\0' && reader.manual_page_sheet < pages) {
                navigation.destinations.push_back({reader.manual_page_sheet, mark.name});
            }
        } else if (mark.kind == PDF_MARK_CHAPTER) {
            page_reader ahead = reader;
            bool placed = page_reader_next_before(&ahead, next_chapter_offset(printout, m), &glyph);
            navigation.chapter_sheets.push_back(placed ? glyph.page : pages - 1);
            if (mark.name[0] != '\0') navigation.destinations.push_back({navigation.chapter_sheets.back(), mark.name});
        } else if (mark.kind == PDF_MARK_LINK && mark.name[0] != '\0') {
            // The cells its bytes reach, a piece for each line they are on.
            page_reader ahead = reader;
            while (page_reader_next_before(&ahead, mark.end, &glyph) && glyph.page < pages) {
                std::vector<link_cells>& links = navigation.links;
                bool goes_on = !links.empty() && links.back().sheet == glyph.page && links.back().line == glyph.line &&
                               links.back().end_column == glyph.column && links.back().name == mark.name;
                if (goes_on) {
                    links.back().end_column++;
                } else {
                    links.push_back({glyph.page, glyph.line, glyph.column, glyph.column + 1, mark.name});
                }
            }
        }
    }
    std::stable_sort(navigation.destinations.begin(), navigation.destinations.end(),
                     [](const sheet_destination& a, const sheet_destination& b) { return a.sheet < b.sheet; });
    std::stable_sort(navigation.links.begin(), navigation.links.end(),
                     [](const link_cells& a, const link_cells& b) { return a.sheet < b.sheet; });
    return navigation;
}

void start_sheet(cairo_t* cr, const paper_size& paper, const printout_navigation& navigation, size_t sheet) {
    place_page(cr, paper);
    const std::string& label = navigation.sheet_labels[sheet];
    if (!label.empty()) cairo_pdf_surface_set_page_label(cairo_get_target(cr), glyph_text(label).c_str());
}

// The document's named places and links: a name is given once (the first
// printout that has it keeps it), and a link leads only to a name the
// document has.
struct document_names {
    std::unordered_set<std::string> given;    // by the printouts drawn so far
    std::unordered_set<std::string> coming;   // by the printout being drawn, on its pages
    size_t next_destination = 0;  // of the printout being drawn
    size_t next_link = 0;
};

void begin_names(document_names* names, const printout_navigation& navigation, size_t pages) {
    names->coming.clear();
    for (const sheet_destination& destination : navigation.destinations) {
        if (destination.sheet < pages) names->coming.insert(destination.name);
    }
    names->next_destination = 0;
    names->next_link = 0;
}

// A number as cairo's attributes read it, whatever the locale.
std::string attribute_number(double value) {
    char text[32];
    auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    return std::string(text, written.ptr);
}

// The sheet's named places, at its top.
void add_destinations(cairo_t* cr, const printout_navigation& navigation, size_t sheet, document_names* names) {
    const std::vector<sheet_destination>& destinations = navigation.destinations;
    for (size_t& i = names->next_destination; i < destinations.size() && destinations[i].sheet <= sheet; ++i) {
        if (destinations[i].sheet < sheet || !names->given.insert(destinations[i].name).second) continue;
        cairo_tag_begin(cr, CAIRO_TAG_DEST, ("name='" + destinations[i].name + "'").c_str());
        cairo_tag_end(cr, CAIRO_TAG_DEST);
    }
}

// The sheet's links, over the cells of their text: nothing is drawn for them.
void add_links(cairo_t* cr, const printout_navigation& navigation, const printout_fonts& printout, size_t sheet,
               document_names* names) {
    const std::vector<link_cells>& links = navigation.links;
    for (size_t& i = names->next_link; i < links.size() && links[i].sheet <= sheet; ++i) {
        const link_cells& link = links[i];
        if (link.sheet < sheet || (names->coming.count(link.name) == 0 && names->given.count(link.name) == 0)) continue;
        // cairo takes the rectangle in the page's own points, from its top left.
        double x0 = link.first_column * printout.pitch;
        double y0 = link.line * LINE_PITCH;
        double x1 = link.end_column * printout.pitch;
        double y1 = y0 + LINE_PITCH;
        cairo_user_to_device(cr, &x0, &y0);
        cairo_user_to_device(cr, &x1, &y1);
        std::string attributes = "rect=[" + attribute_number(std::min(x0, x1)) + " " + attribute_number(std::min(y0, y1)) +
                                 " " + attribute_number(std::abs(x1 - x0)) + " " + attribute_number(std::abs(y1 - y0)) +
                                 "] dest='" + link.name + "'";
        cairo_tag_begin(cr, CAIRO_TAG_LINK, attributes.c_str());
        cairo_tag_end(cr, CAIRO_TAG_LINK);
    }
}

// cairo hands its bytes over a few at a time: they are gathered into writes
// of this many.
constexpr size_t GATHERED_BYTES = 64 * 1024;

struct pdf_output {
    pdf_render_request* request;
    bool failed;  // a write was refused: nothing more is written
    pdf_tail tail;  // what the update for the PDF's opening reads
    bool out_of_memory;  // the PDF cannot be made: nothing more is written
    size_t gathered_count;
    unsigned char gathered[GATHERED_BYTES];
};

// The bytes gathered so far, to the caller's write.
void flush_output(pdf_output* output) {
    if (output->gathered_count == 0 || output->failed || output->out_of_memory) return;
    if (output->request->write(output->request->context, output->gathered, output->gathered_count) == 0) {
        output->failed = true;
    }
    output->gathered_count = 0;
}

// Underlines are filled per page, after its text. Each page is finished as
// soon as the next one begins, so that cairo writes it out then. After each
// page of a printout that asks (request non-null), go_on may end it there.
// Glyphs past the printout's last page are left out. Returns the pages drawn.
size_t draw_printout(cairo_t* cr, const pdf_printout& source, const paper_size& paper,
                     const printout_navigation& navigation, document_names* names, const pdf_output& output,
                     pdf_render_request* asking) {
    printout_fonts printout;
    if (!make_printout_fonts(source.columns, &printout)) return 0;
    begin_names(names, navigation, source.pages);
    page_reader reader;
    page_reader_start(&reader, source.bytes, source.count);
    glyph_run run;
    placed_glyph glyph;
    bool placed = page_reader_next(&reader, &glyph);
    for (size_t page = 0; page < source.pages; ++page) {
        start_sheet(cr, paper, navigation, page);
        add_destinations(cr, navigation, page, names);
        int line = -1;
        for (; placed && glyph.page == page; placed = page_reader_next(&reader, &glyph)) {
            int face = glyph.modes.bold || glyph.modes.double_strike ? BOLD : REGULAR;
            if (glyph.line != line || face != run.face || glyph.modes.italic != run.italic) {
                draw_run(cr, printout, &run);
                run.face = face;
                run.italic = glyph.modes.italic;
                line = glyph.line;
            }
            if (glyph.modes.underline) underline_cell(cr, glyph, printout);
            if (!is_blank(glyph.byte)) add_glyph(&run, glyph, printout);
        }
        draw_run(cr, printout, &run);
        cairo_fill(cr);
        add_links(cr, navigation, printout, page, names);
        cairo_show_page(cr);
        if (output.failed || output.out_of_memory) return page + 1;
        // The last page is asked about too: an Esc during it is answered, not
        // left for the screen after.
        if (asking != nullptr && asking->go_on(asking->context, page + 1) == 0) return page + 1;
    }
    return source.pages;
}

std::string page_link(size_t page_from_0) { return "page=" + std::to_string(page_from_0 + 1); }

// One entry per printout when there are several, under it (or at the top) one
// per chapter: "C. Getting started".
void add_outline(cairo_surface_t* surface, const pdf_printout& printout, size_t first_page, size_t pages,
                 const printout_navigation& navigation, bool several) {
    int parent = CAIRO_PDF_OUTLINE_ROOT;
    if (several) {
        parent = cairo_pdf_surface_add_outline(surface, CAIRO_PDF_OUTLINE_ROOT, glyph_text(printout.title).c_str(),
                                               page_link(first_page).c_str(), CAIRO_PDF_OUTLINE_FLAG_OPEN);
    }
    size_t chapter = 0;
    for (size_t m = 0; m < printout.mark_count; ++m) {
        const pdf_mark& mark = printout.marks[m];
        if (mark.kind != PDF_MARK_CHAPTER) continue;
        std::string entry = std::string(1, mark.letter) + ". " + glyph_text(mark.text);
        size_t sheet = navigation.chapter_sheets[chapter++];
        // A chapter on a page left out (the printout was ended before it) has none.
        if (sheet >= pages) continue;
        size_t page = first_page + sheet;
        cairo_pdf_surface_add_outline(surface, parent, entry.c_str(), page_link(page).c_str(),
                                      static_cast<cairo_pdf_outline_flags_t>(0));
    }
}


// cairo's bytes, as it makes them, to the caller's write. Once a write has
// failed (or memory ran out) the rest is taken and dropped, and the drawing
// stops at the page's end: cairo 1.16 is not told, as a document with named
// destinations whose first write fails brings it down as it finishes.
cairo_status_t write_to_output(void* closure, const unsigned char* data, unsigned int length) {
    auto* output = static_cast<pdf_output*>(closure);
    if (output->failed || output->out_of_memory) return CAIRO_STATUS_SUCCESS;
    // Called from within cairo: out of memory is told, never thrown through it.
    try {
        pdf_tail_keep(&output->tail, data, length);
    } catch (const std::bad_alloc&) {
        output->out_of_memory = true;
        return CAIRO_STATUS_SUCCESS;
    }
    while (length > 0 && !output->failed) {
        size_t room = GATHERED_BYTES - output->gathered_count;
        size_t taken = length < room ? length : room;
        std::memcpy(output->gathered + output->gathered_count, data, taken);
        output->gathered_count += taken;
        data += taken;
        length -= static_cast<unsigned int>(taken);
        if (output->gathered_count == GATHERED_BYTES) flush_output(output);
    }
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

paper_size system_paper() {
    paper_size size{A4_WIDTH, A4_HEIGHT};
    if (paperinit() != 0) return size;
    char* name = systempapername();
    const struct paper* found = name != nullptr ? paperinfo(name) : nullptr;
    if (found == nullptr) found = paperinfo("a4");
    if (found != nullptr && paperpswidth(found) > 2 * MARGIN && paperpsheight(found) > 2 * MARGIN) {
        size = {paperpswidth(found), paperpsheight(found)};
    }
    std::free(name);
    paperdone();
    return size;
}

int render_pdf(pdf_render_request* request) {
    const pdf_printout* printouts = request->printouts;
    size_t count = request->count;
    request->failure_what = nullptr;
    request->failure_reason = nullptr;
    request->pages_kept = 0;
    // The text's glyphs are those of the program's code page.
    if (request->glyphs != nullptr) code_page_use_glyphs(request->glyphs);
    if (!load_fonts()) {
        pdf_release_fonts();
        request->failure_reason = FONT_NOT_FOUND;
        return PDF_RENDER_FAILED;
    }
    paper_size paper = system_paper();
    pdf_output output{request, false, {}, false, 0, {}};
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(write_to_output, &output, paper.width, paper.height);
    cairo_t* cr = nullptr;
    std::vector<std::string> sheet_labels;  // of the whole document, for its label tree
    bool stopped = false;
    cairo_status_t drawn = CAIRO_STATUS_SUCCESS;
    cairo_status_t finished = CAIRO_STATUS_SUCCESS;
    // cairo's objects are given back once: when the drawing is done, or when a
    // shortage of memory is thrown through (nothing more is written then).
    auto finish = [&] {
        if (surface == nullptr) return;
        drawn = cr != nullptr ? cairo_status(cr) : CAIRO_STATUS_SUCCESS;
        cairo_destroy(cr);
        cr = nullptr;
        cairo_surface_finish(surface);
        finished = cairo_surface_status(surface);
        cairo_surface_destroy(surface);
        surface = nullptr;
    };
    // Out of memory ends the PDF as a whole.
    try {
        on_scope_end given_back{[&] {
            if (std::uncaught_exceptions() > 0) output.out_of_memory = true;
            finish();
        }};
        std::string title = count == 1 ? glyph_text(printouts[0].title) : MANUAL_TITLE;
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, CREATOR);
        cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 0, 0, 0);
        size_t first_page = 0;
        document_names names;
        for (size_t i = 0; i < count && !output.failed && !output.out_of_memory; ++i) {
            bool last = i + 1 == count;
            printout_navigation navigation = navigate(printouts[i], printouts[i].pages);
            size_t pages = draw_printout(cr, printouts[i], paper, navigation, &names, output, last ? request : nullptr);
            // The pages drawn: a printout ended by the user keeps the labels of those.
            sheet_labels.insert(sheet_labels.end(), navigation.sheet_labels.begin(),
                                navigation.sheet_labels.begin() + static_cast<std::ptrdiff_t>(pages));
            add_outline(surface, printouts[i], first_page, pages, navigation, count > 1);
            first_page += pages;
            if (last) {
                request->pages_kept = pages;
                stopped = pages < printouts[i].pages;
            }
        }
        finish();
        if (!output.failed && !output.out_of_memory && drawn == CAIRO_STATUS_SUCCESS &&
            finished == CAIRO_STATUS_SUCCESS) {
            // cairo's file as it is, then the outline shown at opening and a label tree from page 0.
            std::string update = pdf_opening_update(output.tail, sheet_labels);
            write_to_output(&output, reinterpret_cast<const unsigned char*>(update.data()),
                            static_cast<unsigned int>(update.size()));
        }
        flush_output(&output);
    } catch (const std::bad_alloc&) {
        output.out_of_memory = true;
    }
    if (output.failed) return PDF_RENDER_WRITE_FAILED;
    if (output.out_of_memory) {
        request->failure_reason = OUT_OF_MEMORY;
        return PDF_RENDER_FAILED;
    }
    if (drawn != CAIRO_STATUS_SUCCESS || finished != CAIRO_STATUS_SUCCESS) {
        request->failure_what = "cannot make the PDF";
        request->failure_reason = cairo_status_to_string(drawn != CAIRO_STATUS_SUCCESS ? drawn : finished);
        return PDF_RENDER_FAILED;
    }
    return stopped ? PDF_RENDER_STOPPED : PDF_RENDER_DONE;
}

bool pdf_font_covers(char32_t code_point) {
    if (!load_fonts()) return false;
    for (FcPattern* matched : fonts.matched) {
        FcCharSet* characters = nullptr;
        if (FcPatternGetCharSet(matched, FC_CHARSET, 0, &characters) != FcResultMatch) return false;
        if (!FcCharSetHasChar(characters, code_point)) return false;
    }
    return true;
}

void pdf_release_fonts() {
    for (int face = REGULAR; face < FACE_COUNT; ++face) {
        if (fonts.faces[face] != nullptr) cairo_font_face_destroy(fonts.faces[face]);
        if (fonts.matched[face] != nullptr) FcPatternDestroy(fonts.matched[face]);
    }
    if (fonts.config != nullptr) FcConfigDestroy(fonts.config);
    fonts = font_set{};
}
