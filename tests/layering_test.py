#!/usr/bin/env python3
"""The include rules of the source tree: the core sees only the C++ standard
library and the project's own headers; the platform layer never reaches up into
printing, the viewer or the program's control."""
import pathlib
import re
import sys

STANDARD_HEADERS = {
    "algorithm", "array", "atomic", "cassert", "cctype", "cerrno", "cinttypes", "climits", "clocale",
    "cmath", "csignal", "cstdarg", "cstddef", "cstdint", "cstdio", "cstdlib", "cstring", "ctime",
    "cwchar", "cwctype", "deque", "initializer_list", "iterator", "limits", "memory", "new", "optional",
    "span", "string", "string_view", "type_traits", "utility", "vector",
}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def main(source_root):
    src = pathlib.Path(source_root) / "src"
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".h"):
            continue
        relative = path.relative_to(src).as_posix()
        in_platform = relative.startswith("platform/")
        for kind, name in INCLUDE.findall(path.read_text()):
            if kind == '"':
                if not (src / name).is_file():
                    faults.append(f"{relative}: includes \"{name}\", which is not a project header")
                elif in_platform and name.split("/")[0] in ("print", "viewer", "app"):
                    faults.append(f"{relative}: a platform file includes \"{name}\"")
            elif not in_platform and relative != "app/main.cpp" and name not in STANDARD_HEADERS:
                faults.append(f"{relative}: the core includes <{name}>")
    for fault in faults:
        print(fault)
    print(f"{len(faults)} include rule faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
