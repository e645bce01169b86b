#!/usr/bin/python3
"""Writes the character definitions "TextChrs" that page reading matches small
marks against: the digits 0-9 (tablature fret numbers and chord-frame fret
digits), "I" (roman fret numbers, read as the digit 1) and "x" (dead notes).

A definition describes a character as white regions ("features") of its ink
box, in sixteenths of the box: where each region's seed must lie, the windows
its rows and columns are traced in, where its centre must fall, how large it
must be, and per side (top, bottom, left, right) the share of its runs that end
on ink (closed) and where the open ones lie. The definitions below are written
by hand against the faces LilyPond and MuseScore 3 print fret numbers in
(Debian's C059 Bold, Nimbus Sans, FreeSerif and FreeSans, installed by
tools/setup.sh); the native test textcharfonts_test renders the characters in
those faces at 200 to 400 dpi and checks that each is read right.

The file: an int32 count, then one 780-byte record per definition, every
field written little-endian at its offset (see src/reading/pipeline/textchars.h).

    tools/make-text-chars.py [OUT]     (default resources/Data/TextChrs)

After editing a definition, run it, then the native
reading_portable_tests --gtest_filter='RenderedCharacters.*', which prints
how many of each face and size it reads right (SHOW_TEXTCHARS=1 draws the
misread ones).
"""
import os
import struct
import sys

WHOLE = (0, 16, 0, 16)
ANY_SHARE = (0, 100, 0, 100)  # minimum, maximum, ideal low, ideal high
ANY_OPENING = (0, 16, 0, 16)
SIDES = ("top", "bottom", "left", "right")

# Feature kinds (flags bits 1..2) and extent options.
NORMAL, REQUIRED, OPTIONAL = 0, 2, 4
EXTENT_AVERAGED = 0


def closed(minimum=70, direction=0):
    """A side whose runs nearly all end on ink; the direction class of its
    edge: 1 straight along the side, 2 and 3 slanting, 4 any slant."""
    return {"closed": (minimum, 100, minimum, 100), "direction": direction}


def open_(maximum=50, direction=0):
    """A side that mostly runs out of its window."""
    return {"closed": (0, maximum, 0, maximum), "direction": direction}


def feature(seed, kind=REQUIRED, rows=WHOLE, columns=WHOLE, centre=WHOLE, min_width=0, min_height=0, **sides):
    return {"seed": seed, "rows": rows, "columns": columns, "centre": centre, "min_width": min_width,
            "min_height": min_height, "kind": kind, "sides": sides}


def hole(seed, kind=REQUIRED, share=70, left_share=70, right_share=70, **extra):
    """A region closed on all four sides (the bowl of a 6, the holes of 0 and
    8), its sides on the whole along the box, unlike the slanting ones of the
    triangle in a 4."""
    return feature(seed, kind, top=closed(share), bottom=closed(share), left=closed(left_share, direction=1),
                   right=closed(right_share), **extra)


