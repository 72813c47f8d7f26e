#!/usr/bin/env python3
"""The include rules of the source tree: the core sees only the C++ standard
library and the project's own headers; the platform layer never reaches up into
printing, the viewer or the program's control; inside the platform, the arrows
of printing run one way:

- platform files include screen/backend.h only to implement it (the two
  backends), but for the printer binding that waits on the keyboard through the
  seam's one operation for that;
- a printer binding includes no other binding's header, nor the stream's
  (the stream dispatches to the bindings, not the other way round);
- the terminal backend includes nothing of printing;
- cairo, fontconfig, FreeType and libpaper are seen only by the PDF module, and
  its renderer only by the module: the bindings go through the loader.

With --link, what the platform's libraries need of the backends at link time:
the platform library, which the backends link, needs nothing of them; the
printer library needs of them only the seam's one operation for a write that
waits on the keyboard.

Usage: layering_test.py SOURCE_ROOT
       layering_test.py --link PLATFORM_LIB PRINTER_LIB BACKEND_LIB..."""
import pathlib
import re
import subprocess
import sys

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
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
BACKEND_SEAM = "screen/backend.h"
BACKENDS = {"platform/terminal_backend.cpp", "platform/headless_backend.cpp"}
# What a file that only uses the seam may call of it.
SEAM_FOR_WAITING = {"backend_wait_key_or_writable"}
BACKEND_CALL = re.compile(r"\bbackend_\w+")
STREAM = "platform/printer/printer_stream"
BINDINGS = ("platform/printer/printer_raw", "platform/printer/printer_spooler", "platform/printer/printer_pdf_file")
TERMINAL_BACKEND = ("platform/terminal_backend", "platform/terminal_keys")
PRINTING = ("platform/printer/", "print/", "pdf/")
PDF_LIBRARY_HEADERS = re.compile(r"^(cairo|fontconfig/|freetype|ft2build\.h|paper\.h)")
RENDERER = "pdf/pdf_render.h"
ARCHIVE_LIBRARY_HEADERS = re.compile(r"^archive(_entry)?\.h$")
WAIT_OPERATION = {"backend_wait_key_or_writable"}


def module_of(relative):
    """A source file and its header are one module: the name without its suffix."""
    return relative.rsplit(".", 1)[0]


def arrow_faults(relative, kind, name, text):
    """The one-way rules of printing for one include of one file."""
    faults = []
    module = module_of(relative)
    included = module_of(name)
    if kind == '"' and name == BACKEND_SEAM and relative.startswith("platform/") and relative not in BACKENDS:
        calls = set(BACKEND_CALL.findall(text)) - SEAM_FOR_WAITING
        if calls:
            faults.append(f"{relative}: includes \"{name}\" for {', '.join(sorted(calls))}, which only a backend may use")
    if kind == '"' and module in BINDINGS and included != module and (included in BINDINGS or included == STREAM):
        faults.append(f"{relative}: a printer binding includes \"{name}\"")
    if kind == '"' and module in TERMINAL_BACKEND and name.startswith(PRINTING):
        faults.append(f"{relative}: the terminal backend includes \"{name}\", which is printing")
    if kind == "<" and PDF_LIBRARY_HEADERS.match(name) and not relative.startswith("pdf/"):
        faults.append(f"{relative}: includes <{name}> outside the PDF module")
    if kind == "<" and ARCHIVE_LIBRARY_HEADERS.match(name) and not relative.startswith("archive/"):
        faults.append(f"{relative}: includes <{name}> outside the archive module")
    if kind == '"' and name == RENDERER and not relative.startswith("pdf/"):
        faults.append(f"{relative}: includes \"{name}\": only the module calls the renderer")
    return faults


def main(source_root):
    src = pathlib.Path(source_root) / "src"
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".h"):
            continue
        relative = path.relative_to(src).as_posix()
        in_platform = relative.startswith("platform/")
        # The PDF and archive modules link their own libraries; nothing else sees them.
        in_module = relative.startswith(("pdf/", "archive/"))
        text = path.read_text()
        for kind, name in INCLUDE.findall(text):
            faults += arrow_faults(relative, kind, name, text)
            if kind == '"':
                if not (src / name).is_file():
                    faults.append(f"{relative}: includes \"{name}\", which is not a project header")
                elif in_platform and name.split("/")[0] in ("print", "viewer", "app"):
                    faults.append(f"{relative}: a platform file includes \"{name}\"")
            elif (not in_platform and not in_module and relative != "app/main.cpp" and name not in STANDARD_HEADERS
                  and name not in CORE_C_HEADERS):
                faults.append(f"{relative}: the core includes <{name}>")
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
        # "name type [value size]"; member headers end with ':'.
        if len(parts) >= 2 and not parts[0].endswith(":") and (undefined or parts[1] in "TDBRW"):
            names.add(parts[0])
    return names


def link_main(platform, printer, backends):
    defined_by_backends = set()
    for backend in backends:
        defined_by_backends |= symbols(backend, undefined=False)
    faults = [f"the platform library needs {name} of a backend"
              for name in sorted(symbols(platform, undefined=True) & defined_by_backends)]
    faults += [f"the printer library needs {name} of a backend"
               for name in sorted((symbols(printer, undefined=True) & defined_by_backends) - WAIT_OPERATION)]
    return report(faults, "link faults")


if __name__ == "__main__":
    if sys.argv[1] == "--link":
        sys.exit(link_main(sys.argv[2], sys.argv[3], sys.argv[4:]))
    sys.exit(main(sys.argv[1]))
