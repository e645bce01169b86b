#!/usr/bin/python3
"""Writes handwritten-looking bars as pen strokes, with their truth.

Each bar is one 4/4 bar on a staff: random rhythms (quarters, beamed and
flagged eighths and sixteenths, halves, dotted halves, wholes, chords, rests;
with --only short-rests, 16th, 32nd and 64th rests),
some bars opening with a clef (treble, bass, alto, tenor) or a key signature
and some changing clef between notes, drawn by a seeded simulated writer. A writer has a slant, a size, a pen
width, a tremor, an overshoot, a placement error, a stroke order (heads or
stems first), and joins heads and stems or lifts the pen between them.

Symbol shapes come from one of two stroke sources: "template", our own point
tables of the handwriting mode's symbol templates (ovals with hatching,
zigzag rests, hooked flags), or "hershey", the music glyphs of Debian's
hershey-fonts-data single-line fonts. Either is scaled to the boxes of the
program's music font (resources/fonts/MRWDLX__.TTF), so sizes and proportions
are the engraved ones.

Points are in window pixels (the writing panel's pixels per ink unit are the
writer's `scale`), quantised as a mouse would deliver them. Output, one text
file (format in tools/handwriting-ink/README.md) and, with --musicxml, the
truth as one MusicXML score (one measure per bar).

    make-handwriting-ink.py --set training --writers 24 --bars 40 --out train.ink
    make-handwriting-ink.py --set held-out --writers 8 --bars 25 --out held.ink --musicxml held.musicxml

The same arguments give the same bytes.
"""
import argparse
import math
import random
import sys
from fractions import Fraction

HERSHEY = "/usr/share/hershey-fonts/music.jhf"
HERSHEY_DIGITS = "/usr/share/hershey-fonts/futural.jhf"  # single-line sans serif, glyphs from the space
FONT = None  # filled by FontBoxes

SPACE = 37.5        # ink units between staff lines
STAFF_TOP = 225     # the first staff's top line, ink units
LIFT = None         # a pen lift inside a stroke's point list
THIN_BEAMS = False  # --thin-beams
CROSS_HEADS = False  # --only cross-heads: every quarter's and eighth's head a cross
# --only small-heads: a grace or cue note's head, stem and flags against a normal note's, as a hand
# writes them smaller (the music font's cue notes are about two thirds of its normal size).
SMALL_HEAD, SMALL_STEM, SMALL_FLAG = 0.65, 0.75, 0.7


def font_boxes(path):
    """Glyph boxes of the music font in staff spaces (200 font units a space)."""
    from fontTools.pens.boundsPen import BoundsPen
    from fontTools.ttLib import TTFont
    font = TTFont(path)
    glyphs = font.getGlyphSet()
    boxes = {}
    for name in ("chead", "mhead", "sbhead", "crest", "qrest", "sqrest", "dsqrest", "hdsqrest", "mrest", "sbrest",
                 "flagu1", "dot", "sharp", "natural",
                 "flat", "dsharp", "tclef", "bclef", "aclef", "44", "24", "xhead") + tuple("ts%d" % d for d in range(1, 10)):
        pen = BoundsPen(glyphs)
        glyphs[name].draw(pen)
        x0, y0, x1, y1 = pen.bounds
        boxes[name] = ((x1 - x0) / 200.0, (y1 - y0) / 200.0)
    # The flag glyph holds the stem's end too: the flag itself is its width and
    # a little over half its height.
    w, h = boxes["flagu1"]
    boxes["flag"] = (w, h * 0.5)
    return boxes


def ellipse(cx, cy, rx, ry, n, tilt=-0.35, start=0.0, turns=1.0):
    pts = []
    for k in range(n):
        a = start + 2 * math.pi * turns * k / (n - 1)
        x, y = rx * math.cos(a), ry * math.sin(a)
        pts.append((cx + x * math.cos(tilt) - y * math.sin(tilt), cy + x * math.sin(tilt) + y * math.cos(tilt)))
    return pts


# Our own symbol tables: pieces of (x, y) in staff spaces, y down; a piece is
# drawn without lifting the pen. Heads are centred on (0, 0); rests start at
# their top left.
def flagged_rest(eighth, blob, flags, step, over):
    """A rest of `flags` flags written as a hand writes it: the eighth rest (its last piece ending in its stem)
    with the stem run on past where the last flag meets it, then each further blob and hook (`blob`, its first
    piece ending on the stem) one `step` (dx, dy) below the one before, the hook drawn on `over` past the stem
    so that it meets it whatever the hand's tremor."""
    x1, y1 = eighth[-1][-1]
    pieces = [list(piece) for piece in eighth]
    pieces[-1] = pieces[-1] + [(x1 + (flags - 1) * step[0], y1 + (flags - 1) * step[1])]
    (ax, ay), (bx, by) = blob[0][-2], blob[0][-1]
    run = math.hypot(bx - ax, by - ay)
    hooked = [blob[0] + [(bx + (bx - ax) * over / run, by + (by - ay) * over / run)]] + blob[1:]
    return pieces + [[(x + f * step[0], y + f * step[1]) for x, y in piece] for f in range(1, flags)
                     for piece in hooked]


def with_short_rests(shapes, eighth, blob, step, over):
    """The 16th, 32nd and 64th rests (two, three and four flags) beside an eighth rest's shape."""
    for flags, name in ((2, "16th-rest"), (3, "32nd-rest"), (4, "64th-rest")):
        shapes[name] = flagged_rest(eighth, blob, flags, step, over)
    return shapes


