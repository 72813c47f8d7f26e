#!/usr/bin/env python3
"""Bash completion of tarvix-manual, driven as bash drives it: COMP_WORDS and
COMP_CWORD set, then the function the script registers for the program called,
and COMPREPLY read back. On the example manual, and on a manual whose labels are
shell code (nothing of it may run).

Usage: completion_test.py BINARY REPOSITORY
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

BINARY = REPOSITORY = None

# Sources the script, then calls the function `complete -p tarvix-manual`
# names, as bash would: with the command, the current word and the one before.
DRIVER = r'''
source "$SCRIPT" || exit 3
registered=$(complete -p tarvix-manual) || exit 4
function=${registered#*-F }
function=${function%% *}
COMP_WORDS=("$@")
COMP_CWORD=$CWORD
COMP_LINE="${COMP_WORDS[*]}"
COMP_POINT=${#COMP_LINE}
COMPREPLY=()
"$function" tarvix-manual "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
((${#COMPREPLY[@]} == 0)) || printf '%s\0' "${COMPREPLY[@]}"
'''


def write_manual(directory, chapters):
    """chapters: (file name, title, bytes of the chapter file)."""
    os.makedirs(directory)
    with open(os.path.join(directory, "MANUAL.INF"), "wb") as f:
        for name, title, _ in chapters:
            f.write(name.encode() + b"\n" + title.encode() + b"\n")
    for name, _, text in chapters:
        with open(os.path.join(directory, name), "wb") as f:
            f.write(text)


class Completion(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarvix-completion-")
        shutil.copytree(os.path.join(REPOSITORY, "examples", "manual"), os.path.join(self.dir, "manual"))
        self.script = os.path.join(REPOSITORY, "completion", "tarvix-manual")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def complete(self, words, cword=None, locale="C.UTF-8"):
        """COMPREPLY for the command line words, the cursor at the end of word
        cword (the last word when not given)."""
        cword = len(words) - 1 if cword is None else cword
        result = subprocess.run(["bash", "--norc", "--noprofile", "-c", DRIVER, "bash", BINARY, *words],
                                cwd=self.dir, capture_output=True,
                                env=dict(os.environ, SCRIPT=self.script, CWORD=str(cword + 1), HOME=self.dir,
                                         LC_ALL=locale))
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        reply = result.stdout.decode()
        return reply.split("\0")[:-1] if reply else []

    def shell(self, *scripts):
        """bash in tmux at 80x25 with the program first on PATH, scripts
        sourced, on a cleared screen."""
        sys.path.insert(0, os.path.join(REPOSITORY, "tests", "e2e"))
        from tmux_test import Tmux
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        os.symlink(BINARY, os.path.join(bin_dir, "tarvix-manual"))
        term = Tmux(self.dir, env=dict(os.environ, PATH=bin_dir + ":" + os.environ["PATH"], HOME=self.dir,
                                       HISTFILE="/dev/null"))
        term.type("%s; clear\n" % "; ".join("source " + shlex.quote(script) for script in scripts))
        # The prompt alone on a cleared screen: the line typed before it is gone.
        term.wait_for(lambda screen: screen.strip() == "$", what="a clear screen")
        return term

    def labels(self, letter):
        return subprocess.run([BINARY, "--complete", "labels:" + letter, "manual"], cwd=self.dir,
                              capture_output=True, text=True).stdout.split()

    def test_the_example_manual(self):
        # One letter for each pair of catalogue lines before END.
        with open(os.path.join(self.dir, "manual", "MANUAL.INF")) as f:
            lines = f.read().split("\n")
        pairs = len(lines[:[line.upper()[:3] for line in lines].index("END")]) // 2
        letters = [chr(ord("A") + i) for i in range(pairs)]
        self.assertGreater(pairs, 4)
        self.assertTrue(self.labels("D"))
        options = [line for line in subprocess.run([BINARY, "--complete", "options"], capture_output=True,
                                                   text=True).stdout.split("\n") if line]
        cases = [
            # Options, abbreviations as the program takes them; the hidden helper never.
            (["--"], options),
            (["--p"], ["--print", "--pdf"]),
            (["--ch"], ["--check"]),
            (["--comp"], []),
            (["manual", "--v"], ["--version"]),
            # WHAT of --print: all and the letters, in any place of the line, abbreviated too.
            (["manual", "--print", ""], ["all"] + letters),
            (["--print", "", "manual"], ["all"] + letters, 1),
            (["--pri", "A", "manual"], ["A" + letter for letter in letters], 1),
            (["manual", "--print", "a"], ["all"] + ["a" + letter for letter in letters]),
            (["manual", "--print", "=", "c"], ["c" + letter for letter in letters]),
            (["manual", "--print", "al"], ["all"]),
            (["manual", "--print", "az"], []),
            # No manual on the line and none here: only what needs none.
            (["--print", ""], ["all"]),
            (["--open", ""], []),
            # --open's letters, then the labels of that chapter after the colon.
            (["manual", "--open", ""], letters),
            (["manual", "--open", "d"], ["D"]),
            (["manual", "--open", "D", ":"], self.labels("D")),
            (["manual", "--open", "D", ":", ""], self.labels("D")),
            (["manual", "--open", "d", ":", "4-1"], [l for l in self.labels("D") if l.startswith("4-1")]),
            (["manual", "--open", "=", "C", ":"], self.labels("C")),
            (["manual", "--op", "C", ":", "3"], self.labels("C")),
            (["manual", "--open", "Z", ":"], []),
            (["--", "manual", "--open", "C", ":"], []),
            # TEXT is the user's.
            (["manual", "--find", ""], []),
            # FORMAT of --export; the option after it, abbreviated as the program takes it.
            (["manual", "--export", ""], ["text", "html", "pdf"]),
            (["--exp", "h", "manual"], ["html"], 1),
            (["--export", "=", "t"], ["text"]),
            (["manual", "--ou"], ["--output"]),
            # N of --codepage, from the program's own list.
            (["--codepage", ""], ["437", "737", "775", "850", "852", "855", "857", "860", "861", "863", "865",
                                  "866", "869", "auto"]),
            (["manual", "--codepage", "86"], ["860", "861", "863", "865", "866", "869"]),
            (["--codepage", "=", "a"], ["auto"]),
            (["--codepage", "866", "--pr", "manual"], ["--print"], 2),
        ]
        for case in cases:
            words, want = case[0], case[1]
            with self.subTest(words=words):
                self.assertEqual(self.complete(words, *case[2:]), want)
        self.assertEqual(self.labels("C"), ["3-1", "3-2"])

    def test_dir_is_a_directory_or_an_archive(self):
        for name in ("manual.zip", "manual.TAR.GZ", "manual.txt", "manuals.7z"):
            open(os.path.join(self.dir, name), "w").close()
        os.mkdir(os.path.join(self.dir, "manual two"))
        self.assertEqual(sorted(self.complete(["man"])),
                         ["manual", "manual two", "manual.TAR.GZ", "manual.zip", "manuals.7z"])
        self.assertEqual(sorted(self.complete(["--check", "manual."])), ["manual.TAR.GZ", "manual.zip"])
        # An archive on the line is read for letters as the reader reads it.
        with zipfile.ZipFile(os.path.join(self.dir, "manual.zip"), "w") as archive:
            for name in os.listdir(os.path.join(self.dir, "manual")):
                archive.write(os.path.join(self.dir, "manual", name), name)
        letters = self.complete(["manual", "--open", ""])
        self.assertEqual(self.complete(["manual.zip", "--open", ""]), letters)
        self.assertEqual(self.complete(["manual.zip/", "--print", ""]), ["all"] + letters)
        # A directory typed with its quoting.
        write_manual(os.path.join(self.dir, "my manual"), [("A.TXT", "A", b" a\nP1\n")])
        for typed in ("my\\ manual", "'my manual'", '"my manual"'):
            with self.subTest(typed=typed):
                self.assertEqual(self.complete([typed, "--open", ""]), ["A"])

    def test_sources_inside_sources_and_sources_that_never_end(self):
        tools = dict(os.environ, PATH="/usr/sbin:/sbin:" + os.environ.get("PATH", ""), MTOOLS_SKIP_CHECK="1")
        subprocess.run("mkfs.fat -C -F 12 DISK1.IMG 1440 && mcopy -i DISK1.IMG manual/* :: && "
                       "mkfs.fat -C -F 12 DISK2.IMG 1440", shell=True, cwd=self.dir, env=tools, check=True,
                       capture_output=True)
        with zipfile.ZipFile(os.path.join(self.dir, "disks.zip"), "w", zipfile.ZIP_DEFLATED) as archive:
            archive.write(os.path.join(self.dir, "DISK1.IMG"), "DISK1.IMG")
            archive.write(os.path.join(self.dir, "DISK2.IMG"), "DISK2.IMG")
        letters = self.complete(["manual", "--open", ""])
        self.assertEqual(self.complete(["disks.zip", "--open", ""]), letters)
        # A catalogue past the archive's limits, and an image whose directory holds itself.
        with zipfile.ZipFile(os.path.join(self.dir, "bomb.zip"), "w", zipfile.ZIP_DEFLATED) as archive:
            archive.writestr("MANUAL.INF", bytes(300 << 20))
        with open(os.path.join(self.dir, "DISK1.IMG"), "r+b") as image:
            data = bytearray(image.read())
            sub = data.find(b"INTRO   TXT")
            data[sub + 11] = 0x10
            data[sub + 26:sub + 28] = b"\0\0"
            image.seek(0)
            image.write(data)
        for dir_argument in ("bomb.zip", "DISK1.IMG"):
            with self.subTest(dir=dir_argument):
                self.assertEqual(self.complete([dir_argument, "--open", ""]), [])

    def test_labels_that_are_shell_code_are_offered_quoted_and_never_run(self):
        labels = [b"$(touch RAN1)", b"`touch RAN2`", b"a b", b"it's", b"\x1b[2Jcleared", b"tab\there", b"\x82t\x82"]
        text = b"".join(b" line\nP" + label + b"\n" for label in labels) + b" last\nP$(touch RAN1)\n"
        write_manual(os.path.join(self.dir, "evil"), [("A.TXT", "$(touch RAN3)", text)])
        reply = self.complete(["evil", "--open", "A", ":"])
        # Each label once, quoted; those with a control byte left out; as glyphs.
        plain = ["$(touch RAN1)", "`touch RAN2`", "a b", "it's", "\u00e9t\u00e9"]
        self.assertEqual([shlex.split(candidate) for candidate in reply], [[label] for label in plain])
        self.assertEqual(self.complete(["evil", "--open", "A", ":", "$("]), [reply[0]])
        # In a locale without é the label it cannot write is left out.
        self.assertEqual([shlex.split(c) for c in self.complete(["evil", "--open", "A", ":"], locale="C")],
                         [[label] for label in plain[:-1]])
        self.assertEqual(self.complete(["evil", "--print", ""]), ["all", "A"])
        for ran in ("RAN1", "RAN2", "RAN3"):
            self.assertFalse(os.path.exists(os.path.join(self.dir, ran)), "%s ran" % ran)
        # What the line then holds runs as the label, not as code.
        line = subprocess.run(["bash", "-c", "printf '%s\\n' " + reply[0]], cwd=self.dir, capture_output=True,
                              text=True)
        self.assertEqual(line.stdout, "$(touch RAN1)\n")
        self.assertFalse(os.path.exists(os.path.join(self.dir, "RAN1")))

    def test_tab_in_a_real_shell_completes_a_label_quoted(self):
        """Bash itself splitting the line (at ':' too) and inserting what the
        function offers."""
        if shutil.which("tmux") is None:
            self.skipTest("tmux is not installed")
        write_manual(os.path.join(self.dir, "evil"), [("A.TXT", "A", b" x\nP$(touch RAN)\n")])
        term = self.shell(self.script)
        try:
            for typed, completed in (("tarvix-manual evil --open A:", "tarvix-manual evil --open A:\\$\\(touch\\ RAN\\) "),
                                     ("tarvix-manual manual --print=al", "tarvix-manual manual --print=all ")):
                with self.subTest(typed=typed):
                    term.type(typed)
                    term.keys("Tab")
                    # (tmux drops the blank bash puts after a whole word)
                    term.wait_for(lambda screen: screen.split("\n")[0].rstrip() == "$ " + completed.rstrip(),
                                  what=completed)
                    term.keys("C-u")
                    term.wait_for(lambda screen: screen.split("\n")[0].rstrip() == "$", what="an empty line")
        finally:
            term.close()
        self.assertFalse(os.path.exists(os.path.join(self.dir, "RAN")))

    def test_a_label_typed_with_its_quoting_completes_on(self):
        write_manual(os.path.join(self.dir, "quoted"),
                     [("A.TXT", "A", b" x\nPPart one\n y\nPPart two\n z\nP$(touch RAN)\n z\nPit's\n")])
        cases = [
            ("", ["Part\\ one", "Part\\ two", "\\$\\(touch\\ RAN\\)", "it\\'s"]),
            ("Part\\ ", ["Part\\ one", "Part\\ two"]),
            ("Part\\ t", ["Part\\ two"]),
            ("'Part t", ["Part\\ two"]),
            ("'Part two'", ["Part\\ two"]),
            ('"Part o', ["Part\\ one"]),
            ("\\$\\(to", ["\\$\\(touch\\ RAN\\)"]),
            ("it\\'", ["it\\'s"]),
            ("Part\\\\", []),
        ]
        for typed, want in cases:
            with self.subTest(typed=typed):
                self.assertEqual(self.complete(["quoted", "--open", "A", ":", typed]), want)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "RAN")))

    def test_tab_after_tab_completes_a_label_that_needs_quoting(self):
        """In bash with bash-completion loaded, as a user's shell has it: each
        Tab takes the line as the one before left it."""
        loader = "/usr/share/bash-completion/bash_completion"
        if shutil.which("tmux") is None or not os.path.exists(loader):
            self.skipTest("tmux or bash-completion is not installed")
        write_manual(os.path.join(self.dir, "quoted"),
                     [("A.TXT", "A", b" x\nPPart one\n y\nPPart two\n z\nP$(touch RAN) now\n")])
        term = self.shell(loader, self.script)
        try:
            line = "tarvix-manual quoted --open A:"
            term.type(line)
            for typed, completed in (("P", "art\\ "), ("t", "wo ")):
                term.type(typed)
                term.keys("Tab")
                line += typed + completed
                term.wait_for(lambda screen: screen.split("\n")[0].rstrip() == "$ " + line.rstrip(), what=line)
            term.keys("C-u")
            term.wait_for(lambda screen: screen.split("\n")[0].rstrip() == "$", what="an empty line")
            line = "tarvix-manual quoted --open A:\\$\\(t"
            term.type(line)
            term.keys("Tab")
            line += "ouch\\ RAN\\)\\ now "
            term.wait_for(lambda screen: screen.split("\n")[0].rstrip() == "$ " + line.rstrip(), what=line)
            term.keys("C-u")
        finally:
            term.close()
        self.assertFalse(os.path.exists(os.path.join(self.dir, "RAN")))

    def test_the_script_never_hands_candidates_to_compgen_w(self):
        with open(self.script) as f:
            code = "".join(line for line in f if not line.lstrip().startswith("#"))
        for unsafe in ("compgen -W", "eval"):
            self.assertFalse(unsafe in code, "the script uses " + unsafe)

    def test_the_scripts_options_are_the_programs(self):
        with open(self.script) as f:
            code = f.read()
        listed = code.split("_tarvix_manual_options=(", 1)[1].split(")", 1)[0].split()
        given = subprocess.run([BINARY, "--complete", "options"], capture_output=True, text=True).stdout.split()
        self.assertEqual(sorted(listed), sorted(given))


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv[1])
    REPOSITORY = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v"])
