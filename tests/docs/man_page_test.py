#!/usr/bin/env python3
"""The man page as man(1) readers expect it: the usual order of sections, a date
and version from the release, every option of the synopsis described, the same
options as the README's command line, and no warnings from groff.

Usage: man_page_test.py REPOSITORY VERSION
"""
import os
import re
import shutil
import subprocess
import sys
import unittest

REPOSITORY = VERSION = None
MONTHS = {name: number for number, name in enumerate(
    ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"), 1)}
# The usual sections in their usual order; a page's own sections (KEYS,
# PRINTING, ...) stand between OPTIONS and EXIT STATUS.
USUAL_ORDER = ["NAME", "SYNOPSIS", "CONFIGURATION", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "RETURN VALUE",
               "ERRORS", "ENVIRONMENT", "FILES", "VERSIONS", "ATTRIBUTES", "STANDARDS", "NOTES", "BUGS",
               "EXAMPLES", "AUTHORS", "REPORTING BUGS", "COPYRIGHT", "SEE ALSO"]
OWN_SECTIONS_AFTER = "OPTIONS"
REQUIRED = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES",
            "SEE ALSO"]


def read(path):
    with open(os.path.join(REPOSITORY, path), encoding="utf-8") as f:
        return f.read()


def sections(page):
    """The section names in order, and each section's source."""
    parts = re.split(r'(?m)^\.SH (.*)$', page)
    names = [name.strip().strip('"') for name in parts[1::2]]
    return names, dict(zip(names, parts[2::2]))


def long_options(text):
    return set(re.findall(r"--([a-z][a-z-]+)", text.replace("\\-", "-")))


class ManPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.page = read("man/tarvix-manual.1")
        cls.names, cls.source = sections(cls.page)

    def test_sections_stand_in_the_usual_order(self):
        for name in REQUIRED:
            self.assertIn(name, self.names)
        # Each section's place in the usual order; the page's own sections take
        # the place right after OPTIONS.
        own_place = USUAL_ORDER.index(OWN_SECTIONS_AFTER) + 0.5
        places = [USUAL_ORDER.index(name) if name in USUAL_ORDER else own_place for name in self.names]
        self.assertEqual(places, sorted(places), "sections: %s" % ", ".join(self.names))
        self.assertEqual(len(set(self.names)), len(self.names), "a section twice")

    def test_title_line_has_the_release_date_and_version(self):
        title = re.search(r'(?m)^\.TH (\S+) (\S+) (\S+) "([^"]*)" "([^"]*)"$', self.page)
        self.assertIsNotNone(title, "a .TH line with name, section, date, source and manual")
        changelog = read("packaging/changelog")
        first = re.search(r"(?m)^ -- .*>  \w{3}, (\d{1,2}) (\w{3}) (\d{4}) ", changelog)
        self.assertIsNotNone(first, "the changelog's first entry has its date")
        day, month, year = first.groups()
        self.assertEqual(title.group(3), "%s-%02d-%02d" % (year, MONTHS[month], int(day)))
        self.assertEqual(title.group(4), "tarvix-manual " + VERSION)

    def test_every_option_of_the_synopsis_is_described_and_the_readme_offers_the_same(self):
        synopsis = long_options(self.source["SYNOPSIS"])
        described = {option for tag in re.findall(r"(?m)^\.TP[^\n]*\n(.*)$", self.source["OPTIONS"])
                     for option in long_options(tag)}
        self.assertEqual(synopsis - described, set(), "options of the synopsis with no entry in OPTIONS")
        readme = re.search(r"(?ms)^## Command line\n+```\n(.*?)```", read("README.md"))
        self.assertIsNotNone(readme, "the README's command line block")
        self.assertEqual(long_options(readme.group(1)), synopsis)

    def test_examples_are_commands_with_the_output_they_give(self):
        commands = re.findall(r"(?m)^\$ (.*)$", self.source["EXAMPLES"])
        self.assertTrue(commands)
        for wanted in ("--print", "--pdf", "--check", "--find", "--open"):
            self.assertTrue(any(wanted in c.replace("\\-", "-") for c in commands), wanted)

    def test_groff_finds_nothing_to_warn_about(self):
        if shutil.which("groff") is None:
            self.skipTest("groff is not installed")
        result = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", os.path.join(REPOSITORY, "man",
                                 "tarvix-manual.1")], capture_output=True, text=True,
                                env=dict(os.environ, LC_ALL="C.UTF-8"))
        self.assertEqual((result.returncode, result.stderr), (0, ""))


if __name__ == "__main__":
    REPOSITORY = os.path.abspath(sys.argv[1])
    VERSION = sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"])
