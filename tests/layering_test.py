#!/usr/bin/env python3
"""The arrows between the source tree's folders, and between its libraries,
held against one map: tests/layering_map.txt.

The map names each folder of src/, its library (tarvix_ and the folder's own
name) and what it may include: folders, single headers of a folder (for some
of their calls only), and the platform's faces, the headers of src/platform/
the core may include. Every include is read from its resolved path (relative
to the including file's folder first, then to src/; "platform/../print/x.h"
is print/x.h, and <print/x.h> counts as well) and checked against the map. The
core includes no system header beyond the C++ standard library; the libraries
the modules link are seen only by their module, curses only by the terminal
backend. No circle of includes between files.

With --build, the build's own list of what each target builds (written by
CMake): each library is named for its folder and builds that folder's files,
every file of a folder is built by the folder's library (or its entry's
target), and no target builds files of two folders.

With --docs, a Markdown file (docs/DEVELOPING.md) shows the map as --graph
prints it.

With --link, the libraries the build makes and the modules: no circle between
them, read from what each needs (nm -u) and what each defines. With --sources
SOURCE_ROOT as well, the one reporter: no object of a library but the app's
(its source found by name under SOURCE_ROOT/src) needs stderr or
program_message, and none defines a function that takes a FILE* for messages
(only the outputs in OUTPUT_FILE_FUNCTIONS take a FILE*, for their text).

With --graph, the map itself, as a Markdown table; with --link --graph, each
library and the libraries it needs.

Usage: layering_test.py [--graph] SOURCE_ROOT
       layering_test.py --graph
       layering_test.py --build MANIFEST SOURCE_ROOT
       layering_test.py --docs MARKDOWN
       layering_test.py --link [--graph] [--sources SOURCE_ROOT] LIBRARY..."""
import os
import pathlib
import posixpath
import re
import subprocess
import sys

MAP = pathlib.Path(__file__).resolve().parent / "layering_map.txt"
PLATFORM = "platform/"
# The modules' folders, and the libraries only each may see.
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
CURSES_USERS = ("platform/terminal",)

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
# A function's declaration at the start of a line: its type, its name, its bracket.
DECLARED = re.compile(r"^[A-Za-z_][\w:<>]*(?:[\s*&]+[A-Za-z_][\w:<>]*)*[\s*&]+([A-Za-z_]\w*)\s*\(", re.M)
ENTRY_ALLOWED = re.compile(r"^([^()\s]+)(?:\(([^()]*)\))?$")


class Map:
    """The map as read: rows (folder -> library, may include), faces, entries."""

    def __init__(self):
        self.rows = {}       # folder -> (library, [allowed entry, ...])
        self.faces = {}      # face -> (set of headers, set of the only files that may use it, or None)
        self.entries = {}    # file beneath src/ -> target
        self.apart = set()   # folders whose files include none of each other's headers


def load_map(path=MAP, text=None):
    """The map from its file (or text); raises ValueError on a line it cannot read."""
    the_map = Map()
    lines = (text if text is not None else pathlib.Path(path).read_text()).split("\n")
    for number, line in enumerate(lines, 1):
        words = line.split("#", 1)[0].split()
        if not words:
            continue
        if words[0] == "face" and len(words) >= 3:
            headers, only = words[2:], None
            if "only" in headers:
                at = headers.index("only")
                headers, only = headers[:at], set(headers[at + 1:])
            the_map.faces[words[1]] = (set(headers), only)
        elif words[0] == "entry" and len(words) == 3:
            the_map.entries[words[1]] = words[2]
        elif words[0] == "apart" and len(words) == 2:
            the_map.apart.add(words[1])
        elif len(words) >= 2 and words[1].startswith("tarvix_"):
            if words[0] in the_map.rows:
                raise ValueError(f"{path}:{number}: {words[0]} has two rows")
            the_map.rows[words[0]] = (words[1], words[2:])
        else:
            raise ValueError(f"{path}:{number}: not a row, a face, an entry or a folder kept apart: {line}")
    for folder, (_, allowed) in the_map.rows.items():
        for entry in allowed:
            if entry.startswith("face:") and entry[5:] not in the_map.faces:
                raise ValueError(f"{path}: {folder} names {entry}, which is no face")
    return the_map


