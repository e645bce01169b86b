// Page reading's stave passes on the pages LilyPond engraved (tests/fixtures/
// pages, 300 dpi): staves and systems found as drawn, on the page as it is and
// on grey, skewed and turned versions of it; and stave-line removal, which
// must take the drawn lines off and leave the symbols. Native only (libtiff).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/enginetesting.h"
#include "pagedrawing.h"
#include "pageimage.h"
#include "reading/pipeline/greythreshold.h"
#include "reading/pipeline/linesremoval.h"
#include "reading/pipeline/pagelevel.h"
#include "reading/pipeline/pagestaves.h"

namespace renderedpages_test {

const int kDpi = 300;
const double kMostOffRows = 1.5;  // between a profile sample and the drawn line

struct DrawnLine {
    double left, row, right;
};
struct DrawnStave {
    int lines = 0, system = 0;
    std::vector<DrawnLine> drawn;
};

std::vector<DrawnStave> ReadTruth(const std::string& path) {
    std::vector<DrawnStave> staves;
    std::ifstream in(path);
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream row(text);
        std::string kind, word;
        row >> kind;
        if (kind == "stave") {
            DrawnStave s;
            int index = 0;
            row >> index >> word >> s.lines >> word >> s.system;
            staves.push_back(s);
        } else if (kind == "line") {
            size_t stave = 0;
            int line = 0;
            double rightRow = 0;
            DrawnLine l{};
            row >> stave >> line >> l.left >> l.row >> l.right >> rightRow;
            if (stave < staves.size()) staves[stave].drawn.push_back(l);
        }
    }
    return staves;
}

// A page as the passes take it: 1-bit rows padded to whole words.
struct Bits {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;
    BitPlane Plane() { return {bytes.data(), width, height, BitRowBytes(width)}; }
};

Bits Load(const std::string& name) {
    BitPage page;
    std::string error;
    EXPECT_TRUE(ReadPageImage(std::string(MERROWDALE_PAGE_FIXTURES) + "/" + name + ".tif", &page, &error))
        << error;
    return {page.width, page.height, page.bytes};
}

struct Found {
    int result = -1;
    int count = 0;
    std::vector<StaveRecord> staves = std::vector<StaveRecord>(65);
    std::vector<StaveLineProfile> profiles = std::vector<StaveLineProfile>(kMaxPageStaves);
};

Found Locate(Bits& page) {
    Found f;
    StaveSearchPage search;
    search.image = page.Plane();
    search.resolution = kDpi;
    f.result = SearchPageStaves(search, f.staves.data(), kMaxPageStaves, f.profiles.data(), &f.count);
    return f;
}

// Staves, systems and the lines of every stave against the drawing.
void ExpectAsDrawn(const Found& f, const std::vector<DrawnStave>& truth, double rowShift = 0) {
    ASSERT_EQ(kStaveSearchFound, f.result);
    ASSERT_EQ(int(truth.size()), f.count);
    for (int s = 0; s < f.count; s++) {
        SCOPED_TRACE("stave " + std::to_string(s));
        const StaveRecord& got = f.staves[size_t(s)];
        ASSERT_EQ(truth[size_t(s)].lines, got.lineCount);
        EXPECT_EQ(truth[size_t(s)].system, got.system);
        for (int k = 0; k < got.lineCount; k++) {
            const DrawnLine& d = truth[size_t(s)].drawn[size_t(k)];
            for (int j = 64; j < 1024; j += 192) {
                const int32_t x = got.left + int32_t(j * (got.right - got.left) / 1024.0 + 0.5);
                if (x < d.left + 2 || x > d.right - 2) continue;
                const double row = got.top + f.profiles[size_t(s)].samples[k][j] + 0.5;
                EXPECT_NEAR(d.row + rowShift, row, kMostOffRows) << "line " << k << ", x " << x;
            }
        }
    }
}

const char* const kPages[] = {"melody", "piano", "quartet"};

class RenderedReadingPages : public enginetesting::EngineTest {};

