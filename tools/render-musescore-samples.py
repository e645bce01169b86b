#!/usr/bin/python3
"""Renders labelled glyph samples from scores that Debian's MuseScore 3 engraves.

Adds engraving variety to tools/render-glyph-samples.py: random one-stave
scores are written as MusicXML, engraved by musescore3 in each of its music
fonts (Emmentaler, Bravura, Gonville) and exported as SVG, whose elements name
what they are (class="Note", "Rest", "Hook", "Accidental", "Clef", "TimeSig",
"KeySig", "Dynamic"). Each element is matched with the score event it draws
(in order along the stave), its outline is filled at a staff space of 10 to 30
pixels and given the same scanned look as the font samples. Noteheads are
drawn with everything around them (stave and ledger lines, stems,
neighbouring notes and accidentals), the other symbols alone, as line removal
leaves them.

Writes the sample records of tools/render-glyph-samples.py (see there); every
fourth score is held out, and every notehead: the notehead prototypes are
trained on the font samples only (see tools/train/README.md), these measure
them on other engraving. Installs musescore3 with apt-get when it is
missing (and, through tools/render-glyph-samples.py, the packages that script
needs). No display is needed: MuseScore runs on Qt's offscreen platform.

    tools/render-musescore-samples.py OUT [--scores N] [--seed S]
"""
import argparse
import multiprocessing
import os
import random
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache files beside the scripts
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
render = __import__("render-glyph-samples")  # installs the shared packages when missing
np, Image, ImageDraw = render.np, render.Image, render.ImageDraw


def ensure_musescore() -> None:
    status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "musescore3"], capture_output=True, text=True)
    if "install ok installed" not in status.stdout:
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        subprocess.run(["apt-get", "update", "-qq"], check=True, env=env)
        subprocess.run(["apt-get", "install", "-y", "-q", "--no-install-recommends", "musescore3"], check=True,
                       env=env)


FONTS = ["Emmentaler", "Bravura", "Gonville"]
SVG_SPACE = 25.0  # MuseScore's SVG units per staff space at its default staff size
OVERSAMPLE = render.OVERSAMPLE

# Score vocabulary: (MusicXML type, divisions at 16 per quarter, flags).
DURATIONS = [("whole", 64, 0), ("half", 32, 0), ("quarter", 16, 0), ("eighth", 8, 1), ("16th", 4, 2),
             ("32nd", 2, 3), ("64th", 1, 4)]
REST_CODES = {"whole": 41, "half": 42, "quarter": 43, "eighth": 44, "16th": 45, "32nd": 46}
ACCIDENTALS = {"sharp": (1, 90), "flat": (-1, 91), "natural": (0, 92), "double-sharp": (2, 93),
               "flat-flat": (-2, 94)}
CLEFS = [("G", 2, 80, 4), ("F", 4, 81, 3), ("C", 3, 82, 4)]  # sign, line, code, octave of the middle
TIMES = [(2, 4), (3, 4), (4, 4), (6, 8), (12, 8), (2, 2), (3, 8), (9, 8), (5, 4), (7, 8)]
DIGIT_CODES = {n: 400 + n for n in (2, 3, 4, 5, 6, 7, 8, 9, 12, 16)}
DYNAMICS = ["pppp", "ppp", "pp", "p", "mp", "mf", "f", "ff", "fff", "ffff", "fp", "sf", "fz", "sfz", "sffz",
            "sfp", "sfpp"]
STEPS = "CDEFGAB"


