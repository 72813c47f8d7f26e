#!/usr/bin/env python3
"""Every finding of --check, made by a small manual of its own, is one the
README and the man page list under its level.

Usage: check_findings_test.py BINARY REPOSITORY
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

BINARY = REPOSITORY = None


def chapter_manual(text):
    return {"MANUAL.INF": b"A.TXT\nA\n", "A.TXT": text}


# (what, the manual's files, the level, the start of the message, the words
# both documents use for it under that level).
FINDINGS = [
    ("no catalogue", {}, "error", "the catalogue cannot be opened", "the catalogue cannot be opened"),
    ("a missing chapter", {"MANUAL.INF": b"GONE.TXT\nGone\n"}, "error", 'chapter A "GONE.TXT" cannot be opened',
     "a chapter cannot be opened"),
    ("a chapter outside", {"MANUAL.INF": b"/etc/hostname\nOut\n"}, "error",
     'chapter A "/etc/hostname" cannot be opened', "or is refused"),
    ("a long catalogue line", {"MANUAL.INF": b"A.TXT\n" + b"t" * 49 + b"\n", "A.TXT": b" a\n"}, "warning",
     "line of 49 characters is over 48", "a catalogue line over 48 characters"),
    ("a byte 0 in the catalogue", {"MANUAL.INF": b"A.TXT\nA\0title\n", "A.TXT": b" a\n"}, "warning",
     "a byte 0 after 1 character", "a byte 0 (NUL) in the catalogue"),
    ("a byte 0 in a chapter", chapter_manual(b" a\n b\0c\n d\n"), "warning", "a byte 0 at column 3",
     "or in a chapter"),
    ("an odd number of catalogue lines", {"MANUAL.INF": b"A.TXT\nA\nB.TXT\n", "A.TXT": b" a\n", "B.TXT": b" b\n"},
     "warning", "odd number of catalogue lines", "an odd number of catalogue lines"),
    ("a 16th entry", {"MANUAL.INF": b"".join(b"A.TXT\nT%d\n" % i for i in range(16)), "A.TXT": b" a\n"},
     "warning", "1 entry after the 15th", "entries past the 15th"),
    ("text after the last line end", chapter_manual(b" a\n b"), "warning", "text after the last line end",
     "text after the last line end"),
    ("text after a Ctrl-Z", chapter_manual(b" a\n\x1a b\n"), "warning", "text after the Ctrl-Z byte",
     "after a Ctrl-Z"),
    ("a long shown line", chapter_manual(b" " + b"x" * 76 + b"\n"), "warning", "text of 76 characters is over 75",
     "a shown line whose text is over 75 characters"),
    ("a long label", chapter_manual(b" a\nPlonglabel\n"), "warning", 'page label "longlabel" is over 6',
     "a page label over 6 characters"),
    ("a wide printed line", chapter_manual(b"H" + b"x" * 127 + b"\n a\n"), "warning",
     "printed line of 133 columns is over 132", "a printed line over 132 columns"),
    ("no shown line", chapter_manual(b"Honly hidden\n"), "warning", "no line is shown", "a chapter with no shown line"),
    ("a reference to a page no page carries", chapter_manual(b" see page 1-2\nP1-1\n"), "warning",
     "reference to page 1-2, which no page carries", "a reference to a page label that no page carries"),
    ("a name found by the DOS steps", {"MANUAL.INF": b"a.txt\nA\n", "A.TXT": b" a\n"}, "note",
     'chapter A "a.txt" found as "A.TXT"', "a name found only through the DOS steps"),
    ("an unusual line code", chapter_manual(b"Xodd\n"), "note", 'line code "X" is not H, P, B, C or a blank',
     "a line code other than"),
    ("an empty line", chapter_manual(b" a\n\n b\n"), "note", "empty line without a line code",
     "an empty line with no line code"),
    ("a text in another code page",
     chapter_manual((" Длинный текст, написанный под DOS, читается как буквы другой кодовой страницы.\n" * 4)
                    .encode("cp866")),
     "note", "text looks like code page 866 (Cyrillic): try --codepage 866",
     "a text that reads as letters in another code page than 437"),
]


def words(text):
    return " ".join(text.split())


def readme_levels():
    """Each level's item of the README's list, as plain words."""
    with open(os.path.join(REPOSITORY, "README.md"), encoding="utf-8") as f:
        section = f.read().split("## Checking a manual", 1)[1].split("\n## ", 1)[0]
    items = re.findall(r"(?ms)^- \*\*(errors|warnings|notes)\*\*(.*?)(?=^- |^$)", section)
    return {name[:-1]: words(text.replace("`", "")) for name, text in items}


def man_page_levels():
    """Each level's paragraph of the man page's CHECKING section, as plain words."""
    with open(os.path.join(REPOSITORY, "man", "tarvix-manual.1"), encoding="utf-8") as f:
        section = f.read().split(".SH CHECKING", 1)[1].split("\n.SH ", 1)[0]
    levels = {}
    for name, text in re.findall(r"(?ms)^\.B (error|warning|note)\n(.*?)(?=^\.TP|^\.PP)", section):
        plain = re.sub(r"(?m)^\.[A-Z]+ ?", "", text).replace("\\-", "-").replace('"', "")
        levels[name] = words(plain)
    return levels


class CheckFindings(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarvix-findings-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_each_finding_is_given_and_listed_under_its_level(self):
        documents = {"README.md": readme_levels(), "the man page": man_page_levels()}
        for name, levels in documents.items():
            self.assertEqual(sorted(levels), ["error", "note", "warning"], name)
        for what, files, level, message, listed in FINDINGS:
            with self.subTest(what):
                manual = os.path.join(self.dir, what.replace(" ", "-"))
                os.mkdir(manual)
                for path, data in files.items():
                    with open(os.path.join(manual, path), "wb") as f:
                        f.write(data)
                result = subprocess.run([BINARY, "--check", manual], capture_output=True, text=True,
                                        stdin=subprocess.DEVNULL)
                findings = re.findall(r"(?m)^%s/[^:]+(?::\d+)?: (\w+): (.*)$" % re.escape(manual), result.stdout)
                self.assertIn(level, [found[0] for found in findings if found[1].startswith(message)],
                              result.stdout)
                for name, levels in documents.items():
                    self.assertIn(listed.lower(), levels[level].lower(), "%s lists it under %ss" % (name, level))


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv[1])
    REPOSITORY = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v"])
