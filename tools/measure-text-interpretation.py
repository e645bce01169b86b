#!/usr/bin/env python3
"""Measures the text interpretation on the LilyPond text pages: per kind the
share of truth words typed right and attached to the right note, and the
interpretation's milliseconds a page.

Pages and truth as tools/measure-text-pages.py makes them (the words of the
SVG, their kind from the .ly line that made them: \\chordmode chord symbols,
\\tempo tempo marks, \\markup expressions, lyrics). Each page is read by
tools/readpage (--texts), which prints every item as interpretation left it
with the note it went to. A truth word is typed right when an item at its
place holding it as one of its words has the kind's type (chord 10, tempo 8,
expression 6, lyric 13); attached right when that item's note begins within
the word's span widened by one font size (a chord or tempo mark starts over
its note, a syllable lies under it). The pages hold no fingering and no
instrument names. Outside CI: a page takes seconds.

    tools/measure-text-interpretation.py READPAGE [--pages DIR] [--misses] [SCORE.ly ...]
"""
import argparse
import collections
import importlib.util
import pathlib
import subprocess
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
_spec = importlib.util.spec_from_file_location("measure_text_pages", ROOT / "tools" / "measure-text-pages.py")
pages = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(pages)

KIND_TYPES = {"chord symbol": 10, "tempo": 8, "expression": 6, "lyric": 13}


def kind_of(word, ly_lines):
    """The word's kind; a tempo or expression word by the .ly line that holds it."""
    if word["cat"] == "chord symbols":
        return "chord symbol"
    if word["cat"] == "lyrics":
        return "lyric"
    if word["cat"] == "tempo and expression":
        tempo = any("\\tempo" in line and word["text"] in line for line in ly_lines)
        return "tempo" if tempo else "expression"
    return None


def words_of(text: str):
    """An item's words without a syllable's hyphens and extender."""
    return [w.strip("-_") for w in text.split(" ")]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("readpage")
    parser.add_argument("--pages", help="keep the engraved pages here and reuse them")
    parser.add_argument("--misses", action="store_true", help="list the words not typed or attached right")
    parser.add_argument("scores", nargs="*")
    args = parser.parse_intermixed_args()
    scores = [pathlib.Path(s) for s in args.scores] or sorted((ROOT / "tools" / "lilypond-pages" / "text").glob("*.ly"))
    table = collections.defaultdict(lambda: [0, 0, 0])
    ms = []
    with tempfile.TemporaryDirectory() as temporary:
        work = pathlib.Path(args.pages or temporary)
        work.mkdir(parents=True, exist_ok=True)
        for ly in scores:
            out = work / ly.stem
            if not pathlib.Path(f"{out}.tif").exists():
                pages.engrave(ly, out)
            svg = pathlib.Path(f"{out}.svg").read_text(encoding="utf-8")
            ly_lines = ly.read_text(encoding="utf-8").splitlines()
            words = pages.truth_words(svg, ly_lines)
            run = subprocess.run([args.readpage, "--texts", "--json", "--data", str(ROOT / "resources" / "Orvak"),
                                  f"{out}.tif"], capture_output=True, text=True, encoding="latin-1")
            texts, page_ms = pages.read_page_texts(run.stdout)
            if page_ms is not None:
                ms.append(page_ms)
            for w in words:
                kind = kind_of(w, ly_lines)
                if kind is None:
                    continue
                cell = table[kind]
                cell[0] += 1
                here = [t for t in texts if pages.at_place({"box": t["box"]}, w) and w["text"] in words_of(t["text"])]
                typed = [t for t in here if t["type"] == KIND_TYPES[kind]]
                if typed:
                    cell[1] += 1
                    slack = w["fs"]
                    if any(t["x"] is not None and w["x0"] - slack <= t["x"] <= w["x1"] + slack for t in typed):
                        cell[2] += 1
                    elif args.misses:
                        print(f"misplaced {ly.stem} {kind}: {w['text']!r} at {w['x0']:.0f}..{w['x1']:.0f} "
                              f"to x {[t['x'] for t in typed]}")
                elif args.misses:
                    print(f"miss {ly.stem} {kind}: {w['text']!r} read {[(t['text'], t['type']) for t in here]}")
    print("kind: typed right / attached right of truth words")
    for kind in ("expression", "tempo", "chord symbol", "fingering", "lyric", "instrument name"):
        n, typed, attached = table.get(kind, [0, 0, 0])
        if n == 0:
            print(f"  {kind:16s} no truth words on these pages")
            continue
        print(f"  {kind:16s} typed {typed:3d} / {n:3d} {100.0 * typed / n:5.1f} %   "
              f"attached {attached:3d} / {n:3d} {100.0 * attached / n:5.1f} %")
    if ms:
        print(f"time interpretation: mean {sum(ms) / len(ms):.1f} ms a page over {len(ms)} pages")


if __name__ == "__main__":
    main()
