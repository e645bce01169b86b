#!/usr/bin/python3
"""Writes handwritten pages: generated bars drawn on ruled staves, as 1-bit TIFFs with their truth.

Each page is a 300-dpi sheet with printed five-line staves; one seeded writer
(make-handwriting-ink.py's writers: held-out ones from seed 9000) fills every
staff with plain 4/4 bars of notes and rests, each bar closed by a bar line
drawn by the same hand. The pen's ink is drawn over the staff lines, so it
crosses them as on paper.

    make-handwriting-pages.py --pages 4 --out DIR        (DIR/page-N.tif and DIR/pages.truth)
    make-handwriting-pages.py --pages 1 --staves 2 --width 1240 --height 1250 --out tests/fixtures/handwriting/page
    make-handwriting-pages.py --pages 1 --seed 9015 --staves 2 --width 1240 --height 1250 --tuplets 0.9 \
        --out tests/fixtures/handwriting/page-tuplets   (two-note beamed groups mostly three eighths under a 3)
    make-handwriting-pages.py --pages 1 --seed 9021 --staves 2 --width 1240 --height 1250 --lines 0.9 \
        --out tests/fixtures/handwriting/page-lines   (ties, slurs and hairpins in most bars)

Truth (one text file for all pages):

    handwriting-pages 1
    page N file page-N.tif width W height H writer ...
    staff S top Y space 37.5 left L right R       (S from 0, top line's row)
    bar B left X right X                          (B from 0 on its staff; the bar line's column ends it)
    truth chord CODE DOTS POSITION...             (as in the ink file)
    truth rest CODE DOTS
    truth tuplet NUMBER                           (over or under a beamed group of the bar)
    truth line KIND                               (tie, slur, crescendo or diminuendo, one a mark)
    end

The same arguments give the same bytes.
"""
import argparse
import importlib.util
import os
import random
import sys

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
spec_ = importlib.util.spec_from_file_location("ink", os.path.join(HERE, "make-handwriting-ink.py"))
ink = importlib.util.module_from_spec(spec_)
spec_.loader.exec_module(ink)

FIRST_STAFF_TOP = 330                  # the first staff's top line, pixels
STAFF_GAP_SPACES = 16                  # from one staff's top line to the next's, in spaces (at most)
BOTTOM_MARGIN = 20                     # pixels kept clear below the lowest ink
STAFF_LEFT = 150                       # pixels; staves end as far from the right edge
LINE_THICKNESS = 4                     # printed staff lines, pixels
BAR_END_SPACES = 0.5                   # from a bar's last symbol's room to its bar line
BAR_START_SPACES = 1.0                 # from a bar line to the next bar's first symbol


def draw_stroke(draw, points, dx, dy, pen):
    """One stroke's pen-down pieces, shifted by (dx, dy), with a round pen of `pen` pixels."""
    piece = []
    for p in points + [ink.LIFT]:
        if p is ink.LIFT:
            if len(piece) == 1:
                x, y = piece[0]
                r = max(1.0, pen / 2)
                draw.ellipse([x - r, y - r, x + r, y + r], fill=0)
            elif piece:
                draw.line(piece, fill=0, width=pen, joint="curve")
                r = pen / 2
                if r >= 1:
                    for x, y in (piece[0], piece[-1]):
                        draw.ellipse([x - r, y - r, x + r, y + r], fill=0)
            piece = []
            continue
        piece.append((round(p[0] + dx, 1), round(p[1] + dy, 1)))


def make_page(number, writer, boxes_shapes, low, high, staves, size, tuplet_chance=0.0, line_chance=0.0):
    # Where a staff lies changes none of its bars, so the page is written once
    # with the usual spacing to find its lowest ink, then again from the same
    # random state with the staves drawn closer if that ink left the page.
    state = writer.rng.getstate()
    image, lines, lowest = write_page(number, writer, boxes_shapes, low, high, staves, size, tuplet_chance,
                                      line_chance, STAFF_GAP_SPACES * ink.SPACE)
    if lowest <= size[1] - BOTTOM_MARGIN or staves < 2:
        return image, lines
    writer.rng.setstate(state)
    gap = STAFF_GAP_SPACES * ink.SPACE - (lowest - (size[1] - BOTTOM_MARGIN)) / (staves - 1)
    image, lines, _ = write_page(number, writer, boxes_shapes, low, high, staves, size, tuplet_chance,
                                 line_chance, gap)
    return image, lines


