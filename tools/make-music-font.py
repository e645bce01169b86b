#!/usr/bin/python3
"""Builds the program's music font "Merrowdale Extra" (resources/fonts/MRWDLX__.TTF)
from LilyPond's Emmentaler font (Debian lilypond-fonts, SIL OFL 1.1), and writes
the licence beside it.

    tools/make-music-font.py [OUTPUT_FOLDER]      (default: resources/fonts)

Geometry. The renderer asks for the music font at 72, 48 and 32 points (normal,
small and cue staves) and expects its em to be 15 staff spaces at each size, so
a glyph's size in staff spaces is fixed here: with 3000 units per em a staff
space is 200 units. Every glyph sits at the character code the program's glyph
table gives it, and its reference point is where the renderer puts it: the
renderer draws a glyph as a one-character string with baseline alignment, so
the glyph origin (x 0, baseline) is the point the renderer names:
- noteheads: vertical centre on the baseline; at code c the head extends right
  of the origin (stem-down side), at c + 1 left of it (the stem-up variant,
  drawn from the stem at the head's right edge);
- accidentals, clefs, rests: Emmentaler's own vertical origin (the pitch, the
  clef's line, the line a rest hangs from or sits on), left edge at x 0;
- articulations, dots, harmonic: centred on the origin both ways;
- flags: at the stem x; an up flag's tip 2.5 spaces above the baseline, a down
  flag's tip 1/6 space above it (the renderer draws them 15 and 1 units below
  the stem end, with 6 units to a space);
- time-signature digits, pedal marks, ornaments, coda, segno, octave marks,
  the bar-timing note values: standing on the baseline;
- "bracket1", the brace: the renderer picks the font size from the brace's
  height h (em = 2.7625 h) and its width as at 128 points, so the brace is
  0.362 em tall, centred on the baseline, and 0.05 em wide from x 0.
Glyphs Emmentaler has no single glyph for (natural-sharp, natural-flat, the
two-dot repeat sign, the "15" octave mark, the bar-timing note values) are
put together here from Emmentaler's parts and drawn stems.

The output is the same bytes on every run: fixed timestamps, fixed glyph order.
"""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the checkout
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fontkit  # noqa: E402

fontkit.ensure_debian_packages(["lilypond-fonts", "python3-fonttools"])

import glob  # noqa: E402

from fontTools.fontBuilder import FontBuilder  # noqa: E402
from fontTools.pens.boundsPen import BoundsPen  # noqa: E402
from fontTools.pens.roundingPen import RoundingPen  # noqa: E402
from fontTools.pens.transformPen import TransformPen  # noqa: E402
from fontTools.pens.ttGlyphPen import TTGlyphPen  # noqa: E402
from fontTools.ttLib import TTFont, newTable  # noqa: E402

FAMILY = "Merrowdale Extra"
FILE_NAME = "MRWDLX__.TTF"
LICENCE_NAME = "MRWDLX__-LICENCE.txt"
UNITS_PER_EM = 3000
EM_IN_SPACES = 15
SPACE = UNITS_PER_EM // EM_IN_SPACES  # 200 units
EMMENTALER_SPACE = 250  # emmentaler-20: a 20 pt staff in a 1000-unit em
BASE_SCALE = SPACE / EMMENTALER_SPACE

BRACE_HEIGHT_EM = 1 / 2.7625  # the renderer's font size is 2.21 x the brace height, in points
BRACE_WIDTH_EM = 0.05  # about 8 score units at 128 points: between the brace's x and the staff
UP_FLAG_TIP = 2.5  # spaces above the baseline
DOWN_FLAG_TIP = 1 / 6
TIMECOUNT_SCALE = 0.6  # bar-timing note values: about 8 units apart, 12 units per voice
TIMECOUNT_STEM = 2.0  # spaces, from the head's middle


def find_source(name):
    paths = sorted(glob.glob("/usr/share/lilypond/*/fonts/otf/" + name))
    if not paths:
        sys.exit("cannot find %s (Debian package lilypond-fonts)" % name)
    return paths[-1]


