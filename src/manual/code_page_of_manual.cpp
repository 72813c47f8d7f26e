/*
 * Gathers the opening bytes of the catalogue's chapters into one tally through a reused buffer, so
 * a single guess covers the whole manual.
 */
#include "manual/code_page_of_manual.h"

#include <vector>

#include "manual/catalogue.h"
#include "manual/manual_files.h"
#include "pc/code_page_guess.h"

// Needs chapter_table and chapter_count already filled.
int code_page_of_manual() {
    code_page_tally tally{};
    std::vector<char> buffer(CODE_PAGE_GUESS_BYTES);
    for (int16_t i = 0; i < chapter_count; ++i) {
        manual_file file;
        if (!manual_open(chapter_table[i].file_name, &file)) continue;
        size_t got = 0;
        failure failed;
        bool read = manual_file_read(&file, buffer.data(), buffer.size(), &got, &failed);
        manual_file_close(&file);
        if (read) code_page_tally_add(&tally, buffer.data(), got);
    }
    // When no chapter could be read, the tally is still zero-initialised here.
    return code_page_guessed(tally);
}
