#!/usr/bin/env python3
"""Manuals in the DOS national code pages: for each page a small manual
written here by Python's codecs from text in the page's script, read back by
--codepage through the export, --find, the screen in tmux and the PDF; the
option's and the variable's values.

Usage: codepage_test.py BINARY
"""
import html
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_test import Tmux  # noqa: E402

BINARY = None
BOX = ["┌──────┐", "│ ╔══╗ │", "└─╚══╝─┘"]

# Per page: the chapter title and two lines of text in its script.
MANUALS = {
    866: ("Первая глава", ["Съешь же ещё этих мягких французских булок", "ПРОВЕРКА связи: приём!"]),
    855: ("Введение", ["Широкая электрификация южных губерний", "даст мощный толчок подъёму хозяйства"]),
    737: ("Εισαγωγή", ["Ξεσκεπάζω την ψυχοφθόρα βδελυγμία", "ΟΔΗΓΙΕΣ χρήσης του προγράμματος"]),
    869: ("Εισαγωγή", ["Γαζίες και μυρτιές δεν θα βρω πια", "ΤΟ ΠΡΟΓΡΑΜΜΑ διαβάζει τις σελίδες"]),
    852: ("Wstęp", ["Zażółć gęślą jaźń", "Příliš žluťoučký kůň úpěl ďábelské ódy"]),
    850: ("Einführung", ["Überprüfung der Größe", "Où est la fenêtre? Ça coûte cher."]),
    857: ("Giriş", ["Pijamalı hasta yağız şoföre çabucak güvendi", "İSTANBUL ılık ISPARTA"]),
    861: ("Inngangur", ["Þjóðin á margar sögur", "Æðarfugl við ströndina"]),
    865: ("Innledning", ["Blåbærsyltetøy på brødskiven", "ÆRLIG ØL ÅPNER"]),
    860: ("Introdução", ["A informação não está disponível", "À NOITE não há lições"]),
    863: ("Présentation", ["Le Québec célèbre sa fête", "Être à l'écoute du maître"]),
    775: ("Įvadas", ["Ąžuolas auga šalia ežero", "Rīga un Jūrmala ļoti skaistas"]),
}

# --find TEXT in a page: the number of the chapter's line found, or None.
# Lines 1 and 2 are the text, 3 to 5 the box.
FINDS = [
    (866, "ЕЩЁ", 1), (866, "проверка", 2), (866, "Приём", 2), (866, "р", 1), (866, "═", 4),
    (855, "ЮЖНЫХ", 1), (855, "подъёму", 2),
    (737, "σ", 1), (737, "Σ", 1), (737, "ς", 1), (737, "ψυχοφθόρα", 1), (737, "ΨΥΧΟΦΘΌΡΑ", 1), (737, "οδηγιεσ", 2), (737, "ΒΔΕΛΥΓΜΊΑ", 1),
    (737, "ω", 1), (737, "Ω", 1), (737, "προγραμματος", None), (737, "ΠΡΟΓΡΆΜΜΑΤΟΣ", 2), (737, "προγράμματοσ", 2),
    (869, "ΜΥΡΤΙΈΣ", 1), (869, "πρόγραμμα", None), (869, "πρoγραμμα", None), (869, "το προγραμμα", 2),
    (869, "σελίδεσ", 2), (869, "ΣΕΛΊΔΕΣ", 2),
    (852, "ZAŻÓŁĆ", 1), (852, "gęślą", 1), (852, "ŽLUŤOUČKÝ", 2), (852, "ďábelské", 2),
    (850, "überprüfung", 1), (850, "GRÖSSE", None), (850, "GRÖßE", 1), (850, "fenêtre", 2), (850, "ÇA", 2),
    (857, "PİJAMALI", 1), (857, "PIJAMALI", None), (857, "istanbul", 2), (857, "Istanbul", None),
    (857, "ILIK", 2), (857, "ilik", None), (857, "isparta", None), (857, "ısparta", 2), (857, "ŞOFÖRE", 1),
    (861, "ÞJÓÐIN", 1), (861, "æðarfugl", 2),
    (865, "BLÅBÆRSYLTETØY", 1), (865, "ærlig øl", 2),
    (860, "INFORMAÇÃO", 1), (860, "lições", 2),
    (863, "QUÉBEC", 1), (863, "être", 2),
    (775, "ĄŽUOLAS", 1), (775, "RĪGA", 2), (775, "ĻOTI", 2),
]


