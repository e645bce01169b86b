"""The generator's score model written out as MusicXML 2.0 and as LilyPond
source. Both are written from the model directly: a converter between the
two loses cross-stave beams, multi-bar rests and lyrics."""
from fractions import Fraction as F

from scoregen import (CHORD_KINDS, CLEFS, DIVISIONS, METRES, STEPS, TYPE_NAMES, beam_marks,
                      key_alter)


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def ticks(q):
    t = q * DIVISIONS
    if t.denominator != 1:
        raise ValueError(f"{q} quarters is not a whole number of divisions")
    return t.numerator


def xml_voice_number(voice):
    return (voice.staff - 1) * 4 + voice.number


ACCIDENTALS = {2: "double-sharp", 1: "sharp", 0: "natural", -1: "flat", -2: "flat-flat"}
LY_ALTER = {2: "isis", 1: "is", 0: "", -1: "es", -2: "eses"}
MAJOR_TONICS = ["ces", "ges", "des", "as", "es", "bes", "f", "c", "g", "d", "a", "e", "b", "fis", "cis"]


# ---- MusicXML -------------------------------------------------------------

class XmlWriter:
    def __init__(self, score):
        self.s = score
        self.out = []

    def write(self):
        s = self.s
        tenths = 40 / s.staff_mm
        w_mm, h_mm = (210, 297) if s.paper == "a4" else (215.9, 279.4)
        pw, ph, margin = round(w_mm * tenths), round(h_mm * tenths), round(15 * tenths)
        o = self.out
        o.append('<?xml version="1.0" encoding="UTF-8" standalone="no"?>')
        o.append('<!DOCTYPE score-partwise PUBLIC "-//Recordare//DTD MusicXML 2.0 Partwise//EN" '
                 '"http://www.musicxml.org/dtds/partwise.dtd">')
        o.append('<score-partwise version="2.0">')
        o.append(f"<work><work-title>{esc(s.title)}</work-title></work>")
        o.append(f'<identification><creator type="composer">{esc(s.composer)}</creator></identification>')
        o.append(f"<defaults><scaling><millimeters>{s.staff_mm}</millimeters><tenths>40</tenths></scaling>"
                 f"<page-layout><page-height>{ph}</page-height><page-width>{pw}</page-width>"
                 f'<page-margins type="both"><left-margin>{margin}</left-margin><right-margin>{margin}</right-margin>'
                 f"<top-margin>{margin}</top-margin><bottom-margin>{margin}</bottom-margin></page-margins>"
                 "</page-layout><system-layout><system-margins><left-margin>0</left-margin>"
                 f"<right-margin>0</right-margin></system-margins><system-distance>{round(s.system_gap * 10)}"
                 "</system-distance><top-system-distance>120</top-system-distance></system-layout>"
                 f"<staff-layout><staff-distance>{round(s.stave_gap * 10)}</staff-distance></staff-layout></defaults>")
        o.append(f'<credit page="1"><credit-words default-x="{pw // 2}" default-y="{ph - margin}" justify="center" '
                 f'valign="top" font-size="22">{esc(s.title)}</credit-words></credit>')
        o.append(f'<credit page="1"><credit-words default-x="{pw - margin}" default-y="{ph - margin - 60}" '
                 f'justify="right" valign="top" font-size="11">{esc(s.composer)}</credit-words></credit>')
        o.append("<part-list>")
        for pi, part in enumerate(s.parts):
            o.append(f'<score-part id="P{pi + 1}"><part-name>{esc(part.name)}</part-name></score-part>')
        o.append("</part-list>")
        for pi, part in enumerate(s.parts):
            o.append(f'<part id="P{pi + 1}">')
            number = 0 if s.measures[0].pickup else 1
            for i, m in enumerate(s.measures):
                self.measure(pi, part, i, m, number)
                number += 1
            o.append("</part>")
        o.append("</score-partwise>")
        return "\n".join(o) + "\n"

    def measure(self, pi, part, i, m, number):
        s, o = self.s, self.out
        o.append(f'<measure number="{number}"' + (' implicit="yes"' if m.pickup else "") + ">")
        # No system or page breaks: MuseScore lays the score out itself, and
        # the truth of its pages comes from the MusicXML it writes back.
        if i == 0 and s.all_bar_numbers:
            o.append("<print><measure-numbering>measure</measure-numbering></print>")
        left = ""
        if m.ending and m.ending[1] in ("start", "both"):
            left += f'<ending number="{m.ending[0]}" type="start"/>'
        if m.repeat_start:
            left = "<bar-style>heavy-light</bar-style>" + left + '<repeat direction="forward"/>'
        if left:
            o.append(f'<barline location="left">{left}</barline>')
        attrs = []
        if i == 0:
            attrs.append(f"<divisions>{DIVISIONS}</divisions>")
        if m.key is not None:
            cancel = f"<cancel>{m.key_cancel + part.key_offset}</cancel>" if m.key_cancel is not None else ""
            attrs.append(f"<key>{cancel}<fifths>{m.key + part.key_offset}</fifths><mode>major</mode></key>")
        if m.time:
            beats, beat_type, symbol, _ = METRES[m.time]
            sym = f' symbol="{symbol}"' if symbol else ""
            attrs.append(f"<time{sym}><beats>{beats}</beats><beat-type>{beat_type}</beat-type></time>")
        if i == 0 and part.staves > 1:
            attrs.append(f"<staves>{part.staves}</staves>")
        for st in range(part.staves):
            clef = part.clefs[st] if i == 0 else m.clefs.get((pi, st))
            if clef:
                sign, line, octave, _, _ = CLEFS[clef]
                num = f' number="{st + 1}"' if part.staves > 1 else ""
                oc = f"<clef-octave-change>{octave}</clef-octave-change>" if octave else ""
                attrs.append(f"<clef{num}><sign>{sign}</sign><line>{line}</line>{oc}</clef>")
        if i == 0 and part.transpose:
            attrs.append(f"<transpose><diatonic>{part.transpose[0]}</diatonic>"
                         f"<chromatic>{part.transpose[1]}</chromatic></transpose>")
        if m.multirest:
            attrs.append(f"<measure-style><multiple-rest>{m.multirest}</multiple-rest></measure-style>")
        if attrs:
            o.append("<attributes>" + "".join(attrs) + "</attributes>")
        if pi == 0:
            if m.tempo:
                o.append(f'<direction placement="above"><direction-type><words font-weight="bold">{m.tempo[0]}'
                         "</words></direction-type><direction-type><metronome><beat-unit>quarter</beat-unit>"
                         f"<per-minute>{m.tempo[1]}</per-minute></metronome></direction-type>"
                         f'<sound tempo="{m.tempo[1]}"/></direction>')
            if m.mark:
                inner = {"rehearsal": lambda: f"<rehearsal>{m.mark[1]}</rehearsal>",
                         "segno": lambda: "<segno/>", "coda": lambda: "<coda/>"}[m.mark[0]]()
                o.append(f'<direction placement="above"><direction-type>{inner}</direction-type></direction>')
            for step, alter, kind in m.harmony:
                ra = f"<root-alter>{alter}</root-alter>" if alter else ""
                o.append(f"<harmony><root><root-step>{STEPS[step]}</root-step>{ra}</root>"
                         f"<kind>{CHORD_KINDS[kind][0]}</kind></harmony>")
        voices = m.voices[pi]
        for vi, v in enumerate(voices):
            if vi:
                o.append(f"<backup><duration>{ticks(m.length)}</duration></backup>")
            shown = {}
            stem = None if sum(1 for x in voices if x.staff == v.staff) == 1 else ("up" if v.number == 1 else "down")
            for ev in v.events:
                self.event(pi, part, m, v, ev, stem, shown)
        if pi == 0 and m.ds:
            o.append(f'<direction placement="above"><direction-type><words>{m.ds}</words></direction-type></direction>')
        right = ""
        last = i == len(s.measures) - 1
        if m.repeat_end or last:
            right += "<bar-style>light-heavy</bar-style>"
        if m.ending and m.ending[1] in ("stop", "both"):
            kind = "stop" if m.ending[0] == 1 else "discontinue"
            right += f'<ending number="{m.ending[0]}" type="{kind}"/>'
        if m.repeat_end:
            right += '<repeat direction="backward"/>'
        if right:
            o.append(f'<barline location="right">{right}</barline>')
        o.append("</measure>")

    def accidental(self, pitch, staff, m, part, shown):
        step, alter, octave = pitch
        key = m.concert_key + part.key_offset
        expected = shown.get((staff, step, octave), key_alter(key, STEPS[step]))
        shown[(staff, step, octave)] = alter
        return None if alter == expected else ACCIDENTALS[alter]

    def event(self, pi, part, m, v, ev, stem, shown):
        o = self.out
        staff = f"<staff>{ev.staff}</staff>" if part.staves > 1 else ""
        vnum = xml_voice_number(v)
        if ev.dynamic:
            o.append(f'<direction placement="below"><direction-type><dynamics><{ev.dynamic}/></dynamics>'
                     f"</direction-type>{staff}</direction>")
        if ev.wedge:
            o.append(f'<direction placement="below"><direction-type><wedge type="{ev.wedge}"/></direction-type>'
                     f"{staff}</direction>")
        for g in ev.grace:
            acc = self.accidental(g, ev.staff, m, part, shown)
            o.append('<note><grace slash="yes"/>' + pitch_xml(g) + f"<voice>{vnum}</voice><type>16th</type>" +
                     (f"<accidental>{acc}</accidental>" if acc else "") +
                     (f"<stem>{stem or 'up'}</stem>") + staff + "</note>")
        if ev.bar_rest:
            o.append(f"<note><rest/><duration>{ticks(ev.duration)}</duration><voice>{vnum}</voice>{staff}</note>")
            return
        pitches = ev.pitches or [None]
        for k, p in enumerate(pitches):
            rows = ["<note>"]
            if ev.cue:
                rows.append("<cue/>")
            if k:
                rows.append("<chord/>")
            rows.append("<rest/>" if p is None else pitch_xml(p))
            rows.append(f"<duration>{ticks(ev.duration)}</duration>")
            if not ev.cue:
                if ev.tie_stop:
                    rows.append('<tie type="stop"/>')
                if ev.tie_start:
                    rows.append('<tie type="start"/>')
            rows.append(f"<voice>{vnum}</voice>")
            size = ' size="cue"' if ev.cue else ""
            rows.append(f"<type{size}>{TYPE_NAMES[ev.value]}</type>" + "<dot/>" * ev.dots)
            if p is not None:
                acc = None if ev.tie_stop else self.accidental(p, ev.staff, m, part, shown)
                if acc:
                    rows.append(f"<accidental>{acc}</accidental>")
            if ev.tuplet:
                rows.append(f"<time-modification><actual-notes>{ev.tuplet[0]}</actual-notes>"
                            f"<normal-notes>{ev.tuplet[1]}</normal-notes></time-modification>")
            if p is not None and stem and ev.staff == v.staff:
                rows.append(f"<stem>{stem}</stem>")
            rows.append(staff)
            if k == 0:
                rows.extend(f'<beam number="{lv}">{kind}</beam>' for lv, kind in beam_marks(ev))
            nots = []
            if ev.tie_stop and not ev.cue:
                nots.append('<tied type="stop"/>')
            if ev.tie_start and not ev.cue:
                nots.append('<tied type="start"/>')
            if k == 0:
                if ev.tuplet_edge:
                    bracket = "no" if ev.beam_group else "yes"
                    nots.append(f'<tuplet type="{ev.tuplet_edge}" bracket="{bracket}"/>')
                if ev.slur:
                    nots.append(f'<slur type="{ev.slur}" number="1"/>')
                if ev.articulation:
                    nots.append(f"<articulations><{ev.articulation}/></articulations>")
                if ev.fingering:
                    nots.append(f"<technical><fingering>{ev.fingering}</fingering></technical>")
                if ev.fermata:
                    nots.append('<fermata type="upright"/>')
            if nots:
                rows.append("<notations>" + "".join(nots) + "</notations>")
            if k == 0 and ev.lyric:
                rows.append(f'<lyric number="1"><syllabic>{ev.lyric[0]}</syllabic><text>{ev.lyric[1]}</text></lyric>')
            rows.append("</note>")
            o.append("".join(rows))


