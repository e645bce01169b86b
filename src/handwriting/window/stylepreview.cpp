// stylepreview.cpp: one fixed example of handwritten music, drawn with the
// shapes, sizes and spacing a style's options set.
#include "handwriting/window/stylepreview.h"

#include <algorithm>
#include <cmath>

namespace {

using P = StylePreviewParameters;

struct NumberOption {
    int id;
    double P::*field;
    double value;
};
struct FlagOption {
    int id;
    bool P::*field;
    bool value;
};
struct WholeOption {
    int id;
    int P::*field;
    int value;
};

// Label string id -> parameter value. An id may set more than one parameter.
const NumberOption kNumberOptions[] = {
    {14130, &P::strokeWeight,               0.25},
    {14131, &P::strokeWeight,               0.5 },
    {14132, &P::strokeWeight,               1   },
    {14133, &P::strokeWeight,               2   },
    {14134, &P::strokeWeight,               3   },
    {14113, &P::noteSpacing,                0.8 },
    {14112, &P::noteSpacing,                1.2 },
    {14111, &P::noteSpacing,                1.5 },
    {14110, &P::noteSpacing,                1.2 },
    {14250, &P::fractionalBeamLength,       5   },
    {14251, &P::fractionalBeamLength,       10  },
    {14252, &P::fractionalBeamLength,       15  },
    {14220, &P::beamThickness,              1   },
    {14221, &P::beamThickness,              2   },
    {14222, &P::beamThickness,              3   },
    {14240, &P::beamGap,                    4   },
    {14241, &P::beamGap,                    6   },
    {14242, &P::beamGap,                    8   },
    {14230, &P::beamedStemSlant,            0   },
    {14231, &P::beamedStemSlant,            0.3 },
    {14232, &P::beamedStemSlant,            0.6 },
    {14310, &P::unbeamedStemSlant,          0   },
    {14311, &P::unbeamedStemSlant,          0.3 },
    {14312, &P::unbeamedStemSlant,          0.6 },
    {14260, &P::beamedStemLength,           0.7 },
    {14261, &P::beamedStemLength,           1   },
    {14262, &P::beamedStemLength,           1.5 },
    {14300, &P::unbeamedStemLength,         0.7 },
    {14301, &P::unbeamedStemLength,         1   },
    {14302, &P::unbeamedStemLength,         1.5 },
    {14202, &P::beamBow,                    2   },
    {14203, &P::beamBow,                    0   },
    {14280, &P::beamFitLooseness,           4.5 },
    {14281, &P::beamFitLooseness,           3   },
    {14282, &P::beamFitLooseness,           1.5 },
    {14283, &P::beamFitLooseness,           0   },
    {14320, &P::tailLength,                 8   },
    {14321, &P::tailLength,                 12  },
    {14322, &P::tailLength,                 16  },
    {14470, &P::bulbHeadSlant,              0   },
    {14471, &P::bulbHeadSlant,              0.22},
    {14472, &P::bulbHeadSlant,              0.33},
    {14430, &P::detachedHeadSize,           0.8 },
    {14431, &P::detachedHeadSize,           1   },
    {14432, &P::detachedHeadSize,           1.3 },
    {14450, &P::bulbHeadProminence,         0.8 },
    {14451, &P::bulbHeadProminence,         1   },
    {14452, &P::bulbHeadProminence,         1.3 },
    {14420, &P::headDetachment,             0   },
    {14421, &P::headDetachment,             2   },
    {14422, &P::headDetachment,             4   },
    {14490, &P::halfNoteSize,               0.8 },
    {14491, &P::halfNoteSize,               1   },
    {14492, &P::halfNoteSize,               1.3 },
    {14500, &P::headOutliers,               4   },
    {14501, &P::headOutliers,               0   },
    {14510, &P::attachedSolidHeadWidth,     1   },
    {14511, &P::attachedSolidHeadWidth,     1.3 },
    {14520, &P::legerSolidHeadWidth,        0.8 },
    {14521, &P::legerSolidHeadWidth,        1   },
    {14522, &P::legerSolidHeadWidth,        1.3 },
    {14800, &P::clearEnds,                  3   },
    {14801, &P::clearEnds,                  1   },
    {14810, &P::verticalSpread,             0.8 },
    {14811, &P::verticalSpread,             1   },
    {14812, &P::verticalSpread,             1.3 },
    {14820, &P::roughness,                  0   },
    {14821, &P::roughness,                  0.7 },
    {14823, &P::roughness,                  2   },
    {14830, &P::legerWidth,                 0.7 },
    {14831, &P::legerWidth,                 1   },
    {14832, &P::legerWidth,                 2   },
    {14840, &P::legerThickness,             1   },
    {14841, &P::legerThickness,             2   },
    {14710, &P::generalScale,               0.8 },
    {14710, &P::generalThickness,           0.6 },
    {14711, &P::generalScale,               1   },
    {14711, &P::generalThickness,           0.7 },
    {14712, &P::generalScale,               1.3 },
    {14712, &P::generalThickness,           1   },
    {14720, &P::verticalPositioningError,   2   },
    {14721, &P::verticalPositioningError,   1   },
    {14722, &P::verticalPositioningError,   0   },
    {14730, &P::horizontalPositioningError, 0   },
    {14731, &P::horizontalPositioningError, 4   },
    {14732, &P::horizontalPositioningError, 8   },
    {14600, &P::blockRestWidth,             1   },
    {14601, &P::blockRestWidth,             1.5 },
    {14602, &P::blockRestHeight,            1   },
    {14603, &P::blockRestHeight,            1.5 },
    {14620, &P::tailedRestSize,             0.8 },
    {14621, &P::tailedRestSize,             1   },
    {14622, &P::tailedRestSize,             1.3 },
    {14630, &P::tailedRestSlant,            -0.2},
    {14631, &P::tailedRestSlant,            -1.5},
};
const FlagOption kFlagOptions[] = {
    {14400, &P::bulbHeads,             true },
    {14401, &P::bulbHeads,             false},
    {14402, &P::obliqueHeads,          true },
    {14403, &P::obliqueHeads,          false},
    {14440, &P::offsideBulbHeads,      true },
    {14441, &P::offsideBulbHeads,      false},
    {14410, &P::severalHeadsPerStem,   false},
    {14411, &P::severalHeadsPerStem,   true },
    {14100, &P::severalVoicesPerStaff, false},
    {14101, &P::severalVoicesPerStaff, true },
    {14700, &P::overlappingStems,      true },
    {14701, &P::overlappingStems,      false},
    {14610, &P::quarterRestAsZee,      true },
    {14611, &P::quarterRestAsZee,      true },
    {14612, &P::quarterRestAsZee,      false},
};
const WholeOption kWholeOptions[] = {
    {14330, &P::minimumNote,       2},
    {14331, &P::minimumNote,       3},
    {14332, &P::minimumNote,       4},
    {14333, &P::minimumNote,       5},
    {14290, &P::minimumBeamedNote, 2},
    {14291, &P::minimumBeamedNote, 3},
    {14292, &P::minimumBeamedNote, 4},
    {14293, &P::minimumBeamedNote, 5},
};

// ---- The example -------------------------------------------------------------

const double kStaffTop = 45;     // pixels from the top; the bottom line as far from the bottom
const double kStaffMargin = 20;  // left and right of the staff lines, and column 0's x
const int kMiddleStep = 16;
const int kLowestStaffStep = 11, kHighestStaffStep = 21;  // y by the line spacing alone
const int kTopLegerStep = 10, kBottomLegerStep = 22;

enum StemKind { kBeamed, kUnbeamed };

struct Stem {
    int column;
    double xOffset;
    int baseStep;
    double length;  // multiples of L, positive up
    StemKind kind;
    bool secondVoice;
};
const Stem kStems[] = {
    {85,  0,  15, 3.5,  kBeamed,   false},
    {85,  -5, 22, -2.5, kUnbeamed, true },
    {105, 0,  16, 4,    kBeamed,   false},
    {125, 0,  17, 4.5,  kBeamed,   false},
    {165, 0,  17, 4,    kBeamed,   false},
    {165, -7, 21, -3.5, kUnbeamed, true },
    {190, 0,  15, 3,    kBeamed,   false},
    {220, 0,  17, 4,    kBeamed,   false},
    {245, 0,  17, 3,    kUnbeamed, false},
    {280, 0,  20, 5.5,  kUnbeamed, false},
    {310, 0,  9,  -4.5, kUnbeamed, false},
    {142, 0,  20, 4,    kUnbeamed, false},
};
const int kStemCount = int(std::size(kStems));
const int kBarlineStem = 11;  // 4 L + 2 pixels long, no length factor
const double kBarlineExtra = 2;

enum HeadKind { kSolidBulbFirst, kSolidObliqueFirst, kHollow };
enum HeadSide { kLeft, kRight, kLeftUnlessOffside, kRightUnlessOffside };

struct Head {
    int stem;
    HeadKind kind;
    int step;
    HeadSide side;
    bool flat;
    double gap;
    bool chord;
};
const Head kHeads[] = {
    {0,  kSolidObliqueFirst, 16, kLeft,               true,  0, false},
    {1,  kSolidBulbFirst,    21, kRight,              false, 4, false},
    {2,  kSolidObliqueFirst, 17, kLeft,               false, 2, false},
    {3,  kSolidObliqueFirst, 18, kLeft,               false, 0, false},
    {4,  kSolidBulbFirst,    18, kLeftUnlessOffside,  false, 2, false},
    {4,  kSolidBulbFirst,    15, kLeftUnlessOffside,  false, 0, true },
    {5,  kHollow,            20, kRightUnlessOffside, false, 2, false},
    {5,  kHollow,            22, kRightUnlessOffside, false, 4, true },
    {6,  kSolidBulbFirst,    16, kLeftUnlessOffside,  true,  2, false},
    {7,  kSolidBulbFirst,    18, kLeft,               false, 0, false},
    {7,  kSolidBulbFirst,    15, kLeft,               false, 2, true },
    {8,  kSolidBulbFirst,    18, kLeftUnlessOffside,  false, 4, false},
    {9,  kSolidBulbFirst,    21, kLeft,               false, 2, false},
    {9,  kSolidBulbFirst,    16, kLeft,               false, 0, true },
    {10, kSolidBulbFirst,    8,  kRight,              true,  2, false},
    {10, kSolidBulbFirst,    11, kRight,              false, 4, true },
};

struct Beam {
    int from, to;  // -1: a fractional beam hanging from the other stem
    int level;
};
const Beam kBeams[] = {
    {0,  3,  0},
    {0,  3,  1},
    {0,  2,  2},
    {4,  7,  0},
    {4,  -1, 1},
    {-1, 7,  1}
};

struct Tails {
    int stem, count;
};
const Tails kTails[] = {
    {1, 1},
    {9, 2}
};
const double kTailSpacing = 6;  // pixels between the tails of one stem

const int kBlockRestColumn = 8, kQuarterRestColumn = 27, kEighthRestColumn = 46;
const int kBlockRestStep = 16, kQuarterRestStep = 13, kZeeRestStep = 14, kEighthRestStep = 14;
const double kBlockRestScale = 0.975, kTailedRestScale = 0.75;
const double kHollowHeadScale = 1.2;

const PreviewPoint kBulbShape[] = {
    {0.33, 0   },
    {0.67, 0   },
    {1,    0.33},
    {1,    0.67},
    {0.67, 1   },
    {0.33, 1   },
    {0,    0.67},
    {0,    0.33}
};
const PreviewPoint kObliqueShape[] = {
    {0,   1   },
    {0.5, 0.45},
    {1,   0   }
};
const PreviewPoint kHollowShape[] = {
    {0.7, 0  },
    {1,   0.2},
    {0.8, 0.7},
    {0.5, 1  },
    {0.2, 1  },
    {0,   0.8},
    {0.2, 0.4}
};
const PreviewPoint kFlatShape[] = {
    {0.1,  -1 },
    {0,    0.2},
    {0.05, 1  },
    {0.5,  0.8},
    {1,    0.6},
    {0.9,  0.4},
    {0.5,  0.2},
    {0,    0  }
};
const PreviewPoint kBlockRestShape[] = {
    {0,   0    },
    {0.1, -0.4 },
    {1.3, -0.35},
    {1.3, 0    }
};
const PreviewPoint kQuarterRestShape[] = {
    {2,   0  },
    {0.2, 1  },
    {1.3, 1.3},
    {0.3, 1.8},
    {0.3, 3  },
    {0.8, 3.6},
    {1.8, 4  }
};
const PreviewPoint kZeeRestShape[] = {
    {1.5, 0  },
    {1,   0.8},
    {0.6, 0.9},
    {0,   0.3},
    {0.8, 1.5},
    {1.4, 3  }
};
const PreviewPoint kEighthRestShape[] = {
    {0,   0  },
    {0.5, 0.8},
    {0.9, 0.9},
    {1.5, 0.3},
    {0.7, 1.5},
    {0.1, 3  }
};

class Layout {
public:
    Layout(const P& p, int width, int height) : p_(p), width_(width), height_(height) {
        L_ = (height - 2 * kStaffTop) / 4;
        for (int i = 0; i < kStemCount; i++) drawn_[i] = !kStems[i].secondVoice || p.severalVoicesPerStaff;
    }

