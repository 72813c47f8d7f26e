#!/usr/bin/env python3
"""The command line of the real binary: usage errors on a real terminal, DIR,
--check and --print, run as a user runs them.

Usage: command_line_test.py BINARY REPOSITORY
"""
import fcntl
import os
import pty
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_test import Tmux, STATUS_PATTERN, printed_chapter, read_catalogue  # noqa: E402

BINARY = None
REPOSITORY = None
USAGE = "Try 'tarvix-manual --help' for more information.\n"


def run_on_a_terminal(args, cwd, env=None, columns=None, term="xterm-256color"):
    """Runs the binary with a pseudo-terminal (of columns, when given) as its
    terminal of type term; all it wrote there and its status."""
    master, slave = pty.openpty()
    if columns is not None:
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, columns, 0, 0))
    child = subprocess.Popen([BINARY, *args], cwd=cwd, stdin=slave, stdout=slave, stderr=slave,
                             start_new_session=True, env=dict(env or os.environ, TERM=term))
    os.close(slave)
    out = b""
    while True:
        try:
            data = os.read(master, 4096)
        except OSError:
            break
        if not data:
            break
        out += data
    os.close(master)
    return out, child.wait()


def run(args, cwd, **kwargs):
    return subprocess.run([BINARY, *args], cwd=cwd, capture_output=True, stdin=subprocess.DEVNULL, **kwargs)


def readme_check_example():
    """The --check example of the README: its command and the lines it shows."""
    with open(os.path.join(REPOSITORY, "README.md")) as f:
        lines = f.read().split("\n")
    start = lines.index("$ tarvix-manual --check examples/mistakes")
    end = lines.index("```", start)
    return "\n".join(lines[start + 1:end]) + "\n"


