#!/usr/bin/env python3
"""Measures how the engine reads the texts of LilyPond pages.

Each score (default: tools/lilypond-pages/text/*.ly) is engraved by LilyPond
into a PDF and an SVG, the PDF rendered by ghostscript at 300 dpi into a 1-bit
TIFF page, and the page read by orvak_probe, which prints every lyric and text
item with its box and (--stages) the time of each page stage, the text-line
stage among them. The truth is the SVG's text: each text element's words, at
the element's baseline, placed by their advances in the face the SVG names
(C059, Nimbus Sans or DejaVu Serif, measured with PIL). Chord names
(several elements of one chord event) are joined into one word. Categories
come from the score line that made the element: lyrics, titles (the header),
tempo and expression (\\tempo and \\markup), chord symbols (\\chordmode).

A truth word is read right when an item with exactly its text lies at its
place (the item's box holds a point of the word's middle band and overlaps the
word's columns). An extra word is an item at no truth word's place (a lone
hyphen item, LilyPond's drawn lyric hyphen, counts apart).

    tools/measure-text-pages.py PROBE [--data ORVAK_DATA] [--pages DIR] [--misses] [SCORE.ly ...]

--pages keeps the engraved pages in DIR and engraves a score again only when
it is newer than its page; --misses lists every truth word not read right with
what was read at its place.
"""
import argparse
import collections
import json
import pathlib
import re
import subprocess
import sys
import tempfile

LANGUAGES = {"english": "English", "german": "German", "french": "French", "italian": "Italian",
             "latin": "Latin", "spanish": "Spanish", "dutch": "Dutch", "danish": "Danish"}
DPI = 300
CHAR_WIDTH = 0.5  # of the font size: a character's width when PIL cannot measure it


def category(line: str) -> str:
    if "\\chordmode" in line:
        return "chord symbols"
    if "\\tempo" in line or "\\markup" in line:
        return "tempo and expression"
    return "lyrics"


FONT_FILES = {  # the faces LilyPond draws with: (family, bold, italic) -> file
    ("serif", False, False): "urw-base35/C059-Roman.otf", ("serif", True, False): "urw-base35/C059-Bold.otf",
    ("serif", False, True): "urw-base35/C059-Italic.otf", ("serif", True, True): "urw-base35/C059-BdIta.otf",
    ("sans-serif", False, False): "urw-base35/NimbusSans-Regular.otf",
    ("sans-serif", True, False): "urw-base35/NimbusSans-Bold.otf",
    ("sans-serif", False, True): "urw-base35/NimbusSans-Italic.otf",
    ("sans-serif", True, True): "urw-base35/NimbusSans-BoldItalic.otf",
}
DEJAVU_SERIF = {(False, False): "DejaVuSerif.ttf", (True, False): "DejaVuSerif-Bold.ttf",
                (False, True): "DejaVuSerif-Italic.ttf", (True, True): "DejaVuSerif-BoldItalic.ttf"}


def text_width(text: str, attrs: str, fs: float, dejavu: bool) -> float:
    """The text's advance in pixels in the face the SVG names, or the rough share of the size without PIL."""
    family = re.search(r'font-family="([^"]+)"', attrs)
    bold, italic = 'font-weight="bold"' in attrs, 'font-style="italic"' in attrs
    family = family.group(1) if family else "serif"
    if dejavu and family == "serif":
        path = "/usr/share/fonts/truetype/dejavu/" + DEJAVU_SERIF[(bold, italic)]
    else:
        path = "/usr/share/fonts/opentype/" + FONT_FILES.get((family, bold, italic), FONT_FILES[("serif", False, False)])
    try:
        from PIL import ImageFont
        return ImageFont.truetype(path, max(1, round(fs))).getlength(text)
    except (ImportError, OSError):
        return len(text) * CHAR_WIDTH * fs


