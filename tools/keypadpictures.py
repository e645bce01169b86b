"""The keypad's bitmaps, drawn for tools/uipictures.py.

- Two glyph strips of 18 x 18 cells, black on white (the keypad ANDs them onto
  its key backgrounds): cell n of the first is the glyph of key code n (codes
  below 128); codes from 128 take two cells each of the second, 2 x (code -
  128) and the next, drawn as one 36-pixel picture whose ink stays inside the
  middle 26 pixels (a 28-pixel key shows the pair cut to its width).
- Key backgrounds: a released key light or dark, a pressed key in the colour
  of the current voice; 28 x 28, and 28 x 56 for the tall Enter key.
- The five tabs (20 x 18 cells: released, with a tool of the layout on,
  chosen), the four voice buttons (released, chosen) and the layout toggle
  (9 x 9: released, pressed), each a row of its cells.
Music symbols come from the music font; a glyph is scaled to fit its cell.
"""
from PIL import Image, ImageDraw, ImageFont

SCALE = 4
CELL = 18
WHITE = (255, 255, 255)
INK = (0, 0, 0)
RED = (221, 0, 0)
GREY = (96, 96, 96)
# The voice selection colours (palette entries 56..59), and what a chosen key shows of them.
VOICES = [(60, 110, 255), (51, 200, 0), (255, 153, 0), (255, 123, 219)]
KEYPAD_GREY = (217, 217, 217)

# Music font codes (resources/fonts/README.md).
SHARP, FLAT, DSHARP, DFLAT, NATURAL, NATSHARP, NATFLAT = 35, 36, 37, 38, 39, 40, 41
DOT, CREST, CHEAD, XHEAD = 46, 48, 65, 71
HARMONIC, MARCATO, STACCATISSIMO, ACCENT, FERMATA, PLUS, TENUTO, DOWNBOW, UPBOW = (
    111, 113, 115, 116, 118, 119, 120, 121, 122)
TS_DIGIT0 = 54


def timecount(duration_code):
    """The small note glyph of a duration code (0 a 128th .. 8 a breve)."""
    return 90 - duration_code


# Key code -> duration code of its note.
DURATION_KEYS = {56: 0, 57: 1, 74: 2, 2: 3, 1: 4, 0: 5, 3: 6, 4: 7, 54: 8}
# Key code -> one music glyph, fitted to the cell.
GLYPH_KEYS = {
    14: NATURAL, 13: SHARP, 12: FLAT, 40: DSHARP, 41: DFLAT, 42: NATSHARP, 45: NATFLAT,
    6: ACCENT, 7: TENUTO, 9: FERMATA, 37: FERMATA, 38: FERMATA, 32: MARCATO, 33: STACCATISSIMO,
    34: PLUS, 35: UPBOW, 36: DOWNBOW, 39: HARMONIC, 51: XHEAD,
}


class Cell:
    """A picture `width` x `height` drawn SCALE times larger, then reduced."""

    def __init__(self, music_font_path, width=CELL, height=CELL, back=WHITE):
        self.size = (width, height)
        self.image = Image.new("RGB", (width * SCALE, height * SCALE), back)
        self.d = ImageDraw.Draw(self.image)
        self.music = music_font_path

    def fit_glyph(self, code, box, colour=INK):
        """The glyph scaled to fit box (x0, y0, x1, y1), centred in it."""
        x0, y0, x1, y1 = (v * SCALE for v in box)
        probe = ImageFont.truetype(self.music, 400)
        left, top, right, bottom = probe.getbbox(chr(code), anchor="ls")
        k = min((x1 - x0) / max(1, right - left), (y1 - y0) / max(1, bottom - top))
        font = ImageFont.truetype(self.music, max(1, int(400 * k)))
        left, top, right, bottom = font.getbbox(chr(code), anchor="ls")
        x = (x0 + x1 - (right - left)) / 2 - left
        y = (y0 + y1 - (bottom - top)) / 2 - top
        self.d.text((x, y), chr(code), font=font, fill=colour, anchor="ls")

    def line(self, points, colour=INK, width=1.0):
        self.d.line([(x * SCALE, y * SCALE) for x, y in points], fill=colour, width=max(1, int(width * SCALE)))

    def poly(self, points, fill=INK, outline=None):
        self.d.polygon([(x * SCALE, y * SCALE) for x, y in points], fill=fill, outline=outline)

    def ellipse(self, x0, y0, x1, y1, fill=INK, outline=None, width=1.0):
        self.d.ellipse([x0 * SCALE, y0 * SCALE, x1 * SCALE, y1 * SCALE], fill=fill, outline=outline,
                       width=int(width * SCALE))

    def arc(self, x0, y0, x1, y1, start, end, colour=INK, width=1.0):
        self.d.arc([x0 * SCALE, y0 * SCALE, x1 * SCALE, y1 * SCALE], start, end, fill=colour,
                   width=int(width * SCALE))

    def rect(self, x0, y0, x1, y1, fill=INK, outline=None, width=1.0):
        self.d.rectangle([x0 * SCALE, y0 * SCALE, x1 * SCALE - 1, y1 * SCALE - 1], fill=fill, outline=outline,
                         width=int(width * SCALE))

    def picture(self):
        return self.image.resize(self.size, Image.Resampling.LANCZOS)