TEST_F(RenderedReadingPages, StavesAndSystemsAsDrawn) {
    for (const char* name : kPages) {
        SCOPED_TRACE(name);
        Bits page = Load(name);
        ExpectAsDrawn(Locate(page), ReadTruth(std::string(MERROWDALE_PAGE_FIXTURES) + "/" + name + ".truth"));
    }
}

TEST_F(RenderedReadingPages, GreyVersionThresholdsToTheSameStaves) {
    for (const char* name : kPages) {
        SCOPED_TRACE(name);
        Bits page = Load(name);
        const BitPlane p = page.Plane();
        pagedrawing::Page drawn(page.width, page.height);
        for (int32_t y = 0; y < page.height; y++)
            for (int32_t x = 0; x < page.width; x++) drawn.Set(x, y, p.Black(x, y));
        std::vector<uint8_t> grey = pagedrawing::RenderGrey(drawn, 40, 150, 245);
        GreyImageView view;
        view.width = page.width;
        view.height = page.height;
        view.stride = page.width;
        view.resolution = kDpi;
        view.pixels = grey.data();
        view.size = page.width * page.height;
        ThresholdMap map;
        std::vector<uint8_t> turned;
        ASSERT_EQ(0, NormaliseGreyPage(&view, &map, &turned));
        Bits converted{page.width, page.height, std::vector<uint8_t>(page.bytes.size())};
        ConvertGreyToBitmap(view, converted.Plane(), &map, false);
        pagedrawing::Page got(page.width, page.height);
        got.bits = converted.bytes;
        const pagedrawing::Differences d = pagedrawing::CompareWithDrawn(drawn, got);
        EXPECT_LT(d.lostInk, drawn.Ink() / 200);
        EXPECT_LT(d.blotches, drawn.Ink() / 1000);
        ExpectAsDrawn(Locate(converted),
                      ReadTruth(std::string(MERROWDALE_PAGE_FIXTURES) + "/" + name + ".truth"));
    }
}

TEST_F(RenderedReadingPages, SkewedVersionIsLevelledAndTurnedVersionTurnedBack) {
    const char* name = "piano";
    Bits page = Load(name);
    int32_t w = 0, h = 0;
    RotatedPageSize(page.width, page.height, 1.5, &w, &h);
    Bits skewed{w, h, std::vector<uint8_t>(size_t(BitRowBytes(w)) * h)};
    RotatePageBits(page.Plane(), skewed.Plane(), -1.5);  // lines now fall to the right by 1.5 degrees
    const double angle = MeasurePageAngle(skewed.Plane(), 2, kDpi);
    EXPECT_NEAR(1.5, angle, 0.1);
    EXPECT_FALSE(IsPageOnSide(page.Plane(), 2, kDpi));

    Bits side{page.height, page.width, std::vector<uint8_t>(size_t(BitRowBytes(page.height)) * page.width)};
    TurnBitsOnSide(page.Plane(), side.Plane(), kTurnClockwise);
    EXPECT_TRUE(IsPageOnSide(side.Plane(), 2, kDpi));
    Bits back{page.width, page.height, std::vector<uint8_t>(page.bytes.size())};
    TurnBitsOnSide(side.Plane(), back.Plane(), kTurnAnticlockwise);
    EXPECT_EQ(page.bytes, back.bytes);
}

// The drawn lines' pixels (within a thickness of the drawn row) that survive
// removal, and the other ink that removal took.
// Rows a drawn line of about 3 pixels may cover around its centre row,
// wherever the rasteriser put it.
const int kBandAbove = 2, kBandBelow = 2;
struct RemovalCount {
    int64_t lineInk = 0, lineLeft = 0, symbolInk = 0, symbolLost = 0;
};

