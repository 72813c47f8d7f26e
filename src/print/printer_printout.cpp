/*
 * Keeps a printout in three growing buffers and turns it into the pointers the renderer reads. The
 * title goes first into the texts; bytes and marks then follow, each mark placed by the count of
 * bytes held at that moment. Marks refer to their texts by offset until view_printouts makes
 * pointers of them. The adding functions return nothing, so a failed append shows only in
 * kept_printout_failed.
 */
#include "print/printer_printout.h"

#include <cstring>

#include "platform/heap/heap.h"

namespace {

const kept_mark* marks_of(const kept_printout& printout) {
    return reinterpret_cast<const kept_mark*>(printout.marks.bytes);
}

size_t mark_count(const kept_printout& printout) { return printout.marks.count / sizeof(kept_mark); }

const char* text_at(const kept_printout& printout, size_t at) { return printout.texts.bytes + at; }

}  // namespace

void kept_printout_begin(kept_printout* printout, const char* title) {
    // Also clears a failure left by the printout before.
    kept_printout_free(printout);
    byte_buffer_append(&printout->texts, title, std::strlen(title) + 1);
}

void kept_printout_add_bytes(kept_printout* printout, const char* bytes, size_t count) {
    byte_buffer_append(&printout->bytes, bytes, count);
}

namespace {

void add_mark(kept_printout* printout, kept_mark mark, const char* text, const char* name) {
    // The text goes to the present end of texts and the name right after its string end: with 10
    // bytes held and the text "AB", text_at is 10 and name_at 13.
    mark.text_at = printout->texts.count;
    mark.name_at = mark.text_at + std::strlen(text) + 1;
    // The record goes in last, so that no mark refers to a text that could not be held.
    if (byte_buffer_append(&printout->texts, text, std::strlen(text) + 1) &&
        byte_buffer_append(&printout->texts, name, std::strlen(name) + 1)) {
        byte_buffer_append(&printout->marks, reinterpret_cast<const char*>(&mark), sizeof mark);
    }
}

}  // namespace

void kept_printout_add_mark(kept_printout* printout, int kind, char letter, const char* text, const char* name) {
    size_t at = printout->bytes.count;
    add_mark(printout, {at, kind, letter, 0, 0, at}, text, name);
}

void kept_printout_add_link(kept_printout* printout, size_t from, size_t to, const char* name) {
    // The linked bytes are still to come: with 100 bytes held, from 6 and to 10 give offset 106
    // and end 110.
    size_t at = printout->bytes.count;
    add_mark(printout, {at + from, PDF_MARK_LINK, 0, 0, 0, at + to}, "", name);
}

bool kept_printout_failed(const kept_printout& printout) {
    // The title is always there in a whole printout.
    return printout.bytes.failed || printout.marks.failed || printout.texts.failed || printout.texts.count == 0;
}

void kept_printout_free(kept_printout* printout) {
    byte_buffer_free(&printout->bytes);
    byte_buffer_free(&printout->marks);
    byte_buffer_free(&printout->texts);
    *printout = kept_printout{};
}

bool view_printouts(const kept_printout* kept, size_t count, printout_views* views) {
    free_printout_views(views);
    size_t marks = 0;
    for (size_t i = 0; i < count; ++i) marks += mark_count(kept[i]);
    // Room for at least one entry is asked for, so that null means no memory even when there is
    // nothing to view.
    views->printouts = static_cast<pdf_printout*>(heap_alloc((count > 0 ? count : 1) * sizeof(pdf_printout)));
    views->marks = static_cast<pdf_mark*>(heap_alloc((marks > 0 ? marks : 1) * sizeof(pdf_mark)));
    if (views->printouts == nullptr || views->marks == nullptr) {
        free_printout_views(views);
        return false;
    }
    pdf_mark* next = views->marks;
    for (size_t i = 0; i < count; ++i) {
        const kept_printout& printout = kept[i];
        pdf_mark* first = next;
        for (size_t m = 0; m < mark_count(printout); ++m) {
            const kept_mark& mark = marks_of(printout)[m];
            *next++ = {mark.offset, mark.kind, mark.letter, text_at(printout, mark.text_at),
                       text_at(printout, mark.name_at), mark.end};
        }
        // A printout without marks gets null, as first would then be where the next printout's
        // marks begin.
        views->printouts[i] = {reinterpret_cast<const unsigned char*>(printout.bytes.bytes),
                               printout.bytes.count,
                               mark_count(printout) > 0 ? first : nullptr,
                               mark_count(printout),
                               text_at(printout, 0),
                               printout.columns,
                               printout.pages};
    }
    return true;
}

void free_printout_views(printout_views* views) {
    heap_free(views->printouts);
    heap_free(views->marks);
    *views = printout_views{};
}