def template_shapes():
    hatch = []
    for k, t in enumerate((-0.22, -0.07, 0.07, 0.22)):
        hatch.append([(-0.45, t + 0.12 * (k % 2)), (0.45, t - 0.1)])
    # A shorter rest's hooks meet the eighth rest's stem, one space apart down its slope.
    return with_short_rests({
        "filled": [ellipse(0, 0, 0.62, 0.38, 25)] + hatch,
        "hollow": [ellipse(0, 0, 0.62, 0.38, 25)],
        "quarter-rest": [[(0.1, 0.0), (0.7, 0.7), (0.2, 1.3), (0.75, 1.95), (0.25, 1.85), (0.05, 2.2), (0.45, 2.8)]],
        "eighth-rest": [[(0, 0.1), (0.4, 0.4), (1, 0.15), (0.2, 1.9)]],
        "block-rest": [[(0, 0.0), (1.5, 0.0)], [(0, 0.15), (1.5, 0.15)], [(0, 0.3), (1.5, 0.3)]],
        "flag-up": [[(0, 0), (0.3, 0.4), (0.9, 1), (1.125, 1.5)]],
        # Accidentals, one stroke a piece: a sharp's two uprights and two
        # rising bars; a natural in one stroke (down the left, the lower bar,
        # down the right's tail and back up it, the upper bar); a flat's
        # upright run on into its bowl.
        "sharp": [[(0.3, 0.0), (0.26, 3.0)], [(0.76, -0.15), (0.72, 2.85)], [(0.0, 1.15), (1.0, 0.85)],
                  [(0.04, 2.1), (1.04, 1.8)]],
        "natural": [[(0.0, 0.0), (0.0, 1.85), (0.62, 1.6), (0.62, 2.4), (0.62, 0.55), (0.0, 0.8)]],
        "flat": [[(0.0, 0.0), (0.0, 2.5), (0.45, 2.25), (0.8, 1.95), (0.78, 1.7), (0.5, 1.6), (0.15, 1.75),
                  (0.0, 1.95)]],
        # A double sharp: a cross, one diagonal and then the other.
        "double-sharp": [[(0.0, 0.0), (0.8, 0.8)], [(0.8, 0.0), (0.0, 0.8)]],
        # Clefs, in the music font's proportions (see CLEF_ANCHOR). A G clef in
        # one stroke from its curl out and up to the top loop, down the spine
        # to its hook; an F clef's curve from the blob on its line, then its
        # two dots; a C clef's upright, then both bumps in one stroke.
        "treble-clef": [[(1.05, 4.75), (1.35, 4.4), (1.0, 4.05), (0.45, 4.35), (0.35, 5.0), (0.85, 5.5),
                         (1.6, 5.45), (2.0, 4.85), (1.85, 4.05), (1.2, 3.45), (0.55, 2.85), (0.35, 1.95),
                         (0.6, 0.95), (1.1, 0.0), (1.35, 0.6), (1.2, 1.5), (0.9, 2.35), (0.95, 3.55), (1.1, 5.1),
                         (1.25, 6.7), (1.05, 7.3), (0.6, 7.2), (0.5, 6.8)]],
        "bass-clef": [[(0.25, 1.05), (0.3, 0.55), (0.7, 0.1), (1.3, 0.0), (1.8, 0.45), (1.85, 1.2), (1.4, 2.0),
                       (0.5, 2.8), (0.1, 3.1)], [(2.45, 0.6)], [(2.45, 1.5)]],
        "c-clef": [[(0.0, 0.0), (0.0, 4.0)],
                   [(0.6, 0.3), (1.3, 0.0), (1.75, 0.45), (1.6, 1.3), (1.0, 1.75), (0.55, 2.0), (1.0, 2.25),
                    (1.6, 2.7), (1.75, 3.55), (1.3, 4.0), (0.6, 3.7)]],
        # A time signature's digits, each in one stroke, two spaces tall.
        "digit-1": [[(0.3, 0.4), (0.7, 0.0), (0.7, 2.0)]],
        "digit-2": [[(0.05, 0.5), (0.3, 0.1), (0.7, 0.0), (1.0, 0.3), (0.95, 0.8), (0.0, 2.0), (1.1, 2.0)]],
        "digit-3": [[(0.05, 0.3), (0.5, 0.0), (0.95, 0.3), (0.9, 0.75), (0.4, 1.0), (0.95, 1.3), (1.0, 1.7),
                     (0.5, 2.0), (0.0, 1.75)]],
        "digit-4": [[(0.8, 2.0), (0.8, 0.0), (0.0, 1.35), (1.15, 1.35)]],
        "digit-5": [[(1.0, 0.0), (0.15, 0.0), (0.05, 0.9), (0.55, 0.75), (1.0, 1.1), (1.0, 1.7), (0.5, 2.0),
                     (0.0, 1.8)]],
        "digit-6": [[(0.9, 0.1), (0.5, 0.0), (0.1, 0.5), (0.0, 1.4), (0.3, 1.95), (0.75, 1.95), (1.0, 1.5),
                     (0.8, 1.05), (0.35, 1.0), (0.05, 1.35)]],
        "digit-7": [[(0.0, 0.0), (1.05, 0.0), (0.35, 2.0)]],
        "digit-8": [[(0.5, 1.0), (0.9, 0.7), (0.85, 0.2), (0.5, 0.0), (0.1, 0.2), (0.1, 0.7), (0.5, 1.0),
                     (0.95, 1.4), (0.85, 1.85), (0.5, 2.0), (0.1, 1.85), (0.05, 1.4), (0.5, 1.0)]],
        "digit-9": [[(0.95, 0.6), (0.65, 0.95), (0.25, 0.9), (0.0, 0.5), (0.25, 0.05), (0.7, 0.0), (0.95, 0.4),
                     (0.95, 1.2), (0.6, 2.0)]],
        # A cross head (percussion): one diagonal, then the other, each a stroke of its own.
        "cross": [[(-0.6, -0.4), (0.6, 0.4)], [(0.6, -0.4), (-0.6, 0.4)]],
        # Common time's C in one stroke, from its upper end round the left to its lower end.
        "common-time": [[(1.35, 0.35), (1.0, 0.05), (0.55, 0.0), (0.15, 0.35), (0.0, 1.0), (0.15, 1.65),
                         (0.55, 2.0), (1.0, 1.95), (1.35, 1.65)]],
    }, [[(0, 0.1), (0.4, 0.4), (1, 0.15), (0.2, 1.9)]], [[(0, 0.1), (0.4, 0.4), (1, 0.15)]], (-0.46, 1.0),
       0.15)


def letter_pieces(char):
    """A glyph of the single-line Hershey font as pieces."""
    data = open(HERSHEY_DIGITS).read().splitlines()[ord(char) - 32][10:]
    pieces, piece = [], []
    for i in range(0, len(data), 2):
        pair = data[i:i + 2]
        if pair == " R":
            pieces.append(piece)
            piece = []
            continue
        piece.append((ord(pair[0]) - 82, ord(pair[1]) - 82))
    pieces.append(piece)
    return pieces


def digit_pieces(d):
    """A digit of the single-line Hershey font as pieces, the 4's and the 7's turned into one movement."""
    pieces = letter_pieces(str(d))
    if len(pieces) == 2:
        pieces = [list(reversed(pieces[1])), pieces[0]]
    return pieces


def hershey_shapes():
    lines = open(HERSHEY).read().splitlines()

    def glyph(index):
        data = lines[index][10:]
        pieces, piece = [], []
        for i in range(0, len(data), 2):
            pair = data[i:i + 2]
            if pair == " R":
                if piece:
                    pieces.append(piece)
                piece = []
                continue
            piece.append((ord(pair[0]) - 82, ord(pair[1]) - 82))
        if piece:
            pieces.append(piece)
        return pieces

    sharp, natural, flat = glyph(7), glyph(8), glyph(9)
    # The eighth rest: its blob's pieces, then its upright stem; a shorter
    # rest's blobs hang one space (seven units) apart down it.
    eighth = glyph(13)
    return with_short_rests({
        "filled": glyph(6), "hollow": glyph(5), "quarter-rest": glyph(14), "eighth-rest": glyph(13),
        "block-rest": glyph(11), "flag-up": glyph(2),
        # The glyphs draw each bar twice for weight: once is enough by hand.
        "sharp": [sharp[0], sharp[1], sharp[2], sharp[4]],
        "natural": [natural[0] + natural[4][1:] + natural[1][::-1][:1] + natural[1][:1] + natural[2][:1]],
        "flat": [flat[0] + list(reversed(flat[1]))[1:]],
        # The glyph's cross by hand: its plain diagonal, then the other with
        # the glyph's flared corners in one movement.
        "double-sharp": [glyph(12)[0], [(3, -7), (5, -7), (5, -5), (-5, 5), (-5, 7), (-3, 7)]],
        # The clefs' main lines without their thickening; the F clef's dots
        # tapped at the middles of the glyph's squares, the C clef's nearer
        # upright and its bumps.
        "treble-clef": [glyph(27)[0]],
        "bass-clef": [glyph(29)[0], [(20, -5)], [(20, 5)]],
        "c-clef": [glyph(31)[2], glyph(31)[3]],
        # Digits from the single-line sans serif, each in one movement: a 4's
        # upright and then its angle, a 7's bar and then its stem.
        **{"digit-%d" % d: [sum(digit_pieces(d), [])] for d in range(1, 10)},
        # Common time's C: the sans serif's capital C; a cross head its X.
        "common-time": letter_pieces("C"),
        "cross": letter_pieces("X"),
    }, eighth, eighth[:-1], (0, 7), 1)


def fit(pieces, width, height, centre):
    """Scales pieces to a box of width x height spaces: centred on (0, 0) or from (0, 0)."""
    xs = [x for p in pieces for x, _ in p]
    ys = [y for p in pieces for _, y in p]
    x0, x1, y0, y1 = min(xs), max(xs), min(ys), max(ys)
    sx = width / max(x1 - x0, 1e-6)
    sy = height / max(y1 - y0, 1e-6)
    if centre:
        return [[((x - (x0 + x1) / 2) * sx, (y - (y0 + y1) / 2) * sy) for x, y in p] for p in pieces]
    return [[((x - x0) * sx, (y - y0) * sy) for x, y in p] for p in pieces]