# ---- Key glyphs ----------------------------------------------------------------


def head(c, x, y, small=False):
    """A filled notehead centred at (x, y) with a stem up from its right edge."""
    r = 1.6 if small else 2.4
    c.ellipse(x - r, y - r * 0.72, x + r, y + r * 0.72)
    c.line([(x + r - 0.4, y), (x + r - 0.4, y - (6 if small else 9))], INK, 0.9)
    return x + r - 0.4, y - (6 if small else 9)


def dots(c, count):
    for i in range(count):
        x = 9 + (i - (count - 1) / 2) * 4.5
        c.ellipse(x - 1.6, 7.4, x + 1.6, 10.6)


def tie(c):
    head(c, 4.5, 12)
    head(c, 12, 12)
    c.arc(3, 10, 14, 17.5, 20, 160, INK, 1.0)


def beams(c, kind):
    xs = (3.5, 9, 14.5)
    tops = []
    for x in xs:
        tops.append(head(c, x, 14))
    if kind == "start":
        c.poly([(tops[0][0], 5), (tops[2][0] + 0.6, 5), (tops[2][0] + 0.6, 7), (tops[0][0], 7)])
    elif kind == "middle":
        c.poly([(0.5, 5), (tops[2][0] + 0.6, 5), (tops[2][0] + 0.6, 7), (0.5, 7)])
    else:
        for x, _ in tops:
            c.line([(x, 5), (x + 2.4, 8)], INK, 0.9)


def flip_stem(c):
    c.ellipse(5.5, 7.3, 10.5, 10.7)
    c.line([(10.1, 9), (10.1, 1.5)], INK, 0.9)
    c.line([(5.9, 9), (5.9, 16.5)], GREY, 0.9)
    c.poly([(14, 3), (16.5, 6.5), (11.5, 6.5)])
    c.poly([(14, 15), (16.5, 11.5), (11.5, 11.5)])


def cue_size(c):
    head(c, 5, 13)
    head(c, 13, 13, small=True)


def appoggiatura(c):
    x, top = head(c, 8, 13, small=True)
    c.line([(x, top), (x + 3, top + 2.5)], INK, 0.9)
    c.line([(x - 3, top + 5), (x + 3, top + 1)], INK, 0.8)


def diamond(c):
    c.poly([(9, 4), (14.5, 9), (9, 14), (3.5, 9)])
    c.poly([(9, 6.2), (12, 9), (9, 11.8), (6, 9)], fill=WHITE)


def clear_tools(c):
    c.ellipse(2.5, 2.5, 15.5, 15.5, fill=None, outline=RED, width=1.4)
    c.line([(5.5, 5.5), (12.5, 12.5)], RED, 1.4)
    c.line([(12.5, 5.5), (5.5, 12.5)], RED, 1.4)


