"""The 16 x 16 pictures of the toolbar buttons, drawn for tools/uipictures.py.

Each picture is drawn four times larger and reduced, so slanted edges are
smooth against the button face. The picture of the drop-down arrows keeps to
its first five columns: those items are 13 pixels wide. The order of BUTTON_KEYS is the order of the
button table (src/views/toolbar.cpp): the n-th row shows the n-th picture.
"""
from PIL import Image, ImageDraw

SCALE = 4
FACE = (212, 208, 200)
INK = (0, 0, 0)
NAVY = (14, 14, 140)
BLUE = (60, 110, 255)
GREEN = (34, 153, 34)
RED = (221, 0, 0)
GREY = (119, 119, 119)
PAPER = (255, 255, 255)
FOLDER = (240, 200, 80)
ORANGE = (255, 153, 0)

# Keys in table order; the two last pictures belong to no row: they are the
# Play button's paused (resume) and playing (pause) pictures.
BUTTON_KEYS = [0, 1, 2, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 24, 26, 27, 28, 29, 30, 34,
               35, 36, 37, 38, 39, 40, 41, 42, 46, 47, 49, None, None]


class Pen:
    """Draws in 16 x 16 picture coordinates on a canvas SCALE times larger."""

    def __init__(self):
        self.image = Image.new("RGB", (16 * SCALE, 16 * SCALE), FACE)
        self.d = ImageDraw.Draw(self.image)

    def _xy(self, points):
        return [(x * SCALE, y * SCALE) for x, y in points]

    def poly(self, points, fill=None, outline=INK):
        self.d.polygon(self._xy(points), fill=fill, outline=outline, width=SCALE if outline else 0)

    def rect(self, x0, y0, x1, y1, fill=None, outline=INK):
        self.d.rectangle([x0 * SCALE, y0 * SCALE, x1 * SCALE - 1, y1 * SCALE - 1], fill=fill,
                         outline=outline, width=SCALE if outline else 0)

    def line(self, points, colour=INK, width=1.0):
        self.d.line(self._xy(points), fill=colour, width=int(width * SCALE))

    def ellipse(self, x0, y0, x1, y1, fill=None, outline=INK, width=1.0):
        self.d.ellipse([x0 * SCALE, y0 * SCALE, x1 * SCALE, y1 * SCALE], fill=fill, outline=outline,
                       width=int(width * SCALE))

    def arc(self, x0, y0, x1, y1, start, end, colour=INK, width=1.5):
        self.d.arc([x0 * SCALE, y0 * SCALE, x1 * SCALE, y1 * SCALE], start, end, fill=colour,
                   width=int(width * SCALE))

    def note(self, x, y, colour=INK, r=2.2):
        """A filled notehead centred at (x, y) with its stem up from the right edge."""
        self.ellipse(x - r, y - 0.72 * r, x + r, y + 0.72 * r, fill=colour, outline=None)
        self.line([(x + r - 0.5, y), (x + r - 0.5, y - 3.6 * r)], colour, 1)

    def picture(self):
        return self.image.resize((16, 16), Image.Resampling.LANCZOS)


def sheet(p, fill=PAPER, x0=2, x1=12):
    p.poly([(x0, 1), (x1 - 3, 1), (x1, 4), (x1, 15), (x0, 15)], fill=fill)
    p.line([(x1 - 3, 1), (x1 - 3, 4), (x1, 4)])


def staff_lines(p, x0, x1, top, gap, colour=GREY):
    for i in range(5):
        p.line([(x0, top + i * gap), (x1, top + i * gap)], colour, 0.5)


def arrow(p, x, y, direction, colour=NAVY, size=4):
    """A filled arrow head pointing left, right, up or down, its tip at (x, y)."""
    s = size
    heads = {
        "left": [(x, y), (x + s, y - s), (x + s, y + s)],
        "right": [(x, y), (x - s, y - s), (x - s, y + s)],
        "up": [(x, y), (x - s, y + s), (x + s, y + s)],
        "down": [(x, y), (x - s, y - s), (x + s, y - s)],
    }
    p.poly(heads[direction], fill=colour, outline=None)


def folder(p):
    p.poly([(1, 4), (6, 4), (7, 5), (14, 5), (14, 14), (1, 14)], fill=FOLDER)
    p.poly([(3, 8), (15, 8), (13, 14), (1, 14)], fill=(255, 225, 120))


def scanner(p):
    p.rect(1, 8, 15, 14, fill=(200, 200, 210))
    p.rect(2, 6, 14, 8, fill=(120, 170, 255))
    p.line([(3, 11), (13, 11)], GREY)