def shapes_for(source, boxes):
    raw = template_shapes() if source == "template" else hershey_shapes()
    head_w, head_h = boxes["chead"]
    hollow_w, _ = boxes["mhead"]
    return {
        "filled": fit(raw["filled"], head_w, head_h * 0.8, True),
        "hollow": fit(raw["hollow"], hollow_w, head_h * 0.8, True),
        "whole": fit(raw["hollow"], boxes["sbhead"][0] * 0.75, head_h * 0.8, True),
        "quarter-rest": fit(raw["quarter-rest"], *boxes["crest"], False),
        "eighth-rest": fit(raw["eighth-rest"], *boxes["qrest"], False),
        "block-rest": fit(raw["block-rest"], boxes["mrest"][0] * 0.8, boxes["mrest"][1] * 0.7, False),
        "16th-rest": fit(raw["16th-rest"], *boxes["sqrest"], False),
        "32nd-rest": fit(raw["32nd-rest"], *boxes["dsqrest"], False),
        "64th-rest": fit(raw["64th-rest"], *boxes["hdsqrest"], False),
        "flag-up": fit(raw["flag-up"], *boxes["flag"], False),
        "sharp": fit(raw["sharp"], boxes["sharp"][0] * 0.85, boxes["sharp"][1] * 0.8, False),
        "natural": fit(raw["natural"], boxes["natural"][0] * 0.85, boxes["natural"][1] * 0.8, False),
        "flat": fit(raw["flat"], boxes["flat"][0] * 0.85, boxes["flat"][1] * 0.8, False),
        "double-sharp": fit(raw["double-sharp"], boxes["dsharp"][0] * 0.8, boxes["dsharp"][1] * 0.8, False),
        "treble-clef": fit(raw["treble-clef"], boxes["tclef"][0] * 0.8, boxes["tclef"][1], False),
        "bass-clef": fit(raw["bass-clef"], boxes["bclef"][0] * 0.9, boxes["bclef"][1], False),
        "c-clef": fit(raw["c-clef"], boxes["aclef"][0] * 0.7, boxes["aclef"][1], False),
        # Digits as tall as the music font's (two spaces), a little narrower.
        **{"digit-%d" % d: fit(raw["digit-%d" % d], boxes["ts%d" % d][0] * (0.35 if d == 1 else 0.7),
                               boxes["ts%d" % d][1] * 0.95, False) for d in range(1, 10)},
        "common-time": fit(raw["common-time"], boxes["44"][0] * 0.8, boxes["44"][1] * 0.95, False),
        "cross": fit(raw["cross"], boxes["xhead"][0], boxes["xhead"][1] * 0.8, True),
    }


class Writer:
    """A simulated writer: settings drawn from a seed inside or outside the training range."""

    def __init__(self, seed, held_out, source):
        r = random.Random(seed)
        self.seed = seed
        self.source = source
        self.rng = random.Random(seed * 7919 + 1)
        if not held_out:
            self.slant = r.uniform(-8, 8)
            self.size = r.uniform(0.9, 1.1)
            self.pen = r.choice([2, 3, 3, 4])
            self.tremor = r.uniform(0.01, 0.04)
            self.place = r.uniform(0.02, 0.08)
        else:
            # Outside the training range on every setting.
            self.slant = r.choice([-1, 1]) * r.uniform(9, 12)
            self.size = r.choice([r.uniform(0.84, 0.89), r.uniform(1.11, 1.16)])
            self.pen = r.choice([1, 5])
            self.tremor = r.uniform(0.045, 0.06)
            self.place = r.uniform(0.08, 0.1)
        self.overshoot = r.uniform(0.0, 0.15)
        self.joined = r.random() < 0.4       # head and stem in one stroke
        self.stems_first = r.random() < 0.3
        self.split_fill = r.random() < 0.25  # a filled head's outline and filling as two strokes
        self.tap_dots = r.random() < 0.7     # a dot is one point, else a tiny circle
        self.scale = r.uniform(0.45, 0.9)    # window pixels per ink unit
        self.accidental_first = r.random() < 0.5  # a note's accidental before its head, else after

    def describe(self):
        return ("seed %d source %s slant %.2f size %.3f pen %d tremor %.3f place %.3f overshoot %.3f "
                "joined %d stems-first %d split-fill %d tap-dots %d scale %.3f accidental-first %d" %
                (self.seed, self.source, self.slant, self.size, self.pen, self.tremor, self.place, self.overshoot,
                 self.joined, self.stems_first, self.split_fill, self.tap_dots, self.scale, self.accidental_first))

    def hand(self, pieces, x, y, size=None, rng=None):
        """Pieces in spaces placed at ink (x, y): size, slant, tremor, overshoot; ink-unit floats. The tremor's
        phase comes from `rng` when given, so symbols drawn from a random source of their own leave the writer's
        other strokes as they were."""
        size = self.size if size is None else size
        t = math.tan(math.radians(self.slant))
        phase = (rng or self.rng).uniform(0, 6.3)
        out = []
        for piece in pieces:
            pts = list(piece)
            if len(pts) >= 3 and self.overshoot > 0 and math.dist(pts[0], pts[-1]) < 0.1:
                # A closed shape drawn on past its start.
                k = max(1, int(len(pts) * self.overshoot))
                pts = pts + pts[1:k + 1]
            dense = []
            for a, b in zip(pts, pts[1:]):
                steps = max(1, int(math.dist(a, b) * SPACE / 6))
                for s in range(steps):
                    u = s / steps
                    dense.append((a[0] + (b[0] - a[0]) * u, a[1] + (b[1] - a[1]) * u))
            dense.append(pts[-1])
            placed = []
            for i, (px, py) in enumerate(dense):
                wob = self.tremor * math.sin(phase + i * 0.7) + self.tremor * 0.5 * math.sin(phase * 2 + i * 1.9)
                sx, sy = px * size, py * size
                sx -= sy * t
                placed.append((x + (sx + wob) * SPACE, y + (sy + wob * 0.7) * SPACE))
            out.append(placed)
        return out

    def line(self, x0, y0, x1, y1):
        mid = (self.rng.uniform(-1, 1) * self.tremor * SPACE * 0.5)
        return [[(x0, y0), ((x0 + x1) / 2 + mid, (y0 + y1) / 2 + mid), (x1, y1)]]


def join(*groups):
    """Stroke of several pen-down pieces: lifts between them."""
    out = []
    for g in groups:
        for piece in g:
            if out:
                out.append(LIFT)
            out.extend(piece)
    return out


def position_y(position):
    return STAFF_TOP + (36 - position) * SPACE / 2


DURATION_TICKS = {7: 32, 6: 16, 5: 8, 4: 4, 3: 2, 2: 1, 1: Fraction(1, 2)}
# The rests of two, three and four flags by duration code; a 32nd or 64th rest
# stands a space higher than an eighth rest, as the font's do.
SHORT_RESTS = {3: ("16th-rest", 1.1), 2: ("32nd-rest", 0.1), 1: ("64th-rest", 0.1)}


def rhythm(rng, allow):
    """Events filling a 4/4 bar: ('chord', code, dots, beam-group) or ('rest', code, dots)."""
    events, beat = [], 0
    while beat < 32:
        left = 32 - beat
        options = [o for o in allow if o[0] <= left]
        length, kind = rng.choice(options)
        if kind == "whole-rest" and beat != 0:
            continue
        if kind == "whole-rest" or kind == "whole":
            if beat != 0:
                continue
        events.append(kind)
        beat += length
    return events


