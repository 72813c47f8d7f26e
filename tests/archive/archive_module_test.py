#!/usr/bin/env python3
"""The archive module's limits, driven through its C entry point as the
program drives it, with limits small enough for archives a test can make:
every byte the module unpacks counts, those it unpacks only to pass earlier
members included, and so do the names a listing gives.

Usage: archive_module_test.py MODULE
"""
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

MODULE = None
MB = 1 << 20

ARCHIVE_LIST, ARCHIVE_EXTRACT, ARCHIVE_CLOSE = 1, 2, 3
DONE, TOO_LARGE = 0, 2

READ = ctypes.CFUNCTYPE(ctypes.c_longlong, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
SEEK = ctypes.CFUNCTYPE(ctypes.c_longlong, ctypes.c_void_p, ctypes.c_longlong, ctypes.c_int)
SKIP = ctypes.CFUNCTYPE(ctypes.c_longlong, ctypes.c_void_p, ctypes.c_longlong)


class Member(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("link", ctypes.c_char_p), ("type", ctypes.c_int),
                ("encrypted", ctypes.c_int)]


ADD = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(Member))
WRITE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)


class Source(ctypes.Structure):
    _fields_ = [("context", ctypes.c_void_p), ("read", READ), ("seek", SEEK), ("skip", SKIP)]


class Listing(ctypes.Structure):
    _fields_ = [("context", ctypes.c_void_p), ("add", ADD)]


class Output(ctypes.Structure):
    _fields_ = [("context", ctypes.c_void_p), ("write", WRITE)]


class Request(ctypes.Structure):
    _fields_ = [("abi_version", ctypes.c_int), ("reason", ctypes.c_char * 512), ("operation", ctypes.c_int),
                ("source", Source), ("listing", Listing), ("member", ctypes.c_size_t), ("output", Output),
                ("member_limit", ctypes.c_ulonglong), ("total_limit", ctypes.c_ulonglong),
                ("ratio_after", ctypes.c_ulonglong), ("ratio", ctypes.c_ulonglong)]


class Run:
    """One archive file handed to the module as the program hands it."""

    def __init__(self, module, path):
        self.module = module
        self.file = open(path, "rb")
        self.size = os.path.getsize(path)
        self.names = []
        self.out = bytearray()

        def read(_, buffer, size):
            data = self.file.read(size)
            ctypes.memmove(buffer, data, len(data))
            return len(data)

        def seek(_, offset, whence):
            return self.file.seek(offset, whence)

        def skip(_, count):
            at = self.file.tell()
            passed = max(0, min(count, self.size - at))
            self.file.seek(passed, os.SEEK_CUR)
            return passed

        def add(_, member):
            self.names.append(member.contents.name)
            return 1

        def write(_, data, count):
            self.out += ctypes.string_at(data, count)
            return 1

        # Kept: the module calls them while it runs.
        self.callbacks = (READ(read), SEEK(seek), SKIP(skip), ADD(add), WRITE(write))

    def request(self, operation, member=0, total_limit=2048 * MB):
        q = Request()
        q.abi_version = self.module.tarvix_archive_module_abi_version()
        q.operation = operation
        q.source = Source(None, *self.callbacks[:3])
        q.listing = Listing(None, self.callbacks[3])
        q.member = member
        q.output = Output(None, self.callbacks[4])
        q.member_limit = 256 * MB
        q.total_limit = total_limit
        # The ratio is left out of these cases: only the bytes in all count.
        q.ratio_after = 1 << 62
        q.ratio = 1 << 40
        outcome = self.module.tarvix_archive_run(ctypes.byref(q))
        return outcome, q.reason.decode()

    def close(self):
        self.request(ARCHIVE_CLOSE)
        self.file.close()


def tool(*args, cwd):
    subprocess.run(list(args), cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Limits(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarvix-archive-module-")
        self.module = ctypes.CDLL(MODULE)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def archive(self, make, files):
        """An archive made by make (its path, the names in order) of files {name: bytes}."""
        source = os.path.join(self.dir, "source")
        os.makedirs(source, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(source, name), "wb") as f:
                f.write(data)
        path = os.path.join(self.dir, "archive")
        if os.path.exists(path):
            os.unlink(path)
        make(path, list(files), source)
        shutil.rmtree(source)
        return path

    def test_members_passed_on_the_way_count(self):
        """24 MB of zeros (and a byte) before the catalogue, 16 MB in all allowed: the
        catalogue is refused wherever the zeros are unpacked to reach it."""
        files = {"0ZEROS.TXT": bytes(24 * MB + 1), "MANUAL.INF": b"A.TXT\nA\n"}
        makers = [
            ("solid 7-zip", lambda a, names, s: tool("7z", "a", "-bd", "-t7z", "-ms=on", a + ".7z", *names, cwd=s)
             or os.rename(a + ".7z", a)),
            ("cab, MSZIP", lambda a, names, s: tool("gcab", "-c", "-z", a, *names, cwd=s)),
        ]
        for what, make in makers:
            with self.subTest(archive=what):
                run = Run(self.module, self.archive(make, files))
                self.assertEqual(run.request(ARCHIVE_LIST), (DONE, ""))
                self.assertEqual([name.decode() for name in run.names], ["0ZEROS.TXT", "MANUAL.INF"])
                self.assertEqual(run.request(ARCHIVE_EXTRACT, member=1, total_limit=16 * MB)[0], TOO_LARGE)
                self.assertEqual(run.request(ARCHIVE_EXTRACT, member=1, total_limit=32 * MB), (DONE, ""))
                self.assertEqual(bytes(run.out), b"A.TXT\nA\n")
                run.close()

    def test_the_names_a_listing_gives_count(self):
        """100 members of 200-byte names: 20,000 bytes of names."""
        names = ["%03d" % k + "N" * 193 + ".TXT" for k in range(100)]
        path = self.archive(lambda a, ns, s: tool("zip", "-q", "-0", a + ".zip", *ns, cwd=s) or os.rename(a + ".zip", a),
                            {name: b"" for name in names})
        for limit, outcome in ((19000, TOO_LARGE), (21000, DONE)):
            with self.subTest(total_limit=limit):
                run = Run(self.module, path)
                self.assertEqual(run.request(ARCHIVE_LIST, total_limit=limit)[0], outcome)
                run.close()


if __name__ == "__main__":
    MODULE = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
