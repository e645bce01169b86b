// slurarcs.cpp: engine slurs against a box.
#include "reading/core/slurarcs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/core/resultread.h"

// Rebuilds each engine slur's circle from its two ends and signed radius, then takes the arc's y
// at both sides of the columns that the slur shares with the box. The first slur whose two y
// values span the box's rows ends the search.
bool SlurArcCrossesBox(int system, int left, int top, int right, int bottom) {
    if (engine::RecognitionResult.pageCount < 1 || !engine::RecognitionResult.pages) return false;
    if (system < 0 || system >= engine::GetResultSystemCount()) return false;
    int slurs = engine::GetResultSlurCount(system);
    for (int i = 0; i < slurs; i++) {
        engine::ResultSlur slur = engine::GetResultSlur(system, i);
        double x0 = slur.leftPixelX, y0 = slur.leftPixelY, x1 = slur.rightPixelX, y1 = slur.rightPixelY;
        double r = slur.radiusPixels;
        if (!(x0 < right && x1 >= left)) continue;
        double chord = std::hypot(x1 - x0, y1 - y0);
        // No circle runs through a slur of no length or no radius.
        if (chord == 0 || r == 0) continue;
        double h = std::sqrt(std::max(0.0, r * r - chord * chord / 4));
        // The sign of r picks the centre's side: ends (0,0) and (80,0) with r = -50 give h = 30
        // and a centre at (40,30), below the chord, so the upper arc counts.
        double sense = r / (std::fabs(r) * chord);
        double cx = std::trunc((x0 + x1) / 2 + (y1 - y0) * h * sense);
        double cy = std::trunc((y0 + y1) / 2 + (x0 - x1) * h * sense);
        bool upper = (y0 + y1) / 2 < cy;
        auto arcY = [&](double x) {
            double root = std::sqrt(std::max(0.0, r * r - (x - cx) * (x - cx)));
            return upper ? cy - root : cy + root;
        };
        double ya = arcY(std::max<double>(left, x0)), yb = arcY(std::min<double>(right, x1));
        if (std::min(ya, yb) < bottom && std::max(ya, yb) >= top) return true;
    }
    return false;
}
