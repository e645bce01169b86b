#!/usr/bin/python3
"""Renders labelled glyph samples for the prototype trainer (tools/train).

Every sample comes from real engraving fonts: LilyPond's Emmentaler (Debian
lilypond-fonts) for the music glyphs and braces, and C059 Bold Italic (Debian
fonts-urw-base35, LilyPond's own text face) for tuplet numbers. Each glyph is
drawn at a staff space of 10 to 30 pixels, four times oversampled, slightly
rotated, sampled down, blurred, given noise and thresholded at a jittered level
(which thickens or thins its strokes), so that the samples look like scanned
pages rather than clean outlines.

Three sample kinds, as the engine sees them:
  symbol    the ink box of a symbol after the stave lines were erased: half of
            the samples are drawn over stave lines that are then taken out the
            way line removal does (a line pixel stays only where ink continues
            above or below the line), which nicks thin parts lying on a line;
  notehead  a scene around a notehead as the page holds it: stave or ledger
            lines at its stave position, a stem up or down, sometimes a
            second notehead of a chord or an accidental before it, with the
            notehead's left and right ink columns and centre row; the trainer
            cuts the notehead box from it itself;
  brace     a brace spanning two staves with a gap of 3 to 10 spaces, cut out
            as the brace stage cuts its region left of the staves' start.
A fourth set, notehead lookalikes (a notehead-sized box anywhere on an
accidental, rest, dot, digit, clef or mark, or on a bare stave), is drawn as
notehead scenes with class -1: the trainer never learns from them, it measures
how many of them the notehead prototypes would accept.

Output: one binary file of records, little-endian, each
    int32 kind (0 symbol, 1 notehead, 2 brace), int32 held out (0 or 1),
    int32 class, int32 space x1024, int32 width, int32 height,
    int32 x0, int32 x1, int32 row (noteheads; 0 otherwise),
    32 bytes glyph name (ASCII, zero padded),
    width x height bytes, rows top down, 1 for ink.
Held-out samples are drawn with their own random stream and never trained on.

    tools/render-glyph-samples.py OUT [--per-class N] [--held-out N] [--seed S]

Installs python3-fonttools, python3-pil, python3-numpy, lilypond-fonts and
fonts-urw-base35 with apt-get when they are missing (Debian, as root).
"""
import argparse
import glob
import multiprocessing
import os
import random
import struct
import subprocess
import sys

PACKAGES = ["python3-fonttools", "python3-pil", "python3-numpy", "lilypond-fonts", "fonts-urw-base35"]


def ensure_packages() -> None:
    missing = []
    for p in PACKAGES:
        status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", p], capture_output=True, text=True)
        if "install ok installed" not in status.stdout:
            missing.append(p)
    if missing:
        print("installing: " + " ".join(missing), file=sys.stderr)
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        subprocess.run(["apt-get", "update", "-qq"], check=True, env=env)
        subprocess.run(["apt-get", "install", "-y", "-q", "--no-install-recommends"] + missing, check=True, env=env)


ensure_packages()

import numpy as np  # noqa: E402
from fontTools.pens.boundsPen import BoundsPen  # noqa: E402
from fontTools.ttLib import TTFont  # noqa: E402
from PIL import Image, ImageDraw, ImageFilter, ImageFont  # noqa: E402


def find_font(pattern: str) -> str:
    found = sorted(glob.glob(pattern))
    if not found:
        sys.exit(f"font not found: {pattern}")
    return found[-1]


MUSIC_FONT = find_font("/usr/share/lilypond/*/fonts/otf/emmentaler-20.otf")
BRACE_FONT = find_font("/usr/share/lilypond/*/fonts/otf/emmentaler-brace.otf")
TEXT_FONT = find_font("/usr/share/fonts/opentype/urw-base35/C059-BdIta.otf")

UNITS_PER_SPACE = 250  # Emmentaler: 1000 units to the em, four spaces to the em
TEXT_EM_SPACES = 2.2   # C059 digits stand about 1.6 spaces high, as tuplet numbers do
OVERSAMPLE = 4
SMALLEST_SPACE, LARGEST_SPACE = 10.0, 30.0

