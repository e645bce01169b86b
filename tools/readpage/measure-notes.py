#!/usr/bin/python3
"""Measures the notes readpage reads from engraved pages against their truth.

    tools/readpage/measure-notes.py [--flag READPAGE-FLAG]... [--repeat N] [--json] READPAGE [PAGE ...]

Without pages it measures every page of tests/fixtures/pages whose truth holds
its music (LilyPond; the truth is the page's .truth file) and of
tests/fixtures/musescore (MuseScore 3; the truth is the page's .musicxml file,
from which it was engraved). Each
--flag is handed to readpage (--no-note-values, --no-rhythm-correction).

Both sides become notes by stave: bar, onset in the bar, pitch (MIDI number,
alteration included) and sounding duration (in quarters; a tuplet's note is
scaled, a grace note lasts 0). Read staves pair with the truth's in order
(page staves of one system are the parts). The notes of a stave are ordered by
bar, onset and pitch from the top, and aligned with the truth (longest common
subsequence) under four keys: pitch alone; pitch and onset (bar included);
pitch and duration; all three. Each key gives recall (truth notes found) and
precision (read notes right). Rests are not notes.

A .truth file has no onsets: its events of a bar follow the music's time, then
the staff step from the top, and no page of it has two voices on a stave, so
the onsets are those of the one split of the bar into chords (notes of one
value at rising staff steps) and single events that fills the time signature;
the first split tried is every event apart (a bar with more than one split is
counted in "split by guess", as is one with none, whose events then follow each other). The alteration of a .truth note is its key's.

"bars full" is readpage's count of the score's bars whose voices all last
exactly the time signature in force, of those with one (from the score's
streams, before the export, which pads short bars with rests and cuts long
ones); "bars" is the MusicXML's measures / the truth's bars.
The second table is readpage's --json milliseconds per stage and page; its
last row is the mean. With --repeat N every page is read N times and each
stage's time is the median of its N (the notes are the first read's). The figures are readpage's build's: a Debug build with
sanitizers is many times slower than a Release one.
"""
import fractions
import json
import pathlib
import subprocess
import sys
import statistics
import tempfile
import xml.etree.ElementTree as ET

ROOT = pathlib.Path(__file__).resolve().parents[2]
DEFAULT_FOLDERS = [ROOT / "tests/fixtures/pages", ROOT / "tests/fixtures/musescore"]
F = fractions.Fraction
KEYS = {
    "pitch": lambda n: n["pitch"],
    "pitch+onset": lambda n: (n["bar"], n["onset"], n["pitch"]),
    "pitch+dur": lambda n: (n["pitch"], n["duration"]),
    "all": lambda n: (n["bar"], n["onset"], n["pitch"], n["duration"]),
}
SEMITONES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
STEPS = "CDEFGAB"
SHARP_ORDER = "FCGDAEB"
# The diatonic number (octave * 7 + step) of each clef's middle line.
MIDDLE_LINE = {"Treble": 4 * 7 + 6, "Bass": 3 * 7 + 1, "Alto": 4 * 7 + 0, "Tenor": 3 * 7 + 5}


def midi_pitch(step, octave, alter):
    return (octave + 1) * 12 + SEMITONES[step] + alter


def key_alter(key, step):
    if key > 0:
        return 1 if step in SHARP_ORDER[:key] else 0
    return -1 if step in SHARP_ORDER[::-1][:-key] else 0


# ---- MusicXML (the read score and the MuseScore pages' truth) ---------------

def musicxml_staves(path):
    """Staves of bars: dict(time, notes) with notes of onset, pitch (None for a
    rest), duration, voice, chord member."""
    root = ET.parse(path).getroot()
    staves = []
    for part in root.iter("part"):
        per_staff = {}
        divisions, time = 1, None
        for measure in part.iter("measure"):
            attributes = measure.find("attributes")
            if attributes is not None:
                divisions = int(attributes.findtext("divisions", str(divisions)))
                count = int(attributes.findtext("staves", "1"))
                for staff in range(1, count + 1):
                    per_staff.setdefault(staff, [])
                beats = attributes.find("time")
                if beats is not None and beats.findtext("beats"):
                    time = F(4 * int(beats.findtext("beats")), int(beats.findtext("beat-type")))
            per_staff.setdefault(1, [])
            bars = {staff: {"time": time, "notes": []} for staff in per_staff}
            at, last_onset = F(0), F(0)
            for item in measure:
                if item.tag == "backup":
                    at -= F(int(item.findtext("duration", "0")), divisions)
                elif item.tag == "forward":
                    at += F(int(item.findtext("duration", "0")), divisions)
                elif item.tag == "note":
                    grace = item.find("grace") is not None
                    chord = item.find("chord") is not None
                    duration = F(0) if grace else F(int(item.findtext("duration", "0")), divisions)
                    onset = last_onset if chord else at
                    pitch = None
                    if item.find("pitch") is not None:
                        p = item.find("pitch")
                        pitch = midi_pitch(p.findtext("step"), int(p.findtext("octave")),
                                           int(float(p.findtext("alter", "0"))))
                    staff = int(item.findtext("staff", "1"))
                    bars.setdefault(staff, {"time": time, "notes": []})["notes"].append(
                        dict(onset=onset, pitch=pitch, duration=duration, voice=item.findtext("voice", "1"),
                             chord=chord, grace=grace))
                    if not chord:
                        last_onset = onset
                        at += duration
            for staff, bar in bars.items():
                per_staff.setdefault(staff, []).append(bar)
        staves.extend(per_staff[staff] for staff in sorted(per_staff))
    return staves


