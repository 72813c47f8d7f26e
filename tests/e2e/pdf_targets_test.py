#!/usr/bin/env python3
"""--pdf FILE as a user gives it: what each kind of FILE gets from the real
binary, and the navigation of the whole manual's PDF read back from the file.

Usage: pdf_targets_test.py BINARY REPOSITORY
"""
import os
import pty
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_test import STATUS_PATTERN, Tmux, printed_chapter, read_catalogue  # noqa: E402

BINARY = None
REPOSITORY = None
PYTHON_WITH_PDFMINER = "/usr/bin/python3"
JUNK = b"not a PDF\n" * 10000  # longer than any PDF here, so a missed truncation shows


def pdf_pages(path):
    """Pages of the PDF at path, or None when pdfinfo cannot read it."""
    result = subprocess.run(["pdfinfo", path], capture_output=True, text=True)
    found = re.search(r"^Pages:\s+(\d+)", result.stdout, re.M)
    return int(found.group(1)) if result.returncode == 0 and found else None


def is_one_whole_pdf(path):
    with open(path, "rb") as f:
        data = f.read()
    return data.startswith(b"%PDF-") and data.count(b"%PDF-") == 1 and data.rstrip().endswith(b"%%EOF")


def navigation(path):
    """(labels of every page, "" for a plain number; outline as (level, page, title))."""
    script = os.path.join(REPOSITORY, "tests", "pdf", "pdf_navigation.py")
    out = subprocess.run([PYTHON_WITH_PDFMINER, script, path], capture_output=True, text=True, check=True).stdout
    labels, outline = [], []
    for line in out.splitlines():
        fields = line.split("\t")
        if fields[0] == "label":
            labels.append(fields[2])
        elif fields[0] == "outline":
            outline.append((int(fields[1]), int(fields[2]), fields[3]))
    return labels, outline


def links_and_destinations(path):
    """([(page, destination name, text under the link)], {name: page})."""
    script = os.path.join(REPOSITORY, "tests", "pdf", "pdf_navigation.py")
    out = subprocess.run([PYTHON_WITH_PDFMINER, script, path], capture_output=True, text=True, check=True).stdout
    links, destinations = [], {}
    for line in out.splitlines():
        fields = line.split("\t")
        if fields[0] == "link":
            links.append((int(fields[1]), fields[2], fields[3]))
        elif fields[0] == "destination":
            destinations[fields[1]] = int(fields[2])
    return links, destinations


def as_nobody():
    os.setgroups([])
    os.setgid(65534)
    os.setuid(65534)


def reachable_by_others(test):
    """(binary, manual): copies of the program, the modules beside it and the
    example manual in a directory every user may enter, for a run as another
    user; the checkout itself may be private (a clone in /root is 0700)."""
    place = tempfile.mkdtemp(prefix="tarvix-pdf-for-others-")
    test.addCleanup(shutil.rmtree, place, True)
    os.chmod(place, 0o755)
    built = os.path.dirname(BINARY)
    for name in os.listdir(built):
        if name == os.path.basename(BINARY) or (name.startswith("tarvix-manual-") and name.endswith(".so")):
            shutil.copy2(os.path.join(built, name), place)
    manual = os.path.join(place, "manual")
    shutil.copytree(os.path.join(REPOSITORY, "examples", "manual"), manual)
    for root, dirs, files in os.walk(place):
        for name in dirs:
            os.chmod(os.path.join(root, name), 0o755)
        for name in files:
            os.chmod(os.path.join(root, name), os.stat(os.path.join(root, name)).st_mode | 0o444)
    return os.path.join(place, os.path.basename(BINARY)), manual


