// The text and lyric line lists: item indices, accessors that refuse bad
// lines and items, installation and release, and the deskewed frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "engine/core/fatal.h"
#include "engine/symbols/stavemodel.h"
#include "engine/text/textlines.h"
#include "testpage.h"

namespace {

using engine::EngineFatalError;

// Checks the lists of text and lyric lines through their public accessors, and the mapping between
// page and deskewed coordinates. The fixture loads a blank page for each test and afterwards
// clears the global state the tests change: the installed lines and the page skew. The index
// arithmetic needs neither, so its test runs without the fixture.
class TextLinesTest : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        page_.Load();
    }
    void TearDown() override {
        // Installing over lines that are still listed throws, so lines left behind would break the
        // next test that installs some.
        engine::ReleaseTextLines();
        engine::PageSkew = 0;
        EngineCoreTest::TearDown();
    }
    enginetest::TestPage page_{400, 300};
};

TEST(LineItemIndex, NamesLineTimesAThousandPlusItem) {
    struct Case {
        const char* name;
        int32_t index, line, item;
    };
    const Case kCases[] = {
        {"first item",                 0,    0, 0  },
        {"line 2 item 5",              2005, 2, 5  },
        {"line 1 item 999",            1999, 1, 999},
        {"item 1000 is the next line", 1000, 1, 0  },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const engine::LineItemIndex at = engine::SplitLineItemIndex(c.index);
        EXPECT_EQ(c.line, at.line);
        EXPECT_EQ(c.item, at.item);
        EXPECT_EQ(c.line, engine::LineOfItemIndex(c.index));
        EXPECT_EQ(c.index, engine::MakeLineItemIndex(c.line, c.item));
    }
}

TEST_F(TextLinesTest, InstalledLinesAreCopiedAndReadByIndex) {
    engine::TextLineItem items[3] = {};
    for (int32_t k = 0; k < 3; k++) {
        items[k].box = {10 * k, 50, 10 * k + 8, 60};
        items[k].score = 100 + k;
        std::snprintf(items[k].text, sizeof items[k].text, "w%d", int(k));
    }
    engine::TextLineObject lines[3] = {};
    for (int32_t i = 0; i < 3; i++) lines[i] = {50, 0, 52, 28, 12, 0, 2, i == 1 ? 3 : 1, items};
    engine::InstallLineTable(engine::kLyricItemKind, lines, 3);
    // Changed after the lyric lines went in, so only the text list receives the chord kind.
    lines[0].textKind = engine::kChordTextKind;
    engine::InstallLineTable(engine::kTextItemKind, lines, 1);
    items[2].score = 999;  // the lists hold their own copies

    EXPECT_EQ(3, engine::GetLyricLineCount());
    EXPECT_EQ(1, engine::GetTextLineCount());
    EXPECT_EQ(3, engine::GetLyricLineItemCount(1));
    EXPECT_EQ(102, engine::GetLyricLineItemScore(1002));
    EXPECT_STREQ("w2", engine::GetLyricLineItemText(1002));
    engine::LineItemBox box{};
    engine::GetLyricLineItem(1002, &box);
    EXPECT_EQ(20, box.left);
    // Item 2 spans columns 20 to 28, which puts its centre at 24.
    EXPECT_EQ(24, engine::GetLyricLineItemCentre(1002));
    EXPECT_EQ(engine::kChordTextKind, engine::GetTextLineFlag(0));
    EXPECT_EQ(12 * engine::kTextLineSizeScale, engine::GetTextLineSize(0));
    EXPECT_EQ(28, engine::GetLyricLineEnd(2).x);
    EXPECT_EQ(1, engine::LineItemOf(engine::kLyricItemKind, 1002).inUse);
    // Both lists were filled from the same items, so clearing the text in one must leave "w0" in
    // the other.
    engine::ClearTextLineItemText(0);
    EXPECT_STREQ("", engine::GetTextLineItemText(0));
    EXPECT_STREQ("w0", engine::GetLyricLineItemText(0));

    const int32_t kBad[] = {-1, 2001, 1003, 3000};
    for (int32_t bad : kBad) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(engine::GetLyricLineItemScore(bad), EngineFatalError);
    }
    // The same index is valid among the lyric lines, so this shows that each list checks against
    // its own count.
    EXPECT_THROW(engine::GetTextLineItemScore(1000), EngineFatalError) << "one text line only";
    EXPECT_THROW(engine::GetTextLineItemCount(1), EngineFatalError);
    EXPECT_THROW(engine::LineItemOf(31, 0), EngineFatalError);
    EXPECT_THROW(engine::InstallLineTable(engine::kLyricItemKind, lines, 1), EngineFatalError)
        << "the lines of another page are still there";

    engine::ReleaseTextLines();
    // A second release finds nothing installed and must do no harm.
    engine::ReleaseTextLines();
    EXPECT_EQ(0, engine::GetLyricLineCount());
    EXPECT_THROW(engine::GetLyricLineItemCount(0), EngineFatalError);
}

TEST_F(TextLinesTest, DeskewingWithoutSkewChangesNothingAndUndeskewingStaysOnThePage) {
    const engine::LineItemBox box{30, 40, 90, 55};
    engine::PageSkew = 0;
    const engine::LineItemBox same = engine::DeskewBox(box);
    EXPECT_EQ(0, std::memcmp(&box, &same, sizeof box));
    // A LinePoint lists y before x, so this is row 17, column 250.
    const engine::LinePoint p = engine::UndeskewPoint({17, 250});
    EXPECT_EQ(17, p.y);
    EXPECT_EQ(250, p.x);

    struct Case {
        const char* name;
        int32_t skew;
    };
    const Case kCases[] = {
        {"rising to the right",  20 },
        {"falling to the right", -20},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        engine::PageSkew = c.skew;
        for (int32_t x : {0, 200, 399}) {
            SCOPED_TRACE(x);
            // Row 0 is the top edge, where tilting one way or the other would carry a point above
            // the page; the result must stop at 0. Column 399 is the last of the 400-wide page.
            EXPECT_GE(engine::UndeskewPoint({0, x}).y, 0);
            EXPECT_GE(engine::UndeskewBox({x, 0, x, 3}).top, 0);
            // A point on the page comes back where it was, unless it was clamped.
            const engine::LineItemBox there = engine::DeskewBox({x, 100, x + 1, 110});
            // Top and bottom must move by the same amount, so rows 100 to 110 stay 10 apart.
            EXPECT_EQ(10, there.bottom - there.top) << "the height is kept";
            EXPECT_EQ(100, engine::UndeskewBox(there).top);
        }
    }
}

}  // namespace
