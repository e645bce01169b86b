// Stave location on pages that hold no music (noise, speckle, stripes, a
// checkerboard, all black): none reports a stave, and the work each causes
// stays within a few times that of a drawn stave page of the same size (the
// runs chained within the page's chaining budget), which is still found whole
// with no column taken for texture. Work is counted in runs chained, pattern
// tries and stave segments, never timed.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/pipeline/stagedrivers.h"
#include "engine/symbols/columnscan.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/stavethickness.h"
#include "enginetesting.h"
#include "noprogress.h"
#include "syntheticpage.h"
#include "testpage.h"

namespace stavework_test {

constexpr int32_t kWidth = 600, kHeight = 840;  // a fifth of A4 at 300 dpi
constexpr int32_t kSearches = 6;                // 5, 6, 4, 3, 2 and 1 lines
// How many times the work of a page of music of its size a page without music
// may cause: the texture pages stay under 3, 6 and 3.2 times; without the
// texture rules noise chains 8 times the runs and speckle compares 8.7 times
// the duplicate hits.
constexpr int64_t kRunsTimes = 4, kTriesTimes = 10, kDuplicateTimes = 4;
// A speckled page, with staves or without, tries at most this many times the
// patterns of the clean stave page (0.13 and 1.7 times); trying specks as
// lines took 5.7 times and lost every stave of the speckled stave page.
constexpr int64_t kSpeckTriesTimes = 2;
constexpr int64_t kSegmentsPerPage = kSearches * (kWidth / 4 + 1);

using PixelRule = std::function<bool(int32_t x, int32_t y, std::mt19937& rng)>;

struct NoMusicCase {
    const char* name;
    PixelRule black;
};

const NoMusicCase kNoMusicCases[] = {
    {"noise 50 %",        [](int32_t,   int32_t,   std::mt19937& rng) { return rng() % 100 < 50; }    },
    {"speckle 5 %",       [](int32_t,   int32_t,   std::mt19937& rng) { return rng() % 100 < 5; }     },
    {"stripes 2 of 12",   [](int32_t,   int32_t y, std::mt19937&) { return y % 12 < 2; }              },
    {"checkerboard of 2", [](int32_t x, int32_t y, std::mt19937&) { return (x / 2 + y / 2) % 2 == 0; }},
    {"all black",         [](int32_t,   int32_t,   std::mt19937&) { return true; }                    },
};

class StaveWorkTest : public enginetesting::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(0, engine::EngineInit());
    }
    int32_t Locate(const enginetest::TestPage& page) {
        page.Load();
        return engine::LocateStaves(NoProgress);
    }
    // Six staves over the page: what their stave location examined.
    engine::StaveSearchWork StavePageWork() {
        enginetest::SyntheticPageLayout layout;
        layout.width = kWidth;
        layout.height = kHeight;
        for (int32_t s = 0; s < 6; s++)
            layout.staves.push_back({5, 60.0 + 130 * s, 16, 2, 40, 560, 0, 0, {}});
        enginetest::TestPage page(1, 1);
        enginetest::DrawSyntheticPage(layout, &page);
        EXPECT_EQ(engine::kStavesLocated, Locate(page));
        EXPECT_EQ(6, engine::StaveCount);
        EXPECT_EQ(0, engine::GetStaveSearchWork().textureColumns);
        EXPECT_LE(engine::GetStaveSearchWork().segments, kSegmentsPerPage);
        const engine::StaveSearchWork work = engine::GetStaveSearchWork();
        engine::EngineRelease();
        EXPECT_EQ(0, engine::EngineInit());
        return work;
    }
    static void ExpectWithinStavePageBounds(const engine::StaveSearchWork& stavePage) {
        const engine::StaveSearchWork& work = engine::GetStaveSearchWork();
        EXPECT_LE(work.runsChained, kRunsTimes * stavePage.runsChained);
        EXPECT_LE(work.runsChained, engine::RunChainingBudget(kWidth, kHeight));
        EXPECT_LE(work.patternTries, kTriesTimes * stavePage.patternTries);
        EXPECT_LE(work.duplicateTests, kDuplicateTimes * stavePage.duplicateTests);
        EXPECT_LE(work.segments, kSegmentsPerPage);
    }
};