def truth_words(svg_text: str, ly_lines: list):
    size = re.search(r'<svg [^>]*width="([\d.]+)mm"[^>]*viewBox="[-\d.]+ [-\d.]+ ([\d.]+) [\d.]+"', svg_text)
    scale = float(size.group(1)) / float(size.group(2)) / 25.4 * DPI
    element = re.compile(r'<g transform="translate\(([-\d.]+), ([-\d.]+)\)">\s*<text ([^>]*)>(.*?)</text>', re.S)
    link = re.compile(r'<a [^>]*href="textedit://[^"]*?:(\d+):(\d+):(\d+)">(.*?)</a>', re.S)
    # Every text element of a link (a chord name's root and its superscript)
    # belongs to the score line the link names; elements outside links are the
    # header's, or bar numbers.
    found = []
    for a in link.finditer(svg_text):
        found += [(a.groups()[:3], e.groups()) for e in element.finditer(a.group(4))]
    found += [((None, None, None), e.groups()) for e in element.finditer(link.sub("", svg_text))]
    dejavu = any("DejaVu Serif" in line for line in ly_lines)
    chords = collections.defaultdict(list)
    words = []
    for (line, col, col2), (x, y, attrs, body) in found:
        text = "".join(re.findall(r"<tspan[^>]*>(.*?)</tspan>", body, re.S)) or re.sub(r"<[^>]+>", "", body)
        text = text.replace("&amp;", "&").strip()
        if not text:
            continue
        fs = float(re.search(r'font-size="([\d.]+)"', attrs).group(1)) * scale
        px, py = float(x) * scale, float(y) * scale
        if line is None and text.isdigit():
            continue  # a bar number
        cat = "titles" if line is None else category(ly_lines[int(line) - 1])
        if cat == "chord symbols":
            chords[(line, col, col2)].append((px, py, fs, text, px + text_width(text, attrs, fs, dejavu)))
            continue
        at = px
        for w in text.split(" "):
            if w:
                width = text_width(w, attrs, fs, dejavu)
                words.append({"text": w, "cat": cat, "x0": at, "x1": at + width, "y": py, "fs": fs})
                at += width
            at += text_width(" ", attrs, fs, dejavu)
    for parts in chords.values():
        parts.sort()
        text = "".join(p[3] for p in parts)
        fs = max(p[2] for p in parts)
        x0 = parts[0][0]
        words.append({"text": text, "cat": "chord symbols", "x0": x0, "x1": max(p[4] for p in parts),
                      "y": max(p[1] for p in parts), "fs": fs})
    return words


def read_items(probe_out: str):
    items = []
    for m in re.finditer(r'^(lyric|text) .*? box (-?\d+) (-?\d+) (-?\d+) (-?\d+) text "(.*)"$', probe_out, re.M):
        kind, l, t, r, b, text = m.groups()
        items.append({"kind": kind, "box": tuple(map(int, (l, t, r, b))), "text": text})
    times = dict(re.findall(r"^time (\w+) ([\d.]+) ms", probe_out, re.M))
    return items, times



TEXT_LINE = (r'^texts (\d+) type (\d+) box (-?\d+) (-?\d+) (-?\d+) (-?\d+) attach '
             r'(?:none|(\d+) (note|rest) stave (-?\d+) x (-?\d+)) text "(.*)"$')


def read_page_texts(readpage_out: str):
    """The text items of `readpage --texts --json` and its interpretation time
    (None when the run printed no timing)."""
    texts = []
    for m in re.finditer(TEXT_LINE, readpage_out, re.M):
        ref, typ, l, t, r, b, obj, kind, stave, x, text = m.groups()
        texts.append({"type": int(typ), "box": (int(l), int(t), int(r), int(b)), "text": text,
                      "attached": obj is not None, "stave": int(stave) if stave else None,
                      "x": int(x) if x else None})
    last = readpage_out.strip().splitlines()[-1] if readpage_out.strip() else "{}"
    try:
        ms = json.loads(last)["ms"]["interpret"]
    except (ValueError, KeyError, TypeError):
        ms = None
    return texts, ms

def at_place(item, word) -> bool:
    l, t, r, b = item["box"]
    middle = word["y"] - 0.3 * word["fs"]
    return t <= middle <= b and l < word["x1"] and r > word["x0"]


def language_letters(data: pathlib.Path, language: str) -> str:
    """The language's letters past ASCII, which the program hands the engine as its extra letters."""
    text = (data / "Langs" / language / "langdata.txt").read_bytes().decode("latin-1")
    letters = re.search(r"^mustbeword (.*)$", text, re.M).group(1)
    return "".join(c for c in letters if ord(c) >= 161)


