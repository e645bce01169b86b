// syntheticpage.cpp: drawing of synthetic music pages (see syntheticpage.h).
#include "syntheticpage.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace enginetest {

// Object sizes as parts of the stave space, as engraved music has them.
static const double kHeadWidthSpaces = 1.3;
static const double kHeadHeightSpaces = 1.0;
// Holds at the top and bottom of the head. DrawHead shrinks the whole ellipse by one factor, so
// the ring is 1.3 times as thick at the sides.
static const double kHollowRingSpaces = 0.18;
static const double kStemLengthSpaces = 3.5;
static const double kLedgerWidthSpaces = 2.0;
static const double kBeamThicknessSpaces = 0.5;
static const double kBeamLengthSpaces = 3.0;
// A sharp: two verticals and two thick bars rising to the right.
static const double kSharpWidthSpaces = 1.2;
static const double kSharpHeightSpaces = 3.2;
static const double kSharpBarSpaces = 0.4;
static const double kSharpBarRise = 0.3;  // rows a column
// Left edges of the two strokes as parts of the sharp's width: at 24 columns they start at columns
// 6 and 17.
static const double kSharpVerticalsAt[] = {0.25, 0.7};

static const double kPi = 3.14159265358979323846;

// The max keeps the division defined for a stave of no width. Columns outside [x0, x1) are
// accepted too, but there u(1 - u) is negative and the bow turns the other way.
double SyntheticLineCentre(const SyntheticStave& s, int line, double x) {
    double u = (x - s.x0) / double(std::max(1, s.x1 - s.x0));
    return s.top + line * s.space + (x - s.x0) * std::tan(s.slopeDegrees * kPi / 180) +
           s.curvature * 4 * u * (1 - u);
}

// Gaps may overlap or come in any order, since each one is tried.
static bool InGap(const SyntheticStave& s, int x) {
    for (const auto& g : s.gaps)
        if (x >= g.first && x < g.second) return true;
    return false;
}

static void SetClipped(TestPage* page, int x, int y) {
    if (x >= 0 && x < page->width && y >= 0 && y < page->height) page->Set(x, y);
}

// Half-open on both axes. The bounds are cut to the page before looping, so a rectangle off the
// page or with no extent draws nothing.
static void FillClipped(TestPage* page, int x0, int y0, int x1, int y1) {
    for (int y = std::max(0, y0); y < std::min(page->height, y1); y++)
        for (int x = std::max(0, x0); x < std::min(page->width, x1); x++) page->Set(x, y);
}

// The first row of a run of `thickness` rows centred on `centre`.
static int RunTop(double centre, int thickness) { return int(std::floor(centre - thickness / 2.0 + 0.5)); }

static std::vector<std::vector<double>> DrawStave(const SyntheticStave& s, TestPage* page) {
    std::vector<std::vector<double>> lines(size_t(s.lines), std::vector<double>(size_t(page->width), -1.0));
    for (int k = 0; k < s.lines; k++) {
        for (int x = std::max(0, s.x0); x < std::min(page->width, s.x1); x++) {
            if (InGap(s, x)) continue;
            // With centre 100, a thickness of 2 gives rows 99 and 100 and a recorded centre of
            // 100; a thickness of 3 gives rows 99 to 101 and records 100.5. The truth thus follows
            // the rounded run, not the exact centre.
            int top = RunTop(SyntheticLineCentre(s, k, x), s.thickness);
            FillClipped(page, x, top, x + 1, top + s.thickness);
            lines[size_t(k)][size_t(x)] = top + s.thickness / 2.0;
        }
    }
    return lines;
}

// Fills the pixels whose middle lies in an ellipse with its left edge at m.column. For a hollow
// head, inner is 1 - 0.18 / 0.5 = 0.64 at any stave space, so pixels with e below 0.41 stay white.
static SyntheticBox DrawHead(const SyntheticStave& s, const SyntheticSymbol& m, bool hollow, TestPage* page) {
    double a = kHeadWidthSpaces * s.space / 2, b = kHeadHeightSpaces * s.space / 2;
    double cx = m.column + a, cy = SyntheticLineCentre(s, 0, cx) + m.step * s.space / 2;
    double inner = 1 - kHollowRingSpaces * s.space / b;
    // Starts inside out, so that the first inked pixel sets all four edges and later ones widen
    // them. Pixels off the page count here too; DrawSyntheticPage cuts the box afterwards.
    SyntheticBox box{m.kind, page->width, page->height, 0, 0};
    for (int y = int(cy - b) - 1; y <= int(cy + b) + 1; y++) {
        for (int x = m.column - 1; x <= int(m.column + 2 * a) + 1; x++) {
            double e = std::pow((x + 0.5 - cx) / a, 2) + std::pow((y + 0.5 - cy) / b, 2);
            if (e > 1 || (hollow && e < inner * inner)) continue;
            SetClipped(page, x, y);
            box = {m.kind, std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x + 1),
                   std::max(box.y1, y + 1)};
        }
    }
    return box;
}

