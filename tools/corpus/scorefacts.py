"""What a page's MusicXML says, stave by stave and bar by bar, and how a
read page compares with its truth: notes right (pitch as written, onset and
duration exact), and the key, clef, time signature and length of each bar.

This is the project's own scorer: the corpus gate scores with it, so a
clone of the repository needs nothing beside it. A note is a printed
non-grace pitched note; tied notes are one note; rests move time only.
Staves are taken apart (a piano part is two staves), since readpage writes
a part per stave."""
import xml.etree.ElementTree as ET
from fractions import Fraction as F

STEP_SEMITONES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


class Bar:
    __slots__ = ("start", "length", "key", "clef", "time")

    def __init__(self, start):
        self.start = start
        self.length = F(0)
        self.key = None
        self.clef = None
        self.time = None


class Stave:
    def __init__(self, label):
        self.label = label
        self.bars = []
        self.notes = []   # (pitch, onset, duration, bar index, tie start, tie stop)


def local(tag):
    return tag.rsplit("}", 1)[-1]


def read(path):
    """The staves of a MusicXML file, in part order then stave order."""
    root = ET.parse(path).getroot()
    for el in root.iter():
        if isinstance(el.tag, str):
            el.tag = local(el.tag)
    staves = []
    for part in root.findall("part"):
        staves.extend(read_part(part))
    return staves


def read_part(part):
    measures = part.findall("measure")
    count = 1
    for m in measures:
        for st in m.iter("staves"):
            count = max(count, int(st.text.strip()))
    staves = [Stave(f"{part.get('id')}/{n + 1}") for n in range(count)]
    divisions = F(1)
    key = [None] * count
    clef = [None] * count
    time = None
    t = F(0)
    for bi, m in enumerate(measures):
        bars = [Bar(t) for _ in range(count)]
        cursor = F(0)
        longest = F(0)
        last_onset = F(0)
        for el in m:
            if el.tag == "attributes":
                d = el.findtext("divisions")
                if d:
                    divisions = F(d.strip())
                for k in el.findall("key"):
                    fifths = k.findtext("fifths")
                    if fifths is None:
                        continue
                    num = k.get("number")
                    for s in ([int(num) - 1] if num else range(count)):
                        if 0 <= s < count:
                            key[s] = int(fifths)
                for c in el.findall("clef"):
                    num = int(c.get("number", "1")) - 1
                    if 0 <= num < count:
                        clef[num] = ((c.findtext("sign") or "").strip(), (c.findtext("line") or "").strip(),
                                     int(c.findtext("clef-octave-change") or 0))
                ts = el.find("time")
                if ts is not None and ts.findtext("beats"):
                    time = (ts.findtext("beats").strip(), ts.findtext("beat-type").strip())
            elif el.tag in ("backup", "forward"):
                d = F(el.findtext("duration").strip()) / divisions
                cursor = cursor - d if el.tag == "backup" else cursor + d
                longest = max(longest, cursor)
            elif el.tag == "note":
                if el.find("grace") is not None:
                    continue
                dur = F((el.findtext("duration") or "0").strip()) / divisions
                if el.find("chord") is not None:
                    onset = last_onset
                else:
                    onset = last_onset = cursor
                    cursor += dur
                    longest = max(longest, cursor)
                p = el.find("pitch")
                if p is None or el.get("print-object") == "no":
                    continue
                s = int(el.findtext("staff") or 1) - 1
                if not 0 <= s < count:
                    continue
                pitch = (12 * (int(p.findtext("octave")) + 1) + STEP_SEMITONES[p.findtext("step").strip()] +
                         round(float(p.findtext("alter") or 0)))
                ties = [x.get("type") for x in el.findall("tie")]
                staves[s].notes.append((pitch, t + onset, dur, bi, "start" in ties, "stop" in ties))
        for s in range(count):
            bars[s].length = longest
            bars[s].key, bars[s].clef, bars[s].time = key[s], clef[s], time
            staves[s].bars.append(bars[s])
        t += longest
    return staves


def merged_notes(stave, first=0, last=None):
    """The stave's notes starting in bars first..last (0-based), ties merged,
    onsets counted from the first bar's start: (pitch, onset, duration)."""
    if last is None:
        last = len(stave.bars) - 1
    if first >= len(stave.bars):
        return []
    base = stave.bars[first].start
    raw = sorted((n for n in stave.notes if first <= n[3] <= last), key=lambda n: (n[1], n[0], not n[5]))
    out, open_ties = [], {}
    for pitch, onset, dur, _, tie_start, _ in raw:
        head = open_ties.pop((pitch, onset), None)
        if head is not None:
            head[2] += dur
            if tie_start:
                open_ties[(pitch, head[1] + head[2])] = head
            continue
        note = [pitch, onset, dur]
        out.append(note)
        if tie_start:
            open_ties[(pitch, onset + dur)] = note
    return [(p, o - base, d) for p, o, d in out]


def matched(a, b):
    """How many notes two lists share (as multisets)."""
    counts = {}
    for n in a:
        counts[n] = counts.get(n, 0) + 1
    hit = 0
    for n in b:
        if counts.get(n, 0):
            counts[n] -= 1
            hit += 1
    return hit


def pair_staves(truth_notes, read_notes):
    """Truth stave -> read stave, the pairs sharing most notes first (a stave
    read twice or missed leaves the rest unpaired)."""
    cells = sorted(((matched(t, r), -abs(ti - ri), ti, ri) for ti, t in enumerate(truth_notes)
                    for ri, r in enumerate(read_notes)), reverse=True)
    pairs, used_t, used_r = {}, set(), set()
    for _, _, ti, ri in cells:
        if ti not in used_t and ri not in used_r:
            pairs[ti] = ri
            used_t.add(ti)
            used_r.add(ri)
    return pairs


def compare(truth_path, read_path, bars=None):
    """Figures of a read page against its truth: bars = (first, last) 1-based
    positions of the page's bars in the truth (all when None)."""
    truth = read(truth_path)
    got = read(read_path)
    first, last = (bars[0] - 1, bars[1] - 1) if bars else (0, None)
    t_notes = [merged_notes(s, first, last) for s in truth]
    r_notes = [merged_notes(s) for s in got]
    pairs = pair_staves(t_notes, r_notes)
    res = {"notes_truth": sum(map(len, t_notes)), "notes_read": sum(map(len, r_notes)), "notes_matched": 0,
           "bar_cells": 0, "keys_right": 0, "clefs_right": 0, "times_right": 0, "lengths_right": 0}
    for ti, s in enumerate(truth):
        ri = pairs.get(ti)
        if ri is not None:
            res["notes_matched"] += matched(t_notes[ti], r_notes[ri])
        tbars = s.bars[first:(last + 1 if last is not None else None)]
        rbars = got[ri].bars if ri is not None else []
        for j, tb in enumerate(tbars):
            res["bar_cells"] += 1
            if j >= len(rbars):
                continue
            rb = rbars[j]
            res["keys_right"] += (tb.key or 0) == (rb.key or 0)
            res["clefs_right"] += tb.clef == rb.clef
            res["times_right"] += tb.time == rb.time
            res["lengths_right"] += tb.length == rb.length
    return res


def f1(matched_count, truth, read_count):
    p = matched_count / read_count if read_count else 0.0
    r = matched_count / truth if truth else 0.0
    return p, r, (2 * p * r / (p + r) if p + r else 0.0)
