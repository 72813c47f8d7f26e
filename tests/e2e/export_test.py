#!/usr/bin/env python3
"""--export text and --export html from the real binary: the text against the
manual's files, the web page validated (html5lib, strict) and read back, and
what each kind of --output FILE gets.

Usage: export_test.py BINARY REPOSITORY
"""
import os
import pty
import select
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

try:
    import html5lib
except ImportError:  # Debian's python3-html5lib, for a python3 of another origin
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

BINARY = None
REPOSITORY = None
XHTML = "{http://www.w3.org/1999/xhtml}"
# The glyphs of the control bytes 0x01..0x1F and of 0x7F, which Python's cp437 leaves as controls.
CONTROL_GLYPHS = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
UTF8_ENV = dict(os.environ, LC_ALL="C.UTF-8")


def glyphs(data):
    """Code page 437 bytes as their glyphs."""
    out = []
    for byte in data:
        if 1 <= byte <= 0x1F:
            out.append(CONTROL_GLYPHS[byte - 1])
        elif byte == 0x7F:
            out.append("⌂")
        else:
            out.append(bytes([byte]).decode("cp437"))
    return "".join(out)


def catalogue(directory):
    """(file name, title) pairs of MANUAL.INF, as bytes."""
    with open(os.path.join(directory, "MANUAL.INF"), "rb") as f:
        lines = f.read().replace(b"\r\n", b"\n").split(b"\n")
    entries = []
    for i in range(0, len(lines) - 1, 2):
        if lines[i][:3].lower() == b"end":
            break
        entries.append((lines[i], lines[i + 1]))
    return entries


def chapter_lines(path):
    """The lines of a chapter file as text mode reads them (CR LF as LF, a
    Ctrl-Z or a byte 0 ends the text, what follows the last line end ignored)."""
    with open(path, "rb") as f:
        data = f.read()
    data = data.split(b"\x1a")[0].split(b"\x00")[0].replace(b"\r\n", b"\n")
    return data.split(b"\n")[:-1]


def expected_text(directory):
    """--export text of a manual whose chapters all open, from its files."""
    out = []
    for i, (name, title) in enumerate(catalogue(directory)):
        # Each chapter after the first starts after a blank line and a form
        # feed, which begins its title's line.
        if i > 0:
            out.append("")
        out += ["%s%s. %s" % ("\f" if i > 0 else "", chr(65 + i), glyphs(title)), ""]
        for line in chapter_lines(os.path.join(directory, name.decode())):
            if line[:1] == b"H":
                continue
            if line[:1] == b"P":
                label = glyphs(line[1:])
                out.append("═" * max(0, 80 - len(label)) + label)
            else:
                out.append(glyphs(line[1:]))
    return "\n".join(out) + "\n"


def make_manual(directory, chapters):
    """chapters: (file name, title, chapter bytes or None for no file)."""
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "MANUAL.INF"), "wb") as f:
        for name, title, _ in chapters:
            f.write(name + b"\r\n" + title + b"\r\n")
        f.write(b"END\r\n")
    for name, _, text in chapters:
        if text is not None:
            with open(os.path.join(directory, name.decode()), "wb") as f:
                f.write(text)


def export(directory, *args, env=UTF8_ENV, **kwargs):
    kwargs.setdefault("stdout", subprocess.PIPE)
    result = subprocess.run([BINARY, "--export", *args, directory], stderr=subprocess.PIPE, env=env, timeout=60,
                            **kwargs)
    return result.returncode, result.stdout, result.stderr.decode()


def parse_html(data):
    parser = html5lib.HTMLParser(strict=True)
    return parser.parse(data)


def element_text(element):
    return "".join(element.itertext())


