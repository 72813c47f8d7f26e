#!/usr/bin/env python3
"""The layering test fails on every wrong arrow: a tree that keeps the map
passes; one wrong include for every folder pair the map forbids, a face a
folder may not use, a path through "..", an angle-bracket include, a path out
of src/, and a circle of two headers each fail it; so do a library not named
for its folder, a file its folder's library does not build, a library building
another folder's files, a circle between libraries (the grid's old one inside
the screen's library), a developers' guide that does not show the map, a
message written to stderr in the platform and a FILE* for messages taken in
the manual's code (the app's reporter may do both).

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

MAP = layering.load_map()
# The backend seam as a tree needs it: a delivery may call its wait alone.
BACKEND_SEAM = "#pragma once\nbool backend_wait_key_or_writable(int fd);\nint backend_get_key_byte();\n"


def named_headers(the_map):
    """Every header the map names, of a row or of a face."""
    names = {name for headers, _ in the_map.faces.values() for name in headers}
    for _, allowed in the_map.rows.values():
        for entry in allowed:
            name = entry.split("(", 1)[0]
            if name.endswith(".h"):
                names.add(name)
    return sorted(names)


def make_tree(root, files, the_map=MAP):
    src = pathlib.Path(root) / "src"
    for folder in the_map.rows:
        (src / folder).mkdir(parents=True, exist_ok=True)
        (src / folder / "probe.h").write_text("#pragma once\n")
    for name in named_headers(the_map):
        (src / name).parent.mkdir(parents=True, exist_ok=True)
        (src / name).write_text(BACKEND_SEAM if name == "screen/backend.h" else "#pragma once\n")
    for name, text in files.items():
        (src / name).parent.mkdir(parents=True, exist_ok=True)
        (src / name).write_text(text)


def quietly(run):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        status = run()
    return status, out.getvalue()


def faults_of(files, the_map=MAP):
    """The layering test's status and report on a tree with files added."""
    with tempfile.TemporaryDirectory() as root:
        make_tree(root, files, the_map)
        return quietly(lambda: layering.main(root, the_map))


def allowed_folders(the_map, folder):
    return {entry for entry in the_map.rows[folder][1] if entry in the_map.rows}


def allowed_faces(the_map, folder):
    return {entry[5:] for entry in the_map.rows[folder][1] if entry.startswith("face:")}


def main():
    failures = []

    def expect(what, files, named, the_map=MAP):
        status, report = faults_of(files, the_map)
        if status == 0 or named not in report:
            failures.append(f"{what}: not caught (status {status}):\n{report}")

    status, report = faults_of({})
    if status != 0:
        failures.append("a tree that keeps the map fails:\n" + report)

    pairs = 0
    for folder in MAP.rows:
        name = f"{folder}/wrong.cpp"
        for target in MAP.rows:
            if target == folder or target in allowed_folders(MAP, folder):
                continue
            pairs += 1
            expect(f"{folder}/ -> {target}/", {name: f'#include "{target}/probe.h"\n'}, name)
        if layering.is_core(folder):
            for face, (headers, _) in MAP.faces.items():
                if face not in allowed_faces(MAP, folder):
                    pairs += 1
                    expect(f"{folder}/ -> the face {face}", {name: f'#include "{sorted(headers)[0]}"\n'}, name)
    for face, (headers, only) in MAP.faces.items():
        for folder in MAP.rows:
            if only and face in allowed_faces(MAP, folder):
                name = f"{folder}/wrong.cpp"
                expect(f"the face {face} outside {', '.join(sorted(only))}",
                       {name: f'#include "{sorted(headers)[0]}"\n'}, name)

    expect("a path through ..", {"manual/wrong.cpp": '#include "platform/../viewer/probe.h"\n'}, "manual/wrong.cpp")
    expect("a path through .. to an allowed folder", {"viewer/wrong.cpp": '#include "platform/../print/probe.h"\n'},
           "viewer/wrong.cpp")
    expect("an angle-bracket include", {"manual/wrong.cpp": "#include <viewer/probe.h>\n"}, "manual/wrong.cpp")
    expect("a path out of src/", {"pc/wrong.cpp": '#include "../../tests/probe.h"\n'}, "pc/wrong.cpp")
    expect("a circle of two headers",
           {"pc/a.h": '#pragma once\n#include "pc/b.h"\n', "pc/b.h": '#pragma once\n#include "pc/a.h"\n'},
           "a circle of includes: pc/a.h -> pc/b.h -> pc/a.h")
    expect("a file in a folder the map does not know", {"platform/wrong.cpp": ""}, "platform/wrong.cpp")
    expect("a module's library in the core", {"print/wrong.cpp": "#include <cairo.h>\n"}, "print/wrong.cpp")
    expect("curses outside the terminal backend", {"platform/headless/wrong.cpp": "#include <curses.h>\n"},
           "platform/headless/wrong.cpp")
    expect("a system header in the core", {"viewer/wrong.cpp": "#include <unistd.h>\n"}, "viewer/wrong.cpp")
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
           {"platform/deliveries/wrong.cpp": '#include "screen/backend.h"\nint f() { return backend_get_key_byte(); }\n'},
           "platform/deliveries/wrong.cpp")
    status, report = faults_of({"platform/deliveries/right.cpp":
                                '#include "screen/backend.h"\nbool f() { return backend_wait_key_or_writable(4); }\n'})
    if status != 0:
        failures.append("a delivery calling the backend's wait alone fails:\n" + report)

    failures += build_faults_are_caught()
    failures += docs_faults_are_caught()
    failures += link_circle_is_caught()
    failures += grid_circle_is_caught()
    failures += messages_outside_the_app_are_caught()
    for failure in failures:
        print(failure)
    print(f"{pairs} forbidden folder pairs and faces tried; {len(failures)} wrong arrows let through")
    return 1 if failures else 0


