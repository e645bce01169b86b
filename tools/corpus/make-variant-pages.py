#!/usr/bin/python3
"""Writes the scanned-copy pages into tests/fixtures/variants: the top of the
first page of one generated score as LilyPond engraves it (its first
systems, cut at a white gap, to keep the files small), clean, and every
degraded copy degrade.py makes of it, each as degrade.py writes it (the
low-resolution copies as its JPEGs; the rest as 8-bit grey TIFFs at 300
dpi, stored again with deflate and a predictor, the same pixels in a third
of the bytes); then
variants.json, with each copy's bound: the note F1 that check-variant-pages.py
must reach when it scores the copy's reading against the clean page's.

    make-variant-pages.py READPAGE

Seed 700100: in neither the measure set nor the tuning set. Rerun only to
change the pages; check-variant-pages.py --write sets the bounds again.
"""
import json
import pathlib
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]
OUT = ROOT / "tests" / "fixtures" / "variants"
sys.path.insert(0, str(HERE))

import degrade  # noqa: E402
import engrave  # noqa: E402
import scoregen  # noqa: E402

SEED = 700100
FOCUS = "mixed"
ENGRAVER = "lilypond"
TOP_SHARE = 0.25  # of the page's height, at least, down to the next white gap
MIN_GAP_ROWS = 25  # white rows that part two systems
INK_BELOW = 160


def cut_top(src, dst):
    """The page's top, ending in the middle of the first white gap of at
    least MIN_GAP_ROWS rows below TOP_SHARE of its height."""
    with Image.open(src) as img:
        a = np.array(img.convert("L"))
    inked = (a < INK_BELOW).any(axis=1)
    y = int(a.shape[0] * TOP_SHARE)
    while y < a.shape[0]:
        if not inked[y]:
            end = y
            while end < a.shape[0] and not inked[end]:
                end += 1
            if end - y >= MIN_GAP_ROWS:
                y = (y + end) // 2
                break
            y = end
        y += 1
    store_small(Image.fromarray(a[:y]), dst)


def store_small(src, dst):
    img = src if isinstance(src, Image.Image) else Image.open(src)
    img.save(dst, compression="tiff_adobe_deflate", tiffinfo={317: 2}, dpi=(300, 300))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    readpage = sys.argv[1]
    engrave.ensure_engravers()
    shutil.rmtree(OUT, ignore_errors=True)
    OUT.mkdir(parents=True)
    name = f"{FOCUS}-{SEED}"
    with tempfile.TemporaryDirectory(prefix="variant-pages-") as tmp:
        tmp = pathlib.Path(tmp)
        score = scoregen.generate(SEED, FOCUS)
        xml_path, ly_path = engrave.write_sources(score, tmp / "scores", name)
        engrave.engrave(ENGRAVER, score, xml_path, ly_path, tmp / "work", tmp, name)
        clean = OUT / f"{name}-clean.tif"
        cut_top(tmp / f"{name}-p1-clean.tif", clean)
    pages = []
    for variant in degrade.VARIANTS:
        if variant in ("clean", "g4"):
            continue  # the page itself, and its thresholded copy (the gate's G4 pages hold such)
        page = f"{name}-{variant}{degrade.suffix(variant)}"
        if variant in degrade.VARIANT_DPI:
            degrade.write_variant(clean, variant, OUT / page, name)
        elif variant != "clean":
            grey = OUT / f"lzw-{page}"
            degrade.write_variant(clean, variant, grey, name)
            store_small(grey, OUT / page)
            grey.unlink()
        pages.append({"page": page, "variant": variant, "dpi": degrade.VARIANT_DPI.get(variant, 300),
                      "note_f1": None})
        print(f"   {page}: {(OUT / page).stat().st_size} bytes", flush=True)
    (OUT / "variants.json").write_text(json.dumps({"clean": f"{name}-clean.tif", "pages": pages}, indent=1) + "\n")
    return subprocess.call([sys.executable, str(HERE / "check-variant-pages.py"), "--write", readpage])


if __name__ == "__main__":
    sys.exit(main())
