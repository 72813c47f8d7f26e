#!/usr/bin/env python3
"""Every call the program makes itself goes through the system-call table: no
object of the program's libraries but the table's own (and the clock's, which is
a seam of its own) refers to a C library function that the table has a row for.
A call made past the table is one the failure sweeps can never make fail.

Usage: system_call_seam_test.py SYSTEM_CALLS_HEADER LIBRARY...
       system_call_seam_test.py --self-test SYSTEM_CALLS_HEADER CC
(the self-test compiles an object that calls readdir directly and shows it caught)."""
import os
import re
import subprocess
import sys
import tempfile

# Rows whose sys_ name is not the C library's: what each one calls.
CALLED_AS = {
    "signal_disposition": ["signal"],
    "window_columns": ["ioctl"],
}
# The objects that are the seams: they alone call the C library for these.
SEAM_OBJECTS = {"system_calls.cpp.o", "clock.cpp.o"}


def table_rows(header):
    with open(header, encoding="utf-8") as source:
        text = source.read()
    rows = re.findall(r"^\s*X\((\w+), CALL_\w+,", text, re.MULTILINE)
    if not rows:
        sys.exit(f"{header}: no row of the system-call table found")
    return rows


def c_names(rows):
    names = {}
    for row in rows:
        for name in CALLED_AS.get(row, [row]):
            # Large-file builds call the 64 variants under the same header names.
            for spelled in (name, name + "64"):
                names[spelled] = row
    return names


def undefined_by_object(library):
    listing = subprocess.run(["nm", "--undefined-only", "--format=posix", library], capture_output=True, text=True,
                             check=True)
    member = os.path.basename(library)
    found = {}
    for line in listing.stdout.split("\n"):
        header = re.match(r"^.*\[(.+)\]:$", line)
        if header:
            member = header.group(1)
            continue
        parts = line.split()
        if len(parts) >= 2 and parts[1] == "U":
            found.setdefault(member, set()).add(parts[0].split("@")[0])
    return found


def faults(header, libraries):
    names = c_names(table_rows(header))
    found = []
    for library in libraries:
        for member, symbols in sorted(undefined_by_object(library).items()):
            if member in SEAM_OBJECTS:
                continue
            for symbol in sorted(symbols & names.keys()):
                found.append(f"{os.path.basename(library)}[{member}]: calls {symbol} past the table "
                             f"(its row: sys_{names[symbol]})")
    return found


def self_test(header, compiler):
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "listing.cpp")
        with open(source, "w", encoding="utf-8") as out:
            out.write("#include <dirent.h>\nint first_entry(DIR* d) { return readdir(d) != nullptr; }\n")
        subprocess.run([compiler, "-c", source, "-o", os.path.join(work, "listing.cpp.o")], check=True)
        library = os.path.join(work, "libwrong.a")
        subprocess.run(["ar", "rcs", library, os.path.join(work, "listing.cpp.o")], check=True)
        found = faults(header, [library])
    if not any("calls readdir past the table" in fault for fault in found):
        print("a direct readdir was not caught")
        return 1
    print("a direct readdir is caught")
    return 0


def main(argv):
    if len(argv) == 4 and argv[1] == "--self-test":
        return self_test(argv[2], argv[3])
    if len(argv) < 3:
        sys.exit(__doc__)
    found = faults(argv[1], argv[2:])
    for fault in found:
        print(fault)
    print(f"{len(found)} faults")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
