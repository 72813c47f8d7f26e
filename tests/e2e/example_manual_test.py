#!/usr/bin/env python3
"""What the example manual tells its readers, checked against the real binary.

Each row of STATEMENTS quotes a sentence of examples/manual/ that names a
behaviour, and the check that shows the program behaves so, on a small manual
made for it. A sentence that is edited away fails here too: mend the row with
the sentence, so that the manual and the program cannot drift apart unseen.

Usage: example_manual_test.py BINARY REPOSITORY
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_test import Tmux, printed_chapter  # noqa: E402

BINARY = None
REPOSITORY = None
MENU = "Print entire manual"
LABEL_COLUMN = 73  # the page label's field, counted from 0
FIRST_PAGE_ROW = 2
TEXT_COLUMN = 4

# (chapter file, the sentence as the manual has it, the check that proves it).
# Blanks and line ends in a sentence are one blank.
STATEMENTS = [
    ("START.TXT", 'If there is no MANUAL.INF in that directory, the reader says "Cannot read manual '
                  'information file" and ends at once.', "missing_catalogue_message"),
    ("START.TXT", 'On a larger terminal the manual\'s screen sits in the middle; on a smaller one a notice '
                  'asks for a bigger window and says "Ctrl-C quits".', "too_small_notice_names_ctrl_c"),
    ("START.TXT", "It lists every line on the screen that holds them, then ends:", "find_lists_shown_lines"),
    ("START.TXT", "PRINTING.TXT:53: D 4-3: the printout to any printer, or to a file:", "find_example_line"),
    ("START.TXT", "Small and capital letters match each other, and several words match only as the phrase "
                  "you typed.", "find_ignores_case_and_keeps_phrases"),
    ("START.TXT", "Hidden lines and page labels are never listed: they are not on the screen.",
     "find_skips_hidden_lines_and_labels"),
    ("START.TXT", "The exit status is 0 when something was found and 1 when nothing was.", "find_exit_status"),
    ("START.TXT", "The first starts at the top of chapter D, the second on its page 4-3, the third with line 53 "
                  "of PRINTING.TXT at the top of the screen. Esc then takes you to the menu, as always.",
     "open_starts_where_asked"),
    ("START.TXT", "A page or a line that the chapter does not have is an error: the reader says so and does "
                  "not start.", "open_refuses_what_the_chapter_lacks"),
    ("INTRO.TXT", "every kind of line that the reader knows is used somewhere in these chapters",
     "every_line_code_used"),
    ("READING.TXT", "Press / in a chapter and type a word or a phrase, then Enter: the reader looks for it from "
                    "the line after the top one on, as --find does, and puts the line it finds at the top of the "
                    "screen, the word marked. Press / and Enter again for the next one.", "slash_finds_in_a_chapter"),
    ("READING.TXT", "When nothing is found below, it asks whether to search from the top.",
     "slash_finds_in_a_chapter"),
    ("READING.TXT", "Press / in the menu to search the whole manual: the lines found are listed, twenty to a "
                    "screen. Enter opens the chapter at the line, and Esc comes back to the list.",
     "slash_in_the_menu_lists_lines"),
    ("READING.TXT", "One PgDn moves twenty lines, which is one page in this manual: every page but the last of "
                    "a chapter holds twenty lines, rule included.", "pages_of_twenty_lines"),
    ("PRINTING.TXT", "With --pdf FILE, each printout goes into the PDF file FILE, and --print prints chapters "
                     "without the screen at all:", "pdf_file_gets_the_printout"),
    ("PRINTING.TXT", "Otherwise, if the reader is started with file descriptor 4 open, everything it prints is "
                     "written there, byte for byte.", "descriptor_4_gets_every_byte"),
    ("PRINTING.TXT", "Each line is printed as six blanks, its text, a carriage return and a line feed. A double "
                     "rule becomes a form feed, so each page of a chapter ends its sheet. Lines kept off the "
                     "screen are printed like all others;", "descriptor_4_gets_every_byte"),
    ("PRINTING.TXT", "On a printer the text comes out in the printer's own typeface, each line as it is in the "
                     "chapter file after an indent of six blanks.", "descriptor_4_gets_every_byte"),
    ("PRINTING.TXT", "In a PDF, a printout with lines over 80 columns is set narrower, up to 132 columns.",
     "pdf_condenses_wide_printouts"),
    ("PRINTING.TXT", "Otherwise the reader lays each printout out as the pages of a PC printer, in a PDF, and "
                     "hands it to the system's print spooler with the lp command as soon as it ends.",
     "spooler_gets_a_pdf"),
    ("WRITING.TXT", "A line that begins with END, in capitals or small letters, closes the list; nothing after "
                    "it is read.", "end_line_closes_the_catalogue"),
    ("WRITING.TXT", "The menu has room for 15 chapters; entries after the fifteenth are ignored.",
     "fifteen_chapters_at_most"),
    ("QANDA.TXT", "The menu holds 15 chapters and ignores the rest.", "fifteen_chapters_at_most"),
    ("WRITING.TXT", "intro.txt opens INTRO.TXT: case does not matter", "dos_names"),
    ("WRITING.TXT", "DOCS\\USAGE.TXT opens docs/USAGE.TXT: a backslash is a slash", "dos_names"),
    ("WRITING.TXT", "REFERENCE.TXT opens REFERENC.TXT: the name cut to 8.3", "dos_names"),
    ("QANDA.TXT", "Case, backslashes and long DOS names do not matter (see page 5-4);", "dos_names"),
    ("WRITING.TXT", "Each way is tried only when the ones before it found nothing, so a file named exactly as "
                    "written always wins.", "exact_name_wins"),
    ("WRITING.TXT", "A name that starts with a slash or a drive letter (C:\\), a name with .. in it, and a link "
                    "that leads outside the directory are refused like a missing file,", "names_stay_inside"),
    ("CHAPTERS.TXT", "Each line starts with the file and the line number, so that your editor can take you "
                    "there, then error, warning or note, then what the reader will do.", "check_findings"),
    ("CHAPTERS.TXT", "A summary line ends the list, and the exit status is 0 when there are no errors and no "
                    "warnings. A clean manual, such as this one, gives just the summary line: 0 errors, "
                    "0 warnings, 0 notes.", "check_of_this_manual"),
    ("CHAPTERS.TXT", "A second example manual, full of mistakes, comes with the reader to try it on: the "
                    "directory mistakes, beside the directory of this one.", "check_findings"),
]



# The glyphs the PC shows for the control bytes, which Python's cp437 codec
# leaves as controls; the line feed stays one, to split lines by.
CONTROL_GLYPHS = " \u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\n\u2642\u2640\u266a\u266b\u263c" \
                 "\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc"


def as_glyphs(data):
    """Bytes of a manual's file as the program writes them: code page 437 glyphs."""
    return "".join(CONTROL_GLYPHS[b] if b < 0x20 else "\u2302" if b == 0x7F else bytes([b]).decode("cp437")
                   for b in data)