class Part:
    """One source outline placed in the target glyph: scaled by k (on top of
    the base scale) and moved by (dx, dy) staff spaces."""

    def __init__(self, glyph, k=1.0, dx=0.0, dy=0.0, kx=None, font="music"):
        self.glyph, self.k, self.kx, self.dx, self.dy, self.font = glyph, k, kx, dx, dy, font


class Rect:
    """A drawn rectangle (stems), in staff spaces."""

    def __init__(self, x0, y0, x1, y1):
        self.x0, self.y0, self.x1, self.y1 = x0, y0, x1, y1


# Horizontal anchors: "origin" keeps Emmentaler's x, "left" puts the ink's left
# edge at 0, "right" its right edge, "centre" its middle. Vertical: "origin",
# "centre", "bottom" (ink stands on the baseline).
# fmt: off
GLYPHS = [
    # code, name, parts, x anchor, y anchor
    (35,  "sharp",        [Part("accidentals.sharp")],        "left",   "origin"),
    (36,  "flat",         [Part("accidentals.flat")],         "left",   "origin"),
    (37,  "dsharp",       [Part("accidentals.doublesharp")],  "left",   "origin"),
    (38,  "dflat",        [Part("accidentals.flatflat")],     "left",   "origin"),
    (39,  "natural",      [Part("accidentals.natural")],      "left",   "origin"),
    (40,  "natsharp",     [Part("accidentals.natural"), Part("accidentals.sharp", dx=0.85)], "left", "origin"),
    (41,  "natflat",      [Part("accidentals.natural"), Part("accidentals.flat", dx=0.9)],   "left", "origin"),
    (43,  "xrest",        [Part("rests.M2")],                 "left",   "origin"),
    (44,  "brest",        [Part("rests.M1")],                 "left",   "origin"),
    (45,  "sbrest",       [Part("rests.0")],                  "left",   "origin"),
    (46,  "dot",          [Part("dots.dot")],                 "centre", "centre"),
    (47,  "mrest",        [Part("rests.1")],                  "left",   "origin"),
    (48,  "crest",        [Part("rests.2")],                  "left",   "centre"),
    (49,  "qrest",        [Part("rests.3")],                  "left",   "origin"),
    (50,  "sqrest",       [Part("rests.4")],                  "left",   "origin"),
    (51,  "dsqrest",      [Part("rests.5")],                  "left",   "origin"),
    (52,  "hdsqrest",     [Part("rests.6")],                  "left",   "origin"),
    (53,  "shdsqrest",    [Part("rests.7")],                  "left",   "origin"),
    (54,  "ts0",          [Part("zero")],                     "left",   "origin"),
    (55,  "ts1",          [Part("one")],                      "left",   "origin"),
    (56,  "ts2",          [Part("two")],                      "left",   "origin"),
    (57,  "ts3",          [Part("three")],                    "left",   "origin"),
    (58,  "ts4",          [Part("four")],                     "left",   "origin"),
    (59,  "ts5",          [Part("five")],                     "left",   "origin"),
    (60,  "ts6",          [Part("six")],                      "left",   "origin"),
    (61,  "ts7",          [Part("seven")],                    "left",   "origin"),
    (62,  "ts8",          [Part("eight")],                    "left",   "origin"),
    (63,  "ts9",          [Part("nine")],                     "left",   "origin"),
    (65,  "chead",        [Part("noteheads.s2")],             "left",   "origin"),
    (66,  "chead.up",     [Part("noteheads.s2")],             "right",  "origin"),
    (67,  "mhead",        [Part("noteheads.s1")],             "left",   "origin"),
    (68,  "mhead.up",     [Part("noteheads.s1")],             "right",  "origin"),
    (69,  "sbhead",       [Part("noteheads.s0")],             "left",   "origin"),
    (70,  "bhead",        [Part("noteheads.sM1")],            "left",   "origin"),
    (71,  "xhead",        [Part("noteheads.s2cross")],        "left",   "origin"),
    (72,  "xhead.up",     [Part("noteheads.s2cross")],        "right",  "origin"),
    (78,  "clefs8",       [Part("eight", k=0.55)],            "centre", "bottom"),
    (79,  "clefs15",      [Part("one", k=0.55), Part("five", k=0.55, dx=0.68)], "centre", "bottom"),
    (80,  "44",           [Part("timesig.C44")],              "left",   "origin"),
    (81,  "24",           [Part("timesig.C22")],              "left",   "origin"),
    # 82..90: "timecount8" .. "timecount0", filled in below
    (91,  "bclef",        [Part("clefs.F")],                  "left",   "origin"),
    (92,  "aclef",        [Part("clefs.C")],                  "left",   "origin"),
    (93,  "tclef",        [Part("clefs.G")],                  "left",   "origin"),
    (97,  "flagd1",       [Part("flags.d3", dy=DOWN_FLAG_TIP)], "origin", "origin"),
    (98,  "flagu1",       [Part("flags.u3", dy=UP_FLAG_TIP)],   "origin", "origin"),
    (99,  "flagd2",       [Part("flags.d4", dy=DOWN_FLAG_TIP)], "origin", "origin"),
    (100, "flagu2",       [Part("flags.u4", dy=UP_FLAG_TIP)],   "origin", "origin"),
    (101, "flagd3",       [Part("flags.d5", dy=DOWN_FLAG_TIP)], "origin", "origin"),
    (102, "flagu3",       [Part("flags.u5", dy=UP_FLAG_TIP)],   "origin", "origin"),
    (103, "flagd4",       [Part("flags.d6", dy=DOWN_FLAG_TIP)], "origin", "origin"),
    (104, "flagu4",       [Part("flags.u6", dy=UP_FLAG_TIP)],   "origin", "origin"),
    (105, "flagd5",       [Part("flags.d7", dy=DOWN_FLAG_TIP)], "origin", "origin"),
    (106, "flagu5",       [Part("flags.u7", dy=UP_FLAG_TIP)],   "origin", "origin"),
    # The tablature clef, 2 spaces wide on a full staff and 4/3 on a small one.
    (107, "tab",          [Part("clefs.tab", k=0.78)],        "left",   "bottom"),
    (108, "tabs",         [Part("clefs.tab", k=0.52)],        "left",   "bottom"),
    (111, "harmonic",     [Part("scripts.flageolet")],        "centre", "centre"),
    (112, "marcatod",     [Part("scripts.dmarcato")],         "centre", "centre"),
    (113, "marcatou",     [Part("scripts.umarcato")],         "centre", "centre"),
    (114, "staccatissd",  [Part("scripts.dstaccatissimo")],   "centre", "centre"),
    (115, "staccatissu",  [Part("scripts.ustaccatissimo")],   "centre", "centre"),
    (116, "accent",       [Part("scripts.sforzato")],         "centre", "centre"),
    (117, "fermatad",     [Part("scripts.dfermata")],         "centre", "centre"),
    (118, "fermatau",     [Part("scripts.ufermata")],         "centre", "centre"),
    (119, "plus",         [Part("scripts.stopped")],          "centre", "centre"),
    (120, "tenuto",       [Part("scripts.tenuto")],           "centre", "centre"),
    (121, "downbow",      [Part("scripts.downbow")],          "centre", "centre"),
    (122, "upbow",        [Part("scripts.upbow")],            "centre", "centre"),
    (123, "bracket1",     None,                               "left",   "centre"),
    (125, "repeatdots",   [Part("dots.dot", dy=0.5), Part("dots.dot", dy=-0.5)], "left", "centre"),
    (161, "pedalengage",  [Part("pedal.Ped")],                "left",   "bottom"),
    (162, "pedalrelease", [Part("pedal.*")],                  "left",   "bottom"),
    (168, "trill",        [Part("scripts.trill")],            "left",   "bottom"),
    (169, "mordentu",     [Part("scripts.prall")],            "left",   "bottom"),
    (170, "mordentl",     [Part("scripts.mordent")],          "left",   "bottom"),
    (172, "turn",         [Part("scripts.turn")],             "left",   "bottom"),
    (174, "turni",        [Part("scripts.reverseturn")],      "left",   "bottom"),
    # Big enough for the hit boxes the renderer gives them (25 and 20 units wide).
    (176, "coda",         [Part("scripts.coda", k=1.8)],      "left",   "bottom"),
    (177, "segno",        [Part("scripts.segno", k=1.6)],     "left",   "bottom"),
]
# fmt: on

