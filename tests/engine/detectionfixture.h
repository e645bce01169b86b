// detectionfixture.h: pages for the detectors after stave location, with the
// stave model written straight from the drawn geometry (so that a detector's
// test does not depend on the stave finder), and notehead prototypes made from
// the features of drawn heads.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/assembly/pointindex.h"
#include "engine/core/fixedmath.h"
#include "engine/core/pagebitmap.h"
#include "engine/symbols/barlines.h"
#include "engine/symbols/glyphfeatures.h"
#include "engine/symbols/ledgerlines.h"
#include "engine/symbols/noteheads.h"
#include "engine/symbols/prototypes.h"
#include "engine/symbols/stavemodel.h"
#include "syntheticpage.h"

namespace enginetest {

class DetectionTest : public EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        engine::InitMathTables();
        engine::InitFeatureTables();
    }
    void TearDown() override {
        ReleaseAll();
        EngineCoreTest::TearDown();
    }
    void ReleaseAll() {
        engine::ReleaseNoteheadObjects();
        engine::ReleaseBarlineObjects();
        engine::ReleaseLedgerLines();
        engine::ReleasePointIndex();
        engine::ReleaseSymbolPrototypes();
        engine::ReleaseStaveModel();
        engine::ReleaseVerticalRuns();
        engine::ReleasePageBitmap();
        engine::PageSkew = 0;
    }

    // Draws the page, loads it and writes the stave model from the drawn lines:
    // staves listed in `systems` order share a system (system[i] per stave).
    SyntheticTruth Load(const SyntheticPageLayout& layout, const std::vector<int32_t>& systems = {}) {
        ReleaseAll();
        page_ = TestPage(layout.width, layout.height);
        SyntheticTruth truth = DrawSyntheticPage(layout, &page_);
        page_.Load();
        int64_t spaceSum = 0;
        for (size_t s = 0; s < layout.staves.size(); s++) {
            const SyntheticStave& d = layout.staves[s];
            engine::StaveModelRecord* r = engine::PrepareStaveRecord(int32_t(s), d.lines, layout.width);
            for (int k = 0; k < d.lines; k++)
                for (int x = std::max(0, d.x0); x < std::min(layout.width, d.x1); x++)
                    r->lineRows[k][x] =
                        int32_t(std::lround(truth.lineCentres[s][size_t(k)][size_t(x)] * 1024));
            r->firstColumn = std::max(0, d.x0);
            r->endColumn = std::min(layout.width, d.x1);
            r->space = int32_t(std::lround(d.space * 1024));
            r->lineThickness = d.thickness * 1024;
            r->thicknessTolerance = 512;
            r->system = systems.empty() ? int32_t(s) : systems[s];
            spaceSum += r->space;
        }
        engine::StaveCount = int32_t(layout.staves.size());
        engine::DominantSpace = engine::StaveCount ? int32_t(spaceSum / engine::StaveCount) : 0;
        engine::LargestSpace = engine::DominantSpace;
        engine::LineThickness = layout.staves.empty() ? 0 : layout.staves[0].thickness * 1024;
        engine::PageSkew = 0;
        return truth;
    }

    TestPage page_{1, 1};
};

// A prototype of `type` from the features of a box of the page, cut as the
// notehead stage cuts a candidate (its rows around `rowX1024`, its columns
// widened by the type's margin); every feature weighs with `weightCode`.
inline engine::NoteheadPrototype PrototypeFromPage(int32_t type, int32_t x0, int32_t x1, int32_t rowX1024,
                                                   int32_t spaceX1024, int32_t weightCode = 15) {
    const double e = type == 4 ? 0.41 : type == 2 ? 0.66 : 0.62, m = type == 4 ? 0.07 : 0.105;
    const int64_t g = std::llround(double(spaceX1024) * e);
    const int32_t top = int32_t((rowX1024 - g + 512) >> 10);
    const int32_t height = int32_t((rowX1024 + g + 512) >> 10) - top;
    const int32_t left = int32_t(std::lround(x0 - (x1 - x0) * m));
    const int32_t width = int32_t(std::lround(x1 + (x1 - x0) * m)) - left + 1;
    std::vector<uint8_t> glyph(size_t(width) * size_t(height));
    engine::RowBitsToBytes(glyph.data(), top, left, height, width);
    uint8_t features[engine::kGlyphFeatureCount];
    engine::ComputeGlyphFeatures(features, nullptr, nullptr, glyph.data(), width, height);
    engine::NoteheadPrototype p{};
    p.words[0] = type;
    for (int32_t k = 0; k < engine::kGlyphFeatureCount / 2; k++)
        p.words[6 + k] = int32_t(uint32_t(features[2 * k]) | uint32_t(weightCode) << 8 |
                                 uint32_t(features[2 * k + 1]) << 16 | uint32_t(weightCode) << 24);
    return p;
}

}  // namespace enginetest
