"""Random scores from a seed, written from one model as MusicXML and as
LilyPond source, so that both engravers print the same music and the
generator's MusicXML is the truth of every page either of them prints.

A score stresses one feature class and keeps the others plain, so that a
reading figure can be put down to the class; "mixed" draws every class.
The same seed always gives the same score (random.Random, no set order,
no clock).
"""
import random
from fractions import Fraction as F

CLASSES = ("keys", "clefs", "metres", "ensembles", "rhythm", "marks", "mixed")

STEPS = "CDEFGAB"
STEP_SEMITONES = (0, 2, 4, 5, 7, 9, 11)
SHARP_ORDER = "FCGDAEB"
DIVISIONS = 96  # per quarter: 64ths (6), their triplets (4) and duplets are whole numbers
TYPE_NAMES = {1: "whole", 2: "half", 4: "quarter", 8: "eighth", 16: "16th", 32: "32nd", 64: "64th"}

# Clefs: MusicXML sign, line, octave change; LilyPond name; the written
# range (diatonic numbers, octave * 7 + step) a part stays in on that clef.
CLEFS = {
    "treble": ("G", 2, 0, "treble", (4 * 7 + 1, 5 * 7 + 4)),   # D4..G5
    "bass": ("F", 4, 0, "bass", (2 * 7 + 3, 3 * 7 + 6)),       # F2..B3
    "alto": ("C", 3, 0, "alto", (3 * 7 + 2, 4 * 7 + 5)),       # E3..A4
    "tenor": ("C", 4, 0, "tenor", (2 * 7 + 6, 4 * 7 + 2)),     # B2..D4
    "treble_8": ("G", 2, -1, "treble_8", (3 * 7 + 1, 4 * 7 + 4)),  # D3..G4
}

# Instruments: name, clefs a stave may take, transposition (diatonic,
# chromatic: written to sounding) and the fifths its key is written above
# the concert key.
INSTRUMENTS = {
    "violin": ("Violin", ["treble"], None, 0),
    "viola": ("Viola", ["alto", "treble"], None, 0),
    "cello": ("Violoncello", ["bass", "tenor"], None, 0),
    "flute": ("Flute", ["treble"], None, 0),
    "oboe": ("Oboe", ["treble"], None, 0),
    "clarinet": ("Clarinet in Bb", ["treble"], (-1, -2), 2),
    "altosax": ("Alto Saxophone", ["treble"], (-5, -9), 3),
    "bassoon": ("Bassoon", ["bass", "tenor"], None, 0),
    "horn": ("Horn in F", ["treble"], (-4, -7), 1),
    "trumpet": ("Trumpet in Bb", ["treble"], (-1, -2), 2),
    "trombone": ("Trombone", ["bass", "tenor"], None, 0),
    "tuba": ("Tuba", ["bass"], None, 0),
    "voice": ("Voice", ["treble", "treble_8"], None, 0),
    "guitar": ("Guitar", ["treble_8"], None, 0),
}

ENSEMBLES = {
    "quartet": ["violin", "violin", "viola", "cello"],
    "brass": ["trumpet", "trumpet", "horn", "trombone", "tuba"],
    "winds": ["flute", "oboe", "clarinet", "horn", "bassoon"],
    "saxwinds": ["flute", "clarinet", "altosax", "trombone"],
}

# Time signatures: beats, beat type, symbol ("common", "cut" or None) and
# the spans a bar is cut into before rhythms are drawn (quarters).
METRES = {
    "2/4": (2, 4, None, [1, 1]),
    "3/4": (3, 4, None, [1, 1, 1]),
    "4/4": (4, 4, None, [1, 1, 1, 1]),
    "C": (4, 4, "common", [1, 1, 1, 1]),
    "cutC": (2, 2, "cut", [2, 2]),
    "2/2": (2, 2, None, [2, 2]),
    "3/8": (3, 8, None, [F(3, 2)]),
    "6/8": (6, 8, None, [F(3, 2)] * 2),
    "9/8": (9, 8, None, [F(3, 2)] * 3),
    "12/8": (12, 8, None, [F(3, 2)] * 4),
    "5/4": (5, 4, None, [1] * 5),
    "7/8": (7, 8, None, [1, 1, F(3, 2)]),
}