# Symbol classes: type code -> glyph variants; a variant is (glyph names drawn
# side by side, scale). Codes and meanings are the engine's symbol type codes.
DYNAMICS = ["pppp", "ppp", "pp", "p", "mp", "mf", "f", "ff", "fff", "ffff", "fp", "sf", "fz", "sfz", "sffz",
            "sfp", "sfpp"]
DIGIT_NAMES = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"]
CHANGE_CLEF = 0.8  # a clef change inside a line is drawn smaller

SYMBOLS = {
    40: [(["rests.M1"], 1.0)],
    41: [(["rests.0"], 1.0)],
    42: [(["rests.1"], 1.0)],
    43: [(["rests.2"], 1.0)],
    44: [(["rests.3"], 1.0)],
    45: [(["rests.4"], 1.0)],
    46: [(["rests.5"], 1.0)],
    80: [(["clefs.G"], 1.0), (["clefs.G"], CHANGE_CLEF)],
    81: [(["clefs.F"], 1.0), (["clefs.F"], CHANGE_CLEF)],
    82: [(["clefs.C"], 1.0), (["clefs.C"], CHANGE_CLEF)],
    90: [(["accidentals.sharp"], 1.0)],
    91: [(["accidentals.flat"], 1.0)],
    92: [(["accidentals.natural"], 1.0)],
    93: [(["accidentals.doublesharp"], 1.0)],
    94: [(["accidentals.flatflat"], 1.0)],
    95: [(["accidentals.natural", "accidentals.sharp"], 1.0)],
    96: [(["accidentals.natural", "accidentals.flat"], 1.0)],
    100: [(["scripts.sforzato"], 1.0)],
    101: [(["scripts.staccato"], 1.0)],
    102: [(["scripts.umarcato"], 1.0)],
    103: [(["scripts.dmarcato"], 1.0)],
    104: [(["scripts.ustaccatissimo"], 1.0)],
    105: [(["scripts.dstaccatissimo"], 1.0)],
    106: [(["scripts.tenuto"], 1.0)],
    107: [(["scripts.ufermata"], 1.0)],
    108: [(["scripts.dfermata"], 1.0)],
    109: [(["scripts.upbow"], 1.0)],
    110: [(["scripts.downbow"], 1.0)],
    120: [(["scripts.trill"], 1.0)],
    121: [(["scripts.mordent"], 1.0)],
    122: [(["scripts.prall"], 1.0)],
    130: [(["scripts.coda"], 1.0), (["scripts.varcoda"], 1.0)],
    131: [(["scripts.segno"], 1.0), (["scripts.varsegno"], 1.0)],
    140: [(["dots.dot"], 1.0)],
    150: [(["dots.dot"], 1.0)],
    160: [(["pedal.Ped"], 1.0)],
    161: [(["pedal.*"], 1.0)],
    170: [(["scripts.trill"], 1.0)],
    171: [(["scripts.prall"], 1.0)],
    172: [(["scripts.mordent"], 1.0)],
    173: [(["scripts.turn"], 1.0)],
    174: [(["scripts.reverseturn"], 1.0)],
    490: [(["timesig.C44"], 1.0)],
    491: [(["timesig.C22"], 1.0)],
}
for n in range(1, 5):
    SYMBOLS[60 + n] = [([f"flags.u{n + 2}"], 1.0)]
    SYMBOLS[70 + n] = [([f"flags.d{n + 2}"], 1.0)]
    SYMBOLS[131 + n] = [([DIGIT_NAMES[n], "period"], 0.7)]  # volta numbers
for i, word in enumerate(DYNAMICS):
    SYMBOLS[300 + i] = [(list(word), 1.0)]
for n in range(2, 10):
    SYMBOLS[400 + n] = [([DIGIT_NAMES[n]], 1.0)]
SYMBOLS[412] = [(["one", "two"], 1.0)]
SYMBOLS[416] = [(["one", "six"], 1.0)]
TUPLET_NUMBERS = {350 + n: str(n) for n in range(2, 7)}