class ExportText(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarvix-export-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_the_example_manual_is_its_files_shown_lines_with_labels_at_page_ends(self):
        example = os.path.join(REPOSITORY, "examples", "manual")
        status, out, err = export(example, "text")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out.decode(), expected_text(example))
        self.assertNotIn("\r", out.decode())

    def test_glyphs_long_lines_and_the_c_locale(self):
        every_byte = bytes(b for b in range(1, 256) if b not in (10, 13, 26))
        long_line = b"".join(bytes([65 + i % 26]) for i in range(200))
        chapter = (b"B\x90l\x8ave \x82t\x82 \xda\xc4\xc4\xbf\r\n"  # Élève été and a box top
                   b" " + every_byte + b"\r\n"
                   b" " + long_line + b"\r\n"
                   b"P\x824\r\n"  # the label é4
                   b"Hhidden\r\n"
                   b"\r\n"
                   b"Ctail\r\n")
        make_manual(self.dir, [(b"ONE.TXT", b"Caf\x82 \xcd\xcd", chapter)])
        status, out, err = export(self.dir, "text")
        self.assertEqual((status, err), (0, ""))
        text = out.decode()
        self.assertEqual(text, expected_text(self.dir))
        lines = text.split("\n")
        self.assertEqual(lines[0], "A. Café ══")
        self.assertIn(long_line.decode(), lines, "a line of 200 characters stays whole")
        self.assertEqual(lines[5], "═" * 78 + "é4")
        self.assertNotIn("hidden", text)

        # The C locale: ASCII look-alikes, the rule as '='.
        status, out, err = export(self.dir, "text", env=dict(os.environ, LC_ALL="C"))
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(all(b < 0x80 for b in out), "only ASCII")
        lines = out.decode().split("\n")
        self.assertEqual(lines[0], "A. Cafe ==")
        self.assertEqual(lines[2], "Eleve ete +--+")
        self.assertEqual(lines[5], "=" * 78 + "e4")
        self.assertEqual(len(lines[3]), len(every_byte), "one look-alike per byte")


