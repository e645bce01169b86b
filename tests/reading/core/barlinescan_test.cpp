// Bar lines read from the page image: strokes drawn on staves of a 10-pixel
// space, with the engine's bar lines (built with its own result builders)
// where the scan needs their confirmation.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/resultfixture.h"
#include "reading/core/barlinescan.h"
#include "reading/core/readingjob.h"
#include "reading/core/staves.h"
#include "reading/pipeline/pagedrawing.h"

namespace barlinescan_test {

using pagedrawing::Page;
using resulttest::kEndX;
using resulttest::kFirstX;
using resulttest::kSpace;

// Builds a stave record whose bottom follows from the line count: five lines from top 50 end at 50
// + 4 * 10 = 90, six lines from 200 end at 250, and a single line has bottom equal to top, so such
// a record carries no line spacing of its own. The curve points all take the top, which describes
// a level stave.
StaveRecord ReadingStave(int top, int system, int staffInSystem, int kind = kStaveNormal, int lines = 5) {
    StaveRecord s{};
    s.left = kFirstX;
    s.right = kEndX;
    s.top = int16_t(top);
    s.bottom = int16_t(top + (lines - 1) * kSpace);
    s.lineCount = int16_t(lines);
    s.lineThickness = 1;
    s.kind = int16_t(kind);
    s.system = int16_t(system);
    s.staffInSystem = int16_t(staffInSystem);
    s.curveMidX = int16_t((s.left + s.right) / 2);
    s.curveMidY = s.curveRightY = int16_t(top);
    s.gapStartX = s.gapEndX = -1;
    return s;
}

// Strokes as {first column, width}, across the lines of the stave at `top`.
using Strokes = std::vector<std::pair<int, int>>;
// Page::Fill takes inclusive corners, hence the -1: {196, 2} inks columns 196 and 197. Each stroke
// reaches exactly from the top line to the bottom line.
void DrawStrokes(Page& page, int top, int lines, const Strokes& strokes) {
    for (const auto& [x, w] : strokes) page.Fill(x, top, x + w - 1, top + (lines - 1) * kSpace);
}

// Keeps the stave records, the drawn page and the engine result in step. A test that changes one
// of them has to change the others to match, since the scan gets its stave positions from staves_
// and its ink from page_.
class BarlineScanTest : public resulttest::ResultFixture {
protected:
    // GoogleTest calls just the most derived SetUp, so the base one has to be invoked here, before
    // the result is built.
    void SetUp() override {
        ResultFixture::SetUp();
        BuildTwoSystemPage();
        // Indexes 0 and 1 are the two staves of system 0, and index 2 is the single stave of
        // system 1. staffInSystem counts from 1, whereas the engine calls and the scan's staff
        // argument count from 0.
        staves_[0] = ReadingStave(50, 0, 1);
        staves_[1] = ReadingStave(110, 0, 2);
        staves_[2] = ReadingStave(200, 1, 1);
        for (const StaveRecord& s : staves_) pagedrawing::DrawStave(page_, kFirstX, kEndX, s.top, kSpace, 1);
        // The flag is global, so a value left set by another test would make the scans here stop
        // early.
        ReadingAbortFlag = 0;
    }
    // An engine bar line closing the open bar of (system, stave in system) at x.
    static void EngineBarline(int system, int t, int x) {
        // The column carries x both as a page position and as an offset from the left end of the
        // staves.
        engine::BarlineColumn column{engine::kBarSingle, x, x - kFirstX, x - kFirstX, 0};
        engine::AddResultBarline(system, t, column, x - 1, x + 1);
        engine::ReorderLastBarEvents(system, t);
    }
    // Clears the table and the count before each scan, so the returned copy holds the records of
    // this scan alone. It expects the scan to run to its end, which is why the cancel test calls
    // ScanStaveBarlines directly.
    std::vector<SymbolRecord> Scan(int stave, bool engineChecked) {
        symbols_.assign(kSymbolTableRoom, SymbolRecord{});
        count_ = 0;
        EXPECT_TRUE(ScanStaveBarlines(page_.Plane(), staves_, 3, stave, symbols_.data(), &count_,
                                      staves_[stave].staffInSystem - 1, engineChecked));
        return std::vector<SymbolRecord>(symbols_.begin(), symbols_.begin() + count_);
    }