    std::vector<PreviewShape> Run() {
        Staff();
        for (int i = 0; i < kStemCount; i++)
            if (drawn_[i]) StemShape(i);
        for (int i = 0; i < int(std::size(kHeads)); i++) HeadShapes(i);
        for (int i = 0; i < int(std::size(kBeams)); i++) BeamShape(i);
        for (const Tails& t : kTails)
            if (drawn_[t.stem]) TailShapes(t);
        Rests();
        return std::move(shapes_);
    }

private:
    double StepY(int step) const {
        double y;
        if (step >= kLowestStaffStep && step <= kHighestStaffStep)
            y = kStaffTop + 2 * L_ + (step - kMiddleStep) * L_ / 2;
        else if (step < kLowestStaffStep)
            y = kStaffTop - (12 - step) * p_.verticalSpread * L_ / 2;
        else
            y = (height_ - kStaffTop) + (step - 20) * p_.verticalSpread * L_ / 2;
        if (step == kHighestStaffStep) y += p_.headOutliers;
        return y;
    }
    double ColumnX(int column) const { return kStaffMargin + p_.noteSpacing * column; }
    double StemX(int i) const { return ColumnX(kStems[i].column) + kStems[i].xOffset; }
    double StemSlant(int i) const {
        return kStems[i].kind == kBeamed ? p_.beamedStemSlant : p_.unbeamedStemSlant;
    }
    // The stem's length in pixels, positive up.
    double StemLength(int i) const {
        if (i == kBarlineStem) return 4 * L_ + kBarlineExtra;
        double factor = kStems[i].kind == kBeamed ? p_.beamedStemLength : p_.unbeamedStemLength;
        return kStems[i].length * L_ * factor;
    }

