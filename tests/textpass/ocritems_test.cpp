// OCR lines to text items, and the levels and lyric rows they are made with:
// recognised lines built glyph by glyph, far from a stave and in its lyric band.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reading/core/pagereading.h"
#include "reading/core/readingjob.h"
#include "text/ocritems.h"
#include "text/ocrmetrics.h"

namespace ocritems_test {

// Runs hand-built lines of glyphs through the steps that turn OCR output into page text items, and
// checks the style, cluster and level helpers on their own. A LineMaker fills one glyph list and
// one line list; the fixture's Make passes both through GetOcrLineData, MarkLyricRows and
// VoteLineAttributes before MakeOcrTextItems fills the tables of an Items. The early steps write
// their results into the line records, so a test can also read the LineMaker afterwards. The abort
// flag and the service hooks are globals, which the fixture resets around its tests.
const int kDpi = 300;
// Four spaces of 20 pixels, from 400 to 480. A baseline at 540 is thus 60 pixels under the stave,
// and one at 1500 is 1020 pixels under it.
const StaveRecord kStave = [] {
    StaveRecord s{};
    s.left = 100;
    s.right = 2300;
    s.top = 400;
    s.bottom = 480;
    return s;
}();

// Glyphs of one line of text: a character a glyph, 20 pixels apart, a space
// 30; capitals and letters with ascenders 40 pixels high, others 28, all on
// one baseline.
struct LineMaker {
    // The glyphs of all lines in one run. A line owns those from the previous line's end up to its
    // own, so both lists must keep the order in which Add was called.
    std::vector<OcrGlyphRecord> glyphs;
    std::vector<TextLineRecord> lines;

    void Add(const std::u16string& text, int x, int baseline, uint8_t style = 16) {
        bool space = false;
        for (char16_t c : text) {
            if (c == u' ') {
                // A space makes no glyph: it widens the gap before the next one from 4 to 34
                // pixels and leaves a flag for it.
                space = true;
                x += 30;
                continue;
            }
            OcrGlyphRecord g{};
            const bool tall =
                (c >= u'A' && c <= u'Z') || std::u16string(u"bdfhklt").find(c) != std::u16string::npos;
            g.x0 = int16_t(x);
            g.x1 = int16_t(x + 16);
            g.y1 = int16_t(baseline);
            g.y0 = int16_t(baseline - (tall ? 40 : 28));
            // A hyphen is a bar 4 pixels high, clear of the baseline, so neither its top nor its
            // bottom falls on a level that the letters share.
            if (c == u'-') g.y0 = int16_t(baseline - 16), g.y1 = int16_t(baseline - 12);
            g.slots[0].cells[0].code = c;
            g.slots[0].length = 1;
            g.slots[0].style = style;
            g.flagsB = kGlyphValid;
            if (space) g.flagsA |= kGlyphSpaceBefore;
            if (c == 0x1F) g.flagsA |= kGlyphUnitSeparator;
            // Unlike a space, the separator 0x1F makes a glyph of its own, yet the glyph after it
            // is also flagged as following a space.
            space = c == 0x1F;
            glyphs.push_back(g);
            x += 20;
        }
        TextLineRecord line{};
        line.end = int16_t(glyphs.size());
        // Fixed, also for a line that has only glyphs 28 pixels high.
        line.height = 40;
        lines.push_back(line);
    }
};

struct Items {
    std::unique_ptr<ShortTextItem[]> shortItems{new ShortTextItem[kMaxShortTextItems]()};
    std::unique_ptr<TextItem[]> longItems{new TextItem[kMaxTextItems]()};
    // Points into the two arrays above, so it must stay declared after them. Moving an Items
    // leaves the heap blocks where they are, so the pointers still hold in the copy-free return
    // from Make.
    TextItemTables t{shortItems.get(), 0, longItems.get(), 0};
    std::vector<std::wstring> Short() const {
        std::vector<std::wstring> out;
        for (int i = 0; i < t.shortCount; i++) out.push_back(shortItems[size_t(i)].text);
        return out;
    }
    std::vector<std::wstring> Long() const {
        std::vector<std::wstring> out;
        for (int i = 0; i < t.longCount; i++) out.push_back(longItems[size_t(i)].text);
        return out;
    }
};

class OcrItemsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ReadingAbortFlag = 0;
        ReadingStarting = 0;
        AbortPollTick = 0;
        SetReadingServiceHooks({});
        PageReadingSettings = {};
    }
    // The Esc test ends with the flag at 1 and with hooks that go on reporting Esc; left in place
    // they would reach the tests that run later.
    void TearDown() override {
        ReadingAbortFlag = 0;
        SetReadingServiceHooks({});
    }
    // Takes the lines by reference because the steps write levels and flags into them. Items are
    // made last, from what the earlier steps left there. Without a stave the same pointer is
    // passed with a count of 0.
    Items Make(LineMaker& m, bool withStave = true) {
        GetOcrLineData(m.glyphs.data(), m.lines.data(), int(m.lines.size()), kDpi);
        MarkLyricRows(m.glyphs.data(), m.lines.data(), int(m.lines.size()), &kStave, withStave ? 1 : 0, kDpi);
        VoteLineAttributes(m.glyphs.data(), m.lines.data(), int(m.lines.size()));
        Items items;
        MakeOcrTextItems(m.glyphs.data(), m.lines.data(), int(m.lines.size()), &kStave, withStave ? 1 : 0,
                         kDpi, &items.t);
        return items;
    }
};

