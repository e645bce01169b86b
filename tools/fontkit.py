"""Helpers shared by the font tools (make-music-font.py, make-text-fonts.py).

The tools run with Debian's python3 because python3-fonttools is a Debian
package; ensure_debian_packages() installs what is missing (as root) and
restarts the tool under /usr/bin/python3 when the running interpreter cannot
import fontTools.
"""
import os
import re
import subprocess
import sys

SYSTEM_PYTHON = "/usr/bin/python3"

# One fixed date for head.created and head.modified (2024-01-01, seconds since
# 1904), so that a rebuild gives the same bytes.
FIXED_FONT_TIME = 3786912000


def _missing_packages(packages):
    missing = []
    for p in packages:
        r = subprocess.run(["dpkg-query", "-W", "-f=${Status}", p], capture_output=True, text=True)
        if "install ok installed" not in r.stdout:
            missing.append(p)
    return missing


def ensure_debian_packages(packages):
    missing = _missing_packages(packages)
    if missing:
        print("== installing: " + " ".join(missing), flush=True)
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        if subprocess.run(["apt-get", "install", "-y", "-q", "--no-install-recommends"] + missing, env=env).returncode:
            subprocess.run(["apt-get", "update", "-qq"], env=env, check=True)
            subprocess.run(["apt-get", "install", "-y", "-q", "--no-install-recommends"] + missing, env=env, check=True)
    try:
        import fontTools  # noqa: F401
    except ImportError:
        if os.path.realpath(sys.executable) == os.path.realpath(SYSTEM_PYTHON):
            raise
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)


def quadratic_glyph_pen():
    """A pen chain that takes cubic (CFF) outlines and builds a TrueType glyph:
    returns (pen to draw into, TTGlyphPen that holds the result)."""
    from fontTools.pens.cu2quPen import Cu2QuPen
    from fontTools.pens.roundingPen import RoundingPen
    from fontTools.pens.ttGlyphPen import TTGlyphPen

    target = TTGlyphPen(None)
    # CFF outer contours run counter-clockwise, TrueType ones clockwise.
    return Cu2QuPen(RoundingPen(target), max_err=1.0, reverse_direction=True), target


def cff_to_truetype(font):
    """Replaces a CFF font's outlines with quadratic glyf outlines in place."""
    from fontTools.ttLib import newTable

    order = font.getGlyphOrder()
    glyph_set = font.getGlyphSet()
    glyf = newTable("glyf")
    glyf.glyphOrder = order
    glyf.glyphs = {}
    for name in order:
        pen, target = quadratic_glyph_pen()
        glyph_set[name].draw(pen)
        glyf.glyphs[name] = target.glyph()
    font["loca"] = newTable("loca")
    font["glyf"] = glyf
    for tag in ("CFF ", "CFF2", "VORG"):
        if tag in font:
            del font[tag]
    # Left side bearings follow the new outlines.
    hmtx = font["hmtx"]
    for name in order:
        glyph = glyf.glyphs[name]
        glyph.recalcBounds(glyf)
        advance, _ = hmtx.metrics[name]
        hmtx.metrics[name] = (advance, getattr(glyph, "xMin", 0) if glyph.numberOfContours else 0)
    maxp = newTable("maxp")
    maxp.tableVersion = 0x00010000
    maxp.maxZones = 1
    maxp.maxTwilightPoints = 0
    maxp.maxStorage = 0
    maxp.maxFunctionDefs = 0
    maxp.maxInstructionDefs = 0
    maxp.maxStackElements = 0
    maxp.maxSizeOfInstructions = 0
    maxp.maxComponentElements = 0
    maxp.numGlyphs = len(order)
    font["maxp"] = maxp
    post = font["post"]
    post.formatType = 2.0
    post.extraNames = []
    post.mapping = {}
    post.glyphOrder = order
    font.sfntVersion = "\x00\x01\x00\x00"


def fix_timestamps(font):
    font.recalcTimestamp = False
    font["head"].created = FIXED_FONT_TIME
    font["head"].modified = FIXED_FONT_TIME


def ofl_text_from_debian_copyright(path):
    """The SIL Open Font License text of a Debian copyright file's OFL-1.1
    licence paragraph, unindented."""
    lines = open(path, encoding="utf-8").read().split("\n")
    out = []
    for i, line in enumerate(lines[:-1]):
        # The licence paragraph, not a "Files:" paragraph's licence field.
        if re.match(r"^License: OFL-1\.1\s*$", line) and lines[i + 1].startswith(" "):
            for text in lines[i + 1 :]:
                if not text.startswith(" "):
                    break
                text = text[1:]
                out.append("" if text.strip() == "." else text.rstrip())
            break
    while out and not out[-1]:
        out.pop()
    if not out:
        sys.exit("no OFL-1.1 licence text in " + path)
    # Debian indents the text as a block; keep its own layout, one level less.
    indent = min(len(line) - len(line.lstrip()) for line in out if line.strip())
    return "\n".join(line[indent:] for line in out) + "\n"