# Each definition: character, aspect range (a0, a1, a2, a3: width / height in
# [a0 / a1, a2 / a3]), first-pass flag, preference, features. Digits are
# 0.4 to 0.95 of their height wide; "1" is narrower, "I" narrower still (a
# sans "I" is a bare bar: only its aspect tells it, and stems are thinner).
DIGIT = (2, 5, 19, 20)
C, O = closed(), open_()
STRAIGHT = closed(direction=1)  # a bar or a stem
SLANT = closed(direction=2)       # from upper right to lower left, like the stem of a 7
# The arms of an "x" round one of its notches: at 200 dpi a notch is three
# runs deep, and one of them may slip past an arm's tip.
ARM = closed(60)
DEFINITIONS = [
    # The thin top and bottom of a serif 0 break at 200 dpi and let a few
    # columns of its hole out: hence the lower closed shares of 0, 6 and 8.
    ("0", DIGIT, 0, 0, [hole((6, 10, 6, 10), share=60, min_height=8, centre=(4, 12, 5, 11))]),
    # The holes of an 8 are shut all round; the bay of a 6 and of a 9 beside
    # its ball are not.
    ("8", DIGIT, 0, 0, [hole((5, 11, 2, 7), centre=(4, 12, 1, 8), right_share=96),
                        hole((5, 11, 9, 14), share=50, centre=(4, 12, 8, 15), left_share=96)]),
    # The bowl of a 6 is shut on the left, where that of a 5 has its gap.
    ("6", DIGIT, 0, 0, [hole((5, 11, 9, 13), share=60, centre=(3, 13, 8, 15), min_width=4, left_share=96),
                        feature((9, 14, 5, 9), left=C, right=open_(90), bottom=C)]),
    # The hole of a 9 is shut on the left all the way down, where the upper
    # bowl of a bold 3 opens under its ball; beside the tail, the ball of a
    # bold 9 closes part of the left side, as the one of a 3 does.
    ("9", DIGIT, 0, 0, [hole((5, 11, 3, 7), centre=(3, 13, 1, 8), min_width=4, left_share=96),
                        feature((2, 7, 8, 12), left=open_(70), right=C, top=C)]),
    # A small serif 9 whose hairline foot of the bowl broke at 200 dpi: the
    # bowl, traced in the upper part only, is shut on the left and at the top
    # and runs out at its foot; the region under it, wide and tall (unlike
    # the corner outside a 0), runs out to the left above the tail. Without
    # it such a 9 reads as a 7, whose region under the bar it resembles.
    ("9", DIGIT, 0, 0, [feature((5, 11, 3, 7), rows=(0, 16, 0, 9), columns=(0, 16, 0, 9), top=C,
                                left=closed(96, direction=1), right=C, bottom=open_(80), centre=(3, 13, 1, 9)),
                        feature((1, 5, 10, 14), left=O, top=C, right=C, min_width=6, min_height=4)]),
    # The triangle of a 4 is a sizeable region, never a sliver beside a flag.
    ("4", DIGIT, 0, 0, [feature((1, 5, 2, 6), left=O, top=O, right=SLANT, bottom=SLANT, min_width=3, min_height=4),
                        feature((1, 6, 12, 15), left=O, top=STRAIGHT, right=C, bottom=O, min_width=4)]),
    # Left of the stem of a 7 most columns end on the stem when it reaches
    # far to the left; the stem of a bold 7 stands nearly upright at its foot.
    ("7", DIGIT, 0, 0, [feature((1, 6, 8, 14), left=O, bottom=open_(85), top=C, right=SLANT, min_height=6),
                        feature((11, 15, 10, 15), OPTIONAL, right=O, bottom=O, left=C)]),
    # Right of a 2 the region above the foot is bounded by its slanting
    # stroke, never by the upright stem of a "1". In a sans 2 the region
    # below the bowl reaches up into it.
    ("2", DIGIT, 0, 0, [feature((1, 5, 9, 13), left=O, bottom=SLANT, right=C, centre=(0, 10, 5, 14)),
                        feature((11, 15, 10, 14), left=SLANT, bottom=C, centre=(8, 16, 8, 15))]),
    # The balls and tails of 3 and 5 close part of the left side of their
    # open bays at small sizes.
    ("3", DIGIT, 0, 0, [feature((1, 5, 5, 8), left=open_(75), top=C, bottom=C, right=C, centre=(0, 10, 3, 8)),
                        feature((13, 16, 6, 10), right=O, left=C, top=closed(50), bottom=C, centre=(8, 16, 5, 10))]),
    ("5", DIGIT, 0, 0, [feature((10, 15, 3, 7), right=O, top=C, left=C, bottom=C),
                        feature((1, 5, 9, 12), left=open_(90), right=C)]),
    ("1", (1, 5, 2, 3), 0, 0, [feature((0, 4, 6, 11), left=O, right=STRAIGHT, top=closed(50), min_height=6),
                               # A sans "1" has its stem at the right edge.
                               feature((12, 16, 6, 11), OPTIONAL, right=O, left=STRAIGHT)]),
    # ... and nothing right of it: without this definition a sans "1" never
    # scores the 100 the chord-frame fret reading asks for.
    ("1", (1, 5, 2, 3), 0, 0, [feature((0, 4, 6, 11), left=O, right=STRAIGHT, top=closed(50), min_height=6)]),
    # A narrow serif "1" at small sizes: the gutter left of its stem is one
    # pixel wide, too thin to trace, but the one right of it runs from the
    # flag down to the foot.
    ("1", (1, 5, 2, 3), 0, 0, [feature((12, 16, 5, 11), left=STRAIGHT, right=O, min_height=10)]),
    ("I", (1, 14, 1, 4), 0, 0, []),
    # The four notches of an "x" are bounded by its slanting arms: only their
    # middle runs reach the box's edge.
    ("x", (1, 2, 2, 1), 1, 0, [feature((6, 10, 0, 4), top=open_(90), left=ARM, right=ARM, bottom=ARM),
                               feature((6, 10, 12, 16), bottom=open_(90), left=ARM, right=ARM, top=ARM),
                               feature((0, 4, 6, 10), left=open_(90), top=ARM, bottom=ARM, right=ARM),
                               feature((12, 16, 6, 10), right=open_(90), top=ARM, bottom=ARM, left=ARM)]),
]
# The first pass reads marks on an unbroken line and, asked for a cross only,
# tries the "x" alone; the second pass holds every character, so that marks
# on a line the engraver broke behind them, and the fret digits beside a
# chord frame (read with the first pass off), are read too.
DEFINITIONS += [(code, aspect, 0, preference, features)
                for code, aspect, first_pass, preference, features in DEFINITIONS if first_pass]

