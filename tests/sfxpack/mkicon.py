#!/usr/bin/env python3
"""Writes the icon files the branding tests use, from pictures made here.

mkicon.py <folder>: brand.ico (a 16-pixel bitmap in blue, a 48-pixel PNG in green, a 256-pixel
PNG of noise that makes the resource section grow past a page), and icons Windows cannot load.
"""
import os
import random
import struct
import sys
import zlib


def png(size, pixel):
    rows = b''.join(b'\0' + b''.join(pixel(x, y) for x in range(size)) for y in range(size))
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


def bitmap(size, bgra):
    header = struct.pack('<IiiHHIIiiII', 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + bytes(bgra) * (size * size) + b'\0' * (((size + 31) // 32) * 4 * size)


def icon(pictures, kind=1):
    out = struct.pack('<HHH', 0, kind, len(pictures))
    offset = 6 + 16 * len(pictures)
    for size, data in pictures:
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b''.join(data for _, data in pictures)


folder = sys.argv[1]
noise = random.Random(12)
pictures = [(16, bitmap(16, (255, 0, 0, 255))),
            (48, png(48, lambda x, y: b'\x00\xc8\x00\xff')),
            (256, png(256, lambda x, y: bytes(noise.randrange(256) for _ in range(3)) + b'\xff'))]
with open(os.path.join(folder, 'brand.ico'), 'wb') as f:
    f.write(icon(pictures))
with open(os.path.join(folder, 'cut.ico'), 'wb') as f:
    f.write(icon(pictures)[:-100])
with open(os.path.join(folder, 'pointer.cur'), 'wb') as f:
    f.write(icon(pictures[:1], kind=2))
