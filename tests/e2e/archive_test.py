#!/usr/bin/env python3
"""Manuals in archive files, run as a user runs the program: each archive is
made at test time by the tool that makes such files (Python's zipfile, zip,
7z, jlha, gcab, xorriso, tar), and what the program makes of it is held
against what it makes of the same manual unpacked.

Usage: archive_test.py BINARY REPOSITORY
"""
import io
import os
import resource
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_test import Tmux  # noqa: E402

BINARY = None
REPOSITORY = None
MODULE_NAME = "tarvix-manual-archive.so"
MENU = "Print entire manual"
OLD_MODULE = """
int tarvix_archive_module_abi_version(void) { return 0; }
int tarvix_archive_run(void* request) { (void)request; return 0; }
"""
MB = 1 << 20


def run(args, cwd, limit_memory=None, printout=None, env=None, limit_files=None):
    """The program's result; fd 4 on printout when given; address space capped
    at limit_memory bytes, descriptors at limit_files."""
    def prepare():
        if limit_memory is not None:
            resource.setrlimit(resource.RLIMIT_AS, (limit_memory, limit_memory))
        if limit_files is not None:
            resource.setrlimit(resource.RLIMIT_NOFILE, (limit_files, limit_files))
        if printout is not None:
            fd = os.open(printout, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            os.dup2(fd, 4)
    # Descriptors are closed after prepare runs: fd 4 is kept by keeping them all.
    return subprocess.run([BINARY, *args], cwd=cwd, capture_output=True, stdin=subprocess.DEVNULL,
                          preexec_fn=prepare, env=env, close_fds=printout is None)


def multiarch():
    return subprocess.run(["gcc", "-print-multiarch"], capture_output=True, text=True, check=True).stdout.strip()


def tool(*args, cwd):
    subprocess.run(list(args), cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def files_of(directory):
    """Relative paths of the regular files beneath directory, sorted."""
    found = []
    for root, _, names in os.walk(directory):
        for name in names:
            found.append(os.path.relpath(os.path.join(root, name), directory))
    return sorted(found)


# ---- Makers: each makes archive (an absolute path) of the directory source,
# whose contents are the archive's root (cwd = source).

def python_zip(archive, source, descriptors=False, zip64=False):
    target = io.BytesIO() if descriptors else open(archive, "wb")

    class Unseekable(io.RawIOBase):
        """What a pipe is: zipfile then writes a data descriptor after each member."""
        def writable(self):
            return True

        def write(self, b):
            return target.write(b)

    with zipfile.ZipFile(Unseekable() if descriptors else target, "w", zipfile.ZIP_DEFLATED) as z:
        for name in files_of(source):
            with open(os.path.join(source, name), "rb") as f, z.open(name, "w", force_zip64=zip64) as member:
                member.write(f.read())
    if descriptors:
        with open(archive, "wb") as f:
            f.write(target.getvalue())
    else:
        target.close()


def info_zip(archive, source):
    tool("zip", "-q", "-r", archive, ".", cwd=source)


def info_zip_streamed(archive, source):
    # Written to a pipe, zip puts each member's sizes in a data descriptor.
    with open(archive, "wb") as out:
        subprocess.run("zip -q -r - .", shell=True, cwd=source, check=True, stdout=out)


def seven_zip(archive, source, solid=False):
    tool("7z", "a", "-bd", "-y", "-t7z", "-ms=on" if solid else "-ms=off", archive, ".", cwd=source)


def lha(archive, source):
    tool("jlha", "a", archive, *files_of(source), cwd=source)


def cab(archive, source):
    tool("gcab", "-c", "-z", archive, *files_of(source), cwd=source)


def iso(archive, source, joliet_only=False):
    flags = ["-J"] if joliet_only else ["-J", "-R"]
    tool("xorriso", "-as", "mkisofs", "-quiet", *flags, "-o", archive, ".", cwd=source)


def tar(archive, source, compression=None):
    tool("tar", "-c", *(["--" + compression] if compression else []), "-f", archive, ".", cwd=source)


FORMATS = [
    ("zip by zipfile", ".zip", python_zip),
    ("zip with data descriptors", ".zip", lambda a, s: python_zip(a, s, descriptors=True)),
    ("zip64", ".zip", lambda a, s: python_zip(a, s, zip64=True)),
    ("zip by zip", ".zip", info_zip),
    ("zip by zip to a pipe", ".zip", info_zip_streamed),
    ("7-zip", ".7z", seven_zip),
    ("solid 7-zip", ".7z", lambda a, s: seven_zip(a, s, solid=True)),
    ("lha", ".lzh", lha),
    ("cab", ".cab", cab),
    ("iso 9660, Joliet and Rock Ridge", ".iso", iso),
    ("iso 9660, Joliet", ".iso", lambda a, s: iso(a, s, joliet_only=True)),
    ("tar", ".tar", tar),
    ("tar.gz", ".tar.gz", lambda a, s: tar(a, s, "gzip")),
    ("tar.bz2", ".tar.bz2", lambda a, s: tar(a, s, "bzip2")),
    ("tar.xz", ".tar.xz", lambda a, s: tar(a, s, "xz")),
    ("tar.zst", ".tar.zst", lambda a, s: tar(a, s, "zstd")),
]


def dos_stub(size):
    """The program of a self-extracting archive: an MZ header, then code-like bytes."""
    stub = bytearray(size)
    stub[:2] = b"MZ"
    for i in range(64, size):
        stub[i] = (i * 31 + (i >> 8)) & 0xFF
    return bytes(stub)


def self_extracting(archive, source, make, stub_size, adjust=False):
    """archive made by make, behind a DOS program of stub_size bytes; zip -A
    then makes its offsets count from the file's start when adjust."""
    make(archive + ".packed", source)
    with open(archive + ".packed", "rb") as f:
        packed = f.read()
    os.unlink(archive + ".packed")
    with open(archive, "wb") as f:
        f.write(dos_stub(stub_size) + packed)
    if adjust:
        tool("zip", "-q", "-A", archive, cwd=source)


def raw_zip(path, members):
    """A ZIP written byte by byte: members are (name bytes, data, flags, method,
    claimed uncompressed size or None); stored data unless method is 8."""
    out = b""
    central = b""
    for name, data, flags, method, claimed in members:
        packed = data if method == 0 else zlib.compress(data, 9)[2:-4]
        size = len(data) if claimed is None else claimed
        crc = zlib.crc32(data)
        header = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, 0, 0, crc, len(packed), size, len(name), 0)
        offset = len(out)
        out += header + name + packed
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, flags, method, 0, 0, crc, len(packed), size,
                               len(name), 0, 0, 0, 0, 0, offset) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(members), len(members), len(central), len(out), 0)
    with open(path, "wb") as f:
        f.write(out + central + end)


