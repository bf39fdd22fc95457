#!/usr/bin/env python3
"""The symbol ceiling of the portable POSIX stub: what a program needs from the system it starts
on. Fails on any needed library other than the C library's own (libc, libm, libpthread, libdl,
librt, the loader), on any GLIBCXX_, CXXABI_ or GCC_ version, and on a GLIBC_ version above
2.17 (RHEL 7); a fully static program must need nothing at all: no loader, no library, no
version. Prints what it found.

Usage: check_symbols.py <program> [--static]
"""
import re
import subprocess
import sys

C_LIBRARY = re.compile(r"^(libc|libm|libpthread|libdl|librt)\.so\.\d+$|^ld-linux-x86-64\.so\.2$")
CEILING = (2, 17)


def readelf(*args):
    return subprocess.run(["readelf", "--wide", *args], check=True, capture_output=True,
                          text=True).stdout


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 64
    program, static = sys.argv[1], "--static" in sys.argv[2:]
    problems = []
    interpreter = re.findall(r"Requesting program interpreter: ([^\]]+)\]", readelf("-l", program))
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", readelf("-d", program))
    versions = sorted(set(re.findall(r"Name: ((?:GLIBC|GLIBCXX|CXXABI|GCC)_[0-9A-Za-z_.]+)",
                                     readelf("-V", program))))
    print("interpreter:", interpreter[0] if interpreter else "none")
    print("needed:", ", ".join(needed) or "nothing")
    print("versions:", ", ".join(versions) or "none")
    if static:
        for what, found in (("a program interpreter", interpreter), ("a library", needed),
                            ("a symbol version", versions)):
            if found:
                problems.append("a static program needs %s: %s" % (what, ", ".join(found)))
    for library in needed:
        if not C_LIBRARY.match(library):
            problems.append("needs %s, which is not the C library's" % library)
    for version in versions:
        if not version.startswith("GLIBC_"):
            problems.append("needs %s (the C++ or gcc run-time)" % version)
            continue
        numbers = tuple(int(n) for n in re.findall(r"\d+", version))
        if numbers > CEILING:
            problems.append("needs %s, above GLIBC_2.17" % version)
    for problem in problems:
        print("FAILED:", problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
