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

    make-variant-pages.py [--variant VARIANT ...] READPAGE

Seed 700100: in neither the measure set nor the tuning set. Rerun only to
change the pages; check-variant-pages.py --write sets the bounds again.
With --variant only the copies named are made again, from the committed
clean page (nothing is engraved), the other pages and every bound stay, and
the pages are checked against the bounds.
"""
import argparse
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


def write_copy(clean, variant, name):
    """One degraded copy of the clean page into OUT; its file name."""
    page = f"{name}-{variant}{degrade.suffix(variant)}"
    if variant in degrade.VARIANT_DPI:
        degrade.write_variant(clean, variant, OUT / page, name)
    else:
        grey = OUT / f"lzw-{page}"
        degrade.write_variant(clean, variant, grey, name)
        store_small(grey, OUT / page)
        grey.unlink()
    print(f"   {page}: {(OUT / page).stat().st_size} bytes", flush=True)
    return page


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    copies = [v for v in degrade.VARIANTS if v not in ("clean", "g4")]
    ap.add_argument("--variant", action="append", default=[], choices=copies,
                    help="make only this copy again (repeatable)")
    ap.add_argument("readpage")
    args = ap.parse_args()
    readpage = args.readpage
    name = f"{FOCUS}-{SEED}"
    if args.variant:
        for variant in args.variant:
            write_copy(OUT / f"{name}-clean.tif", variant, name)
        return subprocess.call([sys.executable, str(HERE / "check-variant-pages.py"), readpage])
    engrave.ensure_engravers()
    shutil.rmtree(OUT, ignore_errors=True)
    OUT.mkdir(parents=True)
    with tempfile.TemporaryDirectory(prefix="variant-pages-") as tmp:
        tmp = pathlib.Path(tmp)
        score = scoregen.generate(SEED, FOCUS)
        xml_path, ly_path = engrave.write_sources(score, tmp / "scores", name)
        engrave.engrave(ENGRAVER, score, xml_path, ly_path, tmp / "work", tmp, name)
        clean = OUT / f"{name}-clean.tif"
        cut_top(tmp / f"{name}-p1-clean.tif", clean)
    pages = []
    # Neither the page itself nor its thresholded copy (the gate's G4 pages hold such).
    for variant in copies:
        page = write_copy(clean, variant, name)
        pages.append({"page": page, "variant": variant, "dpi": degrade.VARIANT_DPI.get(variant, 300),
                      "note_f1": None})
    (OUT / "variants.json").write_text(json.dumps({"clean": f"{name}-clean.tif", "pages": pages}, indent=1) + "\n")
    return subprocess.call([sys.executable, str(HERE / "check-variant-pages.py"), "--write", readpage])


if __name__ == "__main__":
    sys.exit(main())
