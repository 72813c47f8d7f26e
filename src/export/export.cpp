#include "export/export.h"

#include <new>
#include <string>

#include "export/export_html.h"
#include "export/export_text.h"
#include "manual/catalogue.h"
#include "manual/chapter_model.h"

namespace {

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
bool export_edge(export_format format, html_export* html, export_output* out, bool begin) {
    if (format != EXPORT_HTML) return true;
    try {
        begin ? export_html_begin(html, out) : export_html_end(html, out);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

export_result export_manual(export_format format, export_output* out, message_report report) {
    export_result result = EXPORT_DONE;
    html_export html;
    bool enough_memory = export_edge(format, &html, out, true);
    for (int16_t i = 0; i < chapter_count && !failure_known(out->failed) && enough_memory; ++i) {
        chapter_model chapter{};
        manual_file file{};
        bool loaded = chapter_load(&chapter, chapter_table[i].file_name, &file);
        if (!loaded) {
            report(cannot_access_chapter(chapter_table[i].file_name, file));
            result = EXPORT_CHAPTER_MISSING;
        }
        enough_memory = export_chapter(format, &html, out, i, loaded ? &chapter : nullptr);
        chapter_free(&chapter);
    }
    if (enough_memory) enough_memory = export_edge(format, &html, out, false);
    if (!enough_memory) {
        std::string().swap(out->pending);
        return EXPORT_OUT_OF_MEMORY;
    }
    export_output_flush(out);
    return result;
}