    void Add(PreviewElement e, int index, int step, PreviewPaint paint, std::vector<PreviewPoint> points,
             double pen) {
        shapes_.push_back({e, index, step, paint, pen, std::move(points)});
    }

    void Staff() {
        for (int k = 0; k < 5; k++) {
            double y = kStaffTop + k * L_ + 0.5;
            Add(PreviewElement::Staff, k, 0, PreviewPaint::Polyline,
                {
                    {kStaffMargin,          y},
                    {width_ - kStaffMargin, y}
            },
                1);
        }
    }

    void StemShape(int i) {
        double x0 = StemX(i), y0 = StepY(kStems[i].baseStep), R = StemLength(i), w = StemSlant(i),
               M = p_.strokeWeight;
        Add(PreviewElement::Stem, i, 0, PreviewPaint::Fill,
            {
                {x0 + R * w,                 y0 - R      },
                {x0 + 0.5 * M + 0.6 * R * w, y0 - 0.6 * R},
                {x0 + 0.9 * M,               y0          },
                {x0 + 1.9 * M,               y0          },
                {x0 + 1.4 * M + 0.6 * R * w, y0 - 0.6 * R},
                {x0 + M + R * w,             y0 - R      }
        },
            M);
    }

    // A six-point band G long and T thick whose top starts at (x0, y0); the
    // middle points are raised by r and by `raise`.
    std::vector<PreviewPoint> Band(double x0, double y0, double G, double T, double r,
                                   double raise = 0) const {
        return {
            {x0,           y0 + T / 2        },
            {x0 + 0.4 * G, y0 - r - raise    },
            {x0 + G,       y0 + 0.3 * T      },
            {x0 + G,       y0 + 1.3 * T      },
            {x0 + 0.4 * G, y0 + T - r - raise},
            {x0,           y0 + 1.5 * T      }
        };
    }

