#!/usr/bin/env python3
"""Printing through a real CUPS: a private cupsd with a cups-pdf queue as the
default destination, the real binary in tmux at 80x25 with no file descriptor 4.

Each printout's pages from cups-pdf (Debian's cups-pdf returns them as images)
are compared, raster by raster, with the PDF the reader made of the same
printout through --pdf.

Usage: cups_test.py BINARY EXAMPLE_MANUAL_DIR
Exits 77 (skipped) when cupsd or cups-pdf is not installed.
"""
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_test import Tmux  # noqa: E402

BINARY = EXAMPLE = None
SKIPPED = 77
CUPS_PDF_BACKEND = "/usr/lib/cups/backend/cups-pdf"
CUPS_PDF_PPD = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"
RASTER_DPI = 50
# Pages are compared by the mean grey (0..255) of blocks of 10 by 10 pixels.
# The same page through cups-pdf differs by up to about 13 in a block (its
# images are drawn a little heavier and shifted by the crop to whole points);
# another page of the same chapter differs by 60 and more.
BLOCK = 10
BLOCK_TOLERANCE = 30


def missing_requirements():
    for program in ("cupsd", "lpadmin", "lp", "tmux", "pdfinfo", "pdftoppm"):
        if shutil.which(program) is None and not os.path.exists("/usr/sbin/" + program):
            return program + " is not installed"
    for path in (CUPS_PDF_BACKEND, CUPS_PDF_PPD):
        if not os.path.exists(path):
            return path + " is missing (printer-driver-cups-pdf)"
    if not os.access("/etc/cups", os.W_OK):
        return "/etc/cups is not writable: cups-pdf reads its queue's configuration there"
    return None


