#!/usr/bin/env python3
"""Several manuals below one folder or archive, as a user meets them: the shelf
on the screen in tmux, --find and --check over every manual, the modes that need
one manual refused with the list, one manual below opening at once, and a
folder with none keeping today's message and status byte for byte, the terminal
untouched.

Usage: shelf_test.py BINARY REPOSITORY
"""
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_test import Tmux  # noqa: E402

BINARY = None
REPOSITORY = None
CATALOGUE = b"ONE.TXT\nOne\nTWO.TXT\nTwo\n"


def write_manual(directory, word, catalogue=CATALOGUE):
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "MANUAL.INF"), "wb") as f:
        f.write(catalogue)
    with open(os.path.join(directory, "ONE.TXT"), "wb") as f:
        f.write(b" The first chapter says " + word + b".\nP1-1\n")
    with open(os.path.join(directory, "TWO.TXT"), "wb") as f:
        f.write(b" Nothing here.\n")


def write_zip(path, manuals):
    """A ZIP holding a manual in each directory of manuals (word by directory)."""
    with zipfile.ZipFile(path, "w") as z:
        for directory, word in manuals.items():
            prefix = directory + "/" if directory else ""
            z.writestr(prefix + "MANUAL.INF", CATALOGUE)
            z.writestr(prefix + "ONE.TXT", b" The first chapter says " + word + b".\nP1-1\n")
            z.writestr(prefix + "TWO.TXT", b" Nothing here.\n")


def run(args, cwd):
    return subprocess.run([BINARY] + args, cwd=cwd, capture_output=True, timeout=60, stdin=subprocess.DEVNULL)