class Archives(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarvix-archive-")
        self.manual = os.path.join(self.dir, "manual")
        shutil.copytree(os.path.join(REPOSITORY, "examples", "manual"), self.manual)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def tree(self, name, files):
        """A directory of files {relative path: bytes}; its path."""
        root = self.path(name)
        for relative, data in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, relative)), exist_ok=True)
            with open(os.path.join(root, relative), "wb") as f:
                f.write(data)
        return root

    def outputs(self, dir_argument):
        """--find, --check, --print A and --export text of the manual at
        dir_argument, its paths with dir_argument/ taken out."""
        prefix = dir_argument.rstrip("/") + "/"
        found = run(["--find", "chapter", dir_argument], self.dir)
        checked = run(["--check", dir_argument], self.dir)
        printout = self.path("printout")
        printed = run(["--print", "A", dir_argument], self.dir, printout=printout)
        with open(printout, "rb") as f:
            paper = f.read()
        exported = run(["--export", "text", dir_argument], self.dir)
        return [(found.returncode, found.stdout.replace(prefix.encode(), b""), found.stderr),
                (checked.returncode, checked.stdout.replace(prefix.encode(), b""), checked.stderr),
                (printed.returncode, paper, printed.stderr),
                (exported.returncode, exported.stdout, exported.stderr)]

    def menu(self, dir_argument):
        """The menu as tmux shows it, every cell with its colours."""
        term = Tmux(self.dir)
        try:
            term.run("%s %s" % (BINARY, dir_argument))
            term.wait_for_text(MENU)
            screen = term.screen(colours=True)
            term.type("q")
            term.wait_for_text("STATUS:0:")
        finally:
            term.close()
        return screen

    def test_every_format_gives_the_manual_as_unpacked(self):
        unpacked = self.outputs("manual")
        self.assertEqual(unpacked[0][0], 0, "--find finds the word")
        menu = self.menu("manual")
        for what, suffix, make in FORMATS:
            with self.subTest(format=what):
                archive = self.path("manual" + suffix)
                make(archive, self.manual)
                self.assertEqual(self.outputs(os.path.basename(archive)), unpacked)
                self.assertEqual(self.menu(os.path.basename(archive)), menu)
                os.unlink(archive)

    def test_self_extracting_archives_read_as_their_archive(self):
        unpacked = self.outputs("manual")
        lha_level = lambda level: lambda a, s: tool("jlha", "a%d" % level, a, *files_of(s), cwd=s)
        cases = [
            ("zip behind a 40 KB program", info_zip, 40, False),
            ("zip behind a 40 KB program, adjusted by zip -A", info_zip, 40, True),
            ("lha behind a 2 KB program", lha, 2, False),
            ("lha behind a 24 KB program", lha, 24, False),
            ("lha behind a 40 KB program", lha, 40, False),
            ("lha, level 0 headers, behind a 40 KB program", lha_level(0), 40, False),
            ("lha, level 1 headers, behind a 40 KB program", lha_level(1), 40, False),
            ("lha whose header starts at the last byte searched", lha, 64 * 1024 - 1, False),
        ]
        for what, make, size, adjust in cases:
            with self.subTest(case=what):
                stub_size = size * 1024 if size < 1024 else size
                self_extracting(self.path("SETUP.EXE"), self.manual, make, stub_size, adjust)
                self.assertEqual(self.outputs("SETUP.EXE"), unpacked)
                os.unlink(self.path("SETUP.EXE"))
        with self.subTest(case="lha behind a 64 KB program"):
            self_extracting(self.path("SETUP.EXE"), self.manual, lha, 64 * 1024)
            result = run(["--check", "SETUP.EXE"], self.dir)
            self.assertEqual((result.returncode, result.stderr),
                             (1, b"tarvix-manual: SETUP.EXE: not a directory, an archive or a disk image the reader knows\n"))

    def test_paths_name_the_member_and_open_takes_them_back(self):
        seven_zip(self.path("nested.7z"), self.dir)  # the manual in nested.7z/manual
        found = run(["--find", "prints a chapter", "nested.7z"], self.dir)
        self.assertEqual(found.returncode, 0, found.stderr)
        first = found.stdout.decode().splitlines()[0]
        self.assertTrue(first.startswith("nested.7z/manual/INTRO.TXT:"), first)
        checked = run(["--check", "nested.7z/manual"], self.dir)
        self.assertEqual(checked.stdout, b"0 errors, 0 warnings, 0 notes\n")
        # What --find names, --open takes back (the manual in PATH's directory).
        where = ":".join(first.split(":")[:2])
        term = Tmux(self.dir)
        try:
            term.run("%s --open %s" % (BINARY, where))
            screen = term.wait_for_text("About this manual")
            self.assertIn("prints a chapter", "\n".join(screen.splitlines()[2:4]))
            term.keys("Escape")
            term.wait_for_text(MENU)
            term.type("q")
            term.wait_for_text("STATUS:0:")
        finally:
            term.close()

    def test_where_the_manual_sits(self):
        catalogue = b"ONE.TXT\nOne\nEND\n"
        chapter = b" the one chapter\n"
        cases = [
            ("at the root", {"MANUAL.INF": catalogue, "ONE.TXT": chapter}, "a.zip", 0, "a.zip/ONE.TXT:1: A: ", ""),
            ("in one subdirectory", {"deep/er/MANUAL.INF": catalogue, "deep/er/ONE.TXT": chapter, "x.txt": b""},
             "a.zip", 0, "a.zip/deep/er/ONE.TXT:1: A: ", ""),
            ("the root before a subdirectory", {"MANUAL.INF": catalogue, "ONE.TXT": chapter,
                                                "sub/MANUAL.INF": b"TWO.TXT\nTwo\n"},
             "a.zip", 0, "a.zip/ONE.TXT:1: A: ", ""),
            ("picked by ARCHIVE/DIRECTORY", {"a/MANUAL.INF": catalogue, "a/ONE.TXT": chapter,
                                             "b/MANUAL.INF": catalogue, "b/ONE.TXT": chapter},
             "a.zip/b", 0, "a.zip/b/ONE.TXT:1: A: ", ""),
            ("ARCHIVE/DIRECTORY by its DOS name", {"docs/MANUAL.INF": catalogue, "docs/ONE.TXT": chapter},
             "a.zip/DOCS", 0, "a.zip/docs/ONE.TXT:1: A: ", ""),
            ("none", {"readme.txt": b"hello\n"}, "a.zip", 2, "",
             "tarvix-manual: a.zip holds no MANUAL.INF\n"),
            # Two manuals: --find reads them both (the shelf's own test has the rest).
            ("two", {"a/MANUAL.INF": catalogue, "a/ONE.TXT": chapter, "b/c/manual.inf": catalogue},
             "a.zip", 2, "a.zip/a/ONE.TXT:1: A: ", "tarvix-manual: cannot access chapter: ONE.TXT\n"),
            ("ARCHIVE/DIRECTORY that is not there", {"MANUAL.INF": catalogue}, "a.zip/nope", 2, "",
             "tarvix-manual: cannot open a.zip/nope: No such file or directory\n"),
        ]
        for what, files, dir_argument, status, out, err in cases:
            with self.subTest(case=what):
                python_zip(self.path("a.zip"), self.tree("t", files))
                result = run(["--find", "one chapter", dir_argument], self.dir)
                self.assertEqual((result.returncode, result.stdout.decode(), result.stderr.decode()),
                                 (status, out + ("the one chapter\n" if out else ""), err))
                shutil.rmtree(self.path("t"))

    def test_archive_directory_through_a_link_leading_outside(self):
        root = self.tree("t", {"man/MANUAL.INF": b"ONE.TXT\nOne\n", "man/ONE.TXT": b" the one chapter\n"})
        os.symlink("../../man", os.path.join(root, "out"))
        os.symlink("/man", os.path.join(root, "absolute"))
        tar(self.path("a.tar"), root)
        for link in ("out", "absolute"):
            with self.subTest(link=link):
                result = run(["--find", "one chapter", "a.tar/" + link], self.dir)
                self.assertEqual((result.returncode, result.stdout.decode(), result.stderr.decode()),
                                 (2, "", "tarvix-manual: cannot open a.tar/%s: a link leading outside the archive\n"
                                  % link))

    def test_no_manual_on_the_screen_and_in_check(self):
        python_zip(self.path("a.zip"), self.tree("t", {"readme.txt": b"hello\n"}))
        result = run(["a.zip"], self.dir)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (1, b"\n\nCannot read manual information file\n\n",
                          b"tarvix-manual: a.zip holds no MANUAL.INF\n"))
        checked = run(["--check", "a.zip"], self.dir)
        self.assertEqual(checked.returncode, 1)
        self.assertIn(b"a.zip/MANUAL.INF: error: the catalogue cannot be opened", checked.stdout)
        self.assertTrue(checked.stdout.endswith(b"1 error, 0 warnings, 0 notes\n"), checked.stdout)

    def test_names_by_the_dos_rules_and_refusals(self):
        catalogue = (b"LOWER.TXT\nLower-case member\nSUB\\IN.TXT\nBackslashes\nLONGNAMEFILE.TEXT\nCut to 8.3\n"
                     b"../OUT.TXT\nClimbs\n/ABS.TXT\nAbsolute\nLINKOUT.TXT\nA link out\nLOOP.TXT\nA loop\n"
                     b"INSIDE.TXT\nA link inside\nEIGHT.TXT\nEight links\nNINE.TXT\nNine links\n")
        files = {"man/MANUAL.INF": catalogue, "man/lower.txt": b" x lower\n", "man/sub/in.txt": b" x in\n",
                 "man/LONGNAME.TEX": b" x cut\n", "OUT.TXT": b" x out\n", "secret.txt": b" x secret\n",
                 "man/real.txt": b" x inside\n"}
        root = self.tree("t", files)
        os.symlink("../secret.txt", os.path.join(root, "man", "LINKOUT.TXT"))
        os.symlink("LOOP2.TXT", os.path.join(root, "man", "LOOP.TXT"))
        os.symlink("LOOP.TXT", os.path.join(root, "man", "LOOP2.TXT"))
        os.symlink("sub/../real.txt", os.path.join(root, "man", "INSIDE.TXT"))
        # Chains of links: eight followed, the ninth not.
        for first, length in (("EIGHT.TXT", 8), ("NINE.TXT", 9)):
            names = [first] + ["%s%d" % (first[0], k) for k in range(1, length)] + ["real.txt"]
            for here, there in zip(names, names[1:]):
                os.symlink(there, os.path.join(root, "man", here))
        tar(self.path("a.tar"), root)
        result = run(["--find", "x", "a.tar"], self.dir)
        self.assertEqual(result.stdout.decode().splitlines(), [
            "a.tar/man/lower.txt:1: A: x lower", "a.tar/man/sub/in.txt:1: B: x in",
            "a.tar/man/LONGNAME.TEX:1: C: x cut", "a.tar/man/INSIDE.TXT:1: H: x inside",
            "a.tar/man/EIGHT.TXT:1: I: x inside"])
        self.assertEqual(result.stderr.decode().splitlines(), [
            "tarvix-manual: cannot access chapter: " + name
            for name in ("../OUT.TXT", "/ABS.TXT", "LINKOUT.TXT", "LOOP.TXT", "NINE.TXT")])
        checked = run(["--check", "a.tar"], self.dir).stdout.decode()
        for reason in ("refused: a '..' component", "refused: an absolute name",
                       "refused: a link leading outside the manual's directory",
                       "unreadable (Too many levels of symbolic links)", '"lower.txt" (case ignored)',
                       "(backslashes read as '/', case ignored)", '"LONGNAME.TEX" (cut to 8.3)'):
            self.assertIn(reason, checked)

    def test_members_that_climb_or_are_absolute_are_never_matched(self):
        raw_zip(self.path("a.zip"), [(b"MANUAL.INF", b"UP.TXT\nUp\nABS.TXT\nAbs\n", 0, 0, None),
                                     (b"../UP.TXT", b" x up\n", 0, 0, None),
                                     (b"/ABS.TXT", b" x abs\n", 0, 0, None)])
        result = run(["--find", "x", "a.zip"], self.dir)
        self.assertEqual((result.returncode, result.stdout), (2, b""))
        self.assertEqual(result.stderr.decode().splitlines(),
                         ["tarvix-manual: cannot access chapter: UP.TXT", "tarvix-manual: cannot access chapter: ABS.TXT"])

    def test_member_names_in_the_archives_charset(self):
        # 0x82 0x90: "éÉ" in code page 437, without the UTF-8 flag; the flagged
        # name is UTF-8 whatever the locale.
        raw_zip(self.path("a.zip"), [
            (b"MANUAL.INF", b"\x82\x90.TXT\nCP437\nNA\x8bVE.TXT\nUTF-8\n", 0, 0, None),
            (b"\x82\x90.TXT", b" cp437 name\n", 0, 0, None),
            ("NA\u00efVE.TXT".encode(), b" utf-8 name\n", 0x800, 0, None)])
        for locale in ("C", "C.UTF-8"):
            with self.subTest(locale=locale):
                result = run(["--find", "name", "a.zip"], self.dir, env=dict(os.environ, LC_ALL=locale))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(len(result.stdout.splitlines()), 2, result.stdout)

    def test_names_with_control_bytes(self):
        """A name is the bytes of the archive's charset whatever they hold,
        matched as on disk and shown as glyphs: ESC (a C0 code point) maps back
        to its byte, a C1 code point with no byte of its own is kept as stored."""
        utf8 = dict(os.environ, LC_ALL="C.UTF-8")
        zip_names = [
            ("ESC in a DOS name", b"E\x1bSC.TXT", 0, b"E\x1bSC.TXT", "E\u2190SC.TXT"),
            ("ESC in a UTF-8 name", "U\x1bT.TXT".encode(), 0x800, b"U\x1bT.TXT", "U\u2190T.TXT"),
            ("a C1 byte in a DOS name", b"C\x9bP.TXT", 0, b"C\x9bP.TXT", "C\u00a2P.TXT"),
            ("a C1 code point in a UTF-8 name", "K\x9b.TXT".encode(), 0x800, b"K\xc2\x9b.TXT", "K\u252c\u00a2.TXT"),
        ]
        for what, member, flags, named, shown in zip_names:
            with self.subTest(case=what):
                raw_zip(self.path("a.zip"), [(b"MANUAL.INF", named + b"\nControl\n", 0, 0, None),
                                             (member, b" x found\n", flags, 0, None)])
                result = run(["--find", "found", "a.zip"], self.dir, env=utf8)
                self.assertEqual((result.returncode, result.stdout.decode(), result.stderr.decode()),
                                 (0, "a.zip/%s:1: A: x found\n" % shown, ""))
                checked = run(["--check", "a.zip"], self.dir, env=utf8)
                self.assertEqual(checked.stdout, b"0 errors, 0 warnings, 0 notes\n")
        tar_names = [
            ("ESC in a tar name", b"T\x1bR.TXT", "T\u2190R.TXT"),
            ("ESC and a byte that is no UTF-8", b"X\x1b\x9b.TXT", "X\u2190\u00a2.TXT"),
        ]
        for what, member, shown in tar_names:
            with self.subTest(case=what):
                shutil.rmtree(self.path("t"), ignore_errors=True)
                root = self.tree("t", {"MANUAL.INF": member + b"\nControl\n"})
                with open(os.path.join(root.encode(), member), "wb") as f:
                    f.write(b" x found\n")
                tar(self.path("a.tar"), root)
                result = run(["--find", "found", "a.tar"], self.dir, env=utf8)
                self.assertEqual((result.returncode, result.stdout.decode(), result.stderr.decode()),
                                 (0, "a.tar/%s:1: A: x found\n" % shown, ""))
        with self.subTest(case="directories named with control bytes, listed as manuals"):
            catalogue = b"ONE.TXT\nOne\n"
            shutil.rmtree(self.path("t"), ignore_errors=True)
            root = self.path("t")
            for directory in (b"a\x1b[31m", b"b\x9b"):
                os.makedirs(os.path.join(root.encode(), directory))
                with open(os.path.join(root.encode(), directory, b"MANUAL.INF"), "wb") as f:
                    f.write(catalogue)
            tar(self.path("a.tar"), root)
            result = run(["--print", "A", "a.tar"], self.dir, env=utf8)
            self.assertEqual((result.returncode, result.stderr.decode()),
                             (2, "tarvix-manual: a.tar holds 2 manuals: give one of them:\n"
                                 "a.tar/a\u2190[31m\na.tar/b\u00a2\n"))

    def test_archive_directory_resolved_as_on_disk(self):
        root = self.tree("t", {"MANUAL.INF": b"ROOT.TXT\nRoot\n", "ROOT.TXT": b" the root chapter\n",
                               "ONE/MANUAL.INF": b"ONE.TXT\nOne\n", "ONE/ONE.TXT": b" the one chapter\n",
                               "TWO/X.TXT": b""})
        os.symlink("ONE", os.path.join(root, "LINK"))
        os.symlink("../ONE", os.path.join(root, "TWO", "UP"))
        tar(self.path("a.tar"), root)
        one = (0, "a.tar/ONE/ONE.TXT:1: A: the one chapter\n", "")
        at_root = (0, "a.tar/ROOT.TXT:1: A: the root chapter\n", "")
        cases = [
            ("a.tar/./ONE", one), ("a.tar/TWO/../ONE", one), ("a.tar/two/../one", one), ("a.tar/ONE/.", one),
            ("a.tar/ONE/..", at_root), ("a.tar/./ONE/../.", at_root),
            ("a.tar/LINK", one), ("a.tar/TWO/UP", one), ("a.tar/LINK/..", at_root),
            ("a.tar/../a.tar", (2, "", "tarvix-manual: cannot open a.tar/../a.tar: Not a directory\n")),
            ("a.tar/ONE/ONE.TXT/..", (2, "", "tarvix-manual: cannot open a.tar/ONE/ONE.TXT/..: Not a directory\n")),
        ]
        for dir_argument, expected in cases:
            with self.subTest(dir=dir_argument):
                result = run(["--find", "chapter", dir_argument], self.dir)
                self.assertEqual((result.returncode, result.stdout.decode(), result.stderr.decode()), expected)
        for mode in (["--check"], []):
            with self.subTest(mode=mode):
                result = run(mode + ["a.tar/../a.tar"], self.dir)
                self.assertEqual((result.returncode, result.stderr.decode()),
                                 (1, "tarvix-manual: cannot open a.tar/../a.tar: Not a directory\n"))

    def test_few_descriptors(self):
        """With descriptors for the chapters read one by one and none to spare,
        a ZIP's chapters read as they open."""
        python_zip(self.path("a.zip"), self.manual)
        everything = run(["--find", "chapter", "a.zip"], self.dir)
        self.assertEqual(everything.returncode, 0, everything.stderr)
        few = run(["--find", "chapter", "a.zip"], self.dir, limit_files=6)
        self.assertEqual((few.returncode, few.stdout, few.stderr), (0, everything.stdout, b""))

    def test_deep_member_paths(self):
        """Listing costs memory by the bytes of the list, not by the square of
        a path's depth; a path over 4,096 bytes or 128 components is not read,
        the rest of the archive is."""
        def deep_tgz(members):
            with tarfile.open(self.path("deep.tgz"), "w:gz", format=tarfile.PAX_FORMAT) as t:
                for name, data in members:
                    info = tarfile.TarInfo(name)
                    info.size = len(data)
                    t.addfile(info, io.BytesIO(data))
        chapter = b" the one chapter\n"
        with self.subTest(case="deep members the catalogue does not name"):
            deep_tgz([("MANUAL.INF", b"ONE.TXT\nOne\n"), ("ONE.TXT", chapter)] +
                     [("a/" * 20000 + "X%d.TXT" % k, b" x\n") for k in range(4)])
            self.assertLess(os.path.getsize(self.path("deep.tgz")), 2048)
            result = run(["--find", "chapter", "deep.tgz"], self.dir, limit_memory=512 * MB)
            self.assertEqual((result.returncode, result.stdout.decode(), result.stderr.decode()),
                             (0, "deep.tgz/ONE.TXT:1: A: the one chapter\n", ""))
            checked = run(["--check", "deep.tgz"], self.dir, limit_memory=512 * MB)
            self.assertEqual(checked.stdout.decode(),
                             "deep.tgz: note: 4 members cannot be read: name too long\n0 errors, 0 warnings, 1 note\n")
        # A catalogue names at most 48 characters: the manual's own directory
        # is what makes its paths long.
        components = "d/" * 127
        wide = ("D" * 39 + "/") * 100 + "E" * 83 + "/"
        cases = [
            ("128 components", components, "ONE.TXT", True),
            ("129 components", components, "SUB/TWO.TXT", False),
            ("4,096 bytes", wide, "ABCDEFGH.TXT", True),
            ("4,097 bytes", wide, "ABCDEFGHI.TXT", False),
        ]
        for what, directory, named, readable in cases:
            with self.subTest(case=what):
                member = directory + named
                self.assertEqual(len(member.encode()) <= 4096 and member.count("/") < 128, readable)
                deep_tgz([(directory + "MANUAL.INF", (named + "\nDeep\n").encode()), (member, chapter)])
                result = run(["--find", "chapter", "deep.tgz"], self.dir, limit_memory=512 * MB)
                expected = ((0, "deep.tgz/%s:1: A: the one chapter\n" % member, "") if readable else
                            (2, "", "tarvix-manual: cannot access chapter: %s: name too long\n" % named))
                self.assertEqual((result.returncode, result.stdout.decode(), result.stderr.decode()), expected)
                # Named by the catalogue, it is that chapter's error, not a note as well.
                checked = run(["--check", "deep.tgz"], self.dir, limit_memory=512 * MB)
                self.assertTrue(checked.stdout.decode().endswith(
                    "0 errors, 0 warnings, 0 notes\n" if readable else "1 error, 0 warnings, 0 notes\n"), checked.stdout)

    def test_tar_hard_links(self):
        root = self.tree("t", {"MANUAL.INF": b"A.TXT\nA\nB.TXT\nB\n", "A.TXT": b" shared text\n"})
        os.link(os.path.join(root, "A.TXT"), os.path.join(root, "B.TXT"))
        tar(self.path("a.tar.gz"), root, "gzip")
        result = run(["--find", "shared", "a.tar.gz"], self.dir)
        self.assertEqual(result.stdout.decode().splitlines(),
                         ["a.tar.gz/A.TXT:1: A: shared text", "a.tar.gz/B.TXT:1: B: shared text"])

    def limits_manual(self, big_name, big_data):
        return {"MANUAL.INF": ("SMALL.TXT\nSmall\n%s\nBig\nAFTER.TXT\nAfter\n" % big_name).encode(),
                "SMALL.TXT": b" small chapter\n", big_name: big_data, "AFTER.TXT": b" after chapter\n"}

    def assert_only_big_refused(self, archive, reason):
        """--find with memory capped: the big chapter refused for reason, the others found."""
        result = run(["--find", "chapter", archive], self.dir, limit_memory=1024 * MB)
        self.assertEqual(result.stderr.decode(), "tarvix-manual: cannot access chapter: BIG.TXT: %s\n" % reason)
        self.assertEqual([line.split(":")[0] for line in result.stdout.decode().splitlines()],
                         [archive + "/SMALL.TXT", archive + "/AFTER.TXT"])
        self.assertEqual(result.returncode, 2)

    def test_limits_and_damage(self):
        zeros = bytes(300 * MB)
        tree = self.tree("bomb", self.limits_manual("BIG.TXT", zeros))
        with zipfile.ZipFile(self.path("deflated.zip"), "w", zipfile.ZIP_DEFLATED) as z:
            for name in ("MANUAL.INF", "SMALL.TXT", "BIG.TXT", "AFTER.TXT"):
                z.write(os.path.join(tree, name), name)
        with zipfile.ZipFile(self.path("bzip2.zip"), "w", zipfile.ZIP_BZIP2) as z:
            for name in ("MANUAL.INF", "SMALL.TXT", "BIG.TXT", "AFTER.TXT"):
                z.write(os.path.join(tree, name), name)
        shutil.rmtree(tree)
        with self.subTest(case="a member over 256 MB"):
            self.assert_only_big_refused("deflated.zip", "too large")
        with self.subTest(case="a member unpacking a thousand times its size"):
            self.assert_only_big_refused("bzip2.zip", "expands too far")
        with self.subTest(case="headers that say the member is small"):
            with zipfile.ZipFile(self.path("deflated.zip")) as z:
                info = z.getinfo("BIG.TXT")
            data = bytearray(open(self.path("deflated.zip"), "rb").read())
            # The sizes in the local and the central header both claim 10 bytes.
            for at in (info.header_offset + 22, data.rfind(b"BIG.TXT") - 46 + 24):
                data[at:at + 4] = struct.pack("<I", 10)
            with open(self.path("lying.zip"), "wb") as f:
                f.write(data)
            result = run(["--find", "chapter", "lying.zip"], self.dir, limit_memory=1024 * MB)
            self.assertRegex(result.stderr.decode(), r"^tarvix-manual: cannot access chapter: BIG.TXT: .+\n$")
            self.assertEqual(len(result.stdout.splitlines()), 2)
        with self.subTest(case="a header that says the member is huge"):
            raw_zip(self.path("huge.zip"), [
                (b"MANUAL.INF", b"SMALL.TXT\nSmall\nBIG.TXT\nBig\nAFTER.TXT\nAfter\n", 0, 0, None),
                (b"SMALL.TXT", b" small chapter\n", 0, 8, None), (b"BIG.TXT", b" big\n", 0, 8, 0xFFFFFFF0),
                (b"AFTER.TXT", b" after chapter\n", 0, 8, None)])
            result = run(["--find", "chapter", "huge.zip"], self.dir, limit_memory=256 * MB)
            self.assertEqual(len(result.stdout.splitlines()), 2, result.stderr)
            self.assertNotIn(b"out of memory", result.stderr)

    def test_a_solid_7z_reads_the_members_it_passes(self):
        """What libarchive unpacks to pass earlier members of a solid block is
        counted, so a 7z is refused where the same content as .tar.xz is; and a
        member passed whose size is a multiple of 64 KB does not cut the block."""
        words = " ".join("w%d" % (i * 7919 % 1000) for i in range(20000)).encode()
        cases = [
            ("a compressible member before the catalogue",
             {"000BIG.TXT": bytes(32 * MB + 1), "MANUAL.INF": b"ZZZ.TXT\nAfter\n", "ZZZ.TXT": b" after chapter\n"},
             ["000BIG.TXT", "MANUAL.INF", "ZZZ.TXT"],
             (2, "", "tarvix-manual: cannot read a.7z/MANUAL.INF: expands too far\n"),
             (2, "", "tarvix-manual: cannot read a.tar.xz: expands too far\n")),
            ("a member of 65,536 bytes passed on the way",
             {"A.TXT": words[:65535] + b"\n", "B.TXT": b" the chapter after\n", "MANUAL.INF": b"B.TXT\nB\n"},
             ["A.TXT", "B.TXT", "MANUAL.INF"],
             (0, "a.7z/B.TXT:1: A: the chapter after\n", ""),
             (0, "a.tar.xz/B.TXT:1: A: the chapter after\n", "")),
        ]
        for what, files, order, seven, xz in cases:
            with self.subTest(case=what):
                root = self.tree("t", files)
                tool("7z", "a", "-bd", "-y", "-t7z", "-ms=on", self.path("a.7z"), *order, cwd=root)
                tool("tar", "-c", "--xz", "-f", self.path("a.tar.xz"), *order, cwd=root)
                for archive, expected in (("a.7z", seven), ("a.tar.xz", xz)):
                    result = run(["--find", "chapter", archive], self.dir, limit_memory=1024 * MB)
                    self.assertEqual((result.returncode, result.stdout.decode(), result.stderr.decode()), expected)
                if xz[0] == 0:
                    checked = run(["--check", "a.7z"], self.dir)
                    self.assertEqual(checked.stdout, b"0 errors, 0 warnings, 0 notes\n")
                shutil.rmtree(root)
                os.unlink(self.path("a.7z"))
                os.unlink(self.path("a.tar.xz"))

    def test_encrypted_damaged_and_truncated(self):
        tree = self.tree("t", self.limits_manual("BIG.TXT", b" the secret chapter\n" * 100))
        tool("7z", "a", "-bd", "-tzip", self.path("encrypted.zip"), "MANUAL.INF", "SMALL.TXT", "AFTER.TXT", cwd=tree)
        tool("7z", "a", "-bd", "-tzip", "-psecret", self.path("encrypted.zip"), "BIG.TXT", cwd=tree)
        with self.subTest(case="an encrypted member"):
            self.assert_only_big_refused("encrypted.zip", "encrypted")
        with self.subTest(case="an encrypted member on the screen"):
            # The viewer's failure message for it, then the next chapter reads as usual.
            term = Tmux(self.dir)
            try:
                term.run("%s encrypted.zip" % BINARY)
                term.wait_for_text(MENU)
                term.type("b")
                term.wait_for_text("Cannot access chapter.")
                term.type(" ")
                term.wait_for_text(MENU)
                term.type("c")
                term.wait_for_text("after chapter")
                term.keys("Escape")
                term.wait_for_text(MENU)
                term.type("q")
                term.wait_for_text("STATUS:0:")
            finally:
                term.close()
        python_zip(self.path("damaged.zip"), tree)
        with zipfile.ZipFile(self.path("damaged.zip")) as z:
            info = z.getinfo("BIG.TXT")
        data = bytearray(open(self.path("damaged.zip"), "rb").read())
        start = info.header_offset + 30 + len(b"BIG.TXT")
        for at in range(start + 2, start + 12):
            data[at] ^= 0x55
        with open(self.path("damaged.zip"), "wb") as f:
            f.write(data)
        with self.subTest(case="a damaged member"):
            result = run(["--find", "chapter", "damaged.zip"], self.dir)
            self.assertRegex(result.stderr.decode(), r"^tarvix-manual: cannot access chapter: BIG.TXT: \S.*\n$")
            self.assertEqual(len(result.stdout.splitlines()), 2)
        python_zip(self.path("whole.zip"), tree)
        tar(self.path("whole.tar.xz"), tree, "xz")
        cases = [("a truncated zip", "whole.zip", 400), ("a truncated tar.xz", "whole.tar.xz", 200)]
        for what, name, keep in cases:
            with self.subTest(case=what):
                with open(self.path(name), "rb") as f:
                    head = f.read()[:keep]
                with open(self.path("cut"), "wb") as f:
                    f.write(head)
                for mode, status in ((["--find", "x"], 2), (["--check"], 1), ([], 1)):
                    result = run(mode + ["cut"], self.dir)
                    self.assertEqual(result.returncode, status)
                    self.assertRegex(result.stderr.decode(), r"^tarvix-manual: cannot read cut: \S.*\n$")

    def test_nothing_is_left_on_disk(self):
        tar(self.path("a.tar.gz"), self.manual, "gzip")
        scratch = self.path("tmp")
        os.mkdir(scratch)
        result = run(["--find", "chapter", "a.tar.gz"], self.dir, env=dict(os.environ, TMPDIR=scratch))
        self.assertEqual(result.returncode, 0)
        self.assertEqual(os.listdir(scratch), [])
        self.assertEqual(sorted(os.listdir(self.dir)), ["a.tar.gz", "manual", "tmp"])