def wait_until_reading(pid, seconds=5):
    """Waits until process pid is blocked opening a FIFO for reading, which
    makes the FIFO one that a process reads."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        with open("/proc/%d/wchan" % pid) as f:
            if f.read() == "wait_for_partner":
                return True
        time.sleep(0.01)
    return False


class PdfTargets(unittest.TestCase):
    def setUp(self):
        for tool in ("pdfinfo",):
            if shutil.which(tool) is None:
                self.skipTest(tool + " is not installed")
        self.dir = tempfile.mkdtemp(prefix="tarvix-pdf-targets-")
        self.manual = os.path.join(REPOSITORY, "examples", "manual")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def print_one(self, target, **kwargs):
        """--print A --pdf target in the scratch directory: (status, stdout bytes, stderr text)."""
        kwargs.setdefault("stdout", subprocess.PIPE)
        result = subprocess.run([BINARY, "--print", "A", "--pdf", target, self.manual], cwd=self.dir,
                                stderr=subprocess.PIPE, timeout=60, **kwargs)
        return result.returncode, result.stdout, result.stderr.decode()

    def test_files_and_links_are_replaced_where_the_file_is(self):
        os.mkdir(self.path("sub"))
        other = tempfile.mkdtemp(prefix="tarvix-pdf-elsewhere-")
        self.addCleanup(shutil.rmtree, other, True)

        def regular_file():
            with open(self.path("old.pdf"), "wb") as f:
                f.write(JUNK)
            os.chmod(self.path("old.pdf"), 0o640)
            return "old.pdf", ["old.pdf"]

        def link(name, to, made=True):
            def make():
                if made:
                    with open(os.path.join(self.dir, to) if not os.path.isabs(to) else to, "wb") as f:
                        f.write(JUNK)
                os.symlink(to, self.path(name))
                return name, [to]
            return make

        cases = [
            ("a new name", lambda: ("new.pdf", ["new.pdf"])),
            ("a regular file, its mode kept", regular_file),
            ("a relative link to a file", link("rel.pdf", "target.pdf")),
            ("an absolute link to a file", link("abs.pdf", self.path("abs-target.pdf"))),
            ("a link into another directory", link("into.pdf", "sub/inner.pdf")),
            ("a link to another file system's directory", link("far.pdf", os.path.join(other, "far.pdf"))),
        ]
        for what, make in cases:
            with self.subTest(what):
                name, written = make()
                status, out, err = self.print_one(name)
                self.assertEqual((status, err, out), (0, "", b""))
                for target in written:
                    full = target if os.path.isabs(target) else self.path(target)
                    self.assertTrue(is_one_whole_pdf(full), target)
                    self.assertEqual(pdf_pages(full), 2)
                if written[0] != name:
                    self.assertTrue(os.path.islink(self.path(name)), "the link stays a link")
                    self.assertEqual(os.readlink(self.path(name)), written[0])
        self.assertEqual(stat.S_IMODE(os.stat(self.path("old.pdf")).st_mode), 0o640)
        leftovers = [n for n in os.listdir(self.dir) + os.listdir(self.path("sub")) if n.endswith(".tmp")]
        self.assertEqual(leftovers, [], "no temporary file is left")

    def test_what_a_file_keeps_when_its_pdf_is_written(self):
        """Each row: make the target, print to it, then check what it kept."""
        def append():
            with open(self.path("app.log"), "wb") as f:
                f.write(b"the log before\n")
            fd = os.open(self.path("app.log"), os.O_WRONLY | os.O_APPEND)
            status, _, err = self.print_one("/dev/stdout", stdout=fd)
            os.close(fd)
            with open(self.path("app.log"), "rb") as f:
                data = f.read()
            return (status, err, data.startswith(b"the log before\n%PDF-"), data.count(b"%PDF-"))

        def owner():
            with open(self.path("theirs.pdf"), "wb") as f:
                f.write(JUNK)
            os.chown(self.path("theirs.pdf"), 1234, 1235)
            status, _, err = self.print_one("theirs.pdf")
            info = os.stat(self.path("theirs.pdf"))
            return (status, err, is_one_whole_pdf(self.path("theirs.pdf")), (info.st_uid, info.st_gid))

        def owner_not_kept():
            # Another user's file in a directory the writer may change: the
            # writer cannot give the file away, so it is written in place.
            shared = tempfile.mkdtemp(prefix="tarvix-pdf-shared-")
            self.addCleanup(shutil.rmtree, shared, True)
            os.chmod(shared, 0o777)
            with open(os.path.join(shared, "root.pdf"), "wb") as f:
                f.write(JUNK)
            os.chmod(os.path.join(shared, "root.pdf"), 0o666)
            before = os.stat(os.path.join(shared, "root.pdf")).st_ino
            binary, manual = reachable_by_others(self)
            result = subprocess.run([binary, "--print", "A", "--pdf", "root.pdf", manual], cwd=shared,
                                    capture_output=True, timeout=60, preexec_fn=as_nobody)
            info = os.stat(os.path.join(shared, "root.pdf"))
            return (result.returncode, result.stderr.decode(), is_one_whole_pdf(os.path.join(shared, "root.pdf")),
                    (info.st_uid, info.st_ino == before, sorted(os.listdir(shared))))

        def hard_link():
            with open(self.path("one.pdf"), "wb") as f:
                f.write(JUNK)
            os.link(self.path("one.pdf"), self.path("two.pdf"))
            status, _, err = self.print_one("one.pdf")
            return (status, err, is_one_whole_pdf(self.path("two.pdf")),
                    os.stat(self.path("one.pdf")).st_ino == os.stat(self.path("two.pdf")).st_ino)

        def long_name():
            name = "n" * 250 + ".pdf"
            status, _, err = self.print_one(name)
            return (status, err, is_one_whole_pdf(self.path(name)), [n for n in os.listdir(self.dir) if "nnnn" in n and n != name])

        def dangling_link():
            os.symlink("nowhere.pdf", self.path("dangling.pdf"))
            status, _, err = self.print_one("dangling.pdf")
            return (status, err, os.path.exists(self.path("nowhere.pdf")), os.path.islink(self.path("dangling.pdf")))

        root = os.geteuid() == 0
        cases = [
            ("a descriptor opened for appending", append, (0, "", True, 1)),
            ("another user's file keeps its owner and group", owner, (0, "", True, (1234, 1235))),
            ("an owner that cannot be kept: written in place", owner_not_kept, (0, "", True, (0, True, ["root.pdf"]))),
            ("a hard link stays one", hard_link, (0, "", True, True)),
            ("a name of 254 characters", long_name, (0, "", True, [])),
            ("a link that leads nowhere", dangling_link,
             (1, "tarvix-manual: cannot write dangling.pdf: it is a symbolic link to no file\n", False, True)),
        ]
        for what, check, want in cases:
            with self.subTest(what):
                if not root and check in (owner, owner_not_kept):
                    self.skipTest("changing owners needs root")
                self.assertEqual(check(), want)

    def test_a_link_planted_in_a_sticky_directory_is_refused_by_the_kernel(self):
        if os.geteuid() != 0:
            self.skipTest("the planted link is another user's: needs root")
        with open("/proc/sys/fs/protected_symlinks") as f:
            if f.read().strip() == "0":
                self.skipTest("fs.protected_symlinks is 0: the kernel does not protect sticky directories here")
        sticky = self.path("sticky")
        os.mkdir(sticky)
        os.chmod(sticky, 0o1777)
        victim = self.path("victim")
        with open(victim, "wb") as f:
            f.write(b"root's own\n")
        os.chmod(victim, 0o600)
        os.symlink(victim, os.path.join(sticky, "report.pdf"))
        os.lchown(os.path.join(sticky, "report.pdf"), 1234, 1234)
        status, _, err = self.print_one("sticky/report.pdf")
        self.assertEqual((status, err), (1, "tarvix-manual: cannot write sticky/report.pdf: Permission denied\n"))
        with open(victim, "rb") as f:
            self.assertEqual(f.read(), b"root's own\n")
        self.assertTrue(os.path.islink(os.path.join(sticky, "report.pdf")))

    def test_the_name_given_is_resolved_by_opening_it_never_by_reading_links(self):
        if shutil.which("strace") is None:
            self.skipTest("strace is not installed")
        with open(self.path("target.pdf"), "wb") as f:
            f.write(JUNK)
        os.symlink("target.pdf", self.path("link.pdf"))
        trace = self.path("trace")
        result = subprocess.run(["strace", "-f", "-o", trace, "-e", "trace=readlink,readlinkat,openat,openat2",
                                 BINARY, "--print", "A", "--pdf", "link.pdf", self.manual], cwd=self.dir,
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(trace) as f:
            calls = f.read().splitlines()
        readlinks = [line for line in calls if "readlink" in line and "link.pdf" in line.split("=")[0]]
        self.assertEqual(readlinks, [], "the user's name is opened, not read as a link")
        self.assertTrue(any('"link.pdf"' in line and "O_PATH" in line for line in calls), "opened with O_PATH")
        self.assertTrue(is_one_whole_pdf(self.path("target.pdf")))
        self.assertTrue(os.path.islink(self.path("link.pdf")))

    def test_pipes_devices_and_descriptor_names_are_held_and_written_once(self):
        # A FIFO with a reader.
        os.mkfifo(self.path("fifo"))
        with open(self.path("from-fifo.pdf"), "wb") as got:
            reader = subprocess.Popen(["cat", self.path("fifo")], stdout=got)
            self.addCleanup(reader.kill)
            self.assertTrue(wait_until_reading(reader.pid))
            status, _, err = self.print_one("fifo")
            reader.wait(timeout=30)
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(is_one_whole_pdf(self.path("from-fifo.pdf")))
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.path("fifo")).st_mode), "never replaced")

        # Process substitution, as a shell user pipes the PDF on.
        script = '"$0" --print A --pdf >(cat > substituted.pdf) "$1"; status=$?; wait $!; exit $status'
        result = subprocess.run(["bash", "-c", script, BINARY, self.manual], cwd=self.dir, capture_output=True,
                                timeout=60)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertTrue(is_one_whole_pdf(self.path("substituted.pdf")))

        # /dev/stdout and /dev/fd/N with a regular file behind: truncated, then the PDF.
        with open(self.path("stdout.pdf"), "wb") as f:
            f.write(JUNK)
        fd = os.open(self.path("stdout.pdf"), os.O_WRONLY)
        status, _, err = self.print_one("/dev/stdout", stdout=fd)
        os.close(fd)
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(is_one_whole_pdf(self.path("stdout.pdf")))
        self.assertTrue(os.path.islink("/dev/stdout"), "/dev/stdout is never replaced")
        with open(self.path("fd.pdf"), "wb") as f:
            f.write(JUNK)
        fd = os.open(self.path("fd.pdf"), os.O_WRONLY)
        status, _, err = self.print_one("/dev/fd/%d" % fd, pass_fds=(fd,))
        os.close(fd)
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(is_one_whole_pdf(self.path("fd.pdf")))

        # Standard output on a pipe.
        status, out, err = self.print_one("-")
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.startswith(b"%PDF-") and out.count(b"%PDF-") == 1)

        # Character devices.
        self.assertEqual(self.print_one("/dev/null")[:3:2], (0, ""))
        self.assertEqual(self.print_one("/dev/full")[:3:2],
                         (1, "tarvix-manual: cannot write /dev/full: No space left on device\n"))

    def test_a_closed_standard_descriptor_is_taken_by_no_file(self):
        # In a manual of its own, with no DIR given, so that no directory holds
        # the closed number: the next file opened would take it.
        manual = self.path("manual")
        os.mkdir(manual)
        with open(os.path.join(manual, "MANUAL.INF"), "wb") as f:
            f.write(b"A.TXT\r\nFirst\r\nNOPE.TXT\r\nMissing\r\n")
        with open(os.path.join(manual, "A.TXT"), "wb") as f:
            f.write(b" hello\r\n")

        # Standard output closed: the PDF goes nowhere, and the run says so.
        result = subprocess.run([BINARY, "--print", "A", "--pdf", "-"], cwd=manual, stderr=subprocess.PIPE,
                                preexec_fn=lambda: os.close(1), timeout=60)
        self.assertEqual((result.returncode, result.stderr.decode()),
                         (1, "tarvix-manual: cannot write -: Bad file descriptor\n"))

        # Standard error closed: the missing chapter's message stays out of the PDF.
        os.mkfifo(self.path("fifo"))
        reader = subprocess.Popen(["cat", self.path("fifo")], stdout=subprocess.PIPE)
        wait_until_reading(reader.pid)
        result = subprocess.run([BINARY, "--print", "all", "--pdf", self.path("fifo")], cwd=manual,
                                stdout=subprocess.DEVNULL, preexec_fn=lambda: os.close(2), timeout=60)
        out = reader.communicate(timeout=60)[0]
        self.assertEqual(result.returncode, 1, "the missing chapter")
        self.assertTrue(out.startswith(b"%PDF-") and out.count(b"%PDF-") == 1, out[:80])

    def test_what_cannot_take_a_pdf_is_refused_at_the_start(self):
        os.mkfifo(self.path("unread"))
        os.symlink("loop", self.path("loop"))
        os.mkdir(self.path("directory"))
        os.symlink("directory", self.path("to-directory"))
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        terminal = os.ttyname(slave)
        cases = [
            ("a FIFO no process reads", ["unread"], {}, 1,
             "tarvix-manual: cannot write unread: no process reads it\n"),
            ("a terminal", [terminal], {}, 2, "tarvix-manual: cannot write %s: it is a terminal\n" % terminal),
            ("standard output a terminal", ["-"], {"stdout": slave}, 2,
             "tarvix-manual: standard output is a terminal; give --pdf a file name\n"),
            ("a missing directory", ["missing/x.pdf"], {}, 1,
             "tarvix-manual: cannot write missing/x.pdf: No such file or directory\n"),
            ("a link to itself", ["loop"], {}, 1, "tarvix-manual: cannot write loop: Too many levels of symbolic links\n"),
            # A directory, a link to one included, is a FILE left out: a usage error.
            ("a link to a directory", ["to-directory"], {}, 2,
             "tarvix-manual: the PDF's FILE 'to-directory' is a directory\n"
             "Try 'tarvix-manual --help' for more information.\n"),
            ("a directory", ["directory/"], {}, 2,
             "tarvix-manual: the PDF's FILE 'directory/' is a directory\n"
             "Try 'tarvix-manual --help' for more information.\n"),
        ]
        for what, args, kwargs, want_status, want_err in cases:
            with self.subTest(what):
                status, _, err = self.print_one(*args, **kwargs)
                self.assertEqual((status, err), (want_status, want_err))
        os.close(slave)
        os.set_blocking(master, False)
        try:
            written = os.read(master, 4096)
        except OSError:
            written = b""
        self.assertEqual(written, b"", "nothing reaches the terminal")
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.path("unread")).st_mode))

    def test_the_whole_manual_is_found_by_its_labels_and_chapters(self):
        if subprocess.run([PYTHON_WITH_PDFMINER, "-c", "import pdfminer"], capture_output=True).returncode != 0:
            self.skipTest("python3-pdfminer is not installed")
        result = subprocess.run([BINARY, "--print", "all", "--pdf", "all.pdf", self.manual], cwd=self.dir,
                                capture_output=True, text=True, timeout=60)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        labels, outline = navigation(self.path("all.pdf"))
        self.assertEqual(labels, expected_labels(self.manual))
        self.assertEqual(len(labels), pdf_pages(self.path("all.pdf")))
        chapters = [(1, "%c. %s" % (ord("A") + i, title)) for i, (_, title) in enumerate(read_catalogue(self.manual))]
        self.assertEqual([(level, title) for level, _, title in outline], chapters)
        first_sheets = [labels.index(label) + 1 for label in first_labels(self.manual)]
        self.assertEqual([page for _, page, _ in outline], first_sheets, "each chapter at its first page")
        info = subprocess.run(["pdfinfo", self.path("all.pdf")], capture_output=True, text=True).stdout
        self.assertRegex(info, r"(?m)^Title:\s+Tarvix User Manual$")
        self.assertRegex(info, r"(?m)^Creator:\s+tarvix-manual \d")

    def test_references_link_to_the_pages_that_carry_their_labels(self):
        if subprocess.run([PYTHON_WITH_PDFMINER, "-c", "import pdfminer"], capture_output=True).returncode != 0:
            self.skipTest("python3-pdfminer is not installed")
        result = subprocess.run([BINARY, "--export", "pdf", "--output", "all.pdf", self.manual], cwd=self.dir,
                                capture_output=True, text=True, timeout=60)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        labels, outline = navigation(self.path("all.pdf"))
        links, destinations = links_and_destinations(self.path("all.pdf"))
        # The named destinations are the web page's ids.
        page = subprocess.run([BINARY, "--export", "html", self.manual], capture_output=True, timeout=60).stdout
        ids = set(re.findall(rb' id="([^"]+)"', page)) - {b"contents"}
        self.assertEqual(sorted(destinations), sorted(i.decode() for i in ids))
        for name, sheet in destinations.items():
            if name.startswith("page-"):
                self.assertEqual(labels[sheet - 1], name[len("page-"):], "%s is the first sheet of its page" % name)
        chapters = {chr(ord("A") + i): (title, page) for i, (_, (level, page, title)) in enumerate(zip(
            read_catalogue(self.manual), outline))}
        for name, sheet in chapters.items():
            self.assertEqual(destinations[name], sheet[1], "chapter %s at its first sheet" % name)
        # Every link leads to a destination the document has, and its text
        # names what is there: the page's label, or the chapter's title.
        page_links = []
        for sheet, name, text in links:
            with self.subTest(page=sheet, link=name):
                self.assertIn(name, destinations)
                if name in chapters:
                    self.assertEqual(text.lower(), chapters[name][0].split(". ", 1)[1].replace(" ", "").lower())
                else:
                    self.assertEqual(labels[destinations[name] - 1], text)
                    page_links.append(text)
        for label in ["4-3", "5-4", "2-3", "3-2", "6-1", "4-1", "4-2"]:
            self.assertIn(label, page_links)

    def test_links_are_drawn_as_the_text_is(self):
        # The index page of chapter G, with its links, and the same page
        # printed alone, without any: not one pixel apart.
        for what, name in (("all", "all.pdf"), ("G", "g.pdf")):
            result = subprocess.run([BINARY, "--print", what, "--pdf", name, self.manual], cwd=self.dir,
                                    capture_output=True, text=True, timeout=60)
            self.assertEqual((result.returncode, result.stderr), (0, ""))
        pages = pdf_pages(self.path("all.pdf"))
        for name, sheet in (("all", pages), ("g", 2)):
            subprocess.run(["pdftoppm", "-f", str(sheet), "-l", str(sheet), "-r", "72", "-gray",
                            self.path(name + ".pdf"), self.path(name)], check=True)
        images = sorted(f for f in os.listdir(self.dir) if f.endswith(".pgm"))
        self.assertEqual(len(images), 2, images)
        with open(self.path(images[0]), "rb") as a, open(self.path(images[1]), "rb") as b:
            self.assertEqual(a.read(), b.read(), "the page with links looks as the page without")
        links, _ = links_and_destinations(self.path("all.pdf")) if shutil.which(PYTHON_WITH_PDFMINER) else ([], {})
        if links:
            self.assertIn(pages, [sheet for sheet, _, _ in links], "the page compared has links")

    def test_an_overflowing_page_carries_its_manual_pages_label(self):
        if subprocess.run([PYTHON_WITH_PDFMINER, "-c", "import pdfminer"], capture_output=True).returncode != 0:
            self.skipTest("python3-pdfminer is not installed")
        manual = self.path("manual")
        os.mkdir(manual)
        with open(os.path.join(manual, "MANUAL.INF"), "w") as f:
            f.write("LONG.TXT\nA long page\nEND\n")
        with open(os.path.join(manual, "LONG.TXT"), "w") as f:
            f.write("".join(" line %d\n" % i for i in range(70)) + "P7-1\n short\nP7-2\n after the last\n")
        result = subprocess.run([BINARY, "--print", "A", "--pdf", "long.pdf", manual], cwd=self.dir,
                                capture_output=True, text=True, timeout=60)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        labels, outline = navigation(self.path("long.pdf"))
        self.assertEqual(labels, ["7-1", "7-1", "7-2", ""])
        self.assertEqual(outline, [(1, 1, "A. A long page")])
        info = subprocess.run(["pdfinfo", self.path("long.pdf")], capture_output=True, text=True).stdout
        self.assertRegex(info, r"(?m)^Title:\s+Tarvix User Manual: A long page$")


class ReaderWithPdf(unittest.TestCase):
    """The reader in tmux at 80x25, printing from the viewer and the menu."""

    def setUp(self):
        if shutil.which("tmux") is None:
            self.skipTest("tmux is not installed")
        self.dir = tempfile.mkdtemp(prefix="tarvix-pdf-reader-")
        self.manual = os.path.join(REPOSITORY, "examples", "manual")
        self.chapters = read_catalogue(self.manual)
        self.term = Tmux(self.dir)

    def tearDown(self):
        self.term.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def print_chapter_c_then_everything(self, target):
        self.term.run("%s --pdf %s %s" % (BINARY, target, self.manual))
        self.term.wait_for_text("Print entire manual")
        self.term.type("c")
        self.term.wait_for_text("P - Print")
        self.term.type("p")
        self.term.wait_for_text("(Y/N)")
        self.term.type("y")
        # Printing ends when the band is gone: an Esc before would ask the abort question.
        self.term.wait_for(lambda s: "(Y/N)" not in s and "(Esc to abort)" not in s and "P - Print" in s,
                           what="the chapter again")
        self.term.keys("Escape")
        self.term.wait_for_text("Print entire manual")
        self.term.type(chr(ord("a") + len(self.chapters)))
        self.term.wait_for_text("Print ALL chapters? (Y/N)")
        self.term.type("y")
        self.term.wait_for(lambda s: "Print entire manual" in s and "(Y/N)" not in s and "(Esc to abort)" not in s,
                           what="the menu again")
        self.term.type("q")

    def test_each_print_action_is_a_printout_of_the_document(self):
        self.print_chapter_c_then_everything("out.pdf")
        self.assertEqual(self.term.wait_for_exit(), 0)
        if subprocess.run([PYTHON_WITH_PDFMINER, "-c", "import pdfminer"], capture_output=True).returncode != 0:
            self.skipTest("python3-pdfminer is not installed")
        labels, outline = navigation(os.path.join(self.dir, "out.pdf"))
        whole = expected_labels(self.manual)
        chapter_c = labels[:len(labels) - len(whole)]
        self.assertEqual(labels[len(chapter_c):], whole)
        self.assertEqual([entry[:1] + entry[2:] for entry in outline],
                         [(1, "Tarvix User Manual: " + self.chapters[2][1]), (2, "C. " + self.chapters[2][1]),
                          (1, "Tarvix User Manual")] +
                         [(2, "%c. %s" % (ord("A") + i, title)) for i, (_, title) in enumerate(self.chapters)])
        self.assertEqual(outline[2][1], len(chapter_c) + 1, "the second printout from a new page")
        info = subprocess.run(["pdfinfo", os.path.join(self.dir, "out.pdf")], capture_output=True, text=True).stdout
        self.assertRegex(info, r"(?m)^Title:\s+Tarvix User Manual$")

    def test_a_last_write_that_fails_is_told_once_the_terminal_is_restored(self):
        self.print_chapter_c_then_everything("/dev/full")
        screen = self.term.wait_for(lambda s: STATUS_PATTERN.search(s), what="exit")
        self.assertIn("tarvix-manual: cannot write /dev/full: No space left on device\n", screen)
        self.assertEqual(self.term.flag("alternate_on"), "0")
        self.assertEqual(self.term.wait_for_exit(), 1)


LONG_CHAPTER_PAGES = 8000
LP_STAND_IN = "#!/bin/sh\ncat > \"$LP_REPORT\"\n"


def write_long_manual(directory, pages):
    """A manual of one chapter of pages full pages, each ended by a page break."""
    os.mkdir(directory)
    with open(os.path.join(directory, "MANUAL.INF"), "w") as f:
        f.write("LONG.TXT\nA long chapter\nEND\n")
    line = " the reader shows a manual chapter by chapter and prints it on paper\n"
    with open(os.path.join(directory, "LONG.TXT"), "w") as f:
        for page in range(pages):
            f.write(line * 60 + "P%d\n" % (page + 1))


class EscWhileRendering(unittest.TestCase):
    """The real binary in tmux: Esc while a long chapter's PDF is rendered asks
    the abort question, and yes ends the printout at that page."""

    def setUp(self):
        if shutil.which("tmux") is None:
            self.skipTest("tmux is not installed")
        self.dir = tempfile.mkdtemp(prefix="tarvix-render-esc-")
        self.manual = os.path.join(self.dir, "manual")
        write_long_manual(self.manual, LONG_CHAPTER_PAGES)
        os.mkdir(os.path.join(self.dir, "bin"))
        with open(os.path.join(self.dir, "bin", "lp"), "w") as f:
            f.write(LP_STAND_IN)
        os.chmod(os.path.join(self.dir, "bin", "lp"), 0o755)
        env = dict(os.environ, PATH=os.path.join(self.dir, "bin") + ":" + os.environ["PATH"],
                   LP_REPORT=os.path.join(self.dir, "job.pdf"))
        self.term = Tmux(self.dir, env=env, wait_seconds=60)

    def tearDown(self):
        self.term.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def print_the_chapter_and_stop_it(self, options):
        self.term.run("%s %s %s" % (BINARY, options, self.manual))
        self.term.wait_for_text("Print entire manual")
        self.term.type("a")
        self.term.wait_for_text("P - Print")
        self.term.type("p")
        self.term.wait_for_text("(Y/N)")
        self.term.type("y")
        self.term.wait_for_text("Printing page ")
        self.term.keys("Escape")
        self.term.wait_for_text("Abort print? (Y/N)")
        self.term.type("y")
        self.term.wait_for(lambda s: "(Y/N)" not in s and "(Esc to abort)" not in s and "P - Print" in s,
                           what="the chapter again")
        self.term.keys("Escape")
        self.term.wait_for_text("Print entire manual")
        self.term.type("q")
        self.assertEqual(self.term.wait_for_exit(), 0)

    def test_through_a_pdf_file_and_through_the_spooler(self):
        for what, options, pdf in (("--pdf FILE", "--pdf out.pdf", "out.pdf"), ("a test lp", "", "job.pdf")):
            with self.subTest(what):
                self.print_the_chapter_and_stop_it(options)
                pages = pdf_pages(os.path.join(self.dir, pdf))
                self.assertIsNotNone(pages)
                self.assertTrue(1 <= pages < LONG_CHAPTER_PAGES, pages)


class HeldPdfAtQuit(unittest.TestCase):
    def setUp(self):
        if shutil.which("tmux") is None:
            self.skipTest("tmux is not installed")
        self.dir = tempfile.mkdtemp(prefix="tarvix-held-quit-")
        self.manual = os.path.join(self.dir, "manual")
        write_long_manual(self.manual, 200)
        self.term = Tmux(self.dir)

    def tearDown(self):
        self.term.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_a_reader_that_takes_nothing_can_be_given_up_with_esc(self):
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)
        # A reader that never reads.
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        self.term.run("%s --pdf fifo %s" % (BINARY, self.manual))
        self.term.wait_for_text("Print entire manual")
        self.term.type("a")
        self.term.wait_for_text("P - Print")
        self.term.type("p")
        self.term.wait_for_text("(Y/N)")
        self.term.type("y")
        self.term.wait_for(lambda s: "(Y/N)" not in s and "(Esc to abort)" not in s and "P - Print" in s,
                           what="the chapter again")
        self.term.keys("Escape")
        self.term.wait_for_text("Print entire manual")
        self.term.type("q")
        self.term.wait_for_text("Writing the PDF to fifo... (Esc to give up)")
        self.term.type("x")
        self.term.keys("Escape")
        screen = self.term.wait_for(lambda s: STATUS_PATTERN.search(s), what="exit")
        self.assertIn("tarvix-manual: cannot write fifo: given up before its reader took it", screen)
        self.assertEqual(self.term.flag("alternate_on"), "0")
        self.assertEqual(self.term.wait_for_exit(), 1)


def page_break_labels(directory):
    """Each page-break line's label, in printing order, with whether it closes
    a chapter's first page."""
    found = []
    for file_name, _ in read_catalogue(directory):
        first = True
        with open(os.path.join(directory, file_name), "rb") as f:
            for line in f.read().split(b"\n")[:-1]:
                if line[:1] == b"P":
                    found.append((line[1:].decode("cp437"), first))
                    first = False
    return found


def expected_labels(directory):
    """The label of every sheet: a manual page's first sheet its closing label,
    sheets past 66 lines and after the last break the plain number."""
    labels = []
    lines = 0
    breaks = iter(page_break_labels(directory))
    for file_name, _ in read_catalogue(directory):
        for line in printed_chapter(os.path.join(directory, file_name)).split(b"\x0c")[:-1]:
            lines += line.count(b"\r\n")
            label, _ = next(breaks)
            sheets = max(1, -(-lines // 66))
            labels += [label] + [""] * (sheets - 1)
            lines = 0
        lines += printed_chapter(os.path.join(directory, file_name)).split(b"\x0c")[-1].count(b"\r\n")
    if lines:
        labels += [""] * -(-lines // 66)
    return labels


def first_labels(directory):
    """The label of the page each chapter begins on."""
    return [label for label, first in page_break_labels(directory) if first]


def main():
    global BINARY, REPOSITORY
    BINARY = os.path.abspath(sys.argv[1])
    REPOSITORY = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])


if __name__ == "__main__":
    main()
