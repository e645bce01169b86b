// geometry.h: points and affine transforms of the page description, and the
// work one page may take before it is refused.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace pdf {

struct Point {
    double x = 0, y = 0;
};

struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    // This transform followed by m.
    Matrix Then(const Matrix& m) const {
        return {a * m.a + b * m.c, a * m.b + b * m.d,       c * m.a + d * m.c,
                c * m.b + d * m.d, e * m.a + f * m.c + m.e, e * m.b + f * m.d + m.f};
    }
    Point Apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    // False for a transform that cannot be undone, or one that overflowed: a
    // NaN or infinite corner must never reach an integer conversion.
    bool Invert(Matrix* out) const {
        for (double v : {a, b, c, d, e, f})
            if (!std::isfinite(v)) return false;
        double det = a * d - b * c;
        if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
        *out = {d / det, -b / det, -c / det, a / det, (c * f - d * e) / det, (b * e - a * f) / det};
        return true;
    }
    // The largest and smallest lengths a unit vector can take under the
    // transform (its singular values).
    double MaxScale() const {
        double p = (a * a + b * b + c * c + d * d) / 2, q = std::fabs(a * d - b * c);
        return std::sqrt(p + std::sqrt(std::fmax(0.0, p * p - q * q)));
    }
    double MinScale() const {
        double p = (a * a + b * b + c * c + d * d) / 2, q = std::fabs(a * d - b * c);
        return std::sqrt(std::fmax(0.0, p - std::sqrt(std::fmax(0.0, p * p - q * q))));
    }
};

// "This PDF page needs too much work to draw (more than N of something)."
std::string PageTooComplexMessage(uint64_t limit, const char* what);

// What one page may ask of the renderer. A damaged or hostile page that asks
// for more is refused with kPageTooComplexMessage and the limit it passed,
// rather than holding the program for minutes or exhausting its memory.
const uint64_t kMaxPageOperators = 10000000;    // content operators, forms and patterns included
const uint64_t kMaxPagePathSegments = 2000000;  // straight pieces after curves, strokes and dashes
// Painting work: edge crossings of the scan converter and pixels blended,
// in units of the page's own pixel count, so the limit scales with the page.
const uint64_t kMaxPagePaintings = 400;
const uint64_t kMaxPageGlyphs = 500000;  // glyphs shown, Type 3 glyphs' own text included
// Clip masks held at once (nested clips each keep theirs), in page sizes.
const uint64_t kMaxPageClipMasks = 8;

class PageBudget {
public:
    explicit PageBudget(uint64_t pagePixels)
        : paintLimit_(kMaxPagePaintings * (pagePixels + 1)),
          maskLimit_(kMaxPageClipMasks * (pagePixels + 1)) {}
    void SpendOperator();
    void SpendSegments(uint64_t n);
    void SpendPaint(uint64_t n);
    void SpendGlyph();
    // A clip mask of n pixels made, and one let go.
    void HoldMask(uint64_t n);
    void DropMask(uint64_t n) { masks_ -= n; }

private:
    uint64_t operators_ = 0, segments_ = 0, glyphs_ = 0, paint_ = 0, masks_ = 0;
    uint64_t paintLimit_, maskLimit_;
};

}  // namespace pdf
