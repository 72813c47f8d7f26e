#!/usr/bin/env python3
"""The terminal as a user meets it, with the real binary under bash in tmux:
Ctrl-Z, fg, bg and kill of a suspended reader, Ctrl-Z while printing, the
too-small notice, the endings on a terminal without an alternate screen, the
keypad's Enter, stray bytes of another code page, and tables in a locale that is
not UTF-8.

Usage: tmux_terminal_test.py BINARY EXAMPLE_MANUAL_DIR
"""
import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_faults_test import SlowPrinter, numbered_chapter, write_manual  # noqa: E402
from tmux_test import Tmux, printed_chapter  # noqa: E402

BINARY = None
EXAMPLE = None
MENU = "Print entire manual"
SELECTED = "\x1b[30m\x1b[47m"  # black on light grey: the highlighted entry


def highlighted_entry(coloured_screen):
    """The letter of the highlighted menu entry, from a capture with colours."""
    match = re.search(re.escape(SELECTED) + r"([A-Z])\. ", coloured_screen)
    return match.group(1) if match else None


class Terminal(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarvix-terminal-")
        self.manual = os.path.join(self.dir, "manual")
        shutil.copytree(EXAMPLE, self.manual)
        self.term = Tmux(self.manual)

    def tearDown(self):
        self.term.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def shell(self, command_line, timeout=10.0):
        """Runs a command in the pane's shell and returns its exit status."""
        self.term.run(command_line)
        return self.term.wait_for_exit(timeout)

    def shell_modes(self):
        path = os.path.join(self.dir, "modes")
        self.assertEqual(self.shell("stty -g > %s" % path), 0)
        with open(path) as f:
            return f.read().strip()

    def assert_given_back(self):
        self.assertEqual(self.term.flag("alternate_on"), "0")
        self.assertEqual(self.term.flag("cursor_flag"), "1")
        self.assertEqual(self.term.flag("keypad_cursor_flag"), "0")

    def test_suspend_resume_background_and_kill_of_a_suspended_reader(self):
        modes = self.shell_modes()
        self.term.type(BINARY)
        self.term.keys("Enter")
        self.term.wait_for_text(MENU)
        self.assertEqual(self.term.flag("keypad_cursor_flag"), "1")

        # Ctrl-Z: the shell's screen and modes are back.
        self.term.keys("C-z")
        self.term.wait_for_text("Stopped")
        self.assert_given_back()
        self.assertEqual(self.shell_modes(), modes)

        # fg: the menu again, with keypad mode, and the cursor keys work.
        self.term.type("fg")
        self.term.keys("Enter")
        self.term.wait_for_text(MENU)
        self.assertEqual(self.term.flag("alternate_on"), "1")
        self.assertEqual(self.term.flag("keypad_cursor_flag"), "1")
        self.assertEqual(self.term.flag("cursor_flag"), "0", "the cursor is hidden again")
        self.term.wait_for(lambda s: highlighted_entry(self.term.screen(colours=True)) == "A", what="entry A")
        self.assertIn("44m", self.term.screen(colours=True), "the blue background again")
        self.term.keys("Down")
        self.term.wait_for(lambda s: highlighted_entry(self.term.screen(colours=True)) == "B", what="entry B")

        # bg: it stops again at once and leaves the terminal to the shell.
        self.term.keys("C-z")
        self.term.wait_for_text("Stopped")
        reader = self.term.children()[0]
        stopped = self.term.wait_for_process(reader, lambda f: f["State"].startswith("T"), "the reader stopped")
        switches = int(stopped["voluntary_ctxt_switches"]) + int(stopped["nonvoluntary_ctxt_switches"])
        self.term.type("bg")
        self.term.keys("Enter")
        # It ran (the switches counted on) and is stopped again.
        self.term.wait_for_process(
            reader, lambda f: f["State"].startswith("T") and
            int(f["voluntary_ctxt_switches"]) + int(f["nonvoluntary_ctxt_switches"]) > switches,
            "the reader stopped again")
        self.assert_given_back()
        self.term.type("clear; jobs")
        self.term.keys("Enter")
        self.term.wait_for(lambda s: re.search(r"\[1\]\+\s+Stopped", s), what="the job stopped again")
        self.assertEqual(self.shell_modes(), modes)

        self.kill_the_suspended_job(modes)

    def kill_the_suspended_job(self, modes):
        """kill %1: it ends by SIGTERM (status 143), and the shell's terminal is as it was."""
        # (wait gives 128 plus the stop signal while the shell still sees the job stopped.)
        self.assertEqual(self.shell("kill %1; s=148; while [ $s = 148 -o $s = 150 ]; do wait %1; s=$?; done; "
                                    "(exit $s)"), 143)
        self.assert_given_back()
        self.assertEqual(self.shell_modes(), modes)
        self.assertEqual(self.shell("[ -z \"$(jobs)\" ]"), 0, "no job is left")

    def test_kill_of_a_reader_suspended_by_ctrl_z(self):
        modes = self.shell_modes()
        self.term.type(BINARY)
        self.term.keys("Enter")
        self.term.wait_for_text(MENU)
        self.term.keys("C-z")
        self.term.wait_for_text("Stopped")
        self.kill_the_suspended_job(modes)

    def test_suspend_and_resume_while_printing_loses_nothing(self):
        manual = os.path.join(self.dir, "long")
        write_manual(manual, [("LONG.TXT", "Long chapter", numbered_chapter(20000))])
        printer = SlowPrinter(os.path.join(self.dir, "printer"))
        try:
            self.term.type("cd %s && %s 4>%s" % (manual, BINARY, printer.path))
            self.term.keys("Enter")
            self.term.wait_for_text(MENU)
            self.term.type("a")
            self.term.wait_for_text("Esc - menu")
            self.term.type("p")
            self.term.wait_for_text("Print this chapter? (Y/N)")
            self.term.type("y")
            self.term.wait_for_text("Printing")
            self.term.keys("C-z")
            self.term.wait_for_text("Stopped")
            self.assert_given_back()
            self.term.type("fg")
            self.term.keys("Enter")
            self.term.wait_for_text("Printing")
            self.assertEqual(self.term.flag("keypad_cursor_flag"), "1")
            expected = printed_chapter(os.path.join(manual, "LONG.TXT"))
            self.assertEqual(printer.finish(len(expected)), expected)
            self.term.wait_for(lambda s: "Esc - menu" in s and "Printing" not in s, what="the viewer again")
            self.term.keys("Escape")
            self.term.wait_for_text(MENU)
            self.term.type("q")
            self.assertEqual(self.shell("true"), 0, "the shell is back")
            self.assert_given_back()
        finally:
            os.unlink(printer.path)

    def test_too_small_notice_wraps_at_words_names_the_way_out_and_drops_keys(self):
        # Each size: the whole pane, row by row; a word wider than the pane is cut.
        cases = (
            (20, 5, ["This terminal is too", "small: please make", "it at least 80", "columns by 25 rows.",
                     "Ctrl-C quits."]),
            (7, 15, ["This", "termina", "l is", "too", "small:", "please", "make it", "at", "least", "80",
                     "columns", "by 25", "rows.", "Ctrl-C", "quits."]),
        )
        self.term.start_in_own_pane(BINARY)
        try:
            self.term.wait_for_text(MENU)
            for columns, rows, notice in cases:
                with self.subTest("%dx%d" % (columns, rows)):
                    self.term.tmux("resize-window", "-t", "9", "-x", str(columns), "-y", str(rows))
                    screen = self.term.wait_for(lambda s: "quits." in s, what="the notice")
                    self.assertEqual(screen.rstrip("\n").split("\n"), notice + [""] * (rows - len(notice)))
                    # Keys the user cannot see the effect of do nothing: not even Quit.
                    reader = self.term.children()[0]
                    before = self.term.bytes_taken(reader)
                    self.term.type("b")
                    self.term.keys("Down", "Enter")
                    self.term.type("q")
                    self.term.wait_keys_taken(reader, before, len("b\x1bOB\rq"))
                    self.term.tmux("resize-window", "-t", "9", "-x", "80", "-y", "25")
                    self.term.wait_for_text(MENU)
                    self.term.wait_for(lambda s: highlighted_entry(self.term.screen(colours=True)) == "A",
                                       what="entry A still highlighted")
            # The way out the notice names.
            self.term.tmux("resize-window", "-t", "9", "-x", "20", "-y", "5")
            self.term.wait_for_text("Ctrl-C quits.")
            self.term.keys("C-c")
            self.term.wait_for_text("ENDED:-2:")
        finally:
            self.term.close_own_pane()

    def test_without_an_alternate_screen_every_ending_clears_what_was_drawn(self):
        # vt100 has no alternate screen: the reader's screen would stay under the shell's.
        endings = (("Quit", 0, lambda: self.term.type("q")),
                   ("Ctrl-C", -2, lambda: self.term.keys("C-c")),
                   ("SIGTERM", -15, lambda: self.term.signal("TERM")))
        for name, code, ending in endings:
            with self.subTest(name):
                self.term.start_in_own_pane(BINARY, terminal_type="vt100")
                try:
                    self.term.wait_for_text(MENU)
                    self.assertEqual(self.term.flag("alternate_on"), "0")
                    ending()
                    screen = self.term.wait_for(lambda s: "ENDED:" in s, what="the end")
                    # The parent's line stands at the top left of an otherwise blank pane.
                    self.assertEqual(screen.rstrip("\n").split("\n"), ["ENDED:%d:" % code])
                    self.assertEqual(self.term.flag("cursor_flag"), "1")
                    self.assertEqual(self.term.flag("keypad_cursor_flag"), "0")
                finally:
                    self.term.close_own_pane()

    def test_keypad_enter_and_line_feed_choose_under_tmux_terminal_type(self):
        for key in ("KPEnter", "C-j", "Enter"):
            with self.subTest(key):
                self.term.run("TERM=tmux-256color " + BINARY)
                self.term.wait_for_text(MENU)
                self.term.keys(key)
                self.term.wait_for_text("Esc - menu")
                self.term.keys("Escape")
                self.term.wait_for_text(MENU)
                self.term.type("q")
                self.assertEqual(self.term.wait_for_exit(), 0)

    def test_stray_bytes_hold_back_no_key(self):
        for locale in ("C.UTF-8", "C"):
            with self.subTest(locale):
                self.term.run("LC_ALL=%s %s" % (locale, BINARY))
                self.term.wait_for_text(MENU)
                for stray in ("ff", "e9", "80", "c3"):
                    self.term.tmux("send-keys", "-t", self.term.target, "-H", stray)
                    self.term.keys("Down")
                self.term.wait_for(lambda s: highlighted_entry(self.term.screen(colours=True)) == "E",
                                   what="four moves down")
                self.term.tmux("send-keys", "-t", self.term.target, "-H", "c3")
                self.term.type("q")
                self.assertEqual(self.term.wait_for_exit(), 0)

    def test_tables_stay_tables_in_the_c_locale(self):
        self.term.run("LC_ALL=C LANG=C " + BINARY)
        screen = self.term.wait_for_text(MENU)
        lines = screen.split("\n")
        # The double rule as the terminal's own line: tmux shows a line-drawing
        # cell as its letter, after a shift out in a capture with attributes.
        self.assertEqual(lines[1], "q" * 80)
        self.assertIn("\x0e" + "q" * 80, self.term.screen(colours=True).split("\n")[1])
        self.assertNotIn("?", screen)
        self.term.type("q")
        self.assertEqual(self.term.wait_for_exit(), 0)


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv[1])
    EXAMPLE = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v"])