def words(text):
    return " ".join(text.split())


def manual_text(path):
    """What a reader of the chapter reads: every line's text after its line code,
    page labels left out."""
    with open(path, "rb") as f:
        lines = f.read().decode("cp437").split("\n")[:-1]
    return words(" ".join(line[1:] for line in lines if not line.startswith("P")))


def write_manual(directory, entries, files):
    """A manual: the catalogue's lines, and chapter files by path (bytes or text)."""
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "MANUAL.INF"), "w") as f:
        f.write("".join(line + "\n" for line in entries))
    for name, content in files.items():
        path = os.path.join(directory, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content if isinstance(content, bytes) else content.encode())


def chapter(word):
    return "B%s\nHhidden in %s\n plain text of %s\nP1\n" % (word, word, word)


class ExampleManual(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarvix-example-")
        self.example = os.path.join(REPOSITORY, "examples", "manual")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def run_binary(self, args, cwd, printer=None, env=None):
        """The binary with no terminal; with printer, file descriptor 4 on that file."""
        command = [BINARY, *args]
        if printer is not None:
            command = ["sh", "-c", 'exec "$0" "$@" 4>"$TARVIX_TEST_PRINTER"', BINARY, *args]
            env = dict(env or os.environ, TARVIX_TEST_PRINTER=printer)
        return subprocess.run(command, cwd=cwd, capture_output=True, stdin=subprocess.DEVNULL, env=env)

    def printout(self, args, cwd):
        """What --print sends to descriptor 4, with the run's status and errors."""
        path = os.path.join(self.dir, "printout.prn")
        result = self.run_binary(args, cwd, printer=path)
        with open(path, "rb") as f:
            return f.read(), result

    def test_every_statement_is_in_the_manual_and_true(self):
        for name, sentence, check in STATEMENTS:
            with self.subTest(name=name, check=check):
                self.assertIn(words(sentence), manual_text(os.path.join(self.example, name)),
                              "the manual no longer says this: mend the row with the sentence")
                getattr(self, check)()

    # --- this manual itself -------------------------------------------------------

    def chapter_files(self):
        with open(os.path.join(self.example, "MANUAL.INF")) as f:
            lines = f.read().split("\n")
        return [os.path.join(self.example, name) for name in lines[0:lines.index("END"):2]]

    def every_line_code_used(self):
        codes = set()
        for path in self.chapter_files():
            with open(path, "rb") as f:
                codes |= {line[:1] for line in f.read().split(b"\n")[:-1]}
        self.assertLessEqual({b"H", b"P", b"B", b"C", b" "}, codes)

    def pages_of_twenty_lines(self):
        for path in self.chapter_files():
            with open(path, "rb") as f:
                lines = f.read().split(b"\n")[:-1]
            shown, pages = 0, []
            for line in lines:
                shown += line[:1] != b"H"
                if line[:1] == b"P":
                    pages.append(shown)
                    shown = 0
            self.assertEqual(pages[:-1], [20] * (len(pages) - 1), path)

    # --- starting -------------------------------------------------------------

    def missing_catalogue_message(self):
        empty = os.path.join(self.dir, "empty")
        os.makedirs(empty, exist_ok=True)
        result = self.run_binary([], empty)
        self.assertEqual((result.returncode, result.stdout), (1, b"\n\nCannot read manual information file\n\n"))

    def too_small_notice_names_ctrl_c(self):
        term = Tmux(self.example, command=BINARY)
        try:
            term.wait_for_text(MENU)
            term.tmux("resize-window", "-t", term.target, "-x", "40", "-y", "10")
            term.wait_for_text("Ctrl-C quits.")
            term.tmux("resize-window", "-t", term.target, "-x", "80", "-y", "25")
            term.wait_for_text(MENU)
        finally:
            term.close()

    # --- finding a word ---------------------------------------------------------

    def find(self, args, cwd=None):
        result = self.run_binary(["--find", *args], cwd or self.example)
        return result.returncode, result.stdout.decode(), result.stderr.decode()

    def find_lists_shown_lines(self):
        status, out, _ = self.find(["printer"])
        self.assertEqual(status, 0)
        listed = out.splitlines()
        self.assertTrue(listed)
        for line in listed:
            path, number, rest = line.split(":", 2)
            with open(os.path.join(self.example, path), "rb") as f:
                source = as_glyphs(f.read()).split("\n")[int(number) - 1]
            self.assertIn("printer", source.lower(), line)
            self.assertTrue(rest.endswith(source[1:]), line)

    def find_example_line(self):
        status, out, _ = self.find(["printer"])
        self.assertEqual(status, 0)
        self.assertIn("PRINTING.TXT:53: D 4-3: the printout to any printer, or to a file:", out.splitlines())

    def find_ignores_case_and_keeps_phrases(self):
        self.assertEqual(self.find(["PRINTER"]), self.find(["printer"]))
        status, out, _ = self.find(["any printer"])
        self.assertEqual(status, 0)
        self.assertIn("PRINTING.TXT:53:", out)
        self.assertEqual(self.find(["printer any"])[:2], (1, ""), "the words in another order are no phrase")

    def find_skips_hidden_lines_and_labels(self):
        manual = os.path.join(self.dir, "find")
        write_manual(manual, ["ONE.TXT", "One"], {"ONE.TXT": "Hsecret kept\n secret shown\nPsecret\n"})
        self.assertEqual(self.find(["secret"], manual), (0, "ONE.TXT:2: A secret: secret shown\n", ""))

    def find_exit_status(self):
        self.assertEqual(self.find(["no such words anywhere"])[:2], (1, ""))
        self.assertEqual(self.find(["printer"])[0], 0)

    # --- searching where you read -----------------------------------------------------

    def slash_finds_in_a_chapter(self):
        listed = [line.split(":", 2)[2].split(": ", 1)[1] for line in self.find(["printer"])[1].splitlines()
                  if line.startswith("PRINTING.TXT:")]
        term = Tmux(self.example, command=BINARY)
        try:
            term.wait_for_text(MENU)
            term.type("d")
            screen = term.wait_for_text("Esc - menu")
            self.assertNotIn("printer", screen.split("\n")[FIRST_PAGE_ROW].lower())
            # Each search from the line after the top: the lines --find lists, in turn.
            for expected in listed[:3]:
                term.type("/")
                term.wait_for_text("  Find:")
                if "Find: [printer]" not in term.screen():
                    term.type("printer")
                term.keys("Enter")
                screen = term.wait_for(lambda s: "Find:" not in s and
                                       s.split("\n")[FIRST_PAGE_ROW][TEXT_COLUMN:].rstrip() == expected[:75].rstrip(),
                                       what="the next line found")
                top = term.screen(colours=True).split("\n")[FIRST_PAGE_ROW]
                self.assertRegex(top, r"\x1b\[[0-9;]*47m", "the word is marked")
            # Past the last one: the question, and yes finds the first again.
            for _ in listed[3:]:
                term.type("/")
                term.wait_for_text("Find: [printer]")
                term.keys("Enter")
                term.wait_for(lambda s: "Find:" not in s, what="a line found")
            term.type("/")
            term.wait_for_text("Find: [printer]")
            term.keys("Enter")
            term.wait_for_text("--- Not found below. Search from the top? (Y/N) ---")
            term.type("y")
            term.wait_for(lambda s: s.split("\n")[FIRST_PAGE_ROW][TEXT_COLUMN:].rstrip() == listed[0][:75].rstrip(),
                          what="the first line again")
        finally:
            term.close()

    def slash_in_the_menu_lists_lines(self):
        listed = self.find(["page"])[1].splitlines()
        self.assertGreater(len(listed), 20)
        term = Tmux(self.example, command=BINARY)
        try:
            term.wait_for_text(MENU)
            term.type("/")
            term.wait_for_text("  Find:")
            term.type("page")
            term.keys("Enter")
            rows = term.wait_for_text("Enter opens  Esc returns").split("\n")
            chapters = len(set(line.split(": ")[1].split(" ")[0] for line in listed))
            self.assertEqual(rows[1].strip(), "%d lines in %d chapters" % (len(listed), chapters))
            for row, line in zip(rows[3:23], listed):
                letter_and_label = line.split(": ")[1]
                letter, label = (letter_and_label + " ").split(" ", 1)
                self.assertEqual(row[2:12], "%s %-6s  " % (letter, label.strip()[:6]))
            self.assertEqual(rows[3 + 20], "\u2550" * 80, "twenty to a screen")
            term.keys("Down", "Enter")
            screen = term.wait_for_text("Esc - menu")
            self.assertEqual(screen.split("\n")[FIRST_PAGE_ROW][TEXT_COLUMN:].rstrip(),
                             listed[1].split(": ", 2)[2][:75].rstrip())
            term.keys("Escape")
            self.assertEqual(term.wait_for_text("Enter opens  Esc returns").split("\n")[3:23], rows[3:23])
            term.keys("Escape")
            term.wait_for_text(MENU)
        finally:
            term.close()

    # --- opening a page -----------------------------------------------------------

    def open_starts_where_asked(self):
        cases = (("D", "4-1", "Printing at 100% size"),
                 ("D:4-3", "4-3", "Where the printout goes"),
                 ("D:53", "4-3", "the printout to any printer, or to a file:"))
        term = Tmux(self.example)
        try:
            for where, label, top_line in cases:
                screen = term.run_until_shown("%s --open %s" % (BINARY, where), "Esc - menu").split("\n")
                self.assertEqual(screen[0][LABEL_COLUMN:].strip(), label, where)
                self.assertEqual(screen[FIRST_PAGE_ROW][TEXT_COLUMN:].rstrip(), top_line, where)
                term.keys("Escape")
                term.wait_for_text(MENU)
                term.type("q")
                self.assertEqual(term.wait_for_exit(), 0, where)
        finally:
            term.close()

    def open_refuses_what_the_chapter_lacks(self):
        for where in ("D:9-9", "D:9999"):
            result = self.run_binary(["--open", where], self.example)
            self.assertEqual(result.returncode, 2, where)
            self.assertTrue(result.stderr.startswith(b"tarvix-manual: "), where)
            self.assertIn(where.split(":")[1].encode(), result.stderr.split(b"\n")[0], "names what it lacks")
            self.assertEqual(result.stdout, b"", where)

    # --- printing -------------------------------------------------------------------

    def pdf_file_gets_the_printout(self):
        pdf = os.path.join(self.dir, "chapters.pdf")
        result = self.run_binary(["--print", "ACD", "--pdf", pdf], self.example)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(pdf, "rb") as f:
            data = f.read()
        self.assertTrue(data.startswith(b"%PDF-") and data.rstrip().endswith(b"%%EOF"))

    def descriptor_4_gets_every_byte(self):
        got, result = self.printout(["--print", "D"], self.example)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(got, printed_chapter(os.path.join(self.example, "PRINTING.TXT")))

    def pdf_condenses_wide_printouts(self):
        """The same word is narrower on paper in a printout whose widest line
        needs more than 80 columns, by 80 to the columns it needs, up to 132."""
        if shutil.which("pdftotext") is None:
            self.skipTest("pdftotext is not installed")
        word = "abcdefghij"
        widths = {}
        for width in (40, 100, 200):
            manual = os.path.join(self.dir, "wide-%d" % width)
            write_manual(manual, ["A.TXT", "A"], {"A.TXT": " %s\n %s\nP1\n" % (word, "x" * width)})
            pdf = os.path.join(self.dir, "wide-%d.pdf" % width)
            result = self.run_binary(["--print", "A", "--pdf", pdf], manual)
            self.assertEqual(result.returncode, 0, result.stderr)
            boxes = subprocess.run(["pdftotext", "-bbox", pdf, "-"], capture_output=True, text=True).stdout
            found = re.search(r'<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)"[^>]*>%s</word>' % word, boxes)
            self.assertIsNotNone(found, boxes[:500])
            widths[width] = float(found.group(2)) - float(found.group(1))
        # Six blanks of indent, then the text: 46, 106 and (past 132) 132 columns.
        self.assertAlmostEqual(widths[100] / widths[40], 80 / 106, delta=0.02)
        self.assertAlmostEqual(widths[200] / widths[40], 80 / 132, delta=0.02)

    def spooler_gets_a_pdf(self):
        # An lp of our own, first on PATH, keeps the job it is handed.
        bin_dir = os.path.join(self.dir, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        job = os.path.join(self.dir, "job")
        with open(os.path.join(bin_dir, "lp"), "w") as f:
            f.write("#!/bin/sh\ncat > '%s'\necho 'request id is test-1 (1 file(s))'\n" % job)
        os.chmod(os.path.join(bin_dir, "lp"), 0o755)
        env = dict(os.environ, PATH=bin_dir + ":/usr/bin:/bin")
        result = self.run_binary(["--print", "A"], self.example, env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(job, "rb") as f:
            self.assertTrue(f.read().startswith(b"%PDF-"))

    # --- the catalogue and names ------------------------------------------------------

    def end_line_closes_the_catalogue(self):
        for end in ("END", "end", "End of the list"):
            manual = os.path.join(self.dir, "end-" + end.split()[0])
            write_manual(manual, ["ONE.TXT", "One", end, "TWO.TXT", "Two"],
                         {"ONE.TXT": chapter("one"), "TWO.TXT": chapter("two")})
            got, result = self.printout(["--print", "all"], manual)
            self.assertEqual((result.returncode, got), (0, printed_chapter(os.path.join(manual, "ONE.TXT"))), end)

    def fifteen_chapters_at_most(self):
        manual = os.path.join(self.dir, "sixteen")
        names = ["CH%02d.TXT" % i for i in range(1, 17)]
        write_manual(manual, [line for name in names for line in (name, "Title " + name)],
                     {name: chapter(name) for name in names})
        got, result = self.printout(["--print", "all"], manual)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(got, b"".join(printed_chapter(os.path.join(manual, n)) for n in names[:15]))

    def dos_names(self):
        manual = os.path.join(self.dir, "dos")
        files = {"INTRO.TXT": chapter("intro"), "docs/USAGE.TXT": chapter("usage"),
                 "REFERENC.TXT": chapter("reference")}
        catalogue = ["intro.txt", "Intro", "DOCS\\USAGE.TXT", "Usage", "REFERENCE.TXT", "Reference"]
        write_manual(manual, catalogue, files)
        got, result = self.printout(["--print", "all"], manual)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(got, b"".join(printed_chapter(os.path.join(manual, n)) for n in files))

    def exact_name_wins(self):
        manual = os.path.join(self.dir, "exact")
        write_manual(manual, ["intro.txt", "Intro"], {"intro.txt": chapter("exact"), "INTRO.TXT": chapter("other")})
        got, result = self.printout(["--print", "A"], manual)
        self.assertEqual((result.returncode, got), (0, printed_chapter(os.path.join(manual, "intro.txt"))))

    def names_stay_inside(self):
        manual = os.path.join(self.dir, "inside")
        outside = os.path.join(self.dir, "OUTSIDE.TXT")
        with open(outside, "w") as f:
            f.write(chapter("outside"))
        names = [outside, "C:\\OUTSIDE.TXT", "C:OUTSIDE.TXT", "../OUTSIDE.TXT", "LINK.TXT", "MISSING.TXT"]
        # The drive names exist inside the manual, as files of those very names.
        write_manual(manual, [line for name in names for line in (name, "Title")],
                     {"C:\\OUTSIDE.TXT": chapter("drive"), "C:OUTSIDE.TXT": chapter("drive")})
        os.symlink("../OUTSIDE.TXT", os.path.join(manual, "LINK.TXT"))
        got, result = self.printout(["--print", "all"], manual)
        self.assertEqual((result.returncode, got), (1, b""))
        self.assertEqual(result.stderr.decode().splitlines(),
                         ["tarvix-manual: cannot access chapter: " + name for name in names])

    # --- checking -----------------------------------------------------------------------

    def check_findings(self):
        examples = os.path.join(REPOSITORY, "examples")
        self.assertTrue(os.path.isdir(os.path.join(examples, "mistakes")))
        result = self.run_binary(["--check", "mistakes"], examples)
        lines = result.stdout.decode().splitlines()
        self.assertEqual(result.returncode, 1)
        self.assertGreater(len(lines), 1)
        finding = re.compile(r"^mistakes/\S+?:(\d+:)? (error|warning|note): ")
        for line in lines[:-1]:
            self.assertRegex(line, finding)
        self.assertRegex(lines[-1], r"^\d+ errors?, \d+ warnings?, \d+ notes?$")

    def check_of_this_manual(self):
        result = self.run_binary(["--check"], self.example)
        self.assertEqual((result.returncode, result.stdout), (0, b"0 errors, 0 warnings, 0 notes\n"))


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv[1])
    REPOSITORY = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v"])
