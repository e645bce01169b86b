// Grey pages to black and white: an unevenly lit page comes out as the page
// that was drawn, PDF pages get their flat thresholds, a page lying on its
// side is turned with white filling, and printed pages come out upright
// whichever way they were scanned, while an upright page is never turned;
// a dark copy's thick strokes are thinned back, the soft rims of a blurred
// page's strokes, and of a skewed or bowed one's, are trimmed off;
// a page scanned below 300 dpi is read as the 300-dpi page it shows.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "pagedrawing.h"
#include "reading/pipeline/greythreshold.h"
#include "reading/pipeline/pageclean.h"
#include "reading/pipeline/pagelevel.h"

namespace greythreshold_test {

using pagedrawing::Page;

Page MusicPage(int32_t width, int32_t height) {
    Page page(width, height);
    for (int32_t top = 120; top + 100 < height; top += 260) {
        pagedrawing::DrawStave(page, 80, width - 80, top, 20, 2);
        for (int32_t x = 200; x < width - 150; x += 90) {
            pagedrawing::DrawHead(page, x, top + 30, 22, 16);
            page.Fill(x + 10, top - 30, x + 11, top + 30);
        }
    }
    return page;
}

GreyImageView ViewOf(std::vector<uint8_t>& grey, int32_t width, int32_t height) {
    GreyImageView v;
    v.width = width;
    v.height = height;
    v.stride = width;
    v.resolution = 300;
    v.pixels = grey.data();
    v.size = width * height;
    return v;
}

TEST(GreyConversion, UnevenPageBecomesTheDrawnPage) {
    Page drawn = MusicPage(1200, 1600);
    std::vector<uint8_t> grey = pagedrawing::RenderGrey(drawn, 40, 150, 245);
    GreyImageView view = ViewOf(grey, drawn.width, drawn.height);
    ThresholdMap map;
    std::vector<uint8_t> turned;
    EXPECT_EQ(0, NormaliseGreyPage(&view, &map, &turned));
    Page out(view.width, view.height);
    ConvertGreyToBitmap(view, out.Plane(), &map, false);
    const pagedrawing::Differences d = pagedrawing::CompareWithDrawn(drawn, out);
    EXPECT_LT(d.lostInk, drawn.Ink() / 200) << "of " << drawn.Ink() << " ink pixels";
    EXPECT_LT(d.blotches, drawn.Ink() / 1000);
}

// Ink with hard edges, as an engraver renders stave lines and a photocopy
// prints them: one step from the ink's grey to the paper's, with no soft rim.
struct HardEdgeCase {
    const char* name;
    int ink, paper;
};
const HardEdgeCase kHardEdgeCases[] = {
    {"black on white",     0,  255},
    {"black on dim paper", 0,  150},
    {"grey on white",      90, 250},
};

TEST(GreyConversion, HardEdgedInkKeepsItsLines) {
    // Staves of one- and two-pixel lines starting on even rows, long stretches
    // of them with nothing else near: a few notes at the left only.
    Page drawn(1200, 1600);
    for (int32_t top = 120, k = 0; top + 100 < drawn.height; top += 260, k++) {
        pagedrawing::DrawStave(drawn, 80, drawn.width - 80, top, 20, 1 + k % 2);
        pagedrawing::DrawHead(drawn, 200, top + 30, 22, 16);
        drawn.Fill(210, top - 30, 211, top + 30);
    }
    for (const HardEdgeCase& c : kHardEdgeCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> grey(size_t(drawn.width) * drawn.height);
        for (int32_t y = 0; y < drawn.height; y++)
            for (int32_t x = 0; x < drawn.width; x++)
                grey[size_t(y) * drawn.width + x] = uint8_t(drawn.Black(x, y) ? c.ink : c.paper);
        GreyImageView view = ViewOf(grey, drawn.width, drawn.height);
        ThresholdMap map;
        std::vector<uint8_t> turned;
        EXPECT_EQ(0, NormaliseGreyPage(&view, &map, &turned));
        Page out(view.width, view.height);
        ConvertGreyToBitmap(view, out.Plane(), &map, false);
        const pagedrawing::Differences d = pagedrawing::CompareWithDrawn(drawn, out);
        EXPECT_LT(d.lostInk, drawn.Ink() / 200) << "of " << drawn.Ink() << " ink pixels";
        EXPECT_EQ(0, d.blotches);
    }
}

// Salt and pepper, as a dusty scan or a noisy sensor leaves it: single pixels
// of black and white strewn over paper and ink alike, from a fixed sequence.
void Sprinkle(std::vector<uint8_t>& grey, int perThousand) {
    uint32_t state = 12345;
    for (uint8_t& p : grey) {
        state = state * 1103515245u + 12345u;
        const uint32_t draw = (state >> 8) % 2000;
        if (draw < uint32_t(perThousand)) p = 0;
        if (draw >= 2000 - uint32_t(perThousand)) p = 255;
    }
}

struct NoisyPageCase {
    const char* name;
    bool grey;  // else scanned in black and white: the noise is in the bits
};
const NoisyPageCase kNoisyPageCases[] = {
    {"grey",            true },
    {"black and white", false},
};

TEST(GreyConversion, NoisyPageIsPreparedAsDrawn) {
    // Staves of one- and two-pixel lines, the thinnest strokes a speck filter
    // could take for noise, with hard edges.
    Page drawn(1200, 1600);
    for (int32_t top = 120, k = 0; top + 100 < drawn.height; top += 260, k++) {
        pagedrawing::DrawStave(drawn, 80, drawn.width - 80, top, 20, 1 + k % 2);
        for (int32_t x = 200; x < drawn.width - 150; x += 90) {
            pagedrawing::DrawHead(drawn, x, top + 30, 22, 16);
            drawn.Fill(x + 10, top - 30, x + 11, top + 30);
        }
    }
    for (const NoisyPageCase& c : kNoisyPageCases) {
        SCOPED_TRACE(c.name);
        // A grey scan's ink has soft rims (blur); a black-and-white one's none.
        std::vector<uint8_t> grey = pagedrawing::RenderGrey(drawn, 0, 255, 255);
        if (!c.grey)
            for (size_t i = 0; i < grey.size(); i++)
                grey[i] =
                    drawn.Black(int32_t(i % size_t(drawn.width)), int32_t(i / size_t(drawn.width))) ? 0 : 255;
        Sprinkle(grey, 3);
        Page out(drawn.width, drawn.height);
        if (c.grey) {
            GreyImageView view = ViewOf(grey, drawn.width, drawn.height);
            ThresholdMap map;
            std::vector<uint8_t> turned;
            EXPECT_EQ(0, NormaliseGreyPage(&view, &map, &turned));
            ConvertGreyToBitmap(view, out.Plane(), &map, false);
        } else {
            for (int32_t y = 0; y < drawn.height; y++)
                for (int32_t x = 0; x < drawn.width; x++)
                    if (grey[size_t(y) * drawn.width + x] == 0) out.Plane().SetBlack(x, y);
        }
        FinishPageBits(out.Plane(), 300, PageFinishing{});
        const pagedrawing::Differences d = pagedrawing::CompareWithDrawn(drawn, out);
        EXPECT_LT(d.lostInk, drawn.Ink() / 100) << "of " << drawn.Ink() << " ink pixels";
        EXPECT_LT(d.blotches, drawn.Ink() / 400);
    }
}

TEST(GreyConversion, PageOfOneGreyComesOutWhite) {
    std::vector<uint8_t> grey(400 * 300, 128);
    GreyImageView view = ViewOf(grey, 400, 300);
    ThresholdMap map;
    std::vector<uint8_t> turned;
    NormaliseGreyPage(&view, &map, &turned);
    Page out(400, 300);
    ConvertGreyToBitmap(view, out.Plane(), &map, false);
    EXPECT_EQ(0, out.Ink());
}

struct FlatCase {
    const char* name;
    int darkest;
    int threshold;
};
const FlatCase kFlatCases[] = {
    {"dark ink",  100, 192},
    {"light ink", 200, 228},
};

TEST(GreyConversion, MostlyWhitePdfPageGetsOneFlatThreshold) {
    for (const FlatCase& c : kFlatCases) {
        SCOPED_TRACE(c.name);
        const int32_t w = 400, h = 400;
        std::vector<uint8_t> grey(size_t(w) * h, 255);
        for (int32_t y = 100; y < 140; y++)  // 10 % of the rows: ink and one lighter grey
            for (int32_t x = 0; x < w; x++) grey[size_t(y) * w + x] = uint8_t(x < 200 ? c.darkest : 240);
        GreyImageView view = ViewOf(grey, w, h);
        ThresholdMap map;
        BuildThresholdMap(view, &map, false);
        Page out(w, h);
        ConvertGreyToBitmap(view, out.Plane(), &map, true);
        for (int cell = 0; cell < map.columns * map.rows; cell++)
            ASSERT_EQ(c.threshold, map.cells[(cell / map.rows) * kThresholdGridMax + cell % map.rows]);
        EXPECT_TRUE(out.Black(10, 120));
        EXPECT_EQ(c.threshold > 240, out.Black(300, 120));
    }
}

TEST(GreyConversion, PageOnItsSideIsTurnedWithWhiteFilling) {
    Page upright = MusicPage(1002, 1400);
    // The same music on its side: rows become columns.
    Page side(upright.height, upright.width);
    for (int32_t y = 0; y < upright.height; y++)
        for (int32_t x = 0; x < upright.width; x++)
            if (upright.Black(x, y)) side.Set(y, upright.width - 1 - x);
    std::vector<uint8_t> grey = pagedrawing::RenderGrey(side, 30, 235, 235);
    GreyImageView view = ViewOf(grey, side.width, side.height);
    ThresholdMap map;
    std::vector<uint8_t> turned;
    ASSERT_EQ(kGreyPageTurned, NormaliseGreyPage(&view, &map, &turned));
    EXPECT_EQ(1004, view.width);  // the old height 1002, rounded up to whole words
    EXPECT_EQ(1400, view.height);
    Page out(view.width, view.height);
    ConvertGreyToBitmap(view, out.Plane(), &map, false);
    for (int32_t y = 0; y < out.height; y++)
        for (int32_t x = 1002; x < 1004; x++) ASSERT_FALSE(out.Black(x, y)) << x << ", " << y;
    Page sameSize(1004, 1400);
    for (int32_t y = 0; y < 1400; y++)
        for (int32_t x = 0; x < 1002; x++) sameSize.Set(x, y, upright.Black(x, y));
    const pagedrawing::Differences d = pagedrawing::CompareWithDrawn(sameSize, out);
    EXPECT_LT(d.lostInk, upright.Ink() / 200);
    EXPECT_LT(d.blotches, upright.Ink() / 1000);
}

TEST(GreyConversion, UprightPageIsNotTurned) {
    Page upright = MusicPage(1000, 1400);
    std::vector<uint8_t> grey = pagedrawing::RenderGrey(upright, 30, 235, 235);
    GreyImageView view = ViewOf(grey, upright.width, upright.height);
    ThresholdMap map;
    std::vector<uint8_t> turned;
    EXPECT_EQ(0, NormaliseGreyPage(&view, &map, &turned) & kGreyPageTurned);
}

// Portrait pages whose few systems leave wide white gaps, soft-edged as a
// grey scan is: the white space once turned such pages on their side.
struct PrintedPageCase {
    const char* name;
    int systems, staves;
};
const PrintedPageCase kPrintedPageCases[] = {
    {"two solo staves",      2, 1},
    {"two systems of two",   2, 2},
    {"three solo staves",    3, 1},
    {"three systems of two", 3, 2},
    {"two systems of four",  2, 4},
};

struct ScanTurnCase {
    const char* name;
    pagedrawing::Turn turn;
};
const ScanTurnCase kScanTurnCases[] = {
    {"on its side, clockwise",     pagedrawing::Turn::kClockwise    },
    {"on its side, anticlockwise", pagedrawing::Turn::kAnticlockwise},
    {"upside down",                pagedrawing::Turn::kHalf         },
};

// The grey page through the stretch, the quarter turn, the threshold and the
// half turn, as page preparation takes it; *turns counts the turns made.
Page PreparedPage(const Page& scanned, int* turns) {
    std::vector<uint8_t> grey = pagedrawing::RenderGrey(scanned, 30, 235, 225);
    GreyImageView view = ViewOf(grey, scanned.width, scanned.height);
    ThresholdMap map;
    std::vector<uint8_t> turned;
    *turns = (NormaliseGreyPage(&view, &map, &turned) & kGreyPageTurned) ? 1 : 0;
    Page out(view.width, view.height);
    ConvertGreyToBitmap(view, out.Plane(), &map, false);
    if (IsPageUpsideDown(out.Plane(), 300)) {
        TurnPageUpsideDownInPlace(out.Plane(), nullptr);
        (*turns)++;
    }
    return out;
}

TEST(GreyConversion, UprightPrintedPagesAreNeverTurned) {
    for (const PrintedPageCase& c : kPrintedPageCases) {
        SCOPED_TRACE(c.name);
        const Page upright = pagedrawing::PrintedMusicPage(1240, 1752, c.systems, c.staves);
        int turns = 0;
        const Page out = PreparedPage(upright, &turns);
        EXPECT_EQ(0, turns);
        EXPECT_LT(pagedrawing::CompareWithDrawn(upright, out).lostInk, upright.Ink() / 200);
    }
}

TEST(GreyConversion, PrintedPagesScannedTurnedComeOutUpright) {
    // A page of solo staves and one of systems with brackets: the two ways a
    // page shows where its staves begin.
    for (const PrintedPageCase& c : {kPrintedPageCases[0], kPrintedPageCases[3]}) {
        const Page upright = pagedrawing::PrintedMusicPage(1240, 1752, c.systems, c.staves);
        for (const ScanTurnCase& t : kScanTurnCases) {
            SCOPED_TRACE(std::string(c.name) + ", " + t.name);
            int turns = 0;
            const Page out = PreparedPage(pagedrawing::TurnedPage(upright, t.turn), &turns);
            ASSERT_EQ(upright.width, out.width);
            ASSERT_EQ(upright.height, out.height);
            const pagedrawing::Differences d = pagedrawing::CompareWithDrawn(upright, out);
            EXPECT_LT(d.lostInk, upright.Ink() / 200);
            EXPECT_LT(d.blotches, upright.Ink() / 1000);
        }
    }
}

// A clean printed page as a PDF renders it: music drawn at twice the size
// and each 2 x 2 block averaged, so that black ink has grey rims a pixel wide,
// on pure white. Lines 1.5 pixels thick, a staff space of 20 pixels, staves at
// the top and the rest of the page empty. `crisp` leaves the rims out (black
// and white only). `onItsSide` lays the page on its side.
std::vector<uint8_t> CleanPrintedPage(int32_t width, int32_t height, bool crisp, bool onItsSide) {
    Page big(2 * width, 2 * height);
    for (int32_t top = 201; top < height; top += 400) {
        pagedrawing::DrawStave(big, 200, 2 * width - 200, top, 40, 3);
        for (int32_t x = 440; x < 2 * width - 300; x += 220) {
            pagedrawing::DrawHead(big, x, top + 60, 48, 36);
            big.Fill(x + 22, top - 40, x + 24, top + 60);
        }
    }
    const int32_t w = onItsSide ? height : width, h = onItsSide ? width : height;
    std::vector<uint8_t> grey(size_t(w) * h);
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            const int ink = big.Black(2 * x, 2 * y) + big.Black(2 * x + 1, 2 * y) +
                            big.Black(2 * x, 2 * y + 1) + big.Black(2 * x + 1, 2 * y + 1);
            const int level = crisp ? (ink >= 2 ? 0 : 255) : 255 - ink * 255 / 4;
            const int32_t gx = onItsSide ? y : x, gy = onItsSide ? width - 1 - x : y;
            grey[size_t(gy) * w + gx] = uint8_t(level);
        }
    return grey;
}

