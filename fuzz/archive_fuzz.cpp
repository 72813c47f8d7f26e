// Archives on arbitrary bytes: the input is the manual's archive file. The
// archive reader (linked in, as the module links it) lists it, the manual is
// found in it, and its catalogue and every chapter are loaded and freed;
// whatever the bytes, nothing is left allocated or open afterwards.
#include <dirent.h>
#include <string>

#include "archive/archive_read.h"
#include "fuzz_support.h"
#include "manual/catalogue.h"
#include "manual/chapter_model.h"
#include "platform/sources/archive_files.h"
#include "platform/heap/heap.h"
#include "manual/manual_files.h"

namespace {

int open_descriptors() {
    int count = 0;
    DIR* listing = opendir("/proc/self/fd");
    if (listing == nullptr) return -1;
    while (readdir(listing) != nullptr) count++;
    closedir(listing);
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    make_fuzz_dir();
    archive_module_entry_for_tests(archive_read_run);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    write_fuzz_file("manual.archive", data, size);
    long blocks_before = heap_live_blocks();
    int descriptors_before = open_descriptors();
    if (!failure_known(manual_dir_open(fuzz_path("manual.archive").c_str(), CATALOGUE_NAME)) && load_catalogue() != 0) {
        for (int16_t i = 0; i < chapter_count; ++i) {
            chapter_model chapter;
            manual_file file;
            if (chapter_load(&chapter, chapter_table[i].file_name, &file)) {
                fuzz_check(chapter.line_table != nullptr && chapter.chapter_text != nullptr, "a chapter loads whole");
                chapter_free(&chapter);
            }
        }
        free_catalogue();
    }
    manual_dir_close();
    fuzz_check(heap_live_blocks() == blocks_before, "everything taken is given back");
    fuzz_check(open_descriptors() == descriptors_before, "the archive and its members are closed");
    return 0;
}
