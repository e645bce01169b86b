#!/usr/bin/python3
"""The score generator's checks (ctest corpus_generator):
  - its MusicXML is valid against the MusicXML 2.0 DTD the export is checked
    with, for scores of every feature class, and a seed gives the same file
    every time;
  - MuseScore 3 engraves it and writes back MusicXML holding the same notes
    (note F1 1.0 by the project's scorer) in as many bars;
  - LilyPond engraves as many note heads from its LilyPond source as the
    model holds.

    check-scoregen.py DTD WORKDIR
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import scorefacts  # noqa: E402
import scoregen  # noqa: E402
from scorewriters import to_lilypond, to_musicxml  # noqa: E402

# Seeds whose scores between them hold a piano with cross-stave beams, an
# organ, transposing winds, a multi-bar rest, tuplets, grace and cue notes,
# lyrics, repeats with endings, pickups and short last bars.
CASES = [(seed, focus) for focus in scoregen.CLASSES for seed in (11, 12)]
ENGRAVED = [(seed, focus) for focus in scoregen.CLASSES for seed in (11,)]


def fail(failures, name, message):
    failures.append(f"{name}: {message}")
    print(f"FAIL {name}: {message}")


def check_dtd(dtd, work, failures):
    for seed, focus in CASES:
        name = f"{focus}-{seed}"
        text = to_musicxml(scoregen.generate(seed, focus))
        if text != to_musicxml(scoregen.generate(seed, focus)):
            fail(failures, name, "a second run of the same seed wrote another file")
        path = work / f"{name}.musicxml"
        path.write_text(text)
        r = subprocess.run(["xmllint", "--noout", "--nonet", "--dtdvalid", str(dtd), str(path)],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if r.returncode != 0:
            errors = [x for x in r.stdout.splitlines() if "network entity" not in x]
            fail(failures, name, "not valid against the DTD:\n" + "\n".join(errors[:6]))


def check_musescore(work, failures):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    for seed, focus in ENGRAVED:
        name = f"{focus}-{seed}"
        score = scoregen.generate(seed, focus)
        src = work / f"{name}.musicxml"
        back = work / f"{name}-back.musicxml"
        src.write_text(to_musicxml(score))
        r = subprocess.run(["musescore3", "-o", str(back), str(src)], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=300)
        if r.returncode != 0 or not back.exists():
            fail(failures, name, "musescore3 wrote no MusicXML")
            continue
        res = scorefacts.compare(src, back)
        _, _, f1 = scorefacts.f1(res["notes_matched"], res["notes_truth"], res["notes_read"])
        bars_back = len(scorefacts.read(back)[0].bars)
        print(f"   {name}: MuseScore wrote back {res['notes_read']} of {res['notes_truth']} notes, "
              f"F1 {f1:.4f}, {bars_back} bars")
        if f1 != 1.0:
            fail(failures, name, f"MuseScore's MusicXML scores note F1 {f1:.4f} against the generator's")
        if bars_back != len(score.measures):
            fail(failures, name, f"MuseScore wrote {bars_back} bars of {len(score.measures)}")


def check_lilypond(work, failures):
    include = HERE / "count-heads.ly"
    for seed, focus in ENGRAVED:
        name = f"{focus}-{seed}"
        score = scoregen.generate(seed, focus)
        text = to_lilypond(score).replace('\\version "2.24.0"', f'\\version "2.24.0"\n\\include "{include}"', 1)
        path = work / f"{name}.ly"
        path.write_text(text)
        r = subprocess.run(["lilypond", "-dno-point-and-click", "-o", str(work / name), str(path)],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
        heads = sum(int(n) for n in re.findall(r"^heads (\d+)$", r.stdout, re.M))
        print(f"   {name}: LilyPond engraved {heads} note heads, the model holds {score.note_count()}")
        if r.returncode != 0:
            fail(failures, name, "lilypond failed:\n" + r.stdout[-600:])
        elif heads != score.note_count():
            fail(failures, name, f"LilyPond engraved {heads} note heads, the model holds {score.note_count()}")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    dtd, work = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    failures = []
    check_dtd(dtd, work, failures)
    for cmd, check in (("musescore3", check_musescore), ("lilypond", check_lilypond)):
        if shutil.which(cmd) is None:
            fail(failures, cmd, "not installed (tools/setup.sh installs it)")
        else:
            check(work, failures)
    print(f"{len(failures)} failures" if failures else "all generator checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
