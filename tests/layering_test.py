#!/usr/bin/env python3
"""The arrows between the source tree's folders, and between its libraries.

Every include is read from its resolved path (relative to the including
file's folder first, then to src/; "platform/../print/x.h" is print/x.h, and
<print/x.h> counts as well) and checked against the table of the folders each
folder may include:

    pc        nothing of the project
    grid      pc
    screen    grid, pc
    manual    pc, the file and heap faces
    print     manual, screen, grid, pc, the delivery, heap, clock and
              module-loader faces
    viewer    print, manual, screen, grid, pc
    export    manual, screen, grid, pc, the file face
    app       everything of the core, every face
    platform  pc, screen/backend.h (the backends implement it; a delivery that
              watches the keyboard uses its one wait operation), the grid
              (the backends only)
    pdf       pc          archive   pc

The core calls the platform only through its faces (FACES below); a module's
ABI header is pure declarations that the module, its loader and the core part
that fills its structs may include. The core includes no system header beyond
the C++ standard library; the libraries the modules link are seen only by
their module, curses only by the terminal backend. No circle of includes
between files.

With --link, the libraries the build makes and the modules: no circle between
them, read from what each needs (nm -u) and what each defines.

With --graph, the arrows themselves instead, one line each: a folder and the
folders it includes, or (with --link) a library and the libraries it needs.

Usage: layering_test.py [--graph] SOURCE_ROOT
       layering_test.py --link [--graph] LIBRARY..."""
import os
import pathlib
import posixpath
import re
import subprocess
import sys

CORE = ("app", "viewer", "export", "print", "manual", "screen", "grid", "pc")
PLATFORM = "platform"
MODULES = ("pdf", "archive")
FOLDERS = CORE + (PLATFORM,) + MODULES

# The folders each folder may include, besides its own.
ALLOWED = {
    "pc": set(),
    "grid": {"pc"},
    "screen": {"grid", "pc"},
    "manual": {"pc"},
    "print": {"manual", "screen", "grid", "pc"},
    "viewer": {"print", "manual", "screen", "grid", "pc"},
    "export": {"manual", "screen", "grid", "pc"},
    "app": set(CORE),
    "platform": {"pc"},
    "pdf": {"pc"},
    "archive": {"pc"},
}

# The platform's faces: the headers of src/platform the core may include.
FACES = {
    "heap": {"platform/heap/heap.h"},
    "files": {"platform/system_calls/posix_files.h", "platform/sources/manual_source.h",
              "platform/sources/directory_source.h", "platform/sources/archive_source.h"},
    "clock": {"platform/clock/clock.h"},
    "signals": {"platform/signals/signals.h"},
    "deliveries": {"platform/deliveries/printer_raw.h", "platform/deliveries/printer_spooler.h",
                   "platform/deliveries/printer_pdf_file.h"},
    "module loader": {"platform/modules/module_loader.h", "platform/modules/pdf_module_loader.h"},
    "terminal": {"platform/terminal/terminal_backend.h"},
}
FACES_OF = {
    "manual": {"files", "heap"},
    "print": {"deliveries", "heap", "clock", "module loader"},
    "export": {"files"},
    "app": set(FACES) - {"terminal"},
}
# The terminal backend's face is main's alone, and the run's that main calls.
TERMINAL_USERS = {"app/main.cpp", "app/run.cpp"}

BACKEND_SEAM = "screen/backend.h"
GRID = "grid/console.h"
BACKENDS = ("platform/terminal/terminal_backend.cpp", "platform/headless/")
# What a platform file that is no backend may call of the seam.
SEAM_FOR_WAITING = {"backend_wait_key_or_writable"}
BACKEND_CALL = re.compile(r"\bbackend_\w+")

# A module's ABI header, and the folders (or files) beside the module that may include it.
ABI_HEADERS = {
    "pdf/pdf_module.h": ("pdf/", "print/", "platform/modules/pdf_module_loader"),
    "archive/archive_module.h": ("archive/", "manual/", "platform/"),
}

