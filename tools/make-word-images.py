#!/usr/bin/python3
"""Draws the 1-bit word images the text pass tests paste into their pages.

Run from the checkout's root: /usr/bin/python3 tools/make-word-images.py
It writes tests/textpass/words/<word>.pbm (binary PBM, 1 black), set in DejaVu
Serif at the size of 10-point text on a 300-dpi scan.
"""
import os
from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"
SIZE = 42  # pixels: 10 points at 300 dpi
WORDS = {"Sonata": "Sonata", "Piano": "Piano", "Allegro": "Allegro", "love": "love", "ly": "ly",
         "hyphen": "-", "dim": "dim."}
OUT = os.path.join("tests", "textpass", "words")


def main():
    font = ImageFont.truetype(FONT, SIZE)
    os.makedirs(OUT, exist_ok=True)
    for name, text in WORDS.items():
        left, top, right, bottom = font.getbbox(text)
        image = Image.new("L", (right - left + 4, bottom - top + 4), 255)
        ImageDraw.Draw(image).text((2 - left, 2 - top), text, font=font, fill=0)
        image.point(lambda v: 255 if v >= 128 else 0).convert("1").save(os.path.join(OUT, name + ".pbm"))


if __name__ == "__main__":
    main()
