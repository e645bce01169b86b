#!/usr/bin/python3
"""Writes the classifiers' sample folders: training samples and held-out samples.

The bitmaps come from real engraving, drawn with the helpers of
tools/render-glyph-samples.py (LilyPond's Emmentaler glyphs at a staff space of
10 to 30 pixels with a scanned look: rotation, blur, noise, a jittered
threshold, stave lines erased as line removal does), and cut from scores that
this tool writes and Debian's lilypond engraves ("ly-") and from scores that
musescore3 engraves in Emmentaler, Bravura and Gonville
(tools/render-musescore-samples.py, "ms3-"), each labelled from its SVG and
given the same scanned look. Each folder holds what
classifier_data reads (see tools/classifiers/README.md):

  8x8Types.txt, 8x16Types.txt   the type names and codes below
  XxX.txt                       zone samples: 8x16 big symbols, 8x8 keys and accidentals
  NotesXxX.txt                  shapes: noteheads (family 255) and marks (family 253)
  LRSymLists.txt                neighbour lists (one empty list a side)
  Symb8x8/, Symb8x16/           1-bit .bmp bitmaps, "font-..." or "ms3-..." by source

The held-out folder draws from other random streams and other scores and is
never trained on. Every stream is seeded, so a rerun writes the same bytes.

    tools/classifiers/make-samples.py TRAIN-FOLDER HELD-OUT-FOLDER [--seed S]
"""
import argparse
import multiprocessing
import os
import random
import re
import struct
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TOOLS)
render = __import__("render-glyph-samples")  # installs the shared packages when missing
musescore = __import__("render-musescore-samples")
np = render.np

# Zone samples, 8x16 (big symbols; codes are symbol codes below 128): name,
# code, the engine class whose glyphs and cut-outs are drawn, keywords. The
# first sample is the treble clef: its record also gives supplied clefs their
# descriptive header. YPOS 14: time digits (rows 4 and 8); 15: any row.
BIG_SYMBOLS = [
    ("TrebleClef", 0x51, 80, "YPOS:15"),
    ("BassClef", 0x57, 81, "YPOS:15"),
    ("AltoClef", 0x54, 82, "YPOS:15"),
    ("Rest32nd", 0x42, 46, "YPOS:15"),
    ("Rest16th", 0x43, 45, "YPOS:15"),
    ("RestEighth", 0x44, 44, "YPOS:15"),
    ("RestQuarter", 0x45, 43, "YPOS:15"),
    ("CutTime", 0x2B, 491, "YPOS:14"),
] + [(f"Digit{n}", 0x20 + n, 400 + n, "YPOS:14") for n in range(2, 10)]

# Zone samples, 8x8: keys first (the accidental pass reads from record 48, the
# seventh sample, on), then the accidentals attached to notes.
KEYS = [("KeyFlat", 0x10, 91, ""), ("KeySharp", 0x11, 90, "")]
ACCIDENTALS = [("Natural", 0x80, 92, ""), ("Sharp", 0x81, 90, ""), ("Flat", 0x82, 91, ""),
               ("DoubleSharp", 0x83, 93, "")]

# Shapes, family 253: attached marks by mark code, drawn from these glyphs.
MARKS = [("Fermata", 0x90, 107), ("Staccato", 0x95, 101), ("Staccatissimo", 0x96, 104), ("Accent", 0x98, 100),
         ("Marcato", 0x99, 102), ("Tenuto", 0x9B, 106), ("UpBow", 0x9C, 109), ("DownBow", 0x9D, 110)]
# Shapes, family 255: filled noteheads, type 1, in a space (PART 1-1:
# placement part 0, used for heads in spaces) and on a line (PART 2-1: part 1,
# used on lines), and hollow heads, type 2, which the notehead test never
# scores but which give training the other class it measures heads against.
# BLCK: the ink share the notehead test adjusts candidates to.
NOTEHEADS = [("Notehead", 0x01, "noteheads.s2"), ("HollowHead", 0x02, "noteheads.s1")]
NOTEHEAD_PARTS = [("space", "PART:1-1"), ("line", "PART:2-1")]
NOTEHEAD_BLCK = 70

# The 8x8 zone samples are the windows the key scan and the accidental pass
# read, cut around the sign placed on its note's step: the origin of the
# sign's Emmentaler glyph; engraved cut-outs of other fonts take that glyph's
# share of the ink box above the origin. The 8x16 samples stay whole glyphs
# (see tools/classifiers/README.md).
ORIGINS = {90: "accidentals.sharp", 91: "accidentals.flat", 92: "accidentals.natural",
           93: "accidentals.doublesharp"}