def make_score(rng: random.Random):
    """A random one-stave score; returns its MusicXML and the labels of its
    notes, rests, accidentals and dynamics in stave order."""
    sign, line, clef_code, octave = rng.choice(CLEFS)
    beats, beat_type = rng.choice(TIMES)
    common = (beats, beat_type) in ((4, 4), (2, 2)) and rng.random() < 0.5
    fifths = rng.randint(-5, 5)
    measure_len = beats * 64 // beat_type
    notes, rests, accidentals, dynamics = [], [], [], []
    xml = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<score-partwise version="3.1"><part-list><score-part id="P1"><part-name></part-name>'
           '<score-instrument id="P1-I1"><instrument-name>Piano</instrument-name></score-instrument>'
           '</score-part></part-list><part id="P1">']
    for m in range(rng.randint(12, 20)):
        xml.append(f'<measure number="{m + 1}">')
        if m == 0:
            symbol = (' symbol="common"' if beats == 4 else ' symbol="cut"') if common else ""
            xml.append(f"<attributes><divisions>16</divisions><key><fifths>{fifths}</fifths></key>"
                       f"<time{symbol}><beats>{beats}</beats><beat-type>{beat_type}</beat-type></time>"
                       f"<clef><sign>{sign}</sign><line>{line}</line></clef></attributes>")
        if rng.random() < 0.3:
            word = rng.choice(DYNAMICS)
            dynamics.append(300 + DYNAMICS.index(word))
            xml.append(f'<direction placement="below"><direction-type><dynamics><{word}/></dynamics>'
                       f"</direction-type></direction>")
        left = measure_len
        in_bar = {}
        while left > 0:
            fits = [d for d in DURATIONS if d[1] <= left]
            name, length, flags = rng.choice(fits)
            left -= length
            if rng.random() < 0.25 and name in REST_CODES:
                rests.append(REST_CODES[name])
                xml.append(f"<note><rest/><duration>{length}</duration><type>{name}</type></note>")
                continue
            if rng.random() < 0.08:  # a grace note before it
                step = rng.randrange(7)
                alter = in_bar.get((step, octave + 1), key_alter(fifths, step))
                alter_xml = f"<alter>{alter}</alter>" if alter else ""
                notes.append(("grace", 4, 0))
                xml.append(f"<note><grace/><pitch><step>{STEPS[step]}</step>{alter_xml}<octave>{octave + 1}</octave>"
                           f"</pitch><type>quarter</type><stem>up</stem></note>")
            step, oct_ = rng.randrange(7), octave + rng.choice([0, 0, 1, -1]) + (1 if sign == "G" else 0)
            # The pitch follows the key and the accidentals earlier in the bar,
            # so that MuseScore draws exactly the accidentals written here.
            current = in_bar.get((step, oct_), key_alter(fifths, step))
            acc = ""
            if rng.random() < 0.3:
                word = rng.choice([w for w, (alter, _) in ACCIDENTALS.items() if alter != current])
                current, code = ACCIDENTALS[word]
                in_bar[(step, oct_)] = current
                accidentals.append(code)
                acc = f"<accidental>{word}</accidental>"
            alter_xml = f"<alter>{current}</alter>" if current else ""
            head = 2 if name == "whole" else 1 if name == "half" else 0
            notes.append((name, head, flags))
            xml.append(f"<note><pitch><step>{STEPS[step]}</step>{alter_xml}<octave>{oct_}</octave></pitch>"
                       f"<duration>{length}</duration><type>{name}</type>{acc}</note>")
        xml.append("</measure>")
    xml.append("</part></score-partwise>")
    labels = {"Note": notes, "Rest": rests, "Accidental": accidentals, "Dynamic": dynamics,
              "clef": clef_code, "fifths": fifths, "time": None if common else (beats, beat_type),
              "common": 490 if common and beats == 4 else 491 if common else None}
    return "\n".join(xml), labels


def key_alter(fifths: int, step: int) -> int:
    sharps, flats = [3, 0, 4, 1, 5, 2, 6], [6, 2, 5, 1, 4, 0, 3]  # F C G D A E B, and back
    if fifths > 0:
        return 1 if step in sharps[:fifths] else 0
    return -1 if step in flats[: -fifths] else 0


NUMBER = r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?"