# Rhythms of one span: tokens "V" (value V), "V." / "V.." (dots), "T a n"
# opens a tuplet of a in the time of n and "]" closes it. Plain ones first.
SPAN_RHYTHMS = {
    F(1): (["4", "8 8", "8. 16", "4", "8 8"],
           ["16 16 16 16", "8 16 16", "16 16 8", "16 8 16", "T 3 2 8 8 8 ]", "16. 32 8", "32 32 32 32 32 32 32 32",
            "8.. 32", "64 64 64 64 16 8", "T 3 2 16 16 16 ] 8", "32 32 16 8"]),
    F(2): (["2", "4 4", "4. 8", "4 8 8", "8 8 4"],
           ["T 3 2 4 4 4 ]", "4.. 16", "8 8 8 8", "4 T 3 2 8 8 8 ]", "16 16 8 4", "8. 16 8 8"]),
    F(3, 2): (["4.", "4 8", "8 8 8", "4.", "8 4"],
              ["8. 16 8", "16 16 16 16 16 16", "T 2 3 8 8 ]", "8.. 32 8", "16 16 8 8", "4 16 16"]),
}

# Values that fill a span of several beats with one note or rest.
LONG_VALUES = {F(4): ("1", 0), F(3): ("2", 1), F(2): ("2", 0), F(6): ("1", 1), F(3, 2): ("4", 1)}

SYLLABLES = ["la", "lo", "sing", "day", "light", "a", "men", "glo", "ri", "a", "ky", "ri", "e", "so", "far",
             "home", "sea", "wind", "blue", "rain"]
DYNAMICS = ["pp", "p", "mp", "mf", "f", "ff", "sf", "fp"]
ARTICULATIONS = ["staccato", "accent", "tenuto", "strong-accent", "staccatissimo"]
CHORD_KINDS = [("major", ""), ("minor", "m"), ("dominant", "7"), ("minor-seventh", "m7"), ("major-seventh", "maj7")]
TEMPO_WORDS = ["Allegro", "Andante", "Moderato", "Adagio", "Allegretto", "Presto", "Largo", "Vivace"]
TITLE_WORDS = ["Sonatina", "Air", "Dance", "Prelude", "Chorale", "March", "Song", "Study", "Canon", "Waltz",
               "Nocturne", "Hymn", "Fanfare", "Round", "Serenade", "Elegy"]
COMPOSERS = ["A. Merrow", "J. Dale", "K. Linden", "M. Osric", "T. Vell", "R. Amberly"]


def quarters(value, dots):
    base = F(4, value)
    return base * (2 - F(1, 2 ** dots))


def key_alter(fifths, step):
    """The alteration a key signature gives a step."""
    if fifths > 0:
        return 1 if step in SHARP_ORDER[:fifths] else 0
    if fifths < 0:
        return -1 if step in SHARP_ORDER[::-1][:-fifths] else 0
    return 0


class Event:
    """A note, chord or rest of one voice."""

    def __init__(self, value, dots, duration, rest=False):
        self.value = value          # 1, 2, 4 ... 64; None for a whole-bar rest
        self.dots = dots
        self.duration = duration    # quarters, tuplet ratio applied
        self.rest = rest
        self.pitches = []           # (step index, alter, octave)
        self.staff = 1              # the stave it is printed on (cross-stave notes)
        self.tuplet = None          # (actual, normal) when inside a tuplet
        self.tuplet_edge = None     # "start", "stop" or None
        self.tie_start = False
        self.tie_stop = False
        self.grace = []             # grace notes before it: (step, alter, octave) each a 16th
        self.cue = False
        self.beam_group = None      # the list of events beamed together
        self.articulation = None
        self.fermata = False
        self.dynamic = None
        self.wedge = None           # "crescendo", "diminuendo", "stop"
        self.slur = None            # "start", "stop"
        self.fingering = None
        self.lyric = None           # (syllabic, text)
        self.bar_rest = False


class Voice:
    def __init__(self, number, staff, events):
        self.number = number        # 1 (stems up or alone) or 2
        self.staff = staff
        self.events = events