def man_page_check_example():
    """The lines the man page's CHECKING section shows for examples/mistakes."""
    with open(os.path.join(REPOSITORY, "man", "tarvix-manual.1"), encoding="utf-8") as f:
        lines = f.read().split("\n")
    start = lines.index("$ tarvix\\-manual \\-\\-check examples/mistakes")
    end = lines.index(".ft R", start)
    return "".join(line.replace("\\-", "-").replace("\\e", "\\") + "\n" for line in lines[start + 1:end])


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarvix-cl-")
        self.manual = os.path.join(self.dir, "manual")
        shutil.copytree(os.path.join(REPOSITORY, "examples", "manual"), self.manual)
        self.chapters = read_catalogue(self.manual)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_usage_errors_name_the_argument_and_draw_nothing(self):
        last = chr(ord("a") + len(self.chapters))
        cases = [
            (["--bogus"], "unknown option '--bogus'"),
            (["--print"], "option '--print' needs an argument: WHAT"),
            (["manual", "--pdf"], "option '--pdf' needs an argument: FILE"),
            (["--print", "a-c", "manual"], "bad WHAT 'a-c' for '--print': give 'all' or chapter letters, such as ACD"),
            (["--check", "--print=a"], "'--check' cannot be combined with '--print=a'"),
            (["--check", "--pdf", "x.pdf"], "'--check' cannot be combined with '--pdf'"),
            (["--help", "manual"], "'--help' takes no other argument: 'manual'"),
            (["--version", "--check"], "'--version' takes no other argument: '--check'"),
            (["manual", "other"], "more than one DIR: 'manual' and 'other'"),
            # --pdf with its FILE left out takes DIR for it.
            (["--pdf", "manual"], "the PDF's FILE 'manual' is a directory"),
            (["--print", "a", "--pdf", "manual/"], "the PDF's FILE 'manual/' is a directory"),
            (["--pdf=.", "manual"], "the PDF's FILE '.' is a directory"),
            (["--", "-x", "manual"], "more than one DIR: '-x' and 'manual'"),
            (["--\x1b[2J"], "unknown option '--\u2190[2J'"),
            # Found once the catalogue is read.
            (["--print", "a" + last, "manual"],
             "no chapter '%s' in WHAT 'a%s': the manual has chapters A to %s"
             % (last, last, chr(ord("A") + len(self.chapters) - 1))),
            # PATH:LINE: the longest PATH that names a chapter file, else the whole of the first.
            (["--open", "manual/NONE.TXT:3: A 1: x"],
             "'manual/NONE.TXT' is no chapter file of a manual (WHERE 'manual/NONE.TXT:3: A 1: x')"),
            (["--open", "elsewhere/%s:3" % self.chapters[0][0]],
             "'elsewhere/%s' is no chapter file of a manual (WHERE 'elsewhere/%s:3')"
             % (self.chapters[0][0], self.chapters[0][0])),
            (["--open", "%s:3" % self.chapters[0][0], "manual"],
             "'%s' is no chapter file of the manual (WHERE '%s:3')" % (self.chapters[0][0], self.chapters[0][0])),
            (["--open", "manual/%s:99999" % self.chapters[0][0]],
             "chapter A ('manual/%s') has no line 99999 (WHERE 'manual/%s:99999')"
             % (self.chapters[0][0], self.chapters[0][0])),
        ]
        for args, problem in cases:
            with self.subTest(args=args):
                out, status = run_on_a_terminal(args, self.dir)
                self.assertEqual(status, 2)
                # The terminal gets the message and nothing else: no screen set-up, no clearing.
                want = ("tarvix-manual: " + problem + "\n" + USAGE).replace("\n", "\r\n")
                self.assertEqual(out.decode(), want)
        # A --find line under a directory that begins with a letter and a colon is
        # PATH:LINE, with DIR or without: PATH names a chapter file.
        shutil.copytree(self.manual, os.path.join(self.dir, "x:2", "manual"))
        first = self.chapters[0][0]
        for args in (["--open", "x:2/manual/%s:99999: A 1: x" % first],
                     ["--open", "x:2/manual/%s:99999" % first, "x:2/manual"]):
            with self.subTest(args=args):
                out, status = run_on_a_terminal(args, self.dir)
                self.assertEqual(status, 2)
                want = "tarvix-manual: chapter A ('x:2/manual/%s') has no line 99999 (WHERE '%s')\n" % (first, args[1])
                self.assertEqual(out.decode(), (want + USAGE).replace("\n", "\r\n"))
        # Only when no PATH names one, a letter and a label or line.
        out, status = run_on_a_terminal(["--open", "x:99999", "manual"], self.dir)
        self.assertEqual(status, 2)
        self.assertIn("no chapter 'X' in WHERE 'x:99999'", out.decode())
        # TARVIX_MANUAL_KEYS as --keys takes it, on the screen's way only.
        for value, args in (("vi", ["manual"]), ("LESS", ["--open", "a", "manual"]), ("\x1b[2J", ["manual"])):
            with self.subTest(variable=value):
                out, status = run_on_a_terminal(args, self.dir, env=dict(os.environ, TARVIX_MANUAL_KEYS=value))
                self.assertEqual(status, 2)
                want = "tarvix-manual: bad TARVIX_MANUAL_KEYS '%s': give 'less'\n" % value.replace("\x1b", "\u2190")
                self.assertEqual(out.decode(), (want + USAGE).replace("\n", "\r\n"))
        checked = run(["--check", "manual"], self.dir, env=dict(os.environ, TARVIX_MANUAL_KEYS="vi"))
        self.assertEqual(checked.returncode, 0, "a batch mode reads no keys")

    def test_help_and_version(self):
        help_run = run(["--help"], self.dir)
        self.assertEqual(help_run.returncode, 0)
        text = help_run.stdout.decode()
        for option in ("--open WHERE", "--print WHAT", "--pdf FILE", "--find TEXT", "--check", "--help", "--version",
                       "[DIR]"):
            self.assertIn(option, text)
        self.assertEqual(help_run.stderr, b"")
        # It fits a 25-row screen, every option of the command line in it.
        lines = text.split("\n")[:-1]
        self.assertLessEqual(len(lines), 24)
        self.assertLessEqual(max(len(line) for line in lines), 79)
        for option in ("--export text|html|pdf", "--output FILE", "--codepage N", "--keys less", "-h, --help",
                       "-V, --version"):
            self.assertIn(option, text)
        # It ends with the environment the program reads (on two lines at most),
        # where the rest is told, and where bugs go.
        variables = ("NO_COLOR", "PAPERSIZE", "TMPDIR", "ESCDELAY", "TARVIX_MANUAL_CODEPAGE", "TARVIX_MANUAL_KEYS")
        holding = [i for i, line in enumerate(lines) if any(v in line for v in variables)]
        self.assertLessEqual(holding[-1] - holding[0], 1, "the environment on two lines at most")
        for variable in variables:
            self.assertRegex(" ".join(lines[holding[0]:holding[-1] + 1]), r"\b%s\b" % variable)
        self.assertEqual(holding[-1], len(lines) - 3)
        self.assertTrue(lines[-2].startswith("See tarvix-manual(1)"))
        self.assertRegex(lines[-1], r"^Report bugs to: [^@\s]+@[^@\s]+$")

    def test_conventions(self):
        """Each convention of a command-line tool: status, and the first lines
        of standard output and standard error."""
        os.mkdir(os.path.join(self.dir, "empty"))
        try_help = "Try 'tarvix-manual --help' for more information."
        help_first = "Usage: tarvix-manual [--open WHERE] [--pdf FILE] [DIR]"
        version = [r"tarvix-manual \d+\.\d+\.\d+", r"Copyright \(C\) \d{4} Tarvix Manual Team",
                   r"License: .+"]
        cases = [
            (["--help"], 0, [re.escape(help_first)], []),
            (["-h"], 0, [re.escape(help_first)], []),
            (["--he"], 0, [re.escape(help_first)], []),
            (["--version"], 0, version, []),
            (["-V"], 0, version, []),
            (["--vers"], 0, version, []),
            # A usage error: what is wrong, then where to look, never the whole usage.
            (["-x"], 2, [], [re.escape("tarvix-manual: unknown option '-x'"), re.escape(try_help)]),
            (["-v"], 2, [], [re.escape("tarvix-manual: unknown option '-v'"), re.escape(try_help)]),
            (["--bogus"], 2, [], [re.escape("tarvix-manual: unknown option '--bogus'"), re.escape(try_help)]),
            (["-h", "manual"], 2, [], [re.escape("tarvix-manual: '-h' takes no other argument: 'manual'"),
                                       re.escape(try_help)]),
            (["--print", "z", "manual"], 2, [], [re.escape("tarvix-manual: no chapter 'z' in WHAT 'z': ") + ".+",
                                                  re.escape(try_help)]),
            # The screen's way without a catalogue names the file and the reason too.
            (["empty"], 1, ["", "", "Cannot read manual information file", ""],
             [re.escape("tarvix-manual: cannot read empty/MANUAL.INF: No such file or directory")]),
        ]
        for args, status, stdout, stderr in cases:
            with self.subTest(args=args):
                result = run(args, self.dir)
                self.assertEqual(result.returncode, status)
                out = result.stdout.decode().split("\n")
                err = result.stderr.decode().split("\n")
                for lines, patterns in ((out, stdout), (err, stderr)):
                    for line, pattern in zip(lines, patterns):
                        self.assertRegex(line, "^%s$" % pattern)
                    self.assertGreaterEqual(len(lines), len(patterns))
                    if not patterns:
                        self.assertEqual(lines, [""])
                if stderr and status == 2:
                    self.assertEqual(len(err), 3, "one line of what is wrong, one of where to look")
        # Batch messages quote a name that is empty or has blanks at its ends, as --check does.
        quoted = os.path.join(self.dir, "quoted")
        write_tree(quoted, {"MANUAL.INF": b"A.TXT\nA\n\nEmpty\n SPACED.TXT \nSpaced\nGONE.TXT\nGone\n",
                            "A.TXT": b" a\n"})
        missing = ['tarvix-manual: cannot access chapter: ""', 'tarvix-manual: cannot access chapter: " SPACED.TXT "',
                   "tarvix-manual: cannot access chapter: GONE.TXT"]
        for args in (["--find", "zzz", "quoted"], ["--print", "all", "--pdf", "q.pdf", "quoted"]):
            with self.subTest(args=args):
                result = run(args, self.dir)
                self.assertEqual(result.stderr.decode().split("\n")[:-1], missing)
        # -h is --help and -V is --version, byte for byte.
        self.assertEqual(run(["-h"], self.dir).stdout, run(["--help"], self.dir).stdout)
        self.assertEqual(run(["-V"], self.dir).stdout, run(["--version"], self.dir).stdout)
        self.assertEqual(len(run(["--version"], self.dir).stdout.decode().split("\n")), 4)

    def test_a_dir_that_cannot_be_entered(self):
        plain = os.path.join(self.dir, "plain")
        open(plain, "w").close()
        text = os.path.join(self.dir, "notes.txt")
        with open(text, "w") as f:
            f.write("root:x:0:0:root:/root:/bin/bash\n")
        gzipped = os.path.join(self.dir, "notes.txt.gz")
        subprocess.run(["gzip", "-k", text], check=True)
        chapter = "manual/" + self.chapters[3][0]
        # A regular file is taken for an archive; one in no format the reader
        # knows is said to be neither, a chapter file given for its manual too.
        for target, what in (("/no/such/dir", "cannot open %s: No such file or directory"),
                             ("/dev/null", "cannot open %s: Not a directory"),
                             (plain, "%s: not a directory, an archive or a disk image the reader knows"),
                             (text, "%s: not a directory, an archive or a disk image the reader knows"),
                             (gzipped, "cannot read %s: Unrecognized archive format"),
                             (chapter, "%s is a chapter of the manual in manual; give the directory")):
            for mode, status in (([], 1), (["--check"], 1), (["--print", "all"], 1), (["--find", "x"], 2)):
                with self.subTest(target=target, mode=mode):
                    result = run(mode + [target], self.dir)
                    self.assertEqual(result.returncode, status)
                    self.assertEqual(result.stdout, b"")
                    self.assertEqual(result.stderr.decode(), "tarvix-manual: " + what % target + "\n")

    def test_a_dir_without_catalogue(self):
        os.mkdir(os.path.join(self.dir, "empty"))
        # The screen's way gives the system's message on standard output and
        # names the file and the reason on standard error; the batch modes,
        # whose standard output is a report or a PDF, say it on standard error.
        message = b"tarvix-manual: cannot read empty/MANUAL.INF: No such file or directory\n"
        report = (b"empty/MANUAL.INF: error: the catalogue cannot be opened: missing: the reader stops with "
                  b"\"Cannot read manual information file\"\n1 error, 0 warnings, 0 notes\n")
        cases = [
            ([], 1, b"\n\nCannot read manual information file\n\n", message),
            (["--open", "a"], 1, b"\n\nCannot read manual information file\n\n", message),
            (["--print", "all"], 1, b"", message),
            (["--print", "all", "--pdf", "-"], 1, b"", message),
            (["--check"], 1, report, message),
            (["--find", "x"], 2, b"", message),
        ]
        for mode, status, stdout, stderr in cases:
            with self.subTest(mode=mode):
                result = run(mode + ["empty"], self.dir)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (status, stdout, stderr))

    def test_check_on_the_example_manual_shows_only_the_summary(self):
        # A short command, so that the shell's line never wraps.
        os.symlink(BINARY, os.path.join(self.dir, "tm"))
        term = Tmux(self.dir)
        try:
            term.run("./tm --check manual")
            screen = term.wait_for(lambda s: STATUS_PATTERN.search(s), what="exit")
            lines = [line for line in screen.split("\n") if line.strip()]
            self.assertEqual(lines[1:3], ["0 errors, 0 warnings, 0 notes", "STATUS:0:"])
        finally:
            term.close()

    def test_find_then_open_where_it_says(self):
        os.symlink(BINARY, os.path.join(self.dir, "tm"))
        term = Tmux(self.dir)
        try:
            term.run("./tm --find printer manual | tail -1 >found")
            self.assertEqual(term.wait_for_exit(), 0)
            with open(os.path.join(self.dir, "found"), encoding="utf-8") as f:
                last = f.read()
            found = re.match(r"manual/(\S+):(\d+): ([A-O]) (\S+): (.*)\n$", last)
            self.assertIsNotNone(found, last)
            name, number, letter, label, text = found.groups()
            self.assertEqual(self.chapters[ord(letter) - ord("A")][0].upper(), name.upper())
            # The line found is the top line, its page's label in the heading.
            for where in ("%s:%s" % (letter, number), "%s:%s" % (letter.lower(), label)):
                with self.subTest(where=where):
                    term.run("./tm --open %s manual" % where)
                    screen = term.wait_for_text("Esc - menu").split("\n")
                    self.assertEqual(screen[0][73:79].rstrip(), label[:6])
                    if where[2:] == number:
                        self.assertEqual(screen[2][4:].rstrip(), text[:75].rstrip())
                    term.keys("Escape")
                    menu = term.wait_for_text("Print entire manual")
                    self.assertIn("%s. %s" % (letter, self.chapters[ord(letter) - ord("A")][1]), menu)
                    term.type("q")
                    self.assertEqual(term.wait_for_exit(), 0)
        finally:
            term.close()

    def test_check_on_the_manual_with_mistakes_shows_what_the_readme_and_man_page_show(self):
        result = run(["--check", "examples/mistakes"], REPOSITORY)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.decode(), readme_check_example())
        self.assertEqual(result.stdout.decode(), man_page_check_example())

    def print_with_the_screen(self, keys_and_wait, printout):
        """Starts the reader on DIR from another directory with fd 4 on printout."""
        term = Tmux(self.dir)
        try:
            term.run("%s manual 4>%s" % (BINARY, printout))
            term.wait_for_text("Print entire manual")
            for keys, done in keys_and_wait:
                term.type(keys)
                term.wait_for(done, what="after %r" % keys)
            term.type("q")
            self.assertEqual(term.wait_for_exit(), 0)
        finally:
            term.close()
        with open(printout, "rb") as f:
            return f.read()

    def print_without_the_screen(self, what, printout):
        result = subprocess.run(["sh", "-c", 'exec "$0" --print "$1" manual 4>"$2"', BINARY, what, printout],
                                cwd=self.dir, capture_output=True, stdin=subprocess.DEVNULL)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
        with open(printout, "rb") as f:
            return f.read()

    def test_print_gives_the_bytes_of_printing_from_the_screen(self):
        print_letter = chr(ord("a") + len(self.chapters))
        whole = self.print_with_the_screen([(print_letter, lambda s: "Print ALL chapters" in s),
                                            ("y", lambda s: "Print entire manual" in s)],
                                           os.path.join(self.dir, "screen-all.prn"))
        want = b"".join(printed_chapter(os.path.join(self.manual, name)) for name, _ in self.chapters)
        self.assertEqual(whole, want)
        for what in ("all", "ALL", "".join(chr(ord("A") + i) for i in range(len(self.chapters)))):
            with self.subTest(what=what):
                self.assertEqual(self.print_without_the_screen(what, os.path.join(self.dir, "all.prn")), whole)
        # Esc only once the printout is done: during printing it would ask to stop.
        one = self.print_with_the_screen([("c", lambda s: "Esc - menu" in s),
                                          ("p", lambda s: "(Y/N)" in s),
                                          ("y", lambda s: "(Y/N)" not in s and "Printing" not in s),
                                          ("\x1b", lambda s: "Print entire manual" in s)],
                                         os.path.join(self.dir, "screen-c.prn"))
        self.assertEqual(self.print_without_the_screen("c", os.path.join(self.dir, "c.prn")), one)
        self.assertEqual(self.print_without_the_screen("cAc", os.path.join(self.dir, "cac.prn")),
                         one + printed_chapter(os.path.join(self.manual, self.chapters[0][0])) + one)

    def test_print_reports_and_skips_what_it_cannot_open(self):
        manual = os.path.join(self.dir, "mistakes")
        shutil.copytree(os.path.join(REPOSITORY, "examples", "mistakes"), manual)
        printout = os.path.join(self.dir, "out.prn")
        result = subprocess.run(["sh", "-c", 'exec "$0" --print all "$1" 4>"$2"', BINARY, manual, printout],
                                capture_output=True, stdin=subprocess.DEVNULL)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), "tarvix-manual: cannot access chapter: TIPS.TXT\n"
                                                 "tarvix-manual: cannot access chapter: \"\"\n")
        with open(printout, "rb") as f:
            printed = f.read()
        # Chapters found through case, backslash and 8.3 are printed.
        for text in (b"      Welcome\r\n", b"      Everyday use\r\n", b"      The catalogue names this file"):
            self.assertIn(text, printed)


