#!/usr/bin/python3
"""Measures the text lines the page text pass forms on LilyPond text pages.

Each score (default: tools/lilypond-pages/text/*.ly) is engraved as
tools/measure-text-pages.py does (LilyPond to PDF and SVG, ghostscript to a
1-bit 300-dpi TIFF) and read by readpage --text-lines --json. The truth lines
come from the SVG's words (measure-text-pages.truth_words): words of one
category on one baseline, no further apart than two font sizes, form a line;
its box runs from 0.75 of the font size above the baseline to 0.25 below.

A truth line is covered when a found line overlaps its columns and at least
half its height. It is whole when exactly one found line covers it and that
line covers no other truth line; split when several found lines cover it;
merged when its one line covers another truth line too; missed when none
covers it. A found line that covers no truth line is a stray (a shape of the
music taken for text). The times are readpage's Findchars and the text pass
up to its lines (sparse boxes, dot runs and FindTextLines), per page; build
readpage at -O2 (RelWithDebInfo) for them.

    tools/measure-text-lines.py READPAGE [--pages DIR] [--list] [SCORE.ly ...]
"""
import argparse
import importlib.util
import json
import pathlib
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
_spec = importlib.util.spec_from_file_location("measure_text_pages", ROOT / "tools" / "measure-text-pages.py")
pages = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(pages)


def truth_lines(words):
    lines = []
    for w in sorted(words, key=lambda w: (w["cat"], round(w["y"]), w["x0"])):
        top, bottom = w["y"] - 0.75 * w["fs"], w["y"] + 0.25 * w["fs"]
        last = lines[-1] if lines else None
        if (last and last["cat"] == w["cat"] and abs(last["y"] - w["y"]) < 0.2 * w["fs"]
                and w["x0"] - last["box"][2] < 2 * w["fs"]):
            l, t, r, b = last["box"]
            last["box"] = (min(l, w["x0"]), min(t, top), max(r, w["x1"]), max(b, bottom))
            last["text"] += " " + w["text"]
        else:
            lines.append({"cat": w["cat"], "y": w["y"], "text": w["text"], "box": (w["x0"], top, w["x1"], bottom)})
    return lines


def covers(found, truth) -> bool:
    fl, ft, fr, fb = found
    tl, tt, tr, tb = truth
    overlap = min(fb, tb) - max(ft, tt)
    return fl < tr and fr > tl and 2 * overlap >= tb - tt


def read_lines(readpage, tif):
    out = subprocess.run([readpage, "--text-lines", "--json", str(tif)], capture_output=True, text=True).stdout
    found = [tuple(map(int, line.split()[1:5])) for line in out.splitlines() if line.startswith("textline ")]
    summary = json.loads(next(line for line in out.splitlines() if line.startswith("{")))
    return found, summary["ms"]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("readpage")
    parser.add_argument("--pages", help="keep the engraved pages here and reuse them")
    parser.add_argument("--list", action="store_true", help="list every truth line not found whole")
    parser.add_argument("scores", nargs="*")
    args = parser.parse_args()
    scores = [pathlib.Path(s) for s in args.scores] or sorted((ROOT / "tools" / "lilypond-pages" / "text").glob("*.ly"))
    keep = pathlib.Path(args.pages) if args.pages else pathlib.Path(tempfile.mkdtemp(prefix="text-lines-"))
    keep.mkdir(parents=True, exist_ok=True)
    totals = {"truth": 0, "whole": 0, "split": 0, "merged": 0, "missed": 0, "stray": 0, "found": 0}
    times = {"findchars": [], "textlines": []}
    for ly in scores:
        out = keep / ly.stem
        pages.engrave(ly, out)
        ly_lines = ly.read_text(encoding="utf-8").splitlines()
        truth = truth_lines(pages.truth_words(pathlib.Path(f"{out}.svg").read_text(encoding="utf-8"), ly_lines))
        found, ms = read_lines(args.readpage, pathlib.Path(f"{out}.tif"))
        times["findchars"].append(ms.get("findchars", 0.0))
        times["textlines"].append(ms.get("textlines", 0.0))
        counts = dict.fromkeys(totals, 0)
        counts["truth"], counts["found"] = len(truth), len(found)
        for t in truth:
            by = [f for f in found if covers(f, t["box"])]
            if not by:
                kind = "missed"
            elif len(by) > 1:
                kind = "split"
            elif sum(covers(by[0], o["box"]) for o in truth) > 1:
                kind = "merged"
            else:
                kind = "whole"
            counts[kind] += 1
            if args.list and kind != "whole":
                box = " ".join(str(round(v)) for v in t["box"])
                print(f"  {ly.stem}: {kind} {t['cat']} [{box}] {t['text']!r}")
        counts["stray"] = sum(1 for f in found if not any(covers(f, t["box"]) for t in truth))
        print(f"{ly.stem}: {counts['truth']} truth lines: {counts['whole']} whole, {counts['split']} split, "
              f"{counts['merged']} merged, {counts['missed']} missed; {counts['found']} found, "
              f"{counts['stray']} stray; Findchars {ms.get('findchars', 0):.1f} ms, "
              f"lines {ms.get('textlines', 0):.1f} ms")
        for k in totals:
            totals[k] += counts[k]
    n = max(len(scores), 1)
    print(f"all: {totals['truth']} truth lines: {totals['whole']} whole, {totals['split']} split, "
          f"{totals['merged']} merged, {totals['missed']} missed; {totals['found']} found, {totals['stray']} stray; "
          f"per page Findchars {sum(times['findchars']) / n:.1f} ms, lines {sum(times['textlines']) / n:.1f} ms")
    sys.exit(0 if totals["missed"] == 0 else 1)


if __name__ == "__main__":
    main()
