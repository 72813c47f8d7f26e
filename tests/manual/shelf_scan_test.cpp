// Finding the manuals below a folder: directories three levels down, archives
// among the files, several manuals in one archive, links only inside, and the
// bounds on what a scan visits and probes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "manual/shelf_scan.h"
#include "support/test_support.h"

namespace {

// The folder's name goes to the shell in single quotes, so it must hold none itself. A failed
// assertion here leaves only this helper, and the calling test runs on.
void make_manual(const std::string& dir) {
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    write_file(dir + "/MANUAL.INF", "ONE.TXT\nOne\n");
    write_file(dir + "/ONE.TXT", " one\n");
}

// A ZIP at path holding a manual in each of directories ("" for the root).
void make_zip(const std::string& path, const std::vector<std::string>& directories) {
    // The members become one line of Python inside a double-quoted shell argument, where \\n
    // reaches Python as \n. Paths must therefore hold no quotes. Only files are written, so a
    // directory in the archive exists just as the front of a member's name.
    std::string members;
    for (const std::string& directory : directories) {
        std::string prefix = directory.empty() ? "" : directory + "/";
        members += "z.writestr('" + prefix + "MANUAL.INF', 'ONE.TXT\\nOne\\n'); z.writestr('" + prefix +
                   "ONE.TXT', ' one\\n'); ";
    }
    std::string command = "python3 -c \"import zipfile; z = zipfile.ZipFile('" + path + "', 'w'); " + members +
                          "z.close()\"";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

class ShelfScan : public reader_test {};

TEST_F(ShelfScan, DirectoriesThreeLevelsDownAndTheManualsInArchives) {
    make_manual("shelf/acme");
    make_manual("shelf/deep/a/b");
    make_manual("shelf/deeper/a/b/c");  // four levels down
    make_manual("shelf/Lower");
    // zips must exist before the archives are made, as writing a ZIP doesn't create its folder.
    ASSERT_EQ(std::system("mkdir -p shelf/zips shelf/empty"), 0);
    make_zip("shelf/zips/two.zip", {"ONE", "TWO"});
    make_zip("shelf/root.zip", {""});
    make_zip("shelf/zips/inner.zip", {"DOCS/M"});
    make_zip("shelf/acme/inside.zip", {""});  // in a manual's own folder: not looked at
    write_file("shelf/notes.txt", "no archive\n");
    write_file("shelf/lower/manual.inf", "");   // a name DOS would take too
    shelf_scan scan;
    scan_for_manuals("shelf", nullptr, &scan);
    // The number is how much of the path lies on disk; the rest is inside an archive. In
    // "zips/two.zip/ONE" the first 12 characters name the ZIP, and for a plain folder it is the
    // whole length. The list is sorted by bytes, so "Lower" comes before "acme".
    EXPECT_EQ(scan.manuals, (std::vector<shelf_found>{{"Lower", 5},
                                                      {"acme", 4},
                                                      {"deep/a/b", 8},
                                                      {"root.zip", 8},
                                                      {"zips/inner.zip/DOCS/M", 14},
                                                      {"zips/two.zip/ONE", 12},
                                                      {"zips/two.zip/TWO", 12}}));
    EXPECT_FALSE(scan.stopped);
    EXPECT_FALSE(scan.capped);
    EXPECT_EQ(shelf_manual_dir("shelf", "zips/two.zip/ONE"), "shelf/zips/two.zip/ONE");
    // One slash joins the two parts, whether or not the shelf's name already ends in one.
    EXPECT_EQ(shelf_manual_dir("shelf/", "acme"), "shelf/acme");
}

TEST_F(ShelfScan, AnArchiveOfSeveralManualsListsThemAll) {
    make_zip("two.zip", {"B", "A/DEEP/DOWN"});
    shelf_scan scan;
    scan_for_manuals("two.zip", nullptr, &scan);
    // Here the scanned path is the archive itself, so all of each path is inside it and the number
    // is 0. The order is sorted, not that of writing.
    EXPECT_EQ(scan.manuals, (std::vector<shelf_found>{{"A/DEEP/DOWN", 0}, {"B", 0}}));
}

TEST_F(ShelfScan, LinksAreFollowedOnlyInsideAndALoopEnds) {
    make_manual("outside/m");
    make_manual("shelf/real");
    // A link's target is read from the link's own folder: "../outside" leaves the shelf, and "."
    // is the shelf itself.
    ASSERT_EQ(symlink("../outside", "shelf/away"), 0);
    ASSERT_EQ(symlink(".", "shelf/loop"), 0);
    shelf_scan scan;
    scan_for_manuals("shelf", nullptr, &scan);
    // The loop is walked as deep as any folder is, no deeper; nothing outside.
    EXPECT_EQ(scan.manuals, (std::vector<shelf_found>{{"loop/loop/real", 14}, {"loop/real", 9}, {"real", 4}}));
}

TEST_F(ShelfScan, TheBoundsStopTheScanAndSaySo) {
    make_manual("dirs/a-manual");
    // With a-manual this makes 10101 entries, more than the scan will visit. The manual's name
    // sorts ahead of them all, and what was found before the stop is kept.
    for (int i = 0; i < 10100; ++i) ASSERT_EQ(mkdir(("dirs/d" + std::to_string(i)).c_str(), 0755), 0);
    shelf_scan scan;
    scan_for_manuals("dirs", nullptr, &scan);
    EXPECT_TRUE(scan.stopped);
    EXPECT_EQ(scan.files, SHELF_ENTRIES_MAX);
    EXPECT_EQ(scan.manuals, (std::vector<shelf_found>{{"a-manual", 8}}));

    ASSERT_EQ(mkdir("files", 0755), 0);
    for (int i = 0; i < 1010; ++i) write_file("files/f" + std::to_string(i), "x");
    // The same scan object is used again, so a scan must start its counts and list afresh.
    scan_for_manuals("files", nullptr, &scan);
    EXPECT_TRUE(scan.stopped) << "a thousand files probed, no more";
    EXPECT_LT(scan.files, 1010u);
}

TEST_F(ShelfScan, TheWatcherSeesEachEntryAndMayStopTheScan) {
    make_manual("shelf/a");
    make_manual("shelf/b");
    make_manual("shelf/c");
    struct seen {
        size_t calls = 0;
        size_t manuals_when_stopped = 0;
    } watched;
    // A lambda that captures nothing can serve as a plain function pointer, so the counters reach
    // it through context. It is called once for each entry with the running count, 1, 2, 3, and
    // returns true to go on.
    shelf_scan_watch watch{[](void* context, size_t files, size_t manuals) {
                               auto* w = static_cast<seen*>(context);
                               w->calls++;
                               EXPECT_EQ(files, w->calls);
                               w->manuals_when_stopped = manuals;
                               return manuals < 2;
                           },
                           &watched};
    shelf_scan scan;
    scan_for_manuals("shelf", &watch, &scan);
    EXPECT_TRUE(scan.stopped);
    // The watcher returned false at two manuals: both stay in the list and c is never added.
    EXPECT_EQ(scan.manuals, (std::vector<shelf_found>{{"a", 1}, {"b", 1}}));
}

}  // namespace