def parse_path(d: str):
    """SVG path data -> list of contours, each a list of (x, y); curves flattened."""
    contours, points = [], []
    x = y = 0.0
    tokens = re.findall(r"[MLCQZHVmlcqzhv]|" + NUMBER, d)
    i, cmd = 0, "M"
    while i < len(tokens):
        if re.match(r"[A-Za-z]", tokens[i]):
            cmd = tokens[i]
            i += 1
            if cmd in "Zz":
                if points:
                    contours.append(points)
                points = []
                continue
        nums = []
        need = {"M": 2, "L": 2, "C": 6, "Q": 4, "H": 1, "V": 1}[cmd.upper()]
        while len(nums) < need:
            nums.append(float(tokens[i]))
            i += 1
        rel = cmd.islower()
        ox, oy = (x, y) if rel else (0.0, 0.0)
        c = cmd.upper()
        if c == "M":
            if points:
                contours.append(points)
            x, y = ox + nums[0], oy + nums[1]
            points = [(x, y)]
            cmd = "l" if rel else "L"
        elif c == "L":
            x, y = ox + nums[0], oy + nums[1]
            points.append((x, y))
        elif c == "H":
            x = ox + nums[0]
            points.append((x, y))
        elif c == "V":
            y = oy + nums[0]
            points.append((x, y))
        else:
            ctrl = [(ox + nums[j], oy + nums[j + 1]) for j in range(0, need, 2)]
            p0 = (x, y)
            for t in np.linspace(0.125, 1.0, 8):
                if c == "C":
                    a, b, e = ctrl
                    px = (1 - t) ** 3 * p0[0] + 3 * (1 - t) ** 2 * t * a[0] + 3 * (1 - t) * t * t * b[0] + t ** 3 * e[0]
                    py = (1 - t) ** 3 * p0[1] + 3 * (1 - t) ** 2 * t * a[1] + 3 * (1 - t) * t * t * b[1] + t ** 3 * e[1]
                else:
                    a, e = ctrl
                    px = (1 - t) ** 2 * p0[0] + 2 * (1 - t) * t * a[0] + t * t * e[0]
                    py = (1 - t) ** 2 * p0[1] + 2 * (1 - t) * t * a[1] + t * t * e[1]
                points.append((px, py))
            x, y = ctrl[-1]
    if points:
        contours.append(points)
    return contours


class Element:
    def __init__(self, cls: str, contours, stroke: float, filled: bool):
        self.cls, self.contours, self.stroke, self.filled = cls, contours, stroke, filled
        xs = [p[0] for c in contours for p in c]
        ys = [p[1] for c in contours for p in c]
        h = stroke / 2
        self.box = (min(xs) - h, min(ys) - h, max(xs) + h, max(ys) + h)


def read_svg(text: str):
    elements = []
    for m in re.finditer(r'<(path|polyline) class="(\w+)"([^>]*)/?>', text):
        tag, cls, attrs = m.groups()
        a = dict(re.findall(r'([\w-]+)="([^"]*)"', attrs))
        if tag == "path":
            contours = parse_path(a.get("d", ""))
            filled = a.get("fill", "#000000") != "none"
        else:
            nums = [float(v) for v in re.findall(NUMBER, a.get("points", ""))]
            contours = [list(zip(nums[0::2], nums[1::2]))]
            filled = False
        m = re.match(r"matrix\((%s),(%s),(%s),(%s),(%s),(%s)\)" % ((NUMBER,) * 6), a.get("transform", ""))
        if m:  # grace notes and other scaled glyphs
            ta, tb, tc, td, te, tf = (float(v) for v in m.groups())
            contours = [[(ta * x + tc * y + te, tb * x + td * y + tf) for x, y in c] for c in contours]
        elif "transform" in a:
            continue
        if contours and contours[0]:
            elements.append(Element(cls, contours, float(a.get("stroke-width", "0")), filled))
    return elements


