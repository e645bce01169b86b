#!/usr/bin/python3
"""Writes the corpus gate's pages into tests/fixtures/corpus: the first page
of generated scores from both engravers, some degraded, as 1-bit G4 TIFFs
(a degraded page thresholded after its degradation) and one 150 dpi JPEG,
each score's MusicXML as its truth, and gate.json listing each page, its
truth's bars and the note F1 readpage reaches on it.

    make-gate-pages.py [--page PAGE ...] READPAGE

Seeds 700000 and up: neither the measure set nor the tuning set. Rerun only
to change the pages; check-gate.py --write rewrites just the figures. With
--page only the pages named are written again, every other page and figure
stays as committed, and the named pages' figures (and the total) are
measured anew.
"""
import argparse
import json
import pathlib
import shutil
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]
OUT = ROOT / "tests" / "fixtures" / "corpus"
sys.path.insert(0, str(HERE))

import degrade  # noqa: E402
import engrave  # noqa: E402
import scoregen  # noqa: E402

SEED_BASE = 700000
SCORES = 10
# The variant of each score's pages, in seed order: MuseScore's page first,
# then LilyPond's.
VARIANTS = [("g4", "skew"), ("noise-blur", "g4"), ("g4", "thick"), ("thin", "g4"), ("g4", "curvature"),
            ("lighting", "g4"), ("g4", "jpeg150"), ("skew", "g4"), ("g4", "noise-blur"), ("curvature", "thin")]
THRESHOLD = 128
# Local contrast a pixel needs to be taken for ink above THRESHOLD: less is
# paper shading (uneven light), not a stroke.
STROKE_CONTRAST = 64


def black_and_white(grey):
    """The 1-bit copy of a degraded grey page, as a scanner's adaptive 1-bit
    mode makes it: a pixel is ink when darker than halfway between the
    darkest grey within 2 pixels and the lightest within 4. A fixed half grey
    splits the engravers' sharp edges evenly, but a blurred stroke drawn a
    pixel thin (MuseScore's stave lines) keeps a core of only 140-180 and
    would vanish; the local middle keeps it, and splits sharp edges at half
    grey as before."""
    import numpy as np
    from PIL import Image, ImageFilter
    a = np.asarray(grey, dtype=np.int32)
    darkest = np.asarray(grey.filter(ImageFilter.MinFilter(5)), dtype=np.int32)
    lightest = np.asarray(grey.filter(ImageFilter.MaxFilter(9)), dtype=np.int32)
    ink = (a < THRESHOLD) | ((lightest - darkest >= STROKE_CONTRAST) & (2 * a < darkest + lightest))
    return Image.fromarray(np.where(ink, 0, 255).astype(np.uint8)).convert("1")


def to_g4(src, dst):
    from PIL import Image
    with Image.open(src) as img:
        black_and_white(img.convert("L")).save(dst, compression="group4", dpi=(300, 300))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--page", action="append", default=[], help="write only this page again (repeatable)")
    ap.add_argument("readpage")
    args = ap.parse_args()
    readpage = args.readpage
    engrave.ensure_engravers()
    only = set(args.page)
    if only:
        kept = json.loads((OUT / "gate.json").read_text())
        unknown = only - {e["page"] for e in kept["pages"]}
        if unknown:
            sys.exit(f"make-gate-pages: no such gate page: {', '.join(sorted(unknown))}")
    else:
        shutil.rmtree(OUT, ignore_errors=True)
        OUT.mkdir(parents=True)
    pages = []
    with tempfile.TemporaryDirectory(prefix="corpus-gate-") as tmp:
        tmp = pathlib.Path(tmp)
        for k in range(SCORES):
            seed = SEED_BASE + k
            focus = scoregen.CLASSES[seed % len(scoregen.CLASSES)]
            name = f"{focus}-{seed}"
            wanted = [f"{e}-{name}-{v}{degrade.suffix(v)}" for e, v in zip(engrave.ENGRAVERS, VARIANTS[k])]
            if only and not only.intersection(wanted):
                continue
            score = scoregen.generate(seed, focus)
            xml_path, ly_path = engrave.write_sources(score, tmp / "scores", name)
            if not only:
                shutil.copy(xml_path, OUT / f"{name}.musicxml")
            elif xml_path.read_bytes() != (OUT / f"{name}.musicxml").read_bytes():
                sys.exit(f"make-gate-pages: {name}'s truth is no longer the one committed")
            for engraver, variant in zip(engrave.ENGRAVERS, VARIANTS[k]):
                page = f"{engraver}-{name}-{variant}{degrade.suffix(variant)}"
                if only and page not in only:
                    continue
                out_dir = tmp / engraver
                out_dir.mkdir(exist_ok=True)
                got = engrave.engrave(engraver, score, xml_path, ly_path, tmp / f"work-{engraver}-{name}", out_dir,
                                      name)
                _, first, last = got[0]
                clean = out_dir / f"{name}-p1-clean.tif"
                if variant == "g4":
                    shutil.copy(out_dir / f"{name}-p1-g4.tif", OUT / page)
                elif variant in degrade.VARIANT_DPI:
                    degrade.write_variant(clean, variant, OUT / page, f"{name}-p1")
                else:
                    grey = tmp / f"{engraver}-{name}-{variant}.tif"
                    degrade.write_variant(clean, variant, grey, f"{name}-p1")
                    to_g4(grey, OUT / page)
                if only and [first, last] != next(e["bars"] for e in kept["pages"] if e["page"] == page):
                    sys.exit(f"make-gate-pages: {page} now holds other bars ({first}-{last})")
                pages.append({"page": page, "truth": f"{name}.musicxml", "bars": [first, last],
                              "dpi": degrade.VARIANT_DPI.get(variant, 300), "note_f1": None})
                print(f"   {page}: bars {first}-{last}", flush=True)
    if only:
        return subprocess.call([sys.executable, str(HERE / "check-gate.py"), "--write"] +
                               [f"--page={p}" for p in sorted(only)] + [readpage])
    (OUT / "gate.json").write_text(json.dumps({"pages": pages}, indent=1) + "\n")
    return subprocess.call([sys.executable, str(HERE / "check-gate.py"), "--write", readpage])


if __name__ == "__main__":
    sys.exit(main())
