"""What a screenshot shows of music: staves, filled noteheads and words beside the staves.

A picture is (width, height, bytes): 8-bit grey rows, top row first, as
ImageMagick's PGM gives them. The measures are in staff spaces found on the
picture itself, so that any zoom of the program's views is judged alike.
"""

import subprocess

DARK = 180             # grey levels below this are ink (the views smooth their edges)
LINE_RUN = 0.20        # of the picture's width: the shortest run of ink that is a stave line
SPACE_SPREAD = 0.25    # of the mean space: how unevenly a stave's five lines may lie
MIN_SPACE = 3          # pixels: closer lines are one thick line, not a stave
HEAD_WIDTH = (0.7, 2.2)    # staff spaces: a filled notehead's box, without its stem
HEAD_HEIGHT = (0.5, 1.6)
HEAD_SOLID = 0.6       # staff spaces: the shortest run of ink across a head, either way
WORD_GAP = 0.6         # staff spaces: a narrower gap between inked columns lies inside a word
WORD_WIDTH = 0.8       # staff spaces: a narrower group of columns is a stem or a dot, not a word


def grey_region(png, rect):
    """The part of the screenshot inside rect (left, top, right, bottom) as a grey picture."""
    left, top, right, bottom = rect
    width, height = right - left, bottom - top
    if width <= 0 or height <= 0:
        return 0, 0, b''
    pgm = subprocess.run(['convert', png, '-crop', '%dx%d+%d+%d' % (width, height, left, top), '+repage',
                          '-colorspace', 'Gray', '-depth', '8', 'pgm:-'], capture_output=True, check=True).stdout
    # Header: P5, width, height, maximum, each after white space.
    fields, at = [], 0
    while len(fields) < 4:
        while pgm[at:at + 1].isspace():
            at += 1
        end = at
        while not pgm[end:end + 1].isspace():
            end += 1
        fields.append(pgm[at:end])
        at = end
    w, h = int(fields[1]), int(fields[2])
    return w, h, pgm[at + 1:at + 1 + w * h]


def ink_rows(picture):
    """Each row as a bytes string of b'1' (ink) and b'0'."""
    w, h, data = picture
    table = bytes(ord('1') if v < DARK else ord('0') for v in range(256))
    return [data[y * w:(y + 1) * w].translate(table) for y in range(h)]


def longest_run(row):
    return max((len(run) for run in row.split(b'0')), default=0)


def stave_lines(rows, width):
    """The rows of long horizontal ink grouped into lines: (first row, last row)."""
    lines = []
    for y, row in enumerate(rows):
        if longest_run(row) >= LINE_RUN * width:
            if lines and lines[-1][1] == y - 1:
                lines[-1] = (lines[-1][0], y)
            else:
                lines.append((y, y))
    return lines


def staves(picture):
    """Every five evenly spaced lines: (top line's row, bottom line's row, staff space), top to bottom."""
    w, h, _ = picture
    if not w or not h:
        return []
    lines = stave_lines(ink_rows(picture), w)
    centres = [(a + b) / 2 for a, b in lines]
    found, i = [], 0
    while i + 5 <= len(centres):
        five = centres[i:i + 5]
        gaps = [b - a for a, b in zip(five, five[1:])]
        space = sum(gaps) / 4
        if space >= MIN_SPACE and all(abs(g - space) <= SPACE_SPREAD * space for g in gaps):
            found.append((five[0], five[4], space))
            i += 5
        else:
            i += 1
    return found


def runs_at_least(cells, length):
    """The cells (a list of 0/1) that lie in a run of ones at least length long."""
    keep = [0] * len(cells)
    start = None
    for i, v in enumerate(cells + [0]):
        if v and start is None:
            start = i
        elif not v and start is not None:
            if i - start >= length:
                keep[start:i] = [1] * (i - start)
            start = None
    return keep


def noteheads(picture, found_staves):
    """The filled noteheads on or near the staves, stave by stave and left to right, as boxes
    (left, top, right, bottom) in the picture: blobs solid both ways and of a head's size, once
    stems (thin upright) and lines and beams (thin, or long) are left out."""
    w, h, _ = picture
    rows = ink_rows(picture)
    heads = []
    for top, bottom, space in found_staves:
        y0, y1 = max(0, int(top - 3 * space)), min(h, int(bottom + 3 * space) + 1)
        solid = max(2, round(HEAD_SOLID * space))
        across = [runs_at_least([c - 48 for c in rows[y]], solid) for y in range(y0, y1)]
        band = len(across)
        down = [[0] * w for _ in range(band)]
        for x in range(w):
            column = runs_at_least([across[y][x] for y in range(band)], solid)
            for y in range(band):
                down[y][x] = column[y]
        found = [box for box in blobs(down) if head_sized(box, space)]
        heads += sorted((left, top + y0, right, bottom + y0) for left, top, right, bottom in found)
    return heads


def head_sized(box, space):
    left, top, right, bottom = box
    width, height = (right - left + 1) / space, (bottom - top + 1) / space
    return HEAD_WIDTH[0] <= width <= HEAD_WIDTH[1] and HEAD_HEIGHT[0] <= height <= HEAD_HEIGHT[1]


def blobs(cells):
    """The boxes (left, top, right, bottom) of the 4-connected groups of ones."""
    height = len(cells)
    width = len(cells[0]) if height else 0
    seen = [[False] * width for _ in range(height)]
    boxes = []
    for y in range(height):
        for x in range(width):
            if not cells[y][x] or seen[y][x]:
                continue
            seen[y][x] = True
            todo, box = [(x, y)], [x, y, x, y]
            while todo:
                cx, cy = todo.pop()
                box = [min(box[0], cx), min(box[1], cy), max(box[2], cx), max(box[3], cy)]
                for nx, ny in ((cx + 1, cy), (cx - 1, cy), (cx, cy + 1), (cx, cy - 1)):
                    if 0 <= nx < width and 0 <= ny < height and cells[ny][nx] and not seen[ny][nx]:
                        seen[ny][nx] = True
                        todo.append((nx, ny))
            boxes.append(tuple(box))
    return boxes


def words_in_band(picture, top, bottom, space):
    """The groups of inked columns between rows top and bottom (a band beside a stave, clear of
    its lines) at least WORD_WIDTH spaces wide: words of lyrics, chord names, tempo marks; thin
    stems and dots do not count."""
    w, h, _ = picture
    rows = ink_rows(picture)[max(0, int(top)):min(h, int(bottom))]
    if not rows:
        return 0
    inked = [any(row[x] == ord('1') for row in rows) for x in range(w)]
    groups, start, last = 0, None, None
    for x, ink in enumerate(inked + [False]):
        if ink:
            if start is None or x - last > WORD_GAP * space:
                if start is not None and last - start + 1 >= WORD_WIDTH * space:
                    groups += 1
                start = x
            last = x
    if start is not None and last - start + 1 >= WORD_WIDTH * space:
        groups += 1
    return groups