def rasterise(elements, box, scale: float) -> np.ndarray:
    """Grey 0 .. 1 of the elements over box (SVG units), page pixels of `scale`."""
    k = scale * OVERSAMPLE
    x0, y0, x1, y1 = box
    w, h = int((x1 - x0) * k) + 1, int((y1 - y0) * k) + 1
    acc = np.zeros((h, w), dtype=bool)
    for e in elements:
        if e.box[2] < x0 or e.box[0] > x1 or e.box[3] < y0 or e.box[1] > y1:
            continue
        if e.filled:
            for contour in e.contours:  # even-odd: holes are contours of their own
                if len(contour) < 3:
                    continue
                mask = Image.new("1", (w, h), 0)
                ImageDraw.Draw(mask).polygon([((px - x0) * k, (py - y0) * k) for px, py in contour], fill=1)
                acc ^= np.asarray(mask, dtype=bool)
        else:
            line = Image.new("1", (w, h), 0)
            pts = [((px - x0) * k, (py - y0) * k) for px, py in e.contours[0]]
            ImageDraw.Draw(line).line(pts, fill=1, width=max(1, int(round(e.stroke * k))))
            acc |= np.asarray(line, dtype=bool)
    canvas = Image.fromarray(acc.astype(np.uint8) * 255)
    return canvas


def staves_of(elements):
    """Stave bands (top, bottom) from the stave lines, top to bottom."""
    rows = sorted({round(e.box[1] + e.stroke / 2, 1) for e in elements if e.cls == "StaffLines"})
    bands = []
    for r in rows:
        if bands and r - bands[-1][1] < SVG_SPACE * 1.5:
            bands[-1][1] = r
        else:
            bands.append([r, r])
    return bands


def stave_order(elements, cls: str, bands):
    """The elements of a class in reading order: stave by stave, left to right."""
    def key(e):
        cy = (e.box[1] + e.box[3]) / 2
        stave = min(range(len(bands)), key=lambda i: abs(cy - (bands[i][0] + bands[i][1]) / 2)) if bands else 0
        return (stave, e.box[0])
    return sorted((e for e in elements if e.cls == cls), key=key)


def symbol_record(e, code, space, rng, held_out, name):
    scale = space / SVG_SPACE
    pad = SVG_SPACE
    box = (e.box[0] - pad, e.box[1] - pad, e.box[2] + pad, e.box[3] + pad)
    canvas = rasterise([e], box, scale)
    d = render.Degradation(rng)
    glyph, _, _ = render.crop(render.finish(canvas, d))
    if glyph is None or max(glyph.shape) >= 500:
        return None
    return render.record(render.KIND_SYMBOL, held_out, code, space, glyph, name)


def notehead_record(elements, e, head, space, rng, held_out, name):
    scale = space / SVG_SPACE
    cx, cy = (e.box[0] + e.box[2]) / 2, (e.box[1] + e.box[3]) / 2
    box = (cx - 3 * SVG_SPACE, cy - 3.5 * SVG_SPACE, cx + 3 * SVG_SPACE, cy + 3.5 * SVG_SPACE)
    canvas = rasterise(elements, box, scale)
    d = render.Degradation(rng, mild=True)
    d.angle = 0.0  # the box is cut square to the page; the page is not turned here
    ink = render.finish(canvas, d)
    slack = max(1, int(round(0.07 * space)))
    x0 = int(round((e.box[0] - box[0]) * scale)) + rng.randint(-slack, slack)
    x1 = int(round((e.box[2] - box[0]) * scale)) - 1 + rng.randint(-slack, slack)
    row = int(round((cy - box[1]) * scale)) + rng.randint(-slack, slack)
    return render.record(render.KIND_NOTEHEAD, held_out, head, space, ink, name, x0, x1, row)


