// How a PDF opens and what its page box shows, added after cairo has written
// it: an incremental update (a new catalogue and page-label tree, a
// cross-reference section and a trailer appended to the file) that makes the
// outline show at opening (/PageMode /UseOutlines), the title the window's
// title (/ViewerPreferences << /DisplayDocTitle true >>), and gives the label
// tree the entry for page index 0 that the PDF format asks for. cairo 1.16
// writes neither and leaves page 0 out of the tree when its sheet has no label.
// Only a file with a classic cross-reference table is updated; one with a
// cross-reference stream is left as it is.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// What the update needs of cairo's output as it streams past: its length, its
// last bytes (the trailer) and the catalogue object, which can lie further
// back than those.
struct pdf_tail {
    size_t total = 0;        // bytes seen
    size_t kept_from = 0;    // the offset of bytes[0] in the output
    std::string bytes;       // the last bytes seen
    std::string catalogue;   // "N 0 obj ... endobj", once seen whole
    size_t catalogue_at = 0;  // where a catalogue begins in bytes while its end is awaited
    bool catalogue_open = false;
};

// Takes the next bytes cairo wrote.
void pdf_tail_keep(pdf_tail* tail, const unsigned char* data, size_t length);

// The bytes to append to the output for a document whose sheets (in order,
// from 0) carry sheet_labels (UTF-8; empty: the sheet's plain page number).
// Empty when the output is not one this can update (no trailer with a
// cross-reference table, no catalogue, or one it cannot read).
std::string pdf_opening_update(const pdf_tail& tail, const std::vector<std::string>& sheet_labels);

// The label tree's number array for those sheets: an entry at 0 always, one
// at each labelled sheet, one where plain numbers take up again.
std::string pdf_label_numbers(const std::vector<std::string>& sheet_labels);
