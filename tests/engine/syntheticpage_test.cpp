/*
 * Draws one sloping stave with a row of symbols and compares the returned truth with the pixels on
 * the page. Each symbol's box is checked for order, page bounds and ink along its four edges. The
 * page is then drawn again without symbols, so that a stave line's recorded centre can be compared
 * with rows that hold nothing else.
 */
#include "syntheticpage.h"

#include <gtest/gtest.h>

namespace {

using enginetest::SyntheticKind;

// Later detectors are checked against these boxes: each must be tight, with ink
// on all four of its edges.
TEST(SyntheticPage, ObjectBoxesAreTightAroundTheirInk) {
    enginetest::SyntheticPageLayout layout;
    layout.width = 400;
    layout.height = 200;
    layout.staves.push_back({5, 50, 16, 2, 10, 390, 1.0, 0, {}});
    struct Case {
        const char* name;
        enginetest::SyntheticSymbol symbol;
    };
    // Omitted lengths are 0 and take the defaults. The rising beam starts at row 6 and climbs 8
    // rows to row -2, so its box also tests the cut at the page's top.
    const Case kCases[] = {
        {"filled head",  {SyntheticKind::FilledHead, 0, 40, 3}    },
        {"hollow head",  {SyntheticKind::HollowHead, 0, 80, -1}   },
        {"stem",         {SyntheticKind::Stem, 0, 120, 2}         },
        {"bar line",     {SyntheticKind::BarLine, 0, 160}         },
        {"ledger line",  {SyntheticKind::LedgerLine, 0, 200, 12}  },
        {"rising beam",  {SyntheticKind::Beam, 0, 240, -6, 60, -8}},
        {"falling beam", {SyntheticKind::Beam, 0, 320, 14, 50, 9} },
    };
    for (const Case& c : kCases) layout.symbols.push_back(c.symbol);
    enginetest::TestPage page(1, 1);
    enginetest::SyntheticTruth truth = enginetest::DrawSyntheticPage(layout, &page);
    ASSERT_EQ(std::size(kCases), truth.objects.size());
    for (size_t i = 0; i < truth.objects.size(); i++) {
        SCOPED_TRACE(kCases[i].name);
        const enginetest::SyntheticBox& b = truth.objects[i];
        EXPECT_EQ(kCases[i].symbol.kind, b.kind);
        // Must stop the test on failure: Get doesn't check its bounds, and the scans below would
        // read outside the page.
        ASSERT_TRUE(b.x0 >= 0 && b.x0 < b.x1 && b.x1 <= page.width);
        ASSERT_TRUE(b.y0 >= 0 && b.y0 < b.y1 && b.y1 <= page.height);
        auto rowInk = [&](int y) {
            for (int x = b.x0; x < b.x1; x++)
                if (page.Get(x, y)) return true;
            return false;
        };
        auto columnInk = [&](int x) {
            for (int y = b.y0; y < b.y1; y++)
                if (page.Get(x, y)) return true;
            return false;
        };
        EXPECT_TRUE(rowInk(b.y0) && rowInk(b.y1 - 1)) << "top and bottom rows";
        EXPECT_TRUE(columnInk(b.x0) && columnInk(b.x1 - 1)) << "left and right columns";
    }
    // Without symbols, each line is exactly its drawn run around the centre.
    layout.symbols.clear();
    truth = enginetest::DrawSyntheticPage(layout, &page);
    for (int x = 10; x < 390; x += 37) {
        // A thickness of 2 makes the recorded centre a whole number, top + 1, so the inked rows
        // are centre - 1 and centre.
        int centre = int(truth.lineCentres[0][2][size_t(x)]);
        EXPECT_TRUE(page.Get(x, centre - 1) && page.Get(x, centre)) << "column " << x;
        EXPECT_FALSE(page.Get(x, centre - 2) || page.Get(x, centre + 1)) << "column " << x;
    }
}

}  // namespace
