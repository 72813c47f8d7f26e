#!/usr/bin/env python3
"""The real binary in tmux at 80x25, driven and read as a user would.

Usage: tmux_test.py BINARY EXAMPLE_MANUAL_DIR
"""
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

BINARY = None
STATUS_PATTERN = re.compile(r"STATUS:(\d+):")
EXAMPLE = None


def read_catalogue(directory):
    with open(os.path.join(directory, "MANUAL.INF"), "rb") as f:
        lines = f.read().split(b"\n")
    entries = []
    for i in range(0, len(lines) - 1, 2):
        if lines[i][:3].lower() == b"end":
            break
        entries.append((lines[i].decode(), lines[i + 1].decode()))
    return entries


def printed_chapter(path):
    """The bytes the printer gets for a whole chapter file (LF line ends)."""
    with open(path, "rb") as f:
        data = f.read()
    out = b""
    for line in data.split(b"\n")[:-1]:
        if line[:1] == b"P":
            out += b"\x0c"
        else:
            out += b"      " + line[1:] + b"\r\n"
    return out


class Tmux:
    """One private tmux server with a shell in an 80x25 window, or with command
    alone (its pane kept once it ends). Waits last wait_seconds unless told."""

    def __init__(self, cwd, env=None, command=None, wait_seconds=10.0):
        self.socket = "tarvix-e2e-%d-%d" % (os.getpid(), int(time.time() * 1000) % 100000)
        self.cwd = cwd
        self.target = "0"
        self.wait_seconds = wait_seconds
        env = dict(os.environ if env is None else env, LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="xterm-256color")
        env.pop("TMUX", None)
        self.env = env
        self.tmux("new-session", "-d", "-x", "80", "-y", "25", "-c", cwd,
                  command or "env PS1='$ ' bash --norc --noprofile")
        self.tmux("set-option", "-g", "status", "off")
        if command:
            self.tmux("set-option", "-g", "remain-on-exit", "on")
            return
        self.tmux("resize-window", "-x", "80", "-y", "25")
        self.wait_for(lambda screen: "$" in screen)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, *args], env=self.env, check=True,
                              capture_output=True, text=True).stdout

    def keys(self, *keys):
        self.tmux("send-keys", "-t", self.target, *keys)

    def type(self, text):
        self.tmux("send-keys", "-t", self.target, "-l", text)

    def screen(self, colours=False):
        args = ["capture-pane", "-p", "-t", self.target] + (["-e"] if colours else [])
        return self.tmux(*args)

    def flag(self, name):
        return self.tmux("display-message", "-p", "-t", self.target, "#{%s}" % name).strip()

    def wait_for(self, predicate, timeout=None, what="screen"):
        deadline = time.time() + (timeout or self.wait_seconds)
        screen = ""
        while time.time() < deadline:
            screen = self.screen()
            if predicate(screen):
                return screen
            time.sleep(0.05)
        raise AssertionError("timed out waiting for %s; screen was:\n%s" % (what, screen))

    def wait_for_text(self, text, timeout=None):
        return self.wait_for(lambda screen: text in screen, timeout, repr(text))

    def pane_dead(self):
        return self.flag("pane_dead") == "1"

    def run(self, command_line):
        self.type(command_line + "; echo STATUS:$?:")
        self.keys("Enter")

    def run_until_shown(self, command_line, *texts):
        """Runs a command in the shell until one of texts is on the screen; fails
        when the command ends first."""
        self.run(command_line)
        screen = self.wait_for(lambda s: any(t in s for t in texts) or STATUS_PATTERN.search(s),
                               what="one of %s" % (texts,))
        if not any(t in screen for t in texts):
            raise AssertionError("%s ended before showing one of %s:\n%s" % (command_line, texts, screen))
        return screen

    def wait_for_exit(self, timeout=10.0):
        screen = self.wait_for(lambda s: STATUS_PATTERN.search(s), timeout, "exit status")
        status = int(STATUS_PATTERN.search(screen).group(1))
        # Clear the shell's screen so that the next status is not confused with this one.
        self.type("clear")
        self.keys("Enter")
        self.wait_for(lambda s: not STATUS_PATTERN.search(s), timeout, "a cleared shell")
        return status

    def start_in_own_pane(self, binary, terminal_type=None):
        """The binary under a parent that ignores the ending signals, reports how its
        child ended and then keeps the pane, with the modes the child left, alive;
        with terminal_type, the child runs with that TERM."""
        parent = ("import os, signal, subprocess, sys, time\n"
                  "child = subprocess.Popen([sys.argv[1]])\n"
                  "for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):\n"
                  "    signal.signal(s, signal.SIG_IGN)\n"
                  "code = child.wait()\n"
                  "print('ENDED:%d:' % code, flush=True)\n"
                  "time.sleep(60)\n")
        environment = ["-e", "TERM=" + terminal_type] if terminal_type else []
        self.tmux("new-window", "-t", "9", "-c", self.cwd, *environment, sys.executable, "-c", parent, binary)
        self.target = "9"

    def close_own_pane(self):
        self.tmux("kill-window", "-t", "9")
        self.target = "0"

    def children(self):
        """The pane's child programs (what its shell or parent started)."""
        return [int(pid) for pid in subprocess.run(["pgrep", "-P", self.flag("pane_pid")], capture_output=True,
                                                   text=True).stdout.split()]

    def signal(self, name):
        """Sends a signal to the pane's child program alone."""
        for pid in self.children():
            os.kill(pid, getattr(signal, "SIG" + name))

    def wait_for_process(self, pid, predicate, what):
        """Until predicate holds of the fields of /proc/PID/status (a dict)."""
        deadline = time.time() + self.wait_seconds
        fields = {}
        while time.time() < deadline:
            with open("/proc/%d/status" % pid) as f:
                fields = dict(line.rstrip("\n").split(":\t", 1) for line in f if ":\t" in line)
            if predicate(fields):
                return fields
            time.sleep(0.01)
        raise AssertionError("timed out waiting for %s; the process was %s" % (what, fields.get("State")))

    def bytes_taken(self, pid):
        """What the program has read so far (its keys, once it has started)."""
        with open("/proc/%d/io" % pid) as f:
            return int(next(line for line in f if line.startswith("rchar:")).split()[1])

    def wait_keys_taken(self, pid, before, count):
        """Until the program has read count more bytes than before: keys typed
        after before was taken have reached it."""
        deadline = time.time() + self.wait_seconds
        while time.time() < deadline:
            if self.bytes_taken(pid) >= before + count:
                return
            time.sleep(0.01)
        raise AssertionError("the program did not read the %d bytes typed" % count)

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], env=self.env, capture_output=True)


