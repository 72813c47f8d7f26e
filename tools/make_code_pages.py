#!/usr/bin/env python3
"""Writes src/pc/code_page_tables.cpp: the DOS national code pages as the
reader shows them, made from Python's codecs.

  tools/make_code_pages.py > src/pc/code_page_tables.cpp

Bytes 0x00..0x7F are code page 437's in every page (the PC's pictures for the
control bytes, ASCII, the house at 0x7F); 0x80..0xFF are the page's own. A byte
the page leaves undefined is listed as such and keeps 437's glyph.
"""
import sys
import unicodedata

PAGES = [
    (737, "Greek"), (775, "Baltic"), (850, "Western European"), (852, "Central European"),
    (855, "Cyrillic"), (857, "Turkish"), (860, "Portuguese"), (861, "Icelandic"),
    (863, "Canadian French"), (865, "Nordic"), (866, "Cyrillic"), (869, "Greek"),
]

# ASCII stand-ins for letters that have no Latin base to strip down to.
CYRILLIC = dict(zip("абвгдежзийклмнопрстуфхцчшщъыьэюяё", "abvgdezziiklmnoprstufhccss'y'eyae"))
GREEK = dict(zip("αβγδεζηθικλμνξοπρσςτυφχψω", "abgdezh8iklmnxoprsstufxpw"))


# Latin letters with a stroke or of their own, which do not decompose.
LATIN = dict(zip("łŁđĐøØħĦıßæÆœŒðÐþÞ", "lLdDoOhHisaAoOdDpP"))


def look_alike(char):
    if char in LATIN:
        return LATIN[char]
    base = unicodedata.normalize("NFKD", char)[:1]
    if base and base.isascii() and base.isprintable():
        return base
    lower = char.lower()
    small = unicodedata.normalize("NFKD", lower)[:1]
    for table in (CYRILLIC, GREEK):
        if small in table:
            out = table[small]
            return out.upper() if char != lower and out.isalpha() else out
    if unicodedata.category(char).startswith("L"):
        return "?"
    return {"\u00a0": " ", "\u00ad": "-"}.get(char, "?")


def letter_class(char):
    """'l' for a small letter, 'u' for a capital, '.' for anything else."""
    if char is None:
        return "."
    category = unicodedata.category(char)
    return "l" if category == "Ll" else "u" if category in ("Lu", "Lt") else "."


def decode(page, byte):
    try:
        return bytes([byte]).decode("cp%d" % page)
    except UnicodeDecodeError:
        return None


def fold_of(page, char):
    """The character a letter folds to for matching: its small letter."""
    if page == 857:
        turkish = {"I": "ı", "İ": "i"}
        if char in turkish:
            return turkish[char]
    if char == "ς":
        return "σ"
    lower = char.lower()
    return lower if len(lower) == 1 else char


def main():
    out = sys.stdout
    out.write("// Made by tools/make_code_pages.py from Python's codecs; do not edit.\n")
    out.write('#include "pc/code_page_tables.h"\n\n')
    out.write("// clang-format off\n")
    names = []
    for page, name in PAGES:
        chars = {byte: decode(page, byte) for byte in range(0x80, 0x100)}
        chars.update({byte: chr(byte) for byte in range(0x20, 0x7F)})
        by_char = {c: b for b, c in chars.items() if c is not None}
        high = [chars[b] for b in range(0x80, 0x100)]
        glyphs = ", ".join("0x%04X" % (ord(c) if c else 0) for c in high)
        folds = []
        for byte in range(0x100):
            c = chars.get(byte)
            target = by_char.get(fold_of(page, c)) if c else None
            folds.append(byte if target is None else target)
        undefined = "".join("\\x%02X" % b for b in range(0x80, 0x100) if chars[b] is None)
        ascii_high = "".join(look_alike(c) if c else "?" for c in high).replace("\\", "\\\\").replace('"', '\\"').replace("?", "\\?")
        out.write("const char32_t CODE_PAGE_%d_HIGH[128] = {%s};\n" % (page, glyphs))
        out.write("const unsigned char CODE_PAGE_%d_FOLD[256] = {%s};\n" % (page, ", ".join(str(f) for f in folds)))
        out.write('const char CODE_PAGE_%d_ASCII[129] = "%s";\n' % (page, ascii_high))
        out.write('const char CODE_PAGE_%d_LETTERS[129] = "%s";\n' % (page, "".join(letter_class(c) for c in high)))
        names.append((page, name, undefined))
    out.write('const char CODE_PAGE_437_LETTERS[129] = "%s";\n'
              % "".join(letter_class(bytes([b]).decode("cp437")) for b in range(0x80, 0x100)))
    out.write("// clang-format on\n\n")
    out.write("const code_page_data CODE_PAGE_DATA[CODE_PAGE_DATA_COUNT] = {\n")
    for page, name, undefined in names:
        out.write('    {%d, "%s", CODE_PAGE_%d_HIGH, CODE_PAGE_%d_FOLD, CODE_PAGE_%d_ASCII, CODE_PAGE_%d_LETTERS, "%s"},\n'
                  % (page, name, page, page, page, page, undefined))
    out.write("};\n")


if __name__ == "__main__":
    main()