TRAIN_FONT = 6        # font samples a zone-sample class
TRAIN_SHAPES = 2      # font samples a shape class and part (16 shapes each)
TRAIN_LY_SHAPES = 2   # LilyPond cut-outs a shape class and part (64 shapes at most in all)
TRAIN_MS3 = 6         # engraved cut-outs a zone-sample class, from training scores
HELD_OUT_FONT = 30    # font samples a class in the held-out folder
SCORES = 24           # musescore3 scores; every fourth is held out
LY_SCORES = 24        # LilyPond scores; every fourth is held out
MAX_SIDE = 255        # the zone tables take boxes below 256 pixels


def write_bmp(path: str, ink) -> None:
    """1-bit BMP, index 1 black, rows bottom up."""
    h, w = ink.shape
    row_bytes = (w + 31) // 32 * 4
    rows = []
    for y in range(h - 1, -1, -1):
        bits = np.packbits(ink[y].astype(np.uint8))
        rows.append(bits.tobytes().ljust(row_bytes, b"\0"))
    pixels = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 62 + len(pixels), 0, 0, 62)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 1, 0, len(pixels), 2835, 2835, 2, 0)
    with open(path, "wb") as f:
        f.write(header + info + struct.pack("<II", 0xFFFFFF, 0) + pixels)


_fonts = None


def fonts():
    global _fonts
    if _fonts is None:
        _fonts = render.Fonts()
    return _fonts


def glyph_job(job):
    """`count` (ink, staff space) font glyphs of an engine class from their own random stream."""
    engine_code, count, stream = job
    rng = random.Random(stream)
    out = []
    while len(out) < count:
        space, glyph, _ = render.symbol_sample(fonts(), rng, engine_code)
        if glyph is not None and max(glyph.shape) <= MAX_SIDE and min(glyph.shape) >= 4:
            out.append((glyph, space))
    return out


