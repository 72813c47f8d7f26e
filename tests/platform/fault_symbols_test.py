#!/usr/bin/env python3
"""The program holds none of the test library's code: no symbol that the
library defines (the entries that count and fail calls and allocations, and
their controls) is defined in the program, and the program still defines the
seams' own tables. Shown failing by passing a test binary as the program.

Usage: fault_symbols_test.py PROGRAM FAULTS_LIBRARY"""
import subprocess
import sys


def defined(path):
    listing = subprocess.run(["nm", "--defined-only", "--format=posix", path], capture_output=True, text=True,
                             check=True)
    names = set()
    for line in listing.stdout.split("\n"):
        parts = line.split()
        # "name type [value size]"; member headers end with ':'; local symbols are
        # lower case, and weak ones (inline functions of headers both include) are
        # no one's own.
        if len(parts) >= 2 and not parts[0].endswith(":") and parts[1] in "TDBR":
            names.add(parts[0])
    return names


def main(program, library):
    test_only = defined(library)
    if not test_only:
        print(f"{library}: defines nothing")
        return 1
    found = sorted(defined(program) & test_only)
    for name in found:
        print(f"{program}: defines {name}, which only the test library should")
    missing = [name for name in ("system_call_table", "heap_table") if name not in defined(program)]
    for name in missing:
        print(f"{program}: the seam's {name} is missing")
    print(f"{len(found) + len(missing)} faults")
    return 1 if found or missing else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