struct OrientationCase {
    const char* name;
    bool crisp, onItsSide;
};
const OrientationCase kOrientationCases[] = {
    {"grey rims, upright",           false, false},
    {"grey rims, on its side",       false, true },
    {"black and white, upright",     true,  false},
    {"black and white, on its side", true,  true },
};

TEST(GreyConversion, CleanPrintedPageIsTurnedOnlyWhenOnItsSide) {
    const int32_t width = 1400, height = 1000;
    for (const OrientationCase& c : kOrientationCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> grey = CleanPrintedPage(width, height, c.crisp, c.onItsSide);
        GreyImageView view = c.onItsSide ? ViewOf(grey, height, width) : ViewOf(grey, width, height);
        ThresholdMap map;
        std::vector<uint8_t> turned;
        EXPECT_EQ(c.onItsSide ? kGreyPageTurned : 0,
                  NormaliseGreyPage(&view, &map, &turned) & kGreyPageTurned);
    }
}

// A grey scan laid askew is levelled in grey: its stave lines come out level
// and no thicker than the skewed scan's own lines (a rotation of its bits
// would thicken their steps); a level page, or one
// off by less than is worth a rotation, is left exactly as it was.
struct SkewCase {
    const char* name;
    double slope;
    bool levelled;
};
const SkewCase kSkewCases[] = {
    {"level",                0,    false},
    {"a hair off level",     0.05, false},
    {"falling to the right", 1.5,  true },
    {"rising to the right",  -1.5, true },
    {"a steeper copy",       3.0,  true },
};

