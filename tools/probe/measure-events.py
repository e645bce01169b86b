#!/usr/bin/python3
"""Measures what the engine reads from the rendered LilyPond pages against the
music LilyPond read ("event" rows of each page's .truth file).

For every page, orvak_probe --result gives the engine's systems, staves, bars
and their clefs, keys, time signatures, chords and rests. Both sides become one
sequence of events per page stave, bar lines included:

    |  clef Treble  key 1  time 4 4  note POSITION LOG DOTS  rest LOG DOTS

POSITION counts staff steps down from the middle line, LOG is the written
value's power of two (0 whole, 1 half, 2 quarter ...). A bar rest and a whole
rest both read "rest 0 0". The sequences are aligned (longest common
subsequence) and each kind is counted: found of the truth's (recall) and right
of the engine's (precision). "note position" counts notes whose staff step is
right whatever their value. With --classes, a second table counts the same
per symbol class: every clef shape, key, time signature and rest value, and
"dot N", the augmentation dots of a note (N of them), aligned on their own
with the bar lines. Each page's line ends with the milliseconds of the
stages that turn the graph into bars (result set-up, mark attachment with the
bar and column assembly, the output of slurs, texts, dynamics and other
symbols), of the symbol stages (the re-examination of unreliable objects and
the symbol candidates with their classification) and of the whole page
recognition, in the probe's build.

    tools/probe/measure-events.py [--classes] PATH/TO/orvak_probe [PAGE.tif ...]

Without pages it measures every page of tests/fixtures/pages and
tests/fixtures/musescore. A musescore3 page's truth is the MusicXML it was
engraved from (one part of one staff): its systems start at the measures that
print a new system, each repeating the clef and key as printed; a note's staff
step comes from its pitch and the clef, a whole-measure rest reads "rest 0 0".
"""
import xml.etree.ElementTree as ET
import collections
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
DATA = ROOT / "resources" / "Orvak"
KINDS = ["|", "clef", "key", "time", "note", "note position", "rest"]
# The stages from the graph to the bars, as the probe's --stages names them.
BAR_STAGES = {"InitResultHeader", "AddUnknownResultPage", "AttachMarksToObjects", "OutputSlurs", "OutputLyrics",
              "OutputTexts", "OutputDynamics", "OutputFlowControls", "OutputFloatingSymbols"}
# The stages that turn the left-over ink into symbols.
SYMBOL_STAGES = {"RunRelationPasses", "GroupSymbolCandidates"}

NOTE_LOGS = {"Breve": -1, "SBreve": 0, "Minim": 1, "Solid": 2, "Grace": 2}
REST_LOGS = {"BreveRest": -1, "SBreveRest": 0, "MinimRest": 1, "CrotchetRest": 2, "QuaverRest": 3,
             "SQuaverRest": 4, "DSQuaverRest": 5, "HDSQuaverRest": 6}


def parse_blocks(text):
    """The result text as nested lists of (name, value-or-children)."""
    stack = [[]]
    for line in text.splitlines():
        line = line.strip()
        if not line:
            continue
        if line == "{":
            block = []
            stack[-1].append(("", block))
            stack.append(block)
        elif line.endswith("{"):
            block = []
            stack[-1].append((line[:-1].strip(), block))
            stack.append(block)
        elif line == "}":
            stack.pop()
        else:
            name, _, value = line.partition(" ")
            stack[-1].append((name, value))
    return stack[0]


def children(block, name):
    return [value for key, value in block if key == name]


def child(block, name, default=None):
    found = children(block, name)
    return found[0] if found else default


def chord_events(chord):
    notes = child(chord, "notes", [])
    dots = int(child(chord, "naugdots", "0"))
    beam = child(chord, "beam", [])
    levels = max(int(child(chord, "nflags", "0")), int(child(beam, "nofleft", "0")),
                 int(child(beam, "nofright", "0")))
    events = []
    for note in children(notes, "note"):
        shape = child(note, "shape", "")
        if shape in REST_LOGS:
            events.append(f"rest {REST_LOGS[shape]} {dots}")
        elif shape == "MultiBarRest":
            events.append("rest 0 0")
        elif shape in NOTE_LOGS:
            log = NOTE_LOGS[shape] + (levels if NOTE_LOGS[shape] == 2 else 0)
            events.append(f"note {child(note, 'p', '0')} {log} {dots}")
    return events