    Page page_{resulttest::kPageWidth, resulttest::kPageHeight};
    StaveRecord staves_[3];
    std::vector<SymbolRecord> symbols_;
    int32_t count_ = 0;
};

TEST_F(BarlineScanTest, EngineBarLinesGetTheirKindFromTheImage) {
    struct Case {
        const char* name;
        int stave;
        Strokes strokes;
        int engineX;  // 0: no engine bar line
        int code;     // 0: nothing recorded
        // Edges expected in the record. For thin-thick, right is one past the last inked column:
        // {201, 5} ends at 205 and gives 206. With a third stroke at 209, right is 209, that
        // stroke's first column.
        int left, right;
    };
    const Case cases[] = {
        {"a plain bar line is the engine's own",    0, {{200, 2}},                     201, 0,  0,   0  },
        {"thin-thick on an engine bar line",        0, {{196, 2}, {201, 5}},           201, 51, 196, 206},
        {"thin-thick without an engine bar line",   0, {{196, 2}, {201, 5}},           0,   0,  0,   0  },
        {"thin-thick at the end of a middle stave", 1, {{370, 2}, {375, 5}},           377, 51, 370, 380},
        {"thin-thick at the end of the last stave", 2, {{370, 2}, {375, 5}},           377, 55, 370, 380},
        {"thin-thick inside the last stave",        2, {{196, 2}, {201, 5}},           201, 51, 196, 206},
        {"two strokes and a third",                 0, {{196, 2}, {201, 5}, {209, 2}}, 203, 52, 196, 209},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh result, or bar lines from earlier cases would still confirm
        // strokes. The open bars are added first because EngineBarline closes one of them.
        engine::ReleaseRecognitionResult();
        engine::InitResultHeader();
        engine::AddResultPage("page.tif");
        for (int t = 0; t < 2; t++) engine::AddResultBar(0, t);
        engine::AddResultBar(1, 0);
        const StaveRecord& s = staves_[c.stave];
        if (c.engineX) EngineBarline(s.system, s.staffInSystem - 1, c.engineX);
        // Strokes accumulate on a page, so it is replaced and all three staves are redrawn for
        // each case.
        page_ = Page(resulttest::kPageWidth, resulttest::kPageHeight);
        for (const StaveRecord& st : staves_)
            pagedrawing::DrawStave(page_, kFirstX, kEndX, st.top, kSpace, 1);
        DrawStrokes(page_, s.top, 5, c.strokes);
        std::vector<SymbolRecord> found = Scan(c.stave, true);
        if (c.code == 0) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        // The size check must be fatal, since found[0] is read next. A failure also ends the whole
        // test, leaving the later cases unrun.
        ASSERT_EQ(1u, found.size());
        EXPECT_EQ(c.code, found[0].code);
        EXPECT_EQ(c.left, found[0].left);
        EXPECT_EQ(c.right, found[0].right);
        EXPECT_EQ(-128, found[0].doubt);
        EXPECT_EQ(7, found[0].weight);
        EXPECT_EQ(100, found[0].confidence);
        EXPECT_EQ(s.staffInSystem - 1, found[0].staff);
    }
}

TEST_F(BarlineScanTest, EveryBarLineOfATablatureStaveIsRecorded) {
    struct Case {
        const char* name;
        Strokes strokes;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {"one thin line",             {{150, 2}},                     {48}    },
        {"a stroke 10f wide is none", {{150, 17}},                    {}      },
        {"two thin lines apart",      {{150, 2}, {250, 2}},           {48, 48}},
        {"thin-thick",                {{150, 2}, {155, 5}},           {51}    },
        {"three strokes",             {{150, 2}, {155, 5}, {163, 2}}, {52}    },
    };
    // Replaces the last stave with a six-line one. The drawing below has to use the same top and
    // line count.
    staves_[2] = ReadingStave(200, 1, 1, kStaveTablature, 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page_ = Page(resulttest::kPageWidth, resulttest::kPageHeight);
        pagedrawing::DrawStave(page_, kFirstX, kEndX, 200, kSpace, 1, 0, 6);
        DrawStrokes(page_, 200, 6, c.strokes);
        std::vector<int> codes;
        for (const SymbolRecord& r : Scan(2, false)) {
            codes.push_back(r.code);
            EXPECT_EQ(4, r.topRow);
            // Rows advance two per stave space from 4 at the top line: six lines make five spaces,
            // so 4 + 10 = 14. A five-line stave ends at 12.
            EXPECT_EQ(14, r.bottomRow);
        }
        EXPECT_EQ(c.codes, codes);
    }
}

TEST_F(BarlineScanTest, CancelStopsTheScan) {
    DrawStrokes(page_, 200, 5,
                {
                    {150, 2}
    });
    ReadingAbortFlag = 1;
    int32_t count = 0;
    std::vector<SymbolRecord> symbols(kSymbolTableRoom);
    EXPECT_FALSE(ScanStaveBarlines(page_.Plane(), staves_, 3, 2, symbols.data(), &count, 0, false));
    EXPECT_EQ(0, count);
    // Reached even when the checks above fail, because they are EXPECT and not ASSERT.
    ReadingAbortFlag = 0;
}

TEST(AppendBarLineSymbol, DoubtRowsAndTheFullTable) {
    StaveRecord one = ReadingStave(100, 0, 1, kStaveSpacingFromOthers, 1);
    StaveRecord five = ReadingStave(100, 0, 1);
    std::vector<SymbolRecord> symbols(kSymbolTableRoom);
    int32_t count = 0;
    ASSERT_TRUE(AppendBarLineSymbol(symbols.data(), &count, 48, 10, 12, 3, 100, -99, 5.0, &five, 0, false));
    // Both calls pass a doubt of -99. The first record keeps it, while this one, made with the
    // last argument true, gets -128 instead.
    ASSERT_TRUE(AppendBarLineSymbol(symbols.data(), &count, 51, 20, 26, 3, 100, -99, 5.0, &one, 0, true));
    EXPECT_EQ(-99, symbols[0].doubt);
    EXPECT_EQ(-128, symbols[1].doubt);
    EXPECT_EQ(12, symbols[0].bottomRow);
    EXPECT_EQ(12, symbols[1].bottomRow);  // borrowed spacing
    EXPECT_EQ(1, symbols[1].lineOnly);
    EXPECT_EQ(10, symbols[1].space);
    EXPECT_EQ(100, symbols[1].staveTopY);
    // Pretends the table is full without filling it. The append must then return false and leave
    // the count as it was.
    count = kMaxPageSymbols;
    EXPECT_FALSE(AppendBarLineSymbol(symbols.data(), &count, 48, 10, 12, 3, 100, -99, 5.0, &five, 0, false));
    EXPECT_EQ(kMaxPageSymbols, count);
}

}  // namespace barlinescan_test