// The rows of the page's first stave line (top, bottom exclusive) at column x.
std::pair<int32_t, int32_t> FirstLineAt(const Page& page, int32_t x) {
    int32_t y = 0;
    while (y < page.height && !page.Black(x, y)) y++;
    int32_t end = y;
    while (end < page.height && page.Black(x, end)) end++;
    return {y, end};
}

TEST(GreyConversion, SkewedScanIsLevelledInGrey) {
    const int32_t width = 1400, height = 1000;
    for (const SkewCase& c : kSkewCases) {
        SCOPED_TRACE(c.name);
        Page drawn(width, height);
        for (int32_t top = 200; top + 120 < height - 100; top += 260)
            pagedrawing::DrawStave(drawn, 150, width - 150, top, 20, 3, c.slope);
        std::vector<uint8_t> grey = pagedrawing::RenderGrey(drawn, 40, 220, 240);
        GreyImageView view = ViewOf(grey, width, height);
        ThresholdMap map;
        std::vector<uint8_t> turned, levelled;
        NormaliseGreyPage(&view, &map, &turned);
        Page bits(view.width, view.height);
        ConvertGreyToBitmap(view, bits.Plane(), &map, false);
        const double angle = LevelGreyPage(&view, bits.Plane(), &levelled);
        if (!c.levelled) {
            EXPECT_EQ(0, angle);
            EXPECT_EQ(grey.data(), view.pixels) << "the page stays as it was";
            continue;
        }
        EXPECT_NEAR(c.slope, angle, 0.1);
        Page level(view.width, view.height);
        ConvertGreyToBitmap(view, level.Plane(), &map, false);
        const auto left = FirstLineAt(level, view.width / 4), right = FirstLineAt(level, 3 * view.width / 4);
        ASSERT_LT(left.first, view.height);
        EXPECT_NEAR(left.first, right.first, 1) << "the stave line runs level";
        const auto skewed = FirstLineAt(bits, width / 2);
        for (const auto& line : {left, right})
            EXPECT_LE(line.second - line.first, skewed.second - skewed.first + 1);
    }
}

