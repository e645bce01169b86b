#!/usr/bin/python3
"""Writes small engraved pages that try reading's signatures and bar lengths
into tests/fixtures/signatures: each page a score drawn by the corpus
generator from a fixed plan (parts and clefs, the keys, clefs and metres of
its bars, where its systems break, a pickup, fingerings, triplets, bar
numbers), engraved by LilyPond (a few by MuseScore) as a 1-bit G4 TIFF cut down to its ink, with
the plan's MusicXML as its truth; pages.json lists them with the figures
check-signature-pages.py holds reading to. Pages cut from a corpus page
(listed with "cut_from", see the folder's README) are kept as they are.

    make-signature-pages.py READPAGE

Rerun only to change the pages; check-signature-pages.py --write rewrites
just the figures.
"""
import json
import pathlib
import shutil
import subprocess
import sys
import tempfile
from fractions import Fraction as F

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]
OUT = ROOT / "tests" / "fixtures" / "signatures"
sys.path.insert(0, str(HERE))

import engrave  # noqa: E402
import scoregen  # noqa: E402

SEED = 710000
MARGIN = 60  # pixels of paper kept around the ink


def bars(metre, keys, per_system=2):
    """per_system bars of the metre for each key, a new system at each key."""
    out = []
    for k in keys:
        out += [{"metre": metre, "key": k, "system": True}] + [{"metre": metre}] * (per_system - 1)
    return out


def key_pages():
    pages = []
    for clef, instrument in (("treble", "violin"), ("bass", "cello"), ("alto", "viola")):
        for sense, keys in (("sharps", range(1, 8)), ("flats", range(-1, -8, -1))):
            pages.append((f"keys-{sense}-{clef}", {"parts": [(instrument, [clef])], "bars": bars("4/4", keys)}))
    # MuseScore sets the accidentals of a key closer together.
    for clef, instrument in (("treble", "violin"), ("bass", "cello")):
        pages.append((f"keys-flats-{clef}-musescore", {"parts": [(instrument, [clef])], "engraver": "musescore",
                                                      "bars": [{"metre": "4/4", "key": k} for k in range(-1, -8, -1)]}))
    # Key changes inside a line, with the naturals that cancel the old key.
    changes = [{"metre": "3/4", "key": -3}, {"metre": "3/4"}, {"metre": "3/4", "key": 2}, {"metre": "3/4"},
               {"metre": "3/4", "key": 0}, {"metre": "3/4", "system": True, "key": 4}, {"metre": "3/4"},
               {"metre": "3/4", "key": -1}, {"metre": "3/4"}]
    pages.append(("keys-changes", {"parts": [("violin", ["treble"])], "bars": changes}))
    return pages


def clef_pages():
    changes = [{"metre": "4/4"}, {"metre": "4/4", "clefs": {(0, 0): "bass"}}, {"metre": "4/4"},
               {"metre": "4/4", "clefs": {(0, 0): "alto"}}, {"metre": "4/4", "system": True},
               {"metre": "4/4", "clefs": {(0, 0): "tenor"}}, {"metre": "4/4"},
               {"metre": "4/4", "clefs": {(0, 0): "treble"}}]
    return [
        ("clefs-changes", {"parts": [("bassoon", ["treble"])], "bars": changes}),
        ("clefs-brass", {"parts": [(i, [scoregen.INSTRUMENTS[i][1][0]]) for i in scoregen.ENSEMBLES["brass"]],
                         "bars": [{"metre": "4/4", "key": -2}] + [{"metre": "4/4"}] * 2 +
                                 [{"metre": "4/4", "system": True}] + [{"metre": "4/4"}] * 2}),
        ("clefs-piano", {"parts": [("piano", ["treble", "bass"])],
                         "bars": [{"metre": "3/4", "key": -4}] + [{"metre": "3/4"}] * 3 +
                                 [{"metre": "3/4", "system": True}] + [{"metre": "3/4"}] * 3}),
    ]


def time_pages():
    metres = ["2/4", "3/4", "4/4", "C", "cutC", "2/2", "3/8", "6/8", "9/8", "12/8", "5/4", "7/8"]
    plan = []
    for i, m in enumerate(metres):
        plan += [{"metre": m, "system": i % 3 == 0}, {"metre": m}]
    return [
        ("times-each", {"parts": [("flute", ["treble"])], "bars": plan}),
        ("times-cut-quartet", {"parts": [(i, [scoregen.INSTRUMENTS[i][1][0]]) for i in scoregen.ENSEMBLES["quartet"]],
                               "bars": [{"metre": "cutC", "key": -1}] + [{"metre": "cutC"}] * 3}),
        # Numbers near bar lines that are no time signatures.
        ("times-not-numbers", {"parts": [("violin", ["treble"])], "bars": [{"metre": "4/4", "key": 1}] +
                               [{"metre": "4/4", "system": i % 4 == 0} for i in range(1, 12)],
                               "tuplets": True, "fingering": True, "bar_numbers": True}),
    ]


def length_pages():
    return [
        ("lengths-pickup", {"parts": [("oboe", ["treble"])], "pickup": 1,
                            "bars": [{"metre": "4/4", "key": -2}] + [{"metre": "4/4"}] * 7}),
        ("lengths-pickup-6-8", {"parts": [("flute", ["treble"])], "pickup": 1,
                                "bars": [{"metre": "6/8", "key": 3}] + [{"metre": "6/8"}] * 7}),
        ("lengths-title-indent", {"parts": [("clarinet", ["treble"])],
                                  "bars": [{"metre": "3/4", "key": -1}] + [{"metre": "3/4"}] * 5 +
                                          [{"metre": "3/4", "system": True}] + [{"metre": "3/4"}] * 5}),
    ]