RemovalCount RemoveAndCount(Bits& page, const Found& f, const std::vector<DrawnStave>& truth) {
    Bits out = page;
    for (int s = 0; s < f.count; s++) {
        LineRemovalStave stave;
        stave.stave = &f.staves[size_t(s)];
        stave.profile = &f.profiles[size_t(s)];
        stave.spacing = StaveSpacingOf(f.staves.data(), f.count, s, kDpi, 0);
        stave.lineUnit = std::max(1, ((4 * (stave.stave->bottom - stave.stave->top) / 50) + 1) / 2);
        RemovePrintedStaveLines(page.Plane(), out.Plane(), nullptr, stave);
    }
    std::vector<uint8_t> onLine(size_t(page.width) * page.height, 0);
    for (size_t s = 0; s < truth.size(); s++)
        for (const DrawnLine& d : truth[s].drawn)
            for (int32_t x = int32_t(std::ceil(d.left)); x < int32_t(d.right); x++)
                for (int32_t y = int32_t(d.row) - kBandAbove; y <= int32_t(d.row) + kBandBelow; y++)
                    if (y >= 0 && y < page.height) onLine[size_t(y) * page.width + x] = 1;
    RemovalCount c;
    const BitPlane before = page.Plane(), after = out.Plane();
    for (int32_t y = 0; y < page.height; y++)
        for (int32_t x = 0; x < page.width; x++) {
            if (!before.Black(x, y)) continue;
            if (onLine[size_t(y) * page.width + x]) {
                c.lineInk++;
                c.lineLeft += after.Black(x, y);
            } else {
                c.symbolInk++;
                c.symbolLost += !after.Black(x, y);
            }
        }
    return c;
}

TEST_F(RenderedReadingPages, LineRemovalTakesTheLinesAndLeavesTheSymbols) {
    for (const char* name : kPages) {
        SCOPED_TRACE(name);
        Bits page = Load(name);
        const std::vector<DrawnStave> truth =
            ReadTruth(std::string(MERROWDALE_PAGE_FIXTURES) + "/" + name + ".truth");
        Found f = Locate(page);
        ASSERT_EQ(int(truth.size()), f.count);
        RemovalCount c = RemoveAndCount(page, f, truth);
        RecordProperty(std::string(name) + "_line_pixels_left_permille", int(c.lineLeft * 1000 / c.lineInk));
        RecordProperty(std::string(name) + "_symbol_pixels_lost_permille",
                       int(c.symbolLost * 1000 / c.symbolInk));
        EXPECT_LT(c.lineLeft * 100, c.lineInk * 15)
            << c.lineLeft << " of " << c.lineInk << " line pixels left";
        EXPECT_LT(c.symbolLost * 1000, c.symbolInk * 5) << c.symbolLost << " of " << c.symbolInk << " lost";
    }
}

// A generated handwritten page, read as handwriting: its two five-line staves
// are short for their space (25 spaces wide) and are found with their ends,
// whether or not the page carries the handwritten-music flag (which widens
// every stroke first). The ends are the drawn lines' own, to a column or two:
// the recogniser misread a bar of this page with ends 7 columns out.
TEST_F(RenderedReadingPages, HandwrittenPageStavesFoundWithTheirEnds) {
    struct DrawnTop {
        int top, left, right;
    };
    const DrawnTop kTruth[] = {
        {330, 150, 1090},
        {930, 150, 1090}
    };  // pages.truth; space 37.5
    for (bool flagged : {false, true}) {
        SCOPED_TRACE(flagged ? "flagged" : "not flagged");
        BitPage image;
        std::string error;
        ASSERT_TRUE(ReadPageImage(MERROWDALE_HANDWRITING_FIXTURES "/page/page-0.tif", &image, &error))
            << error;
        Bits page{image.width, image.height, image.bytes};
        Found f;
        StaveSearchPage search;
        search.image = page.Plane();
        search.resolution = kDpi;
        search.readingHandwritten = true;
        search.pageHandwritten = flagged;
        f.result = SearchPageStaves(search, f.staves.data(), kMaxPageStaves, f.profiles.data(), &f.count);
        ASSERT_EQ(kStaveSearchFound, f.result);
        ASSERT_EQ(2, f.count);
        for (int s = 0; s < 2; s++) {
            SCOPED_TRACE("stave " + std::to_string(s));
            const StaveRecord& got = f.staves[size_t(s)];
            EXPECT_EQ(5, got.lineCount);
            EXPECT_NEAR(kTruth[s].top, got.top, 3);
            EXPECT_NEAR(kTruth[s].top + 150, got.bottom, 3);
            EXPECT_NEAR(kTruth[s].left, got.left, 2);
            EXPECT_NEAR(kTruth[s].right, got.right, 2);
        }
    }
}

