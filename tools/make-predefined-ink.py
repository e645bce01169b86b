#!/usr/bin/python3
"""Writes resources/Data/Predefined.svp, the handwriting mode's predefined ink.

The file is a version byte, the 32-bit values 1 and 2, and one part bar block
(src/handwriting/documents/partbars.h) at today's version ('B'). The bar at
list position n is the template of symbol code n (src/handwriting/symbols):

- position 0: the lead ink the writing panel draws, a brace;
- the codes only the file draws: 13 and 14 (gap and final barlines), 22 and
  23 (the same over two staves), 39 to 48 (coda, segno, pedal engage, pedal
  release, variable pedal, trill, upper and lower mordent, turn, inverted
  turn): the program's music font's glyphs (resources/fonts/MRWDLX__.TTF),
  their outlines traced as pen strokes;
- every other code: a single point at the staff's top, which keeps the code's
  place in the file; the program draws those symbols from its built-in tables.

Strokes are written with the handwriting corpus tool's pen
(tools/handwriting-ink/make-handwriting-ink.py) without its jitter: no slant,
tremor or overshoot, points every few ink units. A staff's top line is at
y 225, its lines 37.5 apart. The same run gives the same bytes.

    /usr/bin/python3 tools/make-predefined-ink.py [--out resources/Data/Predefined.svp]
"""
import argparse
import importlib.util
import math
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FONT = os.path.join(ROOT, "resources", "fonts", "MRWDLX__.TTF")
VERSION = ord("B")
SPACE = 37.5
STAFF_TOP = 225
PEN_WIDTH = 7
UNITS_PER_SPACE = 200.0
LAST_CODE = 48
TWO_STAFF_HEIGHT = 15