FIND_CHAPTERS = {
    "MANUAL.INF": b"A.TXT\nAlpha\ndocs\\b.txt\nBeta\nc.txt\nGamma\n",
    "A.TXT": (b" The Printer prints.\n"
              b"HThe printer is hidden\n"
              b"PPrinter-1\n"
              b" Caf\x82 and CAF\x90\n"
              b"B" + b"x" * 80 + b" printer\n"
              b" two  words here\n"
              b"P1-2\n"
              b" after the last printer\n"),
    "docs/b.txt": b" nothing much\n",
    "C.TXT": b" \x9aber printer\nP9\n",
}
LONG_LINE = "m/A.TXT:5: A 1-2: " + "x" * 80 + " printer\n"
PRINTER_LINES = ("m/A.TXT:1: A Printer-1: The Printer prints.\n" + LONG_LINE +
                 "m/A.TXT:8: A: after the last printer\n"
                 "m/C.TXT:1: C 9: \u00dcber printer\n")


def write_tree(base, files):
    for name, data in files.items():
        path = os.path.join(base, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


class Find(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarvix-find-")
        write_tree(os.path.join(self.dir, "m"), FIND_CHAPTERS)
        broken = dict(FIND_CHAPTERS)
        broken["MANUAL.INF"] = b"A.TXT\nAlpha\nMISSING.TXT\nGone\nc.txt\nGamma\n"
        write_tree(os.path.join(self.dir, "broken"), broken)
        self.env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.env.pop("NO_COLOR", None)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_what_find_writes_and_its_status(self):
        lacks = "tarvix-manual: TEXT has a character the manual's code page lacks: '\u20ac'\n"
        cases = [
            ("ASCII case ignored", ["printer", "m"], PRINTER_LINES, "", 0),
            ("upper case TEXT", ["PRINTER", "m"], PRINTER_LINES, "", 0),
            ("code page 437 pairs", ["caf\u00e9", "m"], "m/A.TXT:4: A 1-2: Caf\u00e9 and CAF\u00c9\n", "", 0),
            ("the other case of the pair", ["CAF\u00c9", "m"], "m/A.TXT:4: A 1-2: Caf\u00e9 and CAF\u00c9\n", "", 0),
            ("a capital in the text", ["\u00fcber", "m"], "m/C.TXT:1: C 9: \u00dcber printer\n", "", 0),
            ("a phrase with its blanks", ["two  words", "m"], "m/A.TXT:6: A 1-2: two  words here\n", "", 0),
            ("blanks count as typed", ["two words", "m"], "", "", 1),
            ("past column 75", ["x printer", "m"], LONG_LINE, "", 0),
            ("a hidden line is never found", ["is hidden", "m"], "", "", 1),
            ("nor a page label", ["printer-1", "m"], "", "", 1),
            ("nor the line code", ["bxxx", "m"], "", "", 1),
            ("a name found through the DOS steps, shown as found", ["much", "m"],
             "m/docs/b.txt:1: B: nothing much\n", "", 0),
            ("a character code page 437 lacks", ["\u20ac", "m"], "", lacks, 2),
            ("a chapter that cannot be opened beside one that matches", ["printer", "broken"],
             PRINTER_LINES.replace("m/", "broken/").replace("broken/C.TXT:1: C", "broken/C.TXT:1: C"),
             "tarvix-manual: cannot access chapter: MISSING.TXT\n", 2),
            ("an empty TEXT", ["", "m"], "", "tarvix-manual: empty TEXT for '--find': give the text to look for\n" + USAGE,
             2),
            ("--find with --pdf", ["x", "--pdf", "x.pdf", "m"], "",
             "tarvix-manual: '--find' cannot be combined with '--pdf'\n" + USAGE, 2),
            ("--find with --check", ["x", "--check", "m"], "",
             "tarvix-manual: '--check' cannot be combined with '--find'\n" + USAGE, 2),
        ]
        for what, args, stdout, stderr, status in cases:
            with self.subTest(what):
                result = run(["--find", *args], self.dir, env=self.env)
                self.assertEqual((result.stdout.decode(), result.stderr.decode(), result.returncode),
                                 (stdout, stderr, status))

    def test_a_text_the_locale_does_not_allow(self):
        result = subprocess.run([BINARY.encode(), b"--find", b"\xff", b"m"], cwd=self.dir, capture_output=True,
                                env=self.env)
        self.assertEqual((result.stdout, result.returncode), (b"", 2))
        self.assertTrue(result.stderr.startswith(b"tarvix-manual: TEXT is not valid in the locale's character set"))

    def find_on_a_terminal(self, env, columns):
        out, status = run_on_a_terminal(["--find", "printer", "m"], self.dir, env, columns)
        return out.decode(), status

    def test_on_a_terminal_occurrences_are_highlighted_and_lines_never_cut(self):
        on, off = "\x1b[1;31m", "\x1b[m"
        lines = [
            "m/A.TXT:1: A Printer-1: The " + on + "Printer" + off + " prints.",
            "m/A.TXT:5: A 1-2: " + "x" * 80 + " " + on + "printer" + off,
            "m/A.TXT:8: A: after the last " + on + "printer" + off,
            "m/C.TXT:1: C 9: \u00dcber " + on + "printer" + off,
        ]
        out, status = self.find_on_a_terminal(self.env, 80)
        self.assertEqual((out, status), ("\r\n".join(lines) + "\r\n", 0))
        for no_color in ("1", "yes"):
            with self.subTest(NO_COLOR=no_color):
                out, status = self.find_on_a_terminal(dict(self.env, NO_COLOR=no_color), 80)
                self.assertEqual((out, status),
                                 ("\r\n".join(line.replace(on, "").replace(off, "") for line in lines) + "\r\n", 0))
        # NO_COLOR set but empty counts as unset.
        out, status = self.find_on_a_terminal(dict(self.env, NO_COLOR=""), 80)
        self.assertEqual((out, status), ("\r\n".join(lines) + "\r\n", 0))
        # However narrow the terminal, the line is whole (the terminal wraps
        # it): the match past its width is there.
        out, status = self.find_on_a_terminal(self.env, 30)
        self.assertEqual((out, status), ("\r\n".join(lines) + "\r\n", 0))


def controls_in(data):
    """The control bytes in data but the line feed: C0, DEL."""
    return sorted({b for b in data if (b < 0x20 and b != 0x0A) or b == 0x7F})


class NamesAndLocales(unittest.TestCase):
    """Names the user gave and text of the manual, as the real binary writes them."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarvix-names-")
        self.env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="xterm")
        self.env.pop("NO_COLOR", None)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def manual(self, name, chapter=b" The printer prints.\nP1\n"):
        write_tree(os.path.join(self.dir, name), {"MANUAL.INF": b"A.TXT\nAlpha\n", "A.TXT": chapter})
        return name

    def test_names_the_user_gave_are_written_as_typed_or_as_glyphs_never_raw(self):
        title = b"m\x1b]2;owned\x07"
        cases = [
            ("a DIR that sets the title, in --find", ["--find", "printer", title], 0,
             "m\u2190]2;owned\u2022/A.TXT:1: A 1: The printer prints.\n".encode(), b""),
            ("a DIR with a line feed, in --find", ["--find", "printer", b"two\nlines"], 0,
             "two\u25d9lines/A.TXT:1: A 1: The printer prints.\n".encode(), b""),
            ("a DIR in UTF-8 stays as typed", ["--find", "printer", "Handb\u00fccher".encode()], 0,
             "Handb\u00fccher/A.TXT:1: A 1: The printer prints.\n".encode(), b""),
            ("a DIR in --check", ["--check", title], 0, b"0 errors, 0 warnings, 0 notes\n", b""),
            ("a DIR that cannot be entered", ["--check", b"gone\x1b[2J"], 1, b"",
             "tarvix-manual: cannot open gone\u2190[2J: No such file or directory\n".encode()),
            ("an option typed in UTF-8", ["--\u00e9".encode()], 2, b"",
             "tarvix-manual: unknown option '--\u00e9'\n".encode()),
            ("an option with an escape", [b"--x\x1b[2J"], 2, b"",
             "tarvix-manual: unknown option '--x\u2190[2J'\n".encode()),
            ("a --pdf FILE", ["--print", "a", "--pdf", b"no\x1b[2J/out.pdf", title], 1, b"",
             "tarvix-manual: cannot write no\u2190[2J/out.pdf: No such file or directory\n".encode()),
            # Marks that reorder or hide text, and C1 controls, by their numbers.
            ("a TEXT with a right-to-left override", ["--find", "\u202eprinter", title], 2, b"",
             "tarvix-manual: TEXT has a character the manual's code page lacks: '<U+202E>'\n".encode()),
            ("a DIR with isolates and a C1 control", ["--check", "gone\u2067\u200f\u0085".encode()], 1, b"",
             "tarvix-manual: cannot open gone<U+2067><U+200F><U+0085>: No such file or directory\n".encode()),
            ("an option with a zero-width space", ["--x\u200b".encode()], 2, b"",
             "tarvix-manual: unknown option '--x<U+200B>'\n".encode()),
        ]
        for what in (title, b"two\nlines", "Handb\u00fccher".encode()):
            self.manual(what.decode("utf-8", "surrogateescape"))
        for what, args, status, stdout, stderr in cases:
            with self.subTest(what):
                result = subprocess.run([BINARY.encode(), *[a if isinstance(a, bytes) else a.encode() for a in args]],
                                        cwd=self.dir, capture_output=True, stdin=subprocess.DEVNULL, env=self.env)
                self.assertEqual(controls_in(result.stdout + result.stderr), [])
                self.assertEqual(result.returncode, status)
                self.assertEqual(result.stdout, stdout)
                self.assertTrue(result.stderr.startswith(stderr), result.stderr)

    def test_a_terminal_type_is_named_in_glyphs(self):
        self.manual("m")
        out, status = run_on_a_terminal(["m"], self.dir, env=self.env, term="x\x1b]2;t\x07")
        self.assertEqual(status, 1)
        self.assertIn("tarvix-manual: cannot use terminal type 'x\u2190]2;t\u2022'".encode(), out)

    def latin_1(self):
        """The environment of a Latin-1 locale made here, or None when localedef cannot make one."""
        locales = os.path.join(self.dir, "locales")
        os.mkdir(locales)
        made = subprocess.run(["localedef", "-i", "en_US", "-f", "ISO-8859-1",
                               os.path.join(locales, "en_US.ISO-8859-1")], capture_output=True)
        if made.returncode != 0:
            return None
        return dict(self.env, LOCPATH=locales, LANG="en_US.ISO-8859-1", LC_ALL="en_US.ISO-8859-1")

    def test_every_text_is_in_the_locales_character_set(self):
        latin_1 = self.latin_1()
        if latin_1 is None:
            self.skipTest("localedef cannot make a Latin-1 locale here")
        c_locale = dict(self.env, LANG="C", LC_ALL="C")
        # A table's corners (0xBC 0xBD 0xBE): in UTF-8 E2 95 9D/9C/9B, whose
        # last bytes are OSC, ST and CSI in an 8-bit set.
        self.manual("m", b" Caf\x82 \xbc\xbd\xbe printer\nP1\n")
        self.manual("wide", b" " + b"\xcd" * 80 + b"\nP1\n")
        cases = [
            ("UTF-8", self.env, ["--find", "printer", "m"], 0, "m/A.TXT:1: A 1: Caf\u00e9 \u255d\u255c\u255b printer\n".encode()),
            ("Latin-1", latin_1, ["--find", "printer", "m"], 0, b"m/A.TXT:1: A 1: Caf\xe9 +++ printer\n"),
            ("C", c_locale, ["--find", "printer", "m"], 0, b"m/A.TXT:1: A 1: Cafe +++ printer\n"),
            ("TEXT typed in Latin-1", latin_1, ["--find", b"caf\xe9", "m"], 0,
             b"m/A.TXT:1: A 1: Caf\xe9 +++ printer\n"),
            ("--check's quotes in Latin-1", latin_1, ["--check", "wide"], 1,
             b"wide/A.TXT:1: warning: text of 80 characters is over 75"),
        ]
        for what, env, args, status, stdout in cases:
            with self.subTest(what):
                result = subprocess.run([BINARY.encode(), *[a if isinstance(a, bytes) else a.encode() for a in args]],
                                        cwd=self.dir, capture_output=True, stdin=subprocess.DEVNULL, env=env)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertTrue(result.stdout.startswith(stdout), result.stdout)
                if env is not self.env:
                    self.assertEqual([b for b in result.stdout + result.stderr if 0x80 <= b < 0xA0], [],
                                     "no C1 byte in an 8-bit set")
        lacks = [
            ("UTF-8", self.env, "\u20ac".encode(), "'\u20ac'".encode()),
            ("Latin-1", latin_1, b"\xbe", b"'\xbe'"),
        ]
        for what, env, text, shown in lacks:
            with self.subTest("a character code page 437 lacks, in " + what):
                result = subprocess.run([BINARY.encode(), b"--find", text, b"m"], cwd=self.dir, capture_output=True,
                                        env=env)
                self.assertEqual((result.returncode, result.stderr),
                                 (2, b"tarvix-manual: TEXT has a character the manual's code page lacks: " + shown + b"\n"))

    def test_find_stops_at_the_first_failed_write(self):
        # Many matching lines, a reader that takes one and goes, SIGPIPE ignored.
        write_tree(os.path.join(self.dir, "many"), {"MANUAL.INF": b"A.TXT\nAlpha\n",
                                                    "A.TXT": b" printer line\n" * 200000})
        trace = os.path.join(self.dir, "trace")
        script = 'trap "" PIPE; strace -f -o "$1" -e trace=write "$0" --find printer many | head -1 >/dev/null'
        if shutil.which("strace") is None:
            self.skipTest("strace is not installed")
        result = subprocess.run(["bash", "-c", script + '; exit "${PIPESTATUS[0]}"', BINARY, trace], cwd=self.dir,
                                capture_output=True, env=self.env, timeout=120)
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"tarvix-manual: write error: Broken pipe\n", result.stderr)
        with open(trace) as f:
            failed = [line for line in f if "EPIPE" in line and "write(1," in line]
        self.assertLessEqual(len(failed), 2, "stops at the first failed write (the last flush may fail once more)")

    def test_find_on_a_dumb_terminal_writes_no_escapes(self):
        self.manual("m")
        for term, escapes in (("xterm", True), ("dumb", False), ("", False)):
            with self.subTest(TERM=term):
                out, status = run_on_a_terminal(["--find", "printer", "m"], self.dir, env=self.env, term=term)
                self.assertEqual((status, b"\x1b[" in out), (0, escapes), out)

    def test_find_on_a_line_too_long_for_the_memory_fails_with_a_message(self):
        # One chapter line of 100 MB with the address space held to 250 MB:
        # the line is written in pieces, as grep writes it.
        line = b" printer " + b"\xdb" * (100 * 1024 * 1024) + b"\n"
        write_tree(os.path.join(self.dir, "huge"), {"MANUAL.INF": b"A.TXT\nAlpha\n", "A.TXT": line})
        script = 'ulimit -v 250000; exec "$0" --find printer huge > /dev/null'
        result = subprocess.run(["sh", "-c", script, BINARY], cwd=self.dir, capture_output=True, env=self.env,
                                timeout=120)
        self.assertIn(result.returncode, (0, 2), result.stderr)
        if result.returncode == 2:
            self.assertEqual(result.stderr, b"tarvix-manual: out of memory\n")


class WriteErrors(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarvix-write-")
        write_tree(os.path.join(self.dir, "m"), FIND_CHAPTERS)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_every_batch_mode_reports_output_it_could_not_write(self):
        full = "tarvix-manual: write error: No space left on device\n"
        closed = "tarvix-manual: write error: Bad file descriptor\n"
        cases = [
            ("--help", ">/dev/full", full, 1),
            ("--help", ">&-", closed, 1),
            ("--version", ">/dev/full", full, 1),
            ("--version", ">&-", closed, 1),
            ("--check m", ">/dev/full", full, 1),
            ("--check m", ">&-", closed, 1),
            ("--find printer m", ">/dev/full", full, 2),
            ("--find printer m", ">&-", closed, 2),
            ("--print a m", "4>/dev/full", full, 1),
            ("--print all m", "4>/dev/full", full, 1),
        ]
        for args, redirection, stderr, status in cases:
            with self.subTest(args=args, redirection=redirection):
                result = subprocess.run(["sh", "-c", 'exec "$0" %s %s' % (args, redirection), BINARY], cwd=self.dir,
                                        capture_output=True, stdin=subprocess.DEVNULL)
                self.assertEqual((result.stderr.decode(), result.returncode), (stderr, status))
        # Written in full: no message, the usual status.
        for args, status in (("--help", 0), ("--check m", 1), ("--find printer m", 0), ("--print a m", 0)):
            with self.subTest(args=args):
                result = subprocess.run(["sh", "-c", 'exec "$0" %s >/dev/null 4>/dev/null' % args, BINARY],
                                        cwd=self.dir, capture_output=True, stdin=subprocess.DEVNULL)
                self.assertEqual((result.stderr, result.returncode), (b"", status))


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv[1])
    REPOSITORY = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
