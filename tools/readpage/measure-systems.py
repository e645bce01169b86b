#!/usr/bin/python3
"""Measures, system by system, what readpage makes of the rendered LilyPond
pages against the music LilyPond read ("event" rows of each page's .truth
file): bar lines right, extra and missing, and the clefs, keys and time
signatures of each stave right.

Each page is read with `readpage --musicxml`; every part's measures are cut
into systems at `<print new-system="yes"/>`, so page stave k of system s is
part k of that system (pages whose systems have different stave counts are
taken the same way and will show it). Both sides become one sequence of
events per page stave, as tools/probe/measure-events.py writes them:

    |  clef Treble  key 1  time 4 4  note POSITION LOG DOTS  rest LOG DOTS

and are aligned by a longest common subsequence. A bar line is "|" at the
start of each measure; right counts the aligned ones, extra the read ones
left over, missing the truth's left over. The page prints the clef and key
in force at the start of every system and the truth lists them there, so
the read side restates them in a system's first measure; a key of no
accidentals is left out on both sides.

    tools/readpage/measure-systems.py [--flag READPAGE-FLAG]... READPAGE [PAGE.tif ...]

Without pages it measures every page of tests/fixtures/pages with events in
its truth. Compare the stave pass by running it again with
`--flag --no-stave-pass`.
"""
import importlib.util
import pathlib
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

ROOT = pathlib.Path(__file__).resolve().parents[2]
_spec = importlib.util.spec_from_file_location("measure_events", ROOT / "tools/probe/measure-events.py")
events = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(events)

CLEFS = {("G", "2"): "Treble", ("F", "4"): "Bass", ("C", "3"): "Alto", ("C", "4"): "Tenor",
         ("C", "1"): "Soprano", ("F", "3"): "Baritone", ("G", "1"): "French"}
# The diatonic number (octave x 7 + step) of each clef's middle line.
MIDDLE = {"Treble": 34, "Bass": 22, "Alto": 28, "Tenor": 26, "Soprano": 30, "Baritone": 24, "French": 36}
STEPS = "CDEFGAB"
LOGS = {"breve": -1, "whole": 0, "half": 1, "quarter": 2, "eighth": 3, "16th": 4, "32nd": 5, "64th": 6,
        "128th": 7}
SIGNS = ["clef", "key", "time"]


def measure_events(measure, state, system_start):
    """The events of one measure; `state` holds the signs in force. The signs
    come clef, key, time as the truth writes them."""
    signs = {}
    for a in measure.findall("attributes/*"):
        if a.tag == "clef":
            signs["clef"] = CLEFS.get((a.findtext("sign"), a.findtext("line")), "Other")
        elif a.tag == "key":
            signs["key"] = a.findtext("fifths", "0")
        elif a.tag == "time":
            signs["time"] = f"{a.findtext('beats')} {a.findtext('beat-type')}"
    out = ["|"]
    for kind in SIGNS:
        if kind in signs:
            state[kind] = signs[kind]
        restated = system_start and kind != "time" and kind in state
        if (kind in signs or restated) and not (kind == "key" and state[kind] == "0"):
            out.append(f"{kind} {state[kind]}")
    for note in measure.findall("note"):
        if note.find("grace") is not None:
            continue
        log = LOGS.get(note.findtext("type", ""), 0)
        dots = len(note.findall("dot"))
        if note.find("rest") is not None:
            out.append(f"rest {log} {dots}")
        else:
            d = int(note.findtext("pitch/octave", "4")) * 7 + STEPS.index(note.findtext("pitch/step", "C"))
            out.append(f"note {MIDDLE.get(state.get('clef'), 34) - d} {log} {dots}")
    return out


def read_staves(xml_path):
    """Each page stave's events, systems top to bottom, parts within them."""
    parts = ET.parse(xml_path).getroot().findall("part")
    systems = []  # systems[s][p] = events
    for p, part in enumerate(parts):
        state, s = {}, 0
        for i, measure in enumerate(part.findall("measure")):
            start = i == 0 or measure.find("print[@new-system='yes']") is not None
            if i > 0 and start:
                s += 1
            while len(systems) <= s:
                systems.append([[] for _ in parts])
            systems[s][p].extend(measure_events(measure, state, start))
    return [stave for system in systems for stave in system]


def truth_systems(truth_path):
    """The system of each page stave, from the truth's stave rows."""
    systems = []
    for line in truth_path.read_text().splitlines():
        fields = line.split()
        if len(fields) >= 6 and fields[0] == "stave" and fields[4] == "system":
            systems.append(int(fields[5]))
    return systems


def tally(want, got):
    """{kind: [right, truth, read]} for bar lines and the signs."""
    t = {kind: [0, 0, 0] for kind in ["|"] + SIGNS}
    for kind in t:
        t[kind][1] = sum(1 for e in want if events.kind_of(e) == kind)
        t[kind][2] = sum(1 for e in got if events.kind_of(e) == kind)
    for w, _ in events.common(want, got):
        if events.kind_of(w) in t:
            t[events.kind_of(w)][0] += 1
    return t


def add(into, t):
    for kind, (right, truth, read) in t.items():
        into[kind][0] += right
        into[kind][1] += truth
        into[kind][2] += read


def row(page, system, t):
    right, truth, read = t["|"]
    signs = " ".join(f"{t[k][0]:2d}/{t[k][1]:<2d}({t[k][2]:2d})" for k in SIGNS)
    return f"{page:16} {system:>3} {right:4d} {read - right:3d} {truth - right:3d}  {signs}"


def main():
    argv, flags = sys.argv[1:], []
    while len(argv) >= 2 and argv[0] == "--flag":  # the flag itself starts with "--"
        flags.append(argv[1])
        argv = argv[2:]
    if not argv or argv[0].startswith("-"):
        sys.exit(__doc__)
    readpage = argv[0]
    pages = [pathlib.Path(p) for p in argv[1:]] or sorted((ROOT / "tests/fixtures/pages").glob("*.tif"))
    overall = {kind: [0, 0, 0] for kind in ["|"] + SIGNS}
    print("bar lines right, extra, missing; clefs, keys, times right/truth(read), per system")
    print(f"{'page':16} {'sys':>3} {'bars':>4} {'ext':>3} {'mis':>3}  {'clefs':10} {'keys':10} {'times':10}")
    with tempfile.TemporaryDirectory() as folder:
        for page in pages:
            truth = events.truth_staves(page.with_suffix(".truth"))
            if not truth:
                continue  # the tablature pages' truth has no events
            xml = pathlib.Path(folder) / (page.stem + ".musicxml")
            subprocess.run([readpage, *flags, "--musicxml", str(xml), str(page)], capture_output=True, check=True)
            systems = truth_systems(page.with_suffix(".truth"))
            found = read_staves(xml)
            per_system = {}
            for stave in range(max(len(truth), len(found))):
                want = truth[stave] if stave < len(truth) else []
                got = found[stave] if stave < len(found) else []
                s = systems[stave] if stave < len(systems) else -1
                add(per_system.setdefault(s, {kind: [0, 0, 0] for kind in overall}), tally(want, got))
            for s, t in sorted(per_system.items()):
                add(overall, t)
                print(row(page.stem, s, t))
    print(row("all", "", overall))


if __name__ == "__main__":
    main()
