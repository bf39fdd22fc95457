#!/usr/bin/env python3
"""Checks every include between the folders of src/ against what their libraries declare.

Usage: check_layering.py <src folder> <layering.txt>

layering.txt is written by CMake (src/CMakeLists.txt): one line per library, `sfx_<name>:`
followed by the targets it links. A source of src/<folder>/ may include a header of
src/<other>/ only when sfx_<other> is among what sfx_<folder> links, directly or through
others (headers of src/platform/ belong to sfx_platform_api; those of src/ui/win32 to
sfx_ui_win32; a folder whose library this build does not have is not checked). Some libraries
may not include some headers at all, whatever they link (NOT_INCLUDED below): the zip format
starts no thread and takes no lock, so that whoever reads an archive decides how it is shared.
Prints each include against the layering and exits 1 when there is one.
"""
import os
import re
import sys


# Headers a library may not include, whatever it links.
NOT_INCLUDED = {
    'sfx_zip': {'platform/threads.h', 'thread', 'mutex', 'shared_mutex', 'condition_variable',
                'future', 'atomic'},
}


def library_of(folder):
    if folder == 'platform':
        return 'sfx_platform_api'
    return 'sfx_' + folder.replace('/', '_')


def folder_of(relative):
    parts = relative.split('/')
    if parts[0] == 'ui' and len(parts) > 2:
        return 'ui/' + parts[1]
    return parts[0]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    src, declared = sys.argv[1], sys.argv[2]
    links = {}
    for line in open(declared, encoding='utf-8'):
        name, _, rest = line.partition(':')
        links[name.strip()] = [item for item in rest.replace(';', ' ').split() if item]

    def reachable(library):
        seen, todo = set(), [library]
        while todo:
            for used in links.get(todo.pop(), []):
                if used not in seen:
                    seen.add(used)
                    todo.append(used)
        return seen

    faults = []
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(('.h', '.cpp')):
                continue
            path = os.path.join(root, name)
            relative = os.path.relpath(path, src).replace(os.sep, '/')
            if '/' not in relative:
                continue
            here = folder_of(relative)
            # An implementation of the platform layer belongs to sfx_platform, its interfaces
            # to sfx_platform_api.
            owner = library_of(here)
            if here == 'platform' and name.endswith('.cpp'):
                owner = 'sfx_platform'
            if owner not in links:
                continue  # a library of the other target (ui/win32 or ui/terminal)
            allowed = reachable(owner) | {owner}
            for number, line in enumerate(open(path, encoding='utf-8', errors='replace'), 1):
                header = re.match(r'\s*#\s*include\s+[<"]([^">]+)[">]', line)
                if header and header.group(1) in NOT_INCLUDED.get(owner, ()):
                    faults.append(f'{relative}:{number}: includes {header.group(1)}, which '
                                  f'{owner} may not include')
                    continue
                include = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
                if not include or '/' not in include.group(1):
                    continue
                target = include.group(1)
                if not os.path.exists(os.path.join(src, target)):
                    continue  # not a header of src/ (generated, or relative to the file)
                wanted = library_of(folder_of(target))
                if folder_of(target) != here and wanted not in allowed:
                    faults.append(f'{relative}:{number}: includes {target}, but {owner} does '
                                  f'not use {wanted}')
    for fault in faults:
        print(fault)
    if faults:
        print(f'{len(faults)} include(s) against the layering declared in src/CMakeLists.txt')
        return 1
    print('every include between the folders of src/ follows the declared layering')
    return 0


if __name__ == '__main__':
    sys.exit(main())