class PlanGenerator(scoregen.Generator):
    """The generator's music on a fixed plan: nothing drawn but pitches and
    plain rhythms."""

    def __init__(self, plan):
        super().__init__(SEED, "keys")
        self.plan = plan

    def rich(self, cls):
        return False

    def choose_parts(self):
        s = self.score
        s.parts = [scoregen.Part(i, len(clefs), list(clefs)) for i, clefs in self.plan["parts"]]
        s.ensemble = "plan"
        s.staff_mm = 6.5
        s.paper = "a4"
        s.system_gap = 10.0
        s.stave_gap = 6.5
        s.all_bar_numbers = self.plan.get("bar_numbers", False)
        for part in s.parts:
            part.voice_counts = [1] * part.staves

    def choose_bars(self):
        s = self.score
        key, metre = 0, None
        for i, b in enumerate(self.plan["bars"]):
            beats, beat_type, _, _ = scoregen.METRES[b["metre"]]
            m = scoregen.Measure(F(4 * beats, beat_type))
            if metre != b["metre"]:
                m.time = b["metre"]
            metre = m.time_name = b["metre"]
            if "key" in b and (i == 0 or b["key"] != key):
                m.key, m.key_cancel = b["key"], (key if i else None)
                key = b["key"]
            elif i == 0:
                m.key = key
            m.concert_key = key
            m.clefs = dict(b.get("clefs", {}))
            m.planned_system = b.get("system", False)
            s.measures.append(m)
        if self.plan.get("pickup"):
            first = s.measures[0]
            spans = scoregen.METRES[first.time_name][3]
            first.pickup = True
            first.length = sum(spans[-self.plan["pickup"]:], F(0))
            s.measures[-1].length -= first.length

    def clef_at(self, pi, st, m):
        return self.clef_of(pi, st, m)

    def voice_bar(self, part, st, clef, number, voice_count, m):
        events = []
        for k, span in enumerate(self.spans_of(m)):
            plain = scoregen.SPAN_RHYTHMS[span][0]
            text = "T 3 2 8 8 8 ]" if self.plan.get("tuplets") and span == 1 and k == 0 else self.rng.choice(plain)
            events += self.rhythm_tokens(text)
        self.fill_pitches(part, st, clef, number, voice_count, events, m)
        return events

    def tie_over_bars(self):
        pass

    def add_marks(self):
        if self.plan.get("fingering"):
            for m in self.score.measures:
                for vs in m.voices.values():
                    for v in vs:
                        notes = [e for e in v.events if not e.rest and len(e.pitches) == 1]
                        if notes:
                            notes[-1].fingering = 4

    def layout(self):
        for i, m in enumerate(self.score.measures):
            m.new_system = bool(i and m.planned_system)
            m.new_page = False


def crop_g4(src, dst):
    """The page cut down to its ink and a margin, kept as 1-bit G4."""
    from PIL import Image, ImageOps
    with Image.open(src) as img:
        grey = img.convert("L")
        box = ImageOps.invert(grey).getbbox()
        if box:
            box = (max(0, box[0] - MARGIN), max(0, box[1] - MARGIN), min(grey.width, box[2] + MARGIN),
                   min(grey.height, box[3] + MARGIN))
            grey = grey.crop(box)
        grey.point(lambda v: 255 if v >= 128 else 0).convert("1").save(dst, compression="group4", dpi=(300, 300))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    readpage = sys.argv[1]
    engrave.ensure_engravers()
    # Pages cut from a corpus page (their entries say where from) are not
    # drawn from a plan: they, their truth and the README stay.
    listed = OUT / "pages.json"
    cut = [e for e in json.loads(listed.read_text())["pages"] if "cut_from" in e] if listed.exists() else []
    keep = {"README.md"} | {name for e in cut for name in (e["page"], e["truth"])}
    OUT.mkdir(parents=True, exist_ok=True)
    for old in OUT.iterdir():
        if old.name not in keep:
            old.unlink()
    pages = []
    with tempfile.TemporaryDirectory(prefix="signature-pages-") as tmp:
        tmp = pathlib.Path(tmp)
        (tmp / "pages").mkdir()
        for name, plan in key_pages() + clef_pages() + time_pages() + length_pages():
            score = PlanGenerator(plan).build()
            xml_path, ly_path = engrave.write_sources(score, tmp / "scores", name)
            got = engrave.engrave(plan.get("engraver", "lilypond"), score, xml_path, ly_path, tmp / f"work-{name}",
                                  tmp / "pages", name)
            if len(got) != 1:
                sys.exit(f"{name}: {len(got)} pages engraved, one wanted")
            shutil.copy(xml_path, OUT / f"{name}.musicxml")
            crop_g4(tmp / "pages" / f"{name}-p1-clean.tif", OUT / f"{name}.tif")
            pages.append({"page": f"{name}.tif", "truth": f"{name}.musicxml", "bars": [1, len(score.measures)]})
            print(f"   {name}: {len(score.measures)} bars", flush=True)
    (OUT / "pages.json").write_text(json.dumps({"pages": pages + cut}, indent=1) + "\n")
    return subprocess.call([sys.executable, str(HERE / "check-signature-pages.py"), "--write", readpage])


if __name__ == "__main__":
    sys.exit(main())
