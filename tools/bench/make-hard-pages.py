#!/usr/bin/python3
"""Writes the pages that cost the page reader most for the least music: random
noise, speckle, horizontal stripes, a fine checkerboard and an all-black page,
as 1-bit BMP files (A4 at 300 dpi unless told).

  make-hard-pages.py OUTDIR [--width W] [--height H] [--seed N]

The pages are made afresh every time (the seed fixes them) and never committed.
"""
import argparse
import os
import random
import struct


def write_bmp(path, width, height, black):
    """black(x, y) -> bool; a 1-bit BMP, palette 0 white, 1 black."""
    stride = (width + 31) // 32 * 4
    rows = []
    for y in range(height - 1, -1, -1):  # BMP rows run bottom up
        row = bytearray(stride)
        for x in black(y, width):
            row[x >> 3] |= 0x80 >> (x & 7)
        rows.append(bytes(row))
    pixels = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + 8 + len(pixels), 0, 0, 14 + 40 + 8)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 1, 0, len(pixels), 11811, 11811, 2, 2)
    palette = bytes([255, 255, 255, 0, 0, 0, 0, 0])
    with open(path, "wb") as f:
        f.write(header + info + palette + pixels)


def random_columns(rng, width, percent):
    return lambda y, w: [x for x in range(w) if rng.random() * 100 < percent]


def stripes(thickness, period):
    return lambda y, w: range(w) if y % period < thickness else ()


def checkerboard(cell):
    return lambda y, w: [x for x in range(w) if (x // cell + y // cell) % 2 == 0]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("outdir")
    ap.add_argument("--width", type=int, default=2480)
    ap.add_argument("--height", type=int, default=3508)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    os.makedirs(a.outdir, exist_ok=True)
    rng = random.Random(a.seed)
    pages = {
        "noise50": random_columns(rng, a.width, 50),
        "speckle5": random_columns(rng, a.width, 5),
        "stripes2of12": stripes(2, 12),
        "checker2": checkerboard(2),
        "black": lambda y, w: range(w),
    }
    for name, black in pages.items():
        path = os.path.join(a.outdir, name + ".bmp")
        write_bmp(path, a.width, a.height, black)
        print(path)


if __name__ == "__main__":
    main()