def run(args, env=None, **kwargs):
    environment = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    environment.pop("TARVIX_MANUAL_CODEPAGE", None)
    environment.update(env or {})
    return subprocess.run([BINARY] + args, capture_output=True, env=environment, **kwargs)


def write_manual(directory, page, title, lines, box=True):
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "MANUAL.INF"), "wb") as f:
        f.write(("A.TXT\r\n%s\r\n" % title).encode("cp%d" % page))
    text = "".join(" %s\r\n" % line for line in lines + (BOX if box else []))
    with open(os.path.join(directory, "A.TXT"), "wb") as f:
        f.write(text.encode("cp%d" % page))


class CodePages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="tarvix-codepages-")
        for page, (title, lines) in MANUALS.items():
            write_manual(cls.manual(page), page, title, lines)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    @classmethod
    def manual(cls, page):
        return os.path.join(cls.dir, str(page))

    def test_export_text_gives_back_the_text(self):
        for page, (title, lines) in MANUALS.items():
            with self.subTest(page=page):
                result = run(["--codepage", str(page), "--export", "text", self.manual(page)])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.decode(), "A. %s\n\n%s\n" % (title, "\n".join(lines + BOX)))

    def test_the_variable_loads_the_page_and_the_option_wins(self):
        title, lines = MANUALS[866]
        by_variable = run(["--export", "text", self.manual(866)], env={"TARVIX_MANUAL_CODEPAGE": "866"})
        self.assertIn(lines[0], by_variable.stdout.decode())
        # The option given, the variable is not read, even when it is bad.
        for value in ["437", "999"]:
            by_option = run(["--codepage", "866", "--export", "text", self.manual(866)],
                            env={"TARVIX_MANUAL_CODEPAGE": value})
            self.assertEqual(by_option.returncode, 0, by_option.stderr)
            self.assertIn(lines[0], by_option.stdout.decode())
        # Without either, and with the variable empty, code page 437 as ever.
        for env in [{}, {"TARVIX_MANUAL_CODEPAGE": ""}]:
            plain = run(["--export", "text", self.manual(866)], env=env)
            self.assertEqual(plain.stdout.decode(),
                             open(os.path.join(self.manual(866), "A.TXT"), "rb").read().decode("cp437")
                             .replace("\r\n", "\n").replace("\n ", "\n").lstrip(" ")
                             .join(["A. %s\n\n" % title.encode("cp866").decode("cp437"), ""]))

    def test_export_html_carries_the_text(self):
        for page, (title, lines) in MANUALS.items():
            with self.subTest(page=page):
                result = run(["--codepage", str(page), "--export", "html", self.manual(page)])
                self.assertEqual(result.returncode, 0, result.stderr)
                page_text = result.stdout.decode()
                for line in [title] + lines + BOX:
                    escaped = html.escape(line, quote=False).replace("'", "&#39;").replace('"', "&quot;")
                    self.assertIn(escaped, page_text)

    def test_find_ignores_case_as_each_script_does(self):
        for page, text, line in FINDS:
            with self.subTest(page=page, text=text):
                result = run(["--codepage", str(page), "--find", text, self.manual(page)])
                out = result.stdout.decode()
                if line is None:
                    self.assertEqual((result.returncode, out), (1, ""))
                    continue
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(out.splitlines()[0].split(":")[1], str(line), out)
                shown = (MANUALS[page][1] + BOX)[line - 1]
                self.assertEqual(out.splitlines()[0], "%s/A.TXT:%d: A: %s" % (self.manual(page), line, shown))

    def test_a_character_the_page_lacks(self):
        for page, text in [(866, "é"), (737, "Ç"), (850, "п"), (852, "ñ")]:
            with self.subTest(page=page, text=text):
                result = run(["--codepage", str(page), "--find", text, self.manual(page)])
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr.decode(),
                                 "tarvix-manual: TEXT has a character the manual's code page lacks: '%s'\n" % text)

    def test_bad_values(self):
        listed = "give one of 437, 737, 775, 850, 852, 855, 857, 860, 861, 863, 865, 866, 869 or auto"
        try_help = "Try 'tarvix-manual --help' for more information.\n"
        cases = [
            (["--codepage", "999", "--check"], {}, "tarvix-manual: bad code page '999' for '--codepage': " + listed),
            (["--codepage=1252"], {}, "tarvix-manual: bad code page '1252' for '--codepage': " + listed),
            (["--codepage", "", "--export", "text"], {}, "tarvix-manual: bad code page '' for '--codepage': " + listed),
            (["--find", "x"], {"TARVIX_MANUAL_CODEPAGE": "999"},
             "tarvix-manual: TARVIX_MANUAL_CODEPAGE: bad code page '999': " + listed),
            (["--check"], {"TARVIX_MANUAL_CODEPAGE": "cp866"},
             "tarvix-manual: TARVIX_MANUAL_CODEPAGE: bad code page 'cp866': " + listed),
        ]
        for args, env, message in cases:
            with self.subTest(args=args, env=env):
                result = run(args + [self.manual(866)], env=env)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr.decode(), message + "\n" + try_help)
                self.assertEqual(result.stdout, b"")

    def test_every_mode_takes_the_option(self):
        manual = self.manual(866)
        for args in [["--check"], ["--find", "булок"], ["--export", "text"], ["--print", "A", "--pdf", "/dev/null"]]:
            with self.subTest(args=args):
                result = run(["--codepage", "866"] + args + [manual])
                self.assertEqual(result.returncode, 0, result.stderr)

    def test_the_printer_gets_the_manuals_bytes(self):
        out = os.path.join(self.dir, "printer.bin")
        fd = os.open(out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        if fd != 4:
            os.dup2(fd, 4)
            os.close(fd)
        try:
            result = run(["--codepage", "866", "--print", "A", self.manual(866)], pass_fds=(4,))
        finally:
            os.close(4)
        self.assertEqual(result.returncode, 0, result.stderr)
        printed = open(out, "rb").read()
        self.assertIn(MANUALS[866][1][0].encode("cp866"), printed)

    @unittest.skipUnless(shutil.which("pdftotext"), "pdftotext is not installed")
    def test_the_pdf_carries_the_words(self):
        for page in [866, 737, 852]:
            with self.subTest(page=page):
                pdf = os.path.join(self.dir, "%d.pdf" % page)
                result = run(["--codepage", str(page), "--print", "all", "--pdf", pdf, self.manual(page)])
                self.assertEqual(result.returncode, 0, result.stderr)
                text = subprocess.run(["pdftotext", "-f", "1", "-l", "1", pdf, "-"], capture_output=True,
                                      check=True).stdout.decode()
                for line in MANUALS[page][1]:
                    for word in line.split():
                        self.assertIn(word, text)

    @unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
    def test_the_screen_shows_the_pages_glyphs(self):
        for page, (title, lines) in MANUALS.items():
            with self.subTest(page=page):
                command = "%s --codepage %d --open A %s" % (BINARY, page, self.manual(page))
                tmux = Tmux(self.dir, command=command)
                try:
                    screen = tmux.wait_for_text(lines[0])
                    rows = screen.split("\n")
                    for k, line in enumerate(lines + BOX):
                        self.assertEqual(rows[2 + k].rstrip(), "    " + line)
                    self.assertIn(title, rows[0])
                finally:
                    tmux.tmux("kill-server")


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
