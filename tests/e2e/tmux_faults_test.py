#!/usr/bin/env python3
"""Faults around the real binary in tmux: signals and resizes while printing to
a slow printer, the terminal going away, a burst of queued keys.

Usage: tmux_faults_test.py BINARY
"""
import os
import shutil
import signal
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_test import Tmux, printed_chapter  # noqa: E402

BINARY = None
LONG_CHAPTER_LINES = 20000  # far more than a pipe holds once printed

# The binary under a parent that keeps the pane alive after it ends. The parent
# opens the printer (a FIFO, or nothing) as descriptor 4, ignores the ending
# signals (ignoring SIGHUP before the start is handed on to the reader, as
# nohup does, when asked) and writes how the reader ended and what it cost.
PARENT = r"""
import os, signal, subprocess, sys, time
binary, printer, report, ignore_hup = sys.argv[1:5]
if ignore_hup == "1":
    signal.signal(signal.SIGHUP, signal.SIG_IGN)
fds = ()
if printer:
    fd = os.open(printer, os.O_WRONLY)
    os.dup2(fd, 4, inheritable=True)
    os.close(fd)
    fds = (4,)
child = subprocess.Popen([binary], pass_fds=fds)
if fds:
    os.close(4)
for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
    signal.signal(s, signal.SIG_IGN)
_, status, usage = os.wait4(child.pid, 0)
code = -os.WTERMSIG(status) if os.WIFSIGNALED(status) else os.WEXITSTATUS(status)
with open(report, "w") as f:
    f.write("%d %f\n" % (code, usage.ru_utime + usage.ru_stime))
print("ENDED:%d:" % code, flush=True)
time.sleep(60)
"""


def start_under_parent(term, binary, manual, printer, report, ignore_hup):
    """binary in window 9 under PARENT, which writes how it ended to report."""
    if os.path.exists(report):
        os.unlink(report)
    term.tmux("new-window", "-t", "9", "-c", manual, sys.executable, "-c", PARENT,
              binary, printer, report, "1" if ignore_hup else "0")
    term.target = "9"
    term.wait_for_text("Print entire manual")