def score_job(job) -> bytes:
    index, seed = job
    rng = random.Random(f"{seed}-musescore-{index}")
    font = FONTS[index % len(FONTS)]
    held_out = 1 if index % 4 == 3 else 0
    xml, labels = make_score(rng)
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        with open(os.path.join(work, "s.xml"), "w") as f:
            f.write(xml)
        run = lambda *a: subprocess.run(["mscore3", *a], cwd=work, env=env, capture_output=True, timeout=120)
        run("-o", "s.mscx", "s.xml")
        mscx = open(os.path.join(work, "s.mscx")).read()
        mscx = mscx.replace("<Chord>", "<Chord>\n<BeamMode>no</BeamMode>")  # flags, not beams
        mscx = mscx.replace("<Style>", f"<Style>\n<musicalSymbolFont>{font}</musicalSymbolFont>\n"
                            f"<musicalTextFont>{font} Text</musicalTextFont>", 1)
        with open(os.path.join(work, "s.mscx"), "w") as f:
            f.write(mscx)
        run("-o", "s.svg", "s.mscx")
        pages = sorted(p for p in os.listdir(work) if p.endswith(".svg"))
        elements = []
        for p in pages:  # one score of up to a few pages, read as one long page
            offset = len(elements) and max(e.box[3] for e in elements) + 10 * SVG_SPACE
            for e in read_svg(open(os.path.join(work, p)).read()):
                e.contours = [[(x, y + offset) for x, y in c] for c in e.contours]
                e.box = (e.box[0], e.box[1] + offset, e.box[2], e.box[3] + offset)
                elements.append(e)
    bands = staves_of(elements)
    out = []
    tag = f"ms3 {font} "

    def space_now():
        return rng.uniform(render.SMALLEST_SPACE, render.LARGEST_SPACE)

    notes = stave_order(elements, "Note", bands)
    if len(notes) == len(labels["Note"]):
        for e, (name, head, flags) in zip(notes, labels["Note"]):
            # Noteheads from here only measure: trained on, their variety made the
            # prototypes accept far more that is no notehead on engraved pages.
            out.append(notehead_record(elements, e, head, space_now(), rng, 1, tag + name))
        # Flags: one hook per flagged note, in order; up when it hangs above its head.
        flagged = [(e, f) for e, (n, h, f) in zip(notes, labels["Note"]) if f > 0]
        hooks = stave_order(elements, "Hook", bands)
        if len(hooks) == len(flagged):
            for hook, (e, f) in zip(hooks, flagged):
                up = (hook.box[1] + hook.box[3]) / 2 < (e.box[1] + e.box[3]) / 2
                rec = symbol_record(hook, (60 if up else 70) + f, space_now(), rng, held_out, tag + "flag")
                if rec:
                    out.append(rec)
    for cls in ("Rest", "Accidental", "Dynamic"):
        found = stave_order(elements, cls, bands)
        if len(found) == len(labels[cls]):
            for e, code in zip(found, labels[cls]):
                rec = symbol_record(e, code, space_now(), rng, held_out, tag + cls)
                if rec:
                    out.append(rec)
    for e in stave_order(elements, "Clef", bands):
        rec = symbol_record(e, labels["clef"], space_now(), rng, held_out, tag + "clef")
        if rec:
            out.append(rec)
    for e in stave_order(elements, "KeySig", bands):
        if labels["fifths"]:
            rec = symbol_record(e, 90 if labels["fifths"] > 0 else 91, space_now(), rng, held_out, tag + "key")
            if rec:
                out.append(rec)
    times = stave_order(elements, "TimeSig", bands)
    if labels["common"] and len(times) == 1:
        rec = symbol_record(times[0], labels["common"], space_now(), rng, held_out, tag + "time")
        if rec:
            out.append(rec)
    elif labels["time"] and len(times) == 2:
        upper, lower = sorted(times, key=lambda e: e.box[1])
        for e, n in ((upper, labels["time"][0]), (lower, labels["time"][1])):
            if n in DIGIT_CODES:
                rec = symbol_record(e, DIGIT_CODES[n], space_now(), rng, held_out, tag + "time")
                if rec:
                    out.append(rec)
    return b"".join(out)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--scores", type=int, default=96)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    ensure_musescore()
    with multiprocessing.Pool() as pool, open(args.out, "wb") as out:
        for data in pool.imap(score_job, [(i, args.seed) for i in range(args.scores)]):
            out.write(data)
    print(f"wrote {args.out}: {args.scores} scores")


if __name__ == "__main__":
    main()
