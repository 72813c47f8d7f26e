#!/usr/bin/env python3
"""The real binary in tmux printing to descriptor 4 as a slow printer (a FIFO
with a 4 KB buffer read at 8,000 bytes a second) and as one that takes nothing
(never read): Esc brings the abort question within the bound, both answers
give the bytes they should, another key is dropped, and Quit is prompt. Also
descriptor 4 on the reader's own terminal (refused) and on another terminal
(a printer like any other).

Usage: tmux_printer_test.py BINARY
"""
import fcntl
import os
import select
import shutil
import sys
import tempfile
import termios
import threading
import time
import tty
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_test import STATUS_PATTERN, Tmux, printed_chapter  # noqa: E402
from tmux_faults_test import read_report, start_under_parent, write_manual  # noqa: E402

BINARY = None
PIPE_SIZE = 4096
BYTES_PER_SECOND = 8000
ABORT = b"\r\n\x0c"
F_SETPIPE_SZ = getattr(fcntl, "F_SETPIPE_SZ", 1031)


def chapter(lines):
    return b"".join(b" line %04d of a chapter long enough for a slow printer\n" % i for i in range(lines))


class FifoPrinter:
    """A FIFO as the printer: read at 8,000 bytes a second, or not at all until
    the test is done with it."""

    def __init__(self, path, throttled):
        self.path = path
        os.mkfifo(path)
        self.throttled = throttled
        self.data = bytearray()
        self.fd = -1
        self.fast = threading.Event()
        self.opened = threading.Event()
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def read(self):
        self.fd = os.open(self.path, os.O_RDONLY)
        fcntl.fcntl(self.fd, F_SETPIPE_SZ, PIPE_SIZE)
        self.opened.set()
        if not self.throttled:
            self.fast.wait()
        start = time.time()
        while True:
            allowed = 65536 if self.fast.is_set() else int((time.time() - start) * BYTES_PER_SECOND) - len(self.data)
            if allowed <= 0:
                time.sleep(0.001)
                continue
            chunk = os.read(self.fd, allowed)
            if not chunk:
                os.close(self.fd)
                return
            self.data += chunk

    def accepted(self):
        """Bytes the printer has taken: read, or waiting in its buffer."""
        if not self.opened.is_set():
            return 0
        queued = bytearray(4)
        fcntl.ioctl(self.fd, termios.FIONREAD, queued)
        return len(self.data) + int.from_bytes(queued, sys.byteorder)

    def wait_accepted(self, size, timeout=30.0):
        deadline = time.time() + timeout
        while self.accepted() < size and time.time() < deadline:
            time.sleep(0.005)

    def writer(self):
        """The process that has the printer open for writing, or None."""
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                fds = os.listdir("/proc/%s/fd" % pid)
                if any(os.readlink("/proc/%s/fd/%s" % (pid, fd)) == self.path for fd in fds) and \
                        os.path.realpath("/proc/%s/exe" % pid) == os.path.realpath(BINARY):
                    return pid
            except OSError:
                continue
        return None

    def wait_write_waiting(self, timeout=30.0):
        """Until the reader waits, without a time limit, on the printer and its
        keyboard (poll or ppoll on two descriptors): its write does not fit.
        False when that did not come."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            pid = self.writer()
            try:
                with open("/proc/%s/syscall" % pid) as f:
                    call = f.read().split()
            except (OSError, TypeError):
                call = []
            if len(call) > 3 and call[2] == "0x2" and \
                    ((call[0] == "7" and call[3] in ("0xffffffff", "0xffffffffffffffff")) or
                     (call[0] == "271" and call[3] == "0x0")):
                return True
            time.sleep(0.005)
        return False

    def received(self, timeout=30.0):
        """Everything, once the reader has closed the printer."""
        self.fast.set()
        self.thread.join(timeout)
        return bytes(self.data)


class Printers(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarvix-printer-")
        self.manual = os.path.join(self.dir, "manual")
        write_manual(self.manual, [("LONG.TXT", "Long chapter", chapter(400)),
                                   ("SHORT.TXT", "Short chapter", b" short\nHhidden\n")])
        self.stream = printed_chapter(os.path.join(self.manual, "LONG.TXT"))
        self.report = os.path.join(self.dir, "report")
        self.term = Tmux(self.manual)

    def tearDown(self):
        self.term.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, printer, ignore_hup=False):
        start_under_parent(self.term, BINARY, self.manual, printer, self.report, ignore_hup)

    def ended(self, timeout=10.0):
        """The reader's exit code (the timeout only stops a reader that hangs)."""
        fields = read_report(self.report, timeout, 0.01)
        if fields is None:
            self.fail("the reader did not end")
        return int(fields[0])

    def ask_abort(self, printer):
        """Presses Esc: the abort question comes while the printout still waits
        on the printer (a stalled one takes nothing until the test lets it, so a
        reader that did not watch the keys meanwhile would never ask)."""
        self.term.keys("Escape")
        self.term.wait_for_text("Abort print? (Y/N)")
        self.assertLess(printer.accepted(), len(self.stream), "asked only once the printer had everything")

    def print_long_chapter(self, throttled, ignore_hup=False):
        printer = FifoPrinter(os.path.join(self.dir, "printer"), throttled)
        self.start(printer.path, ignore_hup)
        self.term.type("a")
        self.term.wait_for_text("Esc - menu")
        self.term.type("p")
        self.term.wait_for_text("Print this chapter? (Y/N)")
        self.term.type("y")
        # Well into the printout; on a stalled printer, once the write waits.
        if throttled:
            printer.wait_accepted(8000)
        else:
            self.assertTrue(printer.wait_write_waiting(), "the write to the stalled printer never waited")
        return printer

    def quit_from_viewer(self):
        self.term.wait_for(lambda s: "Abort print?" not in s and "Printing..." not in s and "Esc - menu" in s,
                           what="the viewer again")
        self.term.keys("Escape")
        self.term.wait_for_text("Print entire manual")
        self.term.type("q")
        # A stalled printer takes nothing until the test lets it: a reader held by it would not end.
        self.assertEqual(self.ended(), 0)

    def assert_prefix_then_abort(self, got, abort_taken):
        endings = [ABORT] if abort_taken else [ABORT, ABORT[:2], ABORT[:1], b""]
        for end in endings:
            if got.endswith(end) and len(got) - len(end) < len(self.stream) and \
                    self.stream.startswith(got[:len(got) - len(end)]):
                return
        self.fail("not a prefix of the printout and the abort's bytes: %d bytes" % len(got))

    def test_esc_then_yes_on_a_slow_and_on_a_stalled_printer(self):
        for throttled in (True, False):
            with self.subTest("throttled" if throttled else "stalled"):
                printer = self.print_long_chapter(throttled)
                try:
                    self.ask_abort(printer)
                    self.term.type("y")
                    self.quit_from_viewer()
                    self.assert_prefix_then_abort(printer.received(), throttled)
                finally:
                    printer.received()
                    self.term.close_own_pane()
                    os.unlink(printer.path)

    def test_esc_then_no_and_another_key_print_everything_once(self):
        for keys in (("Escape", "n"), ("x",), ("Up",)):
            with self.subTest(keys=keys):
                printer = self.print_long_chapter(True)
                try:
                    if keys[0] == "Escape":
                        self.ask_abort(printer)
                        self.term.type(keys[1])
                    else:
                        self.term.keys(*keys)
                    self.term.wait_for(lambda s: "Printing..." not in s, timeout=30, what="the end of printing")
                    self.quit_from_viewer()
                    self.assertEqual(printer.received(), self.stream)
                finally:
                    printer.received()
                    self.term.close_own_pane()
                    os.unlink(printer.path)

    def test_a_stalled_printer_stopped_after_a_no(self):
        printer = self.print_long_chapter(False)
        try:
            self.ask_abort(printer)
            self.term.type("n")
            self.term.wait_for_text("Printing... (Esc to abort)")
            self.assertTrue(printer.wait_write_waiting(), "the write never waited again")
            self.ask_abort(printer)
            self.term.type("y")
            self.quit_from_viewer()
            self.assert_prefix_then_abort(printer.received(), False)
        finally:
            printer.received()
            self.term.close_own_pane()

    def test_resizes_while_a_write_waits_redraw_the_screen(self):
        printer = self.print_long_chapter(False)
        try:
            self.term.tmux("resize-window", "-t", "9", "-x", "60", "-y", "20")
            self.term.wait_for_text("This terminal is too small")
            self.term.tmux("resize-window", "-t", "9", "-x", "80", "-y", "25")
            self.term.wait_for(lambda s: "Printing... (Esc to abort)" in s and "too small" not in s,
                               what="the grid again")
            self.ask_abort(printer)
            self.term.type("y")
            self.quit_from_viewer()
            self.assert_prefix_then_abort(printer.received(), False)
        finally:
            printer.received()
            self.term.close_own_pane()

    def test_the_terminal_going_away_while_a_write_waits_ends_the_reader(self):
        # With SIGHUP ignored only the keyboard's hang-up, watched while the
        # write waits, can end it.
        printer = self.print_long_chapter(False, ignore_hup=True)
        try:
            self.term.tmux("kill-window", "-t", "9")
            self.term.target = "0"
            self.assertEqual(self.ended(), 1)
        finally:
            self.assert_prefix_then_abort(printer.received(), False)

    def test_descriptor_4_on_the_readers_own_terminal_is_refused(self):
        message = "tarvix-manual: file descriptor 4 is this terminal; the printout would be written over the screen"
        for redirection in ("4>&1", "4>&2", "4>/dev/tty", "4<>/dev/tty"):
            with self.subTest(redirection):
                self.term.run("%s %s" % (BINARY, redirection))
                self.term.wait_for(lambda s: STATUS_PATTERN.search(s), what="the exit status")
                # The message is longer than a row: joined as the terminal wrapped it.
                joined = self.term.tmux("capture-pane", "-p", "-J", "-t", self.term.target)
                self.assertIn(message + "\n", joined)
                self.assertEqual(self.term.wait_for_exit(), 2)

    def test_another_terminal_is_a_printer_like_any_other(self):
        master, terminal = os.openpty()
        tty.setraw(terminal)
        try:
            self.start(os.ttyname(terminal))
            self.term.type("b")
            self.term.wait_for_text("Esc - menu")
            self.term.type("p")
            self.term.wait_for_text("Print this chapter? (Y/N)")
            self.term.type("y")
            want = printed_chapter(os.path.join(self.manual, "SHORT.TXT"))
            got = b""
            deadline = time.time() + 10
            while len(got) < len(want) and time.time() < deadline:
                if select.select([master], [], [], 0.1)[0]:
                    got += os.read(master, 4096)
            self.assertEqual(got, want)
            self.term.keys("Escape")
            self.term.wait_for_text("Print entire manual")
            self.term.type("q")
            self.assertEqual(self.ended(), 0)
        finally:
            self.term.close_own_pane()
            os.close(master)
            os.close(terminal)


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[2:])