def pitch_xml(p):
    step, alter, octave = p
    a = f"<alter>{alter}</alter>" if alter else ""
    return f"<pitch><step>{STEPS[step]}</step>{a}<octave>{octave}</octave></pitch>"


def to_musicxml(score):
    return XmlWriter(score).write()


# ---- LilyPond -------------------------------------------------------------

def ly_pitch(p):
    step, alter, octave = p
    name = STEPS[step].lower() + LY_ALTER[alter]
    name = {"ees": "es", "eeses": "eses", "aes": "as", "aeses": "ases"}.get(name, name)
    shift = octave - 3
    return name + ("'" * shift if shift > 0 else "," * -shift)


def ly_duration(ev):
    return str(ev.value) + "." * ev.dots


def ly_length(q):
    """A length in quarters as a whole note times a fraction."""
    f = F(q) / 4
    return f"1*{f.numerator}/{f.denominator}" if f != 1 else "1"


ARTICULATION_LY = {"staccato": "-.", "accent": "->", "tenuto": "--", "strong-accent": "-^", "staccatissimo": "-!"}


class LyWriter:
    def __init__(self, score):
        self.s = score

    def staff_name(self, pi, st):
        return f"s{pi}x{'abc'[st]}"

    def voice_name(self, pi, st, n):
        return f"v{pi}x{'abc'[st]}x{n}"

    def write(self):
        s = self.s
        pt = s.staff_mm / 25.4 * 72.27
        out = ['\\version "2.24.0"', f"#(set-global-staff-size {pt:.2f})",
               "\\paper {", f'  #(set-paper-size "{s.paper}")', "  ragged-bottom = ##t", "  tagline = ##f",
               f"  system-system-spacing = #'((basic-distance . {s.system_gap + 4}) (minimum-distance . 8)"
               " (padding . 1) (stretchability . 0))", "}",
               "\\header {", f'  title = "{s.title}"', f'  composer = "{s.composer}"', "  tagline = ##f", "}",
               "\\layout {", "  \\context { \\Score",
               "    \\override NonMusicalPaperColumn.line-break-permission = ##f",
               "    \\override NonMusicalPaperColumn.page-break-permission = ##f",
               "    skipBars = ##t"]
        if s.all_bar_numbers:
            out += ["    barNumberVisibility = #all-bar-numbers-visible",
                    "    \\override BarNumber.break-visibility = ##(#t #t #t)"]
        out += ["  }", "  \\context { \\Voice \\autoBeamOff }",
                "  \\context { \\Staff \\override VerticalAxisGroup.default-staff-staff-spacing.basic-distance = "
                f"#{s.stave_gap + 4} }}", "}", "\\score {", "<<"]
        if any(m.harmony for m in s.measures):
            out.append("\\new ChordNames \\chordmode {")
            out.append(" ".join(self.chord_names()))
            out.append("}")
        for pi, part in enumerate(s.parts):
            name = f'\\with {{ instrumentName = "{part.name}" }}'
            if part.staves > 1:
                out.append(f"\\new PianoStaff {name} <<")
                for st in range(min(part.staves, 2)):
                    out += self.staff(pi, part, st, "")
                out.append(">>")
                if part.staves == 3:
                    out += self.staff(pi, part, 2, "")
            else:
                out += self.staff(pi, part, 0, name)
            if part.lyrics:
                out.append(f'\\new Lyrics \\lyricsto "{self.voice_name(pi, 0, 1)}" {{')
                out.append(" ".join(self.lyrics(pi)))
                out.append("}")
        out += [">>", "\\layout { }", "}"]
        return "\n".join(out) + "\n"

    def chord_names(self):
        words = []
        for m in self.s.measures:
            if m.harmony:
                step, alter, kind = m.harmony[0]
                root = STEPS[step].lower() + LY_ALTER[alter]
                root = {"ees": "es", "aes": "as"}.get(root, root)
                mod = CHORD_KINDS[kind][1]
                words.append(f"{root}{ly_length(m.length)}" + (f":{mod}" if mod else ""))
            else:
                words.append(f"s{ly_length(m.length)}")
        return words

    def lyrics(self, pi):
        words = []
        for m in self.s.measures:
            for v in m.voices[pi]:
                if v.number == 1 and v.staff == 1:
                    for e in v.events:
                        if e.lyric:
                            words.append(e.lyric[1] + (" --" if e.lyric[0] in ("begin", "middle") else ""))
        return words

    def staff(self, pi, part, st, with_block):
        s = self.s
        name = self.staff_name(pi, st)
        rows = [f'\\new Staff = "{name}" {with_block} <<']
        count = part.voice_counts[st]
        for n in range(1, count + 1):
            rows.append(f'\\new Voice = "{self.voice_name(pi, st, n)}" {{')
            if count == 2:
                rows.append("\\voiceOne" if n == 1 else "\\voiceTwo")
            for i, m in enumerate(s.measures):
                bar = self.voice_bar(pi, part, st, n, i, m)
                # A short last bar would fail LilyPond's bar check.
                rows.append(bar[:-2] if i == len(s.measures) - 1 else bar)
            if pi == 0 and st == 0 and n == 1:
                last = s.measures[-1]
                if last.ending:
                    rows.append("\\set Score.repeatCommands = #'((volta #f))")
                rows.append('\\bar "|."')
            rows.append("}")
        rows.append(">>")
        return rows

    def voice_bar(self, pi, part, st, n, i, m):
        s = self.s
        w = []
        leader = pi == 0 and st == 0 and n == 1
        if leader:
            if i and m.new_page:
                w.append("\\pageBreak")
            elif i and m.new_system:
                w.append("\\break")
            prev = s.measures[i - 1] if i else None
            cmds = []
            if prev and prev.repeat_end:
                cmds.append("end-repeat")
            if prev and prev.ending and prev.ending[1] in ("stop", "both"):
                cmds.append("(volta #f)")
            if m.ending and m.ending[1] in ("start", "both"):
                cmds.append(f'(volta "{m.ending[0]}.")')
            if m.repeat_start:
                cmds.append("start-repeat")
            if cmds:
                w.append(f"\\set Score.repeatCommands = #'({' '.join(cmds)})")
            if m.mark:
                w.append({"rehearsal": lambda: f'\\mark \\markup \\box "{m.mark[1]}"',
                          "segno": lambda: '\\mark \\markup { \\musicglyph "scripts.segno" }',
                          "coda": lambda: '\\mark \\markup { \\musicglyph "scripts.coda" }'}[m.mark[0]]())
            if m.tempo:
                w.append(f'\\tempo "{m.tempo[0]}" 4 = {m.tempo[1]}')
        if n == 1:
            if i == 0 and m.pickup:
                w.append(f"\\partial {ly_length(m.length)}")
            if i == 0 or (pi, st) in m.clefs:
                clef = part.clefs[st] if i == 0 else m.clefs[(pi, st)]
                w.append(f'\\clef "{CLEFS[clef][3]}"')
            if m.key is not None:
                w.append(f"\\key {MAJOR_TONICS[m.key + part.key_offset + 7]} \\major")
            if m.time:
                beats, beat_type, symbol, _ = METRES[m.time]
                w.append(("\\defaultTimeSignature" if symbol else "\\numericTimeSignature") +
                         f" \\time {beats}/{beat_type}")
        voice = next(v for v in m.voices[pi] if v.staff == st + 1 and v.number == n)
        if getattr(m, "in_multirest", False) and not m.multirest:
            return " ".join(w) + " |"
        events = voice.events
        for k, ev in enumerate(events):
            if ev.cue and (k == 0 or not events[k - 1].cue):
                w.append("\\tiny")
            if ev.grace:
                w.append("\\slashedGrace { " + " ".join(ly_pitch(g) + "16" for g in ev.grace) + " }")
            if ev.tuplet_edge == "start":
                w.append(f"\\tuplet {ev.tuplet[0]}/{ev.tuplet[1]} {{")
            moved = ev.staff != voice.staff
            if moved:
                w.append(f'\\change Staff = "{self.staff_name(pi, ev.staff - 1)}"')
            w.append(self.event(ev, m, leader and k == len(events) - 1))
            if moved:
                w.append(f'\\change Staff = "{self.staff_name(pi, voice.staff - 1)}"')
            if ev.tuplet_edge == "stop":
                w.append("}")
            if ev.cue and (k == len(events) - 1 or not events[k + 1].cue):
                w.append("\\normalsize")
        return " ".join(w) + " |"

    def event(self, ev, m, last_of_leader):
        if ev.bar_rest:
            length = m.length * (m.multirest or 1)
            text = f"R{ly_length(length)}"
        elif ev.rest:
            text = "r" + ly_duration(ev)
        elif len(ev.pitches) == 1:
            text = ly_pitch(ev.pitches[0]) + ly_duration(ev)
        else:
            text = "<" + " ".join(ly_pitch(p) for p in ev.pitches) + ">" + ly_duration(ev)
        if ev.tie_start:
            text += "~"
        g = ev.beam_group
        if g and ev is g[0]:
            text += "["
        elif g and ev is g[-1]:
            text += "]"
        if ev.articulation:
            text += ARTICULATION_LY[ev.articulation]
        if ev.fingering:
            text += f"-{ev.fingering}"
        if ev.fermata:
            text += "\\fermata"
        if ev.dynamic:
            text += "\\" + ev.dynamic
        if ev.wedge:
            text += {"crescendo": "\\<", "diminuendo": "\\>", "stop": "\\!"}[ev.wedge]
        if ev.slur:
            text += "(" if ev.slur == "start" else ")"
        if last_of_leader and m.ds:
            text += f'^\\markup {{ \\italic "{m.ds}" }}'
        return text


def to_lilypond(score):
    return LyWriter(score).write()