class PrivateCups:
    """cupsd with its own configuration, spool and logs under a temporary
    directory, listening on a socket there, and a cups-pdf queue as default."""

    def __init__(self, root):
        self.root = root
        self.queue = "tarvix-e2e-%d" % os.getpid()
        self.out = os.path.join(root, "out")
        self.socket = os.path.join(root, "cups.sock")
        for name in ("spool", "cache", "state", "log", "out", "pdf-spool", "ppd"):
            os.makedirs(os.path.join(root, name))
        # The filters run as the lp user and write their temporary files here.
        os.makedirs(os.path.join(root, "tmp"))
        os.chmod(os.path.join(root, "tmp"), 0o1777)
        os.chmod(root, 0o755)
        self.write("cupsd.conf", """Listen %(socket)s
LogLevel debug
WebInterface No
Browsing Off
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
""" % {"socket": self.socket})
        self.write("cups-files.conf", """ServerRoot %(r)s
RequestRoot %(r)s/spool
CacheDir %(r)s/cache
StateDir %(r)s/state
TempDir %(r)s/tmp
ErrorLog %(r)s/log/error_log
AccessLog %(r)s/log/access_log
PageLog %(r)s/log/page_log
ServerBin /usr/lib/cups
DataDir /usr/share/cups
Sandboxing Relaxed
User lp
Group lp
SystemGroup root
""" % {"r": root})
        self.cups_pdf_conf = "/etc/cups/cups-pdf-%s.conf" % self.queue
        with open(self.cups_pdf_conf, "w") as f:
            f.write("Out %s\nAnonDirName %s\nSpool %s/pdf-spool\nLog %s/log\nUserUMask 0000\nGrp root\n"
                    % (self.out, self.out, root, root))
        self.env = dict(os.environ, CUPS_SERVER=self.socket)
        for name in ("LPDEST", "PRINTER"):
            self.env.pop(name, None)
        self.daemon = subprocess.Popen(["cupsd", "-f", "-c", self.path("cupsd.conf"), "-s",
                                        self.path("cups-files.conf")], env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 10
        while not os.path.exists(self.socket):
            if time.time() > deadline or self.daemon.poll() is not None:
                raise RuntimeError("cupsd did not start: " + self.log())
            time.sleep(0.05)
        self.admin("-p", self.queue, "-E", "-v", "cups-pdf:/" + self.queue, "-P", CUPS_PDF_PPD)
        self.admin("-d", self.queue)

    def path(self, name):
        return os.path.join(self.root, name)

    def write(self, name, text):
        with open(self.path(name), "w") as f:
            f.write(text)

    def admin(self, *args):
        subprocess.run(["lpadmin", *args], env=self.env, check=True, capture_output=True)

    def log(self):
        try:
            with open(self.path("log/error_log"), errors="replace") as f:
                return "".join(line for line in f if line.startswith("E ") or "[Job" in line and "status" in line)
        except OSError:
            return "(no log)"

    def jobs_out(self):
        return sorted(glob.glob(os.path.join(self.out, "*.pdf")), key=os.path.getmtime)

    def wait_for_jobs(self, count, timeout=60):
        deadline = time.time() + timeout
        while time.time() < deadline:
            done = self.jobs_out()
            # cups-pdf writes the file as it goes; the job is done once the backend has ended.
            if len(done) >= count and self.idle():
                return done
            time.sleep(0.2)
        raise AssertionError("%d jobs expected, %d came out; log:\n%s" % (count, len(self.jobs_out()), self.log()))

    def idle(self):
        result = subprocess.run(["lpstat", "-o"], env=self.env, capture_output=True, text=True)
        return result.stdout.strip() == ""

    def remove_queue(self):
        self.admin("-x", self.queue)

    def close(self):
        self.daemon.terminate()
        try:
            self.daemon.wait(10)
        except subprocess.TimeoutExpired:
            self.daemon.kill()
            self.daemon.wait()
        if os.path.exists(self.cups_pdf_conf):
            os.unlink(self.cups_pdf_conf)


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = data.split(maxsplit=4)
    assert fields[0] == b"P5", path
    width, height = int(fields[1]), int(fields[2])
    return width, height, fields[4][-width * height:]


def page_rasters(pdf, directory, name):
    prefix = os.path.join(directory, name)
    subprocess.run(["pdftoppm", "-gray", "-r", str(RASTER_DPI), pdf, prefix], check=True)
    return [read_pgm(p) for p in sorted(glob.glob(prefix + "-*.pgm"))]


def page_count(pdf):
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
    return int(next(line.split()[1] for line in info.splitlines() if line.startswith("Pages:")))


def raster_difference(a, b):
    """The largest difference of one block's mean grey between two rasters."""
    width, height, pa = a
    _, _, pb = b
    worst = 0.0
    for y in range(0, height, BLOCK):
        for x in range(0, width, BLOCK):
            sa = sb = n = 0
            for yy in range(y, min(y + BLOCK, height)):
                row = yy * width
                sa += sum(pa[row + x:row + min(x + BLOCK, width)])
                sb += sum(pb[row + x:row + min(x + BLOCK, width)])
                n += min(x + BLOCK, width) - x
            worst = max(worst, abs(sa - sb) / n)
    return worst


class PrintingThroughCups(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="tarvix-cups-")
        # The filters run as the lp user: they must reach the spool and temporary files.
        os.chmod(cls.dir, 0o755)
        cls.cups = PrivateCups(os.path.join(cls.dir, "cups"))

    @classmethod
    def tearDownClass(cls):
        cls.cups.close()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        self.work = tempfile.mkdtemp(dir=self.dir)
        self.manual = os.path.join(self.work, "manual")
        shutil.copytree(EXAMPLE, self.manual)
        self.home = os.path.join(self.work, "home")
        os.makedirs(self.home)
        self.env = dict(self.cups.env, HOME=self.home)
        self.terms = []

    def tearDown(self):
        for term in self.terms:
            term.close()

    def reader(self, redirect="", env=None):
        # exec: the reader is the pane's process and the shell's descriptors are its own.
        term = Tmux(self.manual, env=env or self.env, command="exec %s %s" % (BINARY, redirect), wait_seconds=20.0)
        self.terms.append(term)
        term.wait_for_text("Print entire manual")
        return term

    def chapter_letter(self, file_name):
        with open(os.path.join(self.manual, "MANUAL.INF"), "rb") as f:
            lines = f.read().split(b"\n")
        return chr(ord("a") + lines[0::2].index(file_name.encode()))

    def print_chapter(self, term, letter):
        term.type(letter)
        page = term.wait_for_text("Esc - menu")
        term.type("p")
        term.wait_for_text("--- Print this chapter? (Y/N) ---")
        term.type("y")
        # Printing is over once the band has gone and the page is back as it was.
        term.wait_for(lambda s: s == page, what="the page again")

    def print_all(self, term):
        term.type(chr(ord("a") + len(open(os.path.join(self.manual, "MANUAL.INF")).read().split("\n")) // 2 - 1))
        term.wait_for_text("Print ALL chapters? (Y/N)")
        term.type("y")
        term.wait_for(lambda s: "Print entire manual" in s, what="the menu again")

    def reference(self, keys_for, name):
        """The reader's own PDF of the printout those keys make, through --pdf."""
        pdf = os.path.join(self.work, name + ".pdf")
        term = self.reader("--pdf " + pdf)
        keys_for(term)
        term.type("q")
        term.wait_for(lambda s: term.pane_dead(), what="the reader to end")
        return pdf

    def assert_same_pages(self, printed, reference, name):
        self.assertEqual(page_count(printed), page_count(reference), name + ": page count")
        got = page_rasters(printed, self.work, name + "-cups")
        want = page_rasters(reference, self.work, name + "-reader")
        for number, (a, b) in enumerate(zip(got, want), 1):
            self.assertEqual(a[:2], b[:2], "%s page %d: paper size" % (name, number))
            self.assertLessEqual(raster_difference(a, b), BLOCK_TOLERANCE, "%s page %d differs" % (name, number))
            self.assertLess(min(a[2]), 128, "%s page %d: something is printed" % (name, number))

    def test_1_a_chapter_and_the_whole_manual_come_out_as_the_reader_laid_them_out(self):
        letter = self.chapter_letter("PRINTING.TXT")
        term = self.reader()
        self.print_chapter(term, letter)
        chapter_job = self.cups.wait_for_jobs(1)[-1]
        term.keys("Escape")
        term.wait_for_text("Print entire manual")
        self.print_all(term)
        jobs = self.cups.wait_for_jobs(2)
        term.type("q")
        term.wait_for(lambda s: term.pane_dead(), what="the reader to end")
        self.assertNotIn("Printing failed", term.screen())

        def chapter_keys(t):
            self.print_chapter(t, letter)
            t.keys("Escape")
            t.wait_for_text("Print entire manual")

        self.assert_same_pages(chapter_job, self.reference(chapter_keys, "chapter"), "chapter")
        self.assert_same_pages(jobs[-1], self.reference(self.print_all, "manual"), "whole manual")

    def test_2_ctrl_c_right_after_a_printout_still_delivers_the_job(self):
        # An lp that takes its time: the reader has given up waiting for it
        # and is killed while the job is still on its way.
        wrapper_dir = os.path.join(self.work, "slow-bin")
        os.makedirs(wrapper_dir)
        real_lp = shutil.which("lp")
        with open(os.path.join(wrapper_dir, "lp"), "w") as f:
            f.write("#!/bin/sh\nsleep 2\nexec %s \"$@\"\n" % real_lp)
        os.chmod(os.path.join(wrapper_dir, "lp"), 0o755)
        env = dict(self.env, PATH=wrapper_dir + ":" + self.env.get("PATH", "/usr/bin:/bin"))
        before = len(self.cups.jobs_out())
        term = self.reader(env=env)
        self.print_chapter(term, "a")
        term.keys("C-c")
        term.wait_for(lambda s: term.pane_dead(), what="the reader to end on Ctrl-C")
        self.assertEqual(len(self.cups.jobs_out()), before, "the job is not there yet")
        self.cups.wait_for_jobs(before + 1)

    def test_3_print_from_the_command_line_is_one_job_of_every_chapter(self):
        before = len(self.cups.jobs_out())
        result = subprocess.run([BINARY, "--print", "all", self.manual], env=self.env, capture_output=True)
        # lp's word for the job it queued, and nothing else.
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stderr.decode(), r"^request id is \S+ \(\d+ file\(s\)\)\n$")
        job = self.cups.wait_for_jobs(before + 1)[-1]
        self.assertEqual(len(self.cups.jobs_out()), before + 1, "one printout, one job")
        reference = os.path.join(self.work, "print-all.pdf")
        with open(reference, "wb") as out:
            made = subprocess.run([BINARY, "--print", "all", "--pdf", "-", self.manual], env=self.env, stdout=out)
        self.assertEqual(made.returncode, 0)
        self.assert_same_pages(job, reference, "--print all")

    def test_4_no_default_destination_is_reported_on_screen_and_by_print(self):
        self.cups.remove_queue()
        term = self.reader()
        term.type("a")
        term.wait_for_text("Esc - menu")
        term.type("p")
        term.wait_for_text("--- Print this chapter? (Y/N) ---")
        term.type("y")
        screen = term.wait_for_text("Printing failed: ")
        band = screen.split("\n")[12]
        self.assertIn("Press any key to continue.", band)
        self.assertIn("destination", band.lower())
        term.type("x")
        term.wait_for(lambda s: "Printing failed" not in s, what="the page again")
        term.type("\x1b")
        term.wait_for_text("Print entire manual")
        term.type("q")
        term.wait_for(lambda s: term.pane_dead(), what="the reader to end")
        result = subprocess.run([BINARY, "--print", "a", self.manual], env=self.env, capture_output=True, text=True)
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stderr, r"^tarvix-manual: printing failed: .*destination")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    BINARY, EXAMPLE = (os.path.abspath(a) for a in sys.argv[1:3])
    reason = missing_requirements()
    if reason:
        print("skipped: " + reason)
        sys.exit(SKIPPED)
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
