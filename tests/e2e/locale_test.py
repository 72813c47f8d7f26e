#!/usr/bin/env python3
"""Text for a person in the locale's character set: --find's lines, --check's
findings and the batch messages under a UTF-8 locale, the C locale, and a
Latin-1 locale made with localedef (skipped, saying why, where it cannot be
made).

Usage: locale_test.py BINARY
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BINARY = None

# A chapter whose line holds glyphs each set has or lacks: é (Latin-1 has it,
# ASCII 'e'), ☺ (neither: 'o'), a box line (neither: '-'), £ (Latin-1 has it,
# ASCII 'L'); a label with é; and a chapter name with é that is missing.
CHAPTER = b" Caf\x82 \x01 \xc4 \x9c\nPlab\x82lab\x82l\n"
CATALOGUE = b"A.TXT\nA\nNO\x82.TXT\nMissing\n"
# (what the locale's set makes of é, ☺, the box line, £), by locale.
GLYPHS = {
    "C.UTF-8": ("\u00e9".encode(), "\u263a".encode(), "\u2500".encode(), "\u00a3".encode()),
    "C": (b"e", b"o", b"-", b"L"),
    "latin1": (b"\xe9", b"o", b"-", b"\xa3"),
}


def latin1_locale(directory):
    """LOCPATH and the name of a Latin-1 locale made in directory, or the reason it cannot be."""
    if shutil.which("localedef") is None:
        return None, "localedef is not installed"
    made = subprocess.run(["localedef", "-i", "C", "-f", "ISO-8859-1", os.path.join(directory, "C.ISO-8859-1")],
                          capture_output=True, text=True)
    if made.returncode != 0 and not os.path.isdir(os.path.join(directory, "C.ISO-8859-1")):
        return None, "localedef cannot make C.ISO-8859-1: " + (made.stderr.strip() or "status %d" % made.returncode)
    return "C.ISO-8859-1", None


class LocaleText(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="tarvix-locale-")
        manual = os.path.join(cls.dir, "m")
        os.mkdir(manual)
        with open(os.path.join(manual, "MANUAL.INF"), "wb") as f:
            f.write(CATALOGUE)
        with open(os.path.join(manual, "A.TXT"), "wb") as f:
            f.write(CHAPTER)
        cls.locales = {"C.UTF-8": ("C.UTF-8", None), "C": ("C", None)}
        name, reason = latin1_locale(cls.dir)
        cls.latin1_reason = reason
        if name:
            cls.locales["latin1"] = (name, cls.dir)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def run_in(self, locale, args):
        name, locpath = self.locales[locale]
        env = {key: value for key, value in os.environ.items() if not key.startswith("LC_") and key != "LANG"}
        env["LC_ALL"] = name
        if locpath:
            env["LOCPATH"] = locpath
        return subprocess.run([BINARY.encode(), *args], cwd=self.dir, env=env, capture_output=True,
                              stdin=subprocess.DEVNULL)

    def each_locale(self):
        for locale in ("C.UTF-8", "C", "latin1"):
            with self.subTest(locale=locale):
                if locale not in self.locales:
                    self.skipTest("no Latin-1 locale: " + self.latin1_reason)
                yield locale, GLYPHS[locale]

    def test_find_writes_lines_and_messages_in_the_locales_set(self):
        for locale, (e, smile, line, pound) in self.each_locale():
            result = self.run_in(locale, [b"--find", b"caf", b"m"])
            self.assertEqual(result.stdout, b"m/A.TXT:1: A lab" + e + b"lab" + e + b"l: Caf" + e + b" " + smile + b" " + line +
                             b" " + pound + b"\n")
            self.assertEqual(result.stderr, b"tarvix-manual: cannot access chapter: NO" + e + b".TXT\n")
            self.assertEqual(result.returncode, 2)

    def test_find_takes_text_typed_in_the_locale(self):
        typed = {"C.UTF-8": "caf\u00e9".encode(), "latin1": b"caf\xe9"}
        for locale, (e, _, _, _) in self.each_locale():
            if locale not in typed:
                continue
            result = self.run_in(locale, [b"--find", typed[locale], b"m"])
            self.assertTrue(result.stdout.startswith(b"m/A.TXT:1: A "), result.stdout)
        # Bytes that are no text in the locale: an error, said in the locale's set.
        result = self.run_in("C", [b"--find", "caf\u00e9".encode(), b"m"])
        self.assertEqual((result.stdout, result.returncode), (b"", 2))
        self.assertTrue(all(byte < 0x80 for byte in result.stderr), result.stderr)

    def test_check_writes_findings_in_the_locales_set(self):
        for locale, (e, _, _, _) in self.each_locale():
            result = self.run_in(locale, [b"--check", b"m"])
            lines = result.stdout.split(b"\n")
            self.assertIn(b'm/MANUAL.INF:3: error: chapter B "NO' + e + b'.TXT" cannot be opened: missing: the reader '
                          b'shows "Cannot access chapter." and prints nothing for it', lines)
            self.assertIn(b'm/A.TXT:2: warning: page label "lab' + e + b"lab" + e + b'l" is over 6 characters: '
                          b'the screen shows "lab' + e + b'la"', lines)
            self.assertEqual(result.returncode, 1)


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], "-v"])