# Notehead types: 0 filled, 1 hollow, 2 semibreve, 4 grace.
NOTEHEADS = {0: ("noteheads.s2", 1.0, True), 1: ("noteheads.s1", 1.0, True), 2: ("noteheads.s0", 1.0, False),
             4: ("noteheads.s2", 0.7, True)}
LOOKALIKES = ["accidentals.sharp", "accidentals.flat", "accidentals.natural", "accidentals.flatflat", "rests.2",
              "rests.3", "rests.4", "dots.dot", "two", "three", "four", "timesig.C44", "scripts.staccato",
              "scripts.ufermata", "clefs.G", "clefs.F", "clefs.C", None]  # None: bare stave

BRACE_CLASS = 800
KIND_SYMBOL, KIND_NOTEHEAD, KIND_BRACE = 0, 1, 2


class Fonts:
    def __init__(self) -> None:
        self.codes = {}
        for path in (MUSIC_FONT, BRACE_FONT):
            cmap = TTFont(path).getBestCmap()
            self.codes[path] = {name: chr(code) for code, name in cmap.items()}
        brace = TTFont(BRACE_FONT)
        glyphs = brace.getGlyphSet()
        self.brace_heights = []  # (height in font units, glyph name)
        for name in brace.getGlyphOrder():
            if name.startswith("brace"):
                pen = BoundsPen(glyphs)
                glyphs[name].draw(pen)
                self.brace_heights.append((pen.bounds[3] - pen.bounds[1], name))
        self.cache = {}

    def text(self, path: str, names) -> str:
        if path == TEXT_FONT:
            return "".join(names)
        return "".join(self.codes[path][n] for n in names)

    def font(self, path: str, size: int):
        key = (path, size)
        if key not in self.cache:
            self.cache[key] = ImageFont.truetype(path, size)
        return self.cache[key]


class Degradation:
    """One random look of a scanned page."""

    def __init__(self, rng: random.Random, mild: bool = False) -> None:
        self.angle = rng.uniform(-2.5, 2.5)
        self.blur = rng.uniform(0.0, 0.5 if mild else 0.8)
        self.noise = rng.uniform(0.0, 0.06 if mild else 0.12)
        self.threshold = rng.uniform(0.38, 0.62)
        self.specks = rng.uniform(0.0, 0.002)
        self.seed = rng.randrange(1 << 30)


def to_grey(canvas: Image.Image, angle: float) -> np.ndarray:
    """Oversampled canvas (255 ink), rotated, sampled down to page pixels, 0 .. 1."""
    img = canvas.rotate(angle, resample=Image.BICUBIC, expand=True) if angle else canvas
    a = np.asarray(img, dtype=np.float32) / 255.0
    h, w = a.shape[0] // OVERSAMPLE, a.shape[1] // OVERSAMPLE
    return a[: h * OVERSAMPLE, : w * OVERSAMPLE].reshape(h, OVERSAMPLE, w, OVERSAMPLE).mean(axis=(1, 3))


def scan(a: np.ndarray, d: Degradation) -> np.ndarray:
    """Grey page pixels -> 1-bit ink, with blur, noise and a jittered threshold."""
    if d.blur > 0.05:
        a = np.asarray(Image.fromarray((np.clip(a, 0, 1) * 255).astype(np.uint8)).filter(
            ImageFilter.GaussianBlur(d.blur)), dtype=np.float32) / 255.0
    noise = np.random.default_rng(d.seed)
    a = a + noise.normal(0.0, d.noise, a.shape)
    return (a > d.threshold) ^ (noise.random(a.shape) < d.specks)


def finish(canvas: Image.Image, d: Degradation) -> np.ndarray:
    return scan(to_grey(canvas, d.angle), d)


def crop(ink: np.ndarray):
    rows = np.flatnonzero(ink.any(axis=1))
    cols = np.flatnonzero(ink.any(axis=0))
    if rows.size == 0:
        return None, 0, 0
    return ink[rows[0] : rows[-1] + 1, cols[0] : cols[-1] + 1], rows[0], cols[0]


