// The DOS lookup's table of cases (tests/manual/dos_lookup_cases.h) over the
// real sources: each tree made on disk and read through the directory
// source, then packed into a ZIP (by Python's zipfile, links as links) and
// read through the archive source. Every source answers as the one in
// memory does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "manual/dos_lookup_cases.h"
#include "manual/manual_files.h"
#include "platform/sources/directory_source.h"
#include "support/test_support.h"

namespace {

void make_parents(const std::string& path) {
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0755);
    }
}

// The tree beneath directory, as the case gives it.
void make_tree(const std::string& directory, const std::vector<memory_node>& tree) {
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
    for (const memory_node& node : tree) {
        std::string path = directory + "/" + node.path;
        make_parents(path);
        switch (node.kind) {
            case MEMORY_FILE:
                write_file(path, node.data);
                break;
            case MEMORY_DIRECTORY:
                ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
                break;
            case MEMORY_LINK:
                ASSERT_EQ(symlink(node.data.c_str(), path.c_str()), 0) << path;
                break;
            case MEMORY_FIFO:
                ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
                break;
            case MEMORY_DAMAGED_FILE:
                FAIL() << "a damaged file has no place on disk: " << path;
        }
    }
}

// The tree of directory packed as a ZIP: names as code page 437 (so that
// zipfile flags those past ASCII as UTF-8), links stored as links,
// directories as members of their own.
constexpr char PACK[] = R"(
import os, stat, sys, zipfile
root, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
    for here, dirs, files in os.walk(os.fsencode(root)):
        for name in sorted(dirs) + sorted(files):
            path = os.path.join(here, name)
            member = os.path.relpath(path, os.fsencode(root)).decode('cp437')
            if os.path.islink(path):
                info = zipfile.ZipInfo(member)
                info.create_system = 3
                info.external_attr = (stat.S_IFLNK | 0o777) << 16
                z.writestr(info, os.readlink(path).decode('cp437'))
            elif os.path.isdir(path):
                info = zipfile.ZipInfo(member + '/')
                info.create_system = 3
                info.external_attr = (stat.S_IFDIR | 0o755) << 16
                z.writestr(info, b'')
            else:
                z.write(path, member)
)";

class DosLookupSources : public reader_test {
  protected:
    void TearDown() override {
        manual_dir_close();
        reader_test::TearDown();
    }
};

TEST_F(DosLookupSources, TheDirectoryOnDiskAnswersAsTheSourceInMemory) {
    if (!manual_files_follow_links()) GTEST_SKIP() << "the kernel has no openat2: links are never followed";
    int number = 0;
    for (const dos_lookup_case& c : DOS_LOOKUP_CASES) {
        SCOPED_TRACE(c.what);
        std::string directory = "tree" + std::to_string(number++);
        make_tree(directory, c.tree);
        manual_source source;
        ASSERT_FALSE(failure_known(directory_source_open(directory.c_str(), &source)));
        EXPECT_EQ(dos_lookup_answer(source, c.name), c.answer);
        source.table->close(source.state);
    }
}

TEST_F(DosLookupSources, AZipAnswersAsTheSourceInMemory) {
    write_file("pack.py", PACK);
    int number = 0;
    for (const dos_lookup_case& c : DOS_LOOKUP_CASES) {
        SCOPED_TRACE(c.what);
        std::string directory = "tree" + std::to_string(number);
        std::string zip = "tree" + std::to_string(number++) + ".zip";
        make_tree(directory, c.tree);
        ASSERT_EQ(std::system(("python3 pack.py " + directory + " " + zip).c_str()), 0);
        ASSERT_FALSE(failure_known(manual_dir_open(zip.c_str())));
        EXPECT_EQ(dos_lookup_answer(manual_dir_source(), c.name), c.answer);
        manual_dir_close();
    }
}

}  // namespace
