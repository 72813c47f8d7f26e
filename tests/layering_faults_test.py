#!/usr/bin/env python3
"""The layering test fails on every wrong arrow: a tree that keeps the table
passes; one wrong include for every folder pair the table forbids, a path
through "..", an angle-bracket include, a path out of src/, and a circle of two
headers each fail it; and two libraries that need each other fail its link
check.

Usage: layering_faults_test.py"""
import contextlib
import io
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layering_test as layering  # noqa: E402

# The headers a tree needs so that each include below names a file.
HEADERS = [
    "screen/backend.h", "grid/console.h", "pdf/pdf_module.h", "archive/archive_module.h",
    "platform/system_calls/system_calls.h",
] + sorted(name for members in layering.FACES.values() for name in members)


def make_tree(root, files):
    src = pathlib.Path(root) / "src"
    for folder in layering.FOLDERS:
        (src / folder).mkdir(parents=True, exist_ok=True)
        (src / folder / "probe.h").write_text("#pragma once\n")
    for name in HEADERS:
        (src / name).parent.mkdir(parents=True, exist_ok=True)
        (src / name).write_text("#pragma once\n")
    for name, text in files.items():
        (src / name).write_text(text)


def faults_of(files):
    """The layering test's status and report on a tree with files added."""
    with tempfile.TemporaryDirectory() as root:
        make_tree(root, files)
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            status = layering.main(root)
        return status, out.getvalue()


def wrong_include(folder, target):
    """An include of target/ that folder/ may not make, or None when every
    include of target/ is allowed."""
    if target == layering.PLATFORM:
        # The core may take a face; the system-call table is no face of anyone's.
        return "platform/system_calls/system_calls.h"
    if target in layering.ALLOWED[folder]:
        return None
    return f"{target}/probe.h"


def main():
    failures = []

    def expect(what, files, named):
        status, report = faults_of(files)
        if status == 0 or named not in report:
            failures.append(f"{what}: not caught (status {status}):\n{report}")

    status, report = faults_of({})
    if status != 0:
        failures.append("a tree that keeps the table fails:\n" + report)

    pairs = 0
    for folder in layering.FOLDERS:
        for target in layering.FOLDERS:
            if target == folder:
                continue
            include = wrong_include(folder, target)
            if include is None:
                continue
            pairs += 1
            name = f"{folder}/wrong.cpp"
            expect(f"{folder}/ -> {include}", {name: f'#include "{include}"\n'}, name)

    expect("a path through ..", {"manual/wrong.cpp": '#include "platform/../viewer/probe.h"\n'}, "manual/wrong.cpp")
    expect("a path through .. to an allowed folder", {"viewer/wrong.cpp": '#include "platform/../print/probe.h"\n'},
           "viewer/wrong.cpp")
    expect("an angle-bracket include", {"manual/wrong.cpp": "#include <viewer/probe.h>\n"}, "manual/wrong.cpp")
    expect("a path out of src/", {"pc/wrong.cpp": '#include "../../tests/probe.h"\n'}, "pc/wrong.cpp")
    expect("a circle of two headers",
           {"pc/a.h": '#pragma once\n#include "pc/b.h"\n', "pc/b.h": '#pragma once\n#include "pc/a.h"\n'},
           "a circle of includes: pc/a.h -> pc/b.h -> pc/a.h")
    expect("a face another folder uses", {"manual/wrong.cpp": '#include "platform/clock/clock.h"\n'}, "manual/wrong.cpp")
    expect("the terminal backend outside the run", {"viewer/wrong.cpp": '#include "platform/terminal/terminal_backend.h"\n'},
           "viewer/wrong.cpp")
    expect("a module's library in the core", {"print/wrong.cpp": "#include <cairo.h>\n"}, "print/wrong.cpp")
    expect("curses outside the terminal backend", {"platform/wrong.cpp": "#include <curses.h>\n"},
           "platform/wrong.cpp")
    expect("a delivery including the stream",
           {"platform/deliveries/printer_raw.cpp": '#include "print/printer_stream.h"\n',
            "print/printer_stream.h": "#pragma once\n"},
           "platform/deliveries/printer_raw.cpp")
    expect("a delivery including another",
           {"platform/deliveries/printer_spooler.cpp": '#include "platform/deliveries/printer_pdf_file.h"\n'},
           "platform/deliveries/printer_spooler.cpp")
    expect("the terminal backend including printing",
           {"platform/terminal/terminal_backend.cpp": '#include "platform/deliveries/printer_raw.h"\n'},
           "platform/terminal/terminal_backend.cpp")
    expect("a delivery calling the backend beyond its wait",
           {"platform/wrong.cpp": '#include "screen/backend.h"\nint f() { return backend_get_key_byte(); }\n'},
           "platform/wrong.cpp")

    failures += link_circle_is_caught()
    for failure in failures:
        print(failure)
    print(f"{pairs} forbidden folder pairs tried; {len(failures)} wrong arrows let through")
    return 1 if failures else 0


def link_circle_is_caught():
    """Two static libraries that need each other, and a third that only needs one."""
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        return ["no C compiler to make libraries with"]
    with tempfile.TemporaryDirectory() as work:
        sources = {"a": "int b(void); int a(void) { return b(); }\n",
                   "b": "int a(void); int b(void) { return 1; } int c(void) { return a(); }\n",
                   "d": "int a(void); int d(void) { return a(); }\n"}
        libraries = []
        for name, text in sources.items():
            source = os.path.join(work, name + ".c")
            with open(source, "w") as f:
                f.write(text)
            subprocess.run([compiler, "-c", source, "-o", os.path.join(work, name + ".o")], check=True)
            library = os.path.join(work, f"lib{name}.a")
            subprocess.run(["ar", "rcs", library, os.path.join(work, name + ".o")], check=True)
            libraries.append(library)
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            status = layering.link_main(libraries)
        report = out.getvalue()
        if status == 0 or "liba.a, libb.a" not in report or "libd.a" in report.split("link faults")[0]:
            return ["a circle of two libraries: not caught as such:\n" + report]
        with contextlib.redirect_stdout(io.StringIO()):
            status = layering.link_main(libraries[2:] + libraries[:1])
        if status != 0:
            return ["libraries without a circle fail the link check"]
    return []


if __name__ == "__main__":
    sys.exit(main())
