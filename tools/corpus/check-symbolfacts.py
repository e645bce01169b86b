#!/usr/bin/python3
"""The mark scorer against small pairs of scores whose figures are known
(ctest corpus_symbol_scorer): kinds and values, bars one either side, the
page's bars, staves paired by their notes, and what counts as no mark."""
import pathlib
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import symbolfacts  # noqa: E402

HEAD = '<?xml version="1.0" encoding="UTF-8"?><score-partwise version="2.0"><part-list>{}</part-list>{}</score-partwise>'
ATTRS = ("<attributes><divisions>2</divisions><key><fifths>0</fifths></key><time><beats>4</beats>"
         "<beat-type>4</beat-type></time>{}<clef><sign>G</sign><line>2</line></clef></attributes>")


def score(*parts):
    ids = "".join(f'<score-part id="P{i + 1}"><part-name/></score-part>' for i, _ in enumerate(parts))
    body = "".join(f'<part id="P{i + 1}">{"".join(p)}</part>' for i, p in enumerate(parts))
    return HEAD.format(ids, body)


def bar(*content, staves=None):
    attrs = ATTRS.format(f"<staves>{staves}</staves>" if staves else "")
    return "<measure>" + attrs + "".join(content) + "</measure>"


def note(step="C", octave=5, dur=8, marks="", acc="", staff=None, grace=False, dots=0, hidden=False):
    return ("<note" + (' print-object="no"' if hidden else "") + ">" + ("<grace/>" if grace else "") +
            f"<pitch><step>{step}</step><octave>{octave}</octave></pitch>" +
            ("" if grace else f"<duration>{dur}</duration>") + "<dot/>" * dots +
            (f"<accidental>{acc}</accidental>" if acc else "") +
            (f"<staff>{staff}</staff>" if staff else "") + (f"<notations>{marks}</notations>" if marks else "") +
            "</note>")


def rest(dur, hidden=False, staff=None):
    return ("<note" + (' print-object="no"' if hidden else "") + f"><rest/><duration>{dur}</duration>" + (f"<staff>{staff}</staff>" if staff else "") + "</note>")


def dyn(letters, staff=None):
    return ("<direction><direction-type><dynamics>" + "".join(f"<{x}/>" for x in letters) +
            "</dynamics></direction-type>" + (f"<staff>{staff}</staff>" if staff else "") + "</direction>")


def art(*names):
    return "<articulations>" + "".join(f"<{n}/>" for n in names) + "</articulations>"


BACK = "<backup><duration>8</duration></backup>"

CASES = [
    # name, truth, read, page bars, expected figures per kind ([matched, truth, read]; kinds not named: none)
    ("each mark by its kind; a wrong dynamic is one missed and one wrong",
     score([bar(dyn(["p"]), note(marks=art("accent", "staccato")))]),
     score([bar(dyn(["f"]), note(marks=art("accent") + "<fermata/>"))]),
     None, {"accent": [1, 1, 1], "staccato": [0, 1, 0], "fermata": [0, 0, 1], "dynamics": [0, 1, 1]}),
    ("a mark one bar off still counts, two bars off does not",
     score([bar(note(marks="<fermata/>")), bar(note(marks=art("tenuto"))), bar(note()), bar(note())]),
     score([bar(note()), bar(note(marks="<fermata/>")), bar(note()), bar(note(marks=art("tenuto")))]),
     None, {"fermata": [1, 1, 1], "tenuto": [0, 1, 1]}),
    ("every mark behind a missed bar line counts, a bar late",
     score([bar(note(acc="sharp")), bar(note(acc="sharp")), bar(note())]),
     score([bar(note()), bar(note(acc="sharp")), bar(note(acc="sharp"))]),
     None, {"accidental": [2, 2, 2]}),
    ("only the page's bars of the truth count, from its first",
     score([bar(note(marks=art("accent"))), bar(note(acc="flat")), bar(note(marks=art("staccato")))]),
     score([bar(note(acc="flat")), bar(note(marks=art("staccato")))]),
     (2, 3), {"accidental": [1, 1, 1], "staccato": [1, 1, 1]}),
    ("a piano's staves pair with the parts read by their notes, whatever their order",
     score([bar(dyn(["m", "f"], staff=2), note("E", 5, staff=1, marks=art("tenuto")), BACK,
                note("C", 3, acc="natural", staff=2), staves=2)]),
     score([bar(dyn(["m", "f"]), note("C", 3, acc="natural"))], [bar(note("E", 5, marks=art("tenuto")))]),
     None, {"tenuto": [1, 1, 1], "dynamics": [1, 1, 1], "accidental": [1, 1, 1]}),
    ("rests by length, grace notes by pitch; hidden rests, slur ends and bowing numbers are no marks",
     score([bar(note("D", 5, grace=True), note(dur=4, marks='<slur type="start"/>'), rest(4), rest(8, hidden=True),
                note(dur=4, marks='<slur type="stop"/><technical><fingering>3</fingering></technical>'))]),
     score([bar(note("E", 5, grace=True), note(dur=4, marks='<slur type="start"/>'), rest(2),
                note(dur=4, marks="<technical><down-bow/></technical>"))]),
     None, {"grace": [0, 1, 1], "slur": [1, 1, 1], "rest": [0, 1, 1], "down-bow": [0, 0, 1]}),
    ("dots by their number on each printed head; a hidden note's dots are no mark",
     score([bar(note(dur=6, dots=1), note("E", dur=2), note(dur=7, dots=2), note(dur=6, dots=1, hidden=True))]),
     score([bar(note(dur=4), note("E", dur=3, dots=1), note(dur=6, dots=1), note(dur=6, dots=1))]),
     None, {"dot": [1, 2, 3]}),
    ("a stave read twice has the second copy's marks wrong",
     score([bar(note(marks=art("strong-accent")))]),
     score([bar(note(marks=art("strong-accent")))], [bar(note("G", 3, marks=art("strong-accent")))]),
     None, {"strong-accent": [1, 1, 2]}),
]


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for name, truth, read, bars, want in CASES:
            t, r = pathlib.Path(tmp) / "truth.musicxml", pathlib.Path(tmp) / "read.musicxml"
            t.write_text(truth)
            r.write_text(read)
            got = symbolfacts.compare(t, r, bars)
            ok = got == want
            print(("ok   " if ok else "FAIL ") + name + ("" if ok else f": wanted {want}, got {got}"))
            failures += not ok
        # A page not read: every truth mark is missed.
        t = pathlib.Path(tmp) / "truth.musicxml"
        t.write_text(CASES[0][1])
        want = {"accent": [0, 1, 0], "staccato": [0, 1, 0], "dynamics": [0, 1, 0]}
        got = symbolfacts.truth_only(t)
        print(("ok   " if got == want else "FAIL ") + "a page not read misses every mark" +
              ("" if got == want else f": wanted {want}, got {got}"))
        failures += got != want
    print(f"{len(CASES) + 1 - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