// The page's strokes spread by a pixel on every side, as a dark photocopy
// spreads them.
Page Thickened(const Page& page) {
    Page out(page.width, page.height);
    for (int32_t y = 0; y < page.height; y++)
        for (int32_t x = 0; x < page.width; x++)
            if (page.Black(x, y))
                for (int32_t dy = -1; dy <= 1; dy++)
                    for (int32_t dx = -1; dx <= 1; dx++) out.Set(x + dx, y + dy);
    return out;
}

std::vector<uint8_t> HardGrey(const Page& page) {
    std::vector<uint8_t> grey(size_t(page.width) * page.height, 255);
    for (int32_t y = 0; y < page.height; y++)
        for (int32_t x = 0; x < page.width; x++)
            if (page.Black(x, y)) grey[size_t(y) * page.width + x] = 0;
    return grey;
}

// A scan blurred further: each pixel the mean of its 3 x 3 neighbourhood
// once more, so that a two-pixel line's core is only half dark and its rims
// spread two pixels to each side.
std::vector<uint8_t> Blurred(std::vector<uint8_t> grey, int32_t width, int32_t height) {
    const std::vector<uint8_t> in = grey;
    for (int32_t y = 1; y + 1 < height; y++)
        for (int32_t x = 1; x + 1 < width; x++) {
            int sum = 0;
            for (int32_t dy = -1; dy <= 1; dy++)
                for (int32_t dx = -1; dx <= 1; dx++) sum += in[size_t(y + dy) * width + size_t(x + dx)];
            grey[size_t(y) * width + x] = uint8_t(sum / 9);
        }
    return grey;
}

struct StrokeCase {
    const char* name;
    int32_t thickness, space;
    int lineThickness, linePitch;
};
const StrokeCase kStrokeCases[] = {
    {"one-pixel lines",   1, 20, 1, 20},
    {"two-pixel lines",   2, 20, 2, 20},
    {"150 dpi",           1, 9,  1, 9 },
    {"600 dpi",           4, 40, 4, 40},
    {"dark copy's lines", 4, 20, 4, 20},
};

TEST(GreyConversion, StaveLinesAreMeasuredFromTheRuns) {
    for (const StrokeCase& c : kStrokeCases) {
        SCOPED_TRACE(c.name);
        Page page(1200, 900);
        for (int32_t top = 100; top + 5 * c.space < page.height - 50; top += 8 * c.space) {
            pagedrawing::DrawStave(page, 60, page.width - 60, top, c.space, c.thickness);
            for (int32_t x = 150; x < page.width - 100; x += 5 * c.space)
                pagedrawing::DrawHead(page, x, top + 3 * c.space / 2, c.space * 13 / 10, c.space);
        }
        const StrokeMeasure m = MeasureStrokes(page.Plane());
        EXPECT_EQ(c.lineThickness, m.lineThickness);
        EXPECT_EQ(c.linePitch, m.linePitch);
    }
    Page text(800, 600);
    for (int32_t x = 100; x < 700; x += 40) text.Fill(x, 100, x + 20, 130);
    EXPECT_EQ(0, MeasureStrokes(text.Plane()).linePitch) << "no staves: nothing to go by";
}

struct ThickStrokeCase {
    const char* name;
    bool thickened;  // strokes spread by a pixel on each side
    bool blurred;    // soft edges, as a blurred scan has them
    bool thinned;
};
const ThickStrokeCase kThickStrokeCases[] = {
    {"clean page",   false, false, false},
    {"dark copy",    true,  false, true },
    {"blurred page", false, true,  false},
};

TEST(GreyConversion, DarkCopyIsThinnedBackToTheDrawnStrokes) {
    const Page drawn = pagedrawing::PrintedMusicPage(1400, 1800, 3, 2, 2);
    for (const ThickStrokeCase& c : kThickStrokeCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> grey =
            c.blurred     ? Blurred(pagedrawing::RenderGrey(drawn, 0, 255, 255), drawn.width, drawn.height)
            : c.thickened ? HardGrey(Thickened(drawn))
                          : HardGrey(drawn);
        GreyImageView view = ViewOf(grey, drawn.width, drawn.height);
        ThresholdMap map;
        std::vector<uint8_t> turned, thinned;
        NormaliseGreyPage(&view, &map, &turned);
        Page bits(view.width, view.height);
        ConvertGreyToBitmap(view, bits.Plane(), &map, false);
        // On a noisy, blurred scan the threshold takes the blur's inner rims
        // for ink, and its lines come out as thick as a dark copy's.
        if (c.blurred) bits = Thickened(drawn);
        EXPECT_EQ(c.thinned, ThinThickStrokes(&view, bits.Plane(), &thinned));
        if (!c.thinned) {
            EXPECT_EQ(grey.data(), view.pixels) << "the page stays as it was";
            continue;
        }
        Page out(view.width, view.height);
        ConvertGreyToBitmap(view, out.Plane(), &map, false);
        int64_t extra = 0;
        for (int32_t y = 0; y < drawn.height; y++)
            for (int32_t x = 0; x < drawn.width; x++) extra += out.Black(x, y) && !drawn.Black(x, y);
        const pagedrawing::Differences d = pagedrawing::CompareWithDrawn(drawn, out);
        EXPECT_LT(d.lostInk, drawn.Ink() / 50) << "of " << drawn.Ink() << " ink pixels";
        EXPECT_LT(extra, drawn.Ink() / 50) << "the strokes are as thin as drawn";
        EXPECT_EQ(2, MeasureStrokes(out.Plane()).lineThickness);
    }
}