# The bar-timing marks: "timecount<k>" is the note of duration code k (8 << k
# ticks: 0 a 128th, 5 a quarter, 7 a whole note, 8 a breve), a small note on
# the baseline with its stem and flags; code 90 - k.
TIMECOUNT_HEADS = {8: "noteheads.sM1", 7: "noteheads.s0", 6: "noteheads.s1"}
STEM_WIDTH = 0.13  # spaces


def timecount_parts(k, music):
    head = TIMECOUNT_HEADS.get(k, "noteheads.s2")
    box = source_bounds(music, head)
    half_height = (box[3] - box[1]) / 2 / EMMENTALER_SPACE * TIMECOUNT_SCALE
    parts = [Part(head, k=TIMECOUNT_SCALE, dy=half_height)]
    if k <= 6:
        right = box[2] / EMMENTALER_SPACE * TIMECOUNT_SCALE
        top = half_height + TIMECOUNT_STEM
        parts.append(Rect(right - STEM_WIDTH, half_height, right, top))
        if k <= 4:
            parts.append(Part("flags.u%d" % (7 - k), k=TIMECOUNT_SCALE, dx=right - STEM_WIDTH, dy=top))
    return parts


def source_bounds(font, glyph):
    pen = BoundsPen(font.getGlyphSet())
    font.getGlyphSet()[glyph].draw(pen)
    return pen.bounds