RECORD_BYTES = 780
FEATURE_BYTES = 76
MAX_FEATURES = 10


def feature_bytes(f):
    sides = f["sides"]
    out = bytearray(FEATURE_BYTES)
    struct.pack_into("<4B", out, 0, *f["seed"])
    struct.pack_into("<4B", out, 4, *f["rows"])
    struct.pack_into("<4B", out, 8, *f["columns"])
    struct.pack_into("<2B", out, 12, f["min_width"], f["min_height"])
    struct.pack_into("<i", out, 16, EXTENT_AVERAGED)
    struct.pack_into("<4B", out, 20, *f["centre"])
    for i, name in enumerate(SIDES):
        side = sides.get(name, {})
        at = 24 + 12 * i
        struct.pack_into("<4B", out, at, *side.get("closed", ANY_SHARE))
        struct.pack_into("<4B", out, at + 4, *side.get("opening", ANY_OPENING))
        struct.pack_into("<i", out, at + 8, side.get("direction", 0) | (8 if side.get("bridge") else 0))
    struct.pack_into("<i", out, 72, f["kind"])
    return bytes(out)


def record_bytes(code, aspect, first_pass, preference, features):
    assert len(features) <= MAX_FEATURES
    out = bytearray(RECORD_BYTES)
    out[0] = ord(code)
    for i, f in enumerate(features):
        out[8 + i * FEATURE_BYTES:8 + (i + 1) * FEATURE_BYTES] = feature_bytes(f)
    struct.pack_into("<I", out, 768, len(features) << 8 | preference)
    struct.pack_into("<4B", out, 772, *aspect)
    struct.pack_into("<i", out, 776, first_pass)
    return bytes(out)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources", "Data", "TextChrs")
    data = struct.pack("<i", len(DEFINITIONS)) + b"".join(record_bytes(*d) for d in DEFINITIONS)
    with open(out, "wb") as f:
        f.write(data)
    print(f"{out}: {len(DEFINITIONS)} definitions, {len(data)} bytes")


if __name__ == "__main__":
    main()