struct BlurredScanCase {
    const char* name;
    bool blurred, thickened;
    int noisePerThousand;  // salt and pepper strewn over the scan after its blur
    bool trimmed;
};
const BlurredScanCase kBlurredScanCases[] = {
    {"clean page",             false, false, 0, false},
    {"dark copy",              false, true,  0, false},
    {"blurred page",           true,  false, 0, true },
    {"blurred and noisy page", true,  false, 3, true },
};

TEST(GreyConversion, BlurredScanComesOutAsThinAsDrawn) {
    const Page drawn = pagedrawing::PrintedMusicPage(1400, 1800, 3, 2, 2);
    for (const BlurredScanCase& c : kBlurredScanCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> grey = c.blurred     ? Blurred(HardGrey(drawn), drawn.width, drawn.height)
                                    : c.thickened ? HardGrey(Thickened(drawn))
                                                  : HardGrey(drawn);
        if (c.noisePerThousand) Sprinkle(grey, c.noisePerThousand);
        GreyImageView view = ViewOf(grey, drawn.width, drawn.height);
        ThresholdMap map;
        std::vector<uint8_t> turned;
        NormaliseGreyPage(&view, &map, &turned);
        Page bits(view.width, view.height);
        ConvertGreyToBitmap(view, bits.Plane(), &map, false);
        // On a noisy, blurred scan the threshold takes the blur's inner rims
        // for ink: its lines come out as thick as a dark copy's.
        if (c.blurred) bits = Thickened(drawn);
        Page converted = bits;
        ASSERT_EQ(c.trimmed, TrimBlurredStrokes(view, bits.Plane()));
        if (!c.trimmed) {
            EXPECT_EQ(0, pagedrawing::CompareWithDrawn(converted, bits).lostInk)
                << "the bits stay as they were";
            continue;
        }
        FinishPageBits(bits.Plane(), 300, PageFinishing{});
        int64_t extra = 0;
        for (int32_t y = 0; y < drawn.height; y++)
            for (int32_t x = 0; x < drawn.width; x++) extra += bits.Black(x, y) && !drawn.Black(x, y);
        const pagedrawing::Differences d = pagedrawing::CompareWithDrawn(drawn, bits);
        EXPECT_LT(d.lostInk, drawn.Ink() / 50) << "of " << drawn.Ink() << " ink pixels";
        EXPECT_LT(extra, drawn.Ink() / 10) << "the strokes are nearly as thin as drawn";
        EXPECT_EQ(2, MeasureStrokes(bits.Plane()).lineThickness);
    }
}

// The drawn page as a scanner of `dpi` sees it (the page drawn at 300 dpi):
// each sample the share of paper in its square of the drawing.
std::vector<uint8_t> ScannedAt(const Page& drawn, int dpi, int32_t* width, int32_t* height) {
    *width = drawn.width * dpi / 300;
    *height = drawn.height * dpi / 300;
    std::vector<uint8_t> grey(size_t(*width) * size_t(*height));
    for (int32_t Y = 0; Y < *height; Y++)
        for (int32_t X = 0; X < *width; X++) {
            const int32_t x0 = X * 300 / dpi, x1 = std::max(x0 + 1, (X + 1) * 300 / dpi);
            const int32_t y0 = Y * 300 / dpi, y1 = std::max(y0 + 1, (Y + 1) * 300 / dpi);
            int ink = 0, all = 0;
            for (int32_t y = y0; y < y1 && y < drawn.height; y++)
                for (int32_t x = x0; x < x1 && x < drawn.width; x++, all++) ink += drawn.Black(x, y);
            grey[size_t(Y) * size_t(*width) + size_t(X)] = uint8_t(255 - 255 * ink / std::max(1, all));
        }
    return grey;
}

// A scan resampled on its way has soft stroke edges without any blur: a page
// laid askew (rotated, then levelled again in grey) or photographed bowed
// (each column sunk by a parabola of its distance from the middle). The
// threshold takes their soft rims for ink, and lines drawn 2 pixels thick
// come out 3 thick, heads and accidentals swollen with them, unless the rims
// are trimmed off. A page scanned at 150 dpi and brought to 300 spreads each
// edge over two pixels: its rims are measured from the ink within reach, not
// from the pixel beside them, which is only a step further down the slope
// (measured so, the rims stayed, digits and heads came out swollen and the
// insides of hollow heads closed).
enum class Resampling { kNone, kSkewed, kBowed, kScanned150 };
struct ResampledScanCase {
    const char* name;
    Resampling resampling;
    bool trimmed;
    int extraPerMille;  // ink beyond the drawn strokes allowed, of the drawn ink; 0: moved, not compared
};
const ResampledScanCase kResampledScanCases[] = {
    {"clean page",                   Resampling::kNone,       false, 0 },
    {"skewed by 1.5 degrees",        Resampling::kSkewed,     true,  0 },
    {"bowed 20 pixels at the sides", Resampling::kBowed,      true,  0 },
    {"scanned at 150 dpi",           Resampling::kScanned150, true,  30},
};

// Each column sunk by drop x ((x - middle) / half width)^2 rows, the grey
// taken between the two rows it falls between.
std::vector<uint8_t> Bowed(const std::vector<uint8_t>& grey, int32_t width, int32_t height, double drop) {
    std::vector<uint8_t> out(grey.size(), 255);
    for (int32_t x = 0; x < width; x++) {
        const double u = (x - width / 2.0) / (width / 2.0), dy = drop * u * u;
        for (int32_t y = 0; y < height; y++) {
            const double from = y - dy;
            const int32_t y0 = int32_t(std::floor(from));
            const double f = from - y0;
            auto at = [&](int32_t row) {
                return row >= 0 && row < height ? grey[size_t(row) * width + x] : 255;
            };
            out[size_t(y) * width + x] = uint8_t(std::lround(at(y0) * (1 - f) + at(y0 + 1) * f));
        }
    }
    return out;
}

