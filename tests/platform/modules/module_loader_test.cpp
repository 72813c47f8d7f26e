// The modules loaded one after the other in one process, as a reader on an
// archive that prints to PDF loads them: each load gives that module's own
// entry point, whichever came first and whatever descriptor it was opened by.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "archive/archive_module.h"
#include "pc/failure.h"
#include "pdf/pdf_module.h"
#include "platform/sources/archive_files.h"
#include "platform/modules/module_loader.h"
#include "platform/modules/pdf_module_loader.h"

namespace {

constexpr module_symbols PDF = {PDF_MODULE_VERSION_SYMBOL, PDF_MODULE_RENDER_SYMBOL, PDF_MODULE_ABI_VERSION};
constexpr module_symbols ARCHIVE = {ARCHIVE_MODULE_VERSION_SYMBOL, ARCHIVE_MODULE_RUN_SYMBOL,
                                    ARCHIVE_MODULE_ABI_VERSION};

void* load(const char* file_name, const module_symbols& symbols) {
    std::string path;
    failure why;
    if (failure_known(why = module_find(file_name, &path))) {
        ADD_FAILURE() << format_failure(why).text;
        return nullptr;
    }
    void* entry = module_load(path, symbols, &why);
    EXPECT_NE(entry, nullptr) << format_failure(why).text;
    return entry;
}

// The lowest free descriptor number, as the next open gets it.
int next_descriptor() {
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    close(fd);
    return fd;
}

TEST(ModuleLoader, EachModuleIsItsOwnWhateverLoadedBefore) {
    int first = next_descriptor();
    void* pdf = load(PDF_MODULE_FILE_NAME, PDF);
    // The module keeps the descriptor it was loaded by: the next module gets another.
    EXPECT_NE(next_descriptor(), first);
    void* archive = load(ARCHIVE_MODULE_FILE_NAME, ARCHIVE);
    ASSERT_NE(pdf, nullptr);
    ASSERT_NE(archive, nullptr);
    EXPECT_NE(pdf, archive);
    EXPECT_EQ(archive, load(ARCHIVE_MODULE_FILE_NAME, ARCHIVE));
}

}  // namespace
