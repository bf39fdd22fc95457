#!/usr/bin/env python3
"""Writes a Zip64 archive of about 4 GiB without a tree on disk, for the extraction benchmark.

Usage: make_zip64.py <out.zip> [--seed N]

The archive holds, stored: "large/part1.bin" of 4 GiB + 64 KiB (past what a classic header can
say, so its sizes are Zip64), then "large/part2.bin" of 64 MiB and "after/readme.txt", whose
local headers lie past 4 GiB (Zip64 offsets). The bytes are pseudo-random (incompressible) from
the seed. Prints each entry as "<name> <size> <crc32 in hex>", so that a check needs no tree.
Standard library only.
"""

import argparse
import random
import zipfile
import zlib

CHUNK = 4 << 20
FIXED_TIME = (2021, 1, 1, 0, 0, 0)


def write_entry(archive, name, size, generator):
    info = zipfile.ZipInfo(name, FIXED_TIME)
    info.compress_type = zipfile.ZIP_STORED
    info.external_attr = 0o100644 << 16
    crc = 0
    with archive.open(info, "w", force_zip64=size >= (1 << 32) - 1) as out:
        left = size
        while left > 0:
            piece = generator.randbytes(min(CHUNK, left))
            crc = zlib.crc32(piece, crc)
            out.write(piece)
            left -= len(piece)
    print(f"{name} {size} {crc:08x}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    generator = random.Random(args.seed)
    with zipfile.ZipFile(args.out, "w", allowZip64=True) as archive:
        write_entry(archive, "large/part1.bin", (4 << 30) + (64 << 10), generator)
        write_entry(archive, "large/part2.bin", 64 << 20, generator)
        write_entry(archive, "after/readme.txt", 1000, generator)


if __name__ == "__main__":
    main()