def notehead_job(job):
    """Filled noteheads cut to their ink box, a stave line through the middle
    (on a line) or lines touching top and bottom (in a space), erased as line
    removal erases them."""
    glyph_name, on_line, count, stream = job
    rng = random.Random(stream)
    out = []
    while len(out) < count:
        space = rng.uniform(render.SMALLEST_SPACE, render.LARGEST_SPACE)
        margin = int(space * render.OVERSAMPLE)
        canvas, _ = render.draw_glyphs(fonts(), render.MUSIC_FONT, [glyph_name], 4 * space, margin)
        d = render.Degradation(rng, mild=True)
        grey = render.to_grey(canvas, d.angle)
        rows = np.flatnonzero(grey.max(axis=1) > 0.2)
        thickness = max(1, int(round(space * rng.uniform(0.09, 0.17))))
        middle = (rows[0] + rows[-1]) // 2
        tops = [middle - thickness // 2] if on_line else [rows[0] - thickness // 2, rows[-1] - thickness // 2]
        for t in tops:
            grey[max(0, t): t + thickness] = 1.0
        ink = render.scan(grey, d)
        render.erase_stave_lines(ink, [t - 1 for t in tops], thickness + 2)
        glyph, _, _ = render.crop(ink)
        if glyph is not None and min(glyph.shape) >= 4:
            out.append(glyph)
    return out


_origin_shares = {}


def origin_share(engine: int) -> float:
    """How far down its ink box the class's Emmentaler glyph has its origin (0 top, 1 bottom)."""
    if engine not in _origin_shares:
        font = fonts().font(render.MUSIC_FONT, 1000)
        _, top, _, bottom = font.getbbox(fonts().text(render.MUSIC_FONT, [ORIGINS[engine]]), anchor="ls")
        _origin_shares[engine] = -top / max(1, bottom - top)
    return _origin_shares[engine]


def cut_window(ink, top: int, left: int, height: int, width: int):
    """The window of the ink's frame, paper where it reaches outside the ink."""
    out = np.zeros((height, width), dtype=bool)
    h, w = ink.shape
    y0, y1, x0, x1 = max(top, 0), min(top + height, h), max(left, 0), min(left + width, w)
    if y1 > y0 and x1 > x0:
        out[y0 - top : y1 - top, x0 - left : x1 - left] = ink[y0:y1, x0:x1]
    return out


def draw_lines(window, ys, space: float, rng: random.Random) -> None:
    """Stave lines through the window at these rows (window frame): the key
    scan reads the page with its lines."""
    thickness = max(1, int(round(space * rng.uniform(0.09, 0.17))))
    for y in ys:
        a = int(round(y - thickness / 2))
        window[max(a, 0) : max(a + thickness, 0)] = True


def ink_columns(ink, top: int, height: int):
    cols = np.flatnonzero(ink[max(top, 0) : max(top + height, 0)].any(axis=0))
    return (int(cols[0]), int(cols[-1])) if cols.size else None


def key_windows(ink, space: float, engine: int, rng: random.Random):
    """The key scan's window: one space square (the space rounded), centred
    on the accidental's step, the left at the ink's left edge there, with the
    stave lines of a sign on a line or in a space."""
    n = max(2, int(round(space)))
    origin = origin_share(engine) * ink.shape[0]
    top = int(round(origin - n / 2))
    cols = ink_columns(ink, top, n)
    if cols is None:
        return []
    window = cut_window(ink, top, cols[0], n, n)
    phase = 0.0 if rng.random() < 0.5 else space / 2
    draw_lines(window, [origin - top + phase + k * space for k in (-1, 0, 1)], space, rng)
    return [window]


def accidental_windows(ink, space: float, engine: int):
    """The accidental pass's window, on the page without its lines: one
    space tall (rounded) centred on the note's step; as wide as the ink in
    the rows of the note's step plus and minus a step and a third of a space
    (at most a space); the right edge at that ink's right edge, where its
    search starts. A sign narrower than a space gets a second window a space
    wide: ink of other signs or notes beside it widens the pass's window."""
    a = max(2, int(space + 0.5))
    origin = origin_share(engine) * ink.shape[0]
    band = int(round(origin - space / 2 - a / 3))
    cols = ink_columns(ink, band, int(round(space + 2 * a / 3)))
    if cols is None:
        return []
    top, right = int(round(origin - a / 2)), cols[1]
    widths = sorted({min(cols[1] - cols[0] + 1, a), a})
    return [cut_window(ink, top, right - w + 1, a, w) for w in widths]


def zone_windows(size: str, engine: int, code: int, ink, space: float, rng: random.Random):
    """The bitmaps of one glyph: the whole glyph for the 8x16 set, the scan's
    windows for the 8x8 set."""
    if size == "8x16":
        return [ink]
    if code in (0x10, 0x11):
        return key_windows(ink, space, engine, rng)
    return accidental_windows(ink, space, engine)


def read_records(data: bytes):
    """The sample records of tools/render-glyph-samples.py."""
    at = 0
    while at < len(data):
        kind, held_out, code, space, w, h, x0, x1, row, name = struct.unpack_from("<9i32s", data, at)
        at += 68
        ink = np.frombuffer(data, dtype=np.uint8, count=w * h, offset=at).reshape(h, w).astype(bool)
        at += w * h
        yield kind, held_out, code, space / 1024.0, ink


def engraved_cutouts(seed: int):
    """{engine code: [(held out, ink, staff space)]} from musescore3's scores."""
    with multiprocessing.Pool(4) as pool:
        results = pool.map(musescore.score_job, [(i, seed) for i in range(SCORES)])
    found = {}
    for data in results:
        for kind, held_out, code, space, ink in read_records(data):
            if kind == render.KIND_SYMBOL and max(ink.shape) <= MAX_SIDE and min(ink.shape) >= 4:
                found.setdefault(code, []).append((held_out, ink, space))
    return found


# LilyPond scores: one script on every note, explicit accidentals (the
# "forget" style prints only what is written), rests of four lengths, one clef.
LY_SCRIPTS = {107: "\\fermata", 101: "-.", 104: "-!", 100: "->", 102: "-^", 106: "--", 109: "\\upbow",
              110: "\\downbow"}
LY_ACCIDENTALS = {"is": 90, "es": 91, "isis": 93, "!": 92}
LY_RESTS = {"32": 46, "16": 45, "8": 44, "4": 43}
LY_CLEFS = {"treble": (80, "e'"), "bass": (81, "g,"), "alto": (82, "f")}  # engine code, bottom line
LY_STEPS = "cdefgab"
LY_GROBS = ["Script", "Accidental", "Rest", "NoteHead", "Clef"]
LY_OCTAVES = {-2: ",,", -1: ",", 0: "", 1: "'", 2: "''", 3: "'" * 3}


def ly_pitch_steps(pitch: str) -> int:
    """Diatonic steps of a LilyPond pitch (absolute mode) from the c below middle c."""
    return LY_STEPS.index(pitch[0]) + 7 * (pitch.count("'") - pitch.count(","))


def make_ly_score(rng: random.Random):
    clef = rng.choice(sorted(LY_CLEFS))
    engine_clef, bottom = LY_CLEFS[clef]
    base = ly_pitch_steps(bottom)
    events, labels = [], {"Script": [], "Accidental": [], "Rest": [], "NoteHead": [], "Clef": [engine_clef]}
    for _ in range(10):
        if rng.random() < 0.25:
            length = rng.choice(sorted(LY_RESTS))
            events.append(f"r{length}")
            labels["Rest"].append(LY_RESTS[length])
            continue
        position = rng.randrange(0, 9)  # bottom line to top line
        steps = base + position
        name = LY_STEPS[steps % 7] + LY_OCTAVES[steps // 7]
        accidental = rng.choice(["", "", "is", "es", "isis", "!"])
        pitch = name[0] + (accidental if accidental != "!" else "") + name[1:] + ("!" if accidental == "!" else "")
        if accidental:
            labels["Accidental"].append(LY_ACCIDENTALS[accidental])
        script = rng.choice(sorted(LY_SCRIPTS))
        labels["Script"].append(script)
        labels["NoteHead"].append(position % 2 == 0)  # on a line
        events.append(f"{pitch}4{LY_SCRIPTS[script]}")
    overrides = "\n".join(f"  \\override {g}.output-attributes = #'((class . \"{g}\"))" for g in LY_GROBS)
    text = ('\\version "2.24.0"\n\\paper { indent = 0 }\n\\layout { \\context { \\Score\n' + overrides +
            "\n} }\n{ \\accidentalStyle forget \\cadenzaOn \\clef " + clef + " " + " ".join(events) + " }\n")
    return text, labels


NUMBER_RE = r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?"


def bezier(p0, ctrl, t):
    if len(ctrl) == 3:
        a, b, e = ctrl
        return tuple((1 - t) ** 3 * p0[k] + 3 * (1 - t) ** 2 * t * a[k] + 3 * (1 - t) * t * t * b[k] + t ** 3 * e[k]
                     for k in (0, 1))
    a, e = ctrl
    return tuple((1 - t) ** 2 * p0[k] + 2 * (1 - t) * t * a[k] + t * t * e[k] for k in (0, 1))


def svg_path_contours(d: str, sx: float, sy: float, tx: float, ty: float):
    """Outline contours of an SVG path (M L H V C S Q Z, absolute or relative),
    curves flattened, in page units."""
    tokens = re.findall(r"[MLHVCSQZmlhvcsqz]|" + NUMBER_RE, d)
    contours, points = [], []
    x = y = 0.0
    last_ctrl = None
    i, cmd = 0, "M"
    while i < len(tokens):
        if tokens[i].isalpha():
            cmd = tokens[i]
            i += 1
            if cmd in "Zz":
                if points:
                    contours.append(points)
                points, last_ctrl = [], None
                continue
        c = cmd.upper()
        need = {"M": 2, "L": 2, "H": 1, "V": 1, "C": 6, "S": 4, "Q": 4}[c]
        nums = [float(v) for v in tokens[i:i + need]]
        i += need
        ox, oy = (x, y) if cmd.islower() else (0.0, 0.0)
        if c in "ML":
            if c == "M":
                if points:
                    contours.append(points)
                points = []
                cmd = "l" if cmd.islower() else "L"
            x, y = ox + nums[0], oy + nums[1]
            points.append((x, y))
            last_ctrl = None
        elif c == "H":
            x = ox + nums[0]
            points.append((x, y))
        elif c == "V":
            y = oy + nums[0]
            points.append((x, y))
        else:
            if c == "S":
                first = (2 * x - last_ctrl[0], 2 * y - last_ctrl[1]) if last_ctrl else (x, y)
                ctrl = [first, (ox + nums[0], oy + nums[1]), (ox + nums[2], oy + nums[3])]
            else:
                ctrl = [(ox + nums[j], oy + nums[j + 1]) for j in range(0, need, 2)]
            p0 = (x, y)
            points += [bezier(p0, ctrl, t) for t in np.linspace(0.125, 1.0, 8)]
            last_ctrl = ctrl[-2]
            x, y = ctrl[-1]
    if points:
        contours.append(points)
    return [[(px * sx + tx, py * sy + ty) for px, py in c] for c in contours]


def read_ly_svg(text: str):
    """{grob class: [Element]} of the labelled glyphs, in the order of x."""
    found = {}
    pattern = (r'<g class="(\w+)">\s*<g transform="translate\((%s), (%s)\)">\s*'
               r'<path transform="scale\((%s), (%s)\)" d="([^"]*)"' % ((NUMBER_RE,) * 4))
    for m in re.finditer(pattern, text):
        cls, tx, ty, sx, sy, d = m.groups()
        contours = svg_path_contours(d, float(sx), float(sy), float(tx), float(ty))
        if contours and contours[0]:
            found.setdefault(cls, []).append(musescore.Element(cls, contours, 0.0, True))
    for elements in found.values():
        elements.sort(key=lambda e: e.box[0])
    return found


def ly_cutout(e, space: float, rng: random.Random):
    """The element alone at this staff space (one SVG unit), scanned."""
    box = (e.box[0] - 1, e.box[1] - 1, e.box[2] + 1, e.box[3] + 1)
    canvas = musescore.rasterise([e], box, space)
    glyph, _, _ = render.crop(render.finish(canvas, render.Degradation(rng)))
    return glyph


def ly_score_job(job):
    """[(held out, what, label, ink, staff space)] of one LilyPond score; what is "zone"
    with an engine code, "mark" with an engine script code, "head" with True
    for a head on a line."""
    index, seed = job
    rng = random.Random(f"{seed}-lilypond-{index}")
    held_out = index % 4 == 3
    text, labels = make_ly_score(rng)
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "s.ly"), "w") as f:
            f.write(text)
        subprocess.run(["lilypond", "-dbackend=svg", "-dno-point-and-click", "-o", "s", "s.ly"], cwd=work,
                       capture_output=True, timeout=120, check=True)
        with open(os.path.join(work, "s.svg")) as f:
            svg = f.read()
    found = read_ly_svg(svg)
    out = []
    for cls in LY_GROBS:
        elements, wanted = found.get(cls, []), labels[cls]
        if len(elements) != len(wanted):
            continue  # not drawn as written: the class is skipped for this score
        for e, label in zip(elements, wanted):
            space = rng.uniform(render.SMALLEST_SPACE, render.LARGEST_SPACE)
            glyph = ly_cutout(e, space, rng)
            if glyph is None or max(glyph.shape) > MAX_SIDE or min(glyph.shape) < 4:
                continue
            what = "mark" if cls == "Script" else "head" if cls == "NoteHead" else "zone"
            out.append((held_out, what, label, glyph, space))
    return out


