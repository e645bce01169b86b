// syntheticpage.h: printed music pages drawn in code, with their ground truth.
//
// Engine tests need pages whose answers are known: staves of a chosen line
// count, space, line thickness, slope and curvature, broken by gaps, dirtied by
// noise and speckles, carrying a few simple symbols. DrawSyntheticPage draws
// such a page into a TestPage and returns where every line and object really
// is, so a detector can be checked against it.
//
// Geometry: a stave line's centre at column x is
//     top + k x space + (x - x0) x tan(slopeDegrees) + curvature x 4u(1 - u),
//     u = (x - x0) / (x1 - x0),
// and each column gets `thickness` black rows around it (a shear, not a
// rotation: every column holds exactly `thickness` rows of each line, as a
// scanner's skew looks to a column scan). The truth records the centre as
// (top row + end row) / 2 of the drawn run, the engine's own convention.
#pragma once

#include <cstdint>
#include <vector>

#include "testpage.h"

namespace enginetest {

struct SyntheticStave {
    int lines = 5;
    double top = 100;       // centre row of the top line at x0
    double space = 20;      // rows between neighbouring line centres
    int thickness = 2;      // rows of each line
    int x0 = 50, x1 = 950;  // columns [x0, x1)
    double slopeDegrees = 0;
    double curvature = 0;                   // rows the middle bows down (negative: up)
    std::vector<std::pair<int, int>> gaps;  // column ranges [from, to) left white
};

enum class SyntheticKind { FilledHead, HollowHead, Stem, BarLine, LedgerLine, Beam, Sharp };

// Objects are placed on a stave: `step` is the stave position in half spaces
// counted downwards from the top line (0 the top line, 2 the next, ...).
struct SyntheticSymbol {
    SyntheticKind kind;
    int stave = 0;
    int column = 0;  // left edge
    int step = 0;    // heads, sharps and ledger lines: their centre; stems and beams: their top end
    int length = 0;  // stems: rows, beams: columns, ledger lines: columns (0: a default)
    int rise = 0;    // beams: rows the right end lies lower
};

struct SyntheticPageLayout {
    int width = 1000, height = 400;
    std::vector<SyntheticStave> staves;
    std::vector<SyntheticSymbol> symbols;
    int noisePerMille = 0;  // pixels flipped to black at random
    int speckles = 0;       // 2 x 2 black specks at random places
    uint32_t seed = 1;
};

struct SyntheticBox {
    SyntheticKind kind;
    int x0, y0, x1, y1;  // half-open, clipped to the page
};

struct SyntheticTruth {
    // lineCentres[stave][line][column]: the drawn run's (top + end) / 2, or -1
    // where the line has no ink (outside the stave or in a gap).
    std::vector<std::vector<std::vector<double>>> lineCentres;
    std::vector<SyntheticBox> objects;
};

// The row of a line's centre at column x as drawn (before rounding to rows).
double SyntheticLineCentre(const SyntheticStave& s, int line, double x);
// Draws the page (cleared first) and returns its ground truth.
SyntheticTruth DrawSyntheticPage(const SyntheticPageLayout& layout, TestPage* page);

}  // namespace enginetest
