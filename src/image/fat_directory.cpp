/*
 * Reads the directories of a FAT volume, one at a time or as a whole tree. fat_list_directory
 * loads all bytes of a directory, then goes through its 32-byte entries once, gathering the
 * long-name parts that stand before the short entry they belong to. fat_walk calls it for the root
 * and then for each directory found, with its own list of nodes as the queue.
 */
#include "image/fat_directory.h"

#include <algorithm>
#include <unordered_set>

#include "pc/text.h"

namespace {

constexpr size_t ENTRY_BYTES = 32;
constexpr unsigned char LONG_NAME_ATTRIBUTES = 0x0F;
constexpr unsigned char VOLUME_LABEL = 0x08;
constexpr unsigned char DIRECTORY = 0x10;
constexpr unsigned char DELETED = 0xE5;
// DOS reads no more of a directory than 65,536 entries.
constexpr uint64_t DIRECTORY_LIMIT_BYTES = 65536 * ENTRY_BYTES;
constexpr int LONG_NAME_PARTS = 20;
constexpr int CHARACTERS_PER_PART = 13;
// Where a long-name entry keeps its 13 UCS-2 characters.
constexpr int CHARACTER_OFFSETS[CHARACTERS_PER_PART] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// The long name being gathered from its entries, last part first.
struct long_name_parts {
    char16_t characters[LONG_NAME_PARTS * CHARACTERS_PER_PART] = {};
    int expected = 0;   // the part the next entry must be; 0: none being gathered
    int parts = 0;
    unsigned char checksum = 0;
};

// Parts come in falling order, the first flagged with 0x40. A name of 30 characters takes three:
// 0x43, 0x02, 0x01, and expected goes 2, 1, 0, where 0 with parts set means whole. A part out of
// turn or with another checksum drops everything gathered.
void take_long_name_entry(const unsigned char* entry, long_name_parts* name) {
    int order = entry[0] & 0x3F;
    bool last = (entry[0] & 0x40) != 0;
    if (order < 1 || order > LONG_NAME_PARTS || entry[12] != 0) {
        *name = long_name_parts{};
        return;
    }
    // A flagged part starts a new name, whatever was being gathered. Old characters may stay in
    // the array, but the name counts as whole only once all its parts have been written over them.
    if (last) {
        name->parts = order;
        name->checksum = entry[13];
    } else if (order != name->expected || entry[13] != name->checksum) {
        *name = long_name_parts{};
        return;
    }
    for (int i = 0; i < CHARACTERS_PER_PART; ++i)
        name->characters[(order - 1) * CHARACTERS_PER_PART + i] =
            static_cast<char16_t>(image_le16(entry + CHARACTER_OFFSETS[i]));
    name->expected = order - 1;
}

// The gathered name as UTF-8, if it is whole and belongs to this short entry.
std::string long_name_of(const long_name_parts& name, const unsigned char* short_entry) {
    // The checksum ties the parts to this short entry. A program that knows only short names can
    // leave parts behind that belong to an entry since replaced; those must not name the new one.
    if (name.parts == 0 || name.expected != 0 || name.checksum != fat_short_name_checksum(short_entry)) return {};
    std::string out;
    int count = name.parts * CHARACTERS_PER_PART;
    for (int i = 0; i < count; ++i) {
        char32_t code = name.characters[i];
        if (code == 0) break;
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < count && name.characters[i + 1] >= 0xDC00 &&
            name.characters[i + 1] <= 0xDFFF) {
            // Two surrogates make one character: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (name.characters[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            // Half a pair has no UTF-8 form, so the long name is given up and the entry keeps only
            // its short one.
            return {};
        }
        utf8_append(&out, code);
    }
    return out;
}

std::string short_name_of(const unsigned char* entry) {
    std::string name(reinterpret_cast<const char*>(entry), 8);
    // A name that really begins with 0xE5 is stored with 0x05, because 0xE5 there marks a deleted
    // entry.
    if (static_cast<unsigned char>(name[0]) == 0x05) name[0] = static_cast<char>(DELETED);
    // For a field of blanks only, the search gives npos, and npos + 1 is 0: the whole string is
    // erased.
    name.erase(name.find_last_not_of(' ') + 1);
    std::string extension(reinterpret_cast<const char*>(entry + 8), 3);
    extension.erase(extension.find_last_not_of(' ') + 1);
    if (!extension.empty()) name += "." + extension;
    return name;
}