PATTERNS = [
    (8, "quarter"), (8, "quarter"), (8, "quarter-rest"), (4, "eighth-rest"), (4, "eighth"),
    (8, "beamed-2"), (16, "beamed-4"), (8, "sixteenths-4"), (16, "half"), (24, "dotted-half"),
    (32, "whole"), (32, "whole-rest"), (16, "half-rest"), (8, "chord"), (12, "dotted-quarter"),
]
# --only short-rests draws these alone: an eighth's time as two 16th rests, two 32nds and a 16th, or two
# 64ths, a 32nd and a 16th.
SHORT_REST_PATTERNS = [(4, "16th-rests"), (4, "32nd-rests"), (4, "64th-rests")]

# Drawn only when asked for by --only: a beamed dotted eighth and sixteenth, either way round.
ONLY_PATTERNS = [(8, "dotted-eighth-sixteenth"), (8, "sixteenth-dotted-eighth")]

# Staff positions of a treble key signature's accidentals, in writing order.
KEY_POSITIONS = {1: [36, 33, 37, 34, 31, 35, 32], 2: [32, 35, 31, 34, 30, 33, 29]}
# Clef types (the library's clef record): 1 treble, 7 bass, 4 alto, 5 tenor;
# their shape, the staff line their anchor stands on, and how a key's
# accidentals stand under them against the treble clef's (the tenor clef's
# sharps step down to the staff).
CLEFS = {1: ("treble-clef", 30), 7: ("bass-clef", 34), 4: ("c-clef", 32), 5: ("c-clef", 34)}
KEY_SHIFT = {1: 0, 7: -2, 4: -1, 5: 1}
TENOR_SHARPS = [30, 34, 31, 35, 32, 36, 33]
# Where a clef's line lies, as a share of its height from the top (the music
# font's clefs: the G clef's curl, the F clef's blob, the C clef's middle).
CLEF_ANCHOR = {"treble-clef": 0.653, "bass-clef": 0.339, "c-clef": 0.5}


# MusicXML's sign and line of each clef type, and the steps its middle line
# lies below the treble clef's (B4). Every type the recogniser answers, not
# only those drawn: a misread clef is scored, not a crash.
CLEF_SIGNS = {0: ("G", 1), 1: ("G", 2), 2: ("C", 1), 3: ("C", 2), 4: ("C", 3), 5: ("C", 4), 6: ("F", 3),
              7: ("F", 4)}
CLEF_STEPS = {0: 2, 1: 0, 2: -2, 3: -4, 4: -6, 5: -8, 6: -10, 7: -12}


def key_positions(kind, clef):
    if clef == 5 and kind == 1:
        return TENOR_SHARPS
    return [p + KEY_SHIFT[clef] for p in KEY_POSITIONS[kind]]
ACCIDENTAL_NAMES = {1: "natural", 2: "sharp", 3: "flat", 4: "double-sharp", 5: "flat-flat"}
# Where the note's line or space lies on an accidental, as a share of its height from the top.
ACCIDENTAL_ANCHOR = {"natural": 0.5, "sharp": 0.5, "flat": 0.74, "double-sharp": 0.5}


# Time signatures a bar may open with.
TIME_SIGNATURES = [(2, 4), (3, 4), (4, 4), (4, 4), (6, 8), (3, 8), (2, 2), (5, 4), (9, 8), (12, 8), (7, 8), (3, 2)]
# Common and cut time's bar reaches past the C by this much of a space above and below, as the font's does.
CUT_BAR_BEYOND = 0.35


