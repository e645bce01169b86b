#include "score/transposer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "score/guitargrid.h"
#include "score/score.h"
#include "score/streams.h"
#include "scorestaves.h"
#include "streambuilder.h"
#include "foundation/messages.h"

namespace transposer_test {

using score_test::MainScoreStaves;
using Stream = score_test::StreamBuilder;

const int kStave = 1;

// Spelling indices: 0 C, 3 D, 6 E, 7 F, 8 F#, 10 G, 14 A#, 15 Bb, 16 B.
struct Symbol {
    int root, bass;
};

Symbol SymbolAt(const std::vector<uint8_t>& bytes, int32_t offset) {
    const uint8_t* t = bytes.data() + offset;
    return {ChordSymbolRoot(t, kCurrentScoreFormatVersion), ChordSymbolBass(t, kCurrentScoreFormatVersion)};
}

TEST(TransposerTest, ChordSymbolsAreRespelled) {
    const struct {
        const char* name;
        Symbol from;
        CInterval by;
        Symbol to;
    } cases[] = {
        {"Bbm up a major second is Cm",  {15, 15}, CInterval(1,  0),  {0, 0}  },
        {"G/B up a minor third is Bb/D", {10, 16}, CInterval(2,  -1), {15, 3} },
        {"A# by nothing is Bb",          {14, 14}, CInterval(0,  0),  {15, 15}},
        {"E up a minor second is F",     {6, 6},   CInterval(1,  -1), {7, 7}  },
        {"F# down a major second is E",  {8, 8},   CInterval(-1, 0),  {6, 6}  },
    };
    for (const auto& c : cases) {
        MainScoreStaves staves;
        const int suffix = 9;
        Stream s =
            Stream().Clef(kClefTreble).ChordSymbol(c.from.root, c.from.bass, suffix).Chord(5).Bar().End();
        staves.Set(kStave, s.bytes);
        ASSERT_TRUE(TransposeStave(kStave, c.by)) << c.name;
        std::vector<uint8_t> after = MainScoreStaves::Get(kStave);
        Symbol got = SymbolAt(after, s.Offset(1));
        EXPECT_EQ(c.to.root, got.root) << c.name;
        EXPECT_EQ(c.to.bass, got.bass) << c.name;
        EXPECT_EQ(suffix, ChordSymbolSuffix(after.data() + s.Offset(1), kCurrentScoreFormatVersion))
            << c.name;
        // Nothing but the root and bass bits changed.
        std::vector<uint8_t> restored = after;
        ChordSymbolNameBytes::Root::Set(&restored[s.Offset(1) + 8], c.from.root);
        ChordSymbolNameBytes::Bass::Set(&restored[s.Offset(1) + 8], c.from.bass);
        EXPECT_EQ(s.bytes, restored) << c.name;
    }
}

TEST(TransposerTest, UnpitchedPlacesStayAsTheyAre) {
    const struct {
        const char* name;
        Stream stream;
    } cases[] = {
        {"before the first clef", Stream().ChordSymbol(10,                       10).Clef(kClefTreble).Chord(5).Bar().End()},
        {"a percussion stave",    Stream().Clef(kClefPercussion).ChordSymbol(10, 10).Chord(5).Bar().End()                  },
    };
    for (const auto& c : cases) {
        MainScoreStaves staves;
        staves.Set(kStave, c.stream.bytes);
        EXPECT_TRUE(TransposeStave(kStave, CInterval(1, 0))) << c.name;
        EXPECT_EQ(c.stream.bytes, MainScoreStaves::Get(kStave)) << c.name;
    }
}

// The 24-bit grid word above the two flag bits: base fret, then 3 bits a string.
uint32_t GridBits(int base, const int (&values)[6]) {
    uint32_t w = uint32_t(base);
    for (int i = 0; i < 6; i++) w |= uint32_t(values[i]) << (4 + 3 * i);
    return w;
}

void GridValues(const uint8_t* token, int* base, int (&values)[6]) {
    int at = ChordSymbolFlagsOffset(kCurrentScoreFormatVersion);
    uint32_t w = uint32_t(token[at]) | uint32_t(token[at + 1]) << 8 | uint32_t(token[at + 2]) << 16;
    *base = int(w >> 2) & 15;
    for (int i = 0; i < 6; i++) values[i] = int(w >> (6 + 3 * i)) & 7;
}

TEST(GuitarGridTest, ShapeMeasures) {
    CGuitarGrid g(6);
    const int frets[6] = {-1, 3, 2, 0, 1, 0};  // x32010
    for (int i = 0; i < 6; i++)
        if (frets[i] >= 0) g.PlaceAt(i, frets[i] + kGuitarStringTuning[i]);
    EXPECT_DOUBLE_EQ(74, g.Spread());
    EXPECT_EQ(0, g.InnerGaps());
    EXPECT_EQ(0, g.LowestPosition());
    g.AddToFrets(2);  // open strings stay open
    EXPECT_EQ(0, g.frets[3]);
    g.frets[3] = 2;
    g.frets[5] = 2;
    EXPECT_NEAR(129.6, g.Spread(), 1e-9);  // x54232

    CGuitarGrid high(6);
    high.PlaceAt(0, 3);
    high.PlaceAt(5, 24 + 30);
    EXPECT_EQ(4, high.InnerGaps());
    high.ClipToNeck();  // above pitch 48: silenced, not remembered
    EXPECT_EQ(0, high.played[5]);
    EXPECT_EQ(0, high.removedCount);
    high.PlaceAt(2, 10 + 9);
    high.DropStretch(2);  // fret 9 is out of a hand's reach from fret 2
    EXPECT_EQ(0, high.played[2]);
    ASSERT_EQ(1, high.removedCount);
    EXPECT_EQ(19, high.removed[0]);
}

TEST(GuitarGridTest, DiagramIsRefittedAfterTransposing) {
    MainScoreStaves staves;
    const int x32010[6] = {7, 3, 2, 0, 1, 0};
    Stream s = Stream().Clef(kClefTreble).ChordSymbol(0, 0, 0, GridBits(0, x32010), true, true).Bar().End();
    staves.Set(kStave, s.bytes);
    ASSERT_TRUE(TransposeStave(kStave, CInterval(1, 0)));
    int base = -1, values[6];
    GridValues(MainScoreStaves::Get(kStave).data() + s.Offset(1), &base, values);
    // x54232: no shift across the strings scores better, nothing is out of reach.
    EXPECT_EQ(0, base);
    EXPECT_EQ((std::vector<int>{7, 5, 4, 2, 3, 2}), std::vector<int>(values, values + 6));

    // A shape high on the neck moved down a semitone keeps its form and is
    // written relative to its new base fret.
    const int high[6] = {7, 7, 1, 3, 3, 1};  // base 4: frets 5 7 7 5 on strings 2-5
    Stream h = Stream().Clef(kClefTreble).ChordSymbol(0, 0, 0, GridBits(4, high), false, true).Bar().End();
    staves.Set(kStave, h.bytes);
    ASSERT_TRUE(TransposeStave(kStave, CInterval(-1, 1)));
    GridValues(MainScoreStaves::Get(kStave).data() + h.Offset(1), &base, values);
    EXPECT_EQ(1, base);
    EXPECT_EQ((std::vector<int>{7, 7, 3, 5, 5, 3}), std::vector<int>(values, values + 6));
}

TEST(GuitarGridTest, DiagramWithoutItsGridFlagCannotBeWritten) {
    Stream s = Stream().ChordSymbol(0, 0, 0, 0, true, false);
    CGuitarGrid g(6);
    g.PlaceAt(1, 8);
    EXPECT_THROW(g.WriteToToken(s.bytes.data(), 0, kStave), CNiffWriterError);
    CGuitarGrid five(5);
    EXPECT_THROW(five.ReadFromToken(s.bytes.data()), CNiffWriterError);
}

uint8_t Head(int string, int fret) { return uint8_t(string << 5 | fret); }

TEST(TablatureTest, ChordLosingANoteShortensTheStream) {
    MainScoreStaves staves;
    // Open low E and the D ten frets up on the top string, two semitones up:
    // the best-scoring shape moves the D onto the B string and drops the E.
    // The single note B three frets up becomes the open G string.
    Stream s = Stream()
                   .Clef(kClefTablature)
                   .RawChord(5, {Head(0, 0), Head(5, 10)})
                   .RawChord(5, {Head(1, 3)})
                   .Bar()
                   .PageStart()
                   .RawChord(5, {Head(2, 2)})
                   .End();
    staves.Set(kStave, s.bytes, 6, true);
    ScorePages.pageCount = 2;
    ScorePages.pageStarts[2][kStave] = s.Offset(5);
    ASSERT_TRUE(TransposeStave(kStave, CInterval(1, 0)));

    std::vector<uint8_t> after = MainScoreStaves::Get(kStave);
    ASSERT_EQ(s.bytes.size() - 1, after.size());
    const uint8_t* first = after.data() + s.Offset(1);
    EXPECT_EQ(1, ChordToken::HeadCount::Get(first));
    EXPECT_EQ(Head(4, 17), first[5]);
    EXPECT_EQ(Head(2, 0), after[s.Offset(2) - 1 + 5]);  // the next chord moved down one byte
    EXPECT_EQ(s.Offset(5) - 1, ScorePages.pageStarts[2][kStave]);
    EXPECT_EQ(0, ScorePages.pageStarts[1][kStave]);
}

TEST(TablatureTest, SilentChordIsReadButNotChanged) {
    MainScoreStaves staves;
    Stream s = Stream().Clef(kClefTablature).RawChord(5, {Head(1, 3)}).Bar().End();
    ChordToken::NoteheadStyle::Set(s.bytes.data() + s.Offset(1), 1);
    staves.Set(kStave, s.bytes, 6, true);
    ASSERT_TRUE(TransposeStave(kStave, CInterval(1, 0)));
    EXPECT_EQ(s.bytes, MainScoreStaves::Get(kStave));
}

std::wstring LastBox;
int RecordBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
    LastBox = text;
    return IDOK;
}