def corpus_pen():
    """The corpus tool's writer, its jitter taken away."""
    path = os.path.join(ROOT, "tools", "handwriting-ink", "make-handwriting-ink.py")
    spec = importlib.util.spec_from_file_location("handwriting_ink", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    writer = module.Writer(1000, False, "template")
    writer.slant = 0.0
    writer.size = 1.0
    writer.tremor = 0.0
    writer.overshoot = 0.0
    return writer


def glyph_outlines(names):
    """Each glyph's contours as closed polylines in staff spaces, y down from its baseline."""
    from fontTools.pens.basePen import BasePen
    from fontTools.ttLib import TTFont

    class Flattening(BasePen):
        def __init__(self, glyph_set):
            super().__init__(glyph_set)
            self.contours, self.current = [], []

        def _moveTo(self, p):
            self.current = [p]

        def _lineTo(self, p):
            self.current.append(p)

        def _qCurveToOne(self, p1, p2):
            p0 = self.current[-1]
            for k in range(1, 7):
                t = k / 6.0
                self.current.append(((1 - t) ** 2 * p0[0] + 2 * (1 - t) * t * p1[0] + t * t * p2[0],
                                     (1 - t) ** 2 * p0[1] + 2 * (1 - t) * t * p1[1] + t * t * p2[1]))

        def _curveToOne(self, p1, p2, p3):
            p0 = self.current[-1]
            for k in range(1, 9):
                t = k / 8.0
                a, b, c, d = (1 - t) ** 3, 3 * (1 - t) ** 2 * t, 3 * (1 - t) * t * t, t ** 3
                self.current.append((a * p0[0] + b * p1[0] + c * p2[0] + d * p3[0],
                                     a * p0[1] + b * p1[1] + c * p2[1] + d * p3[1]))

        def _closePath(self):
            if self.current:
                self.current.append(self.current[0])
                self.contours.append(self.current)
            self.current = []

        _endPath = _closePath

    font = TTFont(FONT)
    glyphs = font.getGlyphSet()
    out = []
    for name in names:
        pen = Flattening(glyphs)
        glyphs[name].draw(pen)
        out.extend([[(x / UNITS_PER_SPACE, -y / UNITS_PER_SPACE) for x, y in c] for c in pen.contours])
    return out


def shift(pieces, dx, dy):
    return [[(x + dx, y + dy) for x, y in p] for p in pieces]


def width_of(pieces):
    return max(x for p in pieces for x, _ in p) - min(x for p in pieces for x, _ in p)


def line(x, y0, y1):
    return [(x, y0), (x, y1)]


def thick(x, height):
    return [(x, 0), (x, height), (x + 0.15, height), (x + 0.15, 0)]


def gap_barline(height):
    # A barline and the break of the staff after it.
    return [line(0, 0, height), [(0.45, 1.3), (0.85, 1.0)], [(0.45, 1.7), (0.85, 1.4)]]


def final_barline(height):
    return [line(0, 0, height), thick(0.5, height)]


def brace():
    """The lead ink: a brace over two staves, each half one pen run from its
    curled end along the spine to the point in the middle."""
    # The panel draws the lead ink 116 units lower than it is written, so it
    # is written that much higher to span the two staves.
    rise = 116 / SPACE
    top, bottom = -0.5 - rise, TWO_STAFF_HEIGHT + 0.5 - rise
    mid = (top + bottom) / 2.0
    upper, lower = [], []
    for k in range(25):
        t = k / 24.0
        upper.append((0.5 + 0.5 * (1 - t) ** 8 - 0.5 * t ** 8, top + (mid - top) * t))
        lower.append((0.5 - 0.5 * (1 - t) ** 8 + 0.5 * t ** 8, mid + (bottom - mid) * t))
    return [upper, lower]


def templates():
    """Pieces (staff spaces, y down from the staff's top line) of every list position."""
    bars = {0: brace()}
    bars[13] = gap_barline(4)
    bars[14] = final_barline(4)
    bars[22] = gap_barline(TWO_STAFF_HEIGHT)
    bars[23] = final_barline(TWO_STAFF_HEIGHT)
    words = {
        39: ["coda"], 40: ["segno"], 41: ["pedalengage"], 42: ["pedalrelease"],
        43: ["pedalengage", "pedalrelease"], 44: ["trill"], 45: ["mordentu"], 46: ["mordentl"],
        47: ["turn"], 48: ["turni"],
    }
    for code, names in words.items():
        pieces, x = [], 0.0
        for name in names:
            outline = glyph_outlines([name])
            left = min(px for p in outline for px, _ in p)
            pieces.extend(shift(outline, x - left, 2.0))
            x += width_of(outline) + 0.4
        bars[code] = pieces
    return bars


def stroke_bytes(points):
    out = struct.pack("<i", len(points))
    for x, y in points:
        out += struct.pack("<ii", x, y)
    # pen width, kind, flags, no items, ink amount, no link
    out += struct.pack("<BBHBiB", PEN_WIDTH, 0, 0, 0, len(points), 0)
    return out


def bar_bytes(bar_id, staves, strokes):
    out = struct.pack("<iBii", 450, 0, bar_id, staves)
    out += struct.pack("<i", 0) * staves  # no notes on any staff
    out += struct.pack("<i", 0)           # no score data
    out += struct.pack("<6i", 0, 0, 0, 0, 0, 0)
    for points in strokes:
        out += stroke_bytes(points)
    return out + struct.pack("<i", 0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", default=os.path.join(ROOT, "resources", "Data", "Predefined.svp"))
    args = parser.parse_args()
    pen = corpus_pen()
    shapes = templates()
    data = struct.pack("<Bii", VERSION, 1, 2)
    for position in range(LAST_CODE + 1):
        staves = 2 if 15 <= position <= 23 or position == 0 else 1
        strokes = []
        if position in shapes:
            for piece in shapes[position]:
                placed = pen.hand([piece], 0.0, STAFF_TOP)[0]
                points = []
                for x, y in placed:
                    q = (int(round(x)), int(round(y)))
                    if not points or points[-1] != q:
                        points.append(q)
                strokes.append(points)
        else:
            # The program draws it from its own tables; one point keeps its place in the file.
            strokes.append([(0, STAFF_TOP)])
        data += bar_bytes(position + 1, staves, strokes)
    data += struct.pack("<i", 0)
    with open(args.out, "wb") as f:
        f.write(data)
    print("%d bytes -> %s" % (len(data), args.out))


if __name__ == "__main__":
    main()