def layout_arrow(c, first):
    c.poly([(15, 9), (10, 4.5), (10, 13.5)] if not first else [(3, 9), (8, 4.5), (8, 13.5)])
    c.line([(3, 9), (11, 9)] if not first else [(7, 9), (15, 9)], INK, 1.6)
    if first:
        c.line([(2, 4), (2, 14)], INK, 1.4)


SPECIAL_KEYS = {
    5: lambda c: dots(c, 1), 59: lambda c: dots(c, 2), 58: lambda c: dots(c, 3),
    8: lambda c: c.ellipse(7.3, 7.3, 10.7, 10.7),
    16: clear_tools, 29: tie, 52: diamond,
    61: lambda c: beams(c, "start"), 62: lambda c: beams(c, "middle"), 63: lambda c: beams(c, "none"),
    69: flip_stem, 73: cue_size, 87: appoggiatura,
    80: lambda c: layout_arrow(c, False), 81: lambda c: layout_arrow(c, True),
}


def key_glyph(music, code):
    c = Cell(music)
    if code in DURATION_KEYS:
        c.fit_glyph(timecount(DURATION_KEYS[code]), (2, 1, 16, 17))
    elif code in GLYPH_KEYS:
        box = (3, 3, 15, 15) if code in (6, 7, 9, 32, 33, 34, 35, 36, 37, 38, 39) else (4, 1, 14, 17)
        c.fit_glyph(GLYPH_KEYS[code], box)
    elif code in SPECIAL_KEYS:
        SPECIAL_KEYS[code](c)
    return c.picture()


def glyph_strip(music):
    strip = Image.new("RGB", (CELL * 128, CELL), WHITE)
    for code in range(128):
        strip.paste(key_glyph(music, code), (code * CELL, 0))
    return strip


# ---- Codes from 128: pairs of cells ----------------------------------------------


def struck(c, code, box):
    c.fit_glyph(code, box)
    c.line([(box[0] - 1, box[3]), (box[2] + 1, box[1])], RED, 1.6)


def bar_rest(c):
    c.rect(9, 5, 27, 9.5)
    c.line([(9, 3), (9, 11.5)], INK, 1)
    c.line([(27, 3), (27, 11.5)], INK, 1)
    c.fit_glyph(TS_DIGIT0 + 4, (15, 11.5, 21, 18))


PAIR_KEYS = {
    128: lambda c: c.fit_glyph(CREST, (13, 1, 23, 17)),
    131: lambda c: struck(c, ACCENT, (11, 4, 25, 14)),
    132: lambda c: struck(c, SHARP, (13, 1, 23, 17)),
    134: bar_rest,
}


def pair_strip(music):
    """Codes 128..146, two cells a code."""
    count = 19
    strip = Image.new("RGB", (2 * CELL * count, CELL), WHITE)
    for i in range(count):
        c = Cell(music, 2 * CELL, CELL)
        if 128 + i in PAIR_KEYS:
            PAIR_KEYS[128 + i](c)
        strip.paste(c.picture(), (2 * CELL * i, 0))
    return strip


# ---- Backgrounds, tabs, voice buttons, toggle ------------------------------------


def shade(colour, amount):
    return tuple(max(0, min(255, int(v + amount))) for v in colour)


def key_background(music, top, bottom, height=28):
    """A rounded key lit from above, on the keypad's grey."""
    c = Cell(music, 28, height, KEYPAD_GREY)
    for y in range(1, height - 1):
        t = (y - 1) / (height - 3)
        colour = tuple(int(a + (b - a) * t) for a, b in zip(top, bottom))
        c.line([(1.5, y + 0.5), (26.5, y + 0.5)], colour, 1.05)
    c.d.rounded_rectangle([1 * SCALE, 1 * SCALE, 27 * SCALE - 1, (height - 1) * SCALE - 1], radius=3 * SCALE,
                          outline=(110, 110, 110), width=SCALE)
    return c.picture()


def backgrounds(music, height):
    """Released light, released dark, then chosen in voices 1..4."""
    out = [key_background(music, (250, 250, 250), (214, 214, 214), height),
           key_background(music, (200, 200, 204), (160, 160, 166), height)]
    for voice in VOICES:
        out.append(key_background(music, shade(voice, 110), shade(voice, 40), height))
    return out


