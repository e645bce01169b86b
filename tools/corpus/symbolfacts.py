"""The marks of a page's MusicXML beside its notes, stave by stave and bar by
bar, and how a read page's marks compare with its truth's, by kind: each
articulation and bowing mark, fermatas, ornaments, dynamics, printed
accidentals, augmentation dots, rests, grace notes, slurs and hairpins.

A mark is a kind and a value (an accidental's name, a dynamic's letters, a
rest's length in quarters, a grace note's pitch, a dotted note's number of
dots, a hairpin's direction): a
read mark counts as right when the paired stave holds the same kind and value
in the same bar or the bar either side: a missed or extra bar line moves
every later bar by one, and a mark there would otherwise count twice against
the reading although it was read.
Staves pair as scorefacts.py pairs them, by the notes they share; a read
stave left unpaired has all its marks wrong, a truth stave all its marks
missed. Figures: per kind, [matched, truth, read]."""
from collections import Counter
from fractions import Fraction as F
import xml.etree.ElementTree as ET

import scorefacts

# Fingering, string and fret numbers are texts to the reader; the notes
# already score what a tie carries.
TECHNICAL_LEFT_OUT = {"fingering", "fret", "string", "pluck", "hammer-on", "pull-off", "bend", "tap", "heel",
                      "toe", "fingernails", "hole", "arrow", "handbell", "other-technical"}

# The order of the kinds in tables; a kind not named here follows them.
KIND_ORDER = ("accent", "strong-accent", "staccato", "staccatissimo", "tenuto", "detached-legato", "spiccato",
              "down-bow", "up-bow", "open-string", "stopped", "fermata", "trill-mark", "mordent",
              "inverted-mordent", "turn", "inverted-turn", "dynamics", "accidental", "dot", "rest", "grace", "slur",
              "wedge")


def kind_key(kind):
    return (KIND_ORDER.index(kind), kind) if kind in KIND_ORDER else (len(KIND_ORDER), kind)


def note_marks(el, divisions):
    """The marks one <note> carries: (kind, value) pairs."""
    out = []
    if el.find("rest") is not None:
        if el.get("print-object") != "no":
            out.append(("rest", F((el.findtext("duration") or "0").strip()) / divisions))
        return out
    if el.find("grace") is not None and el.get("print-object") != "no":
        p = el.find("pitch")
        if p is not None:
            out.append(("grace", (p.findtext("step") or "").strip() + (p.findtext("alter") or "0").strip() +
                         (p.findtext("octave") or "").strip()))
    acc = el.findtext("accidental")
    if acc:
        out.append(("accidental", acc.strip()))
    # A chord's heads each carry their dots, as each is printed beside its head.
    dots = len(el.findall("dot"))
    if dots and el.get("print-object") != "no":
        out.append(("dot", dots))
    for n in el.findall("notations"):
        for a in n.findall("articulations"):
            out += [(x.tag, None) for x in a]
        for t in n.findall("technical"):
            out += [(x.tag, None) for x in t if x.tag not in TECHNICAL_LEFT_OUT]
        for o in n.findall("ornaments"):
            out += [(x.tag, None) for x in o if x.tag not in ("accidental-mark", "wavy-line")]
        out += [("fermata", None) for _ in n.findall("fermata")]
        out += [("slur", None) for s in n.findall("slur") if s.get("type") == "start"]
    return out


def direction_marks(el):
    out = []
    for dt in el.findall("direction-type"):
        for d in dt.findall("dynamics"):
            letters = "".join(x.tag if x.tag != "other-dynamics" else (x.text or "").strip() for x in d)
            out.append(("dynamics", letters))
        for w in dt.findall("wedge"):
            if w.get("type") in ("crescendo", "diminuendo"):
                out.append(("wedge", w.get("type")))
    return out


def read(path):
    """Per stave (in scorefacts.read's order), per bar: a Counter of marks."""
    root = ET.parse(path).getroot()
    for el in root.iter():
        if isinstance(el.tag, str):
            el.tag = scorefacts.local(el.tag)
    staves = []
    for part in root.findall("part"):
        measures = part.findall("measure")
        count = 1
        for m in measures:
            for st in m.iter("staves"):
                count = max(count, int(st.text.strip()))
        bars = [[] for _ in range(count)]
        divisions = F(1)
        for m in measures:
            cells = [Counter() for _ in range(count)]
            for el in m:
                marks = []
                if el.tag == "attributes":
                    d = el.findtext("divisions")
                    if d:
                        divisions = F(d.strip())
                elif el.tag == "note":
                    marks = note_marks(el, divisions)
                elif el.tag == "direction":
                    marks = direction_marks(el)
                if marks:
                    s = int(el.findtext("staff") or 1) - 1
                    if 0 <= s < count:
                        cells[s].update(marks)
            for s in range(count):
                bars[s].append(cells[s])
        staves.extend(bars)
    return staves


def match_bars(truth_bars, read_bars):
    """Matched marks by kind between two staves' bars (lists of Counters),
    a mark matching one in its own bar or the bar either side."""
    t = [Counter(c) for c in truth_bars]
    r = [Counter(c) for c in read_bars]
    hits = Counter()

    def take(i, j):
        if 0 <= i < len(t) and 0 <= j < len(r):
            common = t[i] & r[j]
            t[i] -= common
            r[j] -= common
            for (kind, _), n in common.items():
                hits[kind] += n

    # Each truth bar's marks may match the read bars around it; bar by bar,
    # the earliest read bar first leaves the most for the bars after, which
    # gives the largest matching.
    for i in range(len(t)):
        take(i, i - 1)
        take(i, i)
        take(i, i + 1)
    return hits


def compare(truth_path, read_path, bars=None):
    """Per kind [matched, truth, read] of a read page against its truth; bars
    = (first, last) 1-based positions of the page's bars in the truth."""
    first, last = (bars[0] - 1, bars[1]) if bars else (0, None)
    truth_notes = scorefacts.read(truth_path)
    read_notes = scorefacts.read(read_path)
    pairs = scorefacts.pair_staves([scorefacts.merged_notes(s, first, last - 1 if last else None)
                                    for s in truth_notes], [scorefacts.merged_notes(s) for s in read_notes])
    truth = [s[first:last] for s in read(truth_path)]
    got = read(read_path)
    figures = {}

    def add(kind, i, n):
        figures.setdefault(kind, [0, 0, 0])[i] += n

    for stave in truth:
        for cell in stave:
            for (kind, _), n in cell.items():
                add(kind, 1, n)
    for stave in got:
        for cell in stave:
            for (kind, _), n in cell.items():
                add(kind, 2, n)
    for ti, ri in pairs.items():
        if ti < len(truth) and ri < len(got):
            for kind, n in match_bars(truth[ti], got[ri]).items():
                add(kind, 0, n)
    return dict(sorted(figures.items(), key=lambda kv: kind_key(kv[0])))


def truth_only(truth_path, bars=None):
    """The figures of a page that was not read: every mark missed."""
    first, last = (bars[0] - 1, bars[1]) if bars else (0, None)
    figures = {}
    for stave in read(truth_path):
        for cell in stave[first:last]:
            for (kind, _), n in cell.items():
                figures.setdefault(kind, [0, 0, 0])[1] += n
    return figures