bool read_directory_bytes(fat_volume* volume, uint32_t first_cluster, std::vector<unsigned char>* bytes,
                          failure* failed) {
    // Cluster 0 means the root. Outside FAT32 that is an area of fixed size without a cluster
    // chain; on FAT32 it is a chain like other directories.
    if (first_cluster == 0 && volume->bits != 32) {
        bytes->resize(volume->root_bytes);
        return image_read(volume->reads, volume->start + volume->root_start, bytes->size(), bytes->data(), failed);
    }
    if (first_cluster == 0) first_cluster = volume->root_cluster;
    std::vector<uint32_t> clusters;
    // The limit is 2,097,152 bytes, so 512 clusters of 4,096 bytes; a larger cluster than the
    // limit still counts as one.
    uint32_t most = static_cast<uint32_t>(std::max<uint64_t>(1, DIRECTORY_LIMIT_BYTES / volume->cluster_size));
    if (!fat_directory_chain(volume, first_cluster, most, &clusters, failed)) return false;
    bytes->resize(clusters.size() * size_t{volume->cluster_size});
    for (size_t i = 0; i < clusters.size(); ++i)
        if (!image_read(volume->reads, fat_cluster_offset(*volume, clusters[i]), volume->cluster_size,
                        bytes->data() + i * volume->cluster_size, failed))
            return false;
    return true;
}

}  // namespace

unsigned char fat_short_name_checksum(const unsigned char* name11) {
    unsigned char sum = 0;
    // Turns the sum right by one bit, bit 0 coming back as bit 7, then adds the next byte modulo
    // 256.
    for (int i = 0; i < 11; ++i) sum = static_cast<unsigned char>(((sum & 1) << 7) + (sum >> 1) + name11[i]);
    return sum;
}

bool fat_list_directory(fat_volume* volume, uint32_t first_cluster, std::vector<fat_entry>* entries,
                        failure* failed) {
    entries->clear();
    std::vector<unsigned char> bytes;
    if (!read_directory_bytes(volume, first_cluster, &bytes, failed)) return false;
    long_name_parts name;
    for (size_t at = 0; at + ENTRY_BYTES <= bytes.size(); at += ENTRY_BYTES) {
        const unsigned char* entry = bytes.data() + at;
        if (entry[0] == 0) break;  // no entry after this one was ever used
        if (entry[0] == DELETED) {
            name = long_name_parts{};
            continue;
        }
        unsigned char attributes = entry[11];
        // Tested before the volume label: 0x0F contains the label's bit 0x08, so the later test
        // would throw the long-name parts away.
        if ((attributes & 0x3F) == LONG_NAME_ATTRIBUTES) {
            take_long_name_entry(entry, &name);
            continue;
        }
        std::string long_name = long_name_of(name, entry);
        // Cleared before any entry is skipped, so that a label's or a dot entry's parts cannot
        // pass to the next one.
        name = long_name_parts{};
        if ((attributes & VOLUME_LABEL) != 0) continue;
        fat_entry found;
        found.short_name = short_name_of(entry);
        // fat_walk relies on this: ".." leads to an ancestor and would be taken for a loop in
        // every subdirectory.
        if (found.short_name == "." || found.short_name == ".." || found.short_name.empty()) continue;
        found.long_name = long_name == found.short_name ? std::string() : long_name;
        found.directory = (attributes & DIRECTORY) != 0;
        found.first_cluster = image_le16(entry + 26) | (volume->bits == 32 ? image_le16(entry + 20) << 16 : 0);
        found.size = found.directory ? 0 : image_le32(entry + 28);
        entries->push_back(std::move(found));
    }
    return true;
}

// Works level by level: a directory's children are added together at the end, so children_start
// and children_count describe them all. Nodes are reached by index, because push_back may move the
// vector's contents.
bool fat_walk(fat_volume* volume, std::vector<fat_node>* nodes, failure* failed) {
    nodes->assign(1, fat_node{});
    nodes->front().entry.directory = true;
    uint32_t root = volume->bits == 32 ? volume->root_cluster : 0;
    nodes->front().entry.first_cluster = root;
    std::unordered_set<uint32_t> listed{root};
    std::vector<fat_entry> entries;
    for (size_t next = 0; next < nodes->size(); ++next) {
        if (!(*nodes)[next].entry.directory) continue;
        uint32_t cluster = (*nodes)[next].entry.first_cluster;
        if (next != 0) {
            // A directory that is itself or one of its ancestors (cluster 0
            // names the root, as ".." does there).
            if (cluster == 0) cluster = root;
            // Climbs from the parent to node 0, the root, which is compared too before the climb
            // ends.
            for (size_t up = (*nodes)[next].parent;; up = (*nodes)[up].parent) {
                if ((*nodes)[up].entry.first_cluster == cluster) {
                    *failed = kind_failure(FAILURE_DAMAGED, FAT_DIRECTORY_LOOP);
                    return false;
                }
                if (up == 0) break;
            }
            // A cluster listed before, but not by an ancestor, belongs to two directories. The
            // second keeps its node and is not listed again, so shared directories cannot multiply
            // the tree.
            if (!listed.insert(cluster).second) continue;
        }
        // The root goes in as 0, which read_directory_bytes resolves for each FAT size.
        if (!fat_list_directory(volume, cluster == root ? 0 : cluster, &entries, failed)) return false;
        (*nodes)[next].children_start = nodes->size();
        (*nodes)[next].children_count = entries.size();
        for (fat_entry& entry : entries) {
            fat_node child;
            child.entry = std::move(entry);
            child.parent = next;
            nodes->push_back(std::move(child));
        }
    }
    return true;
}