    void HeadShapes(int i) {
        const Head& h = kHeads[i];
        if (!drawn_[h.stem] || (h.chord && !p_.severalHeadsPerStem)) return;
        double g = std::min(h.gap, p_.headDetachment);
        bool detached = g != 0;
        enum { kBulb, kOblique, kHollowShapeKind } shape;
        if (h.kind == kHollow)
            shape = kHollowShapeKind;
        else if (h.kind == kSolidBulbFirst)
            shape = p_.bulbHeads ? kBulb : kOblique;
        else
            shape = p_.obliqueHeads ? kOblique : kBulb;
        double wd, ht;
        if (shape == kHollowShapeKind) {
            wd = ht = p_.halfNoteSize * kHollowHeadScale;
        } else if (shape == kBulb) {
            if (h.step < kLowestStaffStep || h.step > kHighestStaffStep) {
                ht = detached ? p_.detachedHeadSize : p_.bulbHeadProminence;
                wd = ht * p_.legerSolidHeadWidth;
            } else if (detached) {
                wd = ht = p_.detachedHeadSize;
            } else {
                ht = p_.bulbHeadProminence;
                wd = p_.attachedSolidHeadWidth * p_.bulbHeadProminence;
            }
        } else {
            wd = ht = detached ? p_.detachedHeadSize : 1;
        }
        wd *= L_;
        ht *= L_;
        bool left = h.side == kLeft || (h.side == kLeftUnlessOffside && !p_.offsideBulbHeads) ||
                    (h.side == kRightUnlessOffside && p_.offsideBulbHeads);
        double slant = StemSlant(h.stem), stemBase = StepY(kStems[h.stem].baseStep);
        double yh = StepY(h.step);
        double shift = (stemBase - (yh - L_ / 2)) * slant;
        double x = StemX(h.stem) + shift + 1 + (left ? -(wd + g) : g);
        double top = yh - ht / 2;

        const PreviewPoint* unit = shape == kBulb      ? kBulbShape
                                   : shape == kOblique ? kObliqueShape
                                                       : kHollowShape;
        size_t n = shape == kBulb      ? std::size(kBulbShape)
                   : shape == kOblique ? std::size(kObliqueShape)
                                       : std::size(kHollowShape);
        std::vector<PreviewPoint> pts;
        for (size_t k = 0; k < n; k++) pts.push_back({x + unit[k].x * wd, top + unit[k].y * ht});
        if (shape == kBulb) {
            double b = p_.bulbHeadSlant;
            pts[0].x += b * wd;
            pts[1].x += b * wd;
            pts[2].x = std::max(pts[2].x, pts[1].x);
            pts[3].x -= b * wd / 2;
            pts[4].x -= b * wd;
            pts[5].x -= b * wd;
            pts[6].x = std::min(pts[6].x, pts[5].x);
            pts[7].x += b * wd / 2;
        }
        PreviewPaint paint = shape == kBulb              ? PreviewPaint::Fill
                             : shape == kHollowShapeKind ? PreviewPaint::Outline
                                                         : PreviewPaint::Polyline;
        Add(PreviewElement::Head, i, h.step, paint, std::move(pts), p_.strokeWeight);

        if (h.flat) {
            double e = left || !p_.overlappingStems ? p_.horizontalPositioningError : -2;
            double rx = x - 2 - L_ * p_.generalThickness - e;
            double ry = left ? top + p_.verticalPositioningError : top - p_.verticalPositioningError;
            std::vector<PreviewPoint> flat;
            for (const PreviewPoint& q : kFlatShape)
                flat.push_back({rx + q.x * L_ * p_.generalThickness, ry + q.y * L_ * p_.generalScale});
            Add(PreviewElement::Flat, i, h.step, PreviewPaint::Polyline, std::move(flat), p_.strokeWeight);
        }

        double T = std::max(p_.strokeWeight, p_.legerThickness);
        double G = wd + 2 * p_.clearEnds * p_.legerWidth;
        auto leger = [&](int step) {
            double y = StepY(step);
            double x0 = x - p_.legerWidth * p_.clearEnds + (stemBase - y) * slant;
            Add(PreviewElement::Leger, i, step, PreviewPaint::Fill, Band(x0, y, G, T, p_.roughness), T);
        };
        if (h.step <= kTopLegerStep) {
            int last = h.step % 2 ? h.step + 1 : h.step;
            for (int step = kTopLegerStep; step >= last; step -= 2) leger(step);
        } else if (h.step >= kBottomLegerStep) {
            int last = h.step % 2 ? h.step - 1 : h.step;
            for (int step = kBottomLegerStep; step <= last; step += 2) leger(step);
        }
    }

