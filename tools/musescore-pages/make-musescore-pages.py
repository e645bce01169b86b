#!/usr/bin/python3
"""Writes the scores of SCORES below as MusicXML, has MuseScore 3 engrave each
one page and keeps it as a 1-bit CCITT G4 TIFF at 300 dpi beside its MusicXML
in tests/fixtures/musescore: the MusicXML is the page's truth; NAME.heads
holds the box of every notehead, from MuseScore's SVG of the same page.

A score is written bar by bar in a small notation of our own, one string a
voice, bars apart by "|":
    C5/4  D#5/8.  Bb3/2  r/4       pitch (or rest) / value, dots after it
    C4+E4+G4/2                     a chord
    [ C5/8 D5/8 ]                  a beam group (levels from the values)
    3{ C5/8 D5/8 E5/8 }            a tuplet of 3 in the time of 2
A pitch names its alteration ("F4" is F natural even in G major); the
accidentals printed follow from the key and the bar. A second voice, when
given, has its stems down and the first voice's up.

Needs musescore3 (run headless) and pdftoppm (poppler-utils):
    tools/musescore-pages/make-musescore-pages.py [--keep-xml-only | --heads-only]
"""
import ctypes
import ctypes.util
import os
import pathlib
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "corpus"))
from scoregen import beam_kinds  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]
OUT = ROOT / "tests" / "fixtures" / "musescore"
DIVISIONS = 24  # per quarter: 32nds (3) and triplet 16ths (4) are whole numbers
DPI = 300
BARS_PER_SYSTEM = 4

SCORES = {
    "ms-melody": dict(key=1, time=(4, 4), voices=[
        "G4/4 A4/4 B4/4 C5/4 | D5/2 B4/2 | C5/4 E5/4 D5/4 C5/4 | B4/1 |"
        "A4/4 B4/4 C5/4 D5/4 | E5/2 C#5/2 | D5/4 F#5/4 E5/4 D5/4 | G5/1 |"
        "G4/4 F#4/4 E4/4 D4/4 | C5/2 A4/2 | B4/4 G4/4 F4/4 F#4/4 | G4/1"]),
    "ms-chords": dict(key=0, time=(4, 4), voices=[
        "C4+E4+G4/4 D4+F4+A4/4 E4+G4+C5/4 F4+A4+D5/4 | C4+E4+G4+C5/2 B3+D4+G4+B4/2 |"
        "C5+D5/4 E5+F5/4 G4+A4+B4/4 C5+D5+E5/4 | C4+E4+G4+C5/1 |"
        "A4+C5/2 G4+B4/2 | F4+A4+C5/4 E4+G4/4 D4+F4/2 | E4+G#4+B4/2 A4+C5+E5/2 | A4+C5+E5/1"]),
    "ms-beams": dict(key=0, time=(4, 4), voices=[
        "[ C5/8 C5/8 ] r/4 [ E5/8 G5/8 ] r/4 | [ C5/16 D5/16 E5/16 F5/16 ] r/4 [ G5/16 F5/16 E5/16 D5/16 ] r/4 |"
        "[ C5/32 D5/32 E5/32 F5/32 G5/32 A5/32 B5/32 C6/32 ] r/4 r/2 | [ A4/8 E5/8 ] [ C5/16 A4/16 F4/16 D4/16 ] r/2 |"
        "[ G4/8. A4/16 ] [ B4/8. C5/16 ] [ D5/16 E5/8 F5/16 ] r/4 | [ C5/8 D5/16 E5/16 ] [ F5/16 E5/16 D5/8 ] r/2 |"
        "[ E5/32 D5/32 C5/32 B4/32 A4/32 G4/32 F4/32 E4/32 ] [ D4/8 F4/8 ] r/2 | C5/1"]),
    "ms-dotted": dict(key=-1, time=(3, 4), voices=[
        "F4/4. G4/8 A4/4 | Bb4/2. | C5/4. D5/8 C5/4 | A4/2 r/4 |"
        "[ F4/8. G4/16 ] [ A4/8. Bb4/16 ] C5/4 | D5/2. | C5/8 r/8 A4/4. F4/8 | G4/2. |"
        "E5/2 D5/4 | C5/4. Bb4/8 A4/4 | G4/8 A4/8 Bb4/4. G4/8 | F4/2."]),
    "ms-tuplets": dict(key=0, time=(2, 4), voices=[
        "3{ [ C5/8 D5/8 E5/8 ] } 3{ [ F5/8 E5/8 D5/8 ] } | C5/4 3{ [ G4/8 A4/8 B4/8 ] } |"
        "3{ C5/4 E5/4 G5/4 } | C5/2 |"
        "[ 3{ C5/16 D5/16 E5/16 } 3{ F5/16 G5/16 A5/16 } ] 3{ [ B5/8 A5/8 G5/8 ] } | F5/4 E5/4 |"
        "3{ [ D5/8 E5/8 F5/8 ] } [ E5/8 C5/8 ] | 3{ B4/4 C5/4 D5/4 } | C5/2"]),
    "ms-voices": dict(key=0, time=(4, 4), voices=[
        "E5/4 F5/4 G5/4 E5/4 | D5/2 C5/2 | [ E5/8 F5/8 ] G5/4 A5/4 G5/4 | E5/1 |"
        "C5/4 D5/4 E5/2 | F5/4 E5/4 D5/4 r/4 | E5/2 D5/2 | C5/1",
        "C4/2 E4/2 | G4/2 A4/2 | C4/4 r/4 F4/2 | G4/1 |"
        "A4/2 G4/2 | F4/4 G4/4 A4/2 | r/4 G4/4 F4/2 | E4/1"]),
}

