/*
 * Holds the cases for looking up a manual's file names the DOS way, and turns the outcome of one
 * lookup into a line of text that can be compared with a case's expected answer. Each case gives a
 * small file tree, the name to look up and that answer. dos_lookup_answer works through the
 * function table of whatever manual_source it is given, so it does not depend on where the tree is
 * kept. Since each file contains its own path, reading the opened file tells which one was really
 * reached, even through links.
 */
#include "manual/dos_lookup_cases.h"

#include <cstring>

// The path is given twice, as the name and as the contents. Changing the contents would add a " =
// " part to the answers of plain files.
memory_node dos_file(const std::string& path) { return {MEMORY_FILE, path, path}; }
memory_node dos_link(const std::string& path, const std::string& target) { return {MEMORY_LINK, path, target}; }
// Needed only where the directory itself is looked up. Elsewhere a path such as DOCS/A.TXT is
// enough to imply DOCS.
memory_node dos_directory(const std::string& path) { return {MEMORY_DIRECTORY, path, ""}; }

namespace {

const std::vector<memory_node> ONE_FILE = {dos_file("CHAP1.TXT")};
const std::vector<memory_node> IN_A_DIRECTORY = {dos_file("DOCS/A.TXT")};
// Targets are relative to the link's own place, here the top of the tree. around.txt goes into
// DOCS and back up, so it ends inside; out.txt and far end above the top, and loop1 and loop2
// point at each other.
const std::vector<memory_node> LINKS = {
    dos_file("DOCS/A.TXT"),
    dos_file("CHAP1.TXT"),
    dos_link("alias.txt", "DOCS/A.TXT"),
    dos_link("DIRLINK", "DOCS"),
    dos_link("around.txt", "DOCS/../CHAP1.TXT"),
    dos_link("out.txt", "../outside.txt"),
    dos_link("rooted.txt", "/etc/passwd"),
    dos_link("far", ".."),
    dos_link("loop1", "loop2"),
    dos_link("loop2", "loop1"),
};

}  // namespace