# ---- LilyPond .truth files ---------------------------------------------------

def event_duration(log, dots):
    return F(4) / F(2) ** log * (2 - F(1, 2 ** dots))


def split_bar(events, length):
    """The events' onsets: the splits into chords and single events that fill
    `length`, singles first. Returns (onsets, number of splits found, up to 2)."""
    found = []

    def groups_from(i):
        """(group end, duration) of the groups that can start at event i."""
        kind, values = events[i]
        if kind == "barrest":
            return [(i + 1, length)]
        if kind == "rest":
            return [(i + 1, event_duration(int(values[0]), int(values[1])))]
        if values[3] == "1":
            return [(i + 1, F(0))]
        out, j = [], i
        while True:
            out.append((j + 1, event_duration(int(values[1]), int(values[2]))))
            j += 1
            if j == len(events) or events[j][0] != "note":
                return out
            nxt = events[j][1]
            if nxt[3] == "1" or nxt[1:3] != values[1:3] or int(nxt[0]) <= int(events[j - 1][1][0]):
                return out

    def search(i, elapsed, onsets):
        if len(found) >= 2:
            return
        if i == len(events):
            if elapsed == length:
                found.append(list(onsets))
            return
        for end, duration in groups_from(i):
            if elapsed + duration <= length:
                search(end, elapsed + duration, onsets + [elapsed] * (end - i))

    search(0, F(0), [])
    if not found:  # no split fills the bar: every event after the other
        onsets, elapsed = [], F(0)
        for i in range(len(events)):
            onsets.append(elapsed)
            elapsed += groups_from(i)[0][1]
        return onsets, 0
    return found[0], len(found)


def truth_staves(path, counts):
    """Staves of bars as musicxml_staves gives them, from the event rows."""
    per_system, rows = {}, {}
    for line in path.read_text().splitlines():
        fields = line.split()
        if fields[:1] == ["stave"] and "system" in fields:
            system = int(fields[fields.index("system") + 1])
            per_system[system] = per_system.get(system, 0) + 1
        if fields[:1] == ["event"]:
            rows.setdefault(int(fields[1]), {}).setdefault(int(fields[2]), []).append((fields[3], fields[4:]))
    staves_per_system = per_system.get(0, 1)
    staves = [[] for _ in range(staves_per_system)]
    state = {}
    for page_stave in sorted(rows):
        part = page_stave % staves_per_system
        clef, key, time = state.get(part, ("Treble", 0, F(4)))
        for bar in range(max(rows[page_stave]) + 1):
            events = []
            for kind, values in rows[page_stave].get(bar, []):
                if kind == "clef":
                    clef = values[0]
                elif kind == "key":
                    key = int(values[0])
                elif kind == "time":
                    time = F(4 * int(values[0]), int(values[1]))
                else:
                    events.append((kind, values))
            onsets, splits = split_bar(events, time)
            counts["bars"] += 1
            counts["guessed"] += splits != 1
            notes = []
            for (kind, values), onset in zip(events, onsets):
                if kind != "note":
                    duration = time if kind == "barrest" else event_duration(int(values[0]), int(values[1]))
                    notes.append(dict(onset=onset, pitch=None, duration=duration, voice="1", chord=False,
                                      grace=False))
                    continue
                diatonic = MIDDLE_LINE.get(clef, MIDDLE_LINE["Treble"]) - int(values[0])
                step, octave = STEPS[diatonic % 7], diatonic // 7
                grace = values[3] == "1"
                notes.append(dict(onset=onset, pitch=midi_pitch(step, octave, key_alter(key, step)),
                                  duration=F(0) if grace else event_duration(int(values[1]), int(values[2])),
                                  voice="1", chord=False, grace=grace))
            staves[part].append({"time": time, "notes": notes})
        state[part] = (clef, key, time)
    return staves


# ---- comparison --------------------------------------------------------------

def note_list(stave):
    notes = []
    for bar, content in enumerate(stave):
        for n in content["notes"]:
            if n["pitch"] is not None:
                notes.append(dict(n, bar=bar))
    return sorted(notes, key=lambda n: (n["bar"], n["onset"], -n["pitch"]))


def common_count(a, b, key):
    """The length of a longest common subsequence of a and b under key."""
    ka, kb = [key(x) for x in a], [key(y) for y in b]
    previous = [0] * (len(kb) + 1)
    for x in ka:
        row = [0]
        for j, y in enumerate(kb):
            row.append(previous[j] + 1 if x == y else max(previous[j + 1], row[j]))
        previous = row
    return previous[-1]