def draw_glyphs(fonts: Fonts, path: str, names, em_px: float, margin: int):
    """An oversampled canvas with the glyph string, and the ink box on it."""
    font = fonts.font(path, max(4, int(round(em_px * OVERSAMPLE))))
    text = fonts.text(path, names)
    left, top, right, bottom = font.getbbox(text)
    canvas = Image.new("L", (right - left + 2 * margin, bottom - top + 2 * margin), 0)
    ImageDraw.Draw(canvas).text((margin - left, margin - top), text, font=font, fill=255)
    return canvas, (margin, margin, margin + right - left, margin + bottom - top)


def erase_stave_lines(ink: np.ndarray, tops, thickness: int) -> None:
    """Clears line rows except where ink continues just above or below the line."""
    h = ink.shape[0]
    for top in tops:
        bottom = top + thickness
        if top < 1 or bottom >= h:
            continue
        keep = ink[top - 1] | ink[bottom]
        ink[top:bottom, ~keep] = False


def symbol_sample(fonts: Fonts, rng: random.Random, code: int):
    space = rng.uniform(SMALLEST_SPACE, LARGEST_SPACE)
    if code in TUPLET_NUMBERS:
        path, names, scale, name = TEXT_FONT, [TUPLET_NUMBERS[code]], 1.0, "C059 " + TUPLET_NUMBERS[code]
        em = TEXT_EM_SPACES * space * rng.uniform(0.85, 1.15)
    else:
        names, scale = rng.choice(SYMBOLS[code])
        path, name = MUSIC_FONT, "+".join(names)
        em = 4 * space * scale * rng.uniform(0.92, 1.08)
    margin = int(2 * space * OVERSAMPLE)
    canvas, _ = draw_glyphs(fonts, path, names, em, margin)
    d = Degradation(rng)
    grey = to_grey(canvas, d.angle)
    # The symbol's own neighbourhood: what line removal leaves of the lines
    # outside it belongs to no symbol.
    own = np.flatnonzero(grey.max(axis=0) > 0.2)
    own_rows = np.flatnonzero(grey.max(axis=1) > 0.2)
    lines = []
    if rng.random() < 0.5:
        # Stave lines across the glyph at a random phase, added before the scan
        # look so that they blur into the glyph as on paper, then erased.
        thickness = max(1, int(round(space * rng.uniform(0.09, 0.17))))
        y = rng.uniform(0, space)
        while y + thickness < grey.shape[0]:
            lines.append(int(y))
            grey[int(y) : int(y) + thickness] = 1.0
            y += space
    ink = scan(grey, d)
    if lines:
        erase_stave_lines(ink, [t - 1 for t in lines], thickness + 2)
    keep = np.zeros_like(ink)
    keep[max(0, own_rows[0] - 2) : own_rows[-1] + 3, max(0, own[0] - 2) : own[-1] + 3] = True
    ink &= keep
    glyph, _, _ = crop(ink)
    return space, glyph, name