TEST(TransposerTest, FailureHalfWayRestoresTheStaveAndTellsTheUser) {
    MainScoreStaves staves;
    Stream s = Stream().Clef(kClefTreble).ChordSymbol(10, 10).Chord(5).ChordSymbol(20, 10).Bar().End();
    staves.Set(kStave, s.bytes);
    Stream other = Stream().Clef(kClefTreble).ChordSymbol(10, 10).Bar().End();
    staves.Set(kStave + 1, other.bytes);

    MessageBoxHandler previous = SetMessageBoxHandler(RecordBox);
    LastBox.clear();
    EXPECT_FALSE(TransposeScoreStaves(CInterval(1, 0)));
    SetMessageBoxHandler(previous);

    // The first chord symbol had been rewritten before the bad one was met.
    EXPECT_EQ(s.bytes, MainScoreStaves::Get(kStave));
    EXPECT_EQ(other.bytes, MainScoreStaves::Get(kStave + 1));  // not reached
    EXPECT_EQ(0u, LastBox.find(L"Sorry, there is a problem transposing the staff."));
    EXPECT_NE(std::wstring::npos, LastBox.find(SupportAddress));

    LastBox.clear();
    staves.Set(kStave, other.bytes);
    EXPECT_TRUE(TransposeScoreStaves(CInterval(1, 0)));
    EXPECT_EQ(13, SymbolAt(MainScoreStaves::Get(kStave + 1), other.Offset(1)).root);  // G up a second: A
    EXPECT_TRUE(LastBox.empty());
}

}  // namespace transposer_test