def write_page(number, writer, boxes_shapes, low, high, staves, size, tuplet_chance, line_chance, gap):
    """The page with its staves' top lines `gap` pixels apart, its truth lines, and its lowest ink's row."""
    image = Image.new("L", size, 255)
    staff_right = size[0] - STAFF_LEFT
    draw = ImageDraw.Draw(image)
    rng = random.Random(writer.seed * 104729 + number)
    # Their own random source keeps the bars of pages without them as they were.
    tuplets = (random.Random(writer.seed * 86028121 + number), tuplet_chance) if tuplet_chance > 0 else None
    lines_source = (random.Random(writer.seed * 67867967 + number), line_chance) if line_chance > 0 else None
    lines = []
    lowest = 0
    for s in range(staves):
        top = FIRST_STAFF_TOP + s * gap
        for k in range(5):
            y = round(top + k * ink.SPACE)
            draw.rectangle([STAFF_LEFT, y - LINE_THICKNESS // 2, staff_right, y - LINE_THICKNESS // 2 +
                            LINE_THICKNESS - 1], fill=0)
        lines.append("staff %d top %d space %.1f left %d right %d" % (s, round(top), ink.SPACE, STAFF_LEFT,
                                                                     staff_right))
        x = STAFF_LEFT
        bar = 0
        while True:
            strokes, truth, width = ink.make_bar(writer, rng, low, high, boxes_shapes, lines=lines_source,
                                                   tuplets=tuplets)
            # make_bar leaves 60 units before its first symbol and after its last.
            right = x + width - 120 + (BAR_START_SPACES + BAR_END_SPACES) * ink.SPACE
            if right > staff_right - 10:
                break
            dx, dy = x - 60 + BAR_START_SPACES * ink.SPACE, top - ink.STAFF_TOP
            for _, pts in strokes:
                draw_stroke(draw, pts, dx, dy, writer.pen)
                lowest = max([lowest] + [p[1] + dy + writer.pen / 2 for p in pts if p is not ink.LIFT])
            barline = writer.line(right, top - 0.1 * ink.SPACE, right, top + 4.1 * ink.SPACE)
            draw_stroke(draw, barline[0], 0, 0, max(writer.pen, 2))
            lines.append("bar %d left %d right %d" % (bar, round(x), round(right)))
            for e in truth:
                if e[0] == "rest":
                    lines.append("truth rest %d %d" % (e[1], e[2]))
                else:
                    lines.append("truth chord %d %d %s" % (e[2], e[3], " ".join(
                        ink.position_text(p, a) for p, a in zip(e[1], e[4]))))
            for name, _ in strokes:
                if name.startswith("tuplet-"):
                    lines.append("truth tuplet %s" % name[len("tuplet-"):])
            # A hairpin's two lines are one mark.
            marks = [name for name, _ in strokes if name in ("tie", "slur", "crescendo", "diminuendo")]
            for k, name in enumerate(marks):
                if name in ("tie", "slur") or k == 0 or marks[k - 1] != name:
                    lines.append("truth line %s" % name)
            lines.append("end")
            bar += 1
            x = right
    return image.point(lambda v: 255 if v >= 128 else 0).convert("1"), lines, lowest


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--set", choices=["training", "held-out"], default="held-out")
    ap.add_argument("--source", choices=["template", "hershey", "both"], default="both")
    ap.add_argument("--pages", type=int, default=4)
    ap.add_argument("--staves", type=int, default=6)
    ap.add_argument("--seed", type=int, default=None, help="first writer seed (training 1000, held-out 9000)")
    ap.add_argument("--width", type=int, default=2480, help="pixels (A4 at 300 dpi)")
    ap.add_argument("--height", type=int, default=3508, help="pixels")
    ap.add_argument("--low", type=int, default=24, help="lowest staff position")
    ap.add_argument("--high", type=int, default=40, help="highest staff position")
    ap.add_argument("--tuplets", type=float, default=0.0,
                    help="chance of a two-note beamed group written as three eighths under a 3")
    ap.add_argument("--lines", type=float, default=0.0,
                    help="chance of a bar's ties, slurs and hairpins (their own random source)")
    ap.add_argument("--font", default="resources/fonts/MRWDLX__.TTF")
    ap.add_argument("--out", required=True, help="folder for the pages and pages.truth")
    args = ap.parse_args()
    boxes = ink.font_boxes(args.font)
    held = args.set == "held-out"
    first = args.seed if args.seed is not None else (9000 if held else 1000)
    os.makedirs(args.out, exist_ok=True)
    lines = ["handwriting-pages 1"]
    for p in range(args.pages):
        source = args.source
        if source == "both":
            source = "hershey" if p % 2 else "template"
        writer = ink.Writer(first + p, held, source)
        shapes = ink.shapes_for(source, boxes)
        image, page_lines = make_page(p, writer, shapes, args.low, args.high, args.staves,
                                     (args.width, args.height), args.tuplets, args.lines)
        name = "page-%d.tif" % p
        image.save(os.path.join(args.out, name), dpi=(300, 300))
        lines.append("page %d file %s width %d height %d writer %s" % (p, name, args.width, args.height,
                                                                     writer.describe()))
        lines.extend(page_lines)
    with open(os.path.join(args.out, "pages.truth"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print("%d pages -> %s" % (args.pages, args.out), file=sys.stderr)


if __name__ == "__main__":
    main()
