#!/usr/bin/python3
"""The degraded copies' checks (ctest corpus_degrade): strokes of known
widths drawn on small pages, each copy's strokes measured again.

    check-degrade.py

Exits with SKIPPED (77) where the interpreter has no numpy or PIL (the
corpus tools need python3-numpy and python3-pil).
"""
import pathlib
import random
import sys

SKIPPED = 77
try:
    import numpy as np
    from PIL import Image
except ImportError as e:
    print(f"skipped: {e}")
    sys.exit(SKIPPED)

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import degrade  # noqa: E402

SIZE = 40
AT = 18

# (what, stroke width, its edge greys either side, width on the thin copy).
# Every stroke of the thin copy loses a pixel, but none drawn one pixel wide
# is lost: a light copy keeps every printed line.
THIN_CASES = [
    ("one-pixel line", 1, (), 1),
    ("one-pixel line, soft edges", 1, (200,), 1),
    ("one-pixel line split over two greys", 2, (), 1),
    ("two-pixel line", 2, (), 1),
    ("three-pixel line", 3, (), 2),
    ("five-pixel head", 5, (), 4),
]


def stroke_page(width, edges, across, core=0):
    """A page with one stroke: `width` pixels of grey `core`, `edges` greys
    either side; a horizontal stroke (a stave line) unless `across`."""
    a = np.full((SIZE, SIZE), 255, dtype=np.uint8)
    a[AT:AT + width, 4:SIZE - 4] = core
    for k, grey in enumerate(edges, 1):
        a[AT - k, 4:SIZE - 4] = grey
        a[AT + width - 1 + k, 4:SIZE - 4] = grey
    return Image.fromarray(a if not across else a.T.copy())


def ink_width(img, across):
    """The stroke's width in ink (darker than half grey) in the page's middle."""
    a = np.asarray(img)
    line = a[:, SIZE // 2] if not across else a[SIZE // 2, :]
    return int((line < 128).sum())


def main():
    failures = []
    for what, width, edges, want in THIN_CASES:
        core = 100 if what.endswith("two greys") else 0
        for across in (False, True):
            page = stroke_page(width, edges, across, core)
            got = ink_width(degrade.thin(page, random.Random(1)), across)
            name = f"thin: {what}, {'upright' if across else 'level'}"
            if got != want:
                failures.append(f"{name}: {got} pixels of ink, expected {want}")
                print(f"FAIL {name}: {got} pixels of ink, expected {want}")
            else:
                print(f"ok   {name}")
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