# The C++ standard library's headers (C++20), the C ones in their <cname> form.
STANDARD_HEADERS = set("""
    algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv chrono
    cinttypes climits clocale cmath codecvt compare complex concepts condition_variable coroutine
    csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque
    exception execution filesystem format forward_list fstream functional future initializer_list
    iomanip ios iosfwd iostream istream iterator latch limits list locale map memory memory_resource
    mutex new numbers numeric optional ostream queue random ranges ratio regex scoped_allocator
    semaphore set shared_mutex source_location span sstream stack stdexcept stop_token streambuf string
    string_view syncstream system_error thread tuple type_traits typeindex typeinfo unordered_map
    unordered_set utility valarray variant vector version
""".split())
# wcwidth: what the user's locale can show is a question of the C library, not of the system.
CORE_C_HEADERS = {"wchar.h"}
MODULE_LIBRARIES = {
    "pdf": re.compile(r"^(cairo|fontconfig/|freetype|ft2build\.h|paper\.h)"),
    "archive": re.compile(r"^(archive\.h|archive_entry\.h)$"),
}
CURSES = re.compile(r"^(n?curses|curses|term\.h)")
CURSES_USERS = ("platform/terminal/",)

# Inside the platform: a delivery includes no other delivery's header, nor the
# stream's (the stream hands bytes to the deliveries, not the other way round);
# the terminal backend includes nothing of printing.
STREAM = "print/printer_stream"
DELIVERIES = ("platform/deliveries/printer_raw", "platform/deliveries/printer_spooler",
              "platform/deliveries/printer_pdf_file")
TERMINAL_BACKEND = ("platform/terminal/terminal_backend", "platform/terminal/terminal_keys")
PRINTING = ("platform/deliveries/", "print/", "pdf/")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def folder_of(relative):
    return relative.split("/", 1)[0]


def resolve(src, relative, name):
    """The include's path beneath src/, or None when it names no project file
    (a path leaving src/ is returned as it resolves, starting with "../")."""
    for base in (posixpath.dirname(relative), ""):
        path = posixpath.normpath(posixpath.join(base, name))
        if path.startswith("../") or path == "..":
            if base == "":
                return path
            continue
        if (src / path).is_file():
            return path
    return None


def module_of(relative):
    """A source file and its header are one module: the name without its suffix."""
    return relative.rsplit(".", 1)[0]


def include_faults(relative, resolved, spelled, kind, text):
    """Faults of one project include of one file, by the table."""
    shown = f'{kind}{spelled}{">" if kind == "<" else chr(34)}'
    folder = folder_of(relative)
    target = folder_of(resolved)
    module, included = module_of(relative), module_of(resolved)
    if module in DELIVERIES and included != module and (included in DELIVERIES or included == STREAM):
        return [f"{relative}: a delivery includes {shown}"]
    if module in TERMINAL_BACKEND and resolved.startswith(PRINTING):
        return [f"{relative}: the terminal backend includes {shown}, which is printing"]
    if folder == target:
        return []
    if resolved in ABI_HEADERS:
        if relative.startswith(ABI_HEADERS[resolved]):
            return []
        return [f"{relative}: includes {shown}, an ABI header only its module, loader and filler may include"]
    if folder == PLATFORM:
        if resolved == BACKEND_SEAM:
            if relative.startswith(BACKENDS):
                return []
            calls = set(BACKEND_CALL.findall(text)) - SEAM_FOR_WAITING
            if calls:
                return [f"{relative}: includes {shown} for {', '.join(sorted(calls))}, which only a backend may use"]
            return []
        if resolved == GRID and relative.startswith(BACKENDS):
            return []
    if target == PLATFORM and folder in CORE:
        faces = FACES_OF.get(folder, set())
        if any(resolved in FACES[face] for face in faces):
            return []
        if resolved in FACES["terminal"] and relative in TERMINAL_USERS:
            return []
        if any(resolved in members for members in FACES.values()):
            return [f"{relative}: includes {shown}, a face of the platform that {folder}/ does not use"]
        return [f"{relative}: includes {shown}, which is the platform's own, no face"]
    if target in ALLOWED.get(folder, set()):
        return []
    return [f"{relative}: {folder}/ includes {shown} of {target}/"]


def system_faults(relative, name):
    folder = folder_of(relative)
    for module, pattern in MODULE_LIBRARIES.items():
        if pattern.match(name) and folder != module:
            return [f"{relative}: includes <{name}>, which only the {module} module may see"]
    if CURSES.match(name) and not relative.startswith(CURSES_USERS):
        return [f"{relative}: includes <{name}>, which only the terminal backend may see"]
    if folder in CORE and relative != "app/main.cpp" and name not in STANDARD_HEADERS and name not in CORE_C_HEADERS:
        return [f"{relative}: the core includes <{name}>"]
    return []


