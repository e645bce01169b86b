#!/usr/bin/env python3
"""Writes the two paper textures the page views tile behind page images and
score regions: resources/textures/InputRegionTexture.bmp and
ScoreRegionTexture.bmp, 128 x 128 pixels, 24-bit uncompressed BMP.

The grain is deterministic value noise (a fixed linear congruential generator
smoothed over a periodic grid), so every run writes the same bytes and the
texture tiles without seams. Usage: tools/make-region-textures.py [out-dir]
"""
import os
import struct
import sys

SIZE = 128          # the period the views tile with
CELL = 8            # grain cell in pixels; divides SIZE so the noise wraps

# (name, base colour (r, g, b), grain amplitude in levels, seed)
TEXTURES = [
    ("InputRegionTexture.bmp", (236, 232, 222), 10, 1),
    ("ScoreRegionTexture.bmp", (246, 244, 238), 6, 2),
]


def lcg(seed):
    state = seed
    while True:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        yield state / 0x7FFFFFFF


def grain(seed):
    """SIZE x SIZE values in [-1, 1], bilinear over a periodic CELL grid plus fine speckle."""
    rnd = lcg(seed)
    cells = SIZE // CELL
    grid = [[next(rnd) * 2 - 1 for _ in range(cells)] for _ in range(cells)]
    values = []
    for y in range(SIZE):
        row = []
        gy, fy = divmod(y, CELL)
        fy /= CELL
        for x in range(SIZE):
            gx, fx = divmod(x, CELL)
            fx /= CELL
            a = grid[gy][gx]
            b = grid[gy][(gx + 1) % cells]
            c = grid[(gy + 1) % cells][gx]
            d = grid[(gy + 1) % cells][(gx + 1) % cells]
            smooth = (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy
            row.append(0.7 * smooth + 0.3 * (next(rnd) * 2 - 1))
        values.append(row)
    return values


def bmp_bytes(base, amplitude, seed):
    row_bytes = (SIZE * 3 + 3) & ~3
    pixels = bytearray()
    values = grain(seed)
    for y in range(SIZE - 1, -1, -1):  # BMP rows are stored bottom row first
        line = bytearray()
        for x in range(SIZE):
            delta = round(values[y][x] * amplitude)
            r, g, b = (max(0, min(255, c + delta)) for c in base)
            line += bytes((b, g, r))
        line += bytes(row_bytes - len(line))
        pixels += line
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    file_header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixels), 0, 0, 14 + 40)
    return file_header + header + bytes(pixels)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "textures")
    os.makedirs(out_dir, exist_ok=True)
    for name, base, amplitude, seed in TEXTURES:
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(bmp_bytes(base, amplitude, seed))


if __name__ == "__main__":
    main()