def brace_part(braces):
    """The Emmentaler brace whose height-to-width ratio is nearest the one
    wanted, stretched to that size."""
    want = BRACE_HEIGHT_EM / BRACE_WIDTH_EM
    best = None
    for name in braces.getGlyphOrder():
        if not name.startswith("brace"):
            continue
        b = source_bounds(braces, name)
        if not b or b[2] <= b[0]:
            continue
        ratio = (b[3] - b[1]) / (b[2] - b[0])
        if best is None or abs(ratio - want) < best[0]:
            best = (abs(ratio - want), name, b)
    _, name, b = best
    ky = BRACE_HEIGHT_EM * UNITS_PER_EM / (b[3] - b[1]) / BASE_SCALE
    kx = BRACE_WIDTH_EM * UNITS_PER_EM / (b[2] - b[0]) / BASE_SCALE
    return Part(name, k=ky, kx=kx, font="brace")


def draw_parts(parts, fonts, pen, shift_x=0.0, shift_y=0.0):
    for p in parts:
        if isinstance(p, Rect):
            x0, y0 = p.x0 * SPACE + shift_x, p.y0 * SPACE + shift_y
            x1, y1 = p.x1 * SPACE + shift_x, p.y1 * SPACE + shift_y
            # Clockwise, as TrueType outer contours run.
            pen.moveTo((x0, y0))
            pen.lineTo((x0, y1))
            pen.lineTo((x1, y1))
            pen.lineTo((x1, y0))
            pen.closePath()
            continue
        kx = BASE_SCALE * (p.kx if p.kx is not None else p.k)
        ky = BASE_SCALE * p.k
        transform = (kx, 0, 0, ky, p.dx * SPACE + shift_x, p.dy * SPACE + shift_y)
        fonts[p.font].getGlyphSet()[p.glyph].draw(TransformPen(pen, transform))


def anchor_shift(bounds, x_anchor, y_anchor):
    x0, y0, x1, y1 = bounds
    sx = {"origin": 0, "left": -x0, "right": -x1, "centre": -(x0 + x1) / 2}[x_anchor]
    sy = {"origin": 0, "centre": -(y0 + y1) / 2, "bottom": -y0}[y_anchor]
    return round(sx), round(sy)


def build_glyph(parts, x_anchor, y_anchor, fonts):
    bounds = BoundsPen(None)
    draw_parts(parts, fonts, bounds)
    sx, sy = anchor_shift(bounds.bounds, x_anchor, y_anchor)
    pen, target = fontkit.quadratic_glyph_pen()
    # Rectangles are drawn clockwise already; the pen chain would reverse them.
    draw_parts([p for p in parts if not isinstance(p, Rect)], fonts, pen, sx, sy)
    draw_parts([p for p in parts if isinstance(p, Rect)], fonts, RoundingPen(target), sx, sy)
    return target.glyph()


