#!/usr/bin/python3
"""Runs measure-notes.py on a LilyPond page (.truth) and a MuseScore page
(.musicxml truth) and checks that its figures are well formed: every page
read, no more notes matched under a key than the truth or the read holds, the
keys nested (all three right is never more than pitch alone), no more full
bars than bars with a time signature, a time of zero or more for every stage
readpage times, and the overall row the sum of the pages'.

    check-measure-notes.py READPAGE PAGE...
"""
import json
import pathlib
import subprocess
import sys

KEYS = ("pitch", "pitch+onset", "pitch+dur", "all")
STAGES = ("image", "threshold", "staves", "engine", "groups", "notevalues", "rhythms", "rhythmcorrection",
          "read", "merge", "musicxml")


def fail(text):
    print("measure-notes check: " + text)
    sys.exit(1)


def check_row(name, figures, ms):
    for key in KEYS:
        if not 0 <= figures[key] <= min(figures["truth"], figures["read"]):
            fail(f"{name}: {key} matched {figures[key]} of {figures['truth']} truth, {figures['read']} read")
    if not figures["all"] <= min(figures["pitch+onset"], figures["pitch+dur"]) <= figures["pitch"]:
        fail(f"{name}: keys not nested: {figures}")
    if not 0 <= figures["bars full"] <= figures["bars timed"]:
        fail(f"{name}: {figures['bars full']} full bars of {figures['bars timed']} with a time signature")
    for stage in STAGES:
        if not isinstance(ms.get(stage), (int, float)) or ms[stage] < 0:
            fail(f"{name}: stage {stage} time {ms.get(stage)}")


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    script = pathlib.Path(__file__).with_name("measure-notes.py")
    run = subprocess.run([sys.executable, str(script), "--json", *sys.argv[1:]], capture_output=True, text=True)
    if run.returncode != 0:
        fail(f"measure-notes.py ended with {run.returncode}: {run.stderr}")
    rows = json.loads(run.stdout)["pages"]
    pages, overall = rows[:-1], rows[-1]
    if len(pages) != len(sys.argv) - 2:
        fail(f"{len(pages)} page rows for {len(sys.argv) - 2} pages")
    for row in rows:
        check_row(row["page"], row["figures"], row["ms"])
    for row in pages:
        if row["figures"]["pages read"] != 1 or row["figures"]["truth"] == 0:
            fail(f"{row['page']}: not read, or no truth notes: {row['figures']}")
    for key, value in overall["figures"].items():
        if value != sum(row["figures"][key] for row in pages):
            fail(f"overall {key} {value} is not the pages' sum")
    print("measure-notes check: " + "; ".join(
        f"{row['page']} {row['figures']['all']} of {row['figures']['truth']} notes right" for row in pages))


main()