class Measure:
    """What a bar holds for the whole score, and each part's voices."""

    def __init__(self, length):
        self.length = length
        self.time = None            # METRES name where a signature is printed
        self.key = None             # concert fifths where a key is printed
        self.key_cancel = None
        self.pickup = False
        self.repeat_start = False
        self.repeat_end = False
        self.ending = None          # (number, "start" | "stop" | "both")
        self.mark = None            # ("rehearsal", "A"), ("segno",), ("coda",)
        self.ds = None              # words printed at the bar's end
        self.tempo = None           # (words, bpm)
        self.harmony = []           # (root step, alter, kind index)
        self.multirest = 0          # bars of one multi-bar rest starting here
        self.new_system = False
        self.new_page = False
        self.clefs = {}             # (part, staff) -> clef where it changes
        self.voices = {}            # part -> [Voice]


class Part:
    def __init__(self, instrument, staves, clefs):
        self.instrument = instrument
        self.name = INSTRUMENTS[instrument][0] if instrument in INSTRUMENTS else instrument.title()
        self.transpose = INSTRUMENTS[instrument][2] if instrument in INSTRUMENTS else None
        self.key_offset = INSTRUMENTS[instrument][3] if instrument in INSTRUMENTS else 0
        self.staves = staves
        self.clefs = clefs          # starting clef of each stave
        self.lyrics = False
        self.voice_counts = [1] * staves


class Score:
    def __init__(self, seed, focus):
        self.seed = seed
        self.focus = focus
        self.title = ""
        self.composer = ""
        self.parts = []
        self.measures = []
        self.staff_mm = 7.0         # stave height
        self.paper = "a4"
        self.system_gap = 10.0      # staff spaces between systems
        self.stave_gap = 6.5        # staff spaces between staves of a system
        self.all_bar_numbers = False

    def stave_count(self):
        return sum(p.staves for p in self.parts)

    def note_count(self):
        """Printed non-grace note heads (a chord's each, tied ones too)."""
        return sum(len(e.pitches) for m in self.measures for vs in m.voices.values() for v in vs
                   for e in v.events if not e.rest)


# ---- drawing a score ------------------------------------------------------