def read_report(report, timeout, poll):
    """The parent's report once it is whole: the exit code and the processor
    time, as text fields; None when it did not come within timeout."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if os.path.exists(report):
            with open(report) as f:
                text = f.read()
            if text.endswith("\n"):
                return text.split()
        time.sleep(poll)
    return None


def write_manual(directory, chapters):
    """chapters: (file name, title, bytes) in catalogue order."""
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "MANUAL.INF"), "wb") as f:
        for name, title, _ in chapters:
            f.write(b"%s\n%s\n" % (name.encode(), title.encode()))
    for name, _, text in chapters:
        with open(os.path.join(directory, name), "wb") as f:
            f.write(text)


def numbered_chapter(lines):
    return b"".join(b" line %05d\n" % i for i in range(lines))


class SlowPrinter:
    """A FIFO read a little at a time, so that printing goes on for a while."""

    def __init__(self, path):
        self.path = path
        os.mkfifo(path)
        self.data = bytearray()
        self.fast = threading.Event()
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def read(self):
        with open(self.path, "rb", buffering=0) as f:
            while True:
                chunk = f.read(65536 if self.fast.is_set() else 512)
                if not chunk:
                    return
                self.data += chunk
                if not self.fast.is_set():
                    time.sleep(0.02)

    def finish(self, size=None, timeout=30.0):
        """Reads on at full speed until the writer is gone or size bytes came."""
        self.fast.set()
        deadline = time.time() + timeout
        while self.thread.is_alive() and (size is None or len(self.data) < size) and time.time() < deadline:
            time.sleep(0.02)
        return bytes(self.data)


class Faults(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarvix-faults-")
        self.manual = os.path.join(self.dir, "manual")
        self.long_text = numbered_chapter(LONG_CHAPTER_LINES)
        write_manual(self.manual, [("LONG.TXT", "Long chapter", self.long_text),
                                   ("SHORT.TXT", "Short chapter", b" short\n")])
        self.long_printout = printed_chapter(os.path.join(self.manual, "LONG.TXT"))
        self.report = os.path.join(self.dir, "report")
        self.term = Tmux(self.manual)

    def tearDown(self):
        self.term.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, printer="", ignore_hup=False):
        start_under_parent(self.term, BINARY, self.manual, printer, self.report, ignore_hup)

    def ended(self, timeout=10.0):
        """How the reader ended and the processor time it used, from the report."""
        fields = read_report(self.report, timeout, 0.05)
        if fields is None:
            self.fail("the reader did not end")
        return int(fields[0]), float(fields[1])

    def start_printing(self):
        printer = SlowPrinter(os.path.join(self.dir, "printer"))
        self.start(printer.path)
        self.term.type("a")
        self.term.wait_for_text("Esc - menu")
        self.term.type("p")
        self.term.wait_for_text("Print this chapter? (Y/N)")
        self.term.type("y")
        self.term.wait_for_text("Printing... (Esc to abort)")
        return printer

    def assert_terminal_restored(self):
        self.assertEqual(self.term.flag("alternate_on"), "0")
        self.assertEqual(self.term.flag("cursor_flag"), "1")
        self.assertEqual(self.term.flag("keypad_cursor_flag"), "0")

    def test_signals_during_printing_restore_the_terminal(self):
        for name, ending in (("SIGINT", lambda: self.term.keys("C-c")),
                             ("SIGTERM", lambda: self.term.signal("TERM")),
                             ("SIGHUP", lambda: self.term.signal("HUP"))):
            with self.subTest(name):
                if os.path.exists(self.report):
                    os.unlink(self.report)
                printer = self.start_printing()
                try:
                    ending()
                    code, _ = self.ended()
                    self.assertEqual(code, -getattr(signal, name))
                    self.term.wait_for_text("ENDED:")
                    self.assert_terminal_restored()
                    got = printer.finish()
                    self.assertLess(len(got), len(self.long_printout))
                    self.assertEqual(got, self.long_printout[:len(got)])
                finally:
                    self.term.close_own_pane()
                    os.unlink(printer.path)

    def test_a_flood_of_resizes_during_printing_loses_nothing(self):
        printer = self.start_printing()
        try:
            sizes = [(100, 30), (60, 20), (81, 26), (200, 60), (80, 25)]
            for i in range(200):
                x, y = sizes[i % len(sizes)]
                self.term.tmux("resize-window", "-t", "9", "-x", str(x), "-y", str(y))
            # Back at 80x25, still printing: the grid is shown again.
            self.term.wait_for(lambda s: "Printing... (Esc to abort)" in s and s.split("\n")[0].strip() ==
                               "Tarvix User Manual: Long chapter", what="the grid at 80x25")
            got = printer.finish(len(self.long_printout))
            self.assertEqual(got, self.long_printout)
            # The viewer again, its page drawn for 80x25.
            self.term.wait_for(lambda s: "Printing..." not in s and s.split("\n")[2].strip() == "line 00000",
                               what="the viewer after printing")
            self.term.keys("Escape")
            self.term.wait_for_text("Print entire manual")
            self.term.type("q")
            code, _ = self.ended()
            self.assertEqual(code, 0)
            self.assertEqual(printer.finish(), self.long_printout, "nothing more came at the end")
        finally:
            self.term.close_own_pane()

    def test_the_terminal_going_away_ends_the_reader_without_spinning(self):
        # The hang-up ends the reader by SIGHUP or, when that does not reach it
        # (ignored, or sent to the session's leader alone), the key wait sees it.
        for ignore_hup, want in ((False, (-signal.SIGHUP, 1)), (True, (1,))):
            with self.subTest(ignore_hup=ignore_hup):
                if os.path.exists(self.report):
                    os.unlink(self.report)
                self.start(ignore_hup=ignore_hup)
                self.term.tmux("kill-window", "-t", "9")
                self.term.target = "0"
                code, seconds = self.ended()
                self.assertIn(code, want)
                self.assertLess(seconds, 1.0, "processor time used by the reader")

    def test_a_burst_of_a_thousand_keys_loses_none(self):
        self.start()
        self.term.type("a")
        self.term.wait_for_text("Esc - menu")
        self.term.keys(*(["Down"] * 1000))
        screen = self.term.wait_for(lambda s: s.split("\n")[2].strip() == "line 01000", timeout=30,
                                    what="line 1000 at the top")
        self.assertEqual(screen.split("\n")[22].strip(), "line 01020")
        self.term.keys("Escape")
        self.term.wait_for_text("Print entire manual")
        self.term.type("q")
        code, _ = self.ended()
        self.assertEqual(code, 0)
        self.term.close_own_pane()


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], "-v"])
