// Page components: every 8-connected group of ink found whole with its own
// pixels (checked against a plain flood fill), the size and run limits, the
// rows that never seed, the erased page, and the merge of specks into the
// component that encloses them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/pagebitmap.h"
#include "engine/symbols/stavemodel.h"
#include "engine/text/pagecomponents.h"
#include "testpage.h"

namespace {

using enginetest::TestPage;

static const int32_t kSpace = 20 * 1024;  // specks are then at most 2 pixels across

class PageComponentTest : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        savedSpace_ = engine::DominantSpace;
        engine::DominantSpace = kSpace;
    }
    void TearDown() override {
        engine::ReleasePageComponents();
        engine::DominantSpace = savedSpace_;
        EngineCoreTest::TearDown();
    }
    void Find(const TestPage& page, int32_t widthLimit = 5000, int32_t heightLimit = 500,
              int32_t runLimit = 500) {
        page.Load();
        engine::ResetPageComponents();
        engine::FindPageComponents(widthLimit, heightLimit, runLimit);
    }
    static bool PageIsWhite() {
        const engine::PageBitmap& p = engine::CurrentPage();
        for (int64_t i = 0; i < int64_t(p.height) * p.wordsPerRow; i++)
            if (p.rows[i] != 0) return false;
        return true;
    }
    // The components' boxes, as (x0, y0, x1, y1), in list order.
    static std::vector<std::tuple<int, int, int, int>> Boxes() {
        std::vector<std::tuple<int, int, int, int>> boxes;
        for (int32_t i = 0; i < engine::GetPageComponentCount(); i++) {
            engine::ComponentBox b = engine::GetPageComponentBox(i);
            boxes.emplace_back(b.x0, b.y0, b.x1, b.y1);
        }
        return boxes;
    }

private:
    int32_t savedSpace_ = 0;
};

// A component as a set of page pixels (x, y).
using PixelSet = std::set<std::pair<int, int>>;

PixelSet ComponentPixels(const engine::PageComponent& c) {
    PixelSet pixels;
    for (int32_t r = 0; r < c.height; r++)
        for (int32_t x = 0; x < c.width; x++)
            if (engine::ComponentPixel(c, r, x)) pixels.insert({c.left + x, c.top + r});
    return pixels;
}

// The reference: a plain 8-connected flood fill over a copy of the page,
// keeping groups with a pixel on a seed row (1 .. height - 2) and within the
// limits.
std::set<PixelSet> ReferenceComponents(const TestPage& page, int widthLimit, int heightLimit, int runLimit) {
    std::vector<int> label(size_t(page.width) * size_t(page.height), -1);
    std::set<PixelSet> found;
    for (int y = 0; y < page.height; y++)
        for (int x = 0; x < page.width; x++) {
            if (!page.Get(x, y) || label[size_t(y) * size_t(page.width) + size_t(x)] >= 0) continue;
            PixelSet group;
            std::vector<std::pair<int, int>> stack{
                {x, y}
            };
            label[size_t(y) * size_t(page.width) + size_t(x)] = 1;
            while (!stack.empty()) {
                auto [px, py] = stack.back();
                stack.pop_back();
                group.insert({px, py});
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++) {
                        int nx = px + dx, ny = py + dy;
                        if (nx < 0 || ny < 0 || nx >= page.width || ny >= page.height || !page.Get(nx, ny))
                            continue;
                        int& l = label[size_t(ny) * size_t(page.width) + size_t(nx)];
                        if (l >= 0) continue;
                        l = 1;
                        stack.push_back({nx, ny});
                    }
            }
            int x0 = page.width, x1 = 0, y0 = page.height, y1 = 0, runs = 0;
            bool seeded = false;
            for (auto [px, py] : group) {
                x0 = std::min(x0, px), x1 = std::max(x1, px + 1), y0 = std::min(y0, py),
                y1 = std::max(y1, py + 1);
                seeded = seeded || (py >= 1 && py <= page.height - 2);
                if (!group.count({px - 1, py})) runs++;
            }
            if (seeded && x1 - x0 <= widthLimit && y1 - y0 <= heightLimit && runs <= runLimit)
                found.insert(group);
        }
    return found;
}