def manifest_faults(files, targets, the_map=MAP):
    """The build check's status and report on a tree of files and a list of targets."""
    with tempfile.TemporaryDirectory() as root:
        make_tree(root, files, the_map)
        manifest = pathlib.Path(root) / "target_sources.txt"
        manifest.write_text("".join(f"{target} {';'.join('src/' + source for source in sources)}\n"
                                    for target, sources in targets.items()))
        return quietly(lambda: layering.build_main(manifest, root, the_map))


def build_faults_are_caught():
    failures = []
    files = {"grid/console.cpp": "", "screen/keyboard.cpp": "", "app/main.cpp": "", "app/menu.cpp": ""}
    keeping = {"tarvix_grid": ["grid/console.cpp"], "tarvix_screen": ["screen/keyboard.cpp"],
               "tarvix_app": ["app/menu.cpp"], "tarvix-manual": ["app/main.cpp"],
               "tarvix_faults": ["../tests/support/heap_faults.cpp"]}
    status, report = manifest_faults(files, keeping)
    if status != 0:
        failures.append("a build that keeps the map fails:\n" + report)

    def expect(what, targets, named, extra=None, the_map=MAP):
        status, report = manifest_faults({**files, **(extra or {})}, {**keeping, **targets}, the_map)
        if status == 0 or named not in report:
            failures.append(f"{what}: not caught (status {status}):\n{report}")

    renamed = dict(keeping)
    del renamed["tarvix_grid"]
    status, report = manifest_faults(files, {**renamed, "tarvix_console": ["grid/console.cpp"]})
    if status == 0 or "tarvix_console builds files of grid/: its name is not its folder's" not in report:
        failures.append(f"a library not named for its folder: not caught (status {status}):\n{report}")
    expect("a file its folder's library does not build", {}, "screen/prompt.cpp: in screen/, but tarvix_screen",
           extra={"screen/prompt.cpp": ""})
    expect("the grid built by the screen's library", {"tarvix_screen": ["screen/keyboard.cpp", "grid/console.cpp"]},
           "tarvix_screen builds files of grid, screen")
    expect("a file of one folder built by another's library", {"tarvix_grid": ["grid/console.cpp", "screen/keyboard.cpp"]},
           "tarvix_grid builds files of grid, screen")
    expect("the program's entry in a library", {"tarvix_app": ["app/menu.cpp", "app/main.cpp"]},
           "tarvix_app builds app/main.cpp, whose target is tarvix-manual")
    text = layering.MAP.read_text().replace("\ngrid                    tarvix_grid ", "\ngrid                    tarvix_cells ")
    expect("a map naming a library not for its folder", {"tarvix_cells": ["grid/console.cpp"]},
           "a library is named for its folder (tarvix_grid)", the_map=layering.load_map(text=text))
    return failures


def docs_faults_are_caught():
    failures = []
    table = "\n".join(layering.map_table(MAP))
    with tempfile.TemporaryDirectory() as root:
        guide = pathlib.Path(root) / "DEVELOPING.md"
        for what, text, passes in (
                ("the map's table", f"# Guide\n\n{table}\n\nMore.\n", True),
                ("no table", "# Guide\n", False),
                ("a row changed", "\n" + table.replace("| `screen` | `tarvix_screen` | grid, pc |",
                                                       "| `screen` | `tarvix_screen` | pc |") + "\n", False)):
            guide.write_text(text)
            status, report = quietly(lambda: layering.docs_main(guide))
            if (status == 0) != passes:
                failures.append(f"a guide with {what}: status {status}:\n{report}")
    return failures