    void BeamShape(int i) {
        const Beam& b = kBeams[i];
        if (b.level >= p_.minimumBeamedNote) return;
        if ((b.from >= 0 && !drawn_[b.from]) || (b.to >= 0 && !drawn_[b.to])) return;
        int reference = b.from >= 0 ? b.from : b.to;
        double u = StepY(kStems[reference].baseStep);
        double yb = u - StemLength(reference) + b.level * p_.beamGap + p_.beamFitLooseness;
        double shift = (u - yb) * p_.beamedStemSlant, loose = p_.beamFitLooseness;
        double x0, G, raise = 0;
        if (b.from >= 0 && b.to >= 0) {
            x0 = StemX(b.from) + shift + loose;
            G = StemX(b.to) + shift + loose - x0;
            raise = G * p_.beamBow / 64;
        } else if (b.to < 0) {
            x0 = StemX(b.from) + shift + loose;
            G = p_.fractionalBeamLength;
        } else {
            G = p_.fractionalBeamLength;
            x0 = StemX(b.to) + shift + loose - G;
        }
        Add(PreviewElement::Beam, i, b.level, PreviewPaint::Fill, Band(x0, yb, G, p_.beamThickness, 0, raise),
            p_.beamThickness);
    }

    void TailShapes(const Tails& t) {
        double y0 = StepY(kStems[t.stem].baseStep), R = StemLength(t.stem), yt = y0 - R;
        double T = p_.tailLength, X = R > 0 ? T : -T;
        int count = std::min(t.count, p_.minimumNote);
        for (int m = 0; m < count; m++) {
            double xt = StemX(t.stem) + (y0 - (yt + m * p_.beamGap)) * p_.unbeamedStemSlant;
            double ym = yt + kTailSpacing * m;
            Add(PreviewElement::Tail, t.stem, m, PreviewPaint::Polyline,
                {
                    {xt,            ym          },
                    {xt + 0.42 * T, ym + 0.3 * X},
                    {xt + 0.7 * T,  ym + X      }
            },
                p_.strokeWeight);
        }
    }

