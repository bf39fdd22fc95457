#!/usr/bin/env python3
"""Prints a block of commands or code from a Markdown page (the README, docs/): the fenced
code block right after the line `<!-- run: NAME -->`, so that a test runs it exactly as a reader
copies it.

Usage: doc_block.py <page.md> <name>
Exits 1 when the page has no such block.
"""
import re
import sys


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    path, name = sys.argv[1], sys.argv[2]
    lines = open(path, encoding='utf-8').read().split('\n')
    marker = '<!-- run: %s -->' % name
    for i, line in enumerate(lines):
        if line.strip() != marker:
            continue
        j = i + 1
        while j < len(lines) and not lines[j].strip():
            j += 1
        if j == len(lines) or not re.match(r'^```(sh|bash|python)?\s*$', lines[j]):
            sys.exit('%s: the block %s does not follow its marker' % (path, name))
        end = j + 1
        while end < len(lines) and lines[end].strip() != '```':
            end += 1
        if end == len(lines):
            sys.exit('%s: the block %s is not closed' % (path, name))
        print('\n'.join(lines[j + 1:end]))
        return
    sys.exit('%s: no block %s (%s)' % (path, name, marker))


if __name__ == '__main__':
    main()
