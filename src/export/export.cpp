#include "export/export.h"

#include <new>
#include <string>
#include <vector>

#include "export/export_html.h"
#include "export/export_text.h"
#include "manual/catalogue.h"
#include "manual/chapter_model.h"
#include "manual/references.h"
#include "pc/on_scope_end.h"

namespace {

// The manual's chapters, each loaded once and given back after it is written.
struct loaded_chapters {
    std::vector<chapter_model> chapters;
    std::vector<bool> loaded;
    ~loaded_chapters() {
        for (chapter_model& chapter : chapters) chapter_free(&chapter);
    }
};

// Loads chapter i, telling report of a chapter that cannot be accessed.
bool load_for_export(int16_t i, chapter_model* chapter, message_report report) {
    manual_file file{};
    if (chapter_load(chapter, chapter_table[i].file_name, &file)) return true;
    report(cannot_access_chapter(chapter_table[i].file_name, file));
    return false;
}

// The web page links to every page from the contents, before any chapter, and
// from any chapter to the pages of any other: its chapters are all loaded
// first, and their pages known.
void load_every_chapter(loaded_chapters* manual, manual_pages* pages, bool* missing, message_report report) {
    manual->chapters.resize(static_cast<size_t>(chapter_count));
    manual->loaded.resize(static_cast<size_t>(chapter_count));
    for (int16_t i = 0; i < chapter_count; ++i) {
        chapter_model* chapter = &manual->chapters[static_cast<size_t>(i)];
        bool loaded = load_for_export(i, chapter, report);
        manual->loaded[static_cast<size_t>(i)] = loaded;
        if (!loaded) *missing = true;
        manual_pages_add(pages, chapter_table[i].title, loaded ? chapter : nullptr);
    }
}

}  // namespace

export_result export_manual(export_format format, export_output* out, message_report report) {
    bool missing = false;
    html_export html{};
    manual_pages pages;
    loaded_chapters manual;
    // Out of memory ends the export as a whole: what it loaded is given back
    // and nothing of its output kept.
    try {
        if (format == EXPORT_HTML) {
            load_every_chapter(&manual, &pages, &missing, report);
            export_html_begin(&html, out, &pages);
        }
        for (int16_t i = 0; i < chapter_count && !failure_known(out->failed); ++i) {
            chapter_model text_chapter{};
            on_scope_end freed{[&] { chapter_free(&text_chapter); }};
            chapter_model* chapter = &text_chapter;
            bool loaded = false;
            if (format == EXPORT_HTML) {
                chapter = &manual.chapters[static_cast<size_t>(i)];
                loaded = manual.loaded[static_cast<size_t>(i)];
            } else {
                loaded = load_for_export(i, chapter, report);
                if (!loaded) missing = true;
            }
            if (format == EXPORT_TEXT) {
                export_text_chapter(out, i, loaded ? chapter : nullptr);
            } else {
                export_html_chapter(&html, out, i, loaded ? chapter : nullptr);
            }
            export_output_step(out);
            chapter_free(chapter);
        }
        if (format == EXPORT_HTML) export_html_end(&html, out);
    } catch (const std::bad_alloc&) {
        std::string().swap(out->pending);
        return EXPORT_OUT_OF_MEMORY;
    }
    export_output_flush(out);
    return missing ? EXPORT_CHAPTER_MISSING : EXPORT_DONE;
}
