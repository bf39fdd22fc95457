#!/usr/bin/env python3
"""What each part of the Windows stub costs, from the linker's map.

Usage: stub_size.py <sfx-setup.map> <sfx-setup.exe>

Sums the code and data each object file contributes to the program (text, read-only data,
data, unwind tables), grouped by the project's libraries and the toolchain's, and prints them
largest first beside the program's size on disk. The sums are what the map lists before the
linker merges and aligns sections and leaves out the file headers, so they do not add up to the
file's size exactly; they show where the bytes go.
"""
import collections
import os
import re
import sys

SECTIONS = ('.text', '.rdata', '.data', '.pdata', '.xdata', '.eh_frame', '.CRT', '.tls')


def owner(path):
    archive = re.search(r'([^/\\]+\.a)\(', path)
    if archive:
        name = archive.group(1)
        return name[3:-2] if name.startswith('lib') else name
    folder = re.search(r'CMakeFiles/([^/]+)\.dir/', path)
    return folder.group(1) if folder else os.path.basename(path)


def contributions(map_path):
    sizes = collections.Counter()
    section = None
    for line in open(map_path, encoding='utf-8', errors='replace'):
        whole = re.match(r'^ (\.\S+)\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S+)', line)
        if whole:
            section, size, path = whole.group(1), int(whole.group(2), 16), whole.group(3)
        else:
            alone = re.match(r'^ (\.\S+)\s*$', line)
            if alone:
                section = alone.group(1)
                continue
            rest = re.match(r'^\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S+)', line)
            if not rest or section is None:
                continue
            size, path = int(rest.group(1), 16), rest.group(2)
        if section.startswith(SECTIONS):
            sizes[owner(path)] += size
    return sizes


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sizes = contributions(sys.argv[1])
    total = sum(sizes.values())
    print(f'sfx-setup.exe: {os.path.getsize(sys.argv[2]) / 1024:.1f} KiB on disk; '
          f'{total / 1024:.1f} KiB of code and data by part:')
    for name, size in sizes.most_common():
        if size >= 512:
            print(f'  {size / 1024:7.1f} KiB  {name}')
    wizard = sizes['sfx_wizard'] + sizes['sfx_ui_win32']
    print(f'  the wizard and its window (sfx_wizard, sfx_ui_win32): {wizard / 1024:.1f} KiB')


if __name__ == '__main__':
    main()