def library_for(folder):
    """What the map's rule names a folder's library: tarvix_ and the folder's own name."""
    return "tarvix_" + folder.rsplit("/", 1)[-1]


def folder_of(the_map, relative):
    """The map's folder a file beneath src/ is in, or None."""
    folder = posixpath.dirname(relative)
    return folder if folder in the_map.rows else None


def is_core(folder):
    return not folder.startswith(PLATFORM) and folder not in MODULE_LIBRARIES


def face_headers(the_map):
    return {header: face for face, (headers, _) in the_map.faces.items() for header in headers}


def declared_names(src, header):
    """The functions a header declares (its names followed by an opening bracket)."""
    try:
        return set(DECLARED.findall((src / header).read_text(errors="replace")))
    except OSError:
        return set()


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


def include_faults(the_map, src, relative, resolved, spelled, kind, text):
    """Faults of one project include of one file, by the map."""
    shown = f'{kind}{spelled}{">" if kind == "<" else chr(34)}'
    folder = folder_of(the_map, relative)
    target = folder_of(the_map, resolved)
    if target is None:
        return [f"{relative}: includes {shown}, in a folder the map does not know"]
    if folder == target:
        if folder in the_map.apart and module_of(relative) != module_of(resolved):
            return [f"{relative}: includes {shown}: the files of {folder}/ include none of each other's headers"]
        return []
    for entry in the_map.rows[folder][1]:
        if entry.startswith("face:"):
            headers, only = the_map.faces[entry[5:]]
            if resolved in headers and (only is None or relative in only):
                return []
            continue
        name, calls = ENTRY_ALLOWED.match(entry).groups()
        if name == target:
            return []
        if name == resolved:
            if calls is None:
                return []
            beyond = (declared_names(src, resolved) & set(re.findall(r"\b\w+\b", text))) - set(calls.split(","))
            if beyond:
                return [f"{relative}: includes {shown} for {', '.join(sorted(beyond))}, beyond what {folder}/ may call"]
            return []
    if target.startswith(PLATFORM) and is_core(folder):
        face = face_headers(the_map).get(resolved)
        if face is not None:
            return [f"{relative}: includes {shown}, the platform's face {face}, which {folder}/ may not use"
                    + (" (only " + ", ".join(sorted(the_map.faces[face][1])) + ")" if the_map.faces[face][1] else "")]
        return [f"{relative}: includes {shown}, which is the platform's own, no face"]
    return [f"{relative}: {folder}/ includes {shown} of {target}/"]


def system_faults(the_map, relative, name):
    folder = folder_of(the_map, relative)
    for module, pattern in MODULE_LIBRARIES.items():
        if pattern.match(name) and folder != module:
            return [f"{relative}: includes <{name}>, which only the {module} module may see"]
    if CURSES.match(name) and folder not in CURSES_USERS:
        return [f"{relative}: includes <{name}>, which only the terminal backend may see"]
    if is_core(folder) and relative not in the_map.entries and name not in STANDARD_HEADERS \
            and name not in CORE_C_HEADERS:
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


def main(source_root, the_map=None):
    the_map = the_map or load_map()
    src = pathlib.Path(source_root) / "src"
    faults = []
    graph = {}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".h") or not path.is_file():
            continue
        relative = path.relative_to(src).as_posix()
        if folder_of(the_map, relative) is None:
            faults.append(f"{relative}: a folder the map does not know")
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
                    faults += system_faults(the_map, relative, name)
                continue
            if kind == "<":
                faults.append(f"{relative}: includes the project's {resolved} as <{name}>")
            if resolved != name and resolved != posixpath.normpath(posixpath.join(posixpath.dirname(relative), name)):
                faults.append(f'{relative}: includes {kind}{name}, which is {resolved}')
            faults += include_faults(the_map, src, relative, resolved, name, kind, text)
            graph[relative].add(resolved)
    for part in circles(graph):
        faults.append("a circle of includes: " + " -> ".join(part + part[:1]))
    return report(faults, "include rule faults")


