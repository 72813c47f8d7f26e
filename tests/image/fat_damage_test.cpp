// Hand-broken images: each damage is told in its own words, the volume's
// before anything is listed, one file's chain when that file is read (the
// others still read), and nothing is ever read outside the image.
#include <gtest/gtest.h>

#include <functional>

#include "image_builds.h"

namespace {

// The 1.44 MB floppy mkfs.fat makes: one reserved sector, two FATs of nine
// sectors, a root of fourteen, the data (a cluster a sector) from sector 33.
constexpr size_t FAT_AT = 512;
// Clusters are numbered from 2, so cluster n starts at DATA_AT + (n - 2) * 512.
constexpr size_t DATA_AT = 33 * 512;

void set16(std::string* bytes, size_t at, uint32_t value) {
    (*bytes)[at] = static_cast<char>(value & 0xFF);
    (*bytes)[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}
void set32(std::string* bytes, size_t at, uint32_t value) {
    set16(bytes, at, value & 0xFFFF);
    set16(bytes, at + 2, value >> 16);
}
uint32_t get16(const std::string& bytes, size_t at) {
    // The bytes go through unsigned char because a plain char may be signed, and 0xF0 would then
    // set all the high bits of the result.
    return static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
}
// Both copies of a FAT12 entry.
void set_fat12(std::string* bytes, uint32_t cluster, uint32_t value) {
    // Entries of 12 bits are packed two in three bytes, so entry n starts at byte n * 3 / 2 and
    // shares one byte with its neighbour. Entry 5 starts at byte 7 and has the upper 12 bits of
    // the pair there; the low 4 belong to entry 4 and are kept. An even entry has the lower 12.
    // value must fit in 12 bits.
    for (size_t fat : {FAT_AT, FAT_AT + 9 * 512}) {
        size_t at = fat + cluster * 3 / 2;
        uint32_t pair = get16(*bytes, at);
        pair = (cluster & 1) != 0 ? (pair & 0x000F) | (value << 4) : (pair & 0xF000) | value;
        set16(bytes, at, pair);
    }
}
// The 11-byte name, padded with blanks and without its dot, is the first field of a directory
// entry, so its place is also the entry's. The name has to be in the image, and its first
// occurrence is taken.
size_t entry_of(const std::string& bytes, const char* name11) { return bytes.find(name11); }
uint32_t first_cluster_of(const std::string& bytes, const char* name11) {
    return get16(bytes, entry_of(bytes, name11) + 26);
}

// With a volume_message the walk itself has to fail. Without one the volume is listed and
// chapter_message tells how CHAP01.TXT fails, or null that it reads.
struct damage_case {
    const char* name;
    std::function<void(std::string*)> breaks;
    const char* volume_message;  // the whole volume's, or null
    const char* chapter_message = nullptr;  // CHAP01.TXT's, when the volume reads
};

// Offsets below 64 are fields of the boot sector. In a directory entry, 26 is the first cluster
// and 28 the size.
std::vector<damage_case> cases() {
    return {
        {"a sector size that is no power of two", [](std::string* b) { set16(b, 11, 300); },
         "damaged FAT volume: bad sector size"},
        {"sectors of 8 KB", [](std::string* b) { set16(b, 11, 8192); }, "damaged FAT volume: bad sector size"},
        {"a cluster of no sectors", [](std::string* b) { (*b)[13] = 0; }, "damaged FAT volume: bad cluster size"},
        {"three sectors a cluster", [](std::string* b) { (*b)[13] = 3; }, "damaged FAT volume: bad cluster size"},
        {"reserved sectors past the end", [](std::string* b) { set16(b, 14, 0xF000); },
         "damaged FAT volume: FAT past the image"},
        {"a FAT larger than the image", [](std::string* b) { set16(b, 22, 0xFFFF); },
         "damaged FAT volume: FAT past the image"},
        {"no FAT", [](std::string* b) { (*b)[16] = 0; }, "damaged FAT volume: FAT past the image"},
        {"a root larger than the image", [](std::string* b) { set16(b, 17, 0xFFF0); },
         "damaged FAT volume: root past the image"},
        {"a directory that holds its parent",
         [](std::string* b) {
             // INNER lies in SUB, so giving it SUB's first cluster leads the walk from SUB back
             // into SUB.
             set16(b, entry_of(*b, "INNER      ") + 26, first_cluster_of(*b, "SUB        "));
         },
         "damaged FAT volume: directory loop"},
        {"a directory that holds the root",
         [](std::string* b) { set16(b, entry_of(*b, "INNER      ") + 26, 0); }, "damaged FAT volume: directory loop"},
        {"a directory whose chain goes round",
         [](std::string* b) {
             uint32_t sub = first_cluster_of(*b, "SUB        ");
             set_fat12(b, sub, sub);
         },
         "damaged FAT volume: directory loop"},
        {"a directory past the last cluster",
         [](std::string* b) { set16(b, entry_of(*b, "SUB        ") + 26, 4000); },
         "damaged FAT volume: cluster out of range"},
        {"a chain that goes back on itself",
         [](std::string* b) {
             uint32_t first = first_cluster_of(*b, "CHAP01  TXT");
             // CHAP01.TXT is copied last onto a fresh volume, so its clusters follow one another
             // and first + 2 is its third. Pointing that one at the first closes a ring of three.
             set_fat12(b, first + 2, first);
         },
         nullptr, "damaged FAT chain: loops"},
        {"a chain longer than its file",
         [](std::string* b) { set32(b, entry_of(*b, "CHAP01  TXT") + 28, 600); }, nullptr,
         "damaged FAT chain: too long"},
        {"a chain that ends before its file",
         [](std::string* b) {
             uint32_t first = first_cluster_of(*b, "CHAP01  TXT");
             // 0xFFF marks the end of a chain, so the file has two clusters, 1024 bytes, and its
             // size asks for more.
             set_fat12(b, first + 1, 0xFFF);
         },
         nullptr, "damaged FAT chain: too short"},
        {"a file past the last cluster",
         [](std::string* b) { set16(b, entry_of(*b, "CHAP01  TXT") + 26, 3000); }, nullptr,
         "damaged FAT chain: cluster out of range"},
        {"a free cluster inside a chain",
         [](std::string* b) {
             uint32_t first = first_cluster_of(*b, "CHAP01  TXT");
             // 0 marks a free cluster and is below 2, the first valid number.
             set_fat12(b, first + 1, 0);
         },
         nullptr, "damaged FAT chain: cluster out of range"},
        {"an image cut off after its first files",
         [](std::string* b) {
             // CHAP01.TXT was written last, at the end of the data.
             b->resize(DATA_AT + (first_cluster_of(*b, "CHAP01  TXT") - 2) * 512 + 700);
         },
         nullptr, "damaged FAT chain: cluster out of range"},
        {"a BPB claiming more sectors than there are",
         [](std::string* b) {
             // A 16-bit count of 0 hands over to the 32-bit count at 32, which now claims almost
             // 2^32 sectors. Both messages are null: the files still have to read.
             set16(b, 19, 0);
             set32(b, 32, 0xFFFFFFF0);
         },
         nullptr, nullptr},
    };
}

// The order of the copies matters. MANUAL.INF goes in first and CHAP01.TXT last, with the large
// SPREAD.TXT between them, so cutting the image inside the chapter leaves the other files whole.
std::string base_floppy(const image_scratch& scratch) {
    write_bytes(scratch.file("manual"), chapter_of(300, 1));
    write_bytes(scratch.file("spread"), chapter_of(400000, 2));
    write_bytes(scratch.file("chapter"), chapter_of(3000, 3));
    run_in(scratch,
           "mkfs.fat -C -F 12 image.img 1440 && mcopy -i image.img manual ::MANUAL.INF && "
           "mmd -i image.img ::SUB ::SUB/INNER && mcopy -i image.img manual ::SUB/INNER/NOTE.TXT && "
           "mcopy -i image.img spread ::SPREAD.TXT && mcopy -i image.img chapter ::CHAP01.TXT");
    return read_bytes(scratch.file("image.img"));
}

TEST(FatDamage, EachBrokenImageSaysWhatIsBroken) {
    image_scratch scratch;
    std::string intact = base_floppy(scratch);
    for (const damage_case& damage : cases()) {
        SCOPED_TRACE(damage.name);
        memory_image image;
        // Each case starts from a fresh copy, so no damage carries over to the next.
        image.bytes = intact;
        damage.breaks(&image.bytes);
        walked_image walked = walk_image(&image);
        if (damage.volume_message != nullptr) {
            EXPECT_FALSE(walked.ok);
            EXPECT_STREQ(format_failure(walked.failed).text, damage.volume_message);
            EXPECT_TRUE(failure_is(walked.failed, FAILURE_DAMAGED));
            continue;
        }
        ASSERT_TRUE(walked.ok) << format_failure(walked.failed).text;
        std::string failure_text;
        file_bytes(&walked, node_at(walked, "CHAP01.TXT"), &failure_text);
        EXPECT_EQ(failure_text, damage.chapter_message != nullptr ? damage.chapter_message : "");
        // The rest of the manual reads.
        file_bytes(&walked, node_at(walked, "MANUAL.INF"), &failure_text);
        // The same string may still hold the chapter's message, so this also needs file_bytes to
        // empty it on success.
        EXPECT_EQ(failure_text, "");
        // A chain followed round and round, or a false sector count taken at its word, would show
        // as far more reading than the image holds.
        EXPECT_LE(image.bytes_read, 2 * intact.size());
    }
}

TEST(FatDamage, FatThirtyTwoRootOutOfRange) {
    image_scratch scratch;
    run_in(scratch, "truncate -s 33M image.img && mkfs.fat -F 32 image.img");
    // 0 and 1 are below the first valid cluster, and the last is far past the end of a 33 MB
    // volume.
    for (uint32_t root : {0u, 1u, 0x0FFFFFF0u}) {
        memory_image image;
        image.bytes = read_bytes(scratch.file("image.img"));
        set32(&image.bytes, 44, root);
        walked_image walked = walk_image(&image);
        EXPECT_FALSE(walked.ok);
        EXPECT_STREQ(format_failure(walked.failed).text, "damaged FAT volume: cluster out of range") << root;
    }
}

// Links of an extended partition's chain that lead back to themselves, or
// partitions past the image's end: the table is read to its end and no further.
TEST(FatDamage, PartitionTablesThatLie) {
    image_scratch scratch;
    // The extended partition starts at sector 2048 and its one logical partition at 4096, where
    // mkfs.fat puts a FAT volume of 2048 blocks of 1 KB, the partition's 4096 sectors.
    run_in(scratch,
           "truncate -s 8M image.img && printf \"label: dos\\nstart=2048, type=5\\nstart=4096, size=4096, type=6\\n\" "
           "| sfdisk -q image.img && mkfs.fat --offset 4096 -F 12 image.img 2048");
    std::string intact = read_bytes(scratch.file("image.img"));
    struct broken {
        const char* name;
        std::function<void(std::string*)> breaks;
        size_t volumes;
    };
    const broken tables[] = {
        {"a chain whose next link is itself",
         [](std::string* b) {
             // The first link's second entry: the next link, at the chain's own start.
             size_t next = 2048 * 512 + 446 + 16;
             (*b)[next + 4] = 0x05;
             // The start of a next link counts from the start of the extended partition, so 0 is
             // the link that holds this entry.
             set32(b, next + 8, 0);
             set32(b, next + 12, 1);
         },
         1},
        {"a chain that goes round",
         [](std::string* b) {
             size_t next = 2048 * 512 + 446 + 16;
             (*b)[next + 4] = 0x05;
             // 1 is sector 2049, in the gap before the logical partition, so the second link built
             // there overwrites no part of the FAT volume.
             set32(b, next + 8, 1);
             set32(b, next + 12, 1);
             // The second link points back at the first.
             size_t second = 2049 * 512;
             (*b)[second + 510] = 0x55;
             (*b)[second + 511] = static_cast<char>(0xAA);
             (*b)[second + 446 + 16 + 4] = 0x05;
             set32(b, second + 446 + 16 + 8, 0);
             set32(b, second + 446 + 16 + 12, 1);
         },
         1},
        {"a partition past the end of the image", [](std::string* b) { set32(b, 446 + 8, 0x7FFFFFFF); }, 0},
    };
    for (const broken& table : tables) {
        SCOPED_TRACE(table.name);
        memory_image image;
        image.bytes = intact;
        table.breaks(&image.bytes);
        std::vector<disk_volume> volumes;
        bool partitioned = false;
        failure failed;
        // A table that lies is no failure: the call succeeds and gives the volumes that can be
        // reached, each once even when the chain goes round.
        EXPECT_TRUE(disk_image_volumes(image.reads(), &volumes, &partitioned, &failed));
        EXPECT_TRUE(partitioned);
        EXPECT_EQ(volumes.size(), table.volumes);
        // Far below the 8 MB of the image, so a chain followed without end would pass it.
        EXPECT_LE(image.bytes_read, 64u * 1024);
    }
}

}  // namespace

namespace {

// Logical partitions are numbered as Linux numbers them: each one of the
// chain, FAT or not, from 5.
TEST(DiskPartitions, LogicalPartitionsCountThoseThatAreNotFat) {
    image_scratch scratch;
    // The extended partition at 4096 holds two logical ones: type 83 at 6144, which is number 5,
    // and the FAT one at 10240, number 6. Counting only FAT volumes would give 5 for the second.
    run_in(scratch,
           "truncate -s 8M image.img && printf \"label: dos\\nstart=2048, size=2048, type=83\\n"
           "start=4096, type=5\\nstart=6144, size=2048, type=83\\nstart=10240, size=4096, type=6\\n\" "
           "| sfdisk -q image.img && mkfs.fat --offset 10240 -F 12 image.img 2048");
    memory_image image;
    image.bytes = read_bytes(scratch.file("image.img"));
    std::vector<disk_volume> volumes;
    bool partitioned = false;
    failure failed;
    ASSERT_TRUE(disk_image_volumes(image.reads(), &volumes, &partitioned, &failed));
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].partition, 6);
}

}  // namespace