class Module(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarvix-archive-module-")
        self.module = os.path.join(os.path.dirname(BINARY), MODULE_NAME)
        python_zip(os.path.join(self.dir, "a.zip"), os.path.join(REPOSITORY, "examples", "manual"))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_the_module_is_loaded_for_an_archive_and_only_then(self):
        env = dict(os.environ, LD_DEBUG="files")
        manual = os.path.join(REPOSITORY, "examples", "manual")
        for dir_argument, loads in ((manual, False), ("a.zip", True)):
            with self.subTest(dir=dir_argument):
                result = run(["--find", "chapter", dir_argument], self.dir, env=env)
                self.assertEqual(result.returncode, 0)
                # The module is loaded through its descriptor: the libraries it brings show it.
                self.assertEqual(b"libarchive.so" in result.stderr, loads)
                self.assertEqual(b"libarchive" in result.stderr, loads)

    def test_the_screen_on_a_directory_maps_nothing_of_it(self):
        term = Tmux(self.dir)
        try:
            term.run("%s %s" % (BINARY, os.path.join(REPOSITORY, "examples", "manual")))
            term.wait_for_text(MENU)
            pid = subprocess.run(["pgrep", "-n", "-f", "^%s " % BINARY], capture_output=True,
                                 text=True).stdout.split()
            self.assertTrue(pid, "the reader runs")
            with open("/proc/%s/maps" % pid[0]) as f:
                maps = f.read()
            self.assertNotIn(MODULE_NAME, maps)
            self.assertNotIn("libarchive", maps)
            term.type("q")
            term.wait_for_text("STATUS:0:")
        finally:
            term.close()

    def test_a_module_that_cannot_be_loaded(self):
        bin_dir = os.path.join(self.dir, "bin")
        os.makedirs(bin_dir)
        program = os.path.join(bin_dir, "tarvix-manual")
        shutil.copy(BINARY, program)
        beside = os.path.join(bin_dir, MODULE_NAME)
        cases = [
            ("no module", None, "archive support not available: %s not found in %s, %s/../lib/%s/tarvix-manual or "
             "%s/../lib/tarvix-manual" % (MODULE_NAME, bin_dir, bin_dir, multiarch(), bin_dir)),
            ("not a shared object", b"not a module\n", "archive support not available: damaged module"),
            ("a module of another version", OLD_MODULE,
             "archive support not available: %s is of ABI 0, not " % beside),
        ]
        for what, content, reason in cases:
            with self.subTest(case=what):
                if isinstance(content, bytes):
                    with open(beside, "wb") as f:
                        f.write(content)
                elif content is not None:
                    source = os.path.join(self.dir, "old.c")
                    with open(source, "w") as f:
                        f.write(content)
                    subprocess.run(["cc", "-shared", "-fPIC", "-o", beside, source], check=True)
                for mode, status in ((["--find", "x"], 2), (["--check"], 1), ([], 1)):
                    result = subprocess.run([program, *mode, "a.zip"], cwd=self.dir, capture_output=True, text=True,
                                            stdin=subprocess.DEVNULL)
                    self.assertEqual(result.returncode, status)
                    self.assertTrue(result.stderr.startswith("tarvix-manual: cannot read a.zip: " + reason),
                                    result.stderr)
                if os.path.exists(beside):
                    os.unlink(beside)

    def test_the_module_is_found_where_it_is_installed(self):
        for where in (("lib", multiarch(), "tarvix-manual"), ("lib", "tarvix-manual")):
            with self.subTest(where=where):
                program = os.path.join(self.dir, "bin", "tarvix-manual")
                os.makedirs(os.path.dirname(program))
                shutil.copy(BINARY, program)
                os.makedirs(os.path.join(self.dir, *where))
                shutil.copy(self.module, os.path.join(self.dir, *where, MODULE_NAME))
                result = subprocess.run([program, "--find", "chapter", "a.zip"], cwd=self.dir, capture_output=True)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                shutil.rmtree(os.path.join(self.dir, "bin"))
                shutil.rmtree(os.path.join(self.dir, "lib"))


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv[1])
    REPOSITORY = os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