def notehead_scene(fonts: Fonts, rng: random.Random, glyph_name, scale: float, stem: bool, lookalike=False):
    """A stave scene around one notehead; returns space, ink, x0, x1, row. A
    lookalike scene puts a notehead-sized box anywhere on another glyph, as the
    candidate finder may."""
    space = rng.uniform(SMALLEST_SPACE, LARGEST_SPACE)
    k = OVERSAMPLE
    width, height = int(6 * space * k), int(7 * space * k)
    canvas = Image.new("L", (width, height), 0)
    draw = ImageDraw.Draw(canvas)
    cy = height / 2 + rng.uniform(-0.5, 0.5) * k
    cx = width / 2
    step = space * k / 2
    line = max(1.0, space * rng.uniform(0.06, 0.17) * k)

    def hline(y, x0, x1):
        draw.rectangle([int(x0), int(y - line / 2), int(x1), int(y + line / 2)], fill=255)

    # The notehead's stave position in half spaces, 0 the middle line; mostly
    # on the stave, else on or between ledger lines.
    position = rng.randint(-5, 5) if rng.random() < 0.7 else rng.choice([-1, 1]) * rng.randint(6, 9)
    for p in (-4, -2, 0, 2, 4):
        hline(cy + (p - position) * step, 0, width)
    for p in range(6, abs(position) + 1, 2):  # ledger lines out to the note
        y = cy + (p * (1 if position > 0 else -1) - position) * step
        hline(y, cx - 1.1 * space * k, cx + 1.1 * space * k)
    box = None
    if glyph_name:
        font = fonts.font(MUSIC_FONT, int(round(4 * space * scale * k * rng.uniform(0.94, 1.06))))
        text = fonts.text(MUSIC_FONT, [glyph_name])
        left, top, right, bottom = font.getbbox(text, anchor="ls")
        gx = cx - (right - left) / 2 - left
        draw.text((gx, cy), text, font=font, fill=255, anchor="ls")
        box = (gx + left, gx + right)
        if lookalike:
            half = space * rng.uniform(0.22, 0.7) * k
            centre = rng.uniform(box[0], box[1])
            box = (centre - half, centre + half)
            cy = rng.uniform(cy + top, cy + bottom)
        else:
            up = rng.random() < 0.5
            neighbour = rng.random()
            if neighbour < 0.15:  # a third above or below, in the same column
                draw.text((gx, cy + rng.choice([-2, 2]) * step), text, font=font, fill=255, anchor="ls")
            elif neighbour < 0.25:  # a second, on the other side of the stem
                shift = (right - left) * (1 if up else -1)
                draw.text((gx + shift, cy + (-1 if up else 1) * step), text, font=font, fill=255, anchor="ls")
            if rng.random() < 0.2:  # an accidental before it
                sign = fonts.text(MUSIC_FONT, [rng.choice(["accidentals.sharp", "accidentals.flat",
                                                           "accidentals.natural"])])
                sign_font = fonts.font(MUSIC_FONT, int(round(4 * space * k)))
                sl, _, sr, _ = sign_font.getbbox(sign, anchor="ls")
                ax = gx + left - rng.uniform(0.15, 0.4) * space * k - (sr - sl) - sl
                draw.text((ax, cy), sign, font=sign_font, fill=255, anchor="ls")
            if stem and rng.random() < 0.8:
                stem_w = space * rng.uniform(0.08, 0.16) * k
                length = space * rng.uniform(2.5, 3.5) * k
                if up:  # on the right edge
                    x = gx + right
                    draw.rectangle([int(x - stem_w), int(cy - length), int(x), int(cy)], fill=255)
                else:
                    x = gx + left
                    draw.rectangle([int(x), int(cy), int(x + stem_w), int(cy + length)], fill=255)
    else:
        half = space * rng.uniform(0.5, 0.7) * k
        box = (cx - half, cx + half)
    d = Degradation(rng, mild=True)
    d.angle = rng.uniform(-1.0, 1.0)  # a notehead's box is cut square to the page
    ink = finish(canvas, d)
    # Rotation grows the canvas; map the notehead's box the same way.
    grow_x = (ink.shape[1] * k - width) / 2
    grow_y = (ink.shape[0] * k - height) / 2
    # The candidate finder places the ends and the centre to within a pixel or
    # two: a few hundredths of a space.
    slack = max(1, int(round(0.07 * space)))
    x0 = int(round((box[0] + grow_x) / k)) + rng.randint(-slack, slack)
    x1 = int(round((box[1] + grow_x) / k)) - 1 + rng.randint(-slack, slack)
    row = int(round((cy + grow_y) / k)) + rng.randint(-slack, slack)
    return space, ink, x0, x1, row


def pct(space: float, percent: int) -> int:
    return max(1, int(round(space * percent / 100)))


def brace_region(ink: np.ndarray, space: float, g: int):
    """The brace region as the brace stage finds it left of staves that start
    at column g: rows from the first to the last row with ink in the search
    columns, columns from the tallest one out to where the ink stops, and never
    right of g less a quarter space (which cuts the brace's curled tips)."""
    x0, x1 = max(0, g - pct(space, 150)), g - pct(space, 50)
    rows = np.flatnonzero(ink[:, x0:x1].any(axis=1))
    if rows.size == 0:
        return None
    top, bottom = rows[0], rows[-1] + 1
    counts = ink[top:bottom, x0:x1].sum(axis=0)
    tallest = x0 + int(np.argmax(counts))
    has_ink = ink[top:bottom].any(axis=0)
    left = tallest
    while left - 1 > g - pct(space, 250) and left - 1 >= 0 and has_ink[left - 1]:
        left -= 1
    right = tallest + 1
    while right < min(ink.shape[1], g - pct(space, 25)) and has_ink[right]:
        right += 1
    return ink[top:bottom, left:right]


