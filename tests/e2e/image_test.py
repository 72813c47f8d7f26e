#!/usr/bin/env python3
"""Manuals on disk images, run as a user runs the program: each image is
made at test time by the tools that make such images (mkfs.fat, mtools'
mcopy, mmd and mdel, sfdisk on a sparse file, qemu-img), without loop
devices or root, and what the program makes of it is held against what it
makes of the same manual unpacked.

Usage: image_test.py BINARY REPOSITORY
"""
import os
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_test import Tmux  # noqa: E402

BINARY = None
REPOSITORY = None
MENU = "Print entire manual"
MB = 1 << 20
TOOLS_PATH = "/usr/sbin:/sbin:" + os.environ.get("PATH", "")


def run(args, cwd, limit_memory=None, printout=None, env=None):
    """The program's result; fd 4 on printout when given; address space capped at limit_memory bytes."""
    def prepare():
        if limit_memory is not None:
            resource.setrlimit(resource.RLIMIT_AS, (limit_memory, limit_memory))
        if printout is not None:
            fd = os.open(printout, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            os.dup2(fd, 4)
    return subprocess.run([BINARY, *args], cwd=cwd, capture_output=True, stdin=subprocess.DEVNULL,
                          preexec_fn=prepare, env=env, close_fds=printout is None, timeout=60)


def shell(command, cwd):
    """Runs the image tools; mtools checks no geometry (images of any size)."""
    env = dict(os.environ, PATH=TOOLS_PATH, MTOOLS_SKIP_CHECK="1")
    result = subprocess.run(command, shell=True, cwd=cwd, env=env, capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError("%s failed: %s" % (command, result.stderr))


def copy_in(image, source, target="::", cwd=None):
    """Every file of the directory source into the image's directory target (mcopy)."""
    names = " ".join("'%s'" % os.path.join(source, name) for name in sorted(os.listdir(source)))
    shell("mcopy -i %s %s '%s'" % (image, names, target), cwd)


class Images(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarvix-image-")
        self.manual = os.path.join(self.dir, "manual")
        shutil.copytree(os.path.join(REPOSITORY, "examples", "manual"), self.manual)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def floppy(self, name="floppy.img", fat="12", size_kb=1440, extra=""):
        shell("mkfs.fat -C -F %s %s %s %d" % (fat, extra, name, size_kb), self.dir)
        copy_in(name, self.manual, cwd=self.dir)
        return name

    def outputs(self, dir_argument, prefix):
        """--find, --check, --print A and --export text of the manual at
        dir_argument, the paths' prefix taken out."""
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

    def test_every_image_gives_the_manual_as_unpacked(self):
        unpacked = self.outputs("manual", "manual/")
        self.assertEqual(unpacked[0][0], 0, "--find finds the word")
        menu = self.menu("manual")

        def partitioned():
            shell("truncate -s 16M disk.img && printf 'label: dos\\nstart=2048, size=4096, type=6\\n"
                  "start=8192, type=5\\nstart=10240, size=4096, type=6\\nstart=16384, size=8192, type=e\\n' "
                  "| sfdisk -q disk.img && mkfs.fat --offset 2048 -F 12 disk.img 2048 && "
                  "mkfs.fat --offset 10240 -F 12 disk.img 2048 && mkfs.fat --offset 16384 -s 1 -F 16 disk.img 4096 "
                  "&& mmd -i disk.img@@8388608 ::TARVIX", self.dir)
            copy_in("disk.img@@8388608", self.manual, "::TARVIX", self.dir)
            return "disk.img", "disk.img/PARTITION-6/TARVIX/"

        def vhd():
            self.floppy("raw.img")
            shell("qemu-img convert -f raw -O vpc -o subformat=fixed raw.img disk.vhd", self.dir)
            return "disk.vhd", "disk.vhd/"

        def fat32():
            shell("truncate -s 33M big.img && mkfs.fat -F 32 big.img && mmd -i big.img ::DOCS", self.dir)
            copy_in("big.img", self.manual, "::DOCS", self.dir)
            return "big.img", "big.img/DOCS/"

        builds = [
            ("a 1.44 MB floppy", lambda: (self.floppy(), "floppy.img/")),
            ("a 360 KB floppy", lambda: (self.floppy("small.img", "12", 360), "small.img/")),
            ("a FAT16 volume of 2,048-byte sectors",
             lambda: (self.floppy("big.img", "16", 32768, "-S 2048 -s 1 -r 512"), "big.img/")),
            ("FAT32 in 33 MB", fat32),
            ("the fifth and sixth partitions of a disk, the manual on the sixth", partitioned),
            ("a fixed VHD", vhd),
        ]
        for what, build in builds:
            with self.subTest(image=what):
                argument, prefix = build()
                self.assertEqual(self.outputs(argument, prefix), unpacked)
                self.assertEqual(self.menu(argument), menu)
                for name in os.listdir(self.dir):
                    if name not in ("manual", "printout"):
                        os.unlink(self.path(name))

    def test_paths_name_the_member_and_open_takes_them_back(self):
        self.floppy("disk.img")
        found = run(["--find", "prints a chapter", "disk.img"], self.dir)
        self.assertEqual(found.returncode, 0, found.stderr)
        first = found.stdout.decode().splitlines()[0]
        self.assertTrue(first.startswith("disk.img/INTRO.TXT:"), first)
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

    def test_partitions_are_named_and_picked(self):
        shell("truncate -s 8M disk.img && printf 'label: dos\\nstart=2048, size=4096, type=1\\n"
              "start=6144, size=4096, type=6\\n' | sfdisk -q disk.img && "
              "mkfs.fat --offset 2048 -F 12 disk.img 2048 && mkfs.fat --offset 6144 -F 12 disk.img 2048", self.dir)
        copy_in("disk.img@@1048576", self.manual, cwd=self.dir)
        copy_in("disk.img@@3145728", self.manual, cwd=self.dir)
        several = run(["--find", "chapter", "disk.img"], self.dir)
        self.assertEqual((several.returncode, several.stderr.decode()),
                         (2, "tarvix-manual: disk.img holds several manuals:\n"
                             "disk.img/PARTITION-1\ndisk.img/PARTITION-2\n"))
        picked = run(["--find", "prints a chapter", "disk.img/PARTITION-2"], self.dir)
        self.assertEqual(picked.returncode, 0, picked.stderr)
        self.assertTrue(picked.stdout.decode().startswith("disk.img/PARTITION-2/INTRO.TXT:"), picked.stdout)

    def test_dos_names_on_the_disk(self):
        chapters = {"getting started.txt": b" the long name\n", "CHAP2.TXT": b" the short name\n",
                    "lower.txt": b" a lower-case name\n"}
        catalogue = b"GETTIN~1.TXT\nBy its alias\nGetting Started.txt\nBy its long name\nCHAP2.TXT\nShort\n" \
                    b"LOWER.TXT\nLower\n"
        os.makedirs(self.path("t"))
        for name, data in chapters.items():
            with open(self.path("t", name), "wb") as f:
                f.write(data)
        with open(self.path("t", "MANUAL.INF"), "wb") as f:
            f.write(catalogue)
        shell("mkfs.fat -C -F 12 d.img 720", self.dir)
        copy_in("d.img", self.path("t"), cwd=self.dir)
        result = run(["--find", "name", "d.img"], self.dir)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout.decode().splitlines(), [
            "d.img/GETTIN~1.TXT:1: A: the long name", "d.img/getting started.txt:1: B: the long name",
            "d.img/CHAP2.TXT:1: C: the short name", "d.img/LOWER.TXT:1: D: a lower-case name"])

    def test_a_deleted_catalogue_is_not_found(self):
        self.floppy("d.img")
        shell("mdel -i d.img ::MANUAL.INF", self.dir)
        result = run(["--find", "chapter", "d.img"], self.dir)
        self.assertEqual((result.returncode, result.stderr),
                         (2, b"tarvix-manual: d.img holds no MANUAL.INF\n"))

    def test_damage(self):
        """Hand-broken images: the volume's damage ends the run with its
        reason, a chapter's chain only that chapter; each within bounded
        memory."""
        self.floppy("intact.img")
        with open(self.path("intact.img"), "rb") as f:
            intact = f.read()
        intro = intact.find(b"INTRO   TXT")
        intro_cluster = struct.unpack_from("<H", intact, intro + 26)[0]

        def fat12(data, cluster, value):
            for fat in (512, 512 + 9 * 512):
                at = fat + cluster * 3 // 2
                pair = struct.unpack_from("<H", data, at)[0]
                pair = (pair & 0x000F) | (value << 4) if cluster & 1 else (pair & 0xF000) | value
                struct.pack_into("<H", data, at, pair)

        volume_cases = [
            ("bad sector size", lambda d: struct.pack_into("<H", d, 11, 300)),
            ("bad cluster size", lambda d: d.__setitem__(13, 0)),
            ("FAT past the image", lambda d: struct.pack_into("<H", d, 14, 0xF000)),
            ("root past the image", lambda d: struct.pack_into("<H", d, 17, 0xFFF0)),
        ]
        for reason, breaks in volume_cases:
            with self.subTest(damage=reason):
                data = bytearray(intact)
                breaks(data)
                with open(self.path("broken.img"), "wb") as f:
                    f.write(data)
                for args, status in ((["--find", "x"], 2), (["--check"], 1), (["--print", "A"], 1)):
                    result = run(args + ["broken.img"], self.dir, limit_memory=512 * MB)
                    self.assertEqual((result.returncode, result.stderr.decode()),
                                     (status, "tarvix-manual: cannot read broken.img: damaged FAT volume: %s\n"
                                      % reason))
        chain_cases = [
            ("loops", lambda d: fat12(d, intro_cluster, intro_cluster)),
            ("cluster out of range", lambda d: struct.pack_into("<H", d, intro + 26, 4000)),
            ("too long", lambda d: struct.pack_into("<I", d, intro + 28, 10)),
        ]
        for reason, breaks in chain_cases:
            with self.subTest(damage=reason):
                data = bytearray(intact)
                breaks(data)
                with open(self.path("broken.img"), "wb") as f:
                    f.write(data)
                result = run(["--find", "chapter", "broken.img"], self.dir, limit_memory=512 * MB)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr.decode(),
                                 "tarvix-manual: cannot access chapter: INTRO.TXT: damaged FAT chain: %s\n" % reason)
                self.assertIn(b"broken.img/START.TXT:", result.stdout)

    def test_images_inside_archives(self):
        self.floppy("DISK1.IMG")
        shell("mkfs.fat -C -F 12 DISK2.IMG 1440 && mcopy -i DISK2.IMG manual/READING.TXT ::", self.dir)
        with zipfile.ZipFile(self.path("tarvix21.zip"), "w", zipfile.ZIP_DEFLATED) as z:
            z.write(self.path("DISK1.IMG"), "DISK1.IMG")
            z.write(self.path("DISK2.IMG"), "DISK2.IMG")
        unpacked = self.outputs("manual", "manual/")
        with self.subTest(case="the manual on the first of two floppies in a ZIP"):
            self.assertEqual(self.outputs("tarvix21.zip", "tarvix21.zip/DISK1.IMG/"), unpacked)
            self.assertEqual(self.outputs("tarvix21.zip/DISK1.IMG", "tarvix21.zip/DISK1.IMG/"), unpacked)
            self.assertEqual(self.menu("tarvix21.zip"), self.menu("manual"))
        with self.subTest(case="an image in a ZIP in an ISO"):
            os.makedirs(self.path("cd", "MANUALS"))
            shutil.copy(self.path("tarvix21.zip"), self.path("cd", "MANUALS", "TOOLS.ZIP"))
            shell("xorriso -as mkisofs -quiet -J -R -o cd.iso cd", self.dir)
            self.assertEqual(self.outputs("cd.iso/MANUALS/TOOLS.ZIP/DISK1.IMG", "cd.iso/MANUALS/TOOLS.ZIP/DISK1.IMG/"),
                             unpacked)
        with self.subTest(case="an image past the ZIP's limits"):
            with zipfile.ZipFile(self.path("bomb.zip"), "w", zipfile.ZIP_DEFLATED) as z:
                with z.open("BOMB.IMG", "w", force_zip64=True) as member:
                    member.write(bytes(512) * 2880)
                    for _ in range(300):
                        member.write(bytes(MB))
            entered = run(["--find", "chapter", "bomb.zip/BOMB.IMG"], self.dir, limit_memory=1024 * MB)
            self.assertEqual((entered.returncode, entered.stderr.decode()),
                             (2, "tarvix-manual: cannot read bomb.zip/BOMB.IMG: too large\n"))
            probed = run(["--find", "chapter", "bomb.zip"], self.dir, limit_memory=1024 * MB)
            self.assertEqual((probed.returncode, probed.stderr.decode()),
                             (2, "tarvix-manual: bomb.zip holds no MANUAL.INF\n"))
        with self.subTest(case="four deep"):
            with zipfile.ZipFile(self.path("inner.zip"), "w", zipfile.ZIP_DEFLATED) as z:
                z.write(self.path("DISK1.IMG"), "DISK1.IMG")
            shell("mkfs.fat -C -F 12 MID.IMG 1440 && mcopy -i MID.IMG inner.zip ::INNER.ZIP", self.dir)
            with zipfile.ZipFile(self.path("outer.zip"), "w") as z:
                z.write(self.path("MID.IMG"), "MID.IMG")
            result = run(["--find", "chapter", "outer.zip/MID.IMG/INNER.ZIP/DISK1.IMG"], self.dir)
            self.assertEqual((result.returncode, result.stderr.decode()),
                             (2, "tarvix-manual: cannot read outer.zip/MID.IMG/INNER.ZIP/DISK1.IMG: nested too deeply\n"))
            three = run(["--find", "chapter", "outer.zip/MID.IMG/INNER.ZIP"], self.dir)
            self.assertEqual(three.returncode, 2)
            self.assertIn(b"holds no MANUAL.INF", three.stderr)


if __name__ == "__main__":
    BINARY, REPOSITORY = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
