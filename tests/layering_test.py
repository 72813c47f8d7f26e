#!/usr/bin/env python3
"""The include rules of the source tree: the core sees only the C++ standard
library and the project's own headers; the platform layer never reaches up into
printing, the viewer or the program's control."""
import pathlib
import re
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


def main(source_root):
    src = pathlib.Path(source_root) / "src"
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".h"):
            continue
        relative = path.relative_to(src).as_posix()
        in_platform = relative.startswith("platform/")
        # The PDF module links its own libraries; nothing else sees them.
        in_module = relative.startswith("pdf/")
        for kind, name in INCLUDE.findall(path.read_text()):
            if kind == '"':
                if not (src / name).is_file():
                    faults.append(f"{relative}: includes \"{name}\", which is not a project header")
                elif in_platform and name.split("/")[0] in ("print", "viewer", "app"):
                    faults.append(f"{relative}: a platform file includes \"{name}\"")
            elif (not in_platform and not in_module and relative != "app/main.cpp" and name not in STANDARD_HEADERS
                  and name not in CORE_C_HEADERS):
                faults.append(f"{relative}: the core includes <{name}>")
    for fault in faults:
        print(fault)
    print(f"{len(faults)} include rule faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
