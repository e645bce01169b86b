#!/usr/bin/env python3
"""Draws the program's own cursors into resources/cursors/*.cur, and its icons
and bitmaps into resources/pictures (tools/uipictures.py).

Run by hand after changing a picture (the build never runs it; the files are
committed): python3 tools/make-ui-resources.py [PREVIEW_FOLDER]. With a
folder, an enlarged PNG of each cursor is written there to look at. Needs
Debian's python3-pil.
The same bytes come out on every run.

Each cursor is 32 x 32 pixels, 32 bits per pixel with a binary alpha and the
matching AND mask, so systems that ignore alpha show the same shape. Dark
shapes get a one-pixel white rim so they stay visible on dark pages.
"""
import os
import struct
import sys

from PIL import Image, ImageDraw, ImageFilter

import uipictures

SIZE = 32
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "resources", "cursors")

BLACK = (0, 0, 0, 255)
WHITE = (255, 255, 255, 255)

# The insertion arrows take the voice selection colours 56..59 and a dark blue.
VOICE_BLUE = (60, 110, 255, 255)
VOICE_GREEN = (51, 200, 0, 255)
VOICE_ORANGE = (255, 153, 0, 255)
VOICE_PINK = (255, 123, 219, 255)
DARK_BLUE = (14, 14, 140, 255)


def canvas():
    return Image.new("RGBA", (SIZE, SIZE), (0, 0, 0, 0))


def with_white_rim(image):
    """Adds white pixels around every opaque pixel that touches transparency."""
    alpha = image.getchannel("A").point(lambda a: 255 if a else 0)
    grown = alpha.filter(ImageFilter.MaxFilter(3))
    rim = Image.new("RGBA", image.size, WHITE)
    out = Image.new("RGBA", image.size, (0, 0, 0, 0))
    out.paste(rim, (0, 0), grown)
    out.paste(image, (0, 0), alpha)
    return out


def crosshair():
    image = canvas()
    d = ImageDraw.Draw(image)
    d.line([(15, 7), (15, 23)], fill=BLACK)
    d.line([(7, 15), (23, 15)], fill=BLACK)
    return with_white_rim(image), (15, 15)


def insert_arrow(colour):
    """A diagonal arrow pointing up and right, its tip the hot spot."""
    image = canvas()
    d = ImageDraw.Draw(image)
    outline = [(20, 0), (8, 1), (12, 5), (1, 16), (4, 19), (15, 8), (19, 12)]
    d.polygon(outline, fill=colour, outline=BLACK)
    return with_white_rim(image), (20, 0)


def open_hand():
    image = canvas()
    d = ImageDraw.Draw(image)
    for x, top in ((8, 4), (12, 2), (16, 3), (20, 6)):  # four fingers
        d.rounded_rectangle([x, top, x + 4, 18], radius=2, fill=WHITE, outline=BLACK)
    d.rounded_rectangle([1, 12, 8, 16], radius=2, fill=WHITE, outline=BLACK)  # thumb
    d.rounded_rectangle([6, 13, 24, 26], radius=5, fill=WHITE, outline=BLACK)  # palm
    d.rectangle([9, 12, 21, 15], fill=WHITE)  # palm and fingers as one
    return with_white_rim(image), (13, 13)


def grabbing_hand():
    image = canvas()
    d = ImageDraw.Draw(image)
    for x in (8, 12, 16, 20):  # curled fingers: knuckles only
        d.rounded_rectangle([x, 8, x + 4, 15], radius=2, fill=WHITE, outline=BLACK)
    d.rounded_rectangle([6, 11, 24, 24], radius=5, fill=WHITE, outline=BLACK)  # palm
    d.rectangle([9, 11, 21, 13], fill=WHITE)
    d.line([(9, 11), (9, 13)], fill=BLACK)
    d.line([(13, 11), (13, 13)], fill=BLACK)
    d.line([(17, 11), (17, 13)], fill=BLACK)
    d.line([(21, 11), (21, 13)], fill=BLACK)
    return with_white_rim(image), (15, 15)


def double_bar_arrow(vertical):
    """A two-headed horizontal arrow across a vertical double bar (or both turned)."""
    image = canvas()
    d = ImageDraw.Draw(image)
    d.rectangle([13, 6, 13, 24], fill=BLACK)
    d.rectangle([17, 6, 17, 24], fill=BLACK)
    d.rectangle([4, 15, 26, 15], fill=BLACK)
    d.polygon([(3, 15), (7, 11), (7, 19)], fill=BLACK)
    d.polygon([(27, 15), (23, 11), (23, 19)], fill=BLACK)
    if vertical:
        image = image.transpose(Image.Transpose.TRANSPOSE)
    return with_white_rim(image), (15, 15)


def ink_dot():
    image = canvas()
    ImageDraw.Draw(image).ellipse([13, 13, 17, 17], fill=BLACK)
    return with_white_rim(image), (15, 15)


def ink_ring():
    image = canvas()
    ImageDraw.Draw(image).ellipse([11, 11, 19, 19], outline=BLACK)
    return with_white_rim(image), (15, 15)


def cursor_bytes(image, hot_spot):
    """A .cur file: one 32 x 32 image, 32-bit colour and the AND mask, rows bottom-up."""
    pixels = image.load()
    colour = bytearray()
    mask = bytearray()
    for y in range(SIZE - 1, -1, -1):
        bits = 0
        for x in range(SIZE):
            r, g, b, a = pixels[x, y]
            if a:
                colour += bytes((b, g, r, 255))
            else:
                colour += bytes(4)
                bits |= 1 << (SIZE - 1 - x)
        mask += struct.pack(">I", bits)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
    body = header + colour + mask
    directory = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, hot_spot[0], hot_spot[1], len(body), 6 + 16)
    return directory + entry + body


CURSORS = [
    ("crosshair.cur", crosshair),
    ("insert-blue.cur", lambda: insert_arrow(VOICE_BLUE)),
    ("insert-green.cur", lambda: insert_arrow(VOICE_GREEN)),
    ("insert-orange.cur", lambda: insert_arrow(VOICE_ORANGE)),
    ("insert-pink.cur", lambda: insert_arrow(VOICE_PINK)),
    ("insert-dark.cur", lambda: insert_arrow(DARK_BLUE)),
    ("hand-grabbing.cur", grabbing_hand),
    ("hand-open.cur", open_hand),
    ("size-columns.cur", lambda: double_bar_arrow(False)),
    ("size-rows.cur", lambda: double_bar_arrow(True)),
    ("ink-dot.cur", ink_dot),
    ("ink-ring.cur", ink_ring),
]


def main():
    preview = sys.argv[1] if len(sys.argv) > 1 else None
    os.makedirs(OUT, exist_ok=True)
    for name, draw in CURSORS:
        image, hot_spot = draw()
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(cursor_bytes(image, hot_spot))
        if preview:
            big = image.resize((SIZE * 4, SIZE * 4), Image.Resampling.NEAREST)
            back = Image.new("RGBA", big.size, (128, 160, 128, 255))
            back.alpha_composite(big)
            back.save(os.path.join(preview, name + ".png"))
    uipictures.write_all(preview)


if __name__ == "__main__":
    main()