TEST_F(PageComponentTest, FindsTheSameComponentsAsAPlainFloodFill) {
    struct Case {
        const char* name;
        int width, height, blackPercent;
        uint32_t seed;
        int widthLimit, heightLimit, runLimit;
    };
    static const Case kCases[] = {
        {"sparse, word-wide page",  32,  40, 20, 1, 5000, 500, 500 },
        {"sparse, ragged width",    203, 61, 25, 2, 5000, 500, 500 },
        {"dense, big groups",       150, 50, 38, 3, 5000, 500, 2000},
        {"dense, tight limits",     150, 50, 38, 4, 20,   12,  30  },
        {"one-row runs stay apart", 97,  33, 12, 5, 5000, 500, 500 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TestPage page(c.width, c.height);
        page.FillRandom(c.seed, c.blackPercent);
        std::set<PixelSet> want = ReferenceComponents(page, c.widthLimit, c.heightLimit, c.runLimit);
        Find(page, c.widthLimit, c.heightLimit, c.runLimit);
        std::set<PixelSet> got;
        for (int32_t i = 0; i < engine::GetPageComponentCount(); i++) {
            engine::PageComponent comp = engine::GetPageComponent(i);
            EXPECT_EQ(i, comp.index);
            EXPECT_EQ(engine::kComponentLive, comp.state);
            PixelSet pixels = ComponentPixels(comp);
            // The box is the pixels' box.
            int x0 = comp.left + comp.width, y0 = comp.top + comp.height, x1 = comp.left, y1 = comp.top;
            for (auto [x, y] : pixels)
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1),
                y1 = std::max(y1, y + 1);
            EXPECT_EQ(std::make_tuple(comp.left, comp.top, comp.left + comp.width, comp.top + comp.height),
                      std::make_tuple(x0, y0, x1, y1));
            got.insert(pixels);
        }
        EXPECT_EQ(want.size(), size_t(engine::GetPageComponentCount()));
        EXPECT_TRUE(want == got);
        // Found or dropped, nothing the pass reached is left, and only ink on
        // the first and last rows can have been out of its reach.
        const engine::PageBitmap& p = engine::CurrentPage();
        for (int32_t y = 1; y + 1 < p.height; y++)
            for (int32_t x = 0; x < p.width; x++)
                ASSERT_FALSE((p.rows[y * p.wordsPerRow + x / 32] >> (x % 32)) & 1u);
        engine::ReleasePageComponents();
    }
}

