#!/usr/bin/python3
"""The project's page scorer against small scores whose figures are known
(ctest corpus_scorer): tied notes are one note, a piano part read as two
parts pairs stave by stave, a page's bars are timed from their first, and
keys, clefs, time signatures and bar lengths are compared bar by bar."""
import pathlib
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import scorefacts  # noqa: E402

HEAD = '<?xml version="1.0" encoding="UTF-8"?><score-partwise version="2.0"><part-list>{}</part-list>{}</score-partwise>'


def score(*parts):
    ids = "".join(f'<score-part id="P{i + 1}"><part-name/></score-part>' for i in range(len(parts)))
    body = "".join(f'<part id="P{i + 1}">{p}</part>' for i, p in enumerate(parts))
    return HEAD.format(ids, body)


def attrs(key=0, time=(4, 4), clefs=(("G", 2),), staves=1):
    c = "".join(f'<clef number="{n + 1}"><sign>{s}</sign><line>{ln}</line></clef>' for n, (s, ln) in enumerate(clefs))
    st = f"<staves>{staves}</staves>" if staves > 1 else ""
    return (f"<attributes><divisions>2</divisions><key><fifths>{key}</fifths></key><time><beats>{time[0]}</beats>"
            f"<beat-type>{time[1]}</beat-type></time>{st}{c}</attributes>")


def note(step, octave, dur, staff=None, tie=None, chord=False, alter=0):
    t = "".join(f'<tie type="{x}"/>' for x in (tie or []))
    a = f"<alter>{alter}</alter>" if alter else ""
    s = f"<staff>{staff}</staff>" if staff else ""
    return (f"<note>{'<chord/>' if chord else ''}<pitch><step>{step}</step>{a}<octave>{octave}</octave></pitch>"
            f"<duration>{dur}</duration>{t}{s}</note>")


def measure(*content):
    return "<measure>" + "".join(content) + "</measure>"


WHOLE_C = note("C", 5, 8)
CASES = [
    # name, truth, read, bars, expected figures (subset)
    ("tied notes are one note",
     score(measure(attrs(), note("C", 5, 4, tie=["start"]), note("C", 5, 2, tie=["stop"]), note("D", 5, 2))),
     score(measure(attrs(), note("C", 5, 6), note("D", 5, 2))),
     None, dict(notes_truth=2, notes_read=2, notes_matched=2, lengths_right=1)),
    ("a piano's staves pair with the parts read, whatever their order",
     score(measure(attrs(clefs=(("G", 2), ("F", 4)), staves=2), note("E", 5, 8, staff=1),
                   "<backup><duration>8</duration></backup>", note("C", 3, 8, staff=2))),
     score(measure(attrs(clefs=(("F", 4),)), note("C", 3, 8)), measure(attrs(), note("E", 5, 8))),
     None, dict(notes_truth=2, notes_read=2, notes_matched=2, clefs_right=2, bar_cells=2)),
    ("a page's bars are timed from its first bar",
     score(measure(attrs(), WHOLE_C) + measure(note("D", 5, 8)) + measure(note("E", 5, 4), note("F", 5, 4))),
     score(measure(attrs(), note("D", 5, 8)) + measure(note("E", 5, 4), note("F", 5, 4))),
     (2, 3), dict(notes_truth=3, notes_read=3, notes_matched=3, bar_cells=2, lengths_right=2, keys_right=2)),
    ("a missed key costs its bars and its altered notes",
     score(measure(attrs(key=2), note("F", 5, 8, alter=1)) + measure(note("C", 5, 8, alter=1))),
     score(measure(attrs(key=0), note("F", 5, 8)) + measure(note("C", 5, 8))),
     None, dict(notes_matched=0, keys_right=0, clefs_right=2, times_right=2, lengths_right=2)),
    ("a short bar and a wrong time signature are counted by bar",
     score(measure(attrs(time=(3, 4)), note("G", 4, 6)) + measure(note("A", 4, 6))),
     score(measure(attrs(time=(4, 4)), note("G", 4, 6)) + measure(note("A", 4, 4))),
     None, dict(notes_matched=1, times_right=0, lengths_right=1)),
    ("a chord is each of its notes; a stave never read counts its bars wrong",
     score(measure(attrs(), note("C", 4, 8), note("E", 4, 8, chord=True)), measure(attrs(), WHOLE_C)),
     score(measure(attrs(), note("C", 4, 8), note("E", 4, 8, chord=True))),
     None, dict(notes_truth=3, notes_read=2, notes_matched=2, bar_cells=2, keys_right=1)),
]


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for name, truth, read, bars, want in CASES:
            t, r = pathlib.Path(tmp) / "truth.musicxml", pathlib.Path(tmp) / "read.musicxml"
            t.write_text(truth)
            r.write_text(read)
            got = scorefacts.compare(t, r, bars)
            wrong = {k: (v, got[k]) for k, v in want.items() if got[k] != v}
            print(("FAIL " if wrong else "ok   ") + name + (f": wanted, got {wrong}" if wrong else ""))
            failures += bool(wrong)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
