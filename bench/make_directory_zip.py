#!/usr/bin/env python3
"""Writes a zip of many empty files, for measuring what a large central directory costs.

Usage: make_directory_zip.py <out.zip> <entries>

Entry i is the empty stored file "<i // 1000 in 4 hex digits>/<i in 6 hex digits>" (Unix
permissions 0644, a fixed DOS time), so a folder holds 1,000 files and every central header
takes 46 + 11 bytes. Past 65,535 entries the archive has Zip64 end records, as writers make
them. Prints the central directory's size in bytes. Standard library only; writes headers
directly, since zipfile takes minutes for millions of entries.
"""

import struct
import sys

DOS_DATE = 0x5821  # 2024-01-01
LOCAL = struct.Struct("<IHHHHHIIIHH")
CENTRAL = struct.Struct("<IHHHHHHIIIHHHHHII")


def main():
    out, count = sys.argv[1], int(sys.argv[2])
    offset = 0
    directory = bytearray()
    with open(out, "wb", buffering=1 << 22) as f:
        for i in range(count):
            name = ("%04x/%06x" % (i // 1000, i)).encode()
            local = LOCAL.pack(0x04034B50, 10, 0, 0, 0, DOS_DATE, 0, 0, 0, len(name), 0) + name
            f.write(local)
            directory += CENTRAL.pack(0x02014B50, 0x031E, 10, 0, 0, 0, DOS_DATE, 0, 0, 0,
                                      len(name), 0, 0, 0, 0, 0o100644 << 16, offset) + name
            offset += len(local)
        f.write(directory)
        size, start = len(directory), offset
        if count > 0xFFFF:
            f.write(struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count, size,
                                start))
            f.write(struct.pack("<IIQI", 0x07064B50, 0, start + size, 1))
            f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF,
                                0xFFFFFFFF, 0))
        else:
            f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, size, start, 0))
    print(size)


if __name__ == "__main__":
    main()