TYPES = {1: "whole", 2: "half", 4: "quarter", 8: "eighth", 16: "16th", 32: "32nd"}
BEAM_LEVELS = {8: 1, 16: 2, 32: 3}
STEPS = "CDEFGAB"
SHARP_ORDER = "FCGDAEB"


def key_alter(key, step):
    if key > 0:
        return 1 if step in SHARP_ORDER[:key] else 0
    return -1 if step in SHARP_ORDER[::-1][:-key] else 0


def parse_pitch(text):
    m = re.fullmatch(r"([A-G])(#|b)?(\d)", text)
    if not m:
        sys.exit(f"bad pitch {text}")
    return m.group(1), {"#": 1, "b": -1, None: 0}[m.group(2)], int(m.group(3))


def parse_voice(text):
    """Bars of events: dict(pitches, value, dots, beam group, tuplet)."""
    bars = []
    for bar_text in text.split("|"):
        events, beam, tuplet = [], None, None
        for token in bar_text.split():
            if token == "[":
                beam = []
            elif token == "]":
                beam = None
            elif re.fullmatch(r"\d+\{", token):
                tuplet = {"actual": int(token[:-1]), "members": []}
            elif token == "}":
                tuplet = None
            else:
                body, _, value = token.partition("/")
                dots = len(value) - len(value.rstrip("."))
                value = int(value.rstrip("."))
                pitches = [] if body == "r" else [parse_pitch(p) for p in body.split("+")]
                event = dict(pitches=pitches, value=value, dots=dots, beam=beam, tuplet=tuplet)
                if beam is not None:
                    beam.append(event)
                if tuplet is not None:
                    tuplet["members"].append(event)
                events.append(event)
        bars.append(events)
    return bars


def duration_of(event):
    ticks = DIVISIONS * 4 // event["value"]
    ticks = ticks * (2 ** (event["dots"] + 1) - 1) // (2 ** event["dots"])
    if event["tuplet"]:
        actual = event["tuplet"]["actual"]
        normal = 2 if actual == 3 else actual - 1
        ticks = ticks * normal // actual
    return ticks


def beam_marks(event):
    """The <beam> rows of an event from its group's values."""
    group = event["beam"]
    if not group or len(group) < 2:
        return []
    depths = [BEAM_LEVELS.get(e["value"], 0) for e in group]
    return [f'<beam number="{level}">{kind}</beam>' for level, kind in beam_kinds(depths, group.index(event))]


