#!/usr/bin/python3
"""Engraves the fret-number pages with LilyPond and writes their truth:
tests/fixtures/pages/tab-fretnumbers.tif (a guitar part on a stave and its
tablature) and tab-frames.tif (chord frames over a melody), 1-bit at 300 dpi
as a scanner gives them (Ghostscript's G4 TIFF), each with a .truth file.

The staves and the tablature numbers come from LilyPond's SVG of the same
score (its staff lines and the texts it printed on the tablature lines); the
frames from the list below, in the order LilyPond prints them.

Usage: tools/lilypond-pages/make-fret-pages.py   (needs lilypond and gs)
"""
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "tests", "fixtures", "pages")
PAGE_WIDTH_PX = 210 / 25.4 * 300

TAB_SCORE = r"""\version "2.24.0"
\paper { indent = 0 }
music = {
  \time 4/4
  e,8\6 a,\5 d\4 g\3 b\2 e'\1 c'\2 d'\2 | f'4\1 \deadNote c'\2 <c e g>2 |
  g'8\1 a'\1 b'\1 c''\1 d''4\1 e''\1 | c4\5 f\4 bes\3 \deadNote d'\2 |
  a,8\6 b,\6 cis\6 d\6 e\6 fis\6 g\6 a\6 | <e, b, e gis b e'>1 |
  c''4\2 d''\2 e''\3 f''\3 | g,4\6 <d a d'> \deadNote g\4 <c' e' g'> |
  bes,8\5 c\5 des\5 es\5 f\5 ges\5 as\5 bes\5 | e'4\1 fis'\1 gis'\1 a'\1 |
  <a, e a cis' e'>2 <d a d' fis'>2 | \deadNote e,4 \deadNote a, d'2\3 |
}
\score {
  \new StaffGroup << \new Staff { \clef "treble_8" \music } \new TabStaff { \music } >>
  \layout {}
}
"""

# Each frame: chord name, strings from the lowest (LilyPond's terse order,
# "x" muted, "o" open, else the fret).
FRAMES = [
    ("C", "x;3;2;o;1;o;"), ("G", "3;2;o;o;o;3;"), ("Am7", "x;o;2;o;1;o;"), ("D", "x;x;o;2;3;2;"),
    ("Bm", "x;2;4;4;3;2;"), ("E", "o;2;2;1;o;o;"), ("A", "x;o;2;2;2;o;"), ("Dm", "x;x;o;2;3;1;"),
    ("F#m", "2;4;4;2;2;2;"), ("Em", "o;2;2;o;o;o;"), ("Bm7", "x;7;9;7;8;7;"), ("E9", "o;7;6;7;7;o;"),
    ("C7", "x;3;2;3;1;o;"), ("A5", "5;7;7;x;x;x;"), ("C12", "x;x;12;12;13;12;"), ("G5", "3;5;5;x;x;x;"),
]

FRAME_SCORE = r"""\version "2.24.0"
\paper { indent = 0 }
fd = #(define-scheme-function (name terse) (string? string?)
  #{ \markup \center-column { #name
       \override #'(fret-diagram-details . ((number-type . arabic) (finger-code . none) (fret-count . 4)))
       \fret-diagram-terse #terse } #})
\score {
  \new Staff { \time 4/4 %s }
  \layout {}
}
"""


def frame_truth(terse):
    """The strings as a frame reader gives them: 7 muted, 0 open, else the
    fret space from the top line; and the printed first fret (0 when none)."""
    marks = [m for m in terse.split(";") if m]
    frets = [int(m) for m in marks if m not in ("x", "o")]
    low = min(frets) if frets else 1
    high = max(frets) if frets else 1
    first = 0 if high <= 4 else low
    base = first if first else 1
    strings = []
    for m in marks:
        strings.append(7 if m == "x" else 0 if m == "o" else int(m) - base + 1)
    return strings, first


def engrave(name, score, workdir):
    ly = os.path.join(workdir, name + ".ly")
    with open(ly, "w") as f:
        f.write(score)
    subprocess.run(["lilypond", "-s", "-dbackend=svg", "-o", os.path.join(workdir, name), ly], check=True)
    subprocess.run(["lilypond", "-s", "--pdf", "-o", os.path.join(workdir, name), ly], check=True)
    subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=tiffg4", "-r300",
                    "-sOutputFile=" + os.path.join(OUT, name + ".tif"), os.path.join(workdir, name + ".pdf")],
                   check=True)
    with open(os.path.join(workdir, name + ".svg")) as f:
        return f.read()


