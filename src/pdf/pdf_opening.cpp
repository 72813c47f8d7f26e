/*
 * Gathers what is needed from a PDF as its bytes stream past, then composes text to append,
 * leaving the bytes already written as they are. Each write goes through pdf_tail_keep, which
 * holds a sliding tail and a copy of the last complete catalogue. Once the last byte is in,
 * pdf_opening_update reads the trailer from that tail, rebuilds the catalogue under its old number
 * and adds a label tree. Offsets in the update count from the total seen, so a write left out of
 * the tail would make them wrong.
 */
#include "pdf/pdf_opening.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/code_page.h"

namespace {

// Enough for cairo's trailer and the cross-reference lines before it.
constexpr size_t TAIL_KEPT = 4096;
// Where cairo's catalogue begins: an object whose dictionary opens with its type.
constexpr char CATALOGUE_START[] = " 0 obj\n<< /Type /Catalog";
constexpr char OBJECT_END[] = "endobj";

// The number at text[at], or false.
bool number_at(const std::string& text, size_t at, size_t* value) {
    // strtoull by itself would take leading blanks or a sign and give 0 for no digits; the first
    // character must be a digit.
    if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
    char* end = nullptr;
    unsigned long long parsed = std::strtoull(text.c_str() + at, &end, 10);
    *value = static_cast<size_t>(parsed);
    return true;
}

// The number after key in text ("/Size 21"), or false.
bool key_number(const std::string& text, const char* key, size_t* value) {
    size_t at = text.find(key);
    if (at == std::string::npos) return false;
    at += std::strlen(key);
    while (at < text.size() && text[at] == ' ') at++;
    return number_at(text, at, value);
}

// The catalogue's dictionary entries as cairo wrote them, less those the
// update sets itself.
std::string kept_entries(const std::string& body) {
    static const char* const replaced[] = {"/PageLabels", "/PageMode", "/ViewerPreferences"};
    std::string kept;
    size_t at = 0;
    while (at < body.size()) {
        size_t end = body.find('\n', at);
        if (end == std::string::npos) end = body.size();
        std::string line = body.substr(at, end - at);
        at = end + 1;
        size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        bool drop = false;
        // Entries are told apart by how a line begins, so a dropped entry has to stand on one line
        // of its own.
        for (const char* key : replaced) drop = drop || line.compare(first, std::strlen(key), key) == 0;
        if (!drop) kept += "   " + line.substr(first) + "\n";
    }
    return kept;
}

// A PDF text string: plain ASCII as a literal, anything else as UTF-16BE.
std::string text_string(const std::string& cp437) {
    bool plain = true;
    // A single byte outside 0x20..0x7E turns the whole string to hex.
    for (unsigned char byte : cp437) plain = plain && byte >= 0x20 && byte < 0x7F;
    std::string out;
    if (plain) {
        out = "(";
        for (char c : cp437) {
            if (c == '(' || c == ')' || c == '\\') out += '\\';
            out += c;
        }
        return out + ")";
    }
    out = "<FEFF";
    char unit[5];
    for (unsigned char byte : cp437) {
        // Four hex digits for each byte: in code page 437, 0x80 (Ç) gives 00C7.
        std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(page_glyph(byte)));
        out += unit;
    }
    return out + ">";
}

// An entry has to be exactly 20 bytes, as readers find entries by multiplying: 10 digits, a space,
// 5 digits, a space, n, a space and the line end.
std::string xref_line(size_t offset) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    return line;
}

}  // namespace

void pdf_tail_keep(pdf_tail* tail, const unsigned char* data, size_t length) {
    size_t before = tail->bytes.size();
    tail->bytes.append(reinterpret_cast<const char*>(data), length);
    tail->total += length;
    // A catalogue may straddle two writes: look a little behind the new bytes.
    size_t from = before > sizeof CATALOGUE_START ? before - sizeof CATALOGUE_START : 0;
    for (;;) {
        if (!tail->catalogue_open) {
            size_t found = tail->bytes.find(CATALOGUE_START, from);
            if (found == std::string::npos) break;
            size_t line = tail->bytes.rfind('\n', found);
            // The match starts after the object number, so the copy begins at the start of that
            // line to include it.
            tail->catalogue_at = line == std::string::npos ? 0 : line + 1;
            tail->catalogue_open = true;
            from = found;
        }
        size_t end = tail->bytes.find(OBJECT_END, from);
        if (end == std::string::npos) break;
        end += sizeof OBJECT_END - 1;
        // A later catalogue replaces an earlier one.
        tail->catalogue = tail->bytes.substr(tail->catalogue_at, end - tail->catalogue_at);
        tail->catalogue_open = false;
        from = end;
    }
    // Only the last bytes stay, and an unfinished catalogue.
    size_t keep_from = tail->bytes.size() > TAIL_KEPT ? tail->bytes.size() - TAIL_KEPT : 0;
    if (tail->catalogue_open && tail->catalogue_at < keep_from) keep_from = tail->catalogue_at;
    // Cutting waits until more than TAIL_KEPT bytes can go, so small writes don't each shift the
    // buffer: 8192 bytes stay whole, 8193 are cut to 4096.
    if (keep_from > TAIL_KEPT) {
        tail->bytes.erase(0, keep_from);
        tail->kept_from += keep_from;
        if (tail->catalogue_open) tail->catalogue_at -= keep_from;
    }
}