def note_xml(event, pitch, chord, voice, stem, shown):
    rows = ["<note>"]
    if chord:
        rows.append("<chord/>")
    if pitch is None:
        rows.append("<rest/>")
    else:
        step, alter, octave = pitch
        rows.append(f"<pitch><step>{step}</step>" + (f"<alter>{alter}</alter>" if alter else "") +
                    f"<octave>{octave}</octave></pitch>")
    rows.append(f"<duration>{duration_of(event)}</duration>")
    rows.append(f"<voice>{voice}</voice><type>{TYPES[event['value']]}</type>")
    rows.extend(["<dot/>"] * event["dots"])
    if shown:
        rows.append(f"<accidental>{shown}</accidental>")
    tuplet = event["tuplet"]
    if tuplet:
        actual = tuplet["actual"]
        rows.append(f"<time-modification><actual-notes>{actual}</actual-notes>"
                    f"<normal-notes>{2 if actual == 3 else actual - 1}</normal-notes></time-modification>")
    if pitch is not None and event["value"] > 1 and stem:
        rows.append(f"<stem>{stem}</stem>")
    if not chord:
        rows.extend(beam_marks(event))
    if tuplet and not chord and event in (tuplet["members"][0], tuplet["members"][-1]):
        kind = "start" if event is tuplet["members"][0] else "stop"
        bracket = "no" if all(e["beam"] for e in tuplet["members"]) else "yes"
        rows.append(f'<notations><tuplet type="{kind}" bracket="{bracket}"/></notations>')
    rows.append("</note>")
    return "".join(rows)


def accidental_shown(pitch, key, in_bar):
    step, alter, octave = pitch
    expected = in_bar.get((step, octave), key_alter(key, step))
    in_bar[(step, octave)] = alter
    if alter == expected:
        return None
    return {1: "sharp", -1: "flat", 0: "natural"}[alter]


def score_xml(name, score):
    voices = [parse_voice(v) for v in score["voices"]]
    bar_count = len(voices[0])
    if any(len(v) != bar_count for v in voices):
        sys.exit(f"{name}: voices of different bar counts")
    beats, beat_type = score["time"]
    bar_ticks = DIVISIONS * 4 * beats // beat_type
    measures = []
    for bar in range(bar_count):
        rows = [f'<measure number="{bar + 1}">']
        if bar % BARS_PER_SYSTEM == 0 and bar:
            rows.append('<print new-system="yes"/>')
        if bar == 0:
            rows.append(f"<attributes><divisions>{DIVISIONS}</divisions><key><fifths>{score['key']}</fifths></key>"
                        f"<time><beats>{beats}</beats><beat-type>{beat_type}</beat-type></time>"
                        "<clef><sign>G</sign><line>2</line></clef></attributes>")
        in_bar = {}
        for number, voice in enumerate(voices, 1):
            events = voice[bar]
            total = sum(duration_of(e) for e in events)
            if total != bar_ticks:
                sys.exit(f"{name}: bar {bar + 1} voice {number} lasts {total} of {bar_ticks}")
            if number > 1:
                rows.append(f"<backup><duration>{bar_ticks}</duration></backup>")
            stem = None if len(voices) == 1 else ("up" if number == 1 else "down")
            for event in events:
                if not event["pitches"]:
                    rows.append(note_xml(event, None, False, number, stem, None))
                for i, pitch in enumerate(event["pitches"]):
                    shown = accidental_shown(pitch, score["key"], in_bar)
                    rows.append(note_xml(event, pitch, i > 0, number, stem, shown))
        if bar == bar_count - 1:
            rows.append('<barline location="right"><bar-style>light-heavy</bar-style></barline>')
        rows.append("</measure>")
        measures.append("\n".join(rows))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<!DOCTYPE score-partwise PUBLIC "-//Recordare//DTD MusicXML 3.1 Partwise//EN" '
            '"http://www.musicxml.org/dtds/partwise.dtd">\n'
            '<score-partwise version="3.1">\n'
            "<defaults><scaling><millimeters>7</millimeters><tenths>40</tenths></scaling>"
            "<page-layout><page-height>1697</page-height><page-width>1200</page-width>"
            '<page-margins type="both"><left-margin>86</left-margin><right-margin>86</right-margin>'
            "<top-margin>86</top-margin><bottom-margin>86</bottom-margin></page-margins></page-layout></defaults>\n"
            '<part-list><score-part id="P1"><part-name></part-name></score-part></part-list>\n'
            '<part id="P1">\n' + "\n".join(measures) + "\n</part>\n</score-partwise>\n")


# ---- the page: MuseScore's PDF, pdftoppm's bitmap, libtiff's G4 ------------

def read_pbm(path):
    """Width, height and rows of a binary PBM (P4), 1 = black."""
    data = path.read_bytes()
    fields = []
    at = 0
    while len(fields) < 3:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    if fields[0] != b"P4":
        sys.exit(f"{path}: not a binary PBM")
    width, height = int(fields[1]), int(fields[2])
    row_bytes = (width + 7) // 8
    at += 1
    return width, height, [data[at + r * row_bytes: at + (r + 1) * row_bytes] for r in range(height)]


