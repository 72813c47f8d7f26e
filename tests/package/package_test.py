#!/usr/bin/env python3
"""The Debian package, as make package builds it and as a user installs it.

Usage: package_test.py build CPACK CPACK_CONFIG OUT_DIR
       package_test.py contents OUT_DIR SOURCE_DIR VERSION CMAKE BUILD_DIR
       package_test.py lintian OUT_DIR SOURCE_DIR

build makes the package in OUT_DIR; contents checks its control fields and
files, unpacks it into a scratch root, runs the unpacked program and every
command of the installed man page's EXAMPLES there, and checks that make
install (cmake --install of BUILD_DIR) installs the same files; lintian (with
--pedantic) fails on any error, warning or pedantic tag. A mode whose tools are
missing says so and exits 77 (skipped).
"""
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SKIPPED = 77
OUT_DIR = SOURCE_DIR = VERSION = CMAKE = BUILD_DIR = None
TEAM_MAINTAINER = re.compile(r"^Tarvix Manual Team <[^@<>\s]+@[^@<>\s]+\.[a-z]+>$")
DOC = "usr/share/doc/tarvix-manual"
# What the program itself may be linked with: the terminal library and the C
# library. Printing to PDF loads the module, which brings the rest.
PROGRAM_LIBRARIES = {"libncursesw.so.6", "libtinfo.so.6", "libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2"}
# Debian's place for a package's private modules of one architecture: no
# ldconfig runs for it.
MULTIARCH = subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], capture_output=True,
                           text=True).stdout.strip() if shutil.which("dpkg-architecture") else ""
MODULE = "usr/lib/%s/tarvix-manual/tarvix-manual-pdf.so" % MULTIARCH
ARCHIVE_MODULE = "usr/lib/%s/tarvix-manual/tarvix-manual-archive.so" % MULTIARCH
# Every file but the example manuals' and the README's pictures, which are all
# of the source directories below.
FIXED_FILES = {
    "usr/bin/tarvix-manual": 0o755,
    MODULE: 0o644,
    ARCHIVE_MODULE: 0o644,
    "usr/share/man/man1/tarvix-manual.1.gz": 0o644,
    "usr/share/bash-completion/completions/tarvix-manual": 0o644,
    DOC + "/copyright": 0o644,
    DOC + "/changelog.gz": 0o644,
    DOC + "/README.md.gz": 0o644,
    DOC + "/docs/printed-page.png": 0o644,
    # The example manual zipped at build time, for the EXAMPLES that open a ZIP.
    DOC + "/examples/manual.zip": 0o644,
}
# Source directory, where its files are installed.
INSTALLED_DIRECTORIES = (("examples/manual", DOC + "/examples/manual"),
                         ("examples/mistakes", DOC + "/examples/mistakes"),
                         ("docs/screenshots", DOC + "/docs/screenshots"))
# Gzipped documents and their sources.
GZIPPED = (("usr/share/man/man1/tarvix-manual.1.gz", "man/tarvix-manual.1"),
           (DOC + "/changelog.gz", "packaging/changelog"),
           (DOC + "/README.md.gz", "README.md"))
# What Debian policy lets stand uncompressed in the documentation directory
# whatever its size: the copyright file and pictures.
# (dh_compress leaves what is compressed already: pictures, a ZIP.)
NEVER_COMPRESSED = re.compile(r"(/copyright|\.png|\.zip)$")
POLICY_COMPRESS_ABOVE = 4096


def run(*args, **kwargs):
    return subprocess.run(list(args), capture_output=True, text=True, **kwargs)


def missing_tools(*tools):
    return [tool for tool in tools if shutil.which(tool) is None]


def the_package():
    found = glob.glob(os.path.join(OUT_DIR, "*.deb"))
    if len(found) != 1:
        raise AssertionError("expected one package in %s, found %s" % (OUT_DIR, found or "none"))
    return found[0]


def build(cpack, config, out_dir):
    shutil.rmtree(out_dir, ignore_errors=True)
    # Under the strictest umask, so that a mode taken from it shows in the file list.
    made = run(cpack, "-G", "DEB", "--config", config, "-B", out_dir, preexec_fn=lambda: os.umask(0o077))
    print(made.stdout + made.stderr)
    # What cpack leaves beside the package is its staging tree only.
    shutil.rmtree(os.path.join(out_dir, "_CPack_Packages"), ignore_errors=True)
    return made.returncode