// An entry holds until the next one, so plain numbering is restarted only where a labelled sheet
// came before. Labels "", "A-1", "" give 0 with /St 1, 1 with the prefix A-1, and 2 with /St 3.
std::string pdf_label_numbers(const std::vector<std::string>& sheet_labels) {
    std::string numbers;
    for (size_t sheet = 0; sheet < sheet_labels.size(); ++sheet) {
        const std::string& label = sheet_labels[sheet];
        if (!label.empty()) {
            numbers += "   " + std::to_string(sheet) + " << /P " + text_string(label) + " >>\n";
        } else if (sheet == 0 || !sheet_labels[sheet - 1].empty()) {
            numbers += "   " + std::to_string(sheet) + " << /S /D /St " + std::to_string(sheet + 1) + " >>\n";
        }
    }
    if (numbers.empty()) numbers = "   0 << /S /D >>\n";
    return numbers;
}

std::string pdf_opening_update(const pdf_tail& tail, const std::vector<std::string>& sheet_labels) {
    // The last trailer: a classic table's. A cross-reference stream has none.
    const std::string& bytes = tail.bytes;
    size_t trailer = bytes.rfind("\ntrailer");
    size_t start = bytes.rfind("\nstartxref\n");
    if (trailer == std::string::npos || start == std::string::npos || start < trailer) return "";
    std::string dictionary = bytes.substr(trailer, start - trailer);
    size_t size = 0;
    size_t root = 0;
    size_t info = 0;
    size_t previous = 0;
    if (!key_number(dictionary, "/Size", &size) || !key_number(dictionary, "/Root", &root) ||
        !number_at(bytes, start + std::strlen("\nstartxref\n"), &previous)) {
        return "";
    }
    bool has_info = key_number(dictionary, "/Info", &info);
    // The catalogue the trailer names, with a dictionary of its own.
    size_t catalogue_number = 0;
    const std::string& catalogue = tail.catalogue;
    // Also fails when no catalogue was seen whole, as the text is then empty.
    if (!number_at(catalogue, 0, &catalogue_number) || catalogue_number != root) return "";
    size_t open = catalogue.find("<<");
    size_t close = catalogue.rfind(">>");
    if (open == std::string::npos || close == std::string::npos || close < open) return "";
    std::string entries = kept_entries(catalogue.substr(open + 2, close - open - 2));
    bool outlined = entries.find("/Outlines") != std::string::npos;

    // Object numbers run from 0 to /Size - 1, so /Size is the first free one: with /Size 21 the
    // tree becomes object 21 and the new trailer says 22.
    size_t labels_number = size;
    std::string update = bytes.back() == '\n' ? "" : "\n";
    // Each offset is taken just before its object is appended; text put in between would shift it.
    size_t labels_at = tail.total + update.size();
    update += std::to_string(labels_number) + " 0 obj\n<< /Nums [\n" + pdf_label_numbers(sheet_labels) + "   ]\n>>\nendobj\n";
    size_t catalogue_at = tail.total + update.size();
    update += std::to_string(root) + " 0 obj\n<<\n" + entries + "   /PageLabels " + std::to_string(labels_number) +
              " 0 R\n" + (outlined ? "   /PageMode /UseOutlines\n" : "") +
              "   /ViewerPreferences << /DisplayDocTitle true >>\n>>\nendobj\n";
    size_t xref_at = tail.total + update.size();
    // Two sections of one entry each, since the two numbers need not be adjacent.
    update += "xref\n" + std::to_string(root) + " 1\n" + xref_line(catalogue_at) + std::to_string(labels_number) +
              " 1\n" + xref_line(labels_at);
    // /Prev leads to the earlier table, where the unchanged objects are still found.
    update += "trailer\n<< /Size " + std::to_string(labels_number + 1) + "\n   /Root " + std::to_string(root) +
              " 0 R\n" + (has_info ? "   /Info " + std::to_string(info) + " 0 R\n" : "") +
              "   /Prev " + std::to_string(previous) + "\n>>\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
    return update;
}
