#!/usr/bin/env python3
"""The PDF renderer as a module of its own: what the program is linked with,
and where and how it finds tarvix-manual-pdf.so, run as a user runs it.

Usage: pdf_module_test.py BINARY MANUAL
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_test import Tmux  # noqa: E402

BINARY = None
MANUAL = None
MODULE_NAME = "tarvix-manual-pdf.so"
# Where make install puts it from bin/: the architecture's directory of modules.
MULTIARCH = subprocess.run(["gcc", "-print-multiarch"], capture_output=True, text=True).stdout.strip() \
    if shutil.which("gcc") else ""
INSTALLED = ("lib", MULTIARCH, "tarvix-manual") if MULTIARCH else ("lib", "tarvix-manual")
# The terminal library and the C library; nothing of the renderer.
PROGRAM_LIBRARIES = {"libncursesw.so.6", "libtinfo.so.6", "libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2"}
OLD_MODULE = """
int tarvix_pdf_module_abi_version(void) { return 1; }
int tarvix_pdf_render(const void* request) { (void)request; return 1; }
"""


def needed(binary):
    return set(re.findall(r"\(NEEDED\)\s+Shared library: \[(\S+)\]",
                          subprocess.run(["readelf", "-d", binary], capture_output=True, text=True).stdout))


class PdfModule(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarvix-module-")
        self.module = os.path.join(os.path.dirname(BINARY), MODULE_NAME)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def program_in(self, *parts):
        """A copy of the program in dir/parts..., with no module beside it."""
        directory = os.path.join(self.dir, *parts)
        os.makedirs(directory, exist_ok=True)
        program = os.path.join(directory, "tarvix-manual")
        shutil.copy(BINARY, program)
        return program

    def print_pdf(self, program):
        out = os.path.join(self.dir, "out.pdf")
        result = subprocess.run([program, "--print", "all", "--pdf", out, MANUAL], capture_output=True, text=True,
                                stdin=subprocess.DEVNULL)
        return result, out

    def test_the_program_links_no_library_of_the_renderer(self):
        linked = needed(BINARY)
        self.assertIn("libncursesw.so.6", linked)
        self.assertEqual(linked - PROGRAM_LIBRARIES, set())
        self.assertIn("libcairo.so.2", needed(self.module), "the module links the renderer's libraries")

    def test_the_module_needs_nothing_of_the_program_and_the_program_exports_nothing(self):
        def dynamic_symbols(binary, flag):
            listing = subprocess.run(["nm", "-D", flag, binary], capture_output=True, text=True, check=True).stdout
            return {line.split()[-1] for line in listing.splitlines() if line.strip()}
        self.assertEqual({name for name in dynamic_symbols(self.module, "--undefined-only") if name.startswith("sys_")},
                         set(), "the module calls only what it is handed and the C library")
        self.assertEqual({name for name in dynamic_symbols(BINARY, "--defined-only") if name.startswith("sys_")},
                         set(), "the program exports no system call")

    def test_the_module_is_found_beside_the_program_or_in_lib_beside_its_directory(self):
        for where in ((), INSTALLED, ("lib", "tarvix-manual")):
            with self.subTest(where=where):
                program = self.program_in("bin")
                place = os.path.join(self.dir, "bin", *(("..",) + where if where else ()))
                os.makedirs(place, exist_ok=True)
                shutil.copy(self.module, os.path.join(place, MODULE_NAME))
                result, out = self.print_pdf(program)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                info = subprocess.run(["pdfinfo", out], capture_output=True, text=True).stdout
                self.assertRegex(info, r"Pages:\s+[1-9]")
                shutil.rmtree(os.path.join(self.dir, "bin"))
                shutil.rmtree(os.path.join(self.dir, "lib"), ignore_errors=True)
                os.unlink(out)

    def test_a_module_that_cannot_be_loaded_is_a_printing_failure(self):
        program = self.program_in("bin")
        directory = os.path.dirname(program)
        beside = os.path.join(directory, MODULE_NAME)
        cases = [
            ("no module", None,
             "PDF renderer not available: %s not found in %s, %s/../%s or %s/../lib/tarvix-manual"
             % (MODULE_NAME, directory, directory, "/".join(INSTALLED), directory)),
            ("not a shared object", b"not a module\n", "PDF renderer not available: damaged module"),
            ("a module cut short", "cut", "PDF renderer not available: damaged module"),
            ("a library without the entry points", "/usr/lib/x86_64-linux-gnu/libpaper.so.1",
             "PDF renderer not available: %s has no entry point" % beside),
            ("a module of another version", OLD_MODULE,
             "PDF renderer not available: %s is of ABI 1, not " % beside),
        ]
        for what, content, reason in cases:
            with self.subTest(what=what):
                if content == "cut":
                    with open(self.module, "rb") as f:
                        whole = f.read()
                    with open(beside, "wb") as f:
                        f.write(whole[:10000])
                elif isinstance(content, bytes):
                    with open(beside, "wb") as f:
                        f.write(content)
                elif content is not None and content.startswith("/"):
                    if not os.path.exists(content):
                        self.skipTest("no %s here" % content)
                    shutil.copy(content, beside)
                elif content is not None:
                    if shutil.which("cc") is None:
                        self.skipTest("no C compiler to make a module of another version")
                    source = os.path.join(self.dir, "old.c")
                    with open(source, "w") as f:
                        f.write(content)
                    subprocess.run(["cc", "-shared", "-fPIC", "-o", beside, source], check=True)
                result, out = self.print_pdf(program)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertTrue(result.stderr.startswith("tarvix-manual: printing failed: " + reason),
                                result.stderr)
                self.assertFalse(os.path.exists(out), "no PDF is made")
                if os.path.exists(beside):
                    os.unlink(beside)

    def test_without_the_module_the_screen_shows_the_failure_and_goes_on(self):
        program = self.program_in("bin")
        manual = os.path.join(self.dir, "manual")
        shutil.copytree(MANUAL, manual)
        term = Tmux(manual)
        try:
            term.run("%s --pdf %s" % (program, os.path.join(self.dir, "out.pdf")))
            term.wait_for_text("Print entire manual")
            term.type("c")
            term.wait_for_text("Esc - menu")
            term.type("p")
            term.wait_for_text("--- Print this chapter? (Y/N) ---")
            term.type("y")
            screen = term.wait_for_text("Printing failed: ")
            band = [line for line in screen.split("\n") if "Printing failed: " in line][0].strip()
            # The band's fixed texts leave the reason a few columns; --print gives it whole.
            self.assertTrue(band.startswith("Printing failed: PDF renderer not available: tarvix"), band)
            self.assertTrue(band.endswith("Press any key to continue."), band)
            term.type("x")
            term.wait_for(lambda s: "Printing failed" not in s, what="the chapter again")
            term.keys("Escape")
            term.wait_for_text("Print entire manual")
            term.type("q")
            self.assertEqual(term.wait_for_exit(), 0)
        finally:
            term.close()
        self.assertFalse(os.path.exists(os.path.join(self.dir, "out.pdf")))

    def test_descriptor_four_prints_without_the_module(self):
        program = self.program_in("bin")
        printout = os.path.join(self.dir, "out.prn")
        result = subprocess.run(["sh", "-c", 'exec "$0" --print all "$1" 4>"$2"', program, MANUAL, printout],
                                capture_output=True, stdin=subprocess.DEVNULL)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertGreater(os.path.getsize(printout), 1000)


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv[1])
    MANUAL = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v"])