def write_g4_tiff(path, width, height, rows):
    lib = ctypes.CDLL(ctypes.util.find_library("tiff") or "libtiff.so.6")
    lib.TIFFOpen.restype = ctypes.c_void_p
    lib.TIFFOpen.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    tif = lib.TIFFOpen(str(path).encode(), b"w")
    if not tif:
        sys.exit(f"{path}: cannot write")
    tif = ctypes.c_void_p(tif)
    u32, u16 = ctypes.c_uint32, ctypes.c_uint16
    # Tag numbers: width, length, bits, compression (4: CCITT G4),
    # photometric (0: white is zero), rows per strip, resolution and its unit.
    for tag, value in ((256, u32(width)), (257, u32(height)), (258, u16(1)), (277, u16(1)),
                       (259, u16(4)), (262, u16(0)), (278, u32(height)), (296, u16(2))):
        lib.TIFFSetField(tif, u32(tag), value)
    for tag in (282, 283):
        lib.TIFFSetField(tif, u32(tag), ctypes.c_double(DPI))
    for r, row in enumerate(rows):
        buffer = ctypes.create_string_buffer(bytes(row), len(row))
        if lib.TIFFWriteScanline(tif, buffer, u32(r), u16(0)) != 1:
            sys.exit(f"{path}: row {r} not written")
    lib.TIFFClose(tif)


def engrave(name, xml_path, work):
    pdf = work / f"{name}.pdf"
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    subprocess.run(["musescore3", "-o", str(pdf), str(xml_path)], env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["pdftoppm", "-mono", "-r", str(DPI), "-f", "1", "-l", "1", str(pdf), str(work / name)],
                   check=True)
    pbm = next(work.glob(f"{name}*.pbm"))
    width, height, rows = read_pbm(pbm)
    write_g4_tiff(OUT / f"{name}.tif", width, height, rows)


# ---- the heads: MuseScore's SVG of the same page ---------------------------

SVG_DPI = 360  # MuseScore 3 writes its SVG pages at 360 pixels an inch
NOTE_PATH = re.compile(r'<path class="Note" transform="matrix\(([^)]*)\)" d="([^"]*)"')


def svg_heads(svg_text):
    """Each notehead's box on the 300 dpi page: the bounds of its outline's
    points (control points included, which a head's outline keeps close)."""
    scale = DPI / SVG_DPI
    heads = []
    for matrix, path in NOTE_PATH.findall(svg_text):
        a, b, c, d, e, f = (float(v) for v in matrix.split(","))
        numbers = [float(v) for v in re.findall(r"-?\d+(?:\.\d+)?(?:e-?\d+)?", path)]
        points = [(a * x + c * y + e, b * x + d * y + f) for x, y in zip(numbers[0::2], numbers[1::2])]
        xs, ys = [p[0] for p in points], [p[1] for p in points]
        heads.append((min(xs) * scale, min(ys) * scale, max(xs) * scale, max(ys) * scale))
    return heads


def write_heads(name, xml_path, work):
    """NAME.heads: one row "head left top right bottom" a notehead (page
    pixels at 300 dpi), as the LilyPond pages' truth gives them."""
    svg = work / f"{name}.svg"
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    subprocess.run(["musescore3", "-o", str(svg), str(xml_path)], env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    page = next(work.glob(f"{name}-1.svg"))
    rows = [f"head {l:.2f} {t:.2f} {r:.2f} {b:.2f}" for l, t, r, b in svg_heads(page.read_text())]
    (OUT / f"{name}.heads").write_text("# heads: left top right bottom (page pixels, 300 dpi)\n" +
                                       "\n".join(rows) + "\n")


def main():
    xml_only = "--keep-xml-only" in sys.argv[1:]
    heads_only = "--heads-only" in sys.argv[1:]
    OUT.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as temp:
        work = pathlib.Path(temp)
        for name, score in SCORES.items():
            xml_path = OUT / f"{name}.musicxml"
            if heads_only:
                write_heads(name, xml_path, work)
                print(f"wrote {name}.heads")
                continue
            xml_path.write_text(score_xml(name, score))
            if not xml_only:
                engrave(name, xml_path, work)
                write_heads(name, xml_path, work)
            print(f"wrote {xml_path}" + ("" if xml_only else f", {name}.tif and {name}.heads"))


if __name__ == "__main__":
    main()