TEST_F(OcrItemsTest, LinesBecomeOneItemAwayFromStavesAndWordsInTheLyricBand) {
    struct Row {
        const char* name;
        std::u16string text;
        int baseline;  // 540: in the band under the stave; 1500: far from it
        std::vector<std::wstring> shortItems, longItems;
    };
    // The expected table goes with the length of the whole line, not of the word cut from it: the
    // lyric line of 22 characters puts even "a" among the long items, while the 9 characters of
    // "mp cresc." give short items, whole or split. The separator's literal is broken in two
    // because c and d are hex digits and would be taken into the escape.
    const Row rows[] = {
        {"tempo words",            u"Andante con moto", 1500, {},                 {L"Andante con moto"}},
        {"short expression",       u"mp cresc.",        1500, {L"mp cresc."},     {}                   },
        {"expression in the band", u"mp cresc.",        540,  {L"mp", L"cresc."}, {}                   },
        {"lyrics",
         u"Glo-ri-a in ex-cel-sis",                     540,
         {},
         {L"Glo-", L"ri-", L"a", L"in", L"ex-", L"cel-", L"sis"}                                       },
        {"separator",
         u"ab\x1F"
         u"cd",                                         1500,
         {L"ab cd"},
         {}                                                                                            },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LineMaker m;
        m.Add(row.text, 400, row.baseline);
        const Items items = Make(m);
        EXPECT_EQ(items.Short(), row.shortItems);
        EXPECT_EQ(items.Long(), row.longItems);
    }
}

TEST_F(OcrItemsTest, ItemsKeepTheLineFrameAndBox) {
    LineMaker m;
    m.Add(u"Andante", 400, 1500);
    const Items items = Make(m);
    ASSERT_EQ(items.t.shortCount, 1);
    const ShortTextItem& item = items.shortItems[0];
    EXPECT_EQ(item.left, 400);
    // Seven glyphs: the last starts at 400 + 120 and is 16 wide, so the right edge is 536.
    EXPECT_EQ(item.right, 400 + 6 * 20 + 16);
    EXPECT_EQ(item.baseline, 1500);
    // The division is in integers: 400 / 24 gives 16, so the top is 1444.
    EXPECT_EQ(item.top, 1460 - 40 * 10 / 24) << "cap line less a share of the body";
    EXPECT_EQ(item.type, kTextUnread);
    EXPECT_EQ(item.requestedType, 0);
    // The default style that Add gave to each glyph.
    EXPECT_EQ(item.style, 16);
}