def circles(graph):
    """The strongly connected parts of more than one node (or a node on itself), each sorted."""
    index = {}
    low = {}
    on_stack = set()
    stack = []
    found = []
    counter = [0]
    for root in sorted(graph):
        if root in index:
            continue
        work = [(root, iter(sorted(graph.get(root, ()))))]
        index[root] = low[root] = counter[0]
        counter[0] += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph.get(child, ())))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                part = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    part.append(member)
                    if member == node:
                        break
                if len(part) > 1 or node in graph.get(node, ()):
                    found.append(sorted(part))
    return sorted(found)


def print_graph(graph, name):
    """One line per node: the node, then what it points to."""
    arrows = {}
    for node, targets in graph.items():
        arrows.setdefault(name(node), set()).update(name(target) for target in targets)
    for node in sorted(arrows):
        targets = sorted(arrows[node] - {node})
        print(f"{node} -> {', '.join(targets) if targets else '(nothing)'}")
    return 0


def main(source_root, graph_only=False):
    src = pathlib.Path(source_root) / "src"
    faults = []
    graph = {}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".h") or not path.is_file():
            continue
        relative = path.relative_to(src).as_posix()
        if folder_of(relative) not in FOLDERS:
            faults.append(f"{relative}: a folder the table does not know")
            continue
        text = path.read_text(errors="replace")
        graph.setdefault(relative, set())
        for kind, name in INCLUDE.findall(text):
            resolved = resolve(src, relative, name)
            if resolved is not None and resolved.startswith("../"):
                faults.append(f"{relative}: includes {kind}{name}, which leads out of src/")
                continue
            if resolved is None:
                if kind == '"':
                    faults.append(f'{relative}: includes "{name}", which is not a project header')
                else:
                    faults += system_faults(relative, name)
                continue
            if kind == "<":
                faults.append(f"{relative}: includes the project's {resolved} as <{name}>")
            if resolved != name and resolved != posixpath.normpath(posixpath.join(posixpath.dirname(relative), name)):
                faults.append(f'{relative}: includes {kind}{name}, which is {resolved}')
            faults += include_faults(relative, resolved, name, kind, text)
            graph[relative].add(resolved)
    if graph_only:
        return print_graph(graph, folder_of)
    for part in circles(graph):
        faults.append("a circle of includes: " + " -> ".join(part + part[:1]))
    return report(faults, "include rule faults")


def report(faults, what):
    for fault in faults:
        print(fault)
    print(f"{len(faults)} {what}")
    return 1 if faults else 0


def symbols(library, undefined):
    flags = ["-u"] if undefined else ["--defined-only"]
    listing = subprocess.run(["nm", "--format=posix", *flags, library], capture_output=True, text=True, check=True)
    names = set()
    for line in listing.stdout.split("\n"):
        parts = line.split()
        # "name type [value size]"; member headers end with ':'. Weak symbols
        # (inline functions, templates) are made wherever they are used.
        if len(parts) >= 2 and not parts[0].endswith(":") and (undefined or parts[1] in "TDBRG"):
            names.add(parts[0])
    return names


# The global operator new and delete: the C++ runtime's, which the program
# replaces (over the heap seam); every library needs them, none through an arrow.
REPLACEABLE_ALLOCATION = re.compile(r"^_Z(nw|na|dl|da)")


def library_name(library):
    """libtarvix_core.a is tarvix_core; a module keeps its file name."""
    name = os.path.basename(library)
    return name[3:-2] if name.startswith("lib") and name.endswith(".a") else name


def link_main(libraries, graph_only=False):
    defined = {library: symbols(library, undefined=False) for library in libraries}
    needs = {}
    for library in libraries:
        wanted = {name for name in symbols(library, undefined=True) - defined[library]
                  if not REPLACEABLE_ALLOCATION.match(name)}
        needs[library] = {other for other in libraries if other != library and wanted & defined[other]}
    if graph_only:
        return print_graph(needs, library_name)
    faults = []
    for part in circles(needs):
        names = [os.path.basename(library) for library in part]
        detail = []
        for library in part:
            for other in sorted(needs[library] & set(part)):
                wanted = sorted((symbols(library, undefined=True) - defined[library]) & defined[other])
                detail.append(f"{os.path.basename(library)} needs {wanted[0]} of {os.path.basename(other)}")
        faults.append("a circle of libraries: " + ", ".join(names) + " (" + "; ".join(detail) + ")")
    return report(faults, "link faults")


if __name__ == "__main__":
    arguments = sys.argv[1:]
    link = arguments[:1] == ["--link"]
    if link:
        arguments = arguments[1:]
    graph_only = arguments[:1] == ["--graph"]
    if graph_only:
        arguments = arguments[1:]
    if link:
        sys.exit(link_main(arguments, graph_only))
    sys.exit(main(arguments[0], graph_only))
