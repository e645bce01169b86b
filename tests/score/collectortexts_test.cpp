/*
 * Checks how texts are gathered from a stave: lyrics with their verse numbers, texts attached to a
 * chord or rest, and the strings of a bar. A built stream goes into a stave slot, a reader is
 * placed at a byte offset and run, and it either hands each text to a collector object or fills
 * its own list. What matters most is where each reader stops and which tokens it passes over.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "score/collectors.h"
#include "score/textstrings.h"
#include "scorestaves.h"
#include "streambuilder.h"

namespace collectortexts_test {

using score_test::MainScoreStaves;
using Stream = score_test::StreamBuilder;

const int kStave = 1;

// ---- Lyrics and note-attached texts ----

class ListedLyrics : public CMRWLyricList {
public:
    std::wstring order;
    // ForEachByVerse calls this once per lyric, so the string records both the visiting order and
    // the numbers.
    void OnLyric(const LyricEntry& l) override { order += l.text + L"(" + std::to_wstring(l.verse) + L") "; }
};

TEST(LyricListTest, VersesFollowHeight) {
    ListedLyrics list;
    const int heights[] = {10, 30, 20};
    const wchar_t* texts[] = {L"low", L"top", L"mid"};
    for (int i = 0; i < 3; i++) {
        LyricEntry l;
        l.text = texts[i];
        l.y = heights[i];
        list.Add(l);
    }
    std::vector<int> verses;
    for (const LyricEntry& l : list.Entries()) verses.push_back(l.verse);
    // Entries stay in the order they were added while the numbers go by y, largest first: 30 is
    // verse 0, 20 is verse 1 and 10 is verse 2.
    EXPECT_EQ((std::vector<int>{2, 0, 1}), verses);
    list.ForEachByVerse();
    EXPECT_EQ(L"top(0) mid(1) low(2) ", list.order);
}

class TextLog : public CRelativeTextCollector {
public:
    std::vector<int> subCodes;  // kind kReaderTextGuitarChord logged as -2
    void CollectText(const ReaderText& t) override {
        subCodes.push_back(t.kind == kReaderTextGuitarChord ? -2 : t.subCode);
    }
};

TEST(SpecificTextTest, ReadersCollectOnlyUpToTheNextEvent) {
    MainScoreStaves staves;
    Stream s = Stream()
                   .Chord(5)
                   .PlacedText(kTextLyric, 0, 2, L"la")
                   .PlacedText(kTextExpression, 1, -3, L"p")
                   .PlacedText(kTextLyric, -1, 6, L"lo")
                   .ChordSymbol(0, 0, 0, 0, true, true)
                   .Chord(5)
                   .PlacedText(kTextLyric, 0, 2, L"next")
                   .Bar()
                   .End();
    staves.Set(kStave, s.bytes);

    CMRWLyricList lyrics;
    CMRWReaderLyrics lyricReader(lyrics);
    lyricReader.SetStave(kStave, s.Offset(0));
    // Reading starts at the first chord and ends at the second, so "next" is left out. The
    // expression text in between is passed over.
    lyricReader.Run(1);
    ASSERT_EQ(2, lyrics.Count());
    EXPECT_EQ(L"la", lyrics.Entries().front().text);
    EXPECT_EQ(10, lyrics.Entries().front().y);  // offsets are scaled by 5
    // "la" lies at 2 * 5 = 10 and "lo" at 6 * 5 = 30, so the later lyric takes verse 0 and pushes
    // the first to verse 1.
    EXPECT_EQ(1, lyrics.Entries().front().verse);
    EXPECT_EQ(L"lo", lyrics.Entries().back().text);
    EXPECT_EQ(-5, lyrics.Entries().back().x);
    EXPECT_EQ(0, lyrics.Entries().back().verse);

    // Every text, the chord symbol as a chord name, the diagram not at all.
    TextLog log;
    CMRWReaderRelativeText textReader(log);
    textReader.SetStave(kStave, s.Offset(0));
    textReader.Run(1);
    EXPECT_EQ((std::vector<int>{kTextLyric, kTextExpression, kTextLyric, -2}), log.subCodes);

    // A lyric reader started at a rest stops at a clef as well.
    Stream r = Stream()
                   .Rest(5)
                   .PlacedText(kTextLyric, 0, 2, L"a")
                   .Clef(kClefBass)
                   .PlacedText(kTextLyric, 0, 2, L"b");
    staves.Set(kStave, r.Bar().End().bytes);
    CMRWLyricList few;
    CMRWReaderLyrics restReader(few);
    restReader.SetStave(kStave, 0);
    restReader.Run(1);
    // Only "a" is counted; "b" stands behind the clef, although no chord or rest comes between
    // them.
    EXPECT_EQ(1, few.Count());
}

TEST(StringsTest, TextsWithCharactersUpToTheBarLine) {
    MainScoreStaves staves;
    Stream s = Stream()
                   .PlacedText(kTextExpression, 0, 0, L"mf")
                   .ChordSymbol(15, 15, 1)  // B flat minor
                   .ChordSymbol(0, 0, 0, 0, false, true)
                   .MultiBarRest(3)
                   .Bar()
                   .PlacedText(kTextExpression, 0, 0, L"after")
                   .End();
    staves.Set(kStave, s.bytes);
    CMRWReaderStrings strings;
    strings.SetStave(kStave, 0);
    strings.Begin({});
    strings.Run(0);
    // The symbol with only its diagram shown adds nothing, a multi-bar rest adds its bar count as
    // text, and the text behind the bar line is not reached. The expected chord name comes from
    // ChordSymbolName on the same token, so its spelling is not fixed here.
    EXPECT_EQ((std::vector<std::wstring>{L"mf", ChordSymbolName(s.At(1)), L"3"}), strings.strings);
}

}  // namespace collectortexts_test
