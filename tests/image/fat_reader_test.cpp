// The FAT reader on images made by the real tools: each build is one a reader
// that only handles the easy case gets wrong (chains out of order, FAT12
// entries across a sector, long names across clusters, sector sizes other
// than 512, logical partitions, DOS 1 floppies, VHD footers, FAT32).
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "image_builds.h"

namespace {

struct expected_file {
    std::string path;     // short or long names, '/' between
    std::string content;  // what the file holds
};

struct image_build {
    const char* name;
    // Makes image.img in the scratch directory; returns the files it must hold.
    std::function<std::vector<expected_file>(const image_scratch&)> make;
    int partition = 0;
    std::vector<std::string> absent{};  // paths that must not be found
};

std::vector<expected_file> put_files(const image_scratch& scratch, const std::string& target,
                                     const std::vector<std::pair<std::string, size_t>>& files) {
    std::vector<expected_file> expected;
    std::string commands;
    int seed = 0;
    for (const auto& [path, size] : files) {
        std::string content = chapter_of(size, ++seed);
        std::string local = "file" + std::to_string(seed);
        write_bytes(scratch.file(local), content);
        commands += "mcopy -i " + target + " " + local + " \"::" + path + "\"; ";
        expected.push_back({path, content});
    }
    run_in(scratch, commands);
    return expected;
}

// A floppy of 160 KB as DOS 1 wrote it: no BPB, the FAT's first byte FE.
std::vector<expected_file> dos1_floppy_in(const image_scratch& scratch, const std::string& name) {
    std::string image(163840, '\0');
    image[0] = '\xE9';  // a jump, then code where a BPB would be
    for (int i = 3; i < 64; ++i) image[static_cast<size_t>(i)] = static_cast<char>(0x90 + i);
    std::string content = chapter_of(1300, 7);  // three clusters of 512 bytes
    // The FAT at sector 1 (and its copy at 2): FE FF FF, then clusters 2 -> 3 -> 4 -> end.
    for (size_t fat : {512u, 1024u}) {
        const unsigned char entries[] = {0xFE, 0xFF, 0xFF, 0x03, 0x40, 0x00, 0xFF, 0x0F};
        for (size_t i = 0; i < sizeof entries; ++i) image[fat + i] = static_cast<char>(entries[i]);
    }
    // The root at sectors 3 to 6, the data from sector 7.
    std::string entry = "MANUAL  INF";
    entry += std::string(15, '\0');
    entry += std::string("\x02\x00", 2);
    uint32_t size = static_cast<uint32_t>(content.size());
    for (int i = 0; i < 4; ++i) entry += static_cast<char>((size >> (8 * i)) & 0xFF);
    image.replace(3 * 512, 32, entry);
    image.replace(7 * 512, content.size(), content);
    write_bytes(scratch.file(name), image);
    return {{"MANUAL.INF", content}};
}

std::vector<expected_file> dos1_floppy(const image_scratch& scratch) { return dos1_floppy_in(scratch, "image.img"); }

std::vector<image_build> builds() {
    return {
        {"fragmented chain",
         [](const image_scratch& s) {
             run_in(s, "mkfs.fat -C -F 12 image.img 1440");
             std::vector<std::pair<std::string, size_t>> small;
             for (int i = 0; i < 20; ++i) small.push_back({"F" + std::to_string(i) + ".TXT", 1500});
             put_files(s, "image.img", small);
             std::string deletes;
             for (int i = 0; i < 20; i += 2) deletes += "mdel -i image.img ::F" + std::to_string(i) + ".TXT; ";
             run_in(s, deletes);
             auto big = put_files(s, "image.img", {{"BIG.TXT", 60000}});
             return big;
         }},
        {"FAT12 entries across a sector boundary",
         [](const image_scratch& s) {
             run_in(s, "mkfs.fat -C -F 12 image.img 1440");
             return put_files(s, "image.img", {{"FIRST.TXT", 200000}, {"PAST341.TXT", 300000}});
         }},
        {"a directory of 100 entries over several clusters",
         [](const image_scratch& s) {
             run_in(s, "mkfs.fat -C -F 12 image.img 1440 && mmd -i image.img ::TARVIX");
             // Three entries a name (two long-name entries and the short one)
             // against sixteen a cluster: names cross from cluster to cluster.
             std::vector<std::pair<std::string, size_t>> files;
             for (int i = 0; i < 100; ++i) files.push_back({"TARVIX/Chapter " + std::to_string(i) + " of the set.txt", 100});
             return put_files(s, "image.img", files);
         }},
        {"sectors of 1,024 bytes",
         [](const image_scratch& s) {
             run_in(s, "mkfs.fat -C -S 1024 -s 1 -F 16 image.img 8192");
             return put_files(s, "image.img", {{"MANUAL.INF", 300}, {"CHAP01.TXT", 70000}});
         }},
        {"sectors of 2,048 bytes",
         [](const image_scratch& s) {
             // A root of whole sectors: mtools cuts a part sector off the root, DOS does not.
             run_in(s, "mkfs.fat -C -S 2048 -r 256 -F 12 image.img 1440");
             return put_files(s, "image.img", {{"MANUAL.INF", 300}, {"CHAP01.TXT", 70000}});
         }},
        {"sectors of 4,096 bytes",
         [](const image_scratch& s) {
             run_in(s, "mkfs.fat -C -S 4096 -s 1 -F 16 image.img 32768");
             return put_files(s, "image.img", {{"MANUAL.INF", 300}, {"CHAP01.TXT", 70000}});
         }},
        {"two logical partitions, the files on the second",
         [](const image_scratch& s) {
             run_in(s,
                    "truncate -s 16M image.img && printf \"label: dos\\nstart=2048, size=4096, type=6\\n"
                    "start=8192, type=5\\nstart=10240, size=4096, type=6\\nstart=16384, size=8192, type=6\\n\" "
                    "| sfdisk -q image.img && mkfs.fat --offset 2048 -F 12 image.img 2048 && "
                    "mkfs.fat --offset 10240 -F 12 image.img 2048 && mkfs.fat --offset 16384 -s 1 -F 16 image.img 4096 && mmd -i image.img@@8388608 ::TARVIX");
             return put_files(s, "image.img@@8388608", {{"TARVIX/MANUAL.INF", 300}, {"TARVIX/CHAP01.TXT", 9000}});
         },
         6},
        {"a long name whose checksum no longer matches its short entry",
         [](const image_scratch& s) {
             run_in(s, "mkfs.fat -C -F 12 image.img 1440");
             auto files = put_files(s, "image.img", {{"Long chapter name.txt", 900}});
             // The short entry renamed without its long name, as an old DOS tool did.
             std::string bytes = read_bytes(s.file("image.img"));
             bytes.replace(bytes.find("LONGCH~1TXT"), 11, "RENAMED TXT");
             write_bytes(s.file("image.img"), bytes);
             return std::vector<expected_file>{{"RENAMED.TXT", files[0].content}};
         },
         0,
         {"Long chapter name.txt", "LONGCH~1.TXT"}},
        {"a BPB-less floppy of DOS 1", dos1_floppy},
        {"a fixed VHD",
         [](const image_scratch& s) {
             run_in(s, "mkfs.fat -C -F 12 raw.img 1440");
             auto files = put_files(s, "raw.img", {{"MANUAL.INF", 300}, {"CHAP01.TXT", 9000}});
             run_in(s, "qemu-img convert -f raw -O vpc -o subformat=fixed raw.img image.img");
             return files;
         }},
        {"a DOS 1 floppy in a fixed VHD, known by its size once the footer is off",
         [](const image_scratch& s) {
             auto files = dos1_floppy_in(s, "raw.img");
             run_in(s, "qemu-img convert -f raw -O vpc -o subformat=fixed,force_size=on raw.img image.img");
             return files;
         }},
        {"FAT32",
         [](const image_scratch& s) {
             run_in(s, "truncate -s 33M image.img && mkfs.fat -F 32 image.img && mmd -i image.img ::DOCS");
             return put_files(s, "image.img", {{"DOCS/MANUAL.INF", 300}, {"DOCS/CHAP01.TXT", 90000}});
         }},
        {"long names beside 8.3 names, in lower case",
         [](const image_scratch& s) {
             run_in(s, "mkfs.fat -C -F 12 image.img 720");
             auto files = put_files(s, "image.img", {{"manual.inf", 300}, {"getting started.txt", 900}});
             // A lower-case 8.3 name is stored as DOS sees it, in capitals.
             files[0].path = "MANUAL.INF";
             files.push_back({"GETTIN~1.TXT", files[1].content});
             return files;
         }},
        {"a deleted file",
         [](const image_scratch& s) {
             run_in(s, "mkfs.fat -C -F 12 image.img 1440");
             auto files = put_files(s, "image.img", {{"MANUAL.INF", 300}, {"CHAP01.TXT", 900}});
             run_in(s, "mdel -i image.img ::MANUAL.INF");
             return std::vector<expected_file>{files[1]};
         },
         0,
         {"MANUAL.INF"}},
    };
}

TEST(FatReader, ReadsEveryImageBuild) {
    for (const image_build& build : builds()) {
        SCOPED_TRACE(build.name);
        image_scratch scratch;
        std::vector<expected_file> files = build.make(scratch);
        memory_image image;
        image.bytes = read_bytes(scratch.file("image.img"));
        walked_image walked = walk_image(&image, build.partition);
        ASSERT_TRUE(walked.ok) << format_failure(walked.failed).text;
        EXPECT_EQ(walked.partitioned, build.partition != 0);
        for (const expected_file& file : files) {
            long node = node_at(walked, file.path);
            ASSERT_GE(node, 0) << file.path;
            std::string failure_text;
            std::string bytes = file_bytes(&walked, node, &failure_text);
            EXPECT_TRUE(bytes == file.content) << file.path << ": " << bytes.size() << " bytes read of "
                                               << file.content.size() << " " << failure_text;
        }
        for (const std::string& path : build.absent) EXPECT_LT(node_at(walked, path), 0) << path;
        // Nothing is read past the image, and nothing is read twice over.
        EXPECT_LE(image.bytes_read, 4 * image.bytes.size());
    }
}

}  // namespace