class EndToEnd(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarvix-e2e-")
        self.manual = os.path.join(self.dir, "manual")
        shutil.copytree(EXAMPLE, self.manual)
        self.chapters = read_catalogue(self.manual)
        self.term = Tmux(self.manual)

    def tearDown(self):
        self.term.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, extra=""):
        self.term.run("%s%s" % (BINARY, extra))
        return self.term.wait_for_text("Print entire manual")

    def test_menu_choose_view_and_quit_restores_the_terminal(self):
        screen = self.start()
        lines = screen.split("\n")
        self.assertEqual(lines[0].strip(), "Tarvix User Manual")
        self.assertEqual(lines[1], "\u2550" * 80)
        for i, (_, title) in enumerate(self.chapters):
            self.assertEqual(lines[3 + i][14:].rstrip(), "%c. %s" % (65 + i, title))
        self.assertEqual(self.term.flag("alternate_on"), "1")
        self.assertEqual(self.term.flag("cursor_flag"), "0")
        coloured = self.term.screen(colours=True)
        self.assertIn("44m", coloured, "blue background")
        # Choose chapter B by its letter in small letters, then back and quit.
        self.term.type("b")
        screen = self.term.wait_for_text("Tarvix User Manual: " + self.chapters[1][1])
        self.assertIn("Up/Down PgUp/PgDn  P - Print  Esc - menu", screen)
        self.term.keys("Escape")
        self.term.wait_for(lambda s: "Print entire manual" in s and "Esc - menu" not in s)
        # Keys are taken in order: chapter C opening after them shows they left the menu as it was.
        self.term.keys("F1", "Home", "Escape", "PageDown")
        self.term.type("c")
        self.term.wait_for_text("Tarvix User Manual: " + self.chapters[2][1])
        self.term.keys("Escape")
        self.term.wait_for(lambda s: "Print entire manual" in s and "Esc - menu" not in s)
        self.term.type("q")
        screen = self.term.wait_for(lambda s: STATUS_PATTERN.search(s), what="exit")
        self.assertIn("$ " + BINARY, screen, "the shell's screen is back")
        self.assertEqual(self.term.flag("alternate_on"), "0")
        self.assertEqual(self.term.flag("cursor_flag"), "1")
        self.assertEqual(self.term.wait_for_exit(), 0)

    def test_paging_through_a_chapter(self):
        longest = max(range(len(self.chapters)),
                      key=lambda i: os.path.getsize(os.path.join(self.manual, self.chapters[i][0])))
        self.start()
        self.term.type(chr(ord("a") + longest))
        first = self.term.wait_for_text("Esc - menu")
        self.term.keys("PageDown")
        second = self.term.wait_for(lambda s: s != first, what="next page")
        # The line on row 23 comes to row 3.
        self.assertEqual(second.split("\n")[2], first.split("\n")[22])
        self.term.keys("Down")
        third = self.term.wait_for(lambda s: s != second, what="one line on")
        self.assertEqual(third.split("\n")[2], second.split("\n")[3])
        self.term.keys("PageUp")
        self.term.keys("Up")
        self.term.wait_for(lambda s: s == first, what="back at the first page")
        self.term.keys("Escape")
        self.term.wait_for_text("Print entire manual")
        self.term.type("q")
        self.assertEqual(self.term.wait_for_exit(), 0)

    def test_keys_less_from_the_option_or_the_variable(self):
        longest = max(range(len(self.chapters)),
                      key=lambda i: os.path.getsize(os.path.join(self.manual, self.chapters[i][0])))
        # The option is taken, the variable then not read.
        for extra in (" --keys less", " --keys=less", ""):
            with self.subTest(extra=extra):
                variable = "vi" if extra else "less"
                self.term.run("TARVIX_MANUAL_KEYS=%s %s%s" % (variable, BINARY, extra))
                self.term.wait_for_text("Print entire manual")
                self.term.type(chr(ord("a") + longest))
                first = self.term.wait_for_text("Esc - menu")
                self.term.type(" ")
                second = self.term.wait_for(lambda s: s != first, what="the next page")
                self.assertEqual(second.split("\n")[2], first.split("\n")[22])
                self.term.type("b")
                self.term.wait_for(lambda s: s == first, what="the first page again")
                self.term.type("G")
                self.term.wait_for(lambda s: s != first, what="the last page")
                self.term.keys("Home")
                self.term.wait_for(lambda s: s == first, what="the top again")
                self.term.type("q")
                self.term.wait_for(lambda s: "Print entire manual" in s and "Esc - menu" not in s)
                self.term.type("q")
                self.assertEqual(self.term.wait_for_exit(), 0)

    def test_printing_a_chapter_to_handle_four(self):
        printout = os.path.join(self.dir, "chapter.prn")
        self.start(" 4>" + printout)
        self.term.type("c")
        self.term.wait_for_text("Esc - menu")
        self.term.type("p")
        self.term.wait_for_text("--- Print this chapter? (Y/N) ---")
        self.term.type("y")
        self.term.wait_for(lambda s: "Print this chapter" not in s and "Printing..." not in s)
        self.term.keys("Escape")
        self.term.wait_for_text("Print entire manual")
        self.term.type("q")
        self.assertEqual(self.term.wait_for_exit(), 0)
        with open(printout, "rb") as f:
            got = f.read()
        self.assertEqual(got, printed_chapter(os.path.join(self.manual, self.chapters[2][0])))

    def pages_printed_whole(self, manual):
        pdf = os.path.join(self.dir, "whole.pdf")
        subprocess.run([BINARY, "--print", "all", "--pdf", pdf, manual], capture_output=True,
                       stdin=subprocess.DEVNULL)
        info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
        os.unlink(pdf)
        return int(re.search(r"(?m)^Pages:\s+(\d+)$", info).group(1))

    def test_the_page_count_leaves_out_a_chapter_that_cannot_be_read(self):
        broken = os.path.join(self.dir, "broken")
        shutil.copytree(self.manual, broken)
        os.unlink(os.path.join(broken, self.chapters[1][0]))
        pages = self.pages_printed_whole(broken)
        self.assertLess(pages, self.pages_printed_whole(self.manual))
        self.term.run("cd %s && %s" % (shlex.quote(broken), BINARY))
        self.term.wait_for_text("Print entire manual")
        self.term.type(chr(ord("a") + len(self.chapters)))
        screen = self.term.wait_for_text("--- Print ALL chapters? (Y/N) ---")
        self.assertIn("Note: The entire manual is about %d pages." % pages, screen)
        self.term.type("n")
        self.term.wait_for(lambda s: "Print entire manual" in s and "Print ALL" not in s)
        self.term.type("q")
        self.assertEqual(self.term.wait_for_exit(), 0)

    def print_chapter_c_to(self, pdf, printing=True):
        """The reader with --pdf pdf (standard error to a file): chapter C
        printed (or only looked at), then Quit; the status and what standard
        error got."""
        err = os.path.join(self.dir, "err.txt")
        self.term.run("%s --pdf %s 2>%s" % (BINARY, shlex.quote(pdf), shlex.quote(err)))
        self.term.wait_for_text("Print entire manual")
        self.term.type("c")
        self.term.wait_for_text("Esc - menu")
        if printing:
            self.term.type("p")
            self.term.wait_for_text("--- Print this chapter? (Y/N) ---")
            self.term.type("y")
            self.term.wait_for(lambda s: "Print this chapter" not in s and "Printing" not in s, what="the printout's end")
        self.term.keys("Escape")
        self.term.wait_for_text("Print entire manual")
        self.term.type("q")
        status = self.term.wait_for_exit()
        with open(err) as f:
            return status, f.read()

    def test_the_pdf_written_is_named_once_the_screen_is_back(self):
        pdf = os.path.join(self.dir, "out.pdf")
        status, err = self.print_chapter_c_to(pdf)
        info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
        pages = int(re.search(r"(?m)^Pages:\s+(\d+)$", info).group(1))
        self.assertEqual((status, err), (0, "tarvix-manual: wrote %s (%d %s)\n" % (pdf, pages, "page" if pages == 1 else "pages")))
        # Nothing printed: nothing said, no file made.
        os.unlink(pdf)
        self.assertEqual(self.print_chapter_c_to(pdf, printing=False), (0, ""))
        self.assertFalse(os.path.exists(pdf))

    def test_a_pdf_name_swapped_for_a_link_to_another_file_is_refused(self):
        """A --pdf FILE with a second link is written in place; made a hard
        link to another file while the reader runs, it is written nowhere."""
        pdf, kept, victim = (os.path.join(self.dir, n) for n in ("out.pdf", "kept.pdf", "victim"))
        for name, text in ((pdf, b"the file at the start"), (victim, b"another file's own")):
            with open(name, "wb") as f:
                f.write(text)
        os.link(pdf, kept)
        err = os.path.join(self.dir, "err.txt")
        self.term.run("%s --pdf %s 2>%s" % (BINARY, shlex.quote(pdf), shlex.quote(err)))
        self.term.wait_for_text("Print entire manual")
        # The swap, once the reader has checked the file: the name now leads to the victim.
        os.link(victim, os.path.join(self.dir, "planted"))
        os.rename(os.path.join(self.dir, "planted"), pdf)
        self.term.type("c")
        self.term.wait_for_text("Esc - menu")
        self.term.type("p")
        self.term.wait_for_text("--- Print this chapter? (Y/N) ---")
        self.term.type("y")
        self.term.wait_for_text("Printing failed: cannot write ")
        self.term.type("x")
        self.term.wait_for(lambda s: "Printing failed" not in s, what="the chapter again")
        self.term.keys("Escape")
        self.term.wait_for_text("Print entire manual")
        self.term.type("q")
        self.assertEqual(self.term.wait_for_exit(), 1)
        with open(err) as f:
            self.assertEqual(f.read(), "tarvix-manual: cannot write %s: it was replaced while the PDF was made\n" % pdf)
        for name, text in ((victim, b"another file's own"), (kept, b"the file at the start")):
            with open(name, "rb") as f:
                self.assertEqual(f.read(), text)

    def test_printing_the_whole_manual(self):
        printout = os.path.join(self.dir, "all.prn")
        self.start(" 4>" + printout)
        self.term.type(chr(ord("a") + len(self.chapters)))
        self.term.wait_for_text("--- Print ALL chapters? (Y/N) ---")
        # The sheets --print all --pdf makes, centred as the row is.
        note = "Note: The entire manual is about %d pages." % self.pages_printed_whole(self.manual)
        self.assertEqual(self.term.screen().split("\n")[4], " " * (39 - len(note) // 2) + note)
        self.term.type("Y")
        self.term.wait_for(lambda s: "Print entire manual" in s)
        self.term.type("q")
        self.assertEqual(self.term.wait_for_exit(), 0)
        want = b"".join(printed_chapter(os.path.join(self.manual, name)) for name, _ in self.chapters)
        with open(printout, "rb") as f:
            self.assertEqual(f.read(), want)

    def test_a_missing_catalogue_gives_the_message_and_status_1(self):
        empty = os.path.join(self.dir, "empty")
        os.mkdir(empty)
        self.term.run("cd %s && %s" % (empty, BINARY))
        screen = self.term.wait_for(lambda s: STATUS_PATTERN.search(s), what="exit")
        self.assertIn("Cannot read manual information file", screen)
        self.assertEqual(self.term.flag("alternate_on"), "0")
        self.assertEqual(self.term.wait_for_exit(), 1)

    def test_ctrl_c_sigterm_and_sighup_restore_the_terminal_and_end_by_the_signal(self):
        # No shell stands between: a shell would end its command list on Ctrl-C.
        for name, ending in (("SIGINT", lambda: self.term.keys("C-c")),
                             ("SIGTERM", lambda: self.term.signal("TERM")),
                             ("SIGHUP", lambda: self.term.signal("HUP"))):
            with self.subTest(name):
                self.term.start_in_own_pane(BINARY)
                try:
                    self.term.wait_for_text("Print entire manual")
                    ending()
                    screen = self.term.wait_for(lambda s: "ENDED:" in s, what="the end")
                    self.assertIn("ENDED:-%d:" % getattr(signal, name), screen)
                    self.assertEqual(self.term.flag("alternate_on"), "0")
                    self.assertEqual(self.term.flag("cursor_flag"), "1")
                    self.assertEqual(self.term.flag("keypad_cursor_flag"), "0")
                finally:
                    self.term.close_own_pane()

    def test_searching_in_a_chapter_and_in_the_menu(self):
        self.start()
        self.term.type("c")
        first = self.term.wait_for_text("Esc - menu")
        self.term.type("/")
        prompt = self.term.wait_for_text("  Find:")
        self.assertEqual(prompt.split("\n")[12].rstrip(), "  Find:")
        self.assertEqual(self.term.flag("cursor_flag"), "1")
        self.term.type("page labels")
        self.term.wait_for_text("Find: page labels")
        self.term.keys("Enter")
        found = self.term.wait_for(lambda s: s != first and "Find:" not in s, what="the line found")
        self.assertIn("page labels", found.split("\n")[2].lower())
        self.assertEqual(self.term.flag("cursor_flag"), "0")
        self.term.keys("Escape")
        self.term.wait_for_text("Print entire manual")
        self.term.type("/")
        self.term.wait_for_text("Find: [page labels]")
        self.term.keys("Enter")
        results = self.term.wait_for_text("Enter opens  Esc returns")
        rows = results.split("\n")
        self.assertEqual(rows[0].strip(), "Found: page labels")
        self.assertRegex(rows[1], r"^  \d+ lines? in \d+ chapters?$")
        self.term.keys("Enter")
        viewer = self.term.wait_for_text("Esc - menu")
        self.assertEqual(viewer.split("\n")[2][4:].rstrip()[:60], rows[3][12:].rstrip()[:60])
        self.term.keys("Escape")
        self.term.wait_for_text("Enter opens  Esc returns")
        self.term.keys("Escape")
        self.term.wait_for_text("Print entire manual")
        self.term.type("q")
        self.assertEqual(self.term.wait_for_exit(), 0)

    def test_open_takes_every_line_find_prints(self):
        listed = subprocess.run([BINARY, "--find", "page"], capture_output=True, text=True, cwd=self.manual,
                                stdin=subprocess.DEVNULL).stdout.splitlines()
        from_above = subprocess.run([BINARY, "--find", "page", "manual"], capture_output=True, text=True,
                                    cwd=self.dir, stdin=subprocess.DEVNULL).stdout.splitlines()
        self.assertGreater(len(listed), 20)
        self.assertEqual(len(from_above), len(listed))
        # Under a directory that begins with a letter and a colon, the line is still PATH:LINE.
        shutil.copytree(self.manual, os.path.join(self.dir, "c:1", "manual"))
        under_colon = subprocess.run([BINARY, "--find", "page", "c:1/manual"], capture_output=True, text=True,
                                     cwd=self.dir, stdin=subprocess.DEVNULL).stdout.splitlines()
        self.assertTrue(under_colon[-1].startswith("c:1/manual/"))
        # Each line whole; a line found from the directory above opens without DIR.
        for cwd, line in ([(self.manual, line) for line in listed] + [(self.dir, from_above[0])] +
                          [(self.dir, under_colon[-1])]):
            with self.subTest(line=line):
                text = line.split(": ", 2)[2]
                self.term.run("cd %s && %s --open %s" % (shlex.quote(cwd), BINARY, shlex.quote(line)))
                screen = self.term.wait_for_text("Esc - menu")
                self.assertEqual(screen.split("\n")[2].rstrip(), ("    " + text)[:79].rstrip())
                self.term.keys("Escape")
                self.term.wait_for_text("Print entire manual")
                self.term.type("q")
                self.assertEqual(self.term.wait_for_exit(), 0)

    def test_command_line(self):
        def run(*args):
            return subprocess.run([BINARY, *args], capture_output=True, text=True, cwd=self.manual,
                                  stdin=subprocess.DEVNULL)
        help_run = run("--help")
        self.assertEqual(help_run.returncode, 0)
        self.assertIn("Usage", help_run.stdout)
        version = run("--version")
        self.assertEqual(version.returncode, 0)
        self.assertTrue(version.stdout.startswith("tarvix-manual "))
        bad = run("--bogus")
        self.assertEqual(bad.returncode, 2)
        self.assertEqual(bad.stdout, "")
        self.assertEqual(bad.stderr, "tarvix-manual: unknown option '--bogus'\n" + USAGE)
        not_a_tty = run()
        self.assertEqual(not_a_tty.returncode, 1)
        self.assertEqual(len(not_a_tty.stderr.strip().split("\n")), 1)
        # A folder with no manual below it either (self.dir holds the example manual).
        empty = tempfile.mkdtemp(prefix="tarvix-e2e-empty-")
        self.addCleanup(shutil.rmtree, empty, True)
        missing = subprocess.run([BINARY], capture_output=True, text=True, cwd=empty, stdin=subprocess.DEVNULL)
        self.assertEqual(missing.returncode, 1)
        self.assertEqual(missing.stdout, "\n\nCannot read manual information file\n\n")


USAGE = "Try 'tarvix-manual --help' for more information.\n"


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv[1])
    EXAMPLE = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v"])