def licence_text():
    notice = (
        "Merrowdale Extra (MRWDLX__.TTF) is made by tools/make-music-font.py from\n"
        "LilyPond's Emmentaler font (Debian package lilypond-fonts): its outlines are\n"
        "scaled, placed at the program's character codes, and some are put together\n"
        "into new glyphs. It is a Modified Version under the SIL Open Font License\n"
        "and does not use the Reserved Font Names.\n\n"
        "Emmentaler: Copyright (c) 1996-2017 The LilyPond authors (lilypond.org),\n"
        'with Reserved Font Name "Emmentaler" and "Feta".\n\n'
    )
    return notice + fontkit.ofl_text_from_debian_copyright("/usr/share/doc/lilypond-fonts/copyright")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources", "fonts")
    fonts = {"music": TTFont(find_source("emmentaler-20.otf")), "brace": TTFont(find_source("emmentaler-brace.otf"))}

    table = list(GLYPHS)
    for k in range(9):
        table.append((90 - k, "timecount%d" % k, timecount_parts(k, fonts["music"]), "left", "bottom"))
    table.sort(key=lambda row: row[0])

    glyphs = {".notdef": None, "space": None}
    metrics = {".notdef": (SPACE * 3, 0), "space": (SPACE, 0)}
    cmap = {32: "space"}
    for code, name, parts, x_anchor, y_anchor in table:
        if parts is None:
            parts = [brace_part(fonts["brace"])]
        glyph = build_glyph(parts, x_anchor, y_anchor, fonts)
        glyphs[name] = glyph
        cmap[code] = name

    for name in (".notdef", "space"):
        glyphs[name] = TTGlyphPen(None).glyph()
    order = [".notdef", "space"] + [row[1] for row in table]

    fb = FontBuilder(UNITS_PER_EM, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    glyf = fb.font["glyf"]
    y_min, y_max = 0, 0
    for name in order[2:]:
        g = glyf[name]
        g.recalcBounds(glyf)
        if g.numberOfContours:
            # The advance is the ink's right edge (at least a tenth of a space),
            # so that text runs of glyphs do not overlap.
            metrics[name] = (max(g.xMax, SPACE // 10), g.xMin)
            y_min, y_max = min(y_min, g.yMin), max(y_max, g.yMax)
        else:
            metrics[name] = (SPACE, 0)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=y_max, descent=y_min)
    fb.setupNameTable(
        {
            "copyright": "Copyright (c) 1996-2017 The LilyPond authors (lilypond.org); "
            "Merrowdale Extra made from Emmentaler",
            "familyName": FAMILY,
            "styleName": "Regular",
            "uniqueFontIdentifier": FAMILY + " Regular",
            "fullName": FAMILY,
            "psName": "MerrowdaleExtra",
            "version": "Version 1.000",
            "licenseDescription": "This Font Software is licensed under the SIL Open Font License, Version 1.1.",
            "licenseInfoURL": "https://openfontlicense.org",
        },
        windows=True,
        mac=False,
    )
    # The windows ascent and descent cover every glyph, so GDI clips none.
    fb.setupOS2(
        sTypoAscender=y_max,
        sTypoDescender=y_min,
        sTypoLineGap=0,
        usWinAscent=y_max,
        usWinDescent=-y_min,
        fsType=0,
        fsSelection=0x40,  # regular
        ulCodePageRange1=1,
        achVendID="MRWD",
    )
    fb.setupPost()
    font = fb.font
    font["OS/2"].recalcAvgCharWidth(font)
    gasp = newTable("gasp")
    gasp.version = 1
    gasp.gaspRange = {0xFFFF: 0x000F}  # smooth at every size, no grid fitting asked for
    font["gasp"] = gasp
    fontkit.fix_timestamps(font)

    os.makedirs(out_dir, exist_ok=True)
    path = os.path.join(out_dir, FILE_NAME)
    font.save(path)
    with open(os.path.join(out_dir, LICENCE_NAME), "w", encoding="utf-8") as f:
        f.write(licence_text())
    print("wrote %s (%d glyphs)" % (path, len(order)))


if __name__ == "__main__":
    main()