static SyntheticBox DrawSharp(const SyntheticStave& s, const SyntheticSymbol& m, TestPage* page) {
    const int width = int(std::lround(kSharpWidthSpaces * s.space));
    const double cx = m.column + width / 2.0, cy = SyntheticLineCentre(s, 0, cx) + m.step * s.space / 2;
    const int half = int(std::lround(kSharpHeightSpaces * s.space / 2));
    const int stroke = std::max(1, s.thickness + 1),
              bar = std::max(1, int(std::lround(kSharpBarSpaces * s.space)));
    const int top = int(std::lround(cy)) - half, bottom = int(std::lround(cy)) + half;
    for (double at : kSharpVerticalsAt) {
        int x = m.column + int(std::lround(at * width));
        FillClipped(page, x, top, x + stroke, bottom);
    }
    for (int x = m.column; x < m.column + width; x++)
        for (double offset : {-s.space / 2, s.space / 2}) {
            // Rows grow downwards, so subtracting makes the bar climb to the right. Measuring from
            // cx leaves the bar's middle half a space above or below the sharp's centre.
            int y = RunTop(cy + offset - kSharpBarRise * (x + 0.5 - cx), bar);
            FillClipped(page, x, y, x + 1, y + bar);
        }
    // The verticals set the height and the bars the width. At a space of 20 the verticals reach 32
    // rows from the centre, the bars only about 18.
    return {m.kind, m.column, top, m.column + width, bottom};
}

static SyntheticBox DrawSymbol(const SyntheticStave& s, const SyntheticSymbol& m, TestPage* page) {
    int width = std::max(1, s.thickness + 1);
    // The stave is measured at the symbol's left column. With top 50, space 16, a slope of 1
    // degree from column 10, and step 2 at column 120, this is 50 + 1.92 + 16, rounded to 68.
    int stepRow = int(std::lround(SyntheticLineCentre(s, 0, m.column) + m.step * s.space / 2));
    switch (m.kind) {
    case SyntheticKind::FilledHead: return DrawHead(s, m, false, page);
    case SyntheticKind::HollowHead: return DrawHead(s, m, true, page);
    case SyntheticKind::Sharp: return DrawSharp(s, m, page);
    case SyntheticKind::Stem: {
        int length = m.length ? m.length : int(std::lround(kStemLengthSpaces * s.space));
        FillClipped(page, m.column, stepRow, m.column + width, stepRow + length);
        return {m.kind, m.column, stepRow, m.column + width, stepRow + length};
    }
    // Uses the same rounding as DrawStave, so the bar ends flush with the outer lines at its left
    // column; step and length are ignored.
    case SyntheticKind::BarLine: {
        int top = RunTop(SyntheticLineCentre(s, 0, m.column), s.thickness);
        int end = RunTop(SyntheticLineCentre(s, s.lines - 1, m.column), s.thickness) + s.thickness;
        FillClipped(page, m.column, top, m.column + width, end);
        return {m.kind, m.column, top, m.column + width, end};
    }
    case SyntheticKind::LedgerLine: {
        int length = m.length ? m.length : int(std::lround(kLedgerWidthSpaces * s.space));
        // Taken once at the left column, so the ledger line stays level even where the stave
        // slopes.
        int top = RunTop(SyntheticLineCentre(s, 0, m.column) + m.step * s.space / 2, s.thickness);
        FillClipped(page, m.column, top, m.column + length, top + s.thickness);
        return {m.kind, m.column, top, m.column + length, top + s.thickness};
    }
    case SyntheticKind::Beam: {
        int length = m.length ? m.length : int(std::lround(kBeamLengthSpaces * s.space));
        int thick = std::max(1, int(std::lround(kBeamThicknessSpaces * s.space)));
        for (int i = 0; i < length; i++) {
            // Dividing by length - 1 makes the last column land exactly on the full rise; the max
            // covers a beam one column long.
            int top = stepRow + int(std::lround(double(m.rise) * i / std::max(1, length - 1)));
            FillClipped(page, m.column + i, top, m.column + i + 1, top + thick);
        }
        // A negative rise puts the right end on top, so either end may give the box its upper
        // edge.
        int low = std::min(stepRow, stepRow + m.rise), high = std::max(stepRow, stepRow + m.rise);
        return {m.kind, m.column, low, m.column + length, high + thick};
    }
    }
    return {m.kind, 0, 0, 0, 0};
}

// The same seed and layout give the same dirt. Without noise no numbers are drawn for it, so
// turning noise on also moves the speckles.
static void AddDirt(const SyntheticPageLayout& layout, TestPage* page) {
    std::mt19937 rng(layout.seed);
    if (layout.noisePerMille > 0) {
        for (int y = 0; y < page->height; y++)
            for (int x = 0; x < page->width; x++)
                if (int(rng() % 1000) < layout.noisePerMille) page->Set(x, y);
    }
    for (int i = 0; i < layout.speckles; i++) {
        int x = int(rng() % uint32_t(page->width)), y = int(rng() % uint32_t(page->height));
        FillClipped(page, x, y, x + 2, y + 2);
    }
}

// The page is replaced, so its earlier size and content don't matter. Boxes are returned in the
// order of layout.symbols, which lets callers pair them by index.
SyntheticTruth DrawSyntheticPage(const SyntheticPageLayout& layout, TestPage* page) {
    *page = TestPage(layout.width, layout.height);
    SyntheticTruth truth;
    for (const SyntheticStave& s : layout.staves) truth.lineCentres.push_back(DrawStave(s, page));
    for (const SyntheticSymbol& m : layout.symbols) {
        // A stave number outside the layout, negative ones included, throws std::out_of_range.
        SyntheticBox b = DrawSymbol(layout.staves.at(size_t(m.stave)), m, page);
        // Only the ink on the page counts.
        b.x0 = std::max(b.x0, 0);
        b.y0 = std::max(b.y0, 0);
        // A symbol wholly off the page ends up with an end no greater than its start.
        b.x1 = std::min(b.x1, page->width);
        b.y1 = std::min(b.y1, page->height);
        truth.objects.push_back(b);
    }
    // Dirt comes last and is not entered in the truth, which describes only staves and symbols.
    AddDirt(layout, page);
    return truth;
}

}  // namespace enginetest
