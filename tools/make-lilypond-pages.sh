#!/usr/bin/env bash
# Renders the short LilyPond scores of tools/lilypond-pages/ at 300 dpi into
# 1-bit CCITT Group 4 TIFF pages under tests/fixtures/pages/, with Debian's
# lilypond and ghostscript, and writes each page's .truth file beside it:
#
#   - the expected staves (lines, system) and braces, copied from the .truth
#     file beside the score, where they are written by hand from the score;
#   - the position of every stave line, taken from LilyPond's SVG output of the
#     same score at the page's scale, one line a row:
#       line STAVE LINE LEFT-COLUMN LEFT-ROW RIGHT-COLUMN RIGHT-ROW
#     STAVE counts the staves from the top of the page, LINE the stave's lines
#     from its top line, both from 0. The columns are the line's ink ends (round
#     caps included), the rows its centre there, in pixels from the page's
#     top-left corner with two decimals: a line inked over rows 100 and 101
#     has its centre at 101.00. Between the ends the line is straight.
#   - the beams, slurs (ties among them) and stems of the page as LilyPond drew
#     them, from the same SVG ("beam", "curve" and "stem" rows, see
#     drawn_objects below);
#   - the box of every notehead, from the same SVG, one a row:
#       head LEFT TOP RIGHT BOTTOM SIZE
#     in pixels from the page's top-left corner with two decimals, the glyph's
#     outline evaluated along its curves; SIZE is "normal", or "small" for cue
#     and grace notes (heads under 0.9 spaces high). A notehead is a glyph of
#     a note event (LilyPond links those to the score's text) that is 0.55 to
#     1.3 spaces high and 0.6 to 2.2 spaces wide: rests and accidentals, also
#     linked, are flatter or taller.
#   - the music as LilyPond read it, one event a row, by page stave and bar:
#       event STAVE BAR clef SHAPE        (Treble, Bass, Alto, Tenor)
#       event STAVE BAR key COUNT         (sharps positive, flats negative)
#       event STAVE BAR time BEATS TYPE
#       event STAVE BAR note POSITION LOG DOTS GRACE
#       event STAVE BAR rest LOG DOTS
#       event STAVE BAR barrest
#     BAR counts the bars of the stave's system from 0; POSITION counts staff
#     steps down from the middle line (the first ledger line above a treble
#     stave is -6); LOG is the written value's power of two (0 whole, 1 half,
#     2 quarter ...), GRACE 1 for a grace note. A system's first bar lists the
#     clef and the key in force (as printed there); elsewhere they and time
#     signatures are listed where they change. Within a bar, events follow the
#     music's time, then the staff step from the top.
#
# Before writing, every line is checked against the page ghostscript rendered:
# where the rendered line is not crossed by a symbol, its ink must centre within
# one pixel of the row from the SVG, so the two backends cannot drift apart
# unnoticed. Run it from anywhere:
#   tools/make-lilypond-pages.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/tests/fixtures/pages
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# stave_lines SVG PBM HAND-TRUTH: prints the "line" rows of the page's .truth
# file; fails when the staves differ from the hand-written count or from the
# rendered page.
stave_lines() {
  python3 - "$@" <<'EOF'
import collections
import re
import sys

svg_path, pbm_path, truth_path = sys.argv[1:4]
DPI = 300
MM_PER_INCH = 25.4
SPACE_SLACK = 0.05       # staff spaces: lines of one stave lie one space apart
LEAST_CLEAN_SHARE = 0.5  # of a line's columns: where the rendered line is uncrossed
MOST_OFF_CENTRE = 1.0    # pixels between the rendered and the SVG centre

def fail(message):
    sys.exit(f"{svg_path}: {message}")

svg = open(svg_path, encoding="utf-8").read()
size = re.search(r'<svg [^>]*width="([\d.]+)mm"[^>]*viewBox="[-\d.]+ [-\d.]+ ([\d.]+) [\d.]+"', svg)
if not size:
    fail("no page size in mm with a viewBox")
scale = float(size.group(1)) / float(size.group(2)) / MM_PER_INCH * DPI  # pixels per SVG unit

# LilyPond draws each stave line as one horizontal <line> inside a translated group.
segments = []
for g in re.finditer(r'<g transform="translate\(([-\d.]+), ([-\d.]+)\)">\s*<line ([^>]*)/>', svg):
    tx, ty = float(g.group(1)), float(g.group(2))
    a = dict(re.findall(r'([\w-]+)="([^"]*)"', g.group(3)))
    if float(a["y1"]) != float(a["y2"]):
        continue
    half = float(a["stroke-width"]) / 2
    segments.append((ty + float(a["y1"]), tx + float(a["x1"]) - half, tx + float(a["x2"]) + half))
segments.sort()

# Consecutive lines one staff space apart with the same ends make one stave.
staves = []
for s in segments:
    if staves:
        y, left, right = staves[-1][-1]
        if abs(s[0] - y - 1.0) < SPACE_SLACK and abs(s[1] - left) < SPACE_SLACK and abs(s[2] - right) < SPACE_SLACK:
            staves[-1].append(s)
            continue
    staves.append([s])

want = [int(m.group(1)) for m in re.finditer(r"^stave \d+ lines (\d+)", open(truth_path).read(), re.M)]
got = [len(s) for s in staves]
if got != want:
    fail(f"stave line counts {got} in the SVG, {want} in {truth_path}")

# The rendered page, raw PBM: 1 is black, rows padded to whole bytes.
pbm = open(pbm_path, "rb").read()
fields, at = [], 0
while len(fields) < 3:
    end = pbm.index(b"\n", at)
    if not pbm[at:end].startswith(b"#"):
        fields += pbm[at:end].split()
    at = end + 1
if fields[0] != b"P4":
    fail("the rendered page is not a raw PBM")
width, height = int(fields[1]), int(fields[2])
stride = (width + 7) // 8
bits = pbm[at:]

def black(x, y):
    return 0 <= y < height and (bits[y * stride + x // 8] >> (7 - x % 8)) & 1

# The line is level, so where no symbol crosses it every column holds the same
# run: the most common one is the rendered line.
def check_rendered(stave, line, row, left, right):
    runs = collections.Counter()
    columns = range(int(left) + 1, int(right))
    for x in columns:
        y = int(row)
        if not black(x, y):
            fail(f"stave {stave} line {line}: no ink at column {x}, row {y} of the rendered page")
        top, end = y, y + 1
        while black(x, top - 1):
            top -= 1
        while black(x, end):
            end += 1
        runs[(top, end)] += 1
    (top, end), count = runs.most_common(1)[0]
    if count < LEAST_CLEAN_SHARE * len(columns):
        fail(f"stave {stave} line {line}: rows {top}..{end - 1} in only {count} of {len(columns)} columns")
    if abs((top + end) / 2 - row) > MOST_OFF_CENTRE:
        fail(f"stave {stave} line {line}: rendered at rows {top}..{end - 1}, SVG row {row:.2f}")

print("# lines: stave line left-column left-row right-column right-row (SVG, pixels)")
for i, stave in enumerate(staves):
    for k, (y, left, right) in enumerate(stave):
        row, left, right = y * scale, left * scale, right * scale
        check_rendered(i, k, row, left, right)
        print(f"line {i} {k} {left:.2f} {row:.2f} {right:.2f} {row:.2f}")
EOF
}

# drawn_objects SVG: prints the page's beams, slurs (ties included) and stems
# as LilyPond drew them, in pixels like the line rows:
#   beam LEFT-COLUMN LEFT-ROW RIGHT-COLUMN RIGHT-ROW THICKNESS
#     the ink ends of the beam and its centre row there; thickness in pixels;
#   curve LEFT-COLUMN LEFT-ROW RIGHT-COLUMN RIGHT-ROW MIDDLE-ROW
#     the ends of the slur's centre line and its centre row halfway along;
#   stem COLUMN TOP-ROW BOTTOM-ROW WIDTH
#     the stem's centre column and the ink rows of its two ends.
drawn_objects() {
  python3 - "$@" <<'EOF'
import re
import sys

svg_path = sys.argv[1]
DPI = 300
MM_PER_INCH = 25.4
svg = open(svg_path, encoding="utf-8").read()
size = re.search(r'<svg [^>]*width="([\d.]+)mm"[^>]*viewBox="[-\d.]+ [-\d.]+ ([\d.]+) [\d.]+"', svg)
scale = float(size.group(1)) / float(size.group(2)) / MM_PER_INCH * DPI

def number_list(text):
    return [float(v) for v in re.findall(r"-?[\d.]+", text)]

rows = []
# A beam is a filled four-cornered polygon with two vertical sides.
for g in re.finditer(r'<g transform="translate\(([-\d.]+), ([-\d.]+)\)">\s*<polygon ([^>]*)/>', svg):
    tx, ty = float(g.group(1)), float(g.group(2))
    a = dict(re.findall(r'([\w-]+)="([^"]*)"', g.group(3)))
    v = number_list(a["points"])
    points = sorted(zip(v[0::2], v[1::2]))
    if len(points) != 4 or points[0][0] != points[1][0] or points[2][0] != points[3][0]:
        continue
    half = float(a.get("stroke-width", "0")) / 2
    (x0, ya), (_, yb), (x1, yc), (_, yd) = points
    thickness = abs(yb - ya) + 2 * half
    rows.append(("beam", (tx + x0 - half) * scale, (ty + (ya + yb) / 2) * scale,
                 (tx + x1 + half) * scale, (ty + (yc + yd) / 2) * scale, thickness * scale))
# A slur or tie is a filled crescent: two cubic curves between the same ends.
for g in re.finditer(r'<g transform="translate\(([-\d.]+), ([-\d.]+)\)">\s*<path ([^>]*)/>', svg):
    tx, ty = float(g.group(1)), float(g.group(2))
    a = dict(re.findall(r'([\w-]+)="([^"]*)"', g.group(3)))
    if "transform" in a:
        continue
    curves = re.findall(r"([ML])\s*([-\d.]+)\s+([-\d.]+)\s*C\s*((?:[-\d.]+\s*){6})", a["d"])
    if len(curves) != 2:
        continue
    middles = []
    for _, sx, sy, rest in curves:
        c = [float(sx), float(sy)] + number_list(rest)
        middles.append((c[1] + 3 * c[3] + 3 * c[5] + c[7]) / 8)
    c = [float(curves[0][1]), float(curves[0][2])] + number_list(curves[0][3])
    rows.append(("curve", (tx + c[0]) * scale, (ty + c[1]) * scale, (tx + c[6]) * scale, (ty + c[7]) * scale,
                 (ty + sum(middles) / 2) * scale))
# A stem is a thin upright box with rounded corners; bar lines are square
# boxes, and thicker.
STEM_WIDEST = 0.14   # staff spaces
STEM_SHORTEST = 1.0  # staff spaces
for g in re.finditer(r'<g transform="translate\(([-\d.]+), ([-\d.]+)\)">\s*<rect ([^>]*)/>', svg):
    tx, ty = float(g.group(1)), float(g.group(2))
    a = dict(re.findall(r'([\w-]+)="([^"]*)"', g.group(3)))
    x, y, w, h = (float(a[k]) for k in ("x", "y", "width", "height"))
    if w > STEM_WIDEST or h < STEM_SHORTEST or float(a.get("ry", "0")) <= 0:
        continue
    rows.append(("stem", (tx + x + w / 2) * scale, (ty + y) * scale, (ty + y + h) * scale, w * scale))
if rows:
    print("# beams: left-column left-row right-column right-row thickness; curves: ends and middle row;"
          " stems: column top-row bottom-row width (SVG, pixels)")
for kind, *values in sorted(rows, key=lambda r: (r[0], r[2], r[1])):
    print(kind, " ".join(f"{v:.2f}" for v in values))
EOF
}

# noteheads SVG: prints the "head" rows of the page's .truth file.
noteheads() {
  python3 - "$@" <<'EOF'
import re
import sys

svg_path = sys.argv[1]
DPI = 300
MM_PER_INCH = 25.4
HEAD_HEIGHT = (0.55, 1.3)  # staff spaces (the SVG's unit, as the stave lines show)
HEAD_WIDTH = (0.6, 2.2)
SMALL_BELOW = 0.9          # heads lower than this are cue or grace notes
CURVE_STEPS = 16

def fail(message):
    sys.exit(f"{svg_path}: {message}")

svg = open(svg_path, encoding="utf-8").read()
size = re.search(r'<svg [^>]*width="([\d.]+)mm"[^>]*viewBox="[-\d.]+ [-\d.]+ ([\d.]+) [\d.]+"', svg)
if not size:
    fail("no page size in mm with a viewBox")
scale = float(size.group(1)) / float(size.group(2)) / MM_PER_INCH * DPI  # pixels per SVG unit

# The points of a glyph's outline: the ends of its segments and points along
# its cubic curves (control points would overstate the box).
def outline(d):
    tokens = re.findall(r"[MmLlHhVvCcSsZz]|-?[\d.]+(?:e-?\d+)?", d)
    points, i, cmd = [], 0, None
    x = y = sx = sy = 0.0
    control = None

    def num():
        nonlocal i
        i += 1
        return float(tokens[i - 1])

    def curve(p0, p1, p2, p3):
        for k in range(1, CURVE_STEPS + 1):
            t = k / CURVE_STEPS
            w = ((1 - t) ** 3, 3 * (1 - t) ** 2 * t, 3 * (1 - t) * t * t, t ** 3)
            points.append(tuple(sum(wi * p[j] for wi, p in zip(w, (p0, p1, p2, p3))) for j in (0, 1)))

    while i < len(tokens):
        if tokens[i].isalpha():
            cmd = tokens[i]
            i += 1
            if cmd in "Zz":
                x, y = sx, sy
                continue
        if cmd is None:
            fail("a path without a command")
        ox, oy = (x, y) if cmd.islower() else (0.0, 0.0)
        c = cmd.upper()
        if c == "M":
            x, y = ox + num(), oy + num()
            sx, sy = x, y
            points.append((x, y))
            cmd = "l" if cmd.islower() else "L"
            control = None
        elif c == "L":
            x, y = ox + num(), oy + num()
            points.append((x, y))
            control = None
        elif c == "H":
            x = ox + num()
            points.append((x, y))
            control = None
        elif c == "V":
            y = oy + num()
            points.append((x, y))
            control = None
        elif c in "CS":
            if c == "C":
                p1 = (ox + num(), oy + num())
            else:
                p1 = (2 * x - control[0], 2 * y - control[1]) if control else (x, y)
            p2 = (ox + num(), oy + num())
            p3 = (ox + num(), oy + num())
            curve((x, y), p1, p2, p3)
            x, y = p3
            control = p2
        else:
            fail(f"path command {cmd} not handled")
    return points

glyph = re.compile(r'<a [^>]*xlink:href="textedit:[^"]*">\s*<g transform="translate\(([-\d.]+), ([-\d.]+)\)">\s*'
                   r'<path transform="scale\(([-\d.]+), ([-\d.]+)\)" d="([^"]*)"')
print("# heads: left top right bottom size (SVG, pixels)")
for m in glyph.finditer(svg):
    tx, ty, gx, gy = (float(v) for v in m.groups()[:4])
    points = [(tx + gx * px, ty + gy * py) for px, py in outline(m.group(5))]
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    w, h = max(xs) - min(xs), max(ys) - min(ys)
    if not (HEAD_HEIGHT[0] <= h <= HEAD_HEIGHT[1] and HEAD_WIDTH[0] <= w <= HEAD_WIDTH[1]):
        continue
    kind = "small" if h < SMALL_BELOW else "normal"
    print(f"head {min(xs) * scale:.2f} {min(ys) * scale:.2f} {max(xs) * scale:.2f} {max(ys) * scale:.2f} {kind}")
EOF
}

# music_events LY HAND-TRUTH: prints the "event" rows of the page's .truth
# file, from engravers added to every stave and voice that report what
# LilyPond reads and prints, mapped onto the page's staves through the systems
# of the hand-written truth.
music_events() {
  cat > "$work/events.ily" <<'EOF'
#(define truth-staff-numbers (make-hash-table))
#(define truth-staff-count 0)
#(define (truth-moment m)
   (format #f "~a/~a ~a/~a" (ly:moment-main-numerator m) (ly:moment-main-denominator m)
           (ly:moment-grace-numerator m) (ly:moment-grace-denominator m)))
#(define (truth-line . items)
   (ly:message "TRUTH ~a" (string-join (map (lambda (x) (format #f "~a" x)) items) " ")))
#(define (truth-where context)
   (let ((staff (ly:context-find context 'Staff)))
     (list (if staff (hashq-ref truth-staff-numbers staff -1) -1)
           (ly:context-property context 'currentBarNumber 1)
           (truth-moment (ly:context-current-moment context)))))
#(define (truth-staff-engraver context)
   (make-engraver
    ((initialize engraver)
     (hashq-set! truth-staff-numbers context truth-staff-count)
     (set! truth-staff-count (1+ truth-staff-count)))
    (acknowledgers
     ((clef-interface engraver grob source)
      (apply truth-line "clef" (append (truth-where context)
        (list (ly:grob-property grob 'glyph "?") (ly:grob-property grob 'staff-position 0)))))
     ((key-signature-interface engraver grob source)
      (if (eq? (grob::name grob) 'KeySignature)
          (apply truth-line "key" (append (truth-where context)
            (list (apply + (map (lambda (entry) (if (> (cdr entry) 0) 1 -1))
                                (ly:grob-property grob 'alteration-alist '()))))))))
     ((time-signature-interface engraver grob source)
      (let ((f (ly:grob-property grob 'fraction '(4 . 4))))
        (apply truth-line "time" (append (truth-where context) (list (car f) (cdr f)))))))))
#(define (truth-voice-engraver context)
   (make-engraver
    (listeners
     ((note-event engraver event)
      (let ((dur (ly:event-property event 'duration))
            (pitch (ly:event-property event 'pitch)))
        (apply truth-line "note" (append (truth-where context)
          (list (+ (ly:context-property context 'middleCPosition 0) (ly:pitch-steps pitch))
                (ly:duration-log dur) (ly:duration-dot-count dur))))))
     ((rest-event engraver event)
      (let ((dur (ly:event-property event 'duration)))
        (apply truth-line "rest" (append (truth-where context)
          (list (ly:duration-log dur) (ly:duration-dot-count dur))))))
     ((multi-measure-rest-event engraver event)
      (apply truth-line "barrest" (truth-where context)))
     ((break-event engraver event)
      (apply truth-line "break" (truth-where context))))))
\layout {
  \context { \Staff \consists #truth-staff-engraver }
  \context { \Voice \consists #truth-voice-engraver }
  \context { \CueVoice \consists #truth-voice-engraver }
}
EOF
  cat > "$work/events.py" <<'EOF'
import collections
import fractions
import re
import sys

CLEFS = {"clefs.G -2": "Treble", "clefs.F 2": "Bass", "clefs.C 0": "Alto", "clefs.C 2": "Tenor"}

hand = open(sys.argv[1]).read()
per_system = collections.Counter(int(s) for s in re.findall(r"^stave \d+ lines \d+ system (\d+)", hand, re.M))
if len(set(per_system.values())) != 1:
    sys.exit(f"{sys.argv[1]}: systems of different stave counts")
staves = per_system[0]

# LilyPond's progress marks ("[8]") land amid the reported lines.
text = re.sub(r"\[\d+\]", "", sys.stdin.read())
rows = []  # (staff, bar, moment, grace moment, kind, values) in LilyPond's order
breaks = set()
for line in re.findall(r"^TRUTH (.*)$", text, re.M):
    kind, staff, bar, now, grace, *values = line.split()
    now, grace = fractions.Fraction(now), fractions.Fraction(grace)
    if kind == "break":
        breaks.add(now)
    else:
        rows.append((int(staff), int(bar), now, grace, kind, values))

def system_of(now):
    return sum(1 for b in breaks if b <= now)

first_bar = {}  # (staff, system) -> the bar number the system starts with
for staff, bar, now, _, _, _ in rows:
    key = (staff, system_of(now))
    first_bar[key] = min(first_bar.get(key, bar), bar)

# Clef and key grobs come at every bar, for the starts of systems; keep those
# of a system's first bar and the changes.
out = []
in_force = collections.defaultdict(lambda: "0")  # no key is C major's
listed_start = set()
for order, (staff, bar, now, grace, kind, values) in enumerate(rows):
    system = system_of(now)
    stave, bar = system * staves + staff, bar - first_bar[(staff, system)]
    place = (stave, bar, now, grace)
    if kind in ("clef", "key"):
        value = CLEFS.get(" ".join(values), values[0]) if kind == "clef" else values[0]
        start = bar == 0 and (stave, kind) not in listed_start
        changed = in_force[(staff, kind)] != value
        in_force[(staff, kind)] = value
        listed_start.add((stave, kind))
        if (start and (kind == "clef" or value != "0")) or (changed and not start and bar > 0):
            out.append((*place, 0, 0, order, f"{kind} {value}"))
    elif kind == "time":
        out.append((*place, 1, 0, order, f"time {values[0]} {values[1]}"))
    elif kind == "note":
        position = -int(values[0])
        out.append((*place, 2, position, order, f"note {position} {values[1]} {values[2]} {int(grace != 0)}"))
    elif kind == "rest":
        out.append((*place, 2, 0, order, f"rest {values[0]} {values[1]}"))
    elif kind == "barrest":
        out.append((*place, 2, 0, order, "barrest"))
print("# events: stave bar kind values (LilyPond's reading)")
for row in sorted(out, key=lambda r: r[:7]):
    print(f"event {row[0]} {row[1]} {row[7]}")
EOF
  lilypond -dinclude-settings="$work/events.ily" -dno-print-pages -o "$work/events" "$1" 2>&1 |
    python3 "$work/events.py" "$2"
}

# Ghostscript stamps each TIFF with the time of rendering; a fixed stamp keeps
# a re-run byte for byte the same as long as the pixels are.
fix_tiff_time() {
  python3 - "$1" <<'EOF'
import re
import sys

data = open(sys.argv[1], "rb").read()
stamps = re.findall(rb"\d{4}:\d\d:\d\d \d\d:\d\d:\d\d\0", data)
if len(stamps) != 1:
    sys.exit(f"{sys.argv[1]}: {len(stamps)} time stamps, one expected")
open(sys.argv[1], "wb").write(data.replace(stamps[0], b"2000:01:01 00:00:00\0"))
EOF
}

for ly in "$root"/tools/lilypond-pages/*.ly; do
  name=$(basename "$ly" .ly)
  hand=$root/tools/lilypond-pages/$name.truth
  lilypond --silent --pdf -o "$work/$name" "$ly"
  lilypond --silent -dbackend=svg -o "$work/$name" "$ly"
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffg4 -r300 -o "$work/$name-%d.tif" "$work/$name.pdf"
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pbmraw -r300 -dFirstPage=1 -dLastPage=1 \
     -o "$work/$name.pbm" "$work/$name.pdf"
  # A score of one page gives NAME.svg, a longer one NAME-1.svg, NAME-2.svg, ...
  svg=$work/$name.svg
  [[ -f $svg ]] || svg=$work/$name-1.svg
  lines=$(stave_lines "$svg" "$work/$name.pbm" "$hand")
  objects=$(drawn_objects "$svg")
  heads=$(noteheads "$svg")
  events=$(music_events "$ly" "$hand")
  fix_tiff_time "$work/$name-1.tif"
  cp "$work/$name-1.tif" "$out/$name.tif"
  { cat "$hand"; echo "$lines"; [[ -z $objects ]] || echo "$objects"; echo "$heads"; echo "$events"; } > "$out/$name.truth"
  echo "wrote $out/$name.tif and $name.truth"
done