def make_bar(writer, rng, low, high, boxes_shapes, marks=None, clefs=None, times=None, lines=None, tuplets=None,
             staccatos=None, accents=None, commons=None, smalls=None):
    """tuplets: (random source, chance of a two-note beamed group written as three eighths under a 3), or None.
    lines: (random source, chance of ties, slurs and hairpins), or None. staccatos: (random source, chance of a
    note's staccato dot), or None. accents: (random source, chance of a note's accent), or None. commons: (random
    source, chance of a bar opening with common or cut time after its clef and key), or None. smalls: (random
    source, chance of a note group written small, as grace or cue notes), or None. marks: (random source, chance of a key signature, chance of a note's accidental), or None for neither.
    clefs: (random source, chance of a clef at the bar's start, chance of a clef change between its events), or
    None. times: (random source, chance of a time signature after them), or None. Their own random sources keep
    the rhythms and places of bars without them as they were."""
    shapes = boxes_shapes
    events = rhythm(rng, PATTERNS)
    strokes = []  # (truth, points)
    truth = []    # ('chord', [positions], code, dots, [accidentals]), ('rest', code, dots) or ('key', kind, count)
    x = 60.0
    space = SPACE * writer.size
    notes_drawn = []  # one-headed notes in writing order: (head x, head y, position, stem up)
    last_pick = [None]

    def accidental_width(kind):
        if kind == 5:  # a double flat: two flats close together
            return 2 * accidental_width(3) + 0.05 * writer.size
        pieces = shapes[ACCIDENTAL_NAMES[kind]]
        return max(px for p in pieces for px, _ in p) * writer.size

    def accidental(kind, ax, position):
        """An accidental's strokes, its left edge at ink x `ax`, its anchor on the position's line or space."""
        if kind == 5:
            return accidental(3, ax, position) + accidental(
                3, ax + (accidental_width(3) + 0.05 * writer.size) * SPACE, position)
        name = ACCIDENTAL_NAMES[kind]
        pieces = shapes[name]
        height = max(py for p in pieces for _, py in p) * writer.size
        error = max(-0.1, min(0.1, marks[0].gauss(0, writer.place))) * SPACE
        # Placed about its anchor, so the slant leans it about the note's line.
        anchor = ACCIDENTAL_ANCHOR[name] * height / writer.size
        around = [[(px, py - anchor) for px, py in piece] for piece in pieces]
        return [(name, join(writer.hand([piece], ax, position_y(position) + error))) for piece in around]

    def clef(ctype, size):
        """A clef's strokes at x, its anchor on its line; x moves past it."""
        nonlocal x
        name, line = CLEFS[ctype]
        pieces = shapes[name]
        height = max(py for p in pieces for _, py in p)
        width = max(px for p in pieces for px, _ in p)
        error = max(-0.1, min(0.1, clefs[0].gauss(0, writer.place))) * SPACE
        around = [[(px, py - CLEF_ANCHOR[name] * height) for px, py in piece] for piece in pieces]
        hand_size = writer.size * size
        for k, piece in enumerate(around):
            # A C clef's upright and an F clef's dots are strokes of their own.
            what = name
            if name == "c-clef" and k == 0:
                what = "c-clef-bar"
            elif name == "bass-clef" and k > 0:
                what = "bass-clef-dot"
            if len(piece) == 1:
                strokes.append((what, [(x + piece[0][0] * hand_size * SPACE,
                                        position_y(line) + error + piece[0][1] * hand_size * SPACE)]))
            else:
                strokes.append((what, join(writer.hand([piece], x, position_y(line) + error, hand_size))))
        truth.append(("clef", ctype))
        x += (width * hand_size + 1.2) * SPACE

    bar_clef = 1
    if clefs and clefs[0].random() < clefs[1]:
        bar_clef = clefs[0].choice([1, 7, 7, 4, 5])
        clef(bar_clef, 1.0)
    change_at = -1
    if clefs and clefs[0].random() < clefs[2] and len(events) > 1:
        change_at = clefs[0].randint(1, len(events) - 1)

    if marks and marks[0].random() < marks[1]:
        kind = marks[0].choice([1, 2])
        count = marks[0].randint(1, 6)
        for p in key_positions(kind, bar_clef)[:count]:
            strokes.extend(accidental(kind + 1, x, p))
            x += (accidental_width(kind + 1) + 0.2) * space
        truth.append(("key", kind, count))
        x += 1.2 * space

    if times and times[0].random() < times[1]:
        numerator, denominator = times[0].choice(TIME_SIGNATURES)

        def number_width(number):
            return sum((max(px for p in shapes["digit-" + d] for px, _ in p) + 0.3) * writer.size
                       for d in str(number)) - 0.3 * writer.size

        width = max(number_width(numerator), number_width(denominator))
        for number, line in ((numerator, 36), (denominator, 32)):
            # Each number's digits side by side, centred over or under the
            # other number, standing from the top line down to the middle
            # line, or from there to the bottom line.
            dx = (width - number_width(number)) / 2
            for d in str(number):
                pieces = shapes["digit-" + d]
                error = max(-0.1, min(0.1, times[0].gauss(0, writer.place))) * SPACE
                strokes.append(("digit-" + d, join(writer.hand(pieces, x + dx * SPACE, position_y(line) + error,
                                                               rng=times[0]))))
                dx += (max(px for p in pieces for px, _ in p) + 0.3) * writer.size
        truth.append(("time", numerator, denominator))
        x += (width + 1.6) * SPACE

    if commons and commons[0].random() < commons[1]:
        # The C standing round the middle line; cut time's bar, a stroke of its own, down through its middle.
        cut = commons[0].random() < 0.5
        pieces = shapes["common-time"]
        width = max(px for p in pieces for px, _ in p)
        height = max(py for p in pieces for _, py in p)
        top = position_y(32) - 0.5 * height * writer.size * SPACE
        top += max(-0.1, min(0.1, commons[0].gauss(0, writer.place))) * SPACE
        strokes.append(("cut-time" if cut else "common-time",
                        join(writer.hand(pieces, x, top, rng=commons[0]))))
        if cut:
            bx = 0.5 * width + commons[0].gauss(0, 0.05)
            bar = [[(bx, -CUT_BAR_BEYOND), (bx, height + CUT_BAR_BEYOND)]]
            strokes.append(("cut-time-bar", join(writer.hand(bar, x, top, rng=commons[0]))))
        truth.append(("time", 2, 2) if cut else ("time", 4, 4))
        x += (width * writer.size + 1.6) * SPACE

    def jitter():
        return rng.gauss(0, writer.place) * SPACE

    def place_y():
        return max(-0.2, min(0.2, rng.gauss(0, writer.place))) * SPACE

    def head_stroke(kind, position, hx, size=None):
        hy = position_y(position) + place_y()
        pieces = shapes[kind]
        return writer.hand(pieces, hx, hy, size), hy

    def ledgers(positions, hx):
        out = []
        hw = 0.75 * space
        for p in range(min(positions), 27):
            if p % 2 == 0:
                out.append(("ledger", join(writer.line(hx - hw, position_y(p), hx + hw, position_y(p)))))
        for p in range(38, max(positions) + 1):
            if p % 2 == 0:
                out.append(("ledger", join(writer.line(hx - hw, position_y(p), hx + hw, position_y(p)))))
        return out

    def note_group(notes, tuplet=0):
        """notes: list of (positions, code, dots); beamed when more than one. tuplet: the number written
        centred over the beam (under it where the stems point down), 0 for none."""
        nonlocal x
        allpos = [p for n in notes for p in n[0]]
        up = sum(allpos) / len(allpos) < 32
        beamed = len(notes) > 1
        small = bool(smalls) and smalls[0].random() < smalls[1]
        head_size = writer.size * (SMALL_HEAD if small else 1.0)
        stem_size = SMALL_STEM if small else 1.0
        heads_x = []
        accidentals = []
        for n in notes:
            acc = 0
            if marks and len(n[0]) == 1 and marks[0].random() < marks[2]:
                # Naturals and the doubles twice: no key signature has them.
                acc = marks[0].choice([1, 1, 1, 1, 2, 3, 4, 4, 5, 5])
                x += (accidental_width(acc) + 0.5) * space
            accidentals.append(acc)
            heads_x.append(x + jitter())
            x += (1.6 + (0.6 if n[2] else 0)) * space * (1.0 if beamed else 1.3)
        hw = 0.62 * space * (SMALL_HEAD if small else 1.0)
        stem_x = [hx + hw if up else hx - hw for hx in heads_x]
        ends = []
        if beamed:
            first = min(n[0]) if up else max(n[0])
            if up:
                y0 = min(position_y(max(n[0])) for n in notes) - 3.0 * space * stem_size
            else:
                y0 = max(position_y(min(n[0])) for n in notes) + 3.0 * space * stem_size
            slope = rng.uniform(-0.08, 0.08)
            ends = [y0 + slope * (sx - stem_x[0]) for sx in stem_x]
            del first
        out = []
        beam_strokes = []
        for i, n in enumerate(notes):
            positions, code, dots = n
            acc_strokes = []
            if accidentals[i]:
                ax = heads_x[i] - (0.68 + 0.4 + accidental_width(accidentals[i])) * space
                acc_strokes = accidental(accidentals[i], ax, positions[0])
                if writer.accidental_first:
                    out.extend(acc_strokes)
                    acc_strokes = []
            kind = "whole" if code == 7 else "hollow" if code == 6 else "cross" if CROSS_HEADS else "filled"
            heads = []
            for p in positions:
                pts, hy = head_stroke(kind, p, heads_x[i], head_size if small else None)
                heads.append((p, pts, hy))
            notes_drawn.append((heads_x[i], heads[0][2], positions[0], up) if len(positions) == 1 else None)
            stem = None
            if code <= 6:
                near = max(heads, key=lambda h: h[2]) if up else min(heads, key=lambda h: h[2])
                far = min(heads, key=lambda h: h[2]) if up else max(heads, key=lambda h: h[2])
                length = 3.3 * space * stem_size
                end = ends[i] if beamed else (far[2] - length if up else far[2] + length)
                sx = stem_x[i] + rng.gauss(0, 0.03) * SPACE
                stem = (writer.line(sx, near[2], sx + rng.gauss(0, 0.03) * SPACE, end), sx, end)
            head_kind = ("small-" if small else "") + ("hollow" if code >= 6 else "filled")
            before_heads = len(out)
            for hi, (p, pts, hy) in enumerate(heads):
                if kind == "cross":
                    # Each diagonal a stroke of its own, never run on into the stem.
                    out.extend(("cross", join([piece])) for piece in pts)
                    continue
                if stem is not None and hi == 0 and writer.joined and code <= 6:
                    continue
                if head_kind.endswith("filled") and writer.split_fill and len(pts) > 1:
                    out.append((head_kind, join(pts[:1])))
                    out.append((head_kind + "-fill", join(pts[1:])))
                else:
                    out.append((head_kind, join(pts)))
            if stem is not None:
                if writer.joined and kind != "cross":
                    p, pts, hy = heads[0]
                    stroke = join(pts, stem[0]) if not writer.stems_first else join(stem[0], pts)
                    out.append((head_kind + "+stem", stroke))
                elif writer.stems_first:
                    out.insert(before_heads if kind == "cross" else len(out) - len(heads), ("stem", join(stem[0])))
                else:
                    out.append(("stem", join(stem[0])))
                if not beamed and code <= 4:
                    for f in range(5 - code):
                        sx, end = stem[1], stem[2]
                        flag_size = writer.size * (SMALL_FLAG if small else 1.0)
                        dy = f * 0.9 * space * (SMALL_FLAG if small else 1.0)
                        flag = shapes["flag-up"]
                        if up:
                            pieces = writer.hand(flag, sx, end + dy, flag_size if small else None)
                        else:
                            pieces = writer.hand([[(px, -py) for px, py in pc] for pc in flag], sx, end - dy,
                                                 flag_size if small else None)
                        out.append(("flag", join(pieces)))
            for p in positions:
                for d in range(dots):
                    dx = heads_x[i] + (0.62 + 0.6 + 0.55 * d) * space
                    dy = position_y(p) - (SPACE / 2 if p % 2 == 0 else 0)
                    out.append(("dot", dot(dx, dy)))
            if staccatos and staccatos[0].random() < staccatos[1]:
                # Over the head on the side away from the stem, about a space from its middle.
                edge = max(h[2] for h in heads) if up else min(h[2] for h in heads)
                sy = edge + (1 if up else -1) * staccatos[0].uniform(0.8, 1.05) * space
                out.append(("staccato", dot(heads_x[i] + staccatos[0].gauss(0, 0.06) * space, sy)))
            if accents and accents[0].random() < accents[1]:
                # A wedge opening left, 1.5 by 0.8 spaces, centred over the head away from the stem.
                edge = max(h[2] for h in heads) if up else min(h[2] for h in heads)
                ay = edge + (1 if up else -1) * accents[0].uniform(1.1, 1.4) * space
                wedge = [[(-0.75, -0.4), (0.75, 0.0), (-0.75, 0.4)]]
                out.append(("accent", join(writer.hand(wedge, heads_x[i] + accents[0].gauss(0, 0.08) * space, ay,
                                                       rng=accents[0]))))
            out.extend(ledgers(positions, heads_x[i]))
            out.extend(acc_strokes)
            truth.append(("chord", sorted(positions), code, dots, [accidentals[i]] if len(positions) == 1 else
                          [0] * len(positions)))
        if beamed:
            levels = 5 - notes[0][1] if not THIN_BEAMS else max(5 - n[1] for n in notes)
            for lv in range(levels):
                off = lv * 0.75 * space * (1 if up else -1)
                y0, y1 = ends[0] + off, ends[-1] + off
                x0, x1 = stem_x[0], stem_x[-1]
                if THIN_BEAMS:
                    # One thin line from stem to stem, as a pen may write a beam; a
                    # level only one stem of a pair has, a short hook from it towards
                    # the other (drawn once where the stem's other neighbour has none).
                    counts = [5 - n[1] for n in notes]
                    for i in range(len(stem_x) - 1):
                        if counts[i] > lv and counts[i + 1] > lv:
                            pts = [(stem_x[i], ends[i] + off), (stem_x[i + 1], ends[i + 1] + off)]
                        elif counts[i] > lv or counts[i + 1] > lv:
                            at_left = counts[i] > lv
                            if (at_left and i > 0 and counts[i - 1] > lv) or \
                                    (not at_left and i + 2 < len(counts) and counts[i + 2] > lv):
                                continue
                            hook = min((stem_x[i + 1] - stem_x[i]) * 2 / 3, 1.2 * space)
                            j = i if at_left else i + 1
                            x1 = stem_x[j] + (hook if at_left else -hook)
                            y1 = ends[i] + (ends[i + 1] - ends[i]) * (x1 - stem_x[i]) / (stem_x[i + 1] - stem_x[i])
                            pts = [(stem_x[j], ends[j] + off), (x1, y1 + off)]
                        else:
                            continue
                        beam_strokes.append(("beam", join([pts])))
                    continue
                th = 0.3 * space * (1 if up else -1)
                pts = [(x0, y0), (x1, y1), (x1, y1 + th * 0.5), (x0, y0 + th * 0.5), (x0, y0 + th), (x1, y1 + th)]
                beam_strokes.append(("beam", join([pts])))
        if tuplet:
            pieces = shapes["digit-%d" % tuplet]
            size = 0.6 * writer.size
            width = max(px for p in pieces for px, _ in p) * size * SPACE
            height = max(py for p in pieces for _, py in p) * size * SPACE
            middle = (stem_x[0] + stem_x[-1]) / 2 + tuplets[0].gauss(0, writer.place) * SPACE
            gap = tuplets[0].uniform(0.4, 0.8) * space
            if up:
                ty = min(ends) - 0.3 * space - gap - height
            else:
                ty = max(ends) + 0.3 * space + gap
            beam_strokes.append(("tuplet-%d" % tuplet, join(writer.hand(pieces, middle - width / 2, ty, size=size,
                                                                          rng=tuplets[0]))))
        strokes.extend(out + beam_strokes)
        x += 0.8 * space

    def dot(dx, dy):
        if writer.tap_dots:
            return [(dx, dy)]
        return join(writer.hand([ellipse(0, 0, 0.1, 0.1, 7, 0)], dx, dy))

    def rest(code, dots):
        nonlocal x
        rx = x + jitter()
        if code == 5:
            pieces = writer.hand(shapes["quarter-rest"], rx, STAFF_TOP + 0.6 * SPACE)
            kind = "quarter-rest"
        elif code == 4:
            pieces = writer.hand(shapes["eighth-rest"], rx, STAFF_TOP + 1.1 * SPACE)
            kind = "eighth-rest"
        elif code in SHORT_RESTS:
            kind, below = SHORT_RESTS[code]
            pieces = writer.hand(shapes[kind], rx, STAFF_TOP + below * SPACE)
        else:
            h = shapes["block-rest"]
            height = max(y for p in h for _, y in p) * writer.size
            # Half rest on the middle line, whole rest hanging from the fourth.
            top = STAFF_TOP + 2 * SPACE - height * SPACE if code == 6 else STAFF_TOP + SPACE
            pieces = writer.hand(h, rx, top + 0.04 * SPACE * (-1 if code == 6 else 1))
            kind = "half-rest" if code == 6 else "whole-rest"
        strokes.append((kind, join(pieces)))
        for d in range(dots):
            strokes.append(("dot", dot(rx + (1.5 + 0.5 * d) * space, STAFF_TOP + 1.5 * SPACE)))
        truth.append(("rest", code, dots))
        # A rest of more flags is wider and leans further left at its foot.
        x += (2.0 + 0.5 * max(0, 3 - code)) * space

    def pick():
        p = rng.randint(low, high)
        # A note of the pitch before it, for a tie to join them.
        if lines and last_pick[0] is not None and lines[0].random() < 0.3:
            p = last_pick[0]
        last_pick[0] = p
        return p

    for at, e in enumerate(events):
        if at == change_at:
            x += 0.6 * SPACE
            clef(clefs[0].choice([c for c in (1, 7, 4, 5) if c != bar_clef]), 0.8)
        if e == "quarter":
            note_group([([pick()], 5, 0)])
        elif e == "eighth":
            note_group([([pick()], 4, 0)])
        elif e == "beamed-2" and tuplets and tuplets[0].random() < tuplets[1]:
            note_group([([pick()], 4, 0) for _ in range(3)], tuplet=3)
        elif e == "beamed-2":
            note_group([([pick()], 4, 0), ([pick()], 4, 0)])
        elif e == "beamed-4":
            note_group([([pick()], 4, 0) for _ in range(4)])
        elif e == "sixteenths-4":
            note_group([([pick()], 3, 0) for _ in range(4)])
        elif e == "dotted-eighth-sixteenth":
            note_group([([pick()], 4, 1), ([pick()], 3, 0)])
        elif e == "sixteenth-dotted-eighth":
            note_group([([pick()], 3, 0), ([pick()], 4, 1)])
        elif e == "half":
            note_group([([pick()], 6, 0)])
        elif e == "dotted-half":
            note_group([([pick()], 6, 1)])
        elif e == "whole":
            note_group([([pick()], 7, 0)])
        elif e == "dotted-quarter":
            note_group([([pick()], 5, 1)])
        elif e == "chord":
            p = rng.randint(max(low, 24), min(high, 36))
            note_group([([p, p + 2, p + 4] if rng.random() < 0.5 else [p, p + 4], 5, 0)])
        elif e == "quarter-rest":
            rest(5, 0)
        elif e == "eighth-rest":
            rest(4, 0)
        elif e == "half-rest":
            rest(6, 0)
        elif e == "whole-rest":
            rest(7, 0)
        elif e in ("16th-rests", "32nd-rests", "64th-rests"):
            for code in {"16th-rests": (3, 3), "32nd-rests": (2, 2, 3), "64th-rests": (1, 1, 2, 3)}[e]:
                rest(code, 0)
        if not e.startswith(("quarter", "eighth", "beamed", "sixteenths", "half", "dotted", "whole")) or \
                e.endswith("rest"):
            notes_drawn.append(None)
            last_pick[0] = None
    if lines and lines[0].random() < lines[1]:
        phrase_marks(writer, lines[0], notes_drawn, strokes, x)
    return strokes, truth, x + 60