class ExportHtml(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarvix-export-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_the_example_manual_is_valid_and_has_every_shown_line_and_page_anchor(self):
        example = os.path.join(REPOSITORY, "examples", "manual")
        status, out, err = export(example, "html")
        self.assertEqual((status, err), (0, ""))
        document = parse_html(out)
        self.assertEqual(document.get("lang"), "en")
        self.assertEqual(element_text(document.find(".//%stitle" % XHTML)), "Tarvix User Manual")
        self.assertEqual(element_text(document.find(".//%sh1" % XHTML)), "Tarvix User Manual")
        entries = catalogue(example)
        contents = document.find(".//%snav/%sul" % (XHTML, XHTML))
        nav = [(a.get("href"), element_text(a)) for a in contents.findall("%sli/%sa" % (XHTML, XHTML))]
        self.assertEqual(nav, [("#" + chr(65 + i), "%s. %s" % (chr(65 + i), glyphs(title)))
                               for i, (_, title) in enumerate(entries)])
        # Under each chapter, its pages by label, each linked to its anchor.
        for i, (item, (name, _)) in enumerate(zip(contents.findall(XHTML + "li"), entries)):
            labels = [glyphs(line[1:]) for line in chapter_lines(os.path.join(example, name.decode()))
                      if line[:1] == b"P" and line[1:]]
            pages = [(a.get("href"), element_text(a)) for a in item.findall(".//%sul/%sli/%sa" % (XHTML, XHTML, XHTML))]
            self.assertEqual(pages, [("#page-" + label, label) for label in labels], name)
        self.assertIsNone(document.find(".//%sscript" % XHTML))
        self.assertNotIn(b"http", out.replace(b"http://www.w3.org", b""), "no external resource")
        sections = list(document.find(".//%smain" % XHTML))
        self.assertEqual(len(sections), len(entries))
        seen = set()
        for i, ((name, title), section) in enumerate(zip(entries, sections)):
            with self.subTest(chapter=name):
                self.assertEqual(section.get("id"), chr(65 + i))
                self.assertEqual(element_text(section.find(XHTML + "h2")), "%s. %s" % (chr(65 + i), glyphs(title)))
                self.assertEqual(self.lines_of(section), self.expected_lines(chapter_lines(
                    os.path.join(example, name.decode())), seen))

    @staticmethod
    def lines_of(section):
        """(class, id, text) of each line element of a section."""
        block = section.find(XHTML + "div")
        if block is None:
            return []
        out = []
        for line in block:
            text = element_text(line)
            if line.get("class") == "end":
                hidden = line.find(XHTML + "span")
                text = text[len(element_text(hidden)):]
                if len(element_text(hidden)) != max(0, 80 - len(text)) or set(element_text(hidden)) - {"═"}:
                    text = "BAD RULE " + element_text(line)
            out.append((line.get("class"), line.get("id"), text))
        return out

    @staticmethod
    def expected_lines(lines, seen):
        """What lines_of should give for a chapter's lines: each page's anchor
        on its first shown line (the line after the page end before it)."""
        def anchor(label):
            if label == b"":
                return None
            name = "page-" + "".join(chr(b) if chr(b).isascii() and (chr(b).isalnum() or chr(b) in ".-")
                                     else "_%02X" % b for b in label)
            count = sum(1 for s in seen if s == name or s.startswith(name + "__")) + 1
            seen.add(name if count == 1 else "%s__%d" % (name, count))
            return name if count == 1 else "%s__%d" % (name, count)

        shown = [line for line in lines if line[:1] != b"H"]
        out = []
        page_begins = True
        for k, line in enumerate(shown):
            identity = None
            if page_begins:
                closing = next((s for s in shown[k:] if s[:1] == b"P"), None)
                identity = anchor(closing[1:]) if closing is not None else None
                page_begins = False
            if line[:1] == b"P":
                out.append(("end", identity, glyphs(line[1:])))
                page_begins = True
            else:
                kind = {b"B": "bright", b"C": "accent"}.get(line[:1])
                out.append((kind, identity, glyphs(line[1:])))
        return out

    def page_label_at(self, document, identity):
        """The label of the page whose anchor is identity: its next page end's."""
        for section in document.find(".//%smain" % XHTML):
            block = section.find(XHTML + "div")
            found = False
            for line in block if block is not None else []:
                found = found or line.get("id") == identity
                if found and line.get("class") == "end":
                    return element_text(line)[len(element_text(line.find(XHTML + "span"))):]
        return None

    def test_references_are_links_to_the_pages_that_carry_their_labels(self):
        example = os.path.join(REPOSITORY, "examples", "manual")
        status, out, err = export(example, "html")
        self.assertEqual((status, err), (0, ""))
        document = parse_html(out)
        ids = {e.get("id") for e in document.iter() if e.get("id") is not None}
        links = [a for a in document.iter(XHTML + "a") if a.get("href", "").startswith("#")]
        self.assertEqual([a.get("href") for a in links if a.get("href")[1:] not in ids], [], "every link has its id")
        titles = {chr(65 + i): glyphs(title).lower() for i, (_, title) in enumerate(catalogue(example))}
        page_links = []
        for a in document.find(".//%smain" % XHTML).iter(XHTML + "a"):
            target, text = a.get("href")[1:], element_text(a)
            if target in titles:
                self.assertEqual(text.lower(), titles[target], "a chapter's name leads to its section")
            else:
                self.assertEqual(self.page_label_at(document, target), text, "a label leads to its page")
                page_links.append(text)
        # The index of chapter G and the references of chapters B and G.
        for label in ["4-3", "5-4", "2-3", "3-2", "6-1", "4-1", "4-2"]:
            self.assertIn(label, page_links)
        # Every one of them names a page the manual has: --check finds nothing.
        checked = subprocess.run([BINARY, "--check", example], capture_output=True, text=True, timeout=60)
        self.assertEqual((checked.returncode, checked.stdout), (0, "0 errors, 0 warnings, 0 notes\n"))

        # Several pages with one label: the first in the same chapter, else the
        # first in the manual; a label no page carries is no link.
        make_manual(self.dir, [
            (b"A.TXT", b"Alpha", b" see page 2-1 and B-9\r\n Index ..... 1-1, 2-1\r\nP1-1\r\n on page 1-1\r\nP2-1\r\n"),
            (b"B.TXT", b"Beta", b" (see 1-1) or see page 2-1\r\nP1-1\r\n"),
            (b"C.TXT", b"Gamma", b" c\r\nP2-1\r\n"),
        ])
        status, out, err = export(self.dir, "html")
        self.assertEqual((status, err), (0, ""))
        sections = list(parse_html(out).find(".//%smain" % XHTML))
        hrefs = [[(a.get("href"), element_text(a)) for a in section.iter(XHTML + "a")] for section in sections]
        self.assertEqual(hrefs, [
            [("#page-2-1", "2-1"), ("#page-1-1", "1-1"), ("#page-2-1", "2-1"), ("#page-1-1", "1-1")],
            [("#page-1-1__2", "1-1"), ("#page-2-1", "2-1")],
            [],
        ])

    def test_labels_escaping_empty_lines_and_chapters_and_one_that_cannot_be_read(self):
        make_manual(self.dir, [
            (b"ONE.TXT", b"Less <than> & \"quoted\" 'too'", (
                b"B<b>bold</b> & \"it's\"\r\n"
                b"\r\n"  # an empty line keeps its row
                b" \r\n"
                b"P1\r\n"
                b"Hhidden first line of page 2\r\n"
                b" second page\r\n"
                b"P<&>\"\r\n"
                b"P\r\n"  # an empty label: no anchor
                b" after the empty label\r\n"
                b"P1\r\n"
                b"P4 12\x82_\r\n"
                b" after the last page end\r\n")),
            (b"EMPTY.TXT", b"Nothing", b""),
            (b"GONE.TXT", b"Missing", None),
            (b"TWO.TXT", b"Again", b" two\r\nP1\r\n"),
        ])
        status, out, err = export(self.dir, "html")
        self.assertEqual((status, err), (1, "tarvix-manual: cannot access chapter: GONE.TXT\n"))
        self.assertNotIn(b"<b>", out)
        document = parse_html(out)
        sections = list(document.find(".//%smain" % XHTML))
        self.assertEqual([s.get("id") for s in sections], ["A", "B", "C", "D"], "the export goes on")
        self.assertEqual(element_text(sections[0].find(XHTML + "h2")), "A. Less <than> & \"quoted\" 'too'")
        self.assertEqual(self.lines_of(sections[0]), [
            ("bright", "page-1", "<b>bold</b> & \"it's\""),
            (None, None, ""),
            (None, None, ""),
            ("end", None, "1"),
            (None, "page-_3C_26_3E_22", "second page"),
            ("end", None, "<&>\""),
            ("end", None, ""),
            (None, "page-1__2", "after the empty label"),
            ("end", None, "1"),
            ("end", "page-4_2012_82_5F", "4 12é_"),
            (None, None, "after the last page end"),
        ])
        self.assertEqual(self.lines_of(sections[1]), [], "an empty chapter")
        self.assertEqual(element_text(sections[1].find(XHTML + "h2")), "B. Nothing")
        self.assertIn("Cannot access chapter.", element_text(sections[2]))
        self.assertEqual(self.lines_of(sections[3]), [(None, "page-1__3", "two"), ("end", None, "1")])
        ids = [e.get("id") for e in document.iter() if e.get("id") is not None]
        self.assertEqual(len(ids), len(set(ids)), "every id once")

        # The text export goes on the same way.
        status, out, err = export(self.dir, "text")
        self.assertEqual((status, err), (1, "tarvix-manual: cannot access chapter: GONE.TXT\n"))
        # Chapters after the first start after a blank line and a form feed.
        self.assertIn("\n\n\fC. Missing\n\nCannot access chapter.\n\n\fD. Again\n", out.decode())


def read_all(fd):
    out = b""
    while select.select([fd], [], [], 5)[0]:
        try:
            piece = os.read(fd, 65536)
        except OSError:
            break
        if not piece:
            break
        out += piece
    return out


class OutputTargets(unittest.TestCase):
    """--output FILE by the rules of --pdf FILE: each kind of FILE and what it gets."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarvix-export-targets-")
        self.manual = os.path.join(REPOSITORY, "examples", "manual")
        self.text = export(self.manual, "text")[1]
        self.html = export(self.manual, "html")[1]

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def run_export(self, form, *more, **kwargs):
        kwargs.setdefault("stdout", subprocess.PIPE)
        result = subprocess.run([BINARY, "--export", form, *more, self.manual], cwd=self.dir, stderr=subprocess.PIPE,
                                env=UTF8_ENV, timeout=60, **kwargs)
        return result.returncode, result.stdout, result.stderr.decode()

    def test_files_links_pipes_and_devices(self):
        def contents(name):
            with open(self.path(name), "rb") as f:
                return f.read()

        def regular_file():
            with open(self.path("old.html"), "wb") as f:
                f.write(b"old" * 100000)
            os.chmod(self.path("old.html"), 0o640)

            def got():
                self.assertEqual(stat.S_IMODE(os.stat(self.path("old.html")).st_mode), 0o640, "the mode is kept")
                return contents("old.html")
            return "old.html", got

        def link():
            with open(self.path("target.html"), "wb") as f:
                f.write(b"old")
            os.symlink("target.html", self.path("link.html"))
            return "link.html", lambda: contents("target.html") if os.path.islink(self.path("link.html")) else b"unlinked"

        def fifo():
            os.mkfifo(self.path("fifo"))
            reader = subprocess.Popen(["cat", self.path("fifo")], stdout=subprocess.PIPE)
            self.addCleanup(reader.kill)
            self.wait_until_reading(reader.pid)
            return "fifo", lambda: reader.communicate(timeout=30)[0]

        def behind_stdout():
            with open(self.path("out.html"), "wb") as f:
                f.write(b"old" * 100000)
            return "/dev/stdout", lambda: contents("out.html")

        cases = [
            ("a new name", lambda: ("new.html", lambda: contents("new.html"))),
            ("a regular file, replaced", regular_file),
            ("a link: its target replaced, the link kept", link),
            ("a FIFO with a reader", fifo),
            ("/dev/stdout on a file: emptied first", behind_stdout),
        ]
        for form, expected in (("html", self.html), ("text", self.text)):
            for what, make in cases:
                with self.subTest(form=form, target=what):
                    for name in os.listdir(self.dir):
                        os.unlink(self.path(name))
                    name, got = make()
                    if name == "/dev/stdout":
                        with open(self.path("out.html"), "r+b") as f:
                            status, _, err = self.run_export(form, "--output", name, stdout=f)
                    else:
                        status, _, err = self.run_export(form, "--output", name)
                    self.assertEqual((status, err), (0, ""))
                    self.assertEqual(got(), expected)
                    self.assertEqual([n for n in os.listdir(self.dir) if n.endswith(".tmp")], [])

    def test_process_substitution_and_standard_output(self):
        script = '"$0" --export html --output >(cat > substituted.html) "$1"; status=$?; wait $!; exit $status'
        result = subprocess.run(["bash", "-c", script, BINARY, self.manual], cwd=self.dir, capture_output=True,
                                env=UTF8_ENV, timeout=60)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        with open(self.path("substituted.html"), "rb") as f:
            self.assertEqual(f.read(), self.html)
        for more in ([], ["--output", "-"]):
            self.assertEqual(self.run_export("html", *more), (0, self.html, ""))

    def test_terminals_take_text_and_refuse_the_web_page(self):
        for form, more, expected in [
            ("text", [], (0, "")),
            ("text", ["--output", "TTY"], (0, "")),
            ("html", [], (2, "tarvix-manual: standard output is a terminal; give --output a file name\n")),
            ("html", ["--output", "-"], (2, "tarvix-manual: standard output is a terminal; give --output a file name\n")),
            ("html", ["--output", "TTY"], (2, "tarvix-manual: cannot write TTY: it is a terminal\n")),
            ("pdf", [], (2, "tarvix-manual: standard output is a terminal; give --output a file name\n")),
            ("pdf", ["--output", "-"], (2, "tarvix-manual: standard output is a terminal; give --output a file name\n")),
            ("pdf", ["--output", "TTY"], (2, "tarvix-manual: cannot write TTY: it is a terminal\n")),
        ]:
            with self.subTest(form=form, output=more):
                master, slave = pty.openpty()
                name = os.ttyname(slave)
                args = [a.replace("TTY", name) for a in more]
                try:
                    process = subprocess.Popen([BINARY, "--export", form, *args, self.manual], cwd=self.dir,
                                               stdout=slave, stderr=subprocess.PIPE, env=UTF8_ENV)
                    os.close(slave)
                    shown = read_all(master)
                    err = process.stderr.read().decode()
                    status = process.wait(timeout=60)
                finally:
                    os.close(master)
                self.assertEqual((status, err), (expected[0], expected[1].replace("TTY", name)))
                if form == "text":
                    # The terminal turns LF into CR LF.
                    self.assertEqual(shown.replace(b"\r\n", b"\n"), self.text)
                else:
                    self.assertEqual(shown, b"")

    def test_the_pdf_is_the_whole_manual_printed(self):
        printed = self.path("printed.pdf")
        result = subprocess.run([BINARY, "--print", "all", "--pdf", printed, self.manual], cwd=self.dir,
                                capture_output=True, env=UTF8_ENV, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)

        def text_of(path):
            return subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True, check=True).stdout

        def info_of(path):
            info = subprocess.run(["pdfinfo", path], capture_output=True, check=True, text=True).stdout
            return [line for line in info.splitlines() if line.split(":")[0] in ("Title", "Creator", "Pages")]

        for more in [["--output", "manual.pdf"], []]:
            with self.subTest(output=more):
                status, out, err = self.run_export("pdf", *more)
                self.assertEqual((status, err), (0, ""))
                exported = self.path("manual.pdf")
                if not more:
                    with open(self.path("stdout.pdf"), "wb") as f:
                        f.write(out)
                    exported = self.path("stdout.pdf")
                self.assertEqual(text_of(exported), text_of(printed))
                self.assertEqual(info_of(exported), info_of(printed))

    def test_failures_keep_what_was_there(self):
        os.mkfifo(self.path("unread"))
        os.mkdir(self.path("dir"))
        closed = dict(preexec_fn=lambda: os.close(1))
        cases = [
            ("a full device", ["--output", "/dev/full"], {},
             (1, "tarvix-manual: cannot write /dev/full: No space left on device\n")),
            ("a FIFO no process reads", ["--output", "unread"], {},
             (1, "tarvix-manual: cannot write unread: no process reads it\n")),
            ("a directory", ["--output", "dir"], {}, (1, "tarvix-manual: cannot write dir: Is a directory\n")),
            ("a closed standard output", [], closed, (1, "tarvix-manual: write error: Bad file descriptor\n")),
            ("a closed standard output as -", ["--output", "-"], closed,
             (1, "tarvix-manual: cannot write -: Bad file descriptor\n")),
        ]
        for what, more, kwargs, expected in cases:
            for form in ("text", "html"):
                with self.subTest(what, form=form):
                    if kwargs:
                        kwargs = dict(kwargs, stdout=None)
                    status, _, err = self.run_export(form, *more, **kwargs)
                    self.assertEqual((status, err), expected)

    def test_a_full_disk_leaves_the_old_file(self):
        if os.getuid() != 0:
            self.skipTest("mounting a small file system needs root")
        small = self.path("small")
        os.mkdir(small)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8k", "tmpfs", small]).returncode != 0:
            self.skipTest("cannot mount a tmpfs here")
        self.addCleanup(subprocess.run, ["umount", small])
        with open(os.path.join(small, "manual.html"), "wb") as f:
            f.write(b"the old page")
        status, _, err = self.run_export("html", "--output", "small/manual.html")
        self.assertEqual((status, err), (1, "tarvix-manual: cannot write small/manual.html: No space left on device\n"))
        self.assertEqual(os.listdir(small), ["manual.html"], "no temporary file is left")
        with open(os.path.join(small, "manual.html"), "rb") as f:
            self.assertEqual(f.read(), b"the old page")

    @staticmethod
    def wait_until_reading(pid):
        """Until process pid is blocked opening a FIFO for reading."""
        import time
        for _ in range(500):
            with open("/proc/%d/wchan" % pid) as f:
                if f.read() == "wait_for_partner":
                    return
            time.sleep(0.01)


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    REPOSITORY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