TEST(GreyConversion, ResampledScanComesOutAsThinAsDrawn) {
    const Page drawn = pagedrawing::PrintedMusicPage(1400, 1800, 3, 2, 2);
    for (const ResampledScanCase& c : kResampledScanCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> grey = HardGrey(drawn);
        int32_t width = drawn.width, height = drawn.height;
        if (c.resampling == Resampling::kSkewed) {
            RotatedPageSize(drawn.width, drawn.height, 1.5, &width, &height);
            std::vector<uint8_t> skewed(size_t(width) * height, 255);
            RotateGreyPixels(GreyPlane{grey.data(), drawn.width, drawn.height, drawn.width},
                             GreyPlane{skewed.data(), width, height, width}, 1.5);
            grey = std::move(skewed);
        } else if (c.resampling == Resampling::kBowed) {
            grey = Bowed(grey, width, height, 20);
        } else if (c.resampling == Resampling::kScanned150) {
            grey = ScannedAt(drawn, 150, &width, &height);
        }
        // The grey preparation as the program runs it.
        GreyImageView view = ViewOf(grey, width, height);
        ThresholdMap map;
        std::vector<uint8_t> resampled, turned, levelled, thinned;
        if (c.resampling == Resampling::kScanned150) {
            view.resolution = 150;
            ASSERT_TRUE(ResampleToReadingResolution(&view, &resampled));
        }
        NormaliseGreyPage(&view, &map, &turned);
        Page bits(view.width, view.height);
        ConvertGreyToBitmap(view, bits.Plane(), &map, false);
        if (LevelGreyPage(&view, bits.Plane(), &levelled) != 0) {
            bits = Page(view.width, view.height);
            ConvertGreyToBitmap(view, bits.Plane(), &map, false);
        }
        ASSERT_FALSE(ThinThickStrokes(&view, bits.Plane(), &thinned));
        EXPECT_EQ(c.trimmed, TrimBlurredStrokes(view, bits.Plane()));
        FinishPageBits(bits.Plane(), 300, PageFinishing{});
        const StrokeMeasure m = MeasureStrokes(bits.Plane());
        EXPECT_EQ(2, m.lineThickness) << "drawn 2 pixels thick";
        EXPECT_GT(m.thinRuns, m.lineRuns / 2) << "stems and the edges of heads stay thin";
        EXPECT_NEAR(double(bits.Ink()), double(drawn.Ink()), drawn.Ink() / 10.0) << "as much ink as drawn";
        if (c.extraPerMille > 0) {
            // In the drawing's own place (a scan at another resolution is not
            // moved): the ink beyond the drawn strokes is the rim left on.
            int64_t extra = 0;
            for (int32_t y = 0; y < std::min(drawn.height, bits.height); y++)
                for (int32_t x = 0; x < std::min(drawn.width, bits.width); x++)
                    extra += bits.Black(x, y) && !drawn.Black(x, y);
            EXPECT_LT(extra, drawn.Ink() * c.extraPerMille / 1000)
                << "the strokes are nearly as thin as drawn";
        }
    }
}

// A page engraved with one-pixel stave lines and stems, with hollow heads,
// scanned out of focus: a one-pixel line keeps a core of only a grey of 159
// and its sides 191, while the rims round heads, beams and bar lines are as
// dark as that core. Trimmed by the lines' core, those rims stayed ink and
// every symbol came out a pixel wider on each side (the insides of 4s,
// sharps and hollow heads closed); trimmed by the ink beside them, the
// symbols come out as drawn and the faint lines keep their width.
Page OnePixelLinesPage() {
    Page page = pagedrawing::PrintedMusicPage(1400, 1800, 3, 2, 1);
    for (int32_t top = 150; top + 100 < page.height; top += 600)
        for (int32_t x = 260; x < page.width - 200; x += 70) {
            pagedrawing::DrawHead(page, x, top - 60, 26, 20);
            for (int32_t y = -4; y <= 4; y++)
                for (int32_t dx = -8; dx <= 8; dx++)
                    if (dx * dx * 16 + y * y * 64 <= 16 * 64) page.Set(x + dx, top - 60 + y, false);
        }
    return page;
}

// The page blurred as a scanner out of focus blurs it: a binomial kernel of
// five taps (1 4 6 4 1) across and down, near a Gaussian of one pixel.
std::vector<uint8_t> FocusBlurred(const std::vector<uint8_t>& grey, int32_t width, int32_t height) {
    const int taps[5] = {1, 4, 6, 4, 1};
    std::vector<uint8_t> across(grey.size()), out(grey.size());
    auto at = [&](const std::vector<uint8_t>& g, int32_t x, int32_t y) {
        return x < 0 || y < 0 || x >= width || y >= height ? 255 : g[size_t(y) * width + x];
    };
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            int sum = 0;
            for (int k = 0; k < 5; k++) sum += taps[k] * at(grey, x + k - 2, y);
            across[size_t(y) * width + x] = uint8_t((sum + 8) / 16);
        }
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            int sum = 0;
            for (int k = 0; k < 5; k++) sum += taps[k] * at(across, x, y + k - 2);
            out[size_t(y) * width + x] = uint8_t((sum + 8) / 16);
        }
    return out;
}

struct BlurredSymbolCase {
    const char* name;
    int noisePerThousand;
};
const BlurredSymbolCase kBlurredSymbolCases[] = {
    {"blurred",           0},
    {"blurred and noisy", 3},
};

TEST(GreyConversion, BlurredOnePixelLinesLeaveSymbolsAsDrawn) {
    const Page drawn = OnePixelLinesPage();
    for (const BlurredSymbolCase& c : kBlurredSymbolCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> grey = FocusBlurred(HardGrey(drawn), drawn.width, drawn.height);
        if (c.noisePerThousand) Sprinkle(grey, c.noisePerThousand);
        GreyImageView view = ViewOf(grey, drawn.width, drawn.height);
        ThresholdMap map;
        std::vector<uint8_t> turned, thinned;
        NormaliseGreyPage(&view, &map, &turned);
        // As on the scans, the threshold takes the blur's inner rims for ink:
        // every stroke comes out a pixel wider on each side, the one-pixel
        // lines 3 pixels thick.
        Page bits = Thickened(drawn);
        ASSERT_FALSE(ThinThickStrokes(&view, bits.Plane(), &thinned));
        ASSERT_TRUE(TrimBlurredStrokes(view, bits.Plane()));
        FinishPageBits(bits.Plane(), 300, PageFinishing{});
        const pagedrawing::Differences d = pagedrawing::CompareWithDrawn(drawn, bits);
        int64_t extra = 0;
        for (int32_t y = 0; y < drawn.height; y++)
            for (int32_t x = 0; x < drawn.width; x++) extra += bits.Black(x, y) && !drawn.Black(x, y);
        EXPECT_LT(d.lostInk, drawn.Ink() / 50) << "of " << drawn.Ink() << " ink pixels";
        EXPECT_LT(extra, drawn.Ink() / 3) << "the symbols are nearly as thin as drawn";
        EXPECT_EQ(3, MeasureStrokes(bits.Plane()).lineThickness) << "the faint lines are never trimmed apart";
    }
}