def map_table(the_map):
    """The map as the Markdown table docs/DEVELOPING.md shows."""
    lines = ["| folder | library | may include |", "|---|---|---|"]
    for folder, (library, allowed) in the_map.rows.items():
        plain = [entry for entry in allowed if not entry.startswith("face:")]
        faces = [entry[5:] for entry in allowed if entry.startswith("face:")]
        shown = ", ".join(plain + (["faces: " + ", ".join(faces)] if faces else [])) or "nothing of the project"
        lines.append(f"| `{folder}` | `{library}` | {shown} |")
    lines += ["", "| face | headers |", "|---|---|"]
    for face, (headers, only) in the_map.faces.items():
        shown = ", ".join(f"`{header}`" for header in sorted(headers))
        if only:
            shown += " (only " + ", ".join(f"`{name}`" for name in sorted(only)) + ")"
        lines.append(f"| {face} | {shown} |")
    return lines


def docs_main(markdown, the_map=None):
    """The Markdown file shows the map's table, line for line."""
    the_map = the_map or load_map()
    expected = map_table(the_map)
    lines = pathlib.Path(markdown).read_text().split("\n")
    for start in range(len(lines)):
        if lines[start:start + len(expected)] == expected:
            return report([], f"map faults in {markdown}")
    return report([f"{markdown} does not show the map as layering_test.py --graph prints it:"] + expected,
                  f"map faults in {markdown}")


def read_manifest(manifest):
    """The build's targets and what each builds: one line each, the target and its sources."""
    targets = {}
    for line in pathlib.Path(manifest).read_text().split("\n"):
        words = line.split()
        if words:
            targets[words[0]] = [source for word in words[1:] for source in word.split(";") if source]
    return targets


def build_main(manifest, source_root, the_map=None):
    """Each library is its folder's, named for it, and builds that folder's files."""
    the_map = the_map or load_map()
    root = pathlib.Path(source_root).resolve()
    src = root / "src"
    faults = []
    built = {}
    for target, sources in read_manifest(manifest).items():
        folders = set()
        for source in sources:
            path = pathlib.Path(source)
            path = (path if path.is_absolute() else root / path).resolve()
            if src not in path.parents or path.suffix != ".cpp":
                continue
            relative = path.relative_to(src).as_posix()
            built.setdefault(relative, set()).add(target)
            folder = folder_of(the_map, relative)
            if folder is None:
                faults.append(f"{target} builds {relative}, in a folder the map does not know")
                continue
            if relative in the_map.entries:
                if target != the_map.entries[relative]:
                    faults.append(f"{target} builds {relative}, whose target is {the_map.entries[relative]}")
                continue
            folders.add(folder)
        if len(folders) > 1:
            faults.append(f"{target} builds files of {', '.join(sorted(folders))}: a library is one folder's")
        for folder in sorted(folders):
            library = the_map.rows[folder][0]
            if library != library_for(folder):
                faults.append(f"the map names {folder}/'s library {library}: a library is named for its folder"
                              f" ({library_for(folder)})")
            if target != library:
                faults.append(f"{target} builds files of {folder}/: its name is not its folder's ({library})")
    for path in sorted(src.rglob("*.cpp")):
        relative = path.relative_to(src).as_posix()
        folder = folder_of(the_map, relative)
        if folder is None:
            faults.append(f"{relative}: a folder the map does not know")
            continue
        owner = the_map.entries.get(relative, the_map.rows[folder][0])
        if owner not in built.get(relative, set()):
            faults.append(f"{relative}: in {folder}/, but {owner} does not build it")
    return report(faults, "map faults in the build")