// A tuplet number beside a dynamic under a stave: framed by the line's rows
// it stood twice its height and nearer the stave above than its notes, and
// no note took it. Words split off keep the line's rows (lyrics are read by them).
TEST_F(OcrItemsTest, ANumberSplitOffUnderAStaveKeepsItsOwnRows) {
    struct Row {
        const char* name;
        std::u16string text;
        bool ownRows;
    };
    // In "mf 3" the f is 40 pixels high and the digit 28, so the line's top is 500 and the digit's
    // own is 512; only a difference like this lets the test tell the two frames apart. The last
    // row shows that a word merely starting with a digit keeps the line's rows.
    const Row rows[] = {
        {"number beside a dynamic", u"mf 3",   true },
        {"word beside a dynamic",   u"mf dim", false},
        {"number with a letter",    u"mf 3a",  false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LineMaker m;
        m.Add(row.text, 400, 540);
        const Items items = Make(m);
        ASSERT_EQ(items.t.shortCount, 2);
        const ShortTextItem& dynamic = items.shortItems[0];
        const ShortTextItem& word = items.shortItems[1];
        if (row.ownRows) {
            // Again in integers: 280 / 24 gives 11, so the top is 501.
            EXPECT_EQ(word.top, 512 - 28 * 10 / 24) << "the digit's own top less a share of its height";
            EXPECT_EQ(word.bottom, 540);
        } else {
            EXPECT_EQ(word.top, dynamic.top);
            EXPECT_EQ(word.bottom, dynamic.bottom);
        }
        // The baseline is shared in every row, also where the number has its own top and bottom.
        EXPECT_EQ(word.baseline, dynamic.baseline);
    }
}

TEST_F(OcrItemsTest, TheLineStyleMarksOnlyItsFirstItem) {
    LineMaker m;
    m.Add(u"Glo-ri-a in", 400, 540);
    // Flags eight of the ten glyphs, leaving out the two of "in". The vote is taken over the line,
    // so the mark 0x0D is expected once, at the front of the first of four items, and the
    // unflagged word brings no 0x0E.
    for (size_t g = 0; g + 2 < m.glyphs.size(); g++) m.glyphs[g].flagsA |= kGlyphAttributeA;
    const Items items = Make(m);
    ASSERT_EQ(items.Short(), (std::vector<std::wstring>{L"\x0D"
                                                        L"Glo-",
                                                        L"ri-", L"a", L"in"}));
    for (const std::wstring& text : items.Short()) EXPECT_EQ(text.find(L'\x0E'), std::wstring::npos);
}

TEST_F(OcrItemsTest, ThreeSimilarLinesUnderAStaveAreALyricRowTwoAreNot) {
    struct Row {
        const char* name;
        std::vector<int> starts;
        int marked;
    };
    // In the last row the first line starts at 100, exactly the stave's left edge. It does not
    // count towards the row, and the two lines left over are too few.
    const Row rows[] = {
        {"three",                   {400, 900, 1400}, 3},
        {"two",                     {400, 900},       0},
        {"one at the stave's left", {100, 900, 1400}, 0}
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LineMaker m;
        for (int x : row.starts) m.Add(u"la-la", x, 540);
        const Items items = Make(m);
        int marked = 0;
        // Make wrote the flags into the caller's lines, so they are counted here and not in the
        // items.
        for (const TextLineRecord& l : m.lines) marked += (l.flags & kTextLineLyricRow) != 0;
        EXPECT_EQ(marked, row.marked);
        // A marked line hands its request on to every item cut from it; without a lyric row the
        // request stays 0.
        for (int i = 0; i < items.t.shortCount; i++)
            EXPECT_EQ(items.shortItems[size_t(i)].requestedType, row.marked ? kTextLyricSyllable : 0);
    }
}

TEST_F(OcrItemsTest, EscStopsTheRestOfThePage) {
    ReadingServiceHooks hooks;
    hooks.escapeWithFocus = [] { return true; };
    // A clock that stands still at 100, while SetUp has put AbortPollTick back to 0.
    hooks.clockTicks = [] { return int32_t(100); };
    SetReadingServiceHooks(hooks);
    LineMaker m;
    m.Add(u"Largo", 400, 1500);
    m.Add(u"Presto", 400, 1700);
    const Items items = Make(m);
    // Both lines would give an item each; with Esc reported from the start, not even the first one
    // is made.
    EXPECT_EQ(items.t.shortCount + items.t.longCount, 0);
    EXPECT_EQ(ReadingAbortFlag, 1);
}

// Style 17 is on 300 glyphs and style 16 on 50. A count kept in eight bits would wrap from 300 to
// 44, and 16 would win.
TEST(DominantStyleTest, CountsBeyond255DoNotWrap) {
    std::vector<OcrGlyphRecord> glyphs(350);
    for (size_t i = 0; i < glyphs.size(); i++) {
        glyphs[i] = {};
        glyphs[i].flagsB = kGlyphValid;
        glyphs[i].slots[0].style = i < 300 ? 17 : 16;
    }
    EXPECT_EQ(DominantStyle(glyphs.data(), 0, 350), 17);
    // The arguments are a first glyph and a count: this takes the 50 glyphs from index 300 on.
    EXPECT_EQ(DominantStyle(glyphs.data(), 300, 50), 16);
    // Gives the first glyph a style of its own, so that a call with a count of 0 that still looked
    // at it would return 18.
    glyphs[0].slots[0].style = 18;
    EXPECT_EQ(DominantStyle(glyphs.data(), 0, 0), 0) << "nothing counted";
}

TEST(FindValueClustersTest, PicksTheDensestValuesFirst) {
    struct Row {
        const char* name;
        std::vector<int32_t> values;
        int support;
        std::vector<int32_t> centres;
    };
    // In the first row four values lie around 130 and three around 101, so 130 comes first
    // although it is the larger. In the third row each value stands alone, short of the support of
    // 3. The mean of 100 and 101 is 100.5, which gives 101.
    const Row rows[] = {
        {"two levels",      {100, 101, 102, 130, 131, 129, 130}, 3, {130, 101}},
        {"one level",       {100, 101, 102},                     3, {101}     },
        {"too few",         {100, 130},                          3, {}        },
        {"halves round up", {100, 101},                          1, {101}     },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int32_t out[2] = {};
        const int n = FindValueClusters(row.values.data(), int(row.values.size()), 2, out, row.support);
        // Compares only the n centres reported, so unused places in out don't matter.
        EXPECT_EQ(std::vector<int32_t>(out, out + n), row.centres);
    }
}

TEST(OcrLineDataTest, LevelsFromTheGlyphs) {
    LineMaker capitals;
    capitals.Add(u"LARGO", 400, 1500);
    GetOcrLineData(capitals.glyphs.data(), capitals.lines.data(), 1, kDpi);
    EXPECT_EQ(capitals.lines[0].capLine, 1460);
    EXPECT_EQ(capitals.lines[0].xHeightLine, 1460) << "capitals give one top level";
    EXPECT_EQ(capitals.lines[0].baseline, 1500);
    // Five glyphs span 96 pixels, and an inch is 300 at this resolution.
    EXPECT_EQ(capitals.lines[0].slope, 0.0) << "shorter than an inch";
    EXPECT_EQ(capitals.lines[0].originX, 0);

    LineMaker two;
    two.Add(u"Ab", 400, 1500);
    GetOcrLineData(two.glyphs.data(), two.lines.data(), 1, kDpi);
    EXPECT_EQ(two.lines[0].capLine, 1460) << "tops from the second search";
    // Here -1 means that no level was found; baselineOrBottom still gives a usable row, taken from
    // the glyph bottoms.
    EXPECT_EQ(two.lines[0].baseline, -1) << "two bottoms are too few";
    EXPECT_EQ(two.lines[0].baselineOrBottom, 1500);

    LineMaker sloped;
    sloped.Add(u"Allegro ma non troppo", 400, 1500);
    // Lowers the line by a pixel every five glyphs, 3 pixels by the last of its 18. The line runs
    // from 400 to 846, more than an inch, so a slope is measured and originX is the line's left
    // edge instead of 0.
    for (size_t g = 0; g < sloped.glyphs.size(); g++) {
        const int16_t drop = int16_t(g / 5);
        sloped.glyphs[g].y0 = int16_t(sloped.glyphs[g].y0 + drop);
        sloped.glyphs[g].y1 = int16_t(sloped.glyphs[g].y1 + drop);
    }
    GetOcrLineData(sloped.glyphs.data(), sloped.lines.data(), 1, kDpi);
    EXPECT_EQ(sloped.lines[0].originX, 400);
    EXPECT_GT(sloped.lines[0].slope, 0.0) << "the line drops to the right";
}

}  // namespace ocritems_test
