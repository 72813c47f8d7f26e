/*
 * Derives what the 256 bytes of a code page show, fold to and count as, and keeps one page in use.
 * fill builds a page from its data, or from 437's own tables when it has none, and ends with the
 * case flags, which need the finished fold table. Selecting a page copies it into in_use and then
 * rebuilds reverse, the sorted index page_byte_for searches; without the second step lookups would
 * give bytes of the page before.
 */
#include "pc/code_page.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "pc/code_page_tables.h"
#include "pc/cp437.h"
#include "pc/text.h"

const char CODE_PAGE_LIST[] = "437, 737, 775, 850, 852, 855, 857, 860, 861, 863, 865, 866, 869";

namespace {

constexpr int PAGE_COUNT = static_cast<int>(sizeof CODE_PAGE_NUMBERS / sizeof CODE_PAGE_NUMBERS[0]);
static_assert(PAGE_COUNT == CODE_PAGE_DATA_COUNT + 1, "every national page has its data");

// Null for 437, which has no entry; fill takes null as the sign to use 437's tables.
const code_page_data* data_of(int number) {
    for (const code_page_data& data : CODE_PAGE_DATA) {
        if (data.number == number) return &data;
    }
    return nullptr;
}

// Bytes that fold to the same value form a group, and members holds its size at that value. A byte
// alone in its group has no case. A and a in a group of two are an ASCII pair; a third byte
// folding with them makes the count 3 and marks all three as beyond ASCII.
void fill_case(code_page* page) {
    int members[256] = {};
    for (int byte = 0; byte < 256; ++byte) ++members[page->fold[byte]];
    for (int byte = 0; byte < 256; ++byte) {
        int count = members[page->fold[byte]];
        page->has_case[byte] = count > 1;
        char c = static_cast<char>(byte);
        // An ASCII letter whose case is its pair's alone (not Turkish I and i).
        bool ascii_pair = byte < 0x80 && ascii_lower(c) != ascii_upper(c) && count == 2 &&
                          page->fold[static_cast<unsigned char>(ascii_lower(c))] == page->fold[byte] &&
                          page->fold[static_cast<unsigned char>(ascii_upper(c))] == page->fold[byte];
        page->beyond_ascii[byte] = count > 1 && !ascii_pair;
    }
}

void fill(code_page* page, int number) {
    const code_page_data* data = data_of(number);
    page->number = number;
    page->name = data != nullptr ? data->name : "United States";
    for (int byte = 0; byte < 256; ++byte) {
        auto b = static_cast<unsigned char>(byte);
        char32_t national = data != nullptr && byte >= 0x80 ? data->high[byte - 0x80] : 0;
        bool defined = data == nullptr || byte < 0x80 || national != 0;
        page->defined[b] = defined;
        page->glyphs[b] = byte >= 0x80 && defined && data != nullptr ? national : CP437_GLYPHS[b];
        page->fold[b] = data != nullptr ? data->fold[b] : cp437_lower(b);
        // Without its glyph a byte looks as 437's byte of the same glyph does.
        int same = byte >= 0x80 && data != nullptr && defined ? cp437_byte_for(national) : byte;
        if (same >= 0) {
            cp437_fallback fallback = cp437_fallback_for(static_cast<unsigned char>(same));
            page->piece[b] = fallback.piece;
            page->ascii[b] = fallback.ascii;
        } else {
            // A negative same can only come from cp437_byte_for, so here data is set and byte is
            // 0x80 or more: the pointer and the index both hold.
            page->piece[b] = '\0';
            page->ascii[b] = data->ascii[byte - 0x80];
        }
    }
    const char* letters = data != nullptr ? data->letters : CODE_PAGE_437_LETTERS;
    for (int byte = 0; byte < 256; ++byte) {
        char c = static_cast<char>(byte);
        char ascii = ascii_lower(c) != ascii_upper(c) ? (ascii_lower(c) == c ? 'l' : 'u') : '\0';
        // letters has one character for each byte from 0x80 on, '.' for no letter: byte 0x81 reads
        // letters[1].
        char high = byte >= 0x80 ? letters[byte - 0x80] : '.';
        page->letter[static_cast<unsigned char>(byte)] = byte < 0x80 ? ascii : high == '.' ? '\0' : high;
    }
    fill_case(page);
}

code_page built(int number) {
    code_page page{};
    fill(&page, number);
    return page;
}

struct glyph_byte {
    char32_t code_point;
    unsigned char byte;
};

// The page in use by glyph: every defined byte but 0x00, whose blank is
// 0x20's; where two bytes share a glyph (the national § beside the PC's
// picture of it) the page's own byte above 0x7F comes first.
glyph_byte reverse[256];
size_t reverse_count = 0;

void fill_reverse(const code_page& page) {
    reverse_count = 0;
    for (int byte = 1; byte < 256; ++byte) {
        if (page.defined[byte]) reverse[reverse_count++] = {page.glyphs[byte], static_cast<unsigned char>(byte)};
    }
    std::sort(reverse, reverse + reverse_count, [](const glyph_byte& a, const glyph_byte& b) {
        if (a.code_point != b.code_point) return a.code_point < b.code_point;
        // lower_bound stops at the first of equal code points, so this decides which byte
        // page_byte_for gives: with one glyph at both 0x15 and 0xF5, 0xF5 wins.
        return (a.byte >= 0x20) > (b.byte >= 0x20);
    });
}

struct reverse_at_start {
    reverse_at_start() { fill_reverse(code_page_in_use()); }
};

}  // namespace