    template <size_t N>
    std::vector<PreviewPoint> Placed(const PreviewPoint (&shape)[N], double x, double y, double sx, double sy,
                                     double shear) const {
        std::vector<PreviewPoint> pts;
        for (const PreviewPoint& q : shape)
            pts.push_back({x + q.x * sx + (3 - q.y) / 3 * shear, y + q.y * sy});
        return pts;
    }

    void Rests() {
        double s = kBlockRestScale * L_;
        Add(PreviewElement::Rest, 0, kBlockRestStep, PreviewPaint::Fill,
            Placed(kBlockRestShape, ColumnX(kBlockRestColumn), StepY(kBlockRestStep), s * p_.blockRestWidth,
                   s * p_.blockRestHeight, 0),
            p_.strokeWeight);
        double tailed = kTailedRestScale * p_.tailedRestSize * L_;
        double shear = p_.tailedRestSlant * tailed;
        if (!p_.quarterRestAsZee) {
            double q = kTailedRestScale * L_;
            Add(PreviewElement::Rest, 1, kQuarterRestStep, PreviewPaint::Polyline,
                Placed(kQuarterRestShape, ColumnX(kQuarterRestColumn), StepY(kQuarterRestStep), q, q, 0),
                p_.strokeWeight);
        } else {
            Add(PreviewElement::Rest, 1, kZeeRestStep, PreviewPaint::Polyline,
                Placed(kZeeRestShape, ColumnX(kQuarterRestColumn), StepY(kZeeRestStep), tailed, tailed,
                       shear),
                p_.strokeWeight);
        }
        Add(PreviewElement::Rest, 2, kEighthRestStep, PreviewPaint::Polyline,
            Placed(kEighthRestShape, ColumnX(kEighthRestColumn), StepY(kEighthRestStep), tailed, tailed,
                   shear),
            p_.strokeWeight);
    }

    const P& p_;
    int width_, height_;
    double L_;
    bool drawn_[kStemCount];
    std::vector<PreviewShape> shapes_;
};

}  // namespace

void ApplyPreviewOption(StylePreviewParameters& p, int labelId) {
    for (const NumberOption& o : kNumberOptions)
        if (o.id == labelId) p.*o.field = o.value;
    for (const FlagOption& o : kFlagOptions)
        if (o.id == labelId) p.*o.field = o.value;
    for (const WholeOption& o : kWholeOptions)
        if (o.id == labelId) p.*o.field = o.value;
}

StylePreviewParameters PreviewParametersOf(const HandwritingStyle& style) {
    StylePreviewParameters p;
    for (int type = 1; type < kStyleObjectTypes; type++) {
        const StyleSelection& s = style.selections[type];
        for (int k = 0; k < s.count && k < kMaxSelectedOptions; k++) {
            const StyleOptionDef* d = FindStyleOption(type, s.options[k]);
            if (d && d->labelId) ApplyPreviewOption(p, d->labelId);
        }
    }
    return p;
}

std::vector<PreviewShape> LayOutStylePreview(const StylePreviewParameters& p, int width, int height) {
    return Layout(p, width, height).Run();
}