class Shelf(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarvix-shelf-")
        self.shelf = os.path.join(self.dir, "shelf")
        write_manual(os.path.join(self.shelf, "acme"), b"alpha")
        write_manual(os.path.join(self.shelf, "tools", "calc"), b"alpha and beta")
        write_zip(os.path.join(self.shelf, "old.zip"), {"": b"gamma alpha"})

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_find_reads_every_manual_and_its_paths_lead_back(self):
        result = run(["--find", "alpha", "shelf"], self.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode(),
                         "shelf/acme/ONE.TXT:1: A 1-1: The first chapter says alpha.\n"
                         "shelf/old.zip/ONE.TXT:1: A 1-1: The first chapter says gamma alpha.\n"
                         "shelf/tools/calc/ONE.TXT:1: A 1-1: The first chapter says alpha and beta.\n")
        self.assertEqual(result.stderr, b"")
        self.assertEqual(run(["--find", "nowhere", "shelf"], self.dir).returncode, 1)
        # A chapter that cannot be read in one manual is an error of the whole search.
        os.remove(os.path.join(self.shelf, "acme", "TWO.TXT"))
        broken = run(["--find", "beta", "shelf"], self.dir)
        self.assertEqual((broken.returncode, broken.stderr.decode()),
                         (2, "tarvix-manual: cannot access chapter: TWO.TXT\n"))
        self.assertIn(b"shelf/tools/calc/ONE.TXT:1:", broken.stdout)

    def test_check_gives_each_manual_then_a_line_each_and_the_total(self):
        with open(os.path.join(self.shelf, "tools", "calc", "TWO.TXT"), "wb") as f:
            f.write(b" " + b"x" * 80 + b"\n")
        result = run(["--check", "shelf"], self.dir)
        self.assertEqual(result.stdout.decode(),
                         "shelf/tools/calc/TWO.TXT:1: warning: text of 80 characters is over 75: the screen shows "
                         "the first 75; the printer gets it whole\n"
                         "shelf/acme: 0 errors, 0 warnings, 0 notes\n"
                         "shelf/old.zip: 0 errors, 0 warnings, 0 notes\n"
                         "shelf/tools/calc: 0 errors, 1 warning, 0 notes\n"
                         "0 errors, 1 warning, 0 notes\n")
        self.assertEqual(result.returncode, 1)
        os.remove(os.path.join(self.shelf, "tools", "calc", "TWO.TXT"))
        write_manual(os.path.join(self.shelf, "tools", "calc"), b"fine")
        self.assertEqual(run(["--check", "shelf"], self.dir).returncode, 0)

    def test_the_modes_that_need_one_manual_list_them(self):
        listing = ("tarvix-manual: shelf holds 3 manuals: give one of them:\n"
                   "shelf/acme\nshelf/old.zip\nshelf/tools/calc\n")
        for args in (["--print", "A"], ["--export", "text"], ["--open", "A"]):
            with self.subTest(args=args):
                result = run(args + ["shelf"], self.dir)
                self.assertEqual((result.returncode, result.stdout, result.stderr.decode()), (2, b"", listing))
        # A ZIP of two manuals says so in the same words.
        write_zip(os.path.join(self.dir, "two.zip"), {"a": b"one", "b/c": b"two"})
        result = run(["--print", "A", "two.zip"], self.dir)
        self.assertEqual((result.returncode, result.stderr.decode()),
                         (2, "tarvix-manual: two.zip holds 2 manuals: give one of them:\ntwo.zip/a\ntwo.zip/b/c\n"))
        found = run(["--find", "says", "two.zip"], self.dir)
        self.assertEqual(found.stdout.decode(), "two.zip/a/ONE.TXT:1: A 1-1: The first chapter says one.\n"
                                                "two.zip/b/c/ONE.TXT:1: A 1-1: The first chapter says two.\n")

    def test_a_full_output_is_said_once_and_ends_the_run(self):
        for args, status in ((["--find", "alpha", "shelf"], 2), (["--check", "shelf"], 1)):
            with self.subTest(args=args):
                with open("/dev/full", "wb") as full:
                    result = subprocess.run([BINARY] + args, cwd=self.dir, stdout=full, stderr=subprocess.PIPE,
                                            timeout=60, stdin=subprocess.DEVNULL)
                self.assertEqual((result.returncode, result.stderr.decode()),
                                 (status, "tarvix-manual: write error: No space left on device\n"))

    def test_one_manual_below_opens_as_if_named(self):
        write_manual(os.path.join(self.dir, "single", "docs", "inner"), b"only")
        result = run(["--find", "only", "single"], self.dir)
        self.assertEqual((result.returncode, result.stdout.decode()),
                         (0, "single/docs/inner/ONE.TXT:1: A 1-1: The first chapter says only.\n"))
        printed = subprocess.run(["bash", "-c", 'exec "$0" --print A single 4>paper', BINARY], cwd=self.dir,
                                 capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
        self.assertEqual(printed.returncode, 0, printed.stderr)
        with open(os.path.join(self.dir, "paper"), "rb") as f:
            self.assertEqual(f.read(), b"      The first chapter says only.\r\n\x0c")

    def test_no_manual_below_keeps_the_words_and_status_and_leaves_the_terminal_alone(self):
        os.makedirs(os.path.join(self.dir, "empty"))
        unrelated = os.path.join(self.dir, "unrelated")
        os.makedirs(os.path.join(unrelated, "a", "b"))
        for name in ("notes.txt", "a/b/data.bin"):
            with open(os.path.join(unrelated, name), "wb") as f:
                f.write(b"nothing of a manual\n")
        for folder in ("empty", "unrelated"):
            with self.subTest(folder=folder):
                batch = run(["--find", "x", folder], self.dir)
                self.assertEqual((batch.returncode, batch.stdout, batch.stderr.decode()),
                                 (2, b"", "tarvix-manual: cannot read %s/MANUAL.INF: No such file or directory\n"
                                  % folder))
                # On the screen's way in a terminal: the message, and no escape sequence at all.
                pid, fd = pty.fork()
                if pid == 0:
                    os.chdir(os.path.join(self.dir, folder))
                    os.execv(BINARY, [BINARY])
                out = b""
                while True:
                    ready, _, _ = select.select([fd], [], [], 30)
                    if not ready:
                        break
                    try:
                        data = os.read(fd, 4096)
                    except OSError:
                        break
                    if not data:
                        break
                    out += data
                _, status = os.waitpid(pid, 0)
                self.assertEqual(os.WEXITSTATUS(status), 1)
                self.assertEqual(out, b"\r\n\r\nCannot read manual information file\r\n\r\n"
                                      b"tarvix-manual: cannot read MANUAL.INF: No such file or directory\r\n")


class InstalledExamples(unittest.TestCase):
    """The examples folder as the package installs it: two manual folders and
    the ZIP made at build time, found by the reader itself."""

    def test_the_examples_folder_is_a_shelf_of_three(self):
        work = tempfile.mkdtemp(prefix="tarvix-shelf-examples-")
        self.addCleanup(shutil.rmtree, work, True)
        examples = os.path.join(work, "examples")
        os.makedirs(examples)
        expected = []
        for name in sorted(os.listdir(os.path.join(REPOSITORY, "examples"))):
            source = os.path.join(REPOSITORY, "examples", name)
            if os.path.isfile(os.path.join(source, "MANUAL.INF")):
                shutil.copytree(source, os.path.join(examples, name))
                expected.append(name)
        zipped = os.path.join(os.path.dirname(BINARY), "manual.zip")
        if os.path.isfile(zipped):
            shutil.copy(zipped, examples)
            expected.append("manual.zip")
        expected.sort()
        self.assertGreaterEqual(len(expected), 2)
        result = run(["--print", "A"], examples)
        self.assertEqual(result.stderr.decode().splitlines(),
                         ["tarvix-manual: . holds %d manuals: give one of them:" % len(expected)] + expected)
        checked = run(["--check", "."], examples).stdout.decode().splitlines()
        self.assertEqual([line.split(":")[0] for line in checked if line.startswith("./") and ": " in line
                          and line.endswith(" notes") and line.count(":") == 1],
                         ["./" + name for name in expected])


class ShelfInTmux(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarvix-shelf-tmux-")
        write_manual(os.path.join(self.dir, "acme"), b"alpha")
        write_manual(os.path.join(self.dir, "zeta"), b"omega", b"ONE.TXT\nOne\n")
        self.tmux = Tmux(self.dir, command=BINARY)

    def tearDown(self):
        self.tmux.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_into_a_manual_and_back(self):
        shelf = self.tmux.wait_for(lambda s: "Manuals in ." in s)
        rows = shelf.split("\n")
        self.assertEqual(rows[1].rstrip(), "  2 manuals")
        self.assertEqual(rows[3].rstrip(), "  A. acme" + " " * 53 + "2 chapters")
        self.assertEqual(rows[4].rstrip(), "  B. zeta" + " " * 54 + "1 chapter")
        self.tmux.keys("b")
        menu = self.tmux.wait_for(lambda s: "Tarvix User Manual: zeta" in s)
        self.assertIn("A. One", menu)
        self.tmux.keys("q")
        self.tmux.wait_for(lambda s: "Manuals in ." in s)
        self.tmux.keys("Enter")
        self.tmux.wait_for(lambda s: "Tarvix User Manual: zeta" in s, what="the highlight came back on zeta")
        self.tmux.keys("q")
        self.tmux.wait_for(lambda s: "Manuals in ." in s)
        self.tmux.keys("Escape")
        self.tmux.wait_for(lambda s: "Pane is dead" in s or "Manuals in ." not in s, what="the end of the run")


def main():
    global BINARY, REPOSITORY
    BINARY = os.path.abspath(sys.argv[1])
    REPOSITORY = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])


if __name__ == "__main__":
    main()
