// The engine's lyrics, dynamics, repeat words and named symbols as text items,
// on a result built with the engine's own builders: staves 0 and 1 form
// system 0, stave 2 system 1.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/assembly/resultbuild.h"
#include "engine/resultfixture.h"
#include "text/engineresults.h"

namespace engineresults_test {

// Owns one full-size short array and one full-size long array, zeroed by the trailing parentheses,
// with a table view over them whose counts start at 0. The arrays must stay declared before `t`:
// members are initialised in declaration order, and `t` takes their raw pointers.
struct Tables {
    std::unique_ptr<ShortTextItem[]> shortItems{new ShortTextItem[kMaxShortTextItems]()};
    std::unique_ptr<TextItem[]> longItems{new TextItem[kMaxTextItems]()};
    TextItemTables t{shortItems.get(), 0, longItems.get(), 0};
};

// One row's expected item. `isLong` says which array must receive it, and so which count must
// become 1.
struct Expected {
    std::wstring text;
    bool isLong;
    int16_t left, top, right, bottom, baseline, style;
    // Zero for dynamics, repeat words and named symbols; the lyric rows expect kTextLyricSyllable
    // here, while the item's own type still stays unread.
    int32_t requested;
};

// Templated on the text capacity so that short and long items go through the same checks.
template <int Chars>
void ExpectItem(const PageTextItem<Chars>& item, const Expected& e) {
    EXPECT_EQ(e.text, std::wstring(item.text));
    EXPECT_EQ(e.left, item.left);
    EXPECT_EQ(e.top, item.top);
    EXPECT_EQ(e.right, item.right);
    EXPECT_EQ(e.bottom, item.bottom);
    EXPECT_EQ(e.baseline, item.baseline);
    EXPECT_EQ(e.style, item.style);
    EXPECT_EQ(e.requested, item.requestedType);
    EXPECT_EQ(kTextUnread, item.type);
    EXPECT_EQ(kTextItemProtected, item.flags);  // recognisers leave these alone
}

// The base fixture is set up before the page is built, and each test then adds its own results to
// those staves.
class EngineResultsTest : public resulttest::ResultFixture {
protected:
    void SetUp() override {
        ResultFixture::SetUp();
        BuildTwoSystemPage();
    }
};

// Each row adds one engine result, converts it with the matching converter into fresh tables, and
// compares the single item that comes out.
TEST_F(EngineResultsTest, EachResultBecomesOneProtectedItem) {
    const int32_t lyricBox[4] = {100, 100, 140, 112};  // left, top, right, bottom
    struct Case {
        const char* name;
        std::function<void()> add;
        std::function<void(TextItemTables*)> convert;
        Expected expected;
    };
    const std::wstring ending3 = std::wstring(1, kRepeatWordMarker) + L"ENDING3";
    const std::wstring coda = std::wstring(1, kRepeatWordMarker) + L"CODA";
    const std::wstring turn = std::wstring(1, kNamedSymbolMarker) + L"TURNINVERTED";
    // The dynamic's box is 60 to 75, 15 high, so a third is 5 and the expected top is 55. Results
    // are added by page-wide stave but converted by system and stave within it: stave 1 is (0, 1)
    // and stave 2 is (1, 0). In the lyric rows left and right match lyricBox, but top and bottom
    // are 97 and 116, not the box's 100 and 112.
    const Case cases[] = {
        {"dynamic 12: fp, top raised a third, baseline at its bottom",
         [] { engine::AddResultDynamic(0, 12, 100, 60, 120, 75); },
         [](TextItemTables* t) { ConvertEngineDynamics(0, 0, t); },
         {L"fp", false, 100, 55, 120, 75, 75, 19, 0}                                },
        {"ending 4: ENDING3 of one bar, baseline at its top",
         [] { engine::AddResultFlowControl(1, 4, 50, 90, 90, 100); },
         [](TextItemTables* t) { ConvertEngineFlowControls(0, 1, t); },
         {ending3, false, 50, 90, 90, 100, 90, 1, 0}                                },
        {"coda: style 16",
         [] { engine::AddResultFlowControl(2, 0, 50, 190, 70, 199); },
         [](TextItemTables* t) { ConvertEngineFlowControls(1, 0, t); },
         {coda, false, 50, 190, 70, 199, 190, 16, 0}                                },
        {"a named symbol's style is the page-wide stave",
         [] { engine::AddResultFloatingSymbol(2, 7, 60, 230, 80, 240); },
         [](TextItemTables* t) { ConvertEngineFloatingSymbols(1, 0, 2, t); },
         {turn, false, 60, 230, 80, 240, 230, 2, 0}                                 },
        {"a syllable of 15 characters is short",
         [&] {
             engine::AddResultLyricLine(0, 12 * 1024, 5, 96, 100, 116, 300);
             engine::AddResultLyricElement(0, 0, 120, 120, "abcdefghijklmno", 0, 120, lyricBox);
         },                                                               [](TextItemTables* t) { ConvertEngineLyrics(0, 0, t); },
         {L"abcdefghijklmno", false, 100, 97, 140, 116, 106, 17, kTextLyricSyllable}},
        {"a syllable of 16 characters is long",
         [&] {
             // The third argument shows up in the style: 0, 2 and 5 in the lyric rows give 16, 18
             // and 17.
             engine::AddResultLyricLine(0, 12 * 1024, 2, 96, 100, 116, 300);
             engine::AddResultLyricElement(0, 0, 120, 120, "abcdefghijklmnop", 0, 120, lyricBox);
         },                                                               [](TextItemTables* t) { ConvertEngineLyrics(0, 0, t); },
         {L"abcdefghijklmnop", true, 100, 97, 140, 116, 106, 18, kTextLyricSyllable}},
        {"a syllable in the Windows code page",
         [&] {
             engine::AddResultLyricLine(0, 12 * 1024, 0, 96, 100, 116, 300);
             // In Windows-1252 the byte 0xFC is U+00FC and 0x80 is the euro sign, U+20AC. Plain
             // widening would get the first right but not the second.
             engine::AddResultLyricElement(0, 0, 120, 120, "G\xFC\x80-", 0, 120, lyricBox);
         },                                                               [](TextItemTables* t) { ConvertEngineLyrics(0, 0, t); },
         {L"G\u00FC\u20AC-", false, 100, 97, 140, 116, 106, 16, kTextLyricSyllable} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is shared between rows, so it is dropped and the page rebuilt; otherwise
        // earlier rows' results could be converted again and break the counts of one.
        engine::ReleaseRecognitionResult();
        BuildTwoSystemPage();
        c.add();
        Tables tables;
        c.convert(&tables.t);
        // Asserted, not just expected, so that item 0 is compared only once it is known to have
        // been written.
        ASSERT_EQ(c.expected.isLong ? 0 : 1, tables.t.shortCount);
        ASSERT_EQ(c.expected.isLong ? 1 : 0, tables.t.longCount);
        if (c.expected.isLong)
            ExpectItem(tables.longItems[0], c.expected);
        else
            ExpectItem(tables.shortItems[0], c.expected);
    }
}

// All three converters write to the same tables, so two zero counts at the end cover every result
// added here. The left edge 40000 is above the 16-bit maximum of 32767 and would wrap to -25536.
TEST_F(EngineResultsTest, UnknownCodesAndBoxesBeyondSixteenBitsMakeNothing) {
    engine::AddResultDynamic(0, 0, 100, 60, 120, 75);
    engine::AddResultDynamic(0, 1, 100, 60, 120, 75);
    engine::AddResultDynamic(0, 19, 100, 60, 120, 75);
    engine::AddResultDynamic(0, 8, 40000, 60, 40020, 75);  // never stored wrapped
    engine::AddResultFlowControl(0, 6, 50, 90, 90, 100);
    engine::AddResultFloatingSymbol(0, 8, 60, 30, 80, 40);
    Tables tables;
    ConvertEngineDynamics(0, 0, &tables.t);
    ConvertEngineFlowControls(0, 0, &tables.t);
    ConvertEngineFloatingSymbols(0, 0, 0, &tables.t);
    EXPECT_EQ(0, tables.t.shortCount);
    EXPECT_EQ(0, tables.t.longCount);
}

TEST_F(EngineResultsTest, FullArraysOverflowIntoLongItemsThenDrop) {
    engine::AddResultDynamic(0, 5, 100, 60, 120, 75);
    engine::AddResultDynamic(0, 9, 130, 60, 150, 75);
    Tables tables;
    // Only the count is raised; the short items themselves stay zeroed, which is enough to make
    // the array count as full.
    tables.t.shortCount = kMaxShortTextItems;
    ConvertEngineDynamics(0, 0, &tables.t);
    EXPECT_EQ(kMaxShortTextItems, tables.t.shortCount);
    ASSERT_EQ(2, tables.t.longCount);
    EXPECT_EQ(std::wstring(L"p"), tables.longItems[0].text);
    EXPECT_EQ(std::wstring(L"ff"), tables.longItems[1].text);

    // The same two dynamics are converted again with a single long slot left, so the count must
    // stop at kMaxTextItems instead of running past the array.
    tables.t.longCount = kMaxTextItems - 1;
    ConvertEngineDynamics(0, 0, &tables.t);  // the first fits, the second is dropped
    EXPECT_EQ(kMaxTextItems, tables.t.longCount);
    EXPECT_EQ(kMaxShortTextItems, tables.t.shortCount);

    // Lyrics pass over the rest of a full line but go on with the next.
    const int32_t box[4] = {100, 100, 140, 112};
    engine::AddResultLyricLine(0, 12 * 1024, 0, 96, 100, 116, 300);
    engine::AddResultLyricElement(0, 0, 120, 120, "la", 0, 120, box);
    Tables lyrics;
    // With both counts at their limits the syllable has no array to go to, and the long count must
    // not move.
    lyrics.t.shortCount = kMaxShortTextItems;
    lyrics.t.longCount = kMaxTextItems;
    ConvertEngineLyrics(0, 0, &lyrics.t);
    EXPECT_EQ(kMaxTextItems, lyrics.t.longCount);
}

}  // namespace engineresults_test