class Generator:
    def __init__(self, seed, focus):
        self.rng = random.Random(seed * 7919 + CLASSES.index(focus))
        self.focus = focus
        self.score = Score(seed, focus)
        self.walk = {}              # where each voice's pitches last stood

    def rich(self, cls):
        return self.focus in (cls, "mixed")

    def chance(self, p):
        return self.rng.random() < p

    def build(self):
        rng, s = self.rng, self.score
        s.title = f"{rng.choice(TITLE_WORDS)} {rng.choice(['in', 'No.', 'for'])} {rng.randint(1, 40)}"
        s.composer = rng.choice(COMPOSERS)
        s.staff_mm = rng.choice([5.5, 6.0, 6.5, 7.0, 7.5])
        s.paper = rng.choice(["a4", "letter"])
        s.system_gap = rng.choice([8.0, 10.0, 12.0, 14.0])
        s.stave_gap = rng.choice([5.5, 6.5, 7.5])
        s.all_bar_numbers = self.rich("marks") and self.chance(0.3)
        self.choose_parts()
        self.choose_bars()
        for m in s.measures:
            for pi, part in enumerate(s.parts):
                m.voices[pi] = self.part_bar(pi, part, m)
        self.tie_over_bars()
        self.add_marks()
        self.layout()
        return s

    # -- parts and clefs
    def choose_parts(self):
        rng, s = self.rng, self.score
        if self.rich("ensembles"):
            kind = rng.choice(["solo", "quartet", "brass", "winds", "saxwinds", "voicepiano", "piano", "organ"])
        else:
            kind = rng.choice(["solo", "solo", "piano"])
        if kind == "solo":
            pool = list(INSTRUMENTS) if self.rich("ensembles") or self.rich("clefs") else ["violin", "flute", "oboe"]
            inst = rng.choice(pool)
            s.parts = [Part(inst, 1, [rng.choice(INSTRUMENTS[inst][1])])]
        elif kind in ENSEMBLES:
            s.parts = [Part(i, 1, [INSTRUMENTS[i][1][0]]) for i in ENSEMBLES[kind]]
        elif kind == "voicepiano":
            s.parts = [Part("voice", 1, [rng.choice(INSTRUMENTS["voice"][1])]), Part("piano", 2, ["treble", "bass"])]
        elif kind == "piano":
            s.parts = [Part("piano", 2, ["treble", "bass"])]
        else:
            s.parts = [Part("organ", 3, ["treble", "bass", "bass"])]
        s.ensemble = kind
        for part in s.parts:
            if part.instrument == "voice":
                part.lyrics = self.rich("marks") or self.rich("ensembles") or self.chance(0.5)
            # Two voices on a stave: keyboards often, other staves when rhythm is drawn richly.
            for st in range(part.staves):
                p2 = 0.5 if part.instrument in ("piano", "organ") else (0.3 if self.rich("rhythm") else 0.0)
                if part.instrument == "voice" or (part.instrument == "organ" and st == 2):
                    p2 = 0.0
                part.voice_counts[st] = 2 if self.chance(p2) else 1
            if self.rich("clefs") and part.staves == 1 and self.chance(0.5):
                part.clefs = [rng.choice(list(CLEFS))]
            if part.instrument == "piano" and self.rich("clefs") and self.chance(0.3):
                part.clefs = [rng.choice(["treble", "bass"]), rng.choice(["treble", "bass"])]

    # -- bars, their metres, keys and lengths
    def choose_bars(self):
        rng, s = self.rng, self.score
        staves = s.stave_count()
        count = rng.randint(10, 28) if staves <= 2 else rng.randint(6, 16)
        if staves == 1:
            count += rng.randint(0, 14)
        metre = rng.choice(list(METRES)) if self.rich("metres") else rng.choice(["4/4", "3/4", "2/4"])
        # Transposing parts are written in a key of more sharps: keep theirs within seven.
        max_key = 7 - max(p.key_offset for p in s.parts)
        key = rng.randint(-7, max_key) if self.rich("keys") else rng.choice([0, 0, 1, -1, 2, -2])
        key = min(max_key, key)
        pickup = self.chance(0.5 if self.rich("metres") else 0.15)
        for i in range(count):
            if i and self.rich("metres") and self.chance(0.12):
                metre = rng.choice([k for k in METRES if k != metre])
            beats, beat_type, _, _ = METRES[metre]
            m = Measure(F(4 * beats, beat_type))
            if i == 0 or metre != s.measures[-1].time_name:
                m.time = metre
            m.time_name = metre
            if i and self.rich("keys") and self.chance(0.15):
                new = rng.randint(-7, max_key)
                if new != key:
                    m.key, m.key_cancel = new, key
                    key = new
            if i == 0:
                m.key = key
            m.concert_key = key
            s.measures.append(m)
        first = s.measures[0]
        spans = METRES[first.time_name][3]
        if pickup and len(spans) > 1:
            first.pickup = True
            first.length = sum(spans[-rng.randint(1, len(spans) - 1):], F(0))
            last = s.measures[-1]
            # The last bar makes up the pickup when it is in the pickup's metre.
            if last.time_name == first.time_name and last.time is None and last.key is None:
                last.length = last.length - first.length
        elif self.rich("metres") and self.chance(0.3):
            last = s.measures[-1]
            lspans = METRES[last.time_name][3]
            if len(lspans) > 1 and last.time is None:
                last.length = sum(lspans[:rng.randint(1, len(lspans) - 1)], F(0))
        # A multi-bar rest: only a single-stave part can rest for whole bars in one sign.
        if len(s.parts) == 1 and s.parts[0].staves == 1 and self.chance(0.5 if self.rich("metres") else 0.15):
            for _ in range(4):
                at = rng.randint(2, max(2, count - 5))
                run = rng.randint(2, 6)
                bars = s.measures[at:at + run]
                if (len(bars) == run and at + run < count and
                        all(b.time is None and b.key is None and not b.pickup and b.length == bars[0].length
                            and not b.multirest for b in bars) and
                        s.measures[at + run].time is None):
                    bars[0].multirest = run
                    for b in bars:
                        b.in_multirest = True
                    break

    def spans_of(self, m):
        """The spans a bar is cut into: a pickup or short bar keeps the last
        or first spans of its metre."""
        spans = list(METRES[m.time_name][3])
        if m.length == sum(spans, F(0)):
            return spans
        if m.pickup:
            out = []
            while sum(out, F(0)) < m.length:
                out.insert(0, spans[-1 - len(out)])
            return out
        out = []
        while sum(out, F(0)) < m.length:
            out.append(spans[len(out)])
        return out

    # -- one part's bar
    def part_bar(self, pi, part, m):
        voices = []
        for st in range(part.staves):
            clef = self.clef_at(pi, st, m)
            for vn in range(part.voice_counts[st]):
                number = vn + 1
                if getattr(m, "in_multirest", False):
                    ev = Event(None, 0, m.length, rest=True)
                    ev.bar_rest = True
                    events = [ev]
                else:
                    events = self.voice_bar(part, st, clef, number, part.voice_counts[st], m)
                for e in events:
                    e.staff = st + 1
                voices.append(Voice(number, st + 1, events))
        return voices

    def clef_at(self, pi, st, m):
        s = self.score
        idx = s.measures.index(m)
        clef = s.parts[pi].clefs[st]
        for b in s.measures[:idx + 1]:
            clef = b.clefs.get((pi, st), clef)
        if idx and self.rich("clefs") and not getattr(m, "in_multirest", False) and self.chance(0.12):
            part = s.parts[pi]
            choices = [c for c in (list(CLEFS) if part.staves == 1 else ["treble", "bass"]) if c != clef]
            clef = self.rng.choice(choices)
            m.clefs[(pi, st)] = clef
        return clef

    def voice_bar(self, part, st, clef, number, voice_count, m):
        rng = self.rng
        ensemble_rest = 0.12 if len(self.score.parts) > 2 else 0.03
        if number == 2:
            ensemble_rest = 0.15
        if self.chance(ensemble_rest) and not m.pickup and m.length == sum(METRES[m.time_name][3], F(0)):
            ev = Event(None, 0, m.length, rest=True)
            ev.bar_rest = True
            return [ev]
        rich = self.rich("rhythm")
        events = []
        spans = self.spans_of(m)
        i = 0
        while i < len(spans):
            # Several beats as one long value.
            merged = False
            for n in (4, 3, 2):
                if i + n <= len(spans) and self.chance(0.25 if number == 2 else 0.12):
                    total = sum(spans[i:i + n], F(0))
                    long = LONG_VALUES.get(total)
                    if long and all(sp == spans[i] for sp in spans[i:i + n]):
                        value, dots = int(long[0]), long[1]
                        events.append(Event(value, dots, quarters(value, dots)))
                        i += n
                        merged = True
                        break
            if merged:
                continue
            span = spans[i]
            if rich and span == 1 and i + 1 < len(spans) and spans[i + 1] == 1 and self.chance(0.08):
                events += self.rhythm_tokens("4.. 16")
                i += 2
                continue
            plain, fancy = SPAN_RHYTHMS[span]
            text = rng.choice(fancy) if (rich and self.chance(0.5)) else rng.choice(plain)
            if number == 2 and self.chance(0.5):
                text = plain[0]
            events += self.rhythm_tokens(text)
            i += 1
        self.fill_pitches(part, st, clef, number, voice_count, events, m)
        return events

    def rhythm_tokens(self, text):
        events, tuplet, group = [], None, []
        tokens = text.split()
        i = 0
        while i < len(tokens):
            t = tokens[i]
            if t == "T":
                tuplet = (int(tokens[i + 1]), int(tokens[i + 2]))
                group = []
                i += 3
                continue
            if t == "]":
                group[0].tuplet_edge = "start"
                group[-1].tuplet_edge = "stop"
                tuplet = None
                i += 1
                continue
            dots = len(t) - len(t.rstrip("."))
            value = int(t.rstrip("."))
            d = quarters(value, dots)
            ev = Event(value, dots, d * tuplet[1] / tuplet[0] if tuplet else d)
            if tuplet:
                ev.tuplet = tuplet
                group.append(ev)
            events.append(ev)
            i += 1
        return events

    def fill_pitches(self, part, st, clef, number, voice_count, events, m):
        rng = self.rng
        lo, hi = CLEFS[clef][4]
        if voice_count == 2:
            mid = (lo + hi) // 2
            lo, hi = (mid - 1, hi + 1) if number == 1 else (lo - 1, mid + 1)
        key = m.concert_key + part.key_offset
        rest_p = 0.22 if self.rich("rhythm") else 0.08
        chord_p = 0.35 if part.instrument in ("piano", "organ", "guitar") else (0.06 if self.rich("rhythm") else 0.0)
        chrom_p = 0.15 if (self.rich("rhythm") or self.rich("keys")) else 0.04
        cue = self.rich("rhythm") and part.staves == 1 and number == 1 and voice_count == 1 and self.chance(0.06)
        pos = self.walk.get((id(part), st, number), rng.randint(lo, hi))
        for i, ev in enumerate(events):
            if ev.tuplet is None and self.chance(rest_p) and ev.value is not None:
                ev.rest = True
                continue
            pos += rng.choice([-2, -1, -1, 1, 1, 2, 0, 3, -3, 4, -4])
            pos = min(max(pos, lo), hi)
            degrees = [pos]
            if self.chance(chord_p):
                for _ in range(rng.randint(1, 3)):
                    nxt = degrees[-1] - rng.choice([2, 2, 3, 4])
                    if nxt >= lo - 3:
                        degrees.append(nxt)
            for d in degrees:
                step = d % 7
                alter = key_alter(key, STEPS[step])
                if self.chance(chrom_p):
                    alter = max(-2, min(2, alter + rng.choice([-1, 1])))
                ev.pitches.append((step, alter, d // 7))
            ev.cue = cue
        self.walk[(id(part), st, number)] = pos
        if all(e.rest for e in events):
            for e in events:
                e.cue = False
        # Ties inside the bar: the next note repeats the pitches.
        tie_p = 0.2 if self.rich("rhythm") else 0.06
        for a, b in zip(events, events[1:]):
            if (not a.rest and not b.rest and a.tuplet is None and b.tuplet is None and not a.cue
                    and self.chance(tie_p)):
                a.tie_start, b.tie_stop = True, True
                b.pitches = list(a.pitches)
        # Grace notes: never on a bar's first note (engravers sync those badly).
        if self.rich("rhythm"):
            for ev in events[1:]:
                if not ev.rest and not ev.tie_stop and not ev.cue and self.chance(0.06):
                    step, alter, octave = ev.pitches[0]
                    d = octave * 7 + step + rng.choice([1, -1, 2])
                    ev.grace = [(d % 7, key_alter(key, STEPS[d % 7]), d // 7)]
        self.beam(events, m)

    def beam(self, events, m):
        """Beam groups: runs of notes of eighths and shorter within a span, a
        tuplet never beamed with notes outside it."""
        spans = self.spans_of(m)
        edges, t = [], F(0)
        for sp in spans:
            t += sp
            edges.append(t)
        t = F(0)
        run = []

        def close():
            if len(run) >= 2:
                for e in run:
                    e.beam_group = list(run)
            run.clear()

        for ev in events:
            beamable = not ev.rest and ev.value is not None and ev.value >= 8 and not ev.cue
            if run and (not beamable or (run[-1].tuplet is None) != (ev.tuplet is None)
                        or ev.tuplet_edge == "start"):
                close()
            if beamable:
                run.append(ev)
            t += ev.duration
            if t in edges:
                close()
        close()

    def tie_over_bars(self):
        """Ties across bar lines: the first note of a bar repeats the last of
        the previous bar in the same voice."""
        s = self.score
        p = 0.2 if self.rich("rhythm") else 0.05
        for a, b in zip(s.measures, s.measures[1:]):
            if b.key is not None or b.clefs:
                continue
            for pi in a.voices:
                for va, vb in zip(a.voices[pi], b.voices[pi]):
                    x, y = va.events[-1], vb.events[0]
                    if (x.rest or y.rest or x.tuplet or y.tuplet or x.cue or y.cue or y.grace or x.tie_start
                            or y.staff != x.staff or not self.chance(p)):
                        continue
                    x.tie_start, y.tie_stop = True, True
                    y.pitches = list(x.pitches)
                    # The tied note's tie into its own bar keeps that pitch as well.
                    for c, d in zip(vb.events, vb.events[1:]):
                        if c.tie_start:
                            d.pitches = list(c.pitches)
                        else:
                            break

    # -- cross-stave beams, marks, texts
    def add_marks(self):
        rng, s = self.rng, self.score
        marks = self.rich("marks")
        if marks or self.chance(0.5):
            s.measures[0].tempo = (rng.choice(TEMPO_WORDS), rng.choice([60, 72, 84, 96, 108, 120, 132, 144]))
        # Cross-stave notes: a piano's upper voice dips to the lower stave inside a beam.
        for pi, part in enumerate(s.parts):
            # A note moved onto a stave of two voices would be a third voice there.
            if part.instrument != "piano" or part.voice_counts != [1, 1]:
                continue
            if not (self.rich("ensembles") or self.rich("rhythm")):
                continue
            for m in s.measures:
                for ev in m.voices[pi][0].events:
                    g = ev.beam_group
                    if g and ev is g[0] and len(g) >= 3 and self.chance(0.35):
                        lower = self.clef_of(pi, 1, m)
                        lo, hi = CLEFS[lower][4]
                        key = m.concert_key
                        for e in g[1::2]:
                            if e.tie_start or e.tie_stop or e.grace:
                                continue
                            d = rng.randint((lo + hi) // 2, hi)
                            e.staff = 2
                            e.pitches = [(d % 7, key_alter(key, STEPS[d % 7]), d // 7)]
        n_rehearsal = 0
        for i, m in enumerate(s.measures):
            for pi, part in enumerate(s.parts):
                for v in m.voices[pi]:
                    notes = [e for e in v.events if not e.rest]
                    if not notes:
                        continue
                    if v.staff == 1 and (marks or self.chance(0.05)) and self.chance(0.4):
                        rng.choice(notes).dynamic = rng.choice(DYNAMICS)
                    if marks and self.chance(0.4):
                        for e in notes:
                            if self.chance(0.3):
                                e.articulation = rng.choice(ARTICULATIONS)
                    if marks and len(notes) == 1 and self.chance(0.1):
                        notes[0].fermata = True
                    if marks and self.chance(0.25):
                        for e in notes:
                            if len(e.pitches) == 1 and self.chance(0.4):
                                e.fingering = rng.randint(1, 5)
                    if marks and len(notes) >= 3 and not part.lyrics and self.chance(0.35):
                        a = rng.randrange(0, len(notes) - 1)
                        b = rng.randrange(a + 1, len(notes))
                        notes[a].slur, notes[b].slur = "start", "stop"
                    if marks and len(notes) >= 3 and v.number == 1 and v.staff == 1 and self.chance(0.2):
                        a = rng.randrange(0, len(notes) - 2)
                        b = rng.randrange(a + 2, len(notes))
                        if notes[a].dynamic is None and all(e.wedge is None for e in notes[a:b + 1]):
                            notes[a].wedge = rng.choice(["crescendo", "diminuendo"])
                            notes[b].wedge = "stop"
            if getattr(m, "in_multirest", False) or i == 0:
                continue
            if marks and self.chance(0.08):
                m.mark = ("rehearsal", "ABCDEFGH"[n_rehearsal % 8])
                n_rehearsal += 1
        if marks and len(s.measures) >= 8:
            self.add_repeats()
        if marks or self.chance(0.1):
            for m in s.measures:
                if not getattr(m, "in_multirest", False) and self.chance(0.7):
                    step = rng.randrange(7)
                    m.harmony.append((step, rng.choice([0, 0, 0, -1, 1]), rng.randrange(len(CHORD_KINDS))))
        for pi, part in enumerate(s.parts):
            if part.lyrics:
                self.add_lyrics(pi)

    def clef_of(self, pi, st, m):
        s = self.score
        clef = s.parts[pi].clefs[st]
        for b in s.measures[:s.measures.index(m) + 1]:
            clef = b.clefs.get((pi, st), clef)
        return clef

    def add_repeats(self):
        rng, s = self.rng, self.score
        n = len(s.measures)
        free = [i for i in range(1, n - 1) if not getattr(s.measures[i], "in_multirest", False)
                and s.measures[i].mark is None]
        kind = rng.choice(["repeat", "endings", "ds"])
        a = rng.choice(free[:len(free) // 2]) if free else 1
        b = min(n - 2, a + rng.randint(2, 5))
        if any(getattr(s.measures[i], "in_multirest", False) for i in range(a, b + 2)):
            return
        if kind == "repeat":
            s.measures[a].repeat_start = True
            s.measures[b].repeat_end = True
        elif kind == "endings":
            s.measures[a].repeat_start = True
            s.measures[b].repeat_end = True
            s.measures[b].ending = (1, "both")
            s.measures[b + 1].ending = (2, "both")
        else:
            s.measures[a].mark = ("segno",)
            s.measures[b].ds = "D.S. al Coda"
            if b + 1 < n:
                s.measures[b + 1].mark = ("coda",)

    def add_lyrics(self, pi):
        rng, s = self.rng, self.score
        word = []
        for m in s.measures:
            for v in m.voices[pi]:
                if v.number != 1 or v.staff != 1:
                    continue
                for e in v.events:
                    if e.rest or e.tie_stop:
                        continue
                    if not word:
                        word = [rng.choice(SYLLABLES) for _ in range(rng.choice([1, 1, 2, 3]))]
                        total = len(word)
                    text = word.pop(0)
                    if total == 1:
                        syl = "single"
                    elif len(word) == total - 1:
                        syl = "begin"
                    elif word:
                        syl = "middle"
                    else:
                        syl = "end"
                    e.lyric = (syl, text)
        # A word cut off by the last note ends there.
        for m in reversed(s.measures):
            for v in m.voices[pi]:
                for e in reversed(v.events):
                    if e.lyric:
                        if e.lyric[0] in ("begin", "middle"):
                            e.lyric = ("end" if e.lyric[0] == "middle" else "single", e.lyric[1])
                        return

    # -- systems and pages
    def layout(self):
        """System and page breaks from a rough width of each bar and height of
        each system, so that neither engraver has to squeeze."""
        s = self.score
        space = s.staff_mm / 4
        width_mm = (210 if s.paper == "a4" else 215.9) - 30
        height_mm = (297 if s.paper == "a4" else 279.4) - 30
        usable = width_mm / space
        widths = []
        for m in s.measures:
            if getattr(m, "in_multirest", False) and not m.multirest:
                widths.append(0)
                continue
            w = 0.0
            for vs in m.voices.values():
                for v in vs:
                    vw = 0.0
                    for e in v.events:
                        vw += {1: 4.0, 2: 3.5, 4: 3.0, 8: 2.6, 16: 2.3, 32: 2.2, 64: 2.2}.get(e.value, 5.0)
                        vw += 1.6 * len(e.grace) + (1.0 if e.lyric else 0.0) + 0.6 * (len(e.pitches) > 1)
                    w = max(w, vw)
            w += 2.5 + (4 if m.time else 0) + (abs(m.key) + 2 if m.key is not None else 0) + 2 * len(m.clefs)
            widths.append(w)
        staves = s.stave_count()
        extra = 3.5 * sum(p.lyrics for p in s.parts) + (3.5 if any(m.harmony for m in s.measures) else 0)
        system_h = staves * 5 + (staves - 1) * s.stave_gap + s.system_gap + extra + 2
        page_h = height_mm / space
        first_h = page_h - 16
        line, on_page, page_room = 0.0, 0, first_h
        start = 10.0 + 2 * max(p.clefs and 1 for p in s.parts)
        for i, m in enumerate(s.measures):
            w = widths[i]
            if i == 0:
                line = start + w
                on_page = 1
                continue
            if w == 0:
                continue
            if line + w > usable:
                m.new_system = True
                if (on_page + 1) * system_h > page_room:
                    m.new_page = True
                    on_page, page_room = 1, page_h
                else:
                    on_page += 1
                line = start + w
            else:
                line += w


def generate(seed, focus):
    """The score of a seed whose features stress class `focus`."""
    return Generator(seed, focus).build()


def beam_marks(event):
    """The MusicXML <beam> values of an event, level by level."""
    group = event.beam_group
    if not group:
        return []
    levels = {8: 1, 16: 2, 32: 3, 64: 4}
    at = next(i for i, e in enumerate(group) if e is event)
    return beam_kinds([levels.get(e.value, 0) for e in group], at)


def beam_kinds(depths, at):
    """The (level, MusicXML beam value) pairs of the note at `at` in a beamed
    group whose notes have `depths` beams each: a level that goes on to a
    neighbour continues, begins or ends there, else it is a hook."""
    out = []
    for level in range(1, depths[at] + 1):
        before = at > 0 and depths[at - 1] >= level
        after = at + 1 < len(depths) and depths[at + 1] >= level
        if before and after:
            kind = "continue"
        elif after:
            kind = "begin"
        elif before:
            kind = "end"
        else:
            kind = "backward hook" if at == len(depths) - 1 else "forward hook"
        out.append((level, kind))
    return out


def midi_number(pitch):
    step, alter, octave = pitch
    return 12 * (octave + 1) + STEP_SEMITONES[step] + alter


def page_ranges(score):
    """(first, last) bar positions (1-based) of each page as the generator broke them."""
    starts = [i for i, m in enumerate(score.measures) if i == 0 or m.new_page]
    ends = starts[1:] + [len(score.measures)]
    return [(a + 1, b) for a, b in zip(starts, ends)]
