#!/usr/bin/env python3
"""Runs readpage on one page and checks what it wrote: a JSON summary that
says the page was read into one page of the score, a well-formed partwise
MusicXML document whose parts have measures, and a Standard MIDI File whose
header and track chunks agree with its length. When the page has a .truth
file beside it, the first part has as many measures as the truth has bars on
the page's first staff (a two-level page is taken as it is, not blanked by the
grey threshold).

    check-readpage.py READPAGE PAGE WORKDIR
"""
import json
import os
import struct
import subprocess
import sys
import xml.dom.minidom


def fail(text):
    print("readpage check: " + text)
    sys.exit(1)


def check_musicxml(path):
    try:
        document = xml.dom.minidom.parse(path)
    except Exception as error:  # any parse error: not well-formed
        fail("%s is not well-formed XML: %s" % (path, error))
    root = document.documentElement
    if root.tagName != "score-partwise":
        fail("%s: root element %s, not score-partwise" % (path, root.tagName))
    parts = root.getElementsByTagName("part")
    listed = root.getElementsByTagName("score-part")
    if not parts or len(parts) != len(listed):
        fail("%s: %d parts for %d listed" % (path, len(parts), len(listed)))
    for part in parts:
        if not part.getElementsByTagName("measure"):
            fail("%s: part %s has no measure" % (path, part.getAttribute("id")))
    return len(parts), len(parts[0].getElementsByTagName("measure"))


def truth_bars(path):
    """Bars of the first staff of each system, from the truth's event rows."""
    per_system, last_bar = {}, {}
    for line in open(path):
        fields = line.split()
        if fields[:1] == ["stave"] and "system" in fields:
            system = int(fields[fields.index("system") + 1])
            per_system[system] = per_system.get(system, 0) + 1
        elif fields[:1] == ["event"]:
            stave, bar = int(fields[1]), int(fields[2])
            last_bar[stave] = max(last_bar.get(stave, 0), bar)
    staves = per_system.get(0, 1)
    return sum(bar + 1 for stave, bar in last_bar.items() if stave % staves == 0)


def check_midi(path):
    data = open(path, "rb").read()
    if len(data) < 14 or data[:4] != b"MThd":
        fail("%s: no MIDI header" % path)
    length, form, tracks, division = struct.unpack(">IHHH", data[4:14])
    if length != 6 or form != 1 or tracks < 1 or division == 0:
        fail("%s: header length %d, format %d, %d tracks" % (path, length, form, tracks))
    at, found = 14, 0
    while at < len(data):
        if data[at:at + 4] != b"MTrk" or at + 8 > len(data):
            fail("%s: no track chunk at byte %d" % (path, at))
        size = struct.unpack(">I", data[at + 4:at + 8])[0]
        chunk = data[at + 8:at + 8 + size]
        if len(chunk) != size or chunk[-3:] != b"\xff\x2f\x00":
            fail("%s: track %d does not end with its end-of-track event" % (path, found + 1))
        at += 8 + size
        found += 1
    if found != tracks:
        fail("%s: %d track chunks for %d in the header" % (path, found, tracks))
    return tracks


def main():
    readpage, page, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    xml_path = os.path.join(work, "page.musicxml")
    midi_path = os.path.join(work, "page.mid")
    for stale in (xml_path, midi_path):
        if os.path.exists(stale):
            os.remove(stale)
    run = subprocess.run([readpage, "--json", "--musicxml", xml_path, "--midi", midi_path, page],
                         capture_output=True, text=True)
    if run.returncode != 0:
        fail("readpage ended with %d: %s %s" % (run.returncode, run.stdout, run.stderr))
    summary = json.loads(run.stdout)
    if not summary["read"] or summary["pages"] != 1 or summary["staves"] < 1:
        fail("the page was not read into the score: %s" % run.stdout)
    for stage in ("image", "threshold", "staves", "engine", "groups", "notevalues", "rhythmcorrection", "merge",
                  "musicxml", "midi"):
        if stage not in summary["ms"]:
            fail("no time for stage %s" % stage)
    parts, measures = check_musicxml(xml_path)
    truth = os.path.splitext(page)[0] + ".truth"
    if os.path.exists(truth) and measures != truth_bars(truth):
        fail("%d measures in the first part, the page has %d bars" % (measures, truth_bars(truth)))
    if parts != summary["staves"]:
        fail("%d parts for %d staves" % (parts, summary["staves"]))
    tracks = check_midi(midi_path)
    print("readpage check: %d staves, %d bars, %d chords; %d parts, %d MIDI tracks"
          % (summary["staves"], summary["bars"], summary["chords"], parts, tracks))


main()