// A light copy: every stroke worn by a pixel on its left and top side, as
// a pale photocopy leaves it, except that a pixel ending its run keeps its
// grey (a stroke drawn a pixel wide survives). Stave lines and stems drawn
// 2 pixels wide come out 1 wide: stems, bar lines and the thin strokes of
// clefs and digits broke up, and such pages lost bars and notes.
std::vector<uint8_t> Worn(const std::vector<uint8_t>& grey, int32_t width, int32_t height) {
    std::vector<uint8_t> across = grey, out;
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 1; x + 1 < width; x++) {
            const size_t i = size_t(y) * width + x;
            if (grey[i + 1] < 128) across[i] = std::max(grey[i], grey[i - 1]);
        }
    out = across;
    for (int32_t y = 1; y + 1 < height; y++)
        for (int32_t x = 0; x < width; x++) {
            const size_t i = size_t(y) * width + x;
            if (across[i + width] < 128) out[i] = std::max(across[i], across[i - width]);
        }
    return out;
}

struct LightCopyCase {
    const char* name;
    int lineThickness;  // as drawn
    bool worn, thickened;
};
const LightCopyCase kLightCopyCases[] = {
    {"clean page",                  2, false, false},
    {"clean page, one-pixel lines", 1, false, false},
    {"light copy",                  2, true,  true },
};

TEST(GreyConversion, LightCopyGetsItsStrokesBack) {
    for (const LightCopyCase& c : kLightCopyCases) {
        SCOPED_TRACE(c.name);
        const Page drawn = pagedrawing::PrintedMusicPage(1400, 1800, 3, 2, c.lineThickness);
        std::vector<uint8_t> grey = HardGrey(drawn);
        if (c.worn) grey = Worn(grey, drawn.width, drawn.height);
        GreyImageView view = ViewOf(grey, drawn.width, drawn.height);
        ThresholdMap map;
        std::vector<uint8_t> turned, thickened;
        NormaliseGreyPage(&view, &map, &turned);
        Page bits(view.width, view.height);
        ConvertGreyToBitmap(view, bits.Plane(), &map, false);
        Page converted = bits;
        ASSERT_EQ(c.thickened, ThickenThinStrokes(&view, bits.Plane(), &thickened));
        if (!c.thickened) {
            EXPECT_EQ(grey.data(), view.pixels) << "the page stays as it was";
            continue;
        }
        ConvertGreyToBitmap(view, bits.Plane(), &map, false);
        FinishPageBits(bits.Plane(), 300, PageFinishing{});
        EXPECT_EQ(1, MeasureStrokes(converted.Plane()).lineThickness) << "worn to a pixel";
        EXPECT_EQ(2, MeasureStrokes(bits.Plane()).lineThickness) << "as thick as drawn";
        // The copy does not tell which side was worn: the strokes grow back
        // on the other side, a pixel from where they were drawn.
        auto nearInk = [](const Page& page, int32_t x, int32_t y) {
            for (int32_t dy = -1; dy <= 1; dy++)
                for (int32_t dx = -1; dx <= 1; dx++)
                    if (page.Black(x + dx, y + dy)) return true;
            return false;
        };
        int64_t lost = 0, stray = 0;
        for (int32_t y = 1; y + 1 < drawn.height; y++)
            for (int32_t x = 1; x + 1 < drawn.width; x++) {
                lost += drawn.Black(x, y) && !nearInk(bits, x, y);
                stray += bits.Black(x, y) && !nearInk(drawn, x, y);
            }
        EXPECT_LT(lost, drawn.Ink() / 100) << "of " << drawn.Ink() << " ink pixels";
        EXPECT_LT(stray, drawn.Ink() / 100);
        EXPECT_NEAR(double(bits.Ink()), double(drawn.Ink()), drawn.Ink() / 10.0) << "as much ink as drawn";
    }
}

// Small staves engraved with heavy lines: lines 3 pixels thick 13 apart,
// as heavy for their pitch as a dark copy's, but stems and ties 2 pixels
// across.
Page SmallStavesPage() {
    Page page(1400, 1800);
    for (int32_t top = 150; top + 100 < page.height; top += 150) {
        pagedrawing::DrawStave(page, 80, page.width - 80, top, 13, 3);
        for (int32_t x = 200; x < page.width - 150; x += 60) {
            pagedrawing::DrawHead(page, x, top + 20, 16, 11);
            page.Fill(x + 7, top - 20, x + 8, top + 20);
            page.Fill(x + 6, top + 32, x + 50, top + 33);  // a tie to the next head
        }
    }
    return page;
}

enum class StrokePage { kClean, kDarkCopy, kSmallStaves };
struct TwoLevelStrokeCase {
    const char* name;
    StrokePage page;
    bool thinned;
};
const TwoLevelStrokeCase kTwoLevelStrokeCases[] = {
    {"clean page",                StrokePage::kClean,       false},
    {"dark copy",                 StrokePage::kDarkCopy,    true },
    {"small staves, heavy lines", StrokePage::kSmallStaves, false},
};

TEST(GreyConversion, TwoLevelDarkCopyIsThinnedInPlace) {
    const Page printed = pagedrawing::PrintedMusicPage(1400, 1800, 3, 2, 2);
    for (const TwoLevelStrokeCase& c : kTwoLevelStrokeCases) {
        SCOPED_TRACE(c.name);
        const Page drawn = c.page == StrokePage::kSmallStaves ? SmallStavesPage() : printed;
        Page page = c.page == StrokePage::kDarkCopy ? Thickened(drawn) : drawn;
        EXPECT_EQ(c.thinned, ThinThickBits(page.Plane()));
        int64_t lost = 0, extra = 0;
        for (int32_t y = 0; y < drawn.height; y++)
            for (int32_t x = 0; x < drawn.width; x++) {
                lost += drawn.Black(x, y) && !page.Black(x, y);
                extra += page.Black(x, y) && !drawn.Black(x, y);
            }
        if (!c.thinned) {
            EXPECT_EQ(0, lost + extra) << "the page stays as it was";
            continue;
        }
        EXPECT_LT(lost, drawn.Ink() / 100) << "of " << drawn.Ink() << " ink pixels";
        EXPECT_LT(extra, drawn.Ink() / 50) << "the strokes are as thin as drawn";
    }
}