def lilypond_cutouts(seed: int):
    """{(what, label): [(held out, ink, staff space)]} from LilyPond's scores."""
    with multiprocessing.Pool(4) as pool:
        results = pool.map(ly_score_job, [(i, seed) for i in range(LY_SCORES)])
    found = {}
    for samples in results:
        for held_out, what, label, ink, space in samples:
            found.setdefault((what, label), []).append((held_out, ink, space))
    return found


def write_types(folder: str) -> None:
    with open(os.path.join(folder, "8x8Types.txt"), "w") as f:
        for name, code, *_ in KEYS + ACCIDENTALS + MARKS:
            f.write(f"{code:02X} {name}\n")
        for name, code, _ in NOTEHEADS:
            f.write(f"{code:02X} {name}\n")
        f.write("<\n")
    with open(os.path.join(folder, "8x16Types.txt"), "w") as f:
        for name, code, *_ in BIG_SYMBOLS:
            f.write(f"{code:02X} {name}\n")
        f.write("<\n")
    with open(os.path.join(folder, "LRSymLists.txt"), "w") as f:
        f.write("Neighbour lists: none of the samples names one.\n> left\nL01 <\n> right\nR01 <\n>\n")


EMPTY_SETS = "> 16x32\nX\n|\n> 8x32\nX\n|\n> 16x16\nX\n|\n"