def print_graph(graph, name):
    """One line per node: the node, then what it points to."""
    arrows = {}
    for node, targets in graph.items():
        arrows.setdefault(name(node), set()).update(name(target) for target in targets)
    for node in sorted(arrows):
        targets = sorted(arrows[node] - {node})
        print(f"{node} -> {', '.join(targets) if targets else '(nothing)'}")
    return 0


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


# What writes the program's messages: the app's reporter alone needs these.
MESSAGE_SYMBOLS = re.compile(r"^(stderr|_IO_2_1_stderr_|_Z\d+program_message\w*)$")
# Functions outside the app that take a FILE*: where their text goes, never messages.
OUTPUT_FILE_FUNCTIONS = {"check_manual"}
FILE_PARAMETER = re.compile(r"\(.*\b(_IO_FILE|FILE)\s*\*")
DEFINED_ENTRY = re.compile(r"^(.*) ([A-Za-z]) [0-9a-f]+( [0-9a-f]+)?$")


def members(library, flags):
    """{member: [nm lines]} of an archive (one member for an object or module)."""
    listing = subprocess.run(["nm", "--format=posix", *flags, library], capture_output=True, text=True, check=True)
    out = {}
    member = os.path.basename(library)
    for line in listing.stdout.split("\n"):
        if line.endswith(":"):
            # "libx.a[name.cpp.o]:"
            member = line[line.find("[") + 1:line.rfind("]")] if "[" in line else line[:-1]
            continue
        if line.strip():
            out.setdefault(member, []).append(line)
    return out


def source_folders(source_root):
    """The folders under src/ of each source file's name (name.cpp -> [folder])."""
    folders = {}
    src = pathlib.Path(source_root) / "src"
    for path in src.rglob("*.cpp"):
        folders.setdefault(path.name, []).append(path.parent.relative_to(src).as_posix())
    return folders


def is_app(folder):
    return folder == "app" or folder.startswith("app/")


def message_faults(libraries, source_root):
    folders = source_folders(source_root)
    faults = []
    for library in libraries:
        own = library_name(library) in ("tarvix_app", "tarvix_run")
        for flags, defined in ((["-u"], False), (["-C", "--defined-only"], True)):
            for member, lines in members(library, flags).items():
                name = member[:-2] if member.endswith(".o") else member
                places = folders.get(name, [])
                if own or not places or all(is_app(place) for place in places):
                    continue
                where = f"{os.path.basename(library)}[{member}] (src/{places[0]})"
                for line in lines:
                    if not defined:
                        symbol = line.split()[0]
                        if MESSAGE_SYMBOLS.match(symbol):
                            faults.append(f"{where} writes messages itself: it needs {symbol}")
                        continue
                    # "name(args) T value [size]": a demangled name has blanks.
                    entry = DEFINED_ENTRY.match(line)
                    if entry is None or entry.group(2) not in "TW" or not FILE_PARAMETER.search(entry.group(1)):
                        continue
                    text = entry.group(1)
                    function = text[:text.index("(")].split("::")[-1] if "(" in text else text
                    if function not in OUTPUT_FILE_FUNCTIONS:
                        faults.append(f"{where} takes a FILE* for messages: {text}")
    return faults


def link_main(libraries, graph_only=False, source_root=None):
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
    if source_root is not None:
        faults += message_faults(libraries, source_root)
    return report(faults, "link faults")


if __name__ == "__main__":
    arguments = sys.argv[1:]
    if arguments[:1] == ["--build"]:
        sys.exit(build_main(arguments[1], arguments[2]))
    if arguments[:1] == ["--docs"]:
        sys.exit(docs_main(arguments[1]))
    link = arguments[:1] == ["--link"]
    if link:
        arguments = arguments[1:]
    graph_only = arguments[:1] == ["--graph"]
    if graph_only:
        arguments = arguments[1:]
    source_root = None
    if link and arguments[:1] == ["--sources"]:
        source_root = arguments[1]
        arguments = arguments[2:]
    if link:
        sys.exit(link_main(arguments, graph_only, source_root))
    if graph_only:
        print("\n".join(map_table(load_map())))
        sys.exit(0)
    sys.exit(main(arguments[0]))