struct LowResolutionCase {
    const char* name;
    int dpi;  // 0: not known
    bool resampled;
};
const LowResolutionCase kLowResolutionCases[] = {
    {"150 dpi",            150, true },
    {"200 dpi",            200, true },
    {"300 dpi",            300, false},
    {"resolution unknown", 0,   false},
};

TEST(GreyConversion, PageScannedBelow300DpiIsReadAt300Dpi) {
    const Page drawn = pagedrawing::PrintedMusicPage(1200, 1500, 2, 2, 2);
    for (const LowResolutionCase& c : kLowResolutionCases) {
        SCOPED_TRACE(c.name);
        int32_t width = 0, height = 0;
        std::vector<uint8_t> grey = ScannedAt(drawn, c.dpi > 0 ? c.dpi : 150, &width, &height);
        GreyImageView view = ViewOf(grey, width, height);
        view.resolution = c.dpi;
        std::vector<uint8_t> resampled, turned;
        EXPECT_EQ(c.resampled, ResampleToReadingResolution(&view, &resampled));
        if (!c.resampled) {
            EXPECT_EQ(grey.data(), view.pixels) << "the page stays as it was";
            EXPECT_EQ(c.dpi, view.resolution);
            continue;
        }
        EXPECT_EQ(300, view.resolution);
        EXPECT_NEAR(drawn.width, view.width, 1);
        EXPECT_NEAR(drawn.height, view.height, 1);
        ThresholdMap map;
        NormaliseGreyPage(&view, &map, &turned);
        Page out(view.width, view.height);
        ConvertGreyToBitmap(view, out.Plane(), &map, false);
        const StrokeMeasure m = MeasureStrokes(out.Plane());
        EXPECT_EQ(20, m.linePitch) << "stave lines as far apart as drawn";
        Page same(drawn.width, drawn.height);
        for (int32_t y = 0; y < std::min(out.height, drawn.height); y++)
            for (int32_t x = 0; x < std::min(out.width, drawn.width); x++)
                if (out.Black(x, y)) same.Set(x, y);
        const pagedrawing::Differences d = pagedrawing::CompareWithDrawn(drawn, same);
        EXPECT_LT(d.lostInk, drawn.Ink() / 20) << "of " << drawn.Ink() << " ink pixels";
        EXPECT_LT(d.blotches, drawn.Ink() / 100);
    }
}

// The conversion takes the cells' edge measures that NormaliseGreyPage left
// in the map instead of tallying them again; what it writes must be what a
// map built from nothing gives, and a view other than the one measured (a
// page levelled, thinned or thickened since) must be measured afresh.
struct MeasureReuseCase {
    const char* name;
    int32_t width, height;
    int paper, ink;
    bool sideways, dust;
};
const MeasureReuseCase kMeasureReuseCases[] = {
    {"uneven upright page",        1200, 1600, 150, 40,  false, false},
    {"wide page, not square grid", 1700, 900,  235, 30,  false, false},
    {"dark page, inverted",        1000, 1300, 20,  230, false, false},
    {"page on its side, turned",   1002, 1400, 235, 30,  true,  false},
    {"dusty page",                 1100, 1500, 200, 60,  false, true },
};

TEST(GreyConversion, ConversionAfterNormalisingEqualsAFreshBuild) {
    for (const MeasureReuseCase& c : kMeasureReuseCases) {
        SCOPED_TRACE(c.name);
        Page drawn = MusicPage(c.width, c.height);
        if (c.sideways) {
            Page side(drawn.height, drawn.width);
            for (int32_t y = 0; y < drawn.height; y++)
                for (int32_t x = 0; x < drawn.width; x++)
                    if (drawn.Black(x, y)) side.Set(y, drawn.width - 1 - x);
            drawn = side;
        }
        std::vector<uint8_t> grey = pagedrawing::RenderGrey(drawn, c.ink, c.paper, c.paper);
        if (c.dust) Sprinkle(grey, 20);
        GreyImageView view = ViewOf(grey, drawn.width, drawn.height);
        ThresholdMap map;
        std::vector<uint8_t> turned;
        NormaliseGreyPage(&view, &map, &turned);

        auto convert = [](const GreyImageView& v, ThresholdMap* m) {
            Page out(v.width, v.height);
            ConvertGreyToBitmap(v, out.Plane(), m, false);
            return out;
        };
        auto expectSame = [](const Page& a, const ThresholdMap& ma, const Page& b, const ThresholdMap& mb) {
            ASSERT_EQ(ma.columns, mb.columns);
            ASSERT_EQ(ma.rows, mb.rows);
            for (int cell = 0; cell < ma.columns * ma.rows; cell++) {
                const int i = (cell / ma.rows) * kThresholdGridMax + cell % ma.rows;
                ASSERT_EQ(mb.cells[i], ma.cells[i]) << "cell " << cell / ma.rows << ", " << cell % ma.rows;
            }
            ASSERT_EQ(a.Ink(), b.Ink());
            for (int32_t y = 0; y < a.height; y++)
                for (int32_t x = 0; x < a.width; x++)
                    ASSERT_EQ(b.Black(x, y), a.Black(x, y)) << x << ", " << y;
        };
        ThresholdMap normalised = map;
        ThresholdMap fresh;
        const Page reused = convert(view, &map);
        const Page built = convert(view, &fresh);
        expectSame(reused, map, built, fresh);

        // A changed page (blurred into a new buffer, as levelling and
        // thinning leave it) converted with the map NormaliseGreyPage left.
        std::vector<uint8_t> changed(size_t(view.width) * size_t(view.height));
        for (int32_t y = 0; y < view.height; y++)
            std::copy_n(view.pixels + int64_t(y) * view.stride, view.width,
                        changed.begin() + int64_t(y) * view.width);
        changed = Blurred(Blurred(changed, view.width, view.height), view.width, view.height);
        const GreyImageView changedView = ViewOf(changed, view.width, view.height);
        ThresholdMap freshChanged;
        const Page again = convert(changedView, &normalised);
        const Page againBuilt = convert(changedView, &freshChanged);
        expectSame(again, normalised, againBuilt, freshChanged);
    }
}

}  // namespace greythreshold_test