def static_libraries(work, sources):
    """Static libraries made of C sources, by name; None without a compiler."""
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        return None
    libraries = {}
    for name, text in sources.items():
        source = os.path.join(work, name + ".c")
        with open(source, "w") as f:
            f.write(text)
        subprocess.run([compiler, "-c", source, "-o", os.path.join(work, name + ".o")], check=True)
        library = os.path.join(work, f"lib{name}.a")
        subprocess.run(["ar", "rcs", library, os.path.join(work, name + ".o")], check=True)
        libraries[name] = library
    return libraries


def grid_circle_is_caught():
    """The console grid inside the screen's library: the screen calls the
    backend, the backend writes the grid, so the two libraries need each other.
    In a library of its own beneath both, no circle."""
    with tempfile.TemporaryDirectory() as work:
        inside = static_libraries(work, {
            "tarvix_screen": "int backend_show(void); int console_write(void) { return 1; }\n"
                             "int screen_key(void) { return backend_show(); }\n",
            "tarvix_terminal": "int console_write(void); int backend_show(void) { return console_write(); }\n"})
        if inside is None:
            return ["no C compiler to make libraries with"]
        status, report = quietly(lambda: layering.link_main(list(inside.values())))
        if status == 0 or "a circle of libraries: libtarvix_screen.a, libtarvix_terminal.a" not in report:
            return ["the grid inside the screen's library: not caught as a circle:\n" + report]
    with tempfile.TemporaryDirectory() as work:
        beneath = static_libraries(work, {
            "tarvix_grid": "int console_write(void) { return 1; }\n",
            "tarvix_screen": "int backend_show(void); int screen_key(void) { return backend_show(); }\n",
            "tarvix_terminal": "int console_write(void); int backend_show(void) { return console_write(); }\n"})
        status, report = quietly(lambda: layering.link_main(list(beneath.values())))
        if status != 0:
            return ["the grid beneath the screen and the backend fails the link check:\n" + report]
    return []


def link_circle_is_caught():
    """Two static libraries that need each other, and a third that only needs one."""
    with tempfile.TemporaryDirectory() as work:
        made = static_libraries(work, {"a": "int b(void); int a(void) { return b(); }\n",
                                       "b": "int a(void); int b(void) { return 1; } int c(void) { return a(); }\n",
                                       "d": "int a(void); int d(void) { return a(); }\n"})
        if made is None:
            return ["no C compiler to make libraries with"]
        libraries = list(made.values())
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


def messages_outside_the_app_are_caught():
    """Objects built from a tree: the app's reporter writes to stderr and takes
    nothing; a planted fputs(..., stderr) in the platform and a planted err
    parameter in the manual each fail the link check, naming the object."""
    compiler = shutil.which("c++") or shutil.which("g++")
    if compiler is None:
        return ["no C++ compiler to make libraries with"]
    sources = {
        "app/report.cpp": '#include <cstdio>\nvoid report_text(const char* t) { std::fputs(t, stderr); }\n',
        "manual/check.cpp": '#include <cstdio>\nint check_manual(const char* p, FILE* out) { return std::fputs(p, out); }\n',
        "platform/terminal/planted_write.cpp":
            '#include <cstdio>\nvoid refuse() { std::fputs("tarvix-manual: no terminal\\n", stderr); }\n',
        "manual/planted_err.cpp":
            '#include <cstdio>\nvoid find_all(const char* text, FILE* err) { std::fputs(text, err); }\n',
    }
    planted = {"planted_write.cpp.o": "writes messages itself: it needs stderr",
               "planted_err.cpp.o": "takes a FILE* for messages: find_all(char const*, _IO_FILE*)"}
    failures = []
    with tempfile.TemporaryDirectory() as work:
        def library_of(names, library_name):
            objects = []
            for name in names:
                source = pathlib.Path(work) / "src" / name
                source.parent.mkdir(parents=True, exist_ok=True)
                source.write_text(sources[name])
                obj = os.path.join(work, source.name + ".o")
                subprocess.run([compiler, "-c", str(source), "-o", obj], check=True)
                objects.append(obj)
            library = os.path.join(work, f"lib{library_name}.a")
            subprocess.run(["ar", "rcs", library, *objects], check=True)
            return library

        clean = library_of(["app/report.cpp", "manual/check.cpp"], "clean")
        with contextlib.redirect_stdout(io.StringIO()):
            if layering.link_main([clean], source_root=work) != 0:
                failures.append("the reporter in the app, or an output's FILE*, fails the link check")
        for name, fault in zip(["platform/terminal/planted_write.cpp", "manual/planted_err.cpp"], planted.items()):
            library = library_of([name], "planted" + str(len(failures)) + pathlib.Path(name).stem)
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                status = layering.link_main([library], source_root=work)
            member, words = fault
            if status == 0 or member not in out.getvalue() or words not in out.getvalue():
                failures.append(f"{name}: not caught as '{words}':\n" + out.getvalue())
    return failures


if __name__ == "__main__":
    sys.exit(main())