def drop_arrow(p):
    p.poly([(0.5, 7), (5.5, 7), (3, 10)], fill=INK, outline=None)


def gear(p):
    p.ellipse(3, 3, 13, 13, fill=GREY)
    for x0, y0, x1, y1 in ((7, 1, 9, 15), (1, 7, 15, 9)):
        p.rect(x0, y0, x1, y1, fill=GREY, outline=None)
    p.ellipse(6, 6, 10, 10, fill=FACE)


def question(p, colour=NAVY):
    p.ellipse(1, 1, 15, 15, fill=colour, outline=None)
    p.arc(5, 3.5, 11, 9, 180, 60, PAPER, 1.6)
    p.line([(8, 9), (8, 10.5)], PAPER, 1.6)
    p.rect(7.2, 11.8, 8.8, 13.4, fill=PAPER, outline=None)


def globe(p):
    p.ellipse(1, 1, 15, 15, fill=(120, 170, 255))
    p.ellipse(5, 1, 11, 15, outline=NAVY)
    p.line([(1, 8), (15, 8)], NAVY)
    p.line([(8, 1), (8, 15)], NAVY)


def read_page(p):
    sheet(p)
    staff_lines(p, 3.5, 10.5, 6, 1.5)
    p.note(6, 10, NAVY, 1.6)
    arrow(p, 15, 11, "right", GREEN, 3)


def page_step(p, direction, scanned):
    sheet(p, (235, 235, 235) if scanned else PAPER, 5, 15)
    staff_lines(p, 6.5, 13.5, 6, 1.5)
    tip = 1 if direction == "left" else 15
    arrow(p, tip, 8, direction, NAVY, 4)


def magnifier(p, label):
    p.ellipse(1, 1, 11, 11, fill=PAPER, outline=INK, width=1.5)
    p.line([(10, 10), (15, 15)], INK, 2.5)
    if label == "fit":
        p.rect(3.5, 3.5, 8.5, 8.5, outline=BLUE)
    else:
        size = {"50": 1.2, "100": 2.2, "200": 3.4}[label]
        p.ellipse(6 - size, 6 - size, 6 + size, 6 + size, fill=BLUE, outline=None)


def turn(p, kind):
    sheet(p, PAPER, 4, 12)
    if kind == "half":
        p.arc(1, 3, 15, 15, 200, 340, RED, 1.5)
        arrow(p, 14.5, 7.5, "down", RED, 2.5)
    else:
        clockwise = kind == "clockwise"
        p.arc(1, 1, 15, 15, 220, 320, RED, 1.5)
        if clockwise:
            arrow(p, 13.5, 5, "down", RED, 2.5)
        else:
            arrow(p, 2.5, 5, "down", RED, 2.5)


def rescan(p, region):
    scanner(p)
    if region:
        p.rect(4, 2, 12, 6, fill=(255, 240, 160), outline=ORANGE)
    else:
        p.arc(4, 0, 12, 8, 180, 350, GREEN, 1.5)
        arrow(p, 12, 5, "down", GREEN, 2)


def floppy(p, colour=NAVY, mark=None):
    p.poly([(1, 1), (13, 1), (15, 3), (15, 15), (1, 15)], fill=colour)
    p.rect(4, 1, 12, 6, fill=PAPER, outline=None)
    p.rect(3, 9, 13, 15, fill=(230, 230, 230), outline=None)
    if mark == "xml":
        p.line([(5, 10), (11, 14)], RED, 1.5)
        p.line([(11, 10), (5, 14)], RED, 1.5)


def send(p):
    p.note(4, 12)
    arrow(p, 15, 8, "right", GREEN, 3.5)
    p.line([(8, 8), (12, 8)], GREEN, 2)


def printer(p):
    p.rect(4, 1, 12, 6, fill=PAPER)
    p.rect(1, 6, 15, 12, fill=(190, 190, 190))
    p.rect(4, 10, 12, 15, fill=PAPER)
    p.rect(12, 7.5, 14, 8.5, fill=GREEN, outline=None)


def transpose(p):
    p.note(4, 12)
    arrow(p, 12, 1, "up", NAVY, 3)
    arrow(p, 12, 15, "down", NAVY, 3)
    p.line([(12, 3), (12, 13)], NAVY, 1.5)


def play(p):
    p.poly([(4, 2), (13, 8), (4, 14)], fill=GREEN)


def play_paused(p):
    p.poly([(4, 2), (13, 8), (4, 14)], fill=ORANGE)