def control_fields(deb):
    info = run("dpkg-deb", "-f", deb)
    fields, name = {}, None
    for line in info.stdout.split("\n"):
        if line[:1] in (" ", "\t") and name:
            fields[name] += "\n" + line
        elif ":" in line:
            name, value = line.split(":", 1)
            fields[name] = value.strip()
    return fields


def relation_names(field):
    """The package names of a Depends-like field, alternatives included."""
    return {part.split("(")[0].split(":")[0].strip() for part in re.split("[,|]", field) if part.strip()}


def needed_libraries(binary):
    """The names of the shared libraries the program itself is linked with."""
    return set(re.findall(r"NEEDED\s+(\S+)", run("objdump", "-p", binary).stdout))


def installed_closure(names):
    """The packages names leads to through the Depends and Pre-Depends of the
    installed packages: what installing them brings along."""
    seen = set()
    todo = list(names)
    while todo:
        name = todo.pop()
        if name in seen:
            continue
        seen.add(name)
        fields = run("dpkg-query", "-W", "-f=${Depends}, ${Pre-Depends}", name)
        if fields.returncode == 0:
            todo.extend(relation_names(fields.stdout) - seen)
    return seen


def library_packages(binary, only=None):
    """The Debian packages that hold the shared libraries the program loads
    (only those whose names are in only, when given)."""
    packages = set()
    for line in run("ldd", binary).stdout.split("\n"):
        match = re.search(r"(\S+) => (/\S+) \(0x|(/\S+) \(0x", line)
        if not match or "linux-vdso" in line:
            continue
        if only is not None and match.group(1) not in only:
            continue
        match = re.search(r"(/\S+) \(0x", line)
        path = os.path.realpath(match.group(1))
        candidates = [match.group(1), path] + [p[4:] for p in (match.group(1), path) if p.startswith("/usr/")]
        candidates += ["/usr" + p for p in (match.group(1), path) if not p.startswith("/usr/")]
        for candidate in candidates:
            owner = run("dpkg-query", "-S", candidate)
            if owner.returncode == 0:
                packages.add(owner.stdout.split(":")[0].strip())
                break
        else:
            raise AssertionError("no Debian package holds %s, which the program loads" % path)
    return packages


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.deb = the_package()
        cls.fields = control_fields(cls.deb)
        cls.root = tempfile.mkdtemp(prefix="tarvix-package-")
        unpacked = run("dpkg-deb", "-x", cls.deb, cls.root)
        if unpacked.returncode != 0:
            raise AssertionError("dpkg-deb -x failed: " + unpacked.stderr)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def test_file_name_is_debian_default(self):
        arch = run("dpkg", "--print-architecture").stdout.strip()
        self.assertEqual(os.path.basename(self.deb), "tarvix-manual_%s_%s.deb" % (VERSION, arch))

    def test_control_fields(self):
        arch = run("dpkg", "--print-architecture").stdout.strip()
        f = self.fields
        self.assertEqual(f.get("Package"), "tarvix-manual")
        self.assertEqual(f.get("Version"), VERSION)
        self.assertEqual(f.get("Architecture"), arch)
        self.assertRegex(f.get("Maintainer", ""), TEAM_MAINTAINER, "the team, not a person, with an address")
        self.assertEqual(f.get("Section"), "text")
        self.assertEqual(f.get("Priority"), "optional")
        self.assertIn("cups-client", relation_names(f.get("Recommends", "")))
        self.assertIn("bash-completion", relation_names(f.get("Suggests", "")), "it loads the completion script")
        self.assertNotIn("cups-client", relation_names(f.get("Depends", "")), "the reader runs without a spooler")
        summary, _, long_text = f.get("Description", "").partition("\n")
        self.assertTrue(0 < len(summary) <= 80, "a one-line summary: %r" % summary)
        self.assertFalse(summary.lower().startswith(("a ", "an ", "the ", "tarvix-manual")), summary)
        body = [line for line in long_text.split("\n") if line.strip()]
        self.assertGreaterEqual(len(body), 2, "a long description")
        for line in body:
            self.assertTrue(line.startswith(" ") and len(line) <= 81, "description line %r" % line)

    def test_no_maintainer_scripts(self):
        # A script (ldconfig's) would run at every install and removal, and a
        # postrm leaves the package's entry behind after apt remove.
        control = subprocess.run(["dpkg-deb", "--ctrl-tarfile", self.deb], capture_output=True, check=True).stdout
        names = subprocess.run(["tar", "-t"], input=control, capture_output=True, check=True).stdout.decode().split()
        self.assertEqual(sorted(os.path.basename(n) for n in names if os.path.basename(n)), ["control", "md5sums"])

    def test_one_description_of_the_program_everywhere(self):
        summary = self.fields.get("Description", "").partition("\n")[0]
        page = roff_text(installed_man_page(self.root))
        self.assertIn("\n.SH NAME\ntarvix-manual - %s\n" % summary, page)
        with gzip.open(os.path.join(self.root, DOC, "README.md.gz"), "rt") as f:
            readme = " ".join(f.read().split())
        self.assertIn("`tarvix-manual` is an %s." % summary, readme)
        binary = os.path.join(self.root, "usr/bin/tarvix-manual")
        help_text = run(binary, "--help", stdin=subprocess.DEVNULL).stdout
        self.assertIn("\nAn %s.\n" % summary, help_text)

    def test_depends_names_every_library_the_program_and_its_module_load_and_the_font(self):
        depends = relation_names(self.fields.get("Depends", ""))
        self.assertIn("fonts-dejavu-core", depends)
        program = os.path.join(self.root, "usr/bin/tarvix-manual")
        module = os.path.join(self.root, MODULE)
        archive_module = os.path.join(self.root, ARCHIVE_MODULE)
        for binary, own in ((program, "libncursesw6"), (module, "libcairo2"), (archive_module, "libarchive13")):
            linked = library_packages(binary, only=needed_libraries(binary))
            self.assertIn(own, linked, binary)
            self.assertEqual(linked - depends, set(), "libraries %s is linked with but Depends does not name" % binary)
            # What those libraries load in turn comes with their own packages.
            loaded = library_packages(binary)
            self.assertEqual(loaded - installed_closure(depends), set(),
                             "libraries %s loads that installing the package does not bring" % binary)
        self.assertIn("libpaper1", depends)
        # The C++ runtime is linked in, so no package of it is needed.
        self.assertNotIn("libstdc++6", depends)

    def test_program_is_linked_with_the_terminal_and_c_libraries_only(self):
        program = os.path.join(self.root, "usr/bin/tarvix-manual")
        needed = needed_libraries(program)
        self.assertIn("libncursesw.so.6", needed)
        self.assertEqual(needed - PROGRAM_LIBRARIES, set(), "the renderer's libraries are the module's")

    def test_file_list_owners_and_modes(self):
        wanted = dict(FIXED_FILES)
        for source, installed in INSTALLED_DIRECTORIES:
            for top, _, names in os.walk(os.path.join(SOURCE_DIR, source)):
                for name in names:
                    relative = os.path.relpath(os.path.join(top, name), os.path.join(SOURCE_DIR, source))
                    wanted["%s/%s" % (installed, relative)] = 0o644
        listing = run("dpkg-deb", "--contents", self.deb).stdout.strip().split("\n")
        files = {}
        for line in listing:
            mode, owner, _, _, _, path = line.split(None, 5)
            path = path[2:] if path.startswith("./") else path
            self.assertEqual(owner, "root/root", path)
            if mode.startswith("d"):
                self.assertEqual(mode, "drwxr-xr-x", path)
            else:
                self.assertEqual(mode[0], "-", "only plain files and directories: %s" % path)
                files[path] = mode
        self.assertEqual(sorted(files), sorted(wanted))
        for path, mode in wanted.items():
            self.assertEqual(files[path], "-rwxr-xr-x" if mode == 0o755 else "-rw-r--r--", path)

    def test_make_install_installs_the_same_files(self):
        packaged = set()
        for top, _, names in os.walk(self.root):
            packaged |= {os.path.relpath(os.path.join(top, n), self.root) for n in names}
        prefix = tempfile.mkdtemp(prefix="tarvix-install-")
        try:
            installed = run(CMAKE, "--install", BUILD_DIR, "--prefix", os.path.join(prefix, "usr"))
            self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
            files = set()
            for top, _, names in os.walk(prefix):
                files |= {os.path.relpath(os.path.join(top, n), prefix) for n in names}
        finally:
            shutil.rmtree(prefix, ignore_errors=True)
        self.assertEqual(sorted(files), sorted(packaged))

    def test_make_uninstall_removes_what_make_install_put_there(self):
        prefix = tempfile.mkdtemp(prefix="tarvix-uninstall-")
        try:
            # Files of others in the directories the program shares stay.
            others = ["usr/bin/other", "usr/share/doc/other/README", "usr/share/man/man1/other.1.gz"]
            for other in others:
                os.makedirs(os.path.dirname(os.path.join(prefix, other)), exist_ok=True)
                open(os.path.join(prefix, other), "w").close()
            usr = os.path.join(prefix, "usr")
            installed = run(CMAKE, "--install", BUILD_DIR, "--prefix", usr)
            self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
            removed = run("make", "-s", "-C", SOURCE_DIR, "uninstall", "BUILD=" + BUILD_DIR, "PREFIX=" + usr)
            self.assertEqual((removed.returncode, removed.stderr), (0, ""))
            left = []
            for top, directories, names in os.walk(prefix):
                left += [os.path.relpath(os.path.join(top, n), prefix) for n in names]
                left += [os.path.relpath(os.path.join(top, d), prefix) + "/" for d in directories
                         if "tarvix" in d]
            self.assertEqual(sorted(left), sorted(others))
        finally:
            shutil.rmtree(prefix, ignore_errors=True)

    def test_program_and_module_are_stripped(self):
        for binary in ("usr/bin/tarvix-manual", MODULE, ARCHIVE_MODULE):
            headers = run("readelf", "-S", "-W", os.path.join(self.root, binary)).stdout
            sections = set(re.findall(r"\]\s+(\.\S+)", headers))
            self.assertIn(".text", sections)
            self.assertEqual(sections & {".symtab", ".strtab", ".debug_info", ".debug_line", ".comment"}, set(), binary)

    def test_documents_are_the_sources_gzipped_at_best_without_name_or_time(self):
        for packed, source in GZIPPED:
            with open(os.path.join(self.root, packed), "rb") as f:
                data = f.read()
            self.assertEqual(data[:3], b"\x1f\x8b\x08", packed)
            self.assertEqual(data[3] & 0x08, 0, "%s keeps no file name" % packed)
            self.assertEqual(data[4:8], b"\0\0\0\0", "%s keeps no time stamp" % packed)
            self.assertEqual(data[8], 2, "%s is gzipped at the best level" % packed)
            with open(os.path.join(SOURCE_DIR, source), "rb") as f:
                self.assertEqual(gzip.decompress(data), f.read(), packed)
        with open(os.path.join(self.root, DOC, "copyright"), "rb") as a, \
                open(os.path.join(SOURCE_DIR, "packaging", "copyright"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_documentation_over_4_kb_is_compressed(self):
        for top, _, names in os.walk(os.path.join(self.root, DOC)):
            for name in names:
                path = os.path.join(top, name)
                if name.endswith(".gz") or NEVER_COMPRESSED.search(path):
                    continue
                self.assertLessEqual(os.path.getsize(path), POLICY_COMPRESS_ABOVE,
                                     "%s is over 4 KB and not compressed" % os.path.relpath(path, self.root))

    def test_every_file_the_readme_and_man_page_name_is_installed(self):
        with gzip.open(os.path.join(self.root, DOC, "README.md.gz"), "rt") as f:
            readme = f.read()
        links = re.findall(r"\]\(([^)#:]+)\)", readme)
        self.assertTrue(links, "the README links its pictures")
        for link in links:
            self.assertTrue(os.path.isfile(os.path.join(self.root, DOC, link)), "the README links %s" % link)
        documents = readme + roff_text(installed_man_page(self.root))
        named = set(re.findall(r"/usr/share/doc/tarvix-manual/[\w./-]*\w", documents))
        self.assertIn("/usr/share/doc/tarvix-manual/examples/mistakes", named)
        for path in named:
            self.assertTrue(os.path.exists(os.path.join(self.root, path.lstrip("/"))), "not installed: " + path)

    def test_every_example_of_the_man_page_runs_from_the_installed_paths(self):
        """Each command of EXAMPLES as the man page gives it, with the unpacked
        tree standing for /usr: batch commands with the output the page shows,
        the screen in tmux until Q."""
        home = tempfile.mkdtemp(prefix="tarvix-home-")
        env = dict(os.environ, HOME=home, LANG="C.UTF-8", LC_ALL="C.UTF-8",
                   PATH=os.path.join(self.root, "usr/bin") + ":/usr/bin:/bin")
        cwd = home
        try:
            for command, output in man_page_examples(installed_man_page(self.root)):
                with self.subTest(command):
                    if command.startswith("cd "):
                        cwd = os.path.join(self.root, command[3:].strip().lstrip("/"))
                        self.assertTrue(os.path.isdir(cwd), command)
                    elif BATCH_OPTIONS.search(command):
                        self.run_batch_example(command, output, cwd, env)
                    else:
                        self.run_screen_example(command, cwd, env)
        finally:
            shutil.rmtree(home, ignore_errors=True)

    def run_batch_example(self, command, output, cwd, env):
        result = subprocess.run(["bash", "-c", command], cwd=cwd, env=env, capture_output=True, text=True,
                                stdin=subprocess.DEVNULL)
        lines = result.stdout.split("\n")
        if output:
            self.assertEqual(lines[:-1], output, "the output the man page shows is all the program prints")
        if "--check" in command:
            summary = re.match(r"^(\d+) errors?, (\d+) warnings?, \d+ notes?$", lines[-2] if len(lines) > 1 else "")
            self.assertIsNotNone(summary, result.stdout)
            clean = summary.group(1) == "0" and summary.group(2) == "0"
            self.assertEqual(result.returncode, 0 if clean else 1, result.stdout)
        else:
            self.assertEqual(result.returncode, 0, result.stderr)
        pdf = re.search(r"--pdf[= ](\S+)", command)
        if pdf:
            with open(os.path.expanduser(pdf.group(1).replace("~", env["HOME"], 1)), "rb") as f:
                self.assertEqual(f.read(5), b"%PDF-")

    def run_screen_example(self, command, cwd, env):
        if shutil.which("tmux") is None:
            self.skipTest("the screen's examples need tmux")
        sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))
        from tmux_test import Tmux
        term = Tmux(cwd, env=env)
        try:
            screen = term.run_until_shown(command, "Print entire manual", "Esc - menu")
            if "Esc - menu" in screen:
                term.keys("Escape")
                term.wait_for_text("Print entire manual")
            term.type("q")
            self.assertEqual(term.wait_for_exit(), 0)
        finally:
            term.close()

    def test_changelog_names_this_version_first(self):
        with gzip.open(os.path.join(self.root, DOC, "changelog.gz"), "rt") as f:
            first = f.readline()
        self.assertRegex(first, r"^tarvix-manual \(%s\) \S+; urgency=\w+$" % re.escape(VERSION))

    def test_copyright_is_machine_readable(self):
        with open(os.path.join(self.root, DOC, "copyright")) as f:
            text = f.read()
        self.assertTrue(text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertRegex(text, r"(?m)^Files: \*$")
        self.assertRegex(text, r"(?m)^Copyright: .*Tarvix Manual Team")
        licence = re.search(r"(?m)^License: (\S+)$", text)
        self.assertIsNotNone(licence)
        self.assertRegex(text, r"(?m)^License: %s\n .+" % re.escape(licence.group(1)), "the licence's text")

    def test_unpacked_program_runs(self):
        binary = os.path.join(self.root, "usr/bin/tarvix-manual")
        version = run(binary, "--version", stdin=subprocess.DEVNULL)
        self.assertEqual((version.returncode, version.stdout.split("\n")[0], version.stderr),
                         (0, "tarvix-manual %s" % VERSION, ""))
        usage = run(binary, "--help", stdin=subprocess.DEVNULL)
        self.assertEqual(usage.returncode, 0)
        if "--check" not in usage.stdout:
            self.skipTest("this build's --help offers no --check: the example manual is not checked")
        manual = os.path.join(self.root, DOC, "examples", "manual")
        checked = run(binary, "--check", cwd=manual, stdin=subprocess.DEVNULL)
        self.assertEqual(checked.returncode, 0, "the example manual has errors or warnings:\n" + checked.stdout)
        self.assertRegex(checked.stdout.strip().split("\n")[-1], r"^0 errors?, 0 warnings?, \d+ notes?$")

    def test_unpacked_program_prints_to_pdf_through_its_own_module(self):
        # The unpacked tree is found from the program's own place, whatever the
        # build tree holds.
        binary = os.path.join(self.root, "usr/bin/tarvix-manual")
        manual = os.path.join(self.root, DOC, "examples", "manual")
        out = os.path.join(self.root, "out.pdf")
        printed = run(binary, "--print", "all", "--pdf", out, manual, stdin=subprocess.DEVNULL)
        self.assertEqual((printed.returncode, printed.stderr), (0, ""))
        with open(out, "rb") as f:
            self.assertEqual(f.read(5), b"%PDF-")
        os.unlink(out)

    def test_unpacked_program_reads_an_archive_through_its_own_module(self):
        binary = os.path.join(self.root, "usr/bin/tarvix-manual")
        manual = os.path.join(self.root, DOC, "examples", "manual")
        archive = os.path.join(self.root, "manual.tar")
        run("tar", "-cf", archive, "-C", manual, ".")
        found = run(binary, "--find", "chapter", archive, stdin=subprocess.DEVNULL)
        self.assertEqual((found.returncode, found.stderr), (0, ""))
        self.assertIn(archive + "/INTRO.TXT:", found.stdout)
        os.unlink(archive)


# Commands that end without the screen.
BATCH_OPTIONS = re.compile(r"--(print|check|find|export|help|version)\b")


def installed_man_page(root):
    with gzip.open(os.path.join(root, "usr/share/man/man1/tarvix-manual.1.gz"), "rt") as f:
        return f.read()


def roff_text(line):
    return line.replace("\\-", "-").replace("\\e", "\\").replace("\\(aq", "'")


def man_page_examples(page):
    """The commands of the EXAMPLES section ("$ " lines of its displays), each
    with the output lines shown under it."""
    section = re.search(r'(?ms)^\.SH EXAMPLES\n(.*?)(?=^\.SH )', page)
    examples = []
    for display in re.findall(r"(?ms)^\.nf\n(.*?)^\.fi$", section.group(1) if section else ""):
        for line in display.split("\n"):
            if not line or line.startswith("."):
                continue
            if line.startswith("$ "):
                examples.append((roff_text(line[2:]), []))
            elif examples:
                examples[-1][1].append(roff_text(line))
    return examples


def lintian_tags(output, level):
    return sorted({m.group(1) for m in re.finditer(r"(?m)^%s: tarvix-manual[^:]*: (\S+)" % level, output)})


def check_lintian():
    report = run("lintian", "--pedantic", "--display-info", "--fail-on", "none", the_package())
    print(report.stdout + report.stderr)
    # No tag is accepted: an error, a warning or a pedantic tag is a fault to mend.
    # The hardening tags are only info, and a fault all the same.
    faults = [(level, tag) for level in ("E", "W", "P", "I") for tag in lintian_tags(report.stdout, level)
              if level != "I" or tag.startswith("hardening-")]
    for level, tag in faults:
        print("lintian %s: %s" % (level, tag))
    if report.returncode not in (0, 2) and not faults:
        print("lintian did not run through (status %d)" % report.returncode)
        return 1
    return 1 if faults else 0


def main(args):
    global OUT_DIR, SOURCE_DIR, VERSION, CMAKE, BUILD_DIR
    mode = args[0] if args else ""
    if mode == "build" and len(args) == 4:
        return build(args[1], args[2], args[3])
    if mode == "contents" and len(args) == 6:
        lacking = missing_tools("dpkg-deb", "dpkg-query", "ldd", "readelf")
        if lacking:
            print("skipped: the package test needs %s" % ", ".join(lacking))
            return SKIPPED
        OUT_DIR, SOURCE_DIR, VERSION, CMAKE, BUILD_DIR = args[1:]
        result = unittest.main(argv=[sys.argv[0], "-v", "Package"], exit=False).result
        return 0 if result.wasSuccessful() else 1
    if mode == "lintian" and len(args) == 3:
        lacking = missing_tools("lintian", "dpkg-deb")
        if lacking:
            print("skipped: the lintian check needs %s" % ", ".join(lacking))
            return SKIPPED
        OUT_DIR, SOURCE_DIR = args[1:]
        return check_lintian()
    print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
