#!/usr/bin/python3
"""Writes the outline tracer's move table "otable" and prints the two 16-byte
constants from which the tracer builds its next-state table.

The tracer walks on the white pixels just outside a black shape, keeping the
shape on its right hand, and so goes round the shape's outer outline once
(clockwise as the page is seen, rows growing downwards). Its state is the
direction of its last move: 2 up, 4 right, 6 down, 0 left (the odd states are
the diagonals, which this walk never takes; their rows repeat the state before
them). The tracer starts left of the first black pixel it meets in a row
heading up (state 2, its right hand on that pixel) or, when the pixel below
the start is black too, heading right (state 4, its right hand on that one).
Going up first, away from the ink met, puts the dents of the outline beside
the start at the end of the walk: a walk that began by going down into a
one-pixel dent would come back out through its first position and close there.

One step, from the eight neighbours of the position (mask bit 0 right, then
clockwise: 1 below right, 2 below, 3 below left, 4 left, 5 above left, 6 above,
7 above right) and the heading d, with R the cell on the right hand, F ahead,
FR and BR the diagonals ahead and behind on the right:
  - R, FR white and BR black: the outline turns round a corner, move to R;
  - else F white: move ahead (the shape goes on along the right hand);
  - else the left-hand cell when white, else back;
  - with all four black (a start inside a shape, which the coarse sampling
    allows) ahead, until the walk comes out of the ink.
Only moves of one pixel along a row or a column are made, so the walk never
slips between two black pixels that touch at a corner.

A move code has bit 0 right, bit 1 down, bit 2 left, bit 3 up. The file holds
8 states x 256 masks, one signed byte each, at state x 256 + mask.

The two constants are the move codes' column and row steps (signed bytes);
RebuildTraceTable turns each code's step into the state of its direction.

    tools/make-outline-table.py [OUT]     (default resources/Data/otable)
"""
import os
import sys

# Direction index -> (dx, dy), clockwise on the page from "right".
DIRECTIONS = [(1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1), (0, -1), (1, -1)]
# The neighbour mask's bit for each direction index.
MASK_BIT = {0: 0, 1: 1, 2: 2, 3: 3, 4: 4, 5: 5, 6: 6, 7: 7}


def move_code(direction):
    dx, dy = DIRECTIONS[direction]
    return (1 if dx > 0 else 0) | (2 if dy > 0 else 0) | (4 if dx < 0 else 0) | (8 if dy < 0 else 0)


def black(mask, direction):
    return (mask >> MASK_BIT[direction % 8]) & 1


# A state is the heading's direction index turned half round, so that up is
# state 2 and right state 4.
STATE_TURN = 4


def step(state, mask):
    d = (state - state % 2 + STATE_TURN) % 8  # a diagonal state behaves as the one before it
    left, ahead, right, back = (d + 6) % 8, d, (d + 2) % 8, (d + 4) % 8
    ahead_right, back_right = (d + 1) % 8, (d + 3) % 8
    if not black(mask, right) and not black(mask, ahead_right) and black(mask, back_right):
        return move_code(right)
    if not black(mask, ahead):
        return move_code(ahead)
    if not black(mask, left):
        return move_code(left)
    if not black(mask, back):
        return move_code(back)
    return move_code(ahead)


def constants():
    dx = [((c & 1) - ((c >> 2) & 1)) & 0xFF for c in range(16)]
    dy = [(((c >> 1) & 1) - ((c >> 3) & 1)) & 0xFF for c in range(16)]
    return dx, dy


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources", "Data", "otable")
    table = bytes(step(state, mask) for state in range(8) for mask in range(256))
    assert len(table) == 2048
    with open(out, "wb") as f:
        f.write(table)
    dx, dy = constants()
    print("column steps:", ", ".join("%d" % (v - 256 if v > 127 else v) for v in dx))
    print("row steps:   ", ", ".join("%d" % (v - 256 if v > 127 else v) for v in dy))


if __name__ == "__main__":
    main()
