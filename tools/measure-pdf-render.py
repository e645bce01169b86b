#!/usr/bin/env python3
"""Compares our PDF layer's pages with ghostscript's, page by page.

    tools/measure-pdf-render.py --pdfrender build/native-release/tools/pdfrender/pdfrender
                                [--dpi 300] [--outlined] [--keep DIR] FILE.ly|FILE.pdf ...

A LilyPond score is engraved to PDF first. Both renderers draw every PDF's
first page at the resolution, its text with the embedded fonts (ours through
FreeType, left-out fonts with resources/fonts/PDF). With --outlined the page
is first rewritten by ghostscript with its text turned into outlines
(pdfwrite -dNoOutputFonts), so that it holds vector drawing only. A pixel differs when the other page has no pixel
of the same kind (ink, darker than mid grey, or paper) within one pixel of it,
counted both ways (pdfrender --against). Prints one line per page (share of
the page's pixels that differ, of its ink pixels, and milliseconds per page:
our median of three draws, ghostscript's whole run), then the means.

Build pdfrender natively without sanitizers for fair times, e.g.
  cmake -S . -B build/native-release -DCMAKE_BUILD_TYPE=Release
  cmake --build build/native-release --target pdfrender
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw)


FONTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "fonts", "PDF")


def page_to_draw(source, folder, outline):
    name = os.path.splitext(os.path.basename(source))[0]
    pdf = source
    if source.endswith(".ly"):
        run(["lilypond", "-s", "--pdf", "-o", os.path.join(folder, name), source])
        pdf = os.path.join(folder, name + ".pdf")
    if not outline:
        return name, pdf
    outlined = os.path.join(folder, name + "-vector.pdf")
    run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-dNoOutputFonts",
         "-dFirstPage=1", "-dLastPage=1", "-sOutputFile=" + outlined, pdf])
    return name, outlined


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--pdfrender", required=True)
    ap.add_argument("--dpi", type=float, default=300)
    ap.add_argument("--keep", help="folder that keeps the pages drawn")
    ap.add_argument("--outlined", action="store_true", help="turn the text into outlines first")
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()
    folder = args.keep or tempfile.mkdtemp(prefix="pdfmeasure-")
    os.makedirs(folder, exist_ok=True)
    rows = []
    print(f"{'page':28} {'size':>11} {'differ':>8} {'of ink':>8} {'ours ms':>8} {'gs ms':>8}")
    for source in args.files:
        name, pdf = page_to_draw(source, folder, args.outlined)
        theirs = os.path.join(folder, name + "-gs.pgm")
        start = time.monotonic()
        run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pgmraw", f"-r{args.dpi:g}",
             "-dFirstPage=1", "-dLastPage=1", "-sOutputFile=" + theirs, pdf])
        gs_ms = (time.monotonic() - start) * 1000
        out = run([args.pdfrender, "--dpi", f"{args.dpi:g}", "--repeat", "3", "--fonts", FONTS, "--against", theirs, pdf,
                   os.path.join(folder, name + "-ours.pgm")]).stdout.splitlines()
        drawn, compared = json.loads(out[0]), json.loads(out[1])
        if not compared["sizeMatches"]:
            print(f"{name}: the page sizes differ", file=sys.stderr)
        rows.append((compared["differShare"], compared["differShareOfInk"], drawn["ms"], gs_ms))
        print(f"{name:28} {drawn['width']:>5}x{drawn['height']:<5} {compared['differShare']:8.4%} "
              f"{compared['differShareOfInk']:8.3%} {drawn['ms']:8.0f} {gs_ms:8.0f}")
    n = len(rows)
    print(f"{'mean of ' + str(n) + ' pages':28} {'':>11} {sum(r[0] for r in rows) / n:8.4%} "
          f"{sum(r[1] for r in rows) / n:8.3%} {sum(r[2] for r in rows) / n:8.0f} {sum(r[3] for r in rows) / n:8.0f}")


if __name__ == "__main__":
    main()
