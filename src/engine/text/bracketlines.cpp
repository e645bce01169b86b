// bracketlines.cpp: column profiles of a component, a least-squares fit of its
// top and bottom edges, and hook zones at both ends.
// After DetectAllBracketLines(): BracketLines[0 .. BracketCount - 1] hold the
// page's brackets in component order.
#include "engine/text/bracketlines.h"

#include <algorithm>
#include <cmath>

#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/fixedmath.h"
#include "engine/core/units.h"
#include "engine/symbols/stavemodel.h"

namespace engine {

// Sizes in percent of the dominant space.
static const int32_t kMinWidthPct = 100, kMaxWidthPct = 2000;
static const int32_t kMinHeightPct = 70, kMaxHeightPct = 600;
static const int32_t kHookZonePct = 40;    // columns at each end where a hook may stand
static const int32_t kFitMarginPct = 10;   // columns at each end left out of the fits
static const int32_t kThinColumnPct = 30;  // tallest ink of a column on the line itself
static const int32_t kMinThinPct = 80;     // thin columns wanted at least
static const int32_t kBothHooksWidthPct = 300;
static const int32_t kHookRisePct = 60;  // how far a hook leaves the line
static const int32_t kStraightPct = 10;  // root mean square deviation of a straight edge
static const double kSteepestSlope = 0.5;

BracketLine BracketLines[kBracketLineLimit];
int32_t BracketCount;

static int32_t Sp(int32_t percent) { return std::max(1, SpacePercentToPixels(percent, DominantSpace)); }

struct EdgeFit {
    double slope, offset, spread;
};

// Least squares of y over x = first .. first + z - 1; spread is the residual sum
// of squares.
static EdgeFit FitEdge(const int32_t* x, const int32_t* y, int32_t z) {
    if (z == 1) return {0, double(y[0]), 0};
    const double sxx = CovarianceSum64(x, x, z), sxy = CovarianceSum64(x, y, z);
    const double syy = CovarianceSum64(y, y, z), sx = SumValues64(x, z), sy = SumValues64(y, z);
    const double slope = sxy / sxx;
    return {slope, (sy - slope * sx) / z, (syy - sxy * sxy / sxx) / z};
}

struct Profiles {
    int32_t* top;     // first inked row of each column, -1 for none
    int32_t* bottom;  // last inked row, 0 for none
    int32_t* x;       // the column numbers, for the fits
    uint8_t* bytes;
};

static void FreeProfiles(Profiles* p) {
    ArenaFree(&p->top);
    ArenaFree(&p->bottom);
    ArenaFree(&p->x);
    ArenaFree(&p->bytes);
}

static bool MeasureProfiles(const PageComponent& c, Profiles* p) {
    const int64_t n = c.width, h = c.height;
    if (!ArenaAlloc(&p->top, n * 4) || !ArenaAlloc(&p->bottom, n * 4) || !ArenaAlloc(&p->x, n * 4) ||
        !ArenaAlloc(&p->bytes, n * h))
        return false;
    UnpackComponentToBytes(p->bytes, c);
    for (int64_t i = 0; i < n; i++) {
        p->top[i] = -1;
        p->bottom[i] = 0;
        p->x[i] = int32_t(i);
        for (int64_t r = 0; r < h; r++)
            if (p->bytes[r * n + i]) {
                if (p->top[i] < 0) p->top[i] = int32_t(r);
                p->bottom[i] = int32_t(r);
            }
    }
    return true;
}

static bool ZoneHasHook(const Profiles& p, int32_t first, int32_t end, int32_t side, const EdgeFit& line,
                        int32_t fitMargin, int32_t rise) {
    for (int32_t k = first; k < end; k++) {
        const int32_t y = int32_t(line.slope * (k - fitMargin) + line.offset);
        if (side == 1 ? p.top[k] < y - rise : p.bottom[k] > y + rise) return true;
    }
    return false;
}

static bool TestBracket(const PageComponent& c, const Profiles& p, BracketLine* out) {
    const int32_t n = c.width;
    const int32_t zone = Sp(kHookZonePct) + 1, margin = Sp(kFitMarginPct) + 1;
    int32_t thin = 0, inner = 0;
    for (int32_t i = margin; i < n - margin; i++) {
        if (p.bottom[i] - p.top[i] > Sp(kThinColumnPct)) continue;
        thin++;
        if (i >= zone && i <= n - zone - 1) inner++;
    }
    if (int64_t{20} * inner < int64_t{19} * (n - 2 * zone) || thin < Sp(kMinThinPct)) return false;

    const int32_t z = n - 2 * margin;
    if (z <= 0) return false;
    const EdgeFit top = FitEdge(p.x + margin, p.top + margin, z);
    const EdgeFit bottom = FitEdge(p.x + margin, p.bottom + margin, z);
    const double t = double(DominantSpace) * kStraightPct / 102400.0;
    if (top.spread / z > t * t && bottom.spread / z > t * t) return false;
    if (top.slope > kSteepestSlope && bottom.slope > kSteepestSlope) return false;

    // The straighter edge is the line; the hooks leave it on the other side.
    // Equally straight edges (a clean print) say nothing: there the hooks
    // decide, hanging ones first.
    const int32_t rise = Sp(kHookRisePct);
    auto measure = [&](int32_t side) {
        const EdgeFit& line = side == 1 ? bottom : top;
        BracketLine b{};
        b.startY = int32_t(c.top + (line.slope * (0 - margin) + line.offset));
        b.endY = int32_t(c.top + (line.slope * (n - margin) + line.offset));
        b.left = c.left;
        b.right = c.left + n;
        b.side = side;
        b.startHook = ZoneHasHook(p, 0, std::min(zone, n), side, line, margin, rise) ? 1 : 0;
        b.endHook = ZoneHasHook(p, std::max(0, n - zone), n, side, line, margin, rise) ? 1 : 0;
        return b;
    };
    BracketLine b = measure(top.spread > bottom.spread ? 1 : 0);
    if (top.spread == bottom.spread && !b.startHook && !b.endHook) b = measure(1);
    if (!b.startHook && !b.endHook) return false;
    if (b.startHook && b.endHook && n < Sp(kBothHooksWidthPct)) return false;
    *out = b;
    return true;
}

bool IsBracketLineSize(int32_t width, int32_t height) {
    return width >= Sp(kMinWidthPct) && width <= Sp(kMaxWidthPct) && height >= Sp(kMinHeightPct) &&
           height <= Sp(kMaxHeightPct);
}

void DetectBracketLine(PageComponent component) {
    if (BracketCount >= kBracketLineLimit) return;
    if (!IsBracketLineSize(component.width, component.height)) return;
    Profiles p{};
    BracketLine b;
    if (!MeasureProfiles(component, &p)) {
        FreeProfiles(&p);
        RaiseEngineFatal("no memory for a bracket's profiles");
    }
    const bool found = TestBracket(component, p, &b);
    FreeProfiles(&p);
    if (found) BracketLines[BracketCount++] = b;
}

void DetectAllBracketLines() {
    ResetBracketLines();
    for (int32_t j = 0; j < GetPageComponentCount() && BracketCount < kBracketLineLimit; j++)
        DetectBracketLine(GetPageComponent(j));
}

void ResetBracketLines() {
    std::fill(BracketLines, BracketLines + kBracketLineLimit, BracketLine{});
    BracketCount = 0;
}

int32_t GetBracketLineCount() { return BracketCount; }

BracketLine GetBracketLine(int32_t index) {
    if (index < 0 || index >= BracketCount) RaiseEngineFatal("a bracket line outside the table");
    return BracketLines[index];
}

}  // namespace engine