TEST_F(PageComponentTest, LimitsKeepTheExactSizeAndDropOneMore) {
    struct Case {
        const char* name;
        int x0, y0, x1, y1;  // a filled block
        int widthLimit, heightLimit;
        bool kept;
    };
    static const Case kCases[] = {
        {"as wide as the limit", 10, 10, 30, 15, 20,  500, true },
        {"one column wider",     10, 10, 31, 15, 20,  500, false},
        {"as tall as the limit", 10, 5,  15, 25, 500, 20,  true },
        {"one row taller",       10, 5,  15, 26, 500, 20,  false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TestPage page(64, 40);
        page.FillRect(c.x0, c.y0, c.x1, c.y1);
        Find(page, c.widthLimit, c.heightLimit, 500);
        EXPECT_EQ(c.kept ? 1 : 0, engine::GetPageComponentCount());
        EXPECT_TRUE(PageIsWhite());
    }
    // Runs: a comb of teeth joined at the top has one run on the joining row and
    // one per tooth on every row below.
    for (int teeth : {3, 4}) {
        SCOPED_TRACE(std::to_string(teeth) + " teeth");
        TestPage page(64, 40);
        page.FillRect(4, 10, 4 + 4 * teeth, 11);
        for (int t = 0; t < teeth; t++) page.FillRect(4 + 4 * t, 11, 6 + 4 * t, 13);
        Find(page, 5000, 500, 1 + 2 * 3);  // the three-tooth comb has exactly this many runs
        EXPECT_EQ(teeth == 3 ? 1 : 0, engine::GetPageComponentCount());
        EXPECT_TRUE(PageIsWhite());
    }
}

TEST_F(PageComponentTest, EdgeRowsNeverSeedButAreReachedFromInside) {
    TestPage page(80, 20);
    page.FillRect(2, 0, 12, 1);     // only on the first row
    page.FillRect(20, 19, 30, 20);  // only on the last row
    page.FillRect(40, 0, 42, 5);    // from the first row into the page
    page.FillRect(50, 15, 52, 20);  // from inside down to the last row
    page.Set(60, 5);                // two pixels meeting at a corner
    page.Set(61, 6);
    Find(page);
    std::vector<std::tuple<int, int, int, int>> want = {
        {50, 15, 52, 20},
        {60, 5,  62, 7 },
        {40, 0,  42, 5 },
    };
    EXPECT_EQ(want, Boxes());  // bottom to top: the order of the seeds
    const engine::PageBitmap& p = engine::CurrentPage();
    EXPECT_EQ(0x0FFCu, p.rows[0] & 0xFFFu) << "ink only on the first row stays";
}

TEST_F(PageComponentTest, SpecksMergeIntoTheBoxThatEnclosesThem) {
    // A ring with a speck inside, an L with a speck inside its box, and a speck
    // on its own.
    TestPage page(200, 100);
    page.FillRect(10, 10, 60, 12);
    page.FillRect(10, 48, 60, 50);
    page.FillRect(10, 10, 12, 50);
    page.FillRect(58, 10, 60, 50);
    page.FillRect(30, 30, 32, 32);  // inside the ring
    page.FillRect(100, 40, 140, 42);
    page.FillRect(100, 40, 102, 80);
    page.FillRect(130, 60, 132, 62);  // inside the L's box
    page.FillRect(170, 20, 172, 22);  // alone
    Find(page);
    ASSERT_EQ(5, engine::GetPageComponentCount());
    engine::MergeEnclosedComponents(engine::IsSmallOrThinComponent);

    // Sorted by top then left; the enclosing components hold the specks' pixels.
    std::vector<std::tuple<int, int, int, int>> want = {
        {10,  10, 60,  50},
        {100, 40, 140, 80},
    };
    ASSERT_EQ(want, Boxes());
    engine::PageComponent ring = engine::GetPageComponent(0);
    EXPECT_TRUE(engine::ComponentPixel(ring, 30 - 10, 30 - 10));
    EXPECT_TRUE(engine::ComponentPixel(ring, 31 - 10, 31 - 10));
    EXPECT_FALSE(engine::ComponentPixel(ring, 29 - 10, 29 - 10));
    EXPECT_TRUE(engine::ComponentPixel(engine::GetPageComponent(1), 60 - 40, 130 - 100));
}

TEST_F(PageComponentTest, ASpeckOnTheEnclosersTopRowIsRemovedNotMerged) {
    // A cup: a short bar at the top left, a left and a right post, a floor.
    TestPage page(120, 60);
    page.FillRect(10, 10, 30, 12);
    page.FillRect(10, 10, 12, 50);
    page.FillRect(78, 10, 80, 50);
    page.FillRect(10, 48, 80, 50);
    page.FillRect(50, 10, 52, 12);  // inside the cup's box, on its top row
    page.FillRect(50, 30, 52, 32);  // inside, below the corner
    Find(page);
    ASSERT_EQ(3, engine::GetPageComponentCount());
    engine::MergeEnclosedComponents(engine::IsSmallOrThinComponent);
    std::vector<std::tuple<int, int, int, int>> want = {
        {10, 10, 80, 50}
    };
    ASSERT_EQ(want, Boxes());
    engine::PageComponent cup = engine::GetPageComponent(0);
    EXPECT_TRUE(engine::ComponentPixel(cup, 30 - 10, 50 - 10));
    EXPECT_FALSE(engine::ComponentPixel(cup, 10 - 10, 50 - 10)) << "the top-row speck is lost";
}

TEST_F(PageComponentTest, MisuseIsFatalAndReleaseIsIdempotent) {
    TestPage page(40, 20);
    page.FillRect(5, 5, 10, 10);
    page.Load();
    EXPECT_THROW(engine::FindPageComponents(5000, 500, 500), engine::EngineFatalError) << "no reset";
    page.Load();
    engine::ResetPageComponents();
    EXPECT_THROW(engine::FindPageComponents(5000, 500, 2001), engine::EngineFatalError);
    engine::FindPageComponents(5000, 500, 500);
    ASSERT_EQ(1, engine::GetPageComponentCount());
    EXPECT_THROW(engine::GetPageComponent(1), engine::EngineFatalError);
    EXPECT_THROW(engine::GetPageComponentBox(-1), engine::EngineFatalError);
    engine::ResetPageComponents();  // a second pass gives the first one's blocks back
    EXPECT_EQ(0, engine::GetPageComponentCount());
    engine::MergeEnclosedComponents(engine::IsSmallOrThinComponent);  // nothing to merge
    engine::ReleasePageComponents();
    engine::ReleasePageComponents();
    EXPECT_EQ(0, engine::GetPageComponentCount());
}

// A record of no rows or columns is an empty box: nothing reads its pixels,
// and it merges or is merged like any other without a fault.
TEST_F(PageComponentTest, EmptyRecordsAreHarmless) {
    TestPage page(100, 60);
    page.FillRect(10, 10, 60, 50);
    Find(page);
    engine::AddPageComponent(20, 20, 0, 0);
    engine::AddPageComponent(30, 30, 5, 0);
    engine::AddPageComponent(30, 30, 0, 5);
    EXPECT_THROW(engine::AddPageComponent(30, 30, -1, 5), engine::EngineFatalError);
    ASSERT_EQ(4, engine::GetPageComponentCount());
    engine::ComponentBox b = engine::GetPageComponentBox(1);
    EXPECT_EQ(std::make_tuple(20, 20, 20, 20), std::make_tuple(b.x0, b.y0, b.x1, b.y1));
    EXPECT_FALSE(engine::ComponentPixel(engine::GetPageComponent(1), 0, 0));
    engine::MergeEnclosedComponents(engine::IsSmallOrThinComponent);
    std::vector<std::tuple<int, int, int, int>> want = {
        {10, 10, 60, 50}
    };
    EXPECT_EQ(want, Boxes());
}

TEST_F(PageComponentTest, TheListGrowsPastItsFirstThousand) {
    TestPage page(256, 100);
    for (int y = 2; y < 98; y += 3)
        for (int x = 0; x < 256; x += 3) page.Set(x, y);
    Find(page);
    ASSERT_EQ(32 * 86, engine::GetPageComponentCount());
    engine::ComponentBox last = engine::GetPageComponentBox(engine::GetPageComponentCount() - 1);
    EXPECT_EQ(2, last.y0);  // the top row is found last
    EXPECT_EQ(255, last.x0);
}

// The symbol candidates take the pixel buffers over and free the list alone:
// a release afterwards must free none of their buffers (the candidates free
// them, and a second free would hit a freed block). Buffers above the arena's
// largest block come from the heap, where a double free is seen.
TEST_F(PageComponentTest, ReleaseAfterTheBuffersWereTakenOverFreesNone) {
    TestPage page(300, 200);
    page.FillRect(10, 10, 90, 90);
    page.FillRect(150, 20, 250, 120);
    Find(page);
    ASSERT_EQ(2, engine::GetPageComponentCount());
    std::vector<uint32_t*> takenOver;
    for (int32_t i = 0; i < engine::GetPageComponentCount(); i++)
        takenOver.push_back(engine::GetPageComponent(i).pixels);
    ASSERT_FALSE(engine::IsArenaBlock(takenOver[0]));
    engine::GetSharpWorkBuffers();
    engine::FreeComponentArray();
    EXPECT_EQ(0, engine::GetPageComponentCount());
    engine::ReleasePageComponents();
    engine::ReleasePageComponents();
    for (uint32_t* pixels : takenOver) {
        EXPECT_EQ(0xffffffffu, pixels[0]) << "still the candidates' pixels";
        engine::ArenaFree(&pixels);
    }
}

}  // namespace