def brace_sample(fonts: Fonts, rng: random.Random):
    space = rng.uniform(SMALLEST_SPACE, LARGEST_SPACE)
    spaces_high = 8 + rng.uniform(3, 10)  # two five-line staves and the gap between them
    want_units = spaces_high * UNITS_PER_SPACE
    units, name = min(fonts.brace_heights, key=lambda b: abs(b[0] - want_units))
    em = spaces_high * space / units * 1000
    canvas, _ = draw_glyphs(fonts, BRACE_FONT, [name], em, int(space * OVERSAMPLE))
    d = Degradation(rng)
    d.angle = rng.uniform(-0.8, 0.8)
    ink = finish(canvas, d)
    # The staves start a little right of the brace's right tips.
    cols = np.flatnonzero(ink.any(axis=0))
    g = int(cols[-1] + 1 + rng.uniform(0.0, 0.4) * space) if cols.size else 0
    if g >= ink.shape[1]:
        ink = np.pad(ink, ((0, 0), (0, g - ink.shape[1] + 1)))
    return space, brace_region(ink, space, g), name


def record(kind, held_out, code, space, ink, name, x0=0, x1=0, row=0) -> bytes:
    h, w = ink.shape
    return struct.pack("<9i32s", kind, held_out, code, int(round(space * 1024)), w, h, x0, x1, row,
                       name.encode("ascii")[:31]) + ink.astype(np.uint8).tobytes()


_fonts = None


def render_job(job) -> bytes:
    """One job: `count` samples of one class and set, from their own random stream."""
    global _fonts
    if _fonts is None:
        _fonts = Fonts()
    what, held_out, code, count, seed = job
    rng = random.Random(f"{seed}-{held_out}-{what}-{code}")
    out = []
    while len(out) < count:
        if what == "symbol":
            space, glyph, name = symbol_sample(_fonts, rng, code)
            if glyph is not None and max(glyph.shape) < 500:
                out.append(record(KIND_SYMBOL, held_out, code, space, glyph, name))
        elif what == "notehead":
            glyph_name, scale, stem = NOTEHEADS[code]
            space, ink, x0, x1, row = notehead_scene(_fonts, rng, glyph_name, scale, stem)
            out.append(record(KIND_NOTEHEAD, held_out, code, space, ink, glyph_name, x0, x1, row))
        elif what == "lookalike":
            glyph_name = rng.choice(LOOKALIKES)
            space, ink, x0, x1, row = notehead_scene(_fonts, rng, glyph_name, 1.0, False, lookalike=True)
            out.append(record(KIND_NOTEHEAD, held_out, -1, space, ink, glyph_name or "stave", x0, x1, row))
        else:
            space, glyph, name = brace_sample(_fonts, rng)
            if glyph is not None and min(glyph.shape) > 0:
                out.append(record(KIND_BRACE, held_out, BRACE_CLASS, space, glyph, name))
    return b"".join(out)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--per-class", type=int, default=160, help="training samples per symbol class")
    parser.add_argument("--held-out", type=int, default=60, help="held-out samples per symbol class")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    jobs = []
    for held_out, n in ((0, args.per_class), (1, args.held_out)):
        jobs += [("symbol", held_out, code, n, args.seed) for code in sorted(list(SYMBOLS) + list(TUPLET_NUMBERS))]
        jobs += [("notehead", held_out, t, 3 * n, args.seed) for t in NOTEHEADS]
        jobs += [("lookalike", held_out, -1, 6 * n, args.seed), ("brace", held_out, BRACE_CLASS, 2 * n, args.seed)]
    with multiprocessing.Pool() as pool, open(args.out, "wb") as out:
        for data in pool.imap(render_job, jobs):  # in job order, so the file is the same on every run
            out.write(data)
    print(f"wrote {args.out}: {len(jobs)} jobs")


if __name__ == "__main__":
    main()
