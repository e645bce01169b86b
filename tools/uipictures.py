"""The program's icons and bitmaps, drawn for tools/make-ui-resources.py.

Writes resources/pictures/*.ico and *.bmp and the script resources/pictures.rc
that names them. Clefs, accidentals and bar-line dots come from the music font
resources/fonts/MRWDLX__.TTF (an em of 15 staff spaces), the texts of the
splash and About pictures from EB Garamond. Nothing depends on the time or on
dictionary order, so every run writes the same bytes.

Icons hold a 32 x 32 and a 16 x 16 image, 32-bit colour with a binary alpha
and the matching AND mask. Bitmaps are 24-bit, but for the palette bitmap 454,
whose 8-bit colour table is the program palette, and the splash and About
pictures (256 colours).
"""
import io
import os
import re
import struct
import sys

from PIL import Image, ImageDraw, ImageFont

import buttonpictures
import keypadpictures

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "resources", "pictures")
RC = os.path.join(ROOT, "resources", "pictures.rc")
MUSIC_FONT = os.path.join(ROOT, "resources", "fonts", "MRWDLX__.TTF")
TEXT_FONT = os.path.join(ROOT, "resources", "fonts", "EBGaramond12-Regular.ttf")

BLACK = (0, 0, 0, 255)
WHITE = (255, 255, 255, 255)
PAPER = (250, 248, 240, 255)
NAVY = (14, 14, 140, 255)
BLUE = (60, 110, 255, 255)
GREEN = (34, 153, 34, 255)
RED = (221, 0, 0, 255)
GREY = (119, 119, 119, 255)
FACE = (212, 208, 200)  # the button face the toolbar bitmaps sit on

# Music font codes (see resources/fonts/README.md).
TREBLE, BASS, ALTO, TAB = 93, 91, 92, 107
OCTAVE8, OCTAVE15 = 78, 79
SHARP, FLAT = 35, 36
REPEAT_DOTS = 125
TIME_DIGIT0, COMMON_TIME, CUT_TIME = 54, 80, 81


def music_font(space):
    """The music font at `space` pixels per staff space."""
    return ImageFont.truetype(MUSIC_FONT, int(round(space * 15)))


# ---- Icons -------------------------------------------------------------------


def icon_canvas(size):
    return Image.new("RGBA", (size, size), (0, 0, 0, 0))


def page(d, s, fill=PAPER):
    """A sheet with a folded corner, in an icon of size s."""
    k = s / 32
    d.polygon([(5 * k, 1 * k), (21 * k, 1 * k), (27 * k, 7 * k), (27 * k, 31 * k), (5 * k, 31 * k)],
              fill=fill, outline=BLACK)
    d.line([(21 * k, 1 * k), (21 * k, 7 * k), (27 * k, 7 * k)], fill=BLACK)


def staff(d, x0, x1, top, space, colour=BLACK):
    for i in range(5):
        y = top + i * space
        d.line([(x0, y), (x1, y)], fill=colour)


def note(d, x, y, r, colour=BLACK, filled=True, stem=True):
    d.ellipse([x - r, y - r * 0.75, x + r, y + r * 0.75], fill=colour if filled else None, outline=colour)
    if stem:
        d.line([(x + r, y), (x + r, y - 4 * r)], fill=colour)


def program_icon(s):
    image = icon_canvas(s)
    d = ImageDraw.Draw(image)
    k = s / 32
    page(d, s)
    staff(d, 8 * k, 24 * k, 10 * k, 3 * k, GREY)
    note(d, 14 * k, 19 * k, 3 * k, NAVY)
    note(d, 21 * k, 16 * k, 3 * k, NAVY)
    d.line([(17 * k, 7 * k), (24 * k, 4 * k)], fill=NAVY, width=max(1, int(2 * k)))
    return image


def score_icon(s):
    image = icon_canvas(s)
    d = ImageDraw.Draw(image)
    k = s / 32
    page(d, s, WHITE)
    for top in (7, 19):
        staff(d, 8 * k, 24 * k, top * k, 2 * k)
    note(d, 13 * k, 11 * k, 2 * k, BLACK)
    note(d, 19 * k, 23 * k, 2 * k, BLACK)
    return image


