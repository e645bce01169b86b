#!/usr/bin/python3
"""Scores recognised handwritten bars against their truth.

    score-held-out.py HELD.ink RECOGNISED OUT-DIR

RECOGNISED is what `qhw-train --evaluate` wrote (one "bar" line, then its
chords and rests along the staff). Both the truth and the recognised bars are
written as MusicXML (OUT-DIR/truth.musicxml, OUT-DIR/read.musicxml, one
measure a bar, with this folder's small writer) and compared with
../shared/tools/omr-compare; the per-bar figure is the share of each bar's
notes whose onset, staff position, accidental and duration are right, averaged
over bars. Bars exactly right count key signatures too.
"""
import importlib.util
import json
import os
import subprocess
import sys
from fractions import Fraction

here = os.path.dirname(os.path.abspath(__file__))
ink_source = importlib.util.spec_from_file_location("ink", os.path.join(here, "make-handwriting-ink.py"))
ink = importlib.util.module_from_spec(ink_source)
ink_source.loader.exec_module(ink)


def read_events(lines):
    bars, cur = [], None
    for line in lines:
        t = line.split()
        if not t:
            continue
        if t[0] == "bar":
            cur = []
            bars.append(cur)
        elif t[0] == "truth" and cur is not None:
            t = t[1:]
            t[0] = t[0]
        if t[0] == "chord":
            # A position may carry "/K", its head's accidental.
            heads = sorted((int(p.split("/")[0]), int(p.split("/")[1]) if "/" in p else 0) for p in t[3:])
            cur.append(("chord", [p for p, _ in heads], int(t[1]), int(t[2]), [a for _, a in heads]))
        elif t[0] == "rest":
            cur.append(("rest", int(t[1]), int(t[2])))
        elif t[0] == "key":
            cur.append(("key", int(t[1]), int(t[2])))
        elif t[0] == "clef":
            cur.append(("clef", int(t[1])))
        elif t[0] == "time":
            cur.append(("time", int(t[1]), int(t[2])))
    return bars


def notes_of(bar):
    """(onset, position, accidental, duration) of every note; onsets in quarters."""
    out, at = set(), Fraction(0)
    for e in bar:
        if e[0] in ("key", "clef", "time"):
            continue
        code, dots = (e[1], e[2]) if e[0] == "rest" else (e[2], e[3])
        length = Fraction(ink.DURATION_TICKS.get(code, 1), 8) * (2 - Fraction(1, 2 ** dots))
        if e[0] == "chord":
            for p, a in zip(e[1], e[4]):
                out.add((at, p, a, length))
        at += length
    return out


def main():
    held, recognised, out_dir = sys.argv[1:4]
    os.makedirs(out_dir, exist_ok=True)
    truth = read_events(open(held).read().splitlines())
    read = read_events(open(recognised).read().splitlines())
    if len(truth) != len(read):
        sys.exit("%d bars of truth, %d recognised" % (len(truth), len(read)))
    truth_xml, read_xml = os.path.join(out_dir, "truth.musicxml"), os.path.join(out_dir, "read.musicxml")
    open(truth_xml, "w").write(ink.musicxml(truth))
    open(read_xml, "w").write(ink.musicxml(read))
    per_bar, perfect = [], 0
    for t, r in zip(truth, read):
        tn, rn = notes_of(t), notes_of(r)
        if tn:
            per_bar.append(len(tn & rn) / len(tn))
        if t == r:
            perfect += 1
    compare = os.path.join(here, "..", "..", "..", "shared", "tools", "omr-compare", "compare")
    if not os.path.exists(compare):
        compare = "/work/shared/tools/omr-compare/compare"
    summary = subprocess.run(["/usr/bin/python3", compare, "--quiet", truth_xml, read_xml],
                             capture_output=True, text=True).stdout.strip().splitlines()
    result = {"bars": len(truth), "bars exactly right": perfect,
              "notes right per bar (mean)": round(sum(per_bar) / max(len(per_bar), 1), 4),
              "omr-compare": json.loads(summary[-1]) if summary else None}
    print(json.dumps(result, indent=1))


if __name__ == "__main__":
    main()
