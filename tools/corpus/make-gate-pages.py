#!/usr/bin/python3
"""Writes the corpus gate's pages into tests/fixtures/corpus: the first page
of generated scores from both engravers, some degraded, as 1-bit G4 TIFFs
(a degraded page thresholded after its degradation) and one 150 dpi JPEG,
each score's MusicXML as its truth, and gate.json listing each page, its
truth's bars and the note F1 readpage reaches on it.

    make-gate-pages.py READPAGE

Seeds 700000 and up: neither the measure set nor the tuning set. Rerun only
to change the pages; check-gate.py --write rewrites just the figures.
"""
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


def to_g4(src, dst):
    from PIL import Image
    with Image.open(src) as img:
        img.convert("L").point(lambda v: 255 if v >= THRESHOLD else 0).convert("1").save(
            dst, compression="group4", dpi=(300, 300))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    readpage = sys.argv[1]
    engrave.ensure_engravers()
    shutil.rmtree(OUT, ignore_errors=True)
    OUT.mkdir(parents=True)
    pages = []
    with tempfile.TemporaryDirectory(prefix="corpus-gate-") as tmp:
        tmp = pathlib.Path(tmp)
        for k in range(SCORES):
            seed = SEED_BASE + k
            focus = scoregen.CLASSES[seed % len(scoregen.CLASSES)]
            name = f"{focus}-{seed}"
            score = scoregen.generate(seed, focus)
            xml_path, ly_path = engrave.write_sources(score, tmp / "scores", name)
            shutil.copy(xml_path, OUT / f"{name}.musicxml")
            for engraver, variant in zip(engrave.ENGRAVERS, VARIANTS[k]):
                out_dir = tmp / engraver
                out_dir.mkdir(exist_ok=True)
                got = engrave.engrave(engraver, score, xml_path, ly_path, tmp / f"work-{engraver}-{name}", out_dir,
                                      name)
                _, first, last = got[0]
                clean = out_dir / f"{name}-p1-clean.tif"
                page = f"{engraver}-{name}-{variant}{degrade.suffix(variant)}"
                if variant == "g4":
                    shutil.copy(out_dir / f"{name}-p1-g4.tif", OUT / page)
                elif variant in degrade.VARIANT_DPI:
                    degrade.write_variant(clean, variant, OUT / page, f"{name}-p1")
                else:
                    grey = tmp / f"{engraver}-{name}-{variant}.tif"
                    degrade.write_variant(clean, variant, grey, f"{name}-p1")
                    to_g4(grey, OUT / page)
                pages.append({"page": page, "truth": f"{name}.musicxml", "bars": [first, last],
                              "dpi": degrade.VARIANT_DPI.get(variant, 300), "note_f1": None})
                print(f"   {page}: bars {first}-{last}", flush=True)
    (OUT / "gate.json").write_text(json.dumps({"pages": pages}, indent=1) + "\n")
    return subprocess.call([sys.executable, str(HERE / "check-gate.py"), "--write", readpage])


if __name__ == "__main__":
    sys.exit(main())