def scanned_icon(s):
    image = icon_canvas(s)
    d = ImageDraw.Draw(image)
    k = s / 32
    page(d, s, (235, 235, 235, 255))
    d.rectangle([5 * k, 13 * k, 27 * k, 17 * k], fill=(255, 187, 0, 255))
    staff(d, 8 * k, 24 * k, 21 * k, 2 * k, GREY)
    return image


def handwriting_icon(s):
    image = icon_canvas(s)
    d = ImageDraw.Draw(image)
    k = s / 32
    page(d, s)
    staff(d, 7 * k, 25 * k, 14 * k, 3 * k, GREY)
    d.polygon([(12 * k, 28 * k), (14 * k, 22 * k), (28 * k, 6 * k), (30 * k, 8 * k), (16 * k, 24 * k)], fill=BLUE,
              outline=NAVY)
    return image


def glyph_icon(code, colour=BLACK):
    def draw(s):
        image = icon_canvas(s)
        d = ImageDraw.Draw(image)
        space = s / 6
        font = music_font(space)
        left, top, right, bottom = font.getbbox(chr(code), anchor="ls")
        x = (s - (right - left)) / 2 - left
        y = (s - (bottom - top)) / 2 - top
        d.text((x, y), chr(code), font=font, fill=colour, anchor="ls")
        return image
    return draw


def time_signature_icon(top, bottom=None):
    """A time signature: two digits stacked, or one symbol (common or cut time) centred."""
    def draw(s):
        image = icon_canvas(s)
        d = ImageDraw.Draw(image)
        font = music_font(s / 4.4)
        if bottom is None:
            rows = [(chr(top), None)]
        else:
            rows = [(chr(TIME_DIGIT0 + top), s / 2 - 1), (chr(TIME_DIGIT0 + bottom), s)]
        for text, baseline in rows:
            left, upper, right, lower = font.getbbox(text, anchor="ls")
            x = (s - (right - left)) / 2 - left
            y = (s - (lower - upper)) / 2 - upper if baseline is None else baseline - lower
            d.text((x, y), text, font=font, fill=BLACK, anchor="ls")
        return image
    return draw


def arrow_icon(up, double, to_end):
    """Moves in a list: one arrow, two arrows, or an arrow against a bar."""
    def draw(s):
        image = icon_canvas(s)
        d = ImageDraw.Draw(image)
        k = s / 32
        heads = [10, 20] if double else [15]
        for h in heads:
            y = h * k
            if up:
                d.polygon([(16 * k, (y - 7 * k)), (26 * k, y + 3 * k), (6 * k, y + 3 * k)], fill=NAVY)
            else:
                d.polygon([(16 * k, (y + 7 * k)), (26 * k, y - 3 * k), (6 * k, y - 3 * k)], fill=NAVY)
        if to_end:
            y = 4 * k if up else 26 * k
            d.rectangle([6 * k, y, 26 * k, y + 3 * k], fill=NAVY)
        return image
    return draw


def note_value_icon(kind):
    """The note-value buttons of the text dialog: eighth, quarter, dotted quarter, half."""
    def draw(s):
        image = icon_canvas(s)
        d = ImageDraw.Draw(image)
        k = s / 32
        x, y, r = 13 * k, 24 * k, 5 * k
        d.ellipse([x - r, y - r * 0.7, x + r, y + r * 0.7], fill=None if kind == "half" else BLACK, outline=BLACK,
                  width=max(1, int(1.5 * k)))
        d.line([(x + r - 1, y), (x + r - 1, 4 * k)], fill=BLACK, width=max(1, int(1.5 * k)))
        if kind == "eighth":
            d.line([(x + r - 1, 4 * k), (x + r + 7 * k, 12 * k)], fill=BLACK, width=max(1, int(2 * k)))
        if kind == "dotted":
            d.ellipse([x + r + 3 * k, y - 1.5 * k, x + r + 6 * k, y + 1.5 * k], fill=BLACK)
        return image
    return draw