def engine_staves(result_text):
    """Each page stave's events, from the top of the page."""
    staves = []
    for page in children(child(parse_blocks(result_text)[1][1], "pages", []), "page"):
        for system in children(child(page, "systems", []), "system"):
            for stave in children(child(system, "staves", []), "stave"):
                events = []
                for bar in children(child(stave, "bars", []), "bar"):
                    events.append("|")
                    for clef in children(child(bar, "clefs", []), "clef"):
                        events.append(f"clef {child(clef, 'shape')}")
                    for key in children(child(bar, "keysigs", []), "keysig"):
                        if child(key, "key", "0") != "0":
                            events.append(f"key {child(key, 'key')}")
                    time_signature = child(bar, "timesig")
                    if time_signature:
                        events.append(f"time {child(time_signature, 'top')} {child(time_signature, 'bottom')}")
                    for chord in children(child(bar, "chords", []), "chord"):
                        events.extend(chord_events(chord))
                staves.append(events)
    return staves


def truth_staves(truth_path):
    bars = collections.defaultdict(lambda: collections.defaultdict(list))
    for line in truth_path.read_text().splitlines():
        fields = line.split()
        if not fields or fields[0] != "event":
            continue
        stave, bar, kind, values = int(fields[1]), int(fields[2]), fields[3], fields[4:]
        if kind == "note":
            text = f"note {values[0]} {values[1]} {values[2]}"
        elif kind == "barrest":
            text = "rest 0 0"
        else:
            text = " ".join([kind] + values)
        bars[stave][bar].append(text)
    staves = []
    for stave in range(max(bars) + 1 if bars else 0):
        events = []
        for bar in range(max(bars[stave]) + 1 if bars[stave] else 0):
            events.append("|")
            events.extend(bars[stave][bar])
        staves.append(events)
    return staves


TYPE_LOGS = {"breve": -1, "whole": 0, "half": 1, "quarter": 2, "eighth": 3, "16th": 4, "32nd": 5, "64th": 6}
STEPS = "CDEFGAB"
# The diatonic number (octave * 7 + step) of each clef's middle line, by sign and line.
MIDDLE_LINES = {("G", "2"): ("Treble", 34), ("F", "4"): ("Bass", 22), ("C", "3"): ("Alto", 28),
                ("C", "4"): ("Tenor", 26)}


def musicxml_note(note, middle):
    log = TYPE_LOGS.get(note.findtext("type", ""), 0)
    dots = len(note.findall("dot"))
    if note.find("rest") is not None:
        return "rest 0 0" if note.find("rest").get("measure") == "yes" else f"rest {log} {dots}"
    pitch = note.find("pitch")
    step = STEPS.index(pitch.findtext("step")) + 7 * int(pitch.findtext("octave"))
    return f"note {middle - step} {log} {dots}"


def musicxml_staves(xml_path):
    """The page staves of a one-part, one-staff score, one per system."""
    part = ET.parse(xml_path).getroot().find("part")
    staves, clef, key, middle = [], None, "0", 34
    for measure in part.findall("measure"):
        attributes = measure.find("attributes")
        new_system = not staves or any(p.get("new-system") == "yes" for p in measure.findall("print"))
        if new_system:
            staves.append([])
        events = ["|"]
        if attributes is not None and attributes.find("clef") is not None:
            c = attributes.find("clef")
            clef, middle = MIDDLE_LINES[(c.findtext("sign"), c.findtext("line"))]
        if attributes is not None and attributes.find("key") is not None:
            key = attributes.find("key").findtext("fifths", "0")
        if new_system:
            events.append(f"clef {clef}")
            if key != "0":
                events.append(f"key {key}")
        if attributes is not None and attributes.find("time") is not None:
            t = attributes.find("time")
            events.append(f"time {t.findtext('beats')} {t.findtext('beat-type')}")
        chord = []
        for note in measure.findall("note"):
            if note.find("chord") is None and chord:
                events.extend(sorted(chord, key=lambda e: int(e.split()[1]) if e.startswith("note") else 0))
                chord = []
            chord.append(musicxml_note(note, middle))
        events.extend(sorted(chord, key=lambda e: int(e.split()[1]) if e.startswith("note") else 0))
        staves[-1].extend(events)
    return staves


def page_truth(page):
    truth = page.with_suffix(".truth")
    return truth_staves(truth) if truth.exists() else musicxml_staves(page.with_suffix(".musicxml"))


def kind_of(event):
    return event if event == "|" else event.split()[0]