TEST_F(StaveWorkTest, PagesWithoutMusicReportNoStaveForAFewTimesAStavePagesWork) {
    const engine::StaveSearchWork stavePage = StavePageWork();
    ASSERT_GT(stavePage.runsChained, 0);
    ASSERT_GT(stavePage.patternTries, 0);
    ASSERT_GT(stavePage.duplicateTests, 0);
    for (const NoMusicCase& c : kNoMusicCases) {
        SCOPED_TRACE(c.name);
        enginetest::TestPage page(kWidth, kHeight);
        std::mt19937 rng(7);
        for (int32_t y = 0; y < kHeight; y++)
            for (int32_t x = 0; x < kWidth; x++) page.Set(x, y, c.black(x, y, rng));
        EXPECT_EQ(engine::kStaveLocationFailed, Locate(page));
        EXPECT_EQ(0, engine::StaveCount);
        ExpectWithinStavePageBounds(stavePage);
        engine::EngineRelease();
        ASSERT_EQ(0, engine::EngineInit());
    }
}

// Specks are never stave lines: the runs that have no black beside them are
// not tried as lines, so a speckled page costs less than the stave page, and
// the staves of a speckled stave page are still found whole.
TEST_F(StaveWorkTest, SpecksAreNotTriedAsLines) {
    const engine::StaveSearchWork stavePage = StavePageWork();
    struct Case {
        const char* name;
        bool staves;
    };
    const Case kCases[] = {
        {"speckle alone",       false},
        {"staves with speckle", true },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        enginetest::SyntheticPageLayout layout;
        layout.width = kWidth;
        layout.height = kHeight;
        for (int32_t s = 0; c.staves && s < 6; s++)
            layout.staves.push_back({5, 60.0 + 130 * s, 16, 2, 40, 560, 0, 0, {}});
        enginetest::TestPage page(1, 1);
        enginetest::DrawSyntheticPage(layout, &page);
        std::mt19937 rng(7);
        for (int32_t y = 0; y < kHeight; y++)
            for (int32_t x = 0; x < kWidth; x++)
                if (rng() % 100 < 5) page.Set(x, y);
        const int32_t result = Locate(page);
        EXPECT_EQ(c.staves ? 6 : 0, engine::StaveCount);
        EXPECT_EQ(c.staves ? engine::kStavesLocated : engine::kStaveLocationFailed, result);
        EXPECT_LE(engine::GetStaveSearchWork().patternTries, kSpeckTriesTimes * stavePage.patternTries);
        engine::EngineRelease();
        ASSERT_EQ(0, engine::EngineInit());
    }
}

// Ruled lines and stripes wider than the texture cases above: the wider
// searches take all but the last line, the pruning drops those, and the last
// one must not be left as a one-line stave. A percussion line alone is one, and
// so is each of lines further apart than its own spacing.
TEST_F(StaveWorkTest, ALoneLineIsAStaveOnlyWithoutAnotherLongLineBesideIt) {
    struct Case {
        const char* name;
        int32_t height;
        std::vector<int32_t> rules;  // rows of 2-row rules across the page, besides the line at 205
        int32_t staves;
    };
    std::vector<int32_t> stripes;
    for (int32_t y = 0; y < 424; y += 12)
        if (y != 204) stripes.push_back(y);
    const Case kCases[] = {
        {"stripes 2 of 12 ending in white", 424, stripes,    0},
        {"the line alone",                  424, {},         1},
        {"a rule 40 rows below",            424, {244},      2},
        {"rules 40 rows above and below",   424, {164, 244}, 3},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        enginetest::SyntheticPageLayout layout;
        layout.width = 1200;
        layout.height = c.height;
        layout.staves.push_back({1, 205, 20, 2, 40, 1160, 0, 0, {}});
        enginetest::TestPage page(1, 1);
        enginetest::DrawSyntheticPage(layout, &page);
        for (int32_t y : c.rules) page.FillRect(40, y, 1160, y + 2);
        int32_t result = Locate(page);
        EXPECT_EQ(c.staves, engine::StaveCount);
        EXPECT_EQ(c.staves ? engine::kStavesLocated : engine::kStaveLocationFailed, result);
        engine::EngineRelease();
        ASSERT_EQ(0, engine::EngineInit());
    }
}

}  // namespace stavework_test