def phrase_marks(writer, rng, notes, strokes, bar_end):
    """Ties between neighbouring notes of one pitch, a slur over three notes, a hairpin under the bar: each
    from its own random source, curves beside the heads away from the stems."""
    def curve(x0, y0, x1, y1, height, below):
        # The writer's slant bends the curve but leaves its ends at their heads.
        t = math.tan(math.radians(writer.slant))
        pts = []
        for k in range(13):
            u = k / 12
            bulge = 4 * u * (1 - u) * height * (1 if below else -1)
            pts.append((((x1 - x0) + (y1 - y0) * t) * u / SPACE, ((y1 - y0) * u + bulge) / SPACE))
        return join(writer.hand([pts], x0, y0, size=1.0, rng=rng))

    used = set()
    for i in range(len(notes) - 1):
        a, b = notes[i], notes[i + 1]
        if a and b and a[2] == b[2] and rng.random() < 0.8:
            below = a[3]
            off = 0.55 * SPACE * (1 if below else -1)
            strokes.append(("tie", curve(a[0] + 0.35 * SPACE, a[1] + off, b[0] - 0.35 * SPACE, b[1] + off,
                                         rng.uniform(0.25, 0.4) * SPACE, below)))
            used.update((i, i + 1))
    runs = [i for i in range(len(notes) - 2) if all(notes[i + k] for k in range(3)) and
            not used.intersection((i, i + 1, i + 2))]
    if runs and rng.random() < 0.7:
        i = rng.choice(runs)
        a, m, b = notes[i], notes[i + 1], notes[i + 2]
        below = sum(n[2] for n in (a, m, b)) / 3 >= 32 if a[3] != b[3] else a[3]
        sign = 1 if below else -1
        x0, y0 = a[0], a[1] + 0.6 * SPACE * sign
        x1, y1 = b[0], b[1] + 0.6 * SPACE * sign
        # High enough to pass the middle note's head.
        u = (m[0] - x0) / max(1.0, x1 - x0)
        chord = y0 + (y1 - y0) * u
        need = (m[1] + 0.8 * SPACE * sign - chord) * sign / max(0.2, 4 * u * (1 - u))
        height = min(2.5 * SPACE, max(rng.uniform(0.5, 0.8) * SPACE, need))
        strokes.append(("slur", curve(x0, y0, x1, y1, height, below)))
    if rng.random() < 0.6:
        length = rng.uniform(3.0, 6.0) * SPACE
        x0 = rng.uniform(60.0, max(61.0, bar_end - length))
        x1 = x0 + length
        lowest = max([y for _, pts in strokes for pt in pts if pt is not None for (px, y) in [pt]
                      if x0 - SPACE <= px <= x1 + SPACE] + [STAFF_TOP + 4 * SPACE])
        yc = max(lowest, STAFF_TOP + 4 * SPACE) + rng.uniform(1.2, 1.6) * SPACE
        h = rng.uniform(0.35, 0.6)
        kind = rng.choice(["crescendo", "diminuendo"])
        tip, mouth = (0.0, length / SPACE) if kind == "crescendo" else (length / SPACE, 0.0)
        for side in (-1, 1):
            strokes.append((kind, join(writer.hand([[(tip, 0.0), (mouth, side * h)]] if kind == "crescendo" else
                                                   [[(mouth, side * h), (tip, 0.0)]], x0, yc, size=1.0,
                                                   rng=rng))))