def common(a, b, key=lambda e: e):
    """The pairs of a longest common subsequence of a and b under key."""
    n, m = len(a), len(b)
    table = [[0] * (m + 1) for _ in range(n + 1)]
    for i in range(n - 1, -1, -1):
        for j in range(m - 1, -1, -1):
            table[i][j] = (table[i + 1][j + 1] + 1 if key(a[i]) == key(b[j])
                           else max(table[i + 1][j], table[i][j + 1]))
    pairs, i, j = [], 0, 0
    while i < n and j < m:
        if key(a[i]) == key(b[j]):
            pairs.append((a[i], b[j]))
            i, j = i + 1, j + 1
        elif table[i + 1][j] >= table[i][j + 1]:
            i += 1
        else:
            j += 1
    return pairs


def position_only(event):
    return " ".join(event.split()[:2]) if event.startswith("note") else event


def count(totals, want, got):
    for kind in KINDS[:-2] + ["rest"]:
        totals[kind][1] += sum(1 for e in want if kind_of(e) == kind)
        totals[kind][2] += sum(1 for e in got if kind_of(e) == kind)
    for w, _ in common(want, got):
        totals[kind_of(w)][0] += 1
    totals["note position"][1] += sum(1 for e in want if kind_of(e) == "note")
    totals["note position"][2] += sum(1 for e in got if kind_of(e) == "note")
    for w, _ in common(want, got, position_only):
        if kind_of(w) == "note":
            totals["note position"][0] += 1


SYMBOL_KINDS = {"|", "clef", "key", "time", "rest"}


def symbol_classes(events):
    """The events that are symbols on the page, each named by its class."""
    out = []
    for e in events:
        fields = e.split()
        if kind_of(e) in SYMBOL_KINDS:
            out.append(e)
        elif fields[0] == "note" and fields[3] != "0":
            out.append(f"dot {fields[3]}")
    return out


def count_classes(totals, want, got):
    want, got = symbol_classes(want), symbol_classes(got)
    for e in want:
        totals[e][1] += e != "|"
    for e in got:
        totals[e][2] += e != "|"
    for w, _ in common(want, got):
        totals[w][0] += w != "|"


def share(part, whole):
    return f"{100.0 * part / whole:5.1f} %" if whole else "    -  "


def report(name, totals, extra=""):
    cells = [f"{kind} {share(t[0], t[1])} / {share(t[0], t[2])}" for kind, t in totals.items() if t[1] or t[2]]
    print(f"{name}: {'; '.join(cells)}{extra}")


def report_classes(totals):
    print("symbol class: found / truth (recall), right / engine (precision)")
    for name in sorted(k for k in totals if k != "|"):
        found, want, got = totals[name]
        print(f"  {name:14} {found:4} / {want:<4} {share(found, want)}   {found:4} / {got:<4} {share(found, got)}")


def main():
    args = sys.argv[1:]
    by_class = "--classes" in args
    args = [a for a in args if a != "--classes"]
    if not args:
        sys.exit(__doc__)
    probe = args[0]
    pages = [pathlib.Path(p) for p in args[1:]] or (sorted((ROOT / "tests/fixtures/pages").glob("*.tif")) +
                                                    sorted((ROOT / "tests/fixtures/musescore").glob("*.tif")))
    overall = {kind: [0, 0, 0] for kind in KINDS}
    classes = collections.defaultdict(lambda: [0, 0, 0])
    print("kind recall / precision (found of the truth's / right of the engine's)")
    for page in pages:
        truth = page_truth(page)
        run = subprocess.run([probe, "--result", "--stages", "--data", str(DATA), str(page)],
                             capture_output=True, text=True, check=True)
        stages = [line.split() for line in run.stderr.splitlines() if line.startswith("stage ")]
        bar_ms = sum(float(ms) for _, name, ms in stages if name in BAR_STAGES)
        symbol_ms = sum(float(ms) for _, name, ms in stages if name in SYMBOL_STAGES)
        page_ms = sum(float(ms) for _, _, ms in stages)
        found = engine_staves(run.stdout)
        totals = {kind: [0, 0, 0] for kind in KINDS}
        for stave in range(max(len(truth), len(found))):
            want = truth[stave] if stave < len(truth) else []
            got = found[stave] if stave < len(found) else []
            count(totals, want, got)
            count(overall, want, got)
            count_classes(classes, want, got)
        report(page.stem, totals,
               f"; staves {len(found)} of {len(truth)}; bars from the graph {bar_ms:.1f} ms, "
               f"symbols {symbol_ms:.1f} ms, page {page_ms:.0f} ms")
    report("all", overall)
    if by_class:
        report_classes(classes)


if __name__ == "__main__":
    main()