def button_cell(music, width, height, chosen, marked=False):
    c = Cell(music, width, height, KEYPAD_GREY)
    face = (255, 255, 255) if chosen else (232, 232, 232)
    c.rect(0, 0, width, height, fill=face, outline=(96, 96, 96) if chosen else (150, 150, 150), width=1)
    if marked:
        c.ellipse(width - 5.5, 1.5, width - 1.5, 5.5, fill=(255, 153, 0))
    return c


TAB_SYMBOLS = [timecount(5), timecount(2), None, ACCENT, SHARP]


def tab_picture(music, layout):
    row = Image.new("RGB", (60, 18), KEYPAD_GREY)
    for i, (chosen, marked) in enumerate(((False, False), (False, True), (True, False))):
        c = button_cell(music, 20, 18, chosen, marked)
        if TAB_SYMBOLS[layout] is None:
            for x in (5, 9.5, 14):
                c.ellipse(x - 1.8, 12.2, x + 1.8, 14.8)
                c.line([(x + 1.4, 13.5), (x + 1.4, 4)], INK, 0.8)
            c.rect(6.4, 3.5, 16.2, 5.5)
        else:
            c.fit_glyph(TAB_SYMBOLS[layout], (6, 3, 14, 15))
        row.paste(c.picture(), (20 * i, 0))
    return row


def voice_picture(music, voice):
    row = Image.new("RGB", (40, 18), KEYPAD_GREY)
    for i, chosen in enumerate((False, True)):
        c = button_cell(music, 20, 18, chosen)
        if chosen:
            c.rect(2, 2, 18, 16, fill=shade(VOICES[voice], 60))
        c.fit_glyph(TS_DIGIT0 + voice + 1, (6, 3, 14, 15), INK)
        row.paste(c.picture(), (20 * i, 0))
    return row


def toggle_picture(music):
    row = Image.new("RGB", (18, 9), KEYPAD_GREY)
    for i, pressed in enumerate((False, True)):
        c = button_cell(music, 9, 9, pressed)
        c.poly([(1.5, 4.5), (4, 2), (4, 7)])
        c.poly([(7.5, 4.5), (5, 2), (5, 7)])
        row.paste(c.picture(), (9 * i, 0))
    return row


# Bitmap numbers; resources/resourceids.h names them (IDB_KEYPAD_...) and
# src/views/keypaddraw.cpp loads them by those names.
GLYPHS_ID, PAIRS_ID = 700, 701
KEY_BACKGROUND_IDS = [702, 703, 704, 705, 706, 707]
TALL_BACKGROUND_IDS = [708, 709, 710, 711, 712, 713]
TAB_IDS = [714, 715, 716, 717, 718]
VOICE_IDS = [719, 720, 721, 722]
TOGGLE_ID = 723


def keypad_bitmaps(music):
    """(number, file, image, what it is) of every keypad bitmap."""
    out = [(GLYPHS_ID, "keypad-glyphs", glyph_strip(music), "keypad key glyphs, cell = code"),
           (PAIRS_ID, "keypad-glyphs-wide", pair_strip(music), "keypad key glyphs of codes 128.., two cells")]
    names = ["light", "dark", "voice1", "voice2", "voice3", "voice4"]
    for ids, height, kind in ((KEY_BACKGROUND_IDS, 28, "key"), (TALL_BACKGROUND_IDS, 56, "tall-key")):
        for number, name, image in zip(ids, names, backgrounds(music, height)):
            out.append((number, "keypad-%s-%s" % (kind, name), image, "keypad %s background, %s" % (kind, name)))
    for layout, number in enumerate(TAB_IDS):
        out.append((number, "keypad-tab-%d" % layout, tab_picture(music, layout),
                    "keypad tab %d: released, marked, chosen" % layout))
    for voice, number in enumerate(VOICE_IDS):
        out.append((number, "keypad-voice-%d" % (voice + 1), voice_picture(music, voice),
                    "keypad voice %d: released, chosen" % (voice + 1)))
    out.append((TOGGLE_ID, "keypad-toggle", toggle_picture(music), "keypad layout toggle: released, pressed"))
    return out