def position_text(position, accidental):
    """A head's staff position, with "/K" when it carries accidental K (1 natural, 2 sharp, 3 flat, 4 double
    sharp, 5 double flat)."""
    return "%d/%d" % (position, accidental) if accidental else "%d" % position


def quantise(points, scale):
    out = []
    last = None
    for p in points:
        if p is LIFT:
            out.append("|")
            last = None
            continue
        q = (int(round(p[0] * scale)), int(round(p[1] * scale)))
        if q != last:
            out.append("%d,%d" % q)
        last = q
    return out


def musicxml(bars):
    steps = "CDEFGAB"
    types = {7: "whole", 6: "half", 5: "quarter", 4: "eighth", 3: "16th", 2: "32nd", 1: "64th"}
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<score-partwise version="2.0"><part-list><score-part id="P1"><part-name>Ink</part-name>'
           '</score-part></part-list><part id="P1">']
    clef = 1
    for m, bar in enumerate(bars):
        out.append('<measure number="%d">' % (m + 1))
        if m == 0:
            out.append("<attributes><divisions>16</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
                       "<clef><sign>G</sign><line>2</line></clef></attributes>")
        for e in bar:
            if e[0] == "clef":
                clef = e[1]
                out.append("<attributes><clef><sign>%s</sign><line>%d</line></clef></attributes>" % CLEF_SIGNS[clef])
                continue
            if e[0] == "time":
                out.append("<attributes><time><beats>%d</beats><beat-type>%d</beat-type></time></attributes>" %
                           (e[1], e[2]))
                continue
            if e[0] == "key":
                out.append("<attributes><key><fifths>%d</fifths></key></attributes>" %
                           (e[2] if e[1] == 1 else -e[2]))
                continue
            if e[0] == "rest":
                _, code, dots = e
                dur = 2 * DURATION_TICKS[code] * (2 - Fraction(1, 2 ** dots))
                out.append("<note><rest/><duration>%d</duration><type>%s</type>%s</note>" %
                           (dur, types[code], "<dot/>" * dots))
                continue
            _, positions, code, dots = e[:4]
            accidentals = e[4] if len(e) > 4 else [0] * len(positions)
            dur = 2 * DURATION_TICKS.get(code, 1) * (2 - Fraction(1, 2 ** dots))
            for k, p in enumerate(positions):
                step = 6 + (p - 32) + CLEF_STEPS[clef]
                alter = {1: 0, 2: 1, 3: -1, 4: 2, 5: -2}.get(accidentals[k], 0)
                out.append("<note>%s<pitch><step>%s</step>%s<octave>%d</octave></pitch><duration>%d</duration>"
                           "<type>%s</type>%s%s</note>" %
                           ("<chord/>" if k else "", steps[step % 7], "<alter>%d</alter>" % alter if alter else "",
                            4 + step // 7, dur, types.get(code, "32nd"), "<dot/>" * dots,
                            "<accidental>%s</accidental>" % ACCIDENTAL_NAMES[accidentals[k]]
                            if accidentals[k] else ""))
        out.append("</measure>")
    out.append("</part></score-partwise>")
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--set", choices=["training", "held-out"], required=True)
    ap.add_argument("--source", choices=["template", "hershey", "both"], default="template")
    ap.add_argument("--writers", type=int, default=8)
    ap.add_argument("--bars", type=int, default=20)
    ap.add_argument("--seed", type=int, default=None, help="first writer seed (training 1000, held-out 9000)")
    ap.add_argument("--low", type=int, default=22, help="lowest staff position")
    ap.add_argument("--high", type=int, default=42, help="highest staff position")
    ap.add_argument("--font", default="resources/fonts/MRWDLX__.TTF")
    ap.add_argument("--only", default=None,
                    help="one kind of bar: quarter, beamed-4, dotted-half, half, whole, rests, accidentals (quarters "
                         "and halves, most with an accidental), keys (a key signature, then quarters), clefs "
                         "(quarters and halves, most bars opening with a clef, half with a change), times (quarters and halves, most "
                         "bars opening with a time signature), lines (quarters, halves and beamed pairs with ties, slurs and "
                         "hairpins), tuplets (quarters and beamed groups, most written as three eighths under a 3), "
                         "short-rests (16th, 32nd and 64th rests), 16th-rests, 32nd-rests, 64th-rests (an eighth's time as "
                         "two 16th rests; two 32nds and a 16th; two 64ths, a 32nd and a 16th), staccato, accents (quarters "
                         "and halves, most with a staccato dot; with an accent), common-times (quarters and halves, "
                         "most bars opening with common or cut time, some after a clef or a key), cross-heads (quarters, "
                         "eighths and beamed pairs, every head a cross), small-heads (quarters, eighths, halves and "
                         "beamed pairs, half of them written small as grace or cue notes)")
    ap.add_argument("--key-chance", type=float, default=None,
                    help="chance of a bar opening with a key signature (0.3; 0 with --only but keys)")
    ap.add_argument("--accidental-chance", type=float, default=None,
                    help="chance of a single note having an accidental (0.15; 0 with --only but accidentals)")
    ap.add_argument("--clef-chance", type=float, default=None,
                    help="chance of a bar opening with a clef: treble, bass, alto or tenor (0.25; 0 with --only but "
                         "clefs)")
    ap.add_argument("--clef-change-chance", type=float, default=None,
                    help="chance of a smaller clef between two of a bar's events (0.1; 0 with --only but clefs)")
    ap.add_argument("--time-chance", type=float, default=None,
                    help="chance of a time signature after the bar's clef and key (0.2; 0 with --only but times)")
    ap.add_argument("--line-chance", type=float, default=None,
                    help="chance of a bar holding ties, a slur and a hairpin (0; 1 with --only lines)")
    ap.add_argument("--tuplet-chance", type=float, default=None,
                    help="chance of a two-eighth beamed group written as a triplet under a 3 (0; 0.7 with --only "
                         "tuplets)")
    ap.add_argument("--slant", type=float, default=None,
                    help="every writer's slant in degrees (a stroke's top right of its bottom), in place of the "
                         "one drawn from its seed; nothing else of the writer changes")
    ap.add_argument("--thin-beams", action="store_true",
                    help="each beam a thin line from stem to stem, per pair of neighbouring stems, in place of a "
                         "filled band across the group")
    ap.add_argument("--out", required=True)
    ap.add_argument("--musicxml", default=None)
    args = ap.parse_args()
    global THIN_BEAMS, CROSS_HEADS
    THIN_BEAMS = args.thin_beams
    CROSS_HEADS = args.only == "cross-heads"
    boxes = font_boxes(args.font)
    held = args.set == "held-out"
    first = args.seed if args.seed is not None else (9000 if held else 1000)
    key_chance, accidental_chance = (0.3, 0.15) if not args.only else (
        1.0 if args.only == "keys" else 0.0, 0.6 if args.only == "accidentals" else 0.0)
    clef_chance, clef_change_chance = (0.25, 0.1) if not args.only else (
        (0.7, 0.5) if args.only == "clefs" else (0.0, 0.0))
    time_chance = 0.2 if not args.only else (0.8 if args.only == "times" else 0.0)
    if args.only == "common-times":
        clef_chance, key_chance = 0.4, 0.3
    line_chance = 1.0 if args.only == "lines" else 0.0
    tuplet_chance = 0.7 if args.only == "tuplets" else 0.0
    if args.tuplet_chance is not None:
        tuplet_chance = args.tuplet_chance
    if args.line_chance is not None:
        line_chance = args.line_chance
    if args.time_chance is not None:
        time_chance = args.time_chance
    if args.clef_chance is not None:
        clef_chance = args.clef_chance
    if args.clef_change_chance is not None:
        clef_change_chance = args.clef_change_chance
    if args.key_chance is not None:
        key_chance = args.key_chance
    if args.accidental_chance is not None:
        accidental_chance = args.accidental_chance
    lines = ["handwriting-ink 1"]
    all_truth = []
    for w in range(args.writers):
        source = args.source
        if source == "both":
            source = "hershey" if w % 2 else "template"
        writer = Writer(first + w, held, source)
        if args.slant is not None:
            writer.slant = args.slant
        shapes = shapes_for(source, boxes)
        lines.append("writer " + writer.describe())
        rng = random.Random((first + w) * 104729)
        marks = None
        if key_chance > 0 or accidental_chance > 0:
            marks = (random.Random((first + w) * 15485863 + 7), key_chance, accidental_chance)
        clefs = None
        if clef_chance > 0 or clef_change_chance > 0:
            clefs = (random.Random((first + w) * 32452843 + 11), clef_chance, clef_change_chance)
        times = (random.Random((first + w) * 49979687 + 13), time_chance) if time_chance > 0 else None
        lines_source = (random.Random((first + w) * 67867967 + 17), line_chance) if line_chance > 0 else None
        tuplets = (random.Random((first + w) * 86028121 + 19), tuplet_chance) if tuplet_chance > 0 else None
        staccatos = (random.Random((first + w) * 86028121 + 19), 0.7) if args.only == "staccato" else None
        accents = (random.Random((first + w) * 104395301 + 23), 0.7) if args.only == "accents" else None
        commons = (random.Random((first + w) * 122949829 + 29), 0.8) if args.only == "common-times" else None
        smalls = (random.Random((first + w) * 141650939 + 31), 0.5) if args.only == "small-heads" else None
        for b in range(args.bars):
            if args.only:
                global PATTERNS
                keep = {"quarter": ["quarter"], "beamed-4": ["beamed-4"], "sixteenths-4": ["sixteenths-4"], "dotted-half": ["dotted-half", "quarter"],
                        "half": ["half"], "whole": ["whole"], "accidentals": ["quarter", "half"], "keys": ["quarter"],
                        "clefs": ["quarter", "half"], "times": ["quarter", "half"], "staccato": ["quarter", "half"],
                        "accents": ["quarter", "half"], "common-times": ["quarter", "half"],
                        "cross-heads": ["quarter", "eighth", "beamed-2"],
                        "small-heads": ["quarter", "eighth", "half", "beamed-2"],
                        "lines": ["quarter", "half", "beamed-2", "quarter-rest"],
                        "rests": ["quarter-rest", "eighth-rest", "half-rest", "whole-rest"],
                        "tuplets": ["quarter", "beamed-2"],
                        "short-rests": [p[1] for p in SHORT_REST_PATTERNS],
                        "dotted-pairs": ["dotted-eighth-sixteenth", "sixteenth-dotted-eighth"],
                        **{p[1]: [p[1]] for p in SHORT_REST_PATTERNS}}[args.only]
                PATTERNS = [p for p in PATTERNS + SHORT_REST_PATTERNS + [q for q in ONLY_PATTERNS if q not in PATTERNS]
                            if p[1] in keep]
            strokes, truth, width = make_bar(writer, rng, args.low, args.high, shapes, marks, clefs, times,
                                           lines_source, tuplets, staccatos, accents, commons, smalls)
            lines.append("bar %d pen %d scale %.3f staff-top %d space %.1f" %
                         (len(all_truth), writer.pen, writer.scale, STAFF_TOP, SPACE * 1.0))
            for sid, (kind, pts) in enumerate(strokes):
                lines.append("stroke %d %s %s" % (sid + 1, kind, " ".join(quantise(pts, writer.scale))))
            for e in truth:
                if e[0] == "rest":
                    lines.append("truth rest %d %d" % (e[1], e[2]))
                elif e[0] == "key":
                    lines.append("truth key %d %d" % (e[1], e[2]))
                elif e[0] == "clef":
                    lines.append("truth clef %d" % e[1])
                elif e[0] == "time":
                    lines.append("truth time %d %d" % (e[1], e[2]))
                else:
                    lines.append("truth chord %d %d %s" % (e[2], e[3], " ".join(position_text(p, a) for p, a in
                                                                                 zip(e[1], e[4]))))
            lines.append("end")
            all_truth.append(truth)
    with open(args.out, "w") as f:
        f.write("\n".join(lines) + "\n")
    if args.musicxml:
        with open(args.musicxml, "w") as f:
            f.write(musicxml(all_truth))
    print("%d bars by %d writers -> %s" % (len(all_truth), args.writers, args.out), file=sys.stderr)


if __name__ == "__main__":
    main()
