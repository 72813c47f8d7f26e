#!/usr/bin/env python3
"""The Markdown documents as a CommonMark reader takes them: every code fence a
line of its own that closes, every local link a file of the tree; the user's
README (the one installed) says nothing of building or testing and links no
file that is not installed with it.

Usage: markdown_test.py REPOSITORY
"""
import os
import re
import sys
import unittest

REPOSITORY = None
DOCUMENTS = ("README.md", "docs/DEVELOPING.md")
# A fence opens with ``` and an optional info word, and closes with ``` alone.
FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})(.*)$")
# What only a developer runs: the installed README leaves it to docs/DEVELOPING.md.
DEVELOPERS_ONLY = ("make screenshots", "tools/setup", "ctest", "## Layout")
# The quick start stands in both: a reader of the source tree meets it first in the README.
QUICK_START = ("make run", "make test")
QUICK_START_HEADING = "### Trying it from the source tree"


def read(path):
    with open(os.path.join(REPOSITORY, path), encoding="utf-8") as f:
        return f.read()


def fence_faults(text):
    """Each line where a fence is wrong: a closing fence with text after it, a
    fence left open at the end."""
    faults, open_at = [], None
    for number, line in enumerate(text.split("\n"), 1):
        match = FENCE.match(line)
        if not match:
            continue
        if open_at is None:
            if "`" in match.group(2):
                faults.append("%d: an opening fence with a backtick in its info string" % number)
            open_at = number
        elif match.group(2).strip():
            faults.append("%d: text after a closing fence (the block runs on): %r" % (number, line))
        else:
            open_at = None
    if open_at is not None:
        faults.append("%d: a fence that never closes" % open_at)
    return faults


def local_links(text):
    """The targets of the document's links and pictures that are files of the tree."""
    prose = re.sub(r"(?ms)^ {0,3}```.*?^ {0,3}```$", "", text)
    return [t for t in re.findall(r"\]\(([^)\s]+)\)", prose) if not re.match(r"^[a-z]+:|^#", t)]


class Markdown(unittest.TestCase):
    def test_fence_faults_are_found(self):
        cases = [
            ("```sh\nmake\n```\n", []),
            ("~~~\nx\n~~~\n", []),
            # The block runs on to the end: the fence with text after it, and the open one.
            ("```sh\nmake\n``` The file name carries\nthe version.\n", ["3", "1"]),
            ("```\nnever closed\n", ["1"]),
            ("``` `x`\n```\n", ["1"]),
        ]
        for text, lines in cases:
            with self.subTest(text):
                self.assertEqual([f.split(":")[0] for f in fence_faults(text)], lines)

    def test_fences_close_on_lines_of_their_own(self):
        for path in DOCUMENTS:
            with self.subTest(path):
                self.assertEqual(fence_faults(read(path)), [])

    def test_local_links_lead_to_files_of_the_tree(self):
        for path in DOCUMENTS:
            links = local_links(read(path))
            for link in links:
                with self.subTest(path=path, link=link):
                    target = os.path.normpath(os.path.join(REPOSITORY, os.path.dirname(path), link.split("#")[0]))
                    self.assertTrue(os.path.isfile(target))

    def test_the_users_readme_leaves_building_and_testing_to_the_developers_file(self):
        readme = read("README.md")
        for phrase in DEVELOPERS_ONLY:
            with self.subTest(phrase):
                self.assertFalse(phrase in readme, "the installed README says %r" % phrase)
        # The developers' file is not installed: the README names it, never links it.
        self.assertNotIn("DEVELOPING.md)", readme)
        self.assertIn("`docs/DEVELOPING.md`", readme)
        for phrase in DEVELOPERS_ONLY[:1] + QUICK_START:
            self.assertIn(phrase, read("docs/DEVELOPING.md"))

    def test_the_readme_gives_the_quick_start_in_its_one_section(self):
        readme = read("README.md")
        self.assertIn(QUICK_START_HEADING, readme)
        section = readme.split(QUICK_START_HEADING, 1)[1].split("\n#", 1)[0]
        before = readme.split(QUICK_START_HEADING, 1)[0]
        after = readme.split(QUICK_START_HEADING, 1)[1][len(section):]
        for phrase in QUICK_START:
            with self.subTest(phrase):
                self.assertIn(phrase, section)
                self.assertNotIn(phrase, before + after, "the README says %r outside its quick start" % phrase)


if __name__ == "__main__":
    REPOSITORY = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], "-v"])