namespace code_page_detail {
code_page in_use = built(437);
}

namespace {
// Must stay below in_use: these objects are set up in the order they are defined, and any earlier
// this would index a page still all zero and leave reverse empty.
reverse_at_start reverse_ready;
}

bool code_page_known(int number) {
    return std::find(std::begin(CODE_PAGE_NUMBERS), std::end(CODE_PAGE_NUMBERS), number) != std::end(CODE_PAGE_NUMBERS);
}

bool code_page_parse(std::string_view text, int* number) {
    if (text == "auto") {
        *number = -1;
        return true;
    }
    // At most three digits keep value under 1000, so it cannot overflow.
    if (text.empty() || text.size() > 3) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (!code_page_known(value)) return false;
    *number = value;
    return true;
}

void code_page_select(int number) {
    if (!code_page_known(number)) return;
    code_page_detail::in_use = code_page_numbered(number);
    fill_reverse(code_page_detail::in_use);
}

const code_page& code_page_numbered(int number) {
    // Filled together on the first call, once even with several threads, and not written again, so
    // a returned reference holds for the run. An unknown number gives pages[0], 437.
    static code_page pages[PAGE_COUNT];
    static std::once_flag filled;
    std::call_once(filled, [] {
        for (int i = 0; i < PAGE_COUNT; ++i) fill(&pages[i], CODE_PAGE_NUMBERS[i]);
    });
    for (int i = 0; i < PAGE_COUNT; ++i) {
        if (CODE_PAGE_NUMBERS[i] == number) return pages[i];
    }
    return pages[0];
}

char32_t page_text_character(unsigned char byte) {
    const code_page& page = code_page_in_use();
    return page.defined[byte] ? page.glyphs[byte] : 0xFFFD;
}

int page_byte_for(char32_t code_point) {
    const glyph_byte* begin = reverse;
    const glyph_byte* end = reverse + reverse_count;
    const glyph_byte* found = std::lower_bound(
        begin, end, code_point, [](const glyph_byte& entry, char32_t cp) { return entry.code_point < cp; });
    // Undefined bytes are not in the index: such a byte shows its 437 glyph, but asking for that
    // glyph gives -1 unless a defined byte has it too.
    if (found == end || found->code_point != code_point) return -1;
    return found->byte;
}

size_t page_glyph_utf8(unsigned char byte, char* out) {
    char bytes[4];
    size_t length = utf8_encode(page_glyph(byte), bytes);
    std::memcpy(out, bytes, length);
    return length;
}

cp437_look page_look_in_locale(unsigned char byte, bool utf8) {
    const code_page& page = code_page_in_use();
    return look_in_locale(page.glyphs[byte], {page.piece[byte], page.ascii[byte]}, utf8);
}

const unsigned int* page_glyph_codes() {
    static unsigned int codes[256];
    for (int byte = 0; byte < 256; ++byte) codes[byte] = page_glyph(static_cast<unsigned char>(byte));
    return codes;
}

void code_page_use_glyphs(const unsigned int* glyphs) {
    // Writes to the copy in in_use, so the pages code_page_numbered hands out keep their own
    // glyphs.
    for (int byte = 0; byte < 256; ++byte) code_page_detail::in_use.glyphs[byte] = static_cast<char32_t>(glyphs[byte]);
}
