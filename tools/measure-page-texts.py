#!/usr/bin/env python3
"""Measures the page's own texts and the repeat marks on the LilyPond text
pages: per page-text kind the share typed right, the repeat words and endings
attached, and the interpretation's milliseconds a page.

The truth is each score's header (title, subtitle, composer, poet, copyright;
the page number "1" when the paper block prints it) and its marks (segno and
coda glyphs, "D.S." marks, the branches of \\alternative). Each page is read by
tools/readpage (--texts --json). A page text is typed right when an item of its
kind's type holds at least half of its words (case aside; "(c)" counts as the
sign). A repeat mark is attached when an item of its type went to a note or
rest of its system's first stave (segno and "D.S." 20, coda 19, ending 21).
Outside CI: a page takes seconds.

    tools/measure-page-texts.py READPAGE [--pages DIR] [--misses] [SCORE.ly ...]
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

HEADER_TYPES = {"title": 1, "subtitle": 17, "composer": 2, "poet": 3, "copyright": 4}


def words(text):
    text = text.replace("(c)", "\u00a9").replace("(C)", "\u00a9")
    return [w for w in re.split(r"\s+", text.lower()) if w]


def truth_of(ly_text):
    truth = {}
    for field in HEADER_TYPES:
        m = re.search(r'\b%s\s*=\s*"([^"]*)"' % field, ly_text)
        if m:
            truth[field] = m.group(1)
    if "print-first-page-number = ##t" in ly_text:
        truth["page number"] = "1"
    marks = {"segno": ly_text.count("scripts.segno") + ly_text.count('"D.S.'),
             "coda": ly_text.count("scripts.coda"),
             "ending": sum(body.count("{") for body in re.findall(r"\\alternative\s*\{(.*?)\}\s*\}", ly_text))}
    return truth, marks


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("readpage")
    parser.add_argument("--pages", help="keep the engraved pages here and reuse them")
    parser.add_argument("--misses", action="store_true", help="list the texts not typed right")
    parser.add_argument("scores", nargs="*")
    args = parser.parse_intermixed_args()
    scores = [pathlib.Path(s) for s in args.scores] or sorted((ROOT / "tools" / "lilypond-pages" / "text").glob("*.ly"))
    typed = collections.defaultdict(lambda: [0, 0])
    marks_table = collections.defaultdict(lambda: [0, 0])
    ms = []
    with tempfile.TemporaryDirectory() as temporary:
        work = pathlib.Path(args.pages or temporary)
        work.mkdir(parents=True, exist_ok=True)
        for ly in scores:
            out = work / ly.stem
            pages.engrave(ly, out)
            ly_text = ly.read_text(encoding="utf-8")
            truth, marks = truth_of(ly_text)
            run = subprocess.run([args.readpage, "--texts", "--json", f"{out}.tif"], capture_output=True,
                                 text=True, encoding="utf-8", errors="replace")
            items, page_ms = pages.read_page_texts(run.stdout)
            if page_ms is not None:
                ms.append(page_ms)
            for kind, text in truth.items():
                want = HEADER_TYPES.get(kind, 5)
                cell = typed[kind]
                cell[0] += 1
                expected = words(text)
                hit = any(i["type"] == want and
                          2 * sum(1 for w in expected if w in words(i["text"])) >= len(expected) for i in items)
                if hit:
                    cell[1] += 1
                elif args.misses:
                    print("%s: %s %r not typed %d" % (ly.stem, kind, text, want))
            for kind, count in marks.items():
                want = {"segno": 20, "coda": 19, "ending": 21}[kind]
                attached = sum(1 for i in items if i["type"] == want and i["attached"])
                cell = marks_table[kind]
                cell[0] += count
                cell[1] += min(count, attached)
                if args.misses and attached != count:
                    print("%s: %d %s marks, %d attached" % (ly.stem, count, kind, attached))
    print("%-12s %8s" % ("page text", "typed"))
    for kind in list(HEADER_TYPES) + ["page number"]:
        total, right = typed[kind]
        if total:
            print("%-12s %3d/%-3d %5.1f %%" % (kind, right, total, 100.0 * right / total))
    print("%-12s %8s" % ("repeat mark", "attached"))
    for kind, (total, right) in marks_table.items():
        if total:
            print("%-12s %3d/%-3d %5.1f %%" % (kind, right, total, 100.0 * right / total))
    if ms:
        print("interpretation %.1f ms a page (%d pages)" % (sum(ms) / len(ms), len(ms)))


if __name__ == "__main__":
    main()