def play_icon(s):
    image = icon_canvas(s)
    k = s / 32
    ImageDraw.Draw(image).polygon([(9 * k, 6 * k), (25 * k, 16 * k), (9 * k, 26 * k)], fill=GREEN, outline=BLACK)
    return image


def pause_icon(s):
    image = icon_canvas(s)
    d = ImageDraw.Draw(image)
    k = s / 32
    for x in (9, 19):
        d.rectangle([x * k, 7 * k, (x + 4) * k, 25 * k], fill=GREEN, outline=BLACK)
    return image


def stop_icon(s):
    image = icon_canvas(s)
    k = s / 32
    ImageDraw.Draw(image).rectangle([8 * k, 8 * k, 24 * k, 24 * k], fill=RED, outline=BLACK)
    return image


def icon_image_bytes(image):
    size = image.size[0]
    pixels = image.load()
    colour, mask = bytearray(), bytearray()
    row_bytes = ((size + 31) // 32) * 4
    for y in range(size - 1, -1, -1):
        bits = bytearray(row_bytes)
        for x in range(size):
            r, g, b, a = pixels[x, y]
            if a >= 128:
                colour += bytes((b, g, r, 255))
            else:
                colour += bytes(4)
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
    return header + colour + mask


def icon_bytes(draw):
    images = [icon_image_bytes(draw(size)) for size in (32, 16)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, body in zip((32, 16), images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(body), offset)
        offset += len(body)
    return out + b"".join(images)


# Icon resources: number, file, drawing, what shows it.
ICONS = [
    (101, "program", program_icon, "the frame"),
    (168, "program-small", program_icon, "the frame's small icon"),
    (190, "score", score_icon, "score documents"),
    (175, "score-small", score_icon, "score documents' small icon"),
    (191, "scanned", scanned_icon, "page documents"),
    (11910, "handwriting", handwriting_icon, "handwriting documents"),
    (230, "sharp", glyph_icon(SHARP), "key signature dialog: sharps"),
    (231, "flat", glyph_icon(FLAT), "key signature dialog: flats"),
    (232, "time-2-2", time_signature_icon(2, 2), "time signature dialog: 2/2"),
    (233, "time-2-4", time_signature_icon(2, 4), "time signature dialog: 2/4"),
    (234, "time-3-4", time_signature_icon(3, 4), "time signature dialog: 3/4"),
    (235, "time-4-4", time_signature_icon(4, 4), "time signature dialog: 4/4"),
    (236, "time-6-8", time_signature_icon(6, 8), "time signature dialog: 6/8"),
    (237, "time-cut", time_signature_icon(CUT_TIME), "time signature dialog: cut time"),
    (238, "time-common", time_signature_icon(COMMON_TIME), "time signature dialog: common time"),
    (287, "list-first", arrow_icon(True, False, True), "list order: to the top"),
    (289, "list-down", arrow_icon(False, False, False), "list order: one down"),
    (290, "list-up", arrow_icon(True, False, False), "list order: one up"),
    (291, "list-last", arrow_icon(False, False, True), "list order: to the end"),
    (292, "list-up4", arrow_icon(True, True, False), "list order: four up"),
    (293, "list-down4", arrow_icon(False, True, False), "list order: four down"),
    (10425, "eighth", note_value_icon("eighth"), "text dialog: eighth note"),
    (10426, "quarter", note_value_icon("quarter"), "text dialog: quarter note"),
    (10427, "dotted-quarter", note_value_icon("dotted"), "text dialog: dotted quarter note"),
    (10428, "half", note_value_icon("half"), "text dialog: half note"),
    (11901, "play", play_icon, "score view strip: play"),
    (11902, "pause", pause_icon, "score view strip: paused"),
    (11903, "stop", stop_icon, "score view strip: stop"),
]


# ---- Bitmaps -----------------------------------------------------------------


def bmp_bytes(image):
    out = io.BytesIO()
    image.save(out, format="BMP")
    return out.getvalue()


def face(width, height):
    return Image.new("RGB", (width, height), FACE)


def button_picture(index):
    """A 16 x 16 toolbar picture; each index its own shape and colour."""
    image = face(16, 16)
    d = ImageDraw.Draw(image)
    colours = [c[:3] for c in (NAVY, BLUE, GREEN, RED, GREY, BLACK)]
    colour = colours[index % len(colours)]
    shape = index % 8
    if shape == 0:
        d.rectangle([2, 3, 13, 12], outline=colour)
    elif shape == 1:
        d.ellipse([2, 2, 13, 13], outline=colour)
    elif shape == 2:
        d.polygon([(3, 2), (13, 8), (3, 13)], fill=colour)
    elif shape == 3:
        d.polygon([(13, 2), (3, 8), (13, 13)], fill=colour)
    elif shape == 4:
        for y in (4, 7, 10):
            d.line([(2, y), (13, y)], fill=colour)
    elif shape == 5:
        d.ellipse([2, 2, 10, 10], outline=colour)
        d.line([(9, 9), (13, 13)], fill=colour, width=2)
    elif shape == 6:
        d.rectangle([3, 3, 12, 12], fill=colour)
    else:
        d.line([(2, 2), (13, 13)], fill=colour, width=2)
        d.line([(13, 2), (2, 13)], fill=colour, width=2)
    # A small mark of the index keeps every picture distinct.
    for bit in range(6):
        if index >> bit & 1:
            d.point((2 + 2 * bit, 15), fill=colour)
    return image


def skin_slice(width, pressed, themed):
    """One slice of a button's hover or pressed frame, 21 pixels high."""
    image = face(width, 21)
    d = ImageDraw.Draw(image)
    for y in range(21):
        if themed:
            t = y / 20
            base = (255, 244, 204) if not pressed else (250, 214, 142)
            shade = tuple(int(c - 30 * t) for c in base)
        else:
            shade = (160, 160, 160) if pressed else FACE
        d.line([(0, y), (width - 1, y)], fill=shade)
    edge = (128, 128, 128) if themed or pressed else (255, 255, 255)
    d.line([(0, 0), (width - 1, 0)], fill=edge)
    d.line([(0, 20), (width - 1, 20)], fill=(64, 64, 64) if not pressed else (255, 255, 255))
    return image


def clef_image(code, width, height, space, octave=None, line_shift=0):
    image = Image.new("RGB", (width, height), (255, 255, 255))
    d = ImageDraw.Draw(image)
    top = (height - 4 * space) // 2
    staff_line = {TREBLE: 3, BASS: 1, ALTO: 2, TAB: 4}[code]
    y = top + (staff_line + line_shift) * space
    if octave:
        # Room for the octave mark: the clef moves a space away from it.
        y += -space if octave[1] else space
    font = music_font(space)
    left, _, right, _ = font.getbbox(chr(code), anchor="ls")
    x = (width - (right - left)) // 2 - left
    d.text((x, y), chr(code), font=font, fill=(0, 0, 0), anchor="ls")
    if octave:
        small = music_font(space)
        mark, below = octave
        _, gtop, _, gbottom = font.getbbox(chr(code), anchor="ls")
        my = y + gbottom + space if below else y + gtop - 1
        d.text((width // 2, my), chr(mark), font=small, fill=(0, 0, 0), anchor="ms")
    return image


def percussion_clef(width, height, space):
    image = Image.new("RGB", (width, height), (255, 255, 255))
    d = ImageDraw.Draw(image)
    top = (height - 4 * space) // 2
    x = width // 2 - space
    d.rectangle([x - 1, top + space, x, top + 3 * space], fill=(0, 0, 0))
    d.rectangle([x + space, top + space, x + space + 1, top + 3 * space], fill=(0, 0, 0))
    return image


# The seventeen clef choices, in the order of the clef commands.
CLEFS = [
    (TREBLE, None, 0), (TREBLE, (OCTAVE8, True), 0), (TREBLE, (OCTAVE8, False), 0),
    (TREBLE, (OCTAVE15, True), 0), (TREBLE, (OCTAVE15, False), 0), (TREBLE, None, 1),
    (BASS, None, 0), (BASS, (OCTAVE8, True), 0), (BASS, (OCTAVE8, False), 0),
    (BASS, (OCTAVE15, True), 0), (BASS, None, 1), (BASS, None, -1),
    (ALTO, None, 0), (ALTO, None, -1), (ALTO, None, 1), (None, None, 0), (TAB, None, 0),
]


def clef_strip(width, height, space):
    strip = Image.new("RGB", (width * len(CLEFS), height), (255, 255, 255))
    for i, (code, octave, shift) in enumerate(CLEFS):
        if code is None:
            tile = percussion_clef(width, height, space)
        else:
            tile = clef_image(code, width, height, space, octave, shift)
        strip.paste(tile, (i * width, 0))
    return strip


def bar_line_image(style, width, height, space):
    """Normal, double, final, coda gap, start repeat, end repeat, double repeat."""
    image = Image.new("RGB", (width, height), (255, 255, 255))
    d = ImageDraw.Draw(image)
    top = (height - 4 * space) // 2
    bottom = top + 4 * space
    staff_colour = (160, 160, 160)
    for i in range(5):
        d.line([(0, top + i * space), (width - 1, top + i * space)], fill=staff_colour)
    mid = width // 2
    font = music_font(space)
    centre = top + 2 * space

    def thin(x):
        d.line([(x, top), (x, bottom)], fill=(0, 0, 0))

    def thick(x):
        d.rectangle([x, top, x + 2, bottom], fill=(0, 0, 0))

    def dots(x):
        d.text((x, centre), chr(REPEAT_DOTS), font=font, fill=(0, 0, 0), anchor="lm")

    if style == 0:
        thin(mid)
    elif style == 1:
        thin(mid - 2), thin(mid + 2)
    elif style == 2:
        thin(mid - 3), thick(mid)
    elif style == 3:
        thin(mid - 3), thin(mid + 3)
        d.rectangle([mid - 2, top, mid + 2, bottom], fill=(255, 255, 255))
    elif style == 4:
        thick(mid - 4), thin(mid), dots(mid + 2)
    elif style == 5:
        dots(mid - 5), thin(mid - 1), thick(mid + 2)
    else:
        dots(mid - 8), thin(mid - 3), thick(mid - 1), thin(mid + 3), dots(mid + 5)
    return image


def bar_line_strip(width, height, space):
    strip = Image.new("RGB", (width * 7, height), (255, 255, 255))
    for style in range(7):
        strip.paste(bar_line_image(style, width, height, space), (style * width, 0))
    return strip


def palette_entries():
    """The program palette: the interface and score colours, a grey ramp, then a colour cube."""
    interface = [
        (255, 255, 255), (216, 216, 216), (170, 170, 170), (153, 153, 153), (119, 119, 119), (85, 85, 85),
        (51, 51, 51), (0, 0, 0), (0, 0, 128), (238, 238, 0), (34, 153, 34), (221, 0, 0), (242, 229, 218),
        (85, 136, 0), (255, 187, 0), (180, 170, 250), (255, 255, 187), (0, 187, 255), (255, 0, 255),
        (224, 224, 239),
    ]
    score = [
        (192, 192, 192), (160, 160, 160), (128, 128, 128), (0, 0, 128), (255, 255, 0), (0, 255, 0), (255, 0, 0),
        (237, 229, 218), (0, 128, 0), (128, 128, 0), (128, 0, 0), (219, 139, 119), (120, 130, 200),
        (122, 105, 249), (64, 64, 64), (255, 160, 160), (144, 0, 0), (60, 110, 255), (51, 200, 0),
        (255, 153, 0), (255, 123, 219), (14, 14, 140), (32, 113, 0), (160, 96, 0), (128, 0, 128),
    ]
    ramp = [(238 * k // 32, 238 * k // 32, 206 * k // 32) for k in range(32)]
    cube = [(r, g, b) for r in range(0, 256, 51) for g in range(0, 256, 51) for b in range(0, 256, 51)]
    entries = []
    for colour in interface + score + ramp + cube:
        if colour not in entries:
            entries.append(colour)
    return entries[:256]


def palette_bitmap():
    entries = palette_entries()
    image = Image.new("P", (16, 16))
    flat = []
    for colour in entries:
        flat += colour
    flat += [0, 0, 0] * (256 - len(entries))
    image.putpalette(flat)
    image.putdata([i % len(entries) for i in range(256)])
    return image


def title_picture(width, height, lines):
    """The splash and About pictures: a page of music with the program's name."""
    image = Image.new("RGB", (width, height), (250, 248, 240))
    d = ImageDraw.Draw(image)
    for y in range(height):
        t = y / height
        d.line([(0, y), (width, y)], fill=(int(250 - 40 * t), int(248 - 30 * t), int(240 - 10 * t)))
    space = 9
    for top in (40, 130):
        for i in range(5):
            d.line([(30, top + i * space), (width - 30, top + i * space)], fill=(90, 90, 110))
    font = music_font(space)
    d.text((36, 40 + 3 * space), chr(TREBLE), font=font, fill=(14, 14, 140), anchor="ls")
    d.text((36, 130 + 1 * space), chr(BASS), font=font, fill=(14, 14, 140), anchor="ls")
    for i, x in enumerate(range(110, width - 60, 46)):
        y = 40 + (i * 3 % 9) * space / 2
        d.text((x, y), chr(65), font=font, fill=(0, 0, 0), anchor="ls")
        d.line([(x, y), (x, y + 3.5 * space)], fill=(0, 0, 0))
    title = ImageFont.truetype(TEXT_FONT, 34)
    small = ImageFont.truetype(TEXT_FONT, 16)
    d.text((width // 2, 215), lines[0], font=title, fill=(14, 14, 140), anchor="ms")
    for i, line in enumerate(lines[1:]):
        d.text((width // 2, 245 + 20 * i), line, font=small, fill=(51, 51, 51), anchor="ms")
    return image


# The two large pictures are stored with 256 colours, a third of their size in true colour.
def splash_picture():
    picture = title_picture(473, 384, ["Velkorant Merrowdale", "Printed music into editable scores"])
    return picture.quantize(256, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)


def about_picture():
    # The About dialog writes the version lines below y 230 itself.
    picture = title_picture(486, 384, ["Velkorant Merrowdale"])
    return picture.quantize(256, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)


BUTTON_IMAGE_IDS = [351, 353, 354, 355, 356, 358, 359, 360, 362, 363, 364, 365, 366, 367, 368, 369, 370, 371, 372,
                    373, 374, 375, 376, 377, 378, 382, 383, 384, 385, 386, 387, 419, 420, 421, 422, 423, 424, 425,
                    426, 650]
DEVICE_IMAGE_IDS = [389, 391, 393, 395, 397, 400, 402, 404, 406, 408]
# Frame slices in the renderer's order: hover left, middle, right; pressed left, middle, right; then the keypad's.
THEMED_FRAME_IDS = [409, 413, 411, 410, 412, 414, 418, 416, 415, 417]
CLASSIC_FRAME_IDS = [390, 398, 392, 394, 396, 401, 399, 403, 405, 407]
FRAME_SLICES = [(2, False), (1, False), (2, False), (2, True), (1, True), (2, True),
                (3, False), (1, False), (3, True), (1, True)]


def bitmaps():
    """(number, file, image, what it is) of every bitmap."""
    out = []
    pictures = buttonpictures.button_pictures()
    for i, number in enumerate(BUTTON_IMAGE_IDS):
        key = buttonpictures.BUTTON_KEYS[i]
        what = "toolbar button picture %d" % i + ("" if key is None else " (button key %d)" % key)
        out.append((number, "button-%d" % i, pictures[i], what))
    for i, number in enumerate(DEVICE_IMAGE_IDS):
        out.append((number, "device-%d" % i, button_picture(40 + i), "toolbar device picture %d" % i))
    for ids, themed in ((THEMED_FRAME_IDS, True), (CLASSIC_FRAME_IDS, False)):
        for i, number in enumerate(ids):
            width, pressed = FRAME_SLICES[i]
            kind = "themed" if themed else "classic"
            out.append((number, "frame-%s-%d" % (kind, i), skin_slice(width, pressed, themed),
                        "%s button frame slice %d" % (kind, i)))
    out.append((200, "barlines-18", bar_line_strip(18, 32, 4), "bar-line image list, 18 pixels an image"))
    out.append((201, "clefs-18", clef_strip(18, 32, 4), "clef image list, 18 pixels an image"))
    # The large lists are the pictures of the owner-drawn menus and the clef list box.
    out.append((264, "clefs-23", clef_strip(23, 58, 6), "clef image list, 23 x 58 pixels an image"))
    out.append((265, "barlines-25", bar_line_strip(25, 27, 5), "bar-line image list, 25 x 27 pixels an image"))
    out.extend(keypadpictures.keypad_bitmaps(MUSIC_FONT))
    out.append((454, "palette", palette_bitmap(), "the program palette (its colour table)"))
    out.append((456, "about", about_picture(), "the About dialog's picture"))
    out.append((457, "splash", splash_picture(), "the splash picture"))
    return out


# The header's names of the pictures: the kind's prefix and the file name in
# capitals, except where the header names a picture for what shows it.
RESOURCE_IDS = os.path.join(ROOT, "resources", "resourceids.h")
NAMED_FOR_USE = {
    "sharp": "IDI_KEY_SHARPS", "flat": "IDI_KEY_FLATS",
    "eighth": "IDI_TEXT_EIGHTH", "quarter": "IDI_TEXT_QUARTER",
    "dotted-quarter": "IDI_TEXT_DOTTED_QUARTER", "half": "IDI_TEXT_HALF",
    "play": "IDI_STRIP_PLAY", "pause": "IDI_STRIP_PAUSE", "stop": "IDI_STRIP_STOP",
}


def resource_name(prefix, file_name):
    return NAMED_FOR_USE.get(file_name, prefix + file_name.upper().replace("-", "_"))


def header_numbers():
    numbers = {}
    with open(RESOURCE_IDS) as f:
        for line in f:
            m = re.match(r"#define\s+(\w+)\s+(\d+)", line)
            if m:
                numbers[m.group(1)] = int(m.group(2))
    return numbers


def rc_line(numbers, number, prefix, file_name, extension, kind, what):
    """The script line of one picture; its name must carry its number in the header."""
    name = resource_name(prefix, file_name)
    if numbers.get(name) != number:
        sys.exit("resourceids.h: %s must be #define'd as %d" % (name, number))
    return '%-26s %-6s "pictures/%s.%s"  // %s' % (name, kind, file_name, extension, what)


def write_all(preview=None):
    os.makedirs(OUT, exist_ok=True)
    numbers = header_numbers()
    rc = ["// The program's icons and bitmaps (made by tools/make-ui-resources.py).", "",
          '#include "resourceids.h"', ""]
    for number, name, draw, what in ICONS:
        with open(os.path.join(OUT, name + ".ico"), "wb") as f:
            f.write(icon_bytes(draw))
        rc.append(rc_line(numbers, number, "IDI_", name, "ico", "ICON", what))
        if preview:
            draw(32).resize((128, 128), Image.Resampling.NEAREST).save(os.path.join(preview, name + ".png"))
    rc.append("")
    for number, name, image, what in bitmaps():
        with open(os.path.join(OUT, name + ".bmp"), "wb") as f:
            f.write(bmp_bytes(image))
        rc.append(rc_line(numbers, number, "IDB_", name, "bmp", "BITMAP", what))
        if preview:
            image.convert("RGB").save(os.path.join(preview, name + ".png"))
    with open(RC, "w") as f:
        f.write("\n".join(rc) + "\n")
