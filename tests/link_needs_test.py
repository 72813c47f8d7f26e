#!/usr/bin/env python3
"""What the platform's libraries need of the backends at link time: the
platform library, which the backends link, needs nothing of them; the printer
library needs of them only the seam's one operation for a write that waits on
the keyboard.

Usage: link_needs_test.py PLATFORM_LIB PRINTER_LIB BACKEND_LIB...
"""
import subprocess
import sys

WAIT_OPERATION = {"backend_wait_key_or_writable"}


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


def main(platform, printer, backends):
    defined_by_backends = set()
    for backend in backends:
        defined_by_backends |= symbols(backend, undefined=False)
    faults = []
    for name in sorted(symbols(platform, undefined=True) & defined_by_backends):
        faults.append(f"the platform library needs {name} of a backend")
    for name in sorted((symbols(printer, undefined=True) & defined_by_backends) - WAIT_OPERATION):
        faults.append(f"the printer library needs {name} of a backend")
    for fault in faults:
        print(fault)
    print(f"{len(faults)} link faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
