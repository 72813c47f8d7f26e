#include "export/export.h"

#include <new>
#include <string>
#include <vector>

#include "export/export_html.h"
#include "export/export_text.h"
#include "manual/catalogue.h"
#include "manual/chapter_model.h"
#include "manual/references.h"
#include "pc/text.h"

namespace {

constexpr char OUT_OF_MEMORY[] = "not enough memory to export the manual";

// One chapter in format; false when memory ran out on the way.
bool export_chapter(export_format format, html_export* html, export_output* out, int index, const chapter_model* chapter) {
    try {
        if (format == EXPORT_TEXT) {
            export_text_chapter(out, index, chapter);
        } else {
            export_html_chapter(html, out, index, chapter);
        }
        export_output_step(out);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The HTML page's head and contents (begin), or its end.
bool export_edge(export_format format, html_export* html, export_output* out, const manual_pages* pages, bool begin) {
    if (format != EXPORT_HTML) return true;
    try {
        begin ? export_html_begin(html, out, pages) : export_html_end(html, out);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The manual's chapters, each loaded once and given back after it is written.
struct loaded_chapters {
    std::vector<chapter_model> chapters;
    std::vector<bool> loaded;
    ~loaded_chapters() {
        for (chapter_model& chapter : chapters) chapter_free(&chapter);
    }
};

// Loads chapter i, reporting on err a chapter that cannot be accessed.
bool load_for_export(int16_t i, chapter_model* chapter, FILE* err) {
    manual_file file{};
    if (chapter_load(chapter, chapter_table[i].file_name, &file)) return true;
    std::fputs(program_message(cannot_access_chapter(chapter_table[i].file_name, file)).c_str(), err);
    return false;
}

// The web page links to every page from the contents, before any chapter, and
// from any chapter to the pages of any other: its chapters are all loaded
// first, and their pages known.
bool load_every_chapter(loaded_chapters* manual, manual_pages* pages, bool* missing, FILE* err) {
    try {
        manual->chapters.resize(static_cast<size_t>(chapter_count));
        manual->loaded.resize(static_cast<size_t>(chapter_count));
        for (int16_t i = 0; i < chapter_count; ++i) {
            chapter_model* chapter = &manual->chapters[static_cast<size_t>(i)];
            bool loaded = load_for_export(i, chapter, err);
            manual->loaded[static_cast<size_t>(i)] = loaded;
            if (!loaded) *missing = true;
            manual_pages_add(pages, chapter_table[i].title, loaded ? chapter : nullptr);
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

export_result export_manual(export_format format, export_output* out, FILE* err) {
    bool missing = false;
    html_export html{};
    manual_pages pages;
    loaded_chapters manual;
    bool enough_memory = format != EXPORT_HTML || load_every_chapter(&manual, &pages, &missing, err);
    if (enough_memory) enough_memory = export_edge(format, &html, out, &pages, true);
    for (int16_t i = 0; i < chapter_count && !failure_known(out->failed) && enough_memory; ++i) {
        chapter_model text_chapter{};
        chapter_model* chapter = &text_chapter;
        bool loaded = false;
        if (format == EXPORT_HTML) {
            chapter = &manual.chapters[static_cast<size_t>(i)];
            loaded = manual.loaded[static_cast<size_t>(i)];
        } else {
            loaded = load_for_export(i, chapter, err);
            if (!loaded) missing = true;
        }
        enough_memory = export_chapter(format, &html, out, i, loaded ? chapter : nullptr);
        chapter_free(chapter);
    }
    if (enough_memory) enough_memory = export_edge(format, &html, out, &pages, false);
    if (!enough_memory) {
        std::string().swap(out->pending);
        std::fputs(program_message(OUT_OF_MEMORY).c_str(), err);
        return EXPORT_OUT_OF_MEMORY;
    }
    export_output_flush(out);
    return missing ? EXPORT_CHAPTER_MISSING : EXPORT_DONE;
}