// An engraver's anti-aliased grey page, portrait, its six systems in the upper
// two thirds and white below: preparation leaves it upright, and the same page
// scanned on its side is turned.
TEST(RenderedGreyPages, PortraitPageStaysUprightAndItsSideCopyIsTurned) {
    GreyPage page;
    BitPage bits;
    std::string error;
    ASSERT_TRUE(ReadTwoLevelOrGreyPageImage(MERROWDALE_GREY_FIXTURES "/lilypond-rhythm-500000.tif", &page,
                                            &bits, &error))
        << error;
    ASSERT_EQ(0, bits.width) << "a grey page";
    const int32_t W = page.width, H = page.height;
    std::vector<uint8_t> side(page.pixels.size());  // turned anticlockwise: W rows of H
    for (int32_t y = 0; y < H; y++)
        for (int32_t x = 0; x < W; x++) side[size_t(W - 1 - x) * H + y] = page.pixels[size_t(y) * W + x];
    const struct {
        const char* name;
        std::vector<uint8_t>* pixels;
        int32_t width, height;
        bool turned;
    } cases[] = {
        {"upright",     &page.pixels, W, H, false},
        {"on its side", &side,        H, W, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GreyImageView view{c.width, c.height, c.width, kDpi, c.pixels->data(), c.width * c.height};
        ThresholdMap map;
        std::vector<uint8_t> turned;
        EXPECT_EQ(c.turned, (NormaliseGreyPage(&view, &map, &turned) & kGreyPageTurned) != 0);
        EXPECT_GT(view.height, view.width);
    }
}

// A system of a MuseScore page saved as a 150-dpi JPEG: its stave lines,
// drawn thinner than 2 pixels at 300 dpi, come out of the resampling and
// the threshold 3 thick with edges barely soft, and the rims left on ran
// the two sharps of its key change together (read as a double flat). The
// rims come off.
TEST(RenderedGreyPages, SystemCopiedAt150DpiLosesTheRimsRoundItsStrokes) {
    GreyPage page;
    BitPage bits;
    std::string error;
    ASSERT_TRUE(ReadTwoLevelOrGreyPageImage(MERROWDALE_GREY_FIXTURES "/musescore-keys-jpeg150-system.tif",
                                            &page, &bits, &error))
        << error;
    GreyImageView view{page.width, page.height,        page.width,
                       150,        page.pixels.data(), page.width * page.height};
    std::vector<uint8_t> resampled, turned, thinned;
    ASSERT_TRUE(ResampleToReadingResolution(&view, &resampled));
    ThresholdMap map;
    NormaliseGreyPage(&view, &map, &turned);
    pagedrawing::Page converted(view.width, view.height);
    ConvertGreyToBitmap(view, converted.Plane(), &map, false);
    ASSERT_EQ(3, MeasureStrokes(converted.Plane()).lineThickness) << "the rims taken for ink";
    ASSERT_FALSE(ThinThickStrokes(&view, converted.Plane(), &thinned));
    pagedrawing::Page trimmed = converted;
    ASSERT_TRUE(TrimBlurredStrokes(view, trimmed.Plane()));
    // The rims are a tenth of the ink; the strokes inside them stay.
    EXPECT_LT(trimmed.Ink() * 100, converted.Ink() * 95) << trimmed.Ink() << " of " << converted.Ink();
    EXPECT_GT(trimmed.Ink() * 100, converted.Ink() * 80) << trimmed.Ink() << " of " << converted.Ink();
}

}  // namespace renderedpages_test