def make_folder(folder: str, held_out: bool, seed: int, engraved, lily) -> None:
    for sub in ("Symb8x8", "Symb8x16"):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
    write_types(folder)
    part = "held" if held_out else "train"
    font_count = HELD_OUT_FONT if held_out else TRAIN_FONT
    shape_count = HELD_OUT_FONT if held_out else TRAIN_SHAPES
    zone_classes = [("8x16", c) for c in BIG_SYMBOLS] + [("8x8", c) for c in KEYS + ACCIDENTALS]
    jobs = [(c[2], font_count, f"{seed}-{part}-{size}-{c[0]}") for size, c in zone_classes]
    jobs += [(m[2], shape_count, f"{seed}-{part}-mark-{m[0]}") for m in MARKS]
    with multiprocessing.Pool(4) as pool:
        glyphs = pool.map(glyph_job, jobs)
        head_kinds = [(h, p) for h in NOTEHEADS for p in NOTEHEAD_PARTS]
        heads = pool.map(notehead_job, [(h[2], p[0] == "line", shape_count, f"{seed}-{part}-{h[0]}-{p[0]}")
                                        for h, p in head_kinds])
    lines = {"8x16": [], "8x8": []}
    for (size, (name, code, engine, keywords)), samples in zip(zone_classes, glyphs):
        bitmaps = []
        sources = [("font", samples)]
        for source, cutouts in (("ms3", engraved.get(engine, [])), ("ly", lily.get(("zone", engine), []))):
            cut = [(ink, space) for h, ink, space in cutouts if h == held_out]
            sources.append((source, cut if held_out else cut[:TRAIN_MS3]))
        for source, glyph_list in sources:
            for i, (ink, space) in enumerate(glyph_list):
                rng = random.Random(f"{seed}-{part}-{source}-{name}-{i}")
                for j, window in enumerate(zone_windows(size, engine, code, ink, space, rng)):
                    if window.sum() < 4:
                        continue
                    b = f"{source}-{name}-{i}-{j}"
                    write_bmp(os.path.join(folder, "Symb" + size, b + ".bmp"), window)
                    bitmaps.append(b)
        lines[size] += [f"{b} {name} {keywords}".rstrip() for b in bitmaps]
    with open(os.path.join(folder, "XxX.txt"), "w") as f:
        f.write("Zone samples, written by tools/classifiers/make-samples.py\n" + EMPTY_SETS)
        f.write("> 8x16 big symbols\n" + "\n".join(lines["8x16"]) + "\n|\n")
        f.write("> 8x8 keys, then accidentals\n" + "\n".join(lines["8x8"]) + "\n|\n")
    notes = []
    def engraved_shapes(key):
        cut = [ink for h, ink, _ in lily.get(key, []) if h == held_out]
        return cut if held_out else cut[:TRAIN_LY_SHAPES]

    def add_shapes(name, type_name, samples, keywords):
        for i, (source, ink) in enumerate(samples):
            b = f"{source}-{name}-{i}"
            write_bmp(os.path.join(folder, "Symb8x8", b + ".bmp"), ink)
            notes.append(f"{b} {type_name} {keywords}")

    for (name, code, engine), samples in zip(MARKS, glyphs[len(zone_classes):]):
        add_shapes(name, name, [("font", ink) for ink, _ in samples] +
                   [("ly", ink) for ink in engraved_shapes(("mark", engine))], "TYPF:253")
    for ((name, code, _), (p, keyword)), samples in zip(head_kinds, heads):
        lily_heads = engraved_shapes(("head", p == "line")) if code == 0x01 else []
        add_shapes(name + p, name, [("font", ink) for ink in samples] + [("ly", ink) for ink in lily_heads],
                   f"TYPF:255 {keyword} BLCK:{NOTEHEAD_BLCK}")
    with open(os.path.join(folder, "NotesXxX.txt"), "w") as f:
        f.write("Shape samples, written by tools/classifiers/make-samples.py\n" + EMPTY_SETS)
        f.write("> 8x16\nX\n|\n> 8x8 marks and noteheads\n" + "\n".join(notes) + "\n|\n")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("train")
    parser.add_argument("held_out")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    musescore.ensure_musescore()
    engraved = engraved_cutouts(args.seed)
    lily = lilypond_cutouts(args.seed)
    make_folder(args.train, False, args.seed, engraved, lily)
    make_folder(args.held_out, True, args.seed, engraved, lily)
    print(f"wrote {args.train} and {args.held_out}")


if __name__ == "__main__":
    main()
