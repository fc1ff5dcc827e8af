#!/usr/bin/python3
"""Draws the program's icon: a serial connector on a blue tile with a green link light.

Writes app.ico (48, 32 and 16 px, each at 4, 8 and 24 bits per pixel, with a 1-bit mask)
and icon-48.png, icon-32.png, icon-16.png (RGBA) for the desktop, beside this script.
Standard library only, so that it runs on a bare build machine: ./make-icon.py
"""

import math
import os
import struct
import zlib

SIZES = (48, 32, 16)
DEPTHS = (4, 8, 24)
SUBSAMPLES = 4

TILE_TOP = (52, 120, 190)
TILE_BOTTOM = (18, 58, 112)
SHELL = (214, 218, 224)
OUTLINE = (36, 38, 48)
PIN = (36, 38, 48)
LIGHT = (40, 220, 60)

# The 16 colours every 4-bit display has.
VGA_PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def rounded_square(u, v, inset, radius):
    """True when (u, v) lies in the square [inset, 1 - inset] with rounded corners."""
    lo, hi = inset + radius, 1 - inset - radius
    dx = max(lo - u, 0, u - hi)
    dy = max(lo - v, 0, v - hi)
    return inset <= u <= 1 - inset and inset <= v <= 1 - inset and dx * dx + dy * dy <= radius**2


def in_trapezoid(u, v, top, bottom, grow):
    """The connector shell: wide at the top, narrow at the bottom, widened by `grow`."""
    (y0, xl0, xr0), (y1, xl1, xr1) = top, bottom
    if not y0 - grow <= v <= y1 + grow:
        return False
    t = min(max((v - y0) / (y1 - y0), 0), 1)
    left = xl0 + (xl1 - xl0) * t - grow
    right = xr0 + (xr1 - xr0) * t + grow
    return left <= u <= right


def pins(size):
    """Pin centres and radius; small icons get fewer, larger pins so that they stay visible."""
    if size >= 32:
        top = [(0.30 + 0.10 * i, 0.49) for i in range(5)]
        bottom = [(0.35 + 0.10 * i, 0.61) for i in range(4)]
        return top + bottom, 0.036
    top = [(0.32 + 0.18 * i, 0.49) for i in range(3)]
    bottom = [(0.41 + 0.18 * i, 0.62) for i in range(2)]
    return top + bottom, 0.055


def sample(u, v, size):
    """Colour and opacity of the artwork at (u, v) in the unit square."""
    if not rounded_square(u, v, 0.03, 0.18):
        return None
    colour = tuple(round(a + (b - a) * v) for a, b in zip(TILE_TOP, TILE_BOTTOM))
    top, bottom = (0.38, 0.17, 0.83), (0.72, 0.27, 0.73)
    outline = 0.06 if size < 32 else 0.04
    if in_trapezoid(u, v, top, bottom, outline):
        colour = OUTLINE
    if in_trapezoid(u, v, top, bottom, 0):
        colour = SHELL
        centres, radius = pins(size)
        if any(math.hypot(u - x, v - y) <= radius for x, y in centres):
            colour = PIN
    light = math.hypot(u - 0.78, v - 0.2)
    if light <= 0.13:
        colour = OUTLINE
    if light <= 0.10:
        colour = LIGHT
    return colour


def render(size):
    """RGBA rows, top to bottom, averaged over SUBSAMPLES x SUBSAMPLES points per pixel."""
    rows = []
    n = SUBSAMPLES * SUBSAMPLES
    for y in range(size):
        row = []
        for x in range(size):
            acc, hits = [0, 0, 0], 0
            for sy in range(SUBSAMPLES):
                for sx in range(SUBSAMPLES):
                    u = (x + (sx + 0.5) / SUBSAMPLES) / size
                    v = (y + (sy + 0.5) / SUBSAMPLES) / size
                    c = sample(u, v, size)
                    if c is not None:
                        hits += 1
                        acc = [a + b for a, b in zip(acc, c)]
            if hits == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(round(a / hits) for a in acc) + (round(255 * hits / n),))
        rows.append(row)
    return rows


def palette_8bit():
    """The artwork's own colours first, then a colour cube and greys."""
    colours = [(0, 0, 0), SHELL, OUTLINE, PIN, LIGHT, TILE_TOP, TILE_BOTTOM]
    for r in range(6):
        for g in range(6):
            for b in range(6):
                colours.append((r * 51, g * 51, b * 51))
    grey = 8
    while len(colours) < 256:
        colours.append((grey, grey, grey))
        grey += 7
    return colours


def nearest(palette, colour):
    return min(range(len(palette)),
               key=lambda i: sum((a - b) ** 2 for a, b in zip(palette[i], colour)))


def pack_rows(rows, bits):
    """Bottom-up rows of `bits`-bit pixels, each padded to a multiple of four bytes."""
    out = bytearray()
    for row in reversed(rows):
        line = bytearray()
        if bits == 24:
            for r, g, b in row:
                line += bytes((b, g, r))
        else:
            per_byte = 8 // bits
            for i in range(0, len(row), per_byte):
                value = 0
                for j, pixel in enumerate(row[i:i + per_byte]):
                    value |= pixel << (8 - bits * (j + 1))
                line.append(value)
        line += bytes(-len(line) % 4)
        out += line
    return out


def ico_image(rgba, bits):
    """One icon image: header, palette, colour bitmap and transparency mask."""
    size = len(rgba)
    opaque = [[p[3] >= 128 for p in row] for row in rgba]
    colours = [[p[:3] if keep else (0, 0, 0) for p, keep in zip(row, keep_row)]
               for row, keep_row in zip(rgba, opaque)]
    palette = []
    if bits == 24:
        pixels = colours
    else:
        palette = VGA_PALETTE if bits == 4 else palette_8bit()
        cache = {}
        pixels = [[cache.setdefault(c, nearest(palette, c)) for c in row] for row in colours]
    xor = pack_rows(pixels, bits)
    mask = pack_rows([[0 if keep else 1 for keep in row] for row in opaque], 1)
    header = struct.pack('<IiiHHIIiiII', 40, size, 2 * size, 1, bits, 0,
                         len(xor) + len(mask), 0, 0, len(palette), 0)
    table = b''.join(bytes((b, g, r, 0)) for r, g, b in palette)
    return header + table + xor + mask


def write_ico(path, images):
    """images: (size, bits, data) in directory order."""
    offset = 6 + 16 * len(images)
    directory, blobs = bytearray(struct.pack('<HHH', 0, 1, len(images))), bytearray()
    for size, bits, data in images:
        colour_count = 16 if bits == 4 else 0
        directory += struct.pack('<BBBBHHII', size % 256, size % 256, colour_count, 0, 1,
                                 bits, len(data), offset + len(blobs))
        blobs += data
    with open(path, 'wb') as f:
        f.write(directory + blobs)


def write_png(path, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))

    size = len(rgba)
    raw = b''.join(b'\0' + bytes(c for p in row for c in p) for row in rgba)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(raw, 9)))
        f.write(chunk(b'IEND', b''))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    images = []
    for size in SIZES:
        rgba = render(size)
        write_png(os.path.join(here, f'icon-{size}.png'), rgba)
        images += [(size, bits, ico_image(rgba, bits)) for bits in DEPTHS]
    write_ico(os.path.join(here, 'app.ico'), images)


if __name__ == '__main__':
    main()