def compare(truth, read):
    figures = {"truth": 0, "read": 0, "bars truth": 0, "bars read": 0}
    figures.update({key: 0 for key in KEYS})
    for index in range(max(len(truth), len(read))):
        want = note_list(truth[index]) if index < len(truth) else []
        got = note_list(read[index]) if index < len(read) else []
        figures["truth"] += len(want)
        figures["read"] += len(got)
        for name, key in KEYS.items():
            figures[name] += common_count(want, got, key)
        figures["bars truth"] += len(truth[index]) if index < len(truth) else 0
        figures["bars read"] += len(read[index]) if index < len(read) else 0
    return figures


def read_page(readpage, page, flags, work):
    out = work / (page.stem + ".xml")
    run = subprocess.run([readpage, "--json", "--musicxml", str(out), *flags, str(page)], capture_output=True,
                         text=True)
    summary = json.loads(run.stdout.strip().splitlines()[-1]) if run.stdout.strip() else {"ms": {}}
    staves = musicxml_staves(out) if out.exists() else []
    return staves, summary


def median_ms(summaries):
    stages = summaries[0].get("ms", {})
    return {s: statistics.median(x.get("ms", {}).get(s, 0) for x in summaries) for s in stages}


def share(part, whole):
    return f"{100.0 * part / whole:5.1f}" if whole else "    -"


def print_tables(rows, stages):
    print("note recall / precision, % (truth notes found / read notes right)")
    head = f"{'page':<16} {'notes':>5} {'read':>5} " + " ".join(f"{k:>13}" for k in KEYS)
    print(head + f" {'bars full':>10} {'bars':>9}")
    for name, f, _ in rows:
        cells = " ".join(f"{share(f[k], f['truth'])}/{share(f[k], f['read'])}".rjust(13) for k in KEYS)
        print(f"{name:<16} {f['truth']:>5} {f['read']:>5} {cells} "
              f"{str(f['bars full']) + '/' + str(f['bars timed']):>10} "
              f"{str(f['bars read']) + '/' + str(f['bars truth']):>9}")
    print()
    print("ms per page and stage (readpage --json)")
    print(f"{'page':<16} " + " ".join(f"{s[:10]:>10}" for s in stages))
    for name, _, ms in rows:
        print(f"{name:<16} " + " ".join(f"{ms.get(s, 0):>10.1f}" for s in stages))


def has_music_truth(page):
    """A page whose truth holds its music: a MusicXML file, or a .truth file
    with event rows (the tablature and frame pages' truth holds none)."""
    truth = page.with_suffix(".truth")
    if not truth.exists():
        return page.with_suffix(".musicxml").exists()
    with open(truth, encoding="utf-8") as rows:
        return any(row.startswith("event") for row in rows)


def main():
    args, flags, as_json, repeat = sys.argv[1:], [], False, 1
    while args and args[0].startswith("--"):
        if args[0] == "--flag" and len(args) > 1:
            flags.append(args[1])
            args = args[2:]
        elif args[0] == "--repeat" and len(args) > 1 and args[1].isdigit() and int(args[1]) > 0:
            repeat = int(args[1])
            args = args[2:]
        elif args[0] == "--json":
            as_json, args = True, args[1:]
        else:
            sys.exit(__doc__)
    if not args:
        sys.exit(__doc__)
    readpage = args[0]
    pages = [pathlib.Path(p) for p in args[1:]]
    if not pages:
        pages = [p for folder in DEFAULT_FOLDERS for p in sorted(folder.glob("*.tif")) if has_music_truth(p)]
    rows, stages, counts = [], [], {"bars": 0, "guessed": 0}
    total = None
    with tempfile.TemporaryDirectory() as temp:
        for page in pages:
            truth_file = page.with_suffix(".truth")
            truth = (truth_staves(truth_file, counts) if truth_file.exists()
                     else musicxml_staves(page.with_suffix(".musicxml")))
            read, summary = read_page(readpage, page, flags, pathlib.Path(temp))
            summaries = [summary] + [read_page(readpage, page, flags, pathlib.Path(temp))[1]
                                     for _ in range(repeat - 1)]
            figures = compare(truth, read)
            figures["pages read"] = int(bool(summary.get("read")))
            figures["bars timed"] = summary.get("barsTimed", 0)
            figures["bars full"] = summary.get("barsFull", 0)
            ms = median_ms(summaries)
            stages.extend(s for s in ms if s not in stages)
            rows.append((page.stem, figures, ms))
            total = dict(figures) if total is None else {k: total[k] + v for k, v in figures.items()}
    mean_ms = {s: sum(r[2].get(s, 0) for r in rows) / max(len(rows), 1) for s in stages}
    rows.append(("all" if len(rows) > 1 else "all (1 page)", total or {}, mean_ms))
    if as_json:
        print(json.dumps({"flags": flags, "pages": [{"page": n, "figures": f, "ms": ms} for n, f, ms in rows],
                          "split by guess": counts["guessed"]}, default=str))
        return
    print_tables(rows, stages)
    if counts["bars"]:
        print(f"\n.truth bars split by guess: {counts['guessed']} of {counts['bars']}")


if __name__ == "__main__":
    main()
