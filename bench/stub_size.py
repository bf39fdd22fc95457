#!/usr/bin/env python3
"""What each part of the Windows stub costs.

Usage: stub_size.py <windows build folder> [--budget KIB] [--check]

The stub is linked with link-time optimisation, so the linker's map shows the project's code as
one optimised object. The map still tells what the toolchain's libraries add (libstdc++, the
mingw run-time, zlib's objects); the project's part is attributed from the program's own symbols
(sfx-setup-symbols.exe, the stub before stripping): each function or table the optimiser kept is
counted for the library whose object file defines it (what was inlined counts for the function
it was inlined into), and what carries no symbol of its own (unwind tables, literals, the
import table) is listed as such. The parts add up to the sections' sizes before alignment, not
to the file's size exactly.

--check exits with status 1 when the stripped stub is larger than --budget KiB.
"""
import argparse
import collections
import os
import re
import subprocess
import sys

TOOL_PREFIX = 'x86_64-w64-mingw32-'
SECTIONS = ('.text', '.rdata', '.data', '.pdata', '.xdata', '.CRT', '.tls')
# Suffixes the optimiser gives the copies it makes of a function.
CLONE = re.compile(r'\.(constprop|isra|part|cold|lto_priv|localalias)(\.\d+)*')


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def library_of_archive(path):
    archive = re.search(r'([^/\\]+)\.a\(', path)
    if archive:
        name = archive.group(1)
        return name[3:] if name.startswith('lib') else name
    folder = re.search(r'CMakeFiles/([^/]+)\.dir/', path)
    if folder:
        return folder.group(1)
    return 'optimised' if '.ltrans' in path else os.path.basename(path)


def map_contributions(map_path):
    """Bytes per contributing library, from the linker's map; the optimised code as one."""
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
            sizes[library_of_archive(path)] += size
    return sizes


def defining_library(build):
    """Symbol name -> project library, from the objects' machine code (they carry both forms;
    the COFF symbol table, not the optimiser's, lists their local functions and tables too)."""
    owners = {}
    for top in ('src', os.path.join('apps', 'sfx-setup')):
        for root, _, files in os.walk(os.path.join(build, top)):
            library = re.search(r'CMakeFiles/([^/]+)\.dir', root)
            objects = [os.path.join(root, f) for f in files if f.endswith('.obj')]
            if not library or not objects:
                continue
            for line in run(TOOL_PREFIX + 'objdump', '-t', *objects).splitlines():
                symbol = re.match(r'^\[\s*\d+\]\(sec\s+([1-9]\d*)\).*\s(\S+)$', line)
                if symbol and not symbol.group(2).startswith('.'):
                    owners.setdefault(symbol.group(2), library.group(1))
    return owners


def scope(demangled):
    """The namespaces and classes a demangled name is declared in, outermost first."""
    head = demangled.split('(')[0]
    depth, parts, current = 0, [], ''
    for char in head:
        depth += char == '<'
        depth -= char == '>'
        if depth == 0 and char == ':' and current.endswith(':'):
            parts.append(current[:-1])
            current = ''
        elif depth == 0 and char == ' ' and not current.startswith('(anonymous'):
            current = ''  # a return type before the name
        elif depth == 0 or char not in '<>':
            current += char if depth == 0 else ''
    return parts


def symbol_attribution(image, owners):
    """Bytes per project library of the symbols in the optimised code. A symbol the optimiser
    made (a function no object emitted on its own, since each inlined it) is counted for the
    library that owns most known symbols of its namespace or class."""
    listed = []
    for line in run(TOOL_PREFIX + 'nm', '-S', '--size-sort', image).splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[2] in 'tTrRdD' and not fields[3].startswith('.'):
            listed.append((int(fields[1], 16), fields[3]))
    names = [name for _, name in listed] + list(owners)
    demangled = dict(zip(names, run('c++filt', *names).splitlines())) if names else {}
    by_scope = collections.defaultdict(collections.Counter)
    for name, library in owners.items():
        parts = scope(demangled.get(name, name))
        for depth in range(1, len(parts) + 1):
            by_scope['::'.join(parts[:depth])][library] += 1
    sizes = collections.Counter()
    for size, name in listed:
        library = owners.get(name) or owners.get(CLONE.sub('', name))
        if not library:
            parts = scope(demangled.get(name, name))
            for depth in range(len(parts), 0, -1):
                known = by_scope.get('::'.join(parts[:depth]))
                if known:
                    library = known.most_common(1)[0][0]
                    break
        if library:
            sizes[library] += size
    return sizes


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('build')
    parser.add_argument('--budget', type=float)
    parser.add_argument('--check', action='store_true')
    options = parser.parse_args()
    folder = os.path.join(options.build, 'apps', 'sfx-setup')
    stub = os.path.join(folder, 'sfx-setup.exe')
    size = os.path.getsize(stub)
    verdict = ''
    if options.budget:
        within = size <= options.budget * 1024
        verdict = f' (budget {options.budget:g} KiB: {"within" if within else "OVER"})'
    print(f'sfx-setup.exe: {size} bytes, {size / 1024:.1f} KiB on disk{verdict}')
    if options.check:
        sys.exit(0 if not options.budget or size <= options.budget * 1024 else 1)

    parts = map_contributions(os.path.join(folder, 'sfx-setup.map'))
    optimised = parts.pop('optimised', 0)
    symbols = os.path.join(folder, 'sfx-setup-symbols.exe')
    project = symbol_attribution(symbols, defining_library(options.build)) if optimised else {}
    attributed = sum(project.values())
    total = sum(parts.values()) + optimised
    print(f'{total / 1024:.1f} KiB of code and data before alignment:')
    if optimised:
        print(f'  {optimised / 1024:7.1f} KiB  the project, optimised as one program, of which:')
    else:
        project = {name: parts.pop(name) for name in list(parts) if name.startswith('sfx')}
        print('  the project, by library:')
    for name, bytes_ in sorted(project.items(), key=lambda item: -item[1]):
        if bytes_ >= 256:
            print(f'      {bytes_ / 1024:7.1f} KiB  {name}')
    if optimised:
        print(f'      {(optimised - attributed) / 1024:7.1f} KiB  without a symbol: unwind tables, '
              'literals, the project\'s share of vtables and tables')
    for name, bytes_ in parts.most_common():
        if bytes_ >= 512:
            print(f'  {bytes_ / 1024:7.1f} KiB  {name}')
    wizard = project.get('sfx_wizard', 0) + project.get('sfx_ui_win32', 0)
    print(f'  the wizard and its window (sfx_wizard, sfx_ui_win32): {wizard / 1024:.1f} KiB')


if __name__ == '__main__':
    main()
