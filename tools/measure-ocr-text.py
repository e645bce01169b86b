#!/usr/bin/env python3
"""Measures the whole page text pass (text lines read through the OCR layer,
and the engine's own lyrics) on the LilyPond text pages.

Pages and truth as tools/measure-text-pages.py makes them; each page is read
by tools/readpage (--text-items), which prints every text item of the page
and the time of the OCR step. A truth word is read right when an item with
its text as one of its words (a line's item holds the line) lies at its
place; an extra word is an item at no truth
word's place (lone hyphens apart). Outside CI: a page takes seconds.

    tools/measure-ocr-text.py READPAGE [--pages DIR] [--misses] [SCORE.ly ...]
"""
import argparse
import collections
import importlib.util
import pathlib
import re
import subprocess
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
_spec = importlib.util.spec_from_file_location("measure_text_pages", ROOT / "tools" / "measure-text-pages.py")
pages = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(pages)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("readpage")
    parser.add_argument("--pages", help="keep the engraved pages here and reuse them")
    parser.add_argument("--misses", action="store_true", help="list the words not read right")
    parser.add_argument("scores", nargs="*")
    args = parser.parse_intermixed_args()
    scores = [pathlib.Path(s) for s in args.scores] or sorted((ROOT / "tools" / "lilypond-pages" / "text").glob("*.ly"))
    table = collections.defaultdict(lambda: [0, 0])
    extras, hyphens = collections.Counter(), collections.Counter()
    ocr_ms = []
    with tempfile.TemporaryDirectory() as temporary:
        work = pathlib.Path(args.pages or temporary)
        work.mkdir(parents=True, exist_ok=True)
        for ly in scores:
            language = pages.LANGUAGES.get(ly.stem.split("-")[0], "English")
            out = work / ly.stem
            pages.engrave(ly, out)
            words = pages.truth_words(pathlib.Path(f"{out}.svg").read_text(encoding="utf-8"),
                                      ly.read_text(encoding="utf-8").splitlines())
            run = subprocess.run([args.readpage, "--text-items", "--json", "--data", str(ROOT / "resources" / "Orvak"),
                                  f"{out}.tif"], capture_output=True, text=True, encoding="latin-1")
            items, _ = pages.read_items(run.stdout)
            m = re.search(r'"ocr"\s*:\s*\{?[^}]*?"ms"\s*:\s*([\d.]+)|"ocr"\s*:\s*([\d.]+)', run.stdout)
            if m:
                ocr_ms.append(float(m.group(1) or m.group(2)))
            for w in words:
                cell = table[(language, w["cat"])]
                cell[0] += 1
                if any(pages.at_place(i, w) and w["text"] in i["text"].split(" ") for i in items):
                    cell[1] += 1
                elif args.misses:
                    print(f"miss {ly.stem} {w['cat']}: {w['text']!r} read {[i['text'] for i in items if pages.at_place(i, w)]}")
            for i in items:
                if not any(pages.at_place(i, w) for w in words):
                    (hyphens if i["text"] == "-" else extras)[language] += 1
    print("language / category: read right of truth words")
    totals = collections.defaultdict(lambda: [0, 0])
    for (language, cat), (n, right) in sorted(table.items()):
        print(f"  {language:10s} {cat:22s} {right:3d} / {n:3d}  {100.0 * right / n:5.1f} %")
        totals[cat][0] += n
        totals[cat][1] += right
    for cat, (n, right) in sorted(totals.items()):
        print(f"  {'all':10s} {cat:22s} {right:3d} / {n:3d}  {100.0 * right / n:5.1f} %")
    print("extra words:", dict(extras), "lone hyphens:", dict(hyphens))
    if ocr_ms:
        print(f"time ocr step: mean {sum(ocr_ms) / len(ocr_ms):.1f} ms a page over {len(ocr_ms)} pages")


if __name__ == "__main__":
    main()