def play_playing(p):
    p.rect(3, 2, 6.5, 14, fill=GREEN)
    p.rect(9.5, 2, 13, 14, fill=GREEN)


def stop(p):
    p.rect(3, 3, 13, 13, fill=RED)


def performance(p):
    p.rect(1, 2, 15, 12, fill=(40, 40, 60))
    p.rect(3, 4, 13, 10, fill=PAPER, outline=None)
    p.rect(6, 12, 10, 15, fill=GREY, outline=None)
    staff_lines(p, 4, 12, 5, 1.2, INK)


def pdf_pages(p):
    sheet(p)
    p.rect(1, 8, 11, 13, fill=RED, outline=None)
    for x in (3, 6, 9):
        p.rect(x, 9.5, x + 1.6, 11.5, fill=PAPER, outline=None)


def locate_staves(p):
    sheet(p, (235, 235, 235))
    staff_lines(p, 3.5, 10.5, 4, 1.5, INK)
    p.rect(2.5, 3, 11.5, 11, outline=ORANGE)


def rescore(p):
    for top in (1.5, 9.5):
        staff_lines(p, 1, 10, top, 1.2, INK)
    p.arc(8, 3, 15, 13, 270, 90, GREEN, 1.5)
    arrow(p, 10, 13, "left", GREEN, 2.5)


def pen(p, x=0):
    p.poly([(x + 2, 15), (x + 3, 11), (x + 12, 2), (x + 14, 4), (x + 5, 13)], fill=BLUE, outline=NAVY)


def new_handwriting(p):
    sheet(p)
    staff_lines(p, 3.5, 10.5, 9, 1.2)
    pen(p, 2)


def formatted_score(p):
    sheet(p)
    for top in (3, 9):
        staff_lines(p, 3.5, 10.5, top, 1.2, INK)
    p.note(6, 6.2, NAVY, 1.3)
    p.note(8.5, 12.2, NAVY, 1.3)


def create_handwriting(p):
    for top in (3, 9):
        staff_lines(p, 1, 11, top, 1.2, INK)
    pen(p, 3)


def handwriting_help(p):
    question(p, GREEN)


def spare(p, index):
    p.rect(2, 2, 14, 14, outline=GREY)
    for bit in range(6):
        if index >> bit & 1:
            p.rect(3 + 2 * bit, 12, 4 + 2 * bit, 13, fill=GREY, outline=None)


def draw_key(p, key, index):
    drawings = {
        0: lambda: folder(p),
        1: lambda: scanner(p),
        2: lambda: drop_arrow(p),
        5: lambda: gear(p),
        6: lambda: question(p),
        7: lambda: globe(p),
        8: lambda: read_page(p),
        9: lambda: drop_arrow(p),
        10: lambda: page_step(p, "left", True),
        11: lambda: page_step(p, "right", True),
        13: lambda: magnifier(p, "fit"),
        14: lambda: magnifier(p, "50"),
        15: lambda: magnifier(p, "100"),
        16: lambda: turn(p, "half"),
        17: lambda: turn(p, "anticlockwise"),
        18: lambda: rescan(p, False),
        19: lambda: page_step(p, "left", False),
        20: lambda: page_step(p, "right", False),
        21: lambda: floppy(p),
        22: lambda: send(p),
        24: lambda: printer(p),
        26: lambda: magnifier(p, "fit"),
        27: lambda: magnifier(p, "100"),
        28: lambda: magnifier(p, "200"),
        29: lambda: transpose(p),
        30: lambda: play(p),
        34: lambda: rescan(p, True),
        35: lambda: performance(p),
        36: lambda: pdf_pages(p),
        37: lambda: turn(p, "clockwise"),
        38: lambda: locate_staves(p),
        39: lambda: rescore(p),
        40: lambda: stop(p),
        41: lambda: new_handwriting(p),
        42: lambda: formatted_score(p),
        46: lambda: create_handwriting(p),
        47: lambda: handwriting_help(p),
        49: lambda: floppy(p, GREEN, "xml"),
    }
    if key is None and index == len(BUTTON_KEYS) - 2:
        return play_paused(p)
    if key is None and index == len(BUTTON_KEYS) - 1:
        return play_playing(p)
    drawings.get(key, lambda: spare(p, index))()


def button_pictures():
    """The 40 toolbar pictures, in the order of the renderer's button images."""
    out = []
    for index, key in enumerate(BUTTON_KEYS):
        p = Pen()
        draw_key(p, key, index)
        out.append(p.picture())
    return out
