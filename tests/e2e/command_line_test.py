#!/usr/bin/env python3
"""The command line of the real binary: usage errors on a real terminal, DIR,
--check and --print, run as a user runs them.

Usage: command_line_test.py BINARY REPOSITORY
"""
import os
import pty
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_test import Tmux, STATUS_PATTERN, printed_chapter, read_catalogue  # noqa: E402

BINARY = None
REPOSITORY = None
USAGE = "Usage: tarvix-manual [--print WHAT] [--pdf FILE] [DIR] | --check [DIR] | --help | --version\n"


def run_on_a_terminal(args, cwd):
    """Runs the binary with a pseudo-terminal as its terminal; all it wrote there and its status."""
    master, slave = pty.openpty()
    child = subprocess.Popen([BINARY, *args], cwd=cwd, stdin=slave, stdout=slave, stderr=slave,
                             start_new_session=True, env=dict(os.environ, TERM="xterm-256color"))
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
            (["--", "-x", "manual"], "more than one DIR: '-x' and 'manual'"),
            (["--\x1b[2J"], "unknown option '--\u2190[2J'"),
            # Found once the catalogue is read.
            (["--print", "a" + last, "manual"],
             "no chapter '%s' in WHAT 'a%s': the manual has chapters A to %s"
             % (last, last, chr(ord("A") + len(self.chapters) - 1))),
        ]
        for args, problem in cases:
            with self.subTest(args=args):
                out, status = run_on_a_terminal(args, self.dir)
                self.assertEqual(status, 2)
                # The terminal gets the message and nothing else: no screen set-up, no clearing.
                want = ("tarvix-manual: " + problem + "\n" + USAGE).replace("\n", "\r\n")
                self.assertEqual(out.decode(), want)

    def test_help_and_version(self):
        help_run = run(["--help"], self.dir)
        self.assertEqual(help_run.returncode, 0)
        text = help_run.stdout.decode()
        for option in ("--print WHAT", "--pdf FILE", "--check", "--help", "--version", "[DIR]"):
            self.assertIn(option, text)
        self.assertEqual(help_run.stderr, b"")
        version = run(["--version"], self.dir)
        self.assertEqual((version.returncode, version.stdout[:14]), (0, b"tarvix-manual "))

    def test_a_dir_that_cannot_be_entered(self):
        plain = os.path.join(self.dir, "plain")
        open(plain, "w").close()
        for target, reason in (("/no/such/dir", "No such file or directory"), (plain, "Not a directory")):
            for mode in ([], ["--check"], ["--print", "all"]):
                with self.subTest(target=target, mode=mode):
                    result = run(mode + [target], self.dir)
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stdout, b"")
                    self.assertEqual(result.stderr.decode(), "tarvix-manual: cannot open %s: %s\n" % (target, reason))

    def test_a_dir_without_catalogue(self):
        os.mkdir(os.path.join(self.dir, "empty"))
        printing = run(["--print", "all", "empty"], self.dir)
        self.assertEqual((printing.returncode, printing.stdout), (1, b"\n\nCannot read manual information file\n\n"))
        check = run(["--check", "empty"], self.dir)
        self.assertEqual(check.returncode, 1)
        self.assertEqual(check.stdout.decode(),
                         "empty/MANUAL.INF: error: the catalogue cannot be opened: missing: the reader stops with "
                         "\"Cannot read manual information file\"\n1 errors, 0 warnings, 0 notes\n")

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

    def test_check_on_the_manual_with_mistakes_shows_what_the_readme_shows(self):
        result = run(["--check", "examples/mistakes"], REPOSITORY)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.decode(), readme_check_example())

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
                                                 "tarvix-manual: cannot access chapter: \n")
        with open(printout, "rb") as f:
            printed = f.read()
        # Chapters found through case, backslash and 8.3 are printed.
        for text in (b"      Welcome\r\n", b"      Everyday use\r\n", b"      The catalogue names this file"):
            self.assertIn(text, printed)


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv[1])
    REPOSITORY = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v"])