// An answer reads "opens", the path as found, the steps that were needed and, where it differs,
// the path of the file reached. Among entries equal but for case, the lowest in byte order wins: M
// is 0x4D and m is 0x6D, so Manual.Inf comes before mANUAL.INF. In the same way docs settles on
// DOCS, and the A.TXT in Docs is not found. For 8.3, introduction.text is cut to introduc.tex.
const std::vector<dos_lookup_case> DOS_LOOKUP_CASES = {
    // 1. As written.
    {"as written", ONE_FILE, "CHAP1.TXT", "opens CHAP1.TXT, as written"},
    {"./X as written", ONE_FILE, "./CHAP1.TXT", "opens ./CHAP1.TXT, as written = CHAP1.TXT"},
    {"an empty name", ONE_FILE, "", "missing"},
    {"no such file", ONE_FILE, "CHAP2.TXT", "missing"},
    {"through a file as if a directory", ONE_FILE, "CHAP1.TXT/MORE", "missing"},
    {"a directory", {dos_directory("DIR.TXT"), dos_file("DIR.TXT/X")}, "DIR.TXT", "not a regular file"},
    // 2. Backslashes.
    {"backslashes as written", IN_A_DIRECTORY, "DOCS\\A.TXT", "opens DOCS/A.TXT, backslash"},
    // 3. Case, trailing blanks and dots, component by component.
    {"lower case", ONE_FILE, "chap1.txt", "opens CHAP1.TXT, case"},
    {"upper case", {dos_file("chap1.txt")}, "CHAP1.TXT", "opens chap1.txt, case"},
    {"case and backslashes", IN_A_DIRECTORY, "docs\\a.txt", "opens DOCS/A.TXT, backslash case"},
    {"./X in other case", ONE_FILE, "./chap1.txt", "opens ./CHAP1.TXT, case = CHAP1.TXT"},
    {"trailing blanks and dots in the name", ONE_FILE, "chap1.txt. . ", "opens CHAP1.TXT, case trailing"},
    {"trailing blank in the entry", {dos_file("MANUAL.INF ")}, "MANUAL.INF", "opens MANUAL.INF , trailing"},
    {"trailing dot in the entry, other case", {dos_file("Manual.Inf.")}, "MANUAL.INF",
     "opens Manual.Inf., case trailing"},
    {"the first in unsigned byte order", {dos_file("manual.inf"), dos_file("Manual.Inf"), dos_file("mANUAL.INF")},
     "MANUAL.INF", "opens Manual.Inf, case"},
    {"no backtracking into a later directory", {dos_file("DOCS/other.txt"), dos_file("Docs/A.TXT")}, "docs/a.txt",
     "missing"},
    {"only blanks and dots", ONE_FILE, ". .", "missing"},
    // 4. Cut to 8.3.
    {"a long name cut to 8.3", {dos_file("INTRODUC.TEX")}, "introduction.text", "opens INTRODUC.TEX, case 8.3"},
    {"long names cut in a path", {dos_file("DOCUMENT/CHAPTER1.TXT")}, "documentation\\chapter1.txt",
     "opens DOCUMENT/CHAPTER1.TXT, backslash case 8.3"},
    {"a long name with no dot", {dos_file("AVERYLON")}, "averylongname", "opens AVERYLON, case 8.3"},
    {"a short name is not lengthened", {dos_file("INTRODUCTION.TXT")}, "introduc.txt", "missing"},
    // Bytes past ASCII: compared as they are, no case of theirs folded.
    {"a byte past ASCII, ASCII case ignored", {dos_file("CAF\x82.TXT")}, "caf\x82.txt", "opens CAF\x82.TXT, case"},
    {"bytes past ASCII differ", {dos_file("CAF\x82.TXT")}, "CAF\x90.TXT", "missing"},
    {"bytes past ASCII cut to 8.3", {dos_file("\x82\xE9\xA0\xFF\x80\x81\x99\x9A.DOC")},
     "\x82\xE9\xA0\xFF\x80\x81\x99\x9A\x82.document", "opens \x82\xE9\xA0\xFF\x80\x81\x99\x9A.DOC, case 8.3"},
    // Refused, though such a file may be there.
    {"an absolute name", ONE_FILE, "/CHAP1.TXT", "refused: an absolute name"},
    {"an absolute name with backslashes", ONE_FILE, "\\CHAP1.TXT", "refused: an absolute name"},
    {"a drive prefix", ONE_FILE, "C:\\CHAP1.TXT", "refused: a drive prefix"},
    {"a drive prefix without a backslash", {dos_file("c:chap1.txt")}, "c:chap1.txt", "refused: a drive prefix"},
    {"a .. name", ONE_FILE, "..\\outside.txt", "refused: a '..' component"},
    {"a .. that would stay inside", IN_A_DIRECTORY, "DOCS/../DOCS/A.TXT", "refused: a '..' component"},
    // Links.
    {"a link inside", LINKS, "alias.txt", "opens alias.txt, as written = DOCS/A.TXT"},
    {"a link inside, other case", LINKS, "ALIAS.TXT", "opens alias.txt, case = DOCS/A.TXT"},
    {"through a link to a directory inside", LINKS, "dirlink\\a.txt", "opens DIRLINK/A.TXT, backslash case = DOCS/A.TXT"},
    {"a link whose target climbs and stays inside", LINKS, "around.txt", "opens around.txt, as written = CHAP1.TXT"},
    {"a link leading outside", LINKS, "out.txt", "refused: a link leading outside the manual's directory"},
    {"an absolute link", LINKS, "rooted.txt", "refused: a link leading outside the manual's directory"},
    {"through a link to the directory above", LINKS, "far/CHAP1.TXT",
     "refused: a link leading outside the manual's directory"},
    {"a loop of links", LINKS, "loop1", "unreadable (Too many levels of symbolic links)"},
};

std::string dos_lookup_answer(const manual_source& source, const char* name) {
    manual_file file;
    // A failed lookup is answered by its reason alone. Nothing was opened, so there is no member
    // to close.
    if (!dos_open(source, name, &file)) return format_failure(manual_failure_reason(&file)).text;
    std::string answer = std::string("opens ") + file.path + ",";
    if (file.found == 0) answer += " as written";
    // The steps are bits that can occur together. They are added in a fixed order, so each
    // combination has a single spelling: docs\a.txt found as DOCS/A.TXT gives " backslash case".
    if (file.found & FOUND_BACKSLASH) answer += " backslash";
    if (file.found & FOUND_CASE) answer += " case";
    if (file.found & FOUND_TRAILING) answer += " trailing";
    if (file.found & FOUND_DOS_83) answer += " 8.3";
    if (file.found & FOUND_DECODED) answer += " decoded";
    // The bytes are the file's own: the path it was made at, links followed.
    std::string bytes;
    failure failed;
    long long size = source.table->size(source.state, file.member, &failed);
    // A negative size means failure. The bytes then stay empty and the answer ends in a bare " =
    // ", which matches no case.
    if (size >= 0) {
        bytes.resize(static_cast<size_t>(size));
        size_t got = 0;
        if (!source.table->read(source.state, file.member, bytes.data(), bytes.size(), &got, &failed)) {
            answer += " (unreadable)";
        }
        // Cuts the buffer to what was really read, so a short read shows as different contents
        // rather than as trailing zero bytes.
        bytes.resize(got);
    }
    source.table->close_member(source.state, file.member);
    // For ./CHAP1.TXT the file contains CHAP1.TXT, so the answer gains " = CHAP1.TXT"; for
    // CHAP1.TXT the two are equal and nothing is added.
    return bytes == file.path ? answer : answer + " = " + bytes;
}
