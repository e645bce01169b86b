// The stave width trend: steady widening or narrowing down the page, with
// shifts of at least a quarter of the space; and spaces taken from the stave
// nearest to a point.
#include <gtest/gtest.h>

#include <vector>

#include "engine/symbols/stavemodel.h"
#include "engine/symbols/stavewidth.h"
#include "testpage.h"

namespace {

// Columns of a stave; `end` is one past the last, as in the stave record.
struct Extent {
    int32_t first, end;
};

class StaveWidthTest : public enginetest::EngineCoreTest {
protected:
    void TearDown() override {
        engine::ReleaseStaveModel();
        EngineCoreTest::TearDown();
    }
    // Staves 100 rows apart with the given extents and spaces (pixels).
    static void MakeStaves(const std::vector<Extent>& extents, int32_t spacePixels = 16) {
        // A test may call this once for each case, so the staves of the case before have to go
        // first.
        engine::ReleaseStaveModel();
        for (size_t s = 0; s < extents.size(); s++) {
            engine::StaveModelRecord* r = engine::PrepareStaveRecord(int32_t(s), 5, 1000);
            // The lines are filled over all 1000 columns whatever the extent, so only firstColumn
            // and endColumn differ from stave to stave.
            for (int32_t k = 0; k < 5; k++)
                for (int32_t x = 0; x < 1000; x++)
                    r->lineRows[k][x] = (100 + 100 * int32_t(s) + k * spacePixels) * 1024;
            r->firstColumn = extents[s].first;
            r->endColumn = extents[s].end;
            r->space = spacePixels * 1024;
            r->system = int32_t(s);
        }
        engine::StaveCount = int32_t(extents.size());
        engine::DominantSpace = spacePixels * 1024;
    }
};

// A quarter of the 16-pixel space is 4. Moving from {100, 900} to {99, 904} shifts the ends by 1
// and 4, which is enough; shifts of 3 at both ends are not. From {95, 905} to {95, 910} the left
// end stands still, and the trend is lost. Without a trend the extent reported is the first
// stave's, even where a later one is wider.
TEST_F(StaveWidthTest, TrendAndWidestExtent) {
    struct Case {
        const char* name;
        std::vector<Extent> staves;
        int32_t trend;
        Extent widest;
    };
    const Case kCases[] = {
        {"no stave",                     {},                                 0,  {0, 0}    },
        {"one stave",                    {{100, 900}},                       0,  {100, 900}},
        {"5 px wider each, m = 4",       {{100, 900}, {95, 905}, {90, 910}}, 1,  {90, 910} },
        {"5 px narrower each",           {{90, 910}, {95, 905}, {100, 900}}, -1, {90, 910} },
        {"shifts under a quarter space", {{100, 900}, {97, 903}, {94, 906}}, 0,  {100, 900}},
        {"one end enough",               {{100, 900}, {99, 904}},            1,  {99, 904} },
        {"widening, then not",           {{100, 900}, {95, 905}, {95, 910}}, 0,  {100, 900}},
        {"moved right, not wider",       {{100, 900}, {110, 910}},           0,  {100, 900}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        MakeStaves(c.staves);
        engine::MeasureStaveWidthTrend();
        EXPECT_EQ(c.trend, engine::StaveWidthTrend.trend);
        EXPECT_EQ(c.widest.first, engine::StaveWidthTrend.widestFirstColumn);
        EXPECT_EQ(c.widest.end, engine::StaveWidthTrend.widestEndColumn);
    }
}

TEST_F(StaveWidthTest, LocalSpaceIsTheNearestStaves) {
    MakeStaves(
        {
            {0, 1000},
            {0, 1000}
    },
        16);
    // Only the record's space changes: the lines stay 16 pixels apart and DominantSpace stays 16
    // pixels.
    engine::StaveModel[1].space = 24 * 1024;  // the second stave is printed larger
    EXPECT_EQ(8, engine::SpacePercentToPixelsAt(110, 500, 50));
    // Row 240 is nearest to the second stave, whose middle is 232: half of 24 is 12, where the
    // page's dominant space would give 8.
    EXPECT_EQ(12, engine::SpacePercentToPixelsAt(240, 500, 50));
    EXPECT_EQ(1, engine::SpacePercentToPixelsAt(110, 500, 1));  // never below a pixel
}

}  // namespace