def engrave(ly: pathlib.Path, out: pathlib.Path) -> None:
    """The score's first page as a 1-bit TIFF and its SVG, unless both are newer than the score."""
    tif, svg = pathlib.Path(f"{out}.tif"), pathlib.Path(f"{out}.svg")
    if tif.exists() and svg.exists() and min(tif.stat().st_mtime, svg.stat().st_mtime) > ly.stat().st_mtime:
        return
    subprocess.run(["lilypond", "--silent", "--pdf", "-o", str(out), str(ly)], check=True)
    subprocess.run(["lilypond", "--silent", "-dbackend=svg", "-o", str(out), str(ly)], check=True)
    subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=tiffg4", f"-r{DPI}",
                    "-dFirstPage=1", "-dLastPage=1", "-o", str(tif), f"{out}.pdf"], check=True)


def main() -> None:
    root = pathlib.Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("probe")
    parser.add_argument("--data", default=str(root / "resources" / "Orvak"))
    parser.add_argument("--pages", help="keep the engraved pages here and reuse them")
    parser.add_argument("--misses", action="store_true", help="list the words not read right")
    parser.add_argument("scores", nargs="*")
    args = parser.parse_intermixed_args()
    scores = [pathlib.Path(s) for s in args.scores] or sorted((root / "tools" / "lilypond-pages" / "text").glob("*.ly"))
    table = collections.defaultdict(lambda: [0, 0])  # (language, category) -> [words, right]
    extras = collections.Counter()
    hyphens = collections.Counter()
    times = collections.defaultdict(list)
    with tempfile.TemporaryDirectory() as temporary:
        work = pathlib.Path(args.pages or temporary)
        work.mkdir(parents=True, exist_ok=True)
        for ly in scores:
            stem = ly.stem
            language = LANGUAGES.get(stem.split("-")[0], "English")
            out = work / stem
            engrave(ly, out)
            words = truth_words(pathlib.Path(f"{out}.svg").read_text(encoding="utf-8"),
                                ly.read_text(encoding="utf-8").splitlines())
            probe = subprocess.run([args.probe, "--stages", "--language", language, "--letters",
                                    language_letters(pathlib.Path(args.data), language).encode("latin-1"),
                                    "--data", args.data,
                                    f"{out}.tif"], capture_output=True, text=True, encoding="latin-1")
            items, page_times = read_items(probe.stdout)
            for ms in re.findall(r"^stage ReadTextLines ([\d.]+)", probe.stderr, re.M):
                page_times["BuildTextLines"] = ms
            for name, ms in page_times.items():
                times[name].append(float(ms))
            for w in words:
                cell = table[(language + (" (DejaVu Serif)" if "DejaVu" in ly.read_text() else ""), w["cat"])]
                cell[0] += 1
                # Items store Windows-1252 bytes; the SVG is Unicode.
                if any(at_place(i, w) and i["text"] == w["text"] for i in items):
                    cell[1] += 1
                elif args.misses:
                    read = [i["text"] for i in items if at_place(i, w)]
                    print(f"miss {stem} {w['cat']}: {w['text']!r} read {read}")
            for i in items:
                if any(at_place(i, w) for w in words):
                    continue
                (hyphens if i["text"] == "-" else extras)[language] += 1
    print("language / category: read right of truth words")
    totals = collections.defaultdict(lambda: [0, 0])
    for (language, cat), (n, right) in sorted(table.items()):
        print(f"  {language:24s} {cat:22s} {right:3d} / {n:3d}  {100.0 * right / n:5.1f} %")
        totals[cat][0] += n
        totals[cat][1] += right
    for cat, (n, right) in sorted(totals.items()):
        print(f"  {'all':24s} {cat:22s} {right:3d} / {n:3d}  {100.0 * right / n:5.1f} %")
    print("extra words (items at no truth word):", dict(extras), "lone hyphens:", dict(hyphens))
    for name, values in sorted(times.items()):
        print(f"time {name}: mean {sum(values) / len(values):.1f} ms a page over {len(values)} pages")


if __name__ == "__main__":
    main()