def svg_items(svg):
    """Staff lines (x0, x1, y) and texts (x, baseline, text) in SVG units, and
    the scale to pixels."""
    width = float(re.search(r'viewBox="[\d.]+ [-\d.]+ ([\d.]+)', svg).group(1))
    lines, texts = [], []
    group = re.compile(r'<g transform="translate\(([-\d.]+), ([-\d.]+)\)">\s*<(line|text)([^>]*)>\s*(?:<tspan>([^<]*)</tspan>)?')
    for m in group.finditer(svg):
        tx, ty, kind, attrs, span = float(m.group(1)), float(m.group(2)), m.group(3), m.group(4), m.group(5)
        if kind == "line":
            a = dict(re.findall(r'(x1|y1|x2|y2)="([-\d.]+)"', attrs))
            if abs(float(a["y1"]) - float(a["y2"])) < 1e-3 and float(a["x2"]) - float(a["x1"]) > 20:
                lines.append((tx + float(a["x1"]), tx + float(a["x2"]), ty + float(a["y1"])))
        elif span is not None:
            texts.append((tx, ty, span.strip()))
    return lines, texts, PAGE_WIDTH_PX / width


def staves_of(lines):
    """Staff lines grouped into staves: consecutive lines at one spacing."""
    lines = sorted(set(lines), key=lambda l: l[2])
    staves, current = [], []
    for line in lines:
        if current and (line[2] - current[-1][2] > 2.0 or
                        (len(current) > 1 and abs((line[2] - current[-1][2]) - (current[1][2] - current[0][2])) > 0.05)):
            staves.append(current)
            current = []
        current.append(line)
    if current:
        staves.append(current)
    return staves


def write_staves(out, staves, scale):
    out.write("# stave index lines left right top-row bottom-row (pixels)\n")
    for i, s in enumerate(staves):
        out.write("stave %d %d %.1f %.1f %.2f %.2f\n" % (i, len(s), s[0][0] * scale, s[0][1] * scale,
                                                           s[0][2] * scale, s[-1][2] * scale))


def tab_page(workdir):
    svg = engrave("tab-fretnumbers", TAB_SCORE, workdir)
    lines, texts, scale = svg_items(svg)
    staves = staves_of(lines)
    with open(os.path.join(OUT, "tab-fretnumbers.truth"), "w") as out:
        out.write("# tablature numbers engraved by LilyPond %s\n" % lilypond_version())
        write_staves(out, staves, scale)
        out.write("# number stave line text left-column (pixels)\n")
        count = 0
        for x, baseline, text in texts:
            if not re.fullmatch(r"\d+|x", text):
                continue
            # LilyPond centres the number on its line, 0.64 spaces above the baseline.
            centre = baseline - 0.64
            for i, s in enumerate(staves):
                if len(s) != 6 or not (s[0][2] - 0.5 <= centre <= s[-1][2] + 0.5):
                    continue
                line = min(range(6), key=lambda k: abs(s[k][2] - centre))
                out.write("number %d %d %s %.1f\n" % (i, line, text, x * scale))
                count += 1
    print("tab-fretnumbers: %d staves, %d numbers" % (len(staves), count))


def frames_page(workdir):
    notes = ["c'", "d'", "e'", "f'", "g'", "a'", "b'", "c''"]
    # Four frames a line, so that none stands over another.
    music = " ".join('%s1^\\fd "%s" "%s"%s' % (notes[i % len(notes)], name, terse, " \\break" if i % 4 == 3 else "")
                     for i, (name, terse) in enumerate(FRAMES))
    svg = engrave("tab-frames", FRAME_SCORE % music, workdir)
    lines, _, scale = svg_items(svg)
    staves = [s for s in staves_of(lines) if len(s) == 5]
    with open(os.path.join(OUT, "tab-frames.truth"), "w") as out:
        out.write("# chord frames engraved by LilyPond %s\n" % lilypond_version())
        write_staves(out, staves, scale)
        out.write("# frame name first-fret strings (7 muted, 0 open, else the fret space), in print order\n")
        for name, terse in FRAMES:
            strings, first = frame_truth(terse)
            out.write("frame %s %d %s\n" % (name, first, "".join(str(s) for s in strings)))
    print("tab-frames: %d staves, %d frames" % (len(staves), len(FRAMES)))


def lilypond_version():
    return subprocess.run(["lilypond", "--version"], capture_output=True, text=True).stdout.split()[2]


def main():
    with tempfile.TemporaryDirectory() as workdir:
        tab_page(workdir)
        frames_page(workdir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
