// Measure contents: small scores built here are exported and their part is
// compared with a golden file under tests/export/golden (line ends aside);
// the rules behind them are checked on their own below. Every export is kept
// in the samples folder, where musicxml_dtd_validation checks it against the
// MusicXML 2.0 DTD.
//
// MERROWDALE_UPDATE_GOLDEN=1 rewrites the golden files from the output; read
// the difference before keeping it.
#include "export/musicxmlwriter.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "export/exporttesting.h"

namespace {

using Fields = Tokens::ChordFields;

std::string GoldenPath(const char* name) {
    return std::string(MERROWDALE_EXPORT_GOLDEN) + "\\" + name + ".xml";
}

void ExpectGolden(const char* name, const std::string& part) {
    const char* update = getenv("MERROWDALE_UPDATE_GOLDEN");
    if (update && *update == '1') {
        std::ofstream(GoldenPath(name), std::ios::binary) << part;
        return;
    }
    std::ifstream in(GoldenPath(name), std::ios::binary);
    ASSERT_TRUE(in.good()) << "no golden file " << GoldenPath(name);
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(golden.str(), part) << name;
}

Tokens Treble(int beats = 4) {
    Tokens t;
    t.Clef(1).Key(0).Time(beats, 5);
    return t;
}

}  // namespace

// ---- Golden scores --------------------------------------------------------------

TEST(MusicXmlGolden, AccidentalsAndTiesAcrossTheBarLine) {
    ExportScore score;
    Tokens t = Treble();
    // F#4, F4 (still sharp), F4 tied over the bar line; in bar 2 the tied F4
    // keeps its sharp, the next F4 has none.
    t.Chord(Fields{.heads = {{1, 2}}})
        .Chord(Fields{.heads = {{1}}})
        .Tie()
        .Chord(Fields{.code = 6, .heads = {{1}}});
    t.BarEnd().Chord(Fields{.code = 6, .heads = {{1}}}).Chord(Fields{.code = 6, .heads = {{1}}});
    score.Set(1, t.BarEnd().SystemEnd().End().bytes);
    ExpectGolden("accidentals-and-ties", ExportPartText("golden-accidentals-and-ties"));
}

TEST(MusicXmlGolden, BeamsOfMixedLevels) {
    ExportScore score;
    Tokens t = Treble(2);
    t.Chord(Fields{.code = 4, .beamed = true, .beamStart = true}).Chord(Fields{.code = 4, .beamed = true});
    t.Chord(Fields{.code = 3, .beamed = true, .beamStart = true}).Chord(Fields{.code = 3, .beamed = true});
    t.Chord(Fields{.code = 3, .beamed = true}).Rest(3).BarEnd();
    t.Chord(Fields{.code = 4, .beamed = true, .beamStart = true}).Chord(Fields{.code = 3, .beamed = true});
    t.Chord(Fields{.code = 3, .beamed = true}).Chord(Fields{.code = 5});
    score.Set(1, t.BarEnd().SystemEnd().End().bytes);
    ExpectGolden("beams", ExportPartText("golden-beams"));
}

TEST(MusicXmlGolden, TripletsWithTimeModification) {
    ExportScore score;
    Tokens t = Treble(2);
    t.Tuplet(32, 3, 8).Chord(Fields{.code = 4, .beamed = true, .beamStart = true});
    t.Chord(Fields{.code = 4, .beamed = true})
        .Chord(Fields{.code = 4, .beamed = true})
        .Chord(Fields{.code = 5});
    score.Set(1, t.BarEnd().SystemEnd().End().bytes);
    ExpectGolden("triplets", ExportPartText("golden-triplets"));
}

TEST(MusicXmlGolden, EndingsAndRepeats) {
    ExportScore score;
    Tokens t = Treble();
    t.BarEnd(2).Chord(Fields{.code = 7}).BarEnd();
    t.Ending(1, L"1.").Chord(Fields{.code = 7}).BarEnd(3);
    t.Ending(1, L"2.").Chord(Fields{.code = 7}).BarEnd(7);
    score.Set(1, t.SystemEnd().End().bytes);
    ExpectGolden("endings-and-repeats", ExportPartText("golden-endings-and-repeats"));
}

TEST(MusicXmlGolden, ChordsInTwoVoices) {
    ExportScore score;
    Tokens t = Treble();
    // Voice 1: two half-note chords, stems up; voice 2: quarters, stems down.
    t.Chord(Fields{
        .code = 6, .heads = {{4}, {6}}
    });
    t.Chord(Fields{.voice = 1, .heads = {{0}}, .together = true, .stemDown = true});
    t.Chord(Fields{.voice = 1, .heads = {{-1}}, .stemDown = true});
    t.Chord(Fields{
        .code = 6, .heads = {{2}, {4}}
    });
    t.Chord(Fields{.voice = 1, .heads = {{0}}, .together = true, .stemDown = true});
    t.Chord(Fields{.voice = 1, .heads = {{-2}}, .stemDown = true});
    score.Set(1, t.BarEnd().SystemEnd().End().bytes);
    ExpectGolden("two-voices", ExportPartText("golden-two-voices"));
}

TEST(MusicXmlGolden, LyricsWithHyphens) {
    ExportScore score;
    Tokens t = Treble();
    t.Chord(Fields{}).NoteText(1, L"Hal-").Chord(Fields{}).NoteText(1, L"le-");
    t.Chord(Fields{}).NoteText(1, L"lu-").Chord(Fields{}).NoteText(1, L"jah").BarEnd();
    t.Chord(Fields{.code = 7}).NoteText(1, L"A").NoteText(1, L"Sing", 0, 0x8A);
    score.Set(1, t.BarEnd().SystemEnd().End().bytes);
    ExpectGolden("lyrics", ExportPartText("golden-lyrics"));
}

TEST(MusicXmlGolden, WedgesAndDynamics) {
    ExportScore score;
    Tokens t = Treble();
    t.Chord(Fields{}).NoteText(21, L"p").Hairpin(18).Chord(Fields{}).Chord(Fields{}).Chord(Fields{}).NoteText(
        21, L"sp");
    score.Set(1, t.BarEnd().SystemEnd().End().bytes);
    ExpectGolden("wedges", ExportPartText("golden-wedges"));
}

TEST(MusicXmlGolden, ChordSymbols) {
    ExportScore score;
    Tokens t = Treble();
    t.Chord(Fields{}).ChordSymbol(0, 0).Chord(Fields{}).ChordSymbol(13, 18);
    t.Chord(Fields{}).ChordSymbol(15, 13).Chord(Fields{}).ChordSymbol(0, 0, 6);
    score.Set(1, t.BarEnd().SystemEnd().End().bytes);
    ExpectGolden("chord-symbols", ExportPartText("golden-chord-symbols"));
}

// ---- Bar ends -------------------------------------------------------------------

TEST(MusicXmlBarlines, RepeatsAndEndingsLandOnTheirMeasures) {
    ExportScore score;
    Tokens t = Treble();
    Fields whole{.code = 7};
    t.Chord(whole).BarEnd().Chord(whole).BarEnd().Chord(whole).BarEnd(2);  // a start repeat before bar 4
    t.Ending(2, L"1.").Chord(whole).BarEnd().Chord(whole).BarEnd(3);       // a first ending of two bars
    t.Ending(1, L"2.").Chord(whole).BarEnd(4);                             // a double repeat after bar 6
    t.Chord(whole).BarEnd(7);
    score.Set(1, t.SystemEnd().End().bytes);
    std::string part = ExportPartText("barlines");
    auto measure = [&](int n) {
        return NthBetween(part, "<measure number=\"" + std::to_string(n) + "\">", "</measure>", 0);
    };

    for (int n : {1, 2, 3}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(std::string::npos,
                  measure(n).find("<barline"));  // normal bar lines and the deferred repeat
    }
    // The repeat and the ending start share measure 4's left barline.
    EXPECT_EQ(1, CountOf(measure(4), "<barline"));
    EXPECT_NE(std::string::npos,
              measure(4).find("<barline location=\"left\">\n    <bar-style>heavy-light</bar-style>\n"
                              "    <ending type=\"start\" number=\"1\"/>\n"
                              "    <repeat direction=\"forward\"/>\n   </barline>"));
    EXPECT_EQ(std::string::npos, measure(5).find("location=\"left\""));
    EXPECT_NE(std::string::npos,
              measure(5).find("<barline location=\"right\">\n    <bar-style>light-heavy</bar-style>\n"
                              "    <ending type=\"stop\" number=\"1\"/>\n"
                              "    <repeat direction=\"backward\"/>"));
    EXPECT_NE(std::string::npos, measure(6).find("<ending type=\"start\" number=\"2\"/>"));
    EXPECT_NE(std::string::npos, measure(6).find("<bar-style>heavy-heavy</bar-style>\n"
                                                 "    <ending type=\"discontinue\" number=\"2\"/>\n"
                                                 "    <repeat direction=\"backward\"/>"));
    EXPECT_NE(std::string::npos,
              measure(7).find("<barline location=\"left\">\n    <repeat direction=\"forward\"/>\n"
                              "   </barline>"));
    EXPECT_NE(std::string::npos, measure(7).find("<bar-style>light-heavy</bar-style>"));
    EXPECT_EQ(0, CountOf(measure(7), "<ending"));
}

TEST(MusicXmlBarlines, StartRepeatAtASystemsHeadStartsItsEndingOnce) {
    ExportScore score;
    Tokens t = Treble();
    t.Chord(Fields{.code = 7}).BarEnd().SystemEnd();
    t.BarEnd(2).Ending(1, L"1.").Chord(Fields{.code = 7}).BarEnd(3).SystemEnd().End();
    score.Set(1, t.bytes);
    std::string part = ExportPartText("repeat-at-system-head");
    std::string second = NthBetween(part, "<measure number=\"2\">", "</measure>", 0);
    EXPECT_EQ(1, CountOf(second, "<ending type=\"start\""));
    EXPECT_EQ(1, CountOf(second, "<ending type=\"stop\""));
    EXPECT_EQ(1, CountOf(second, "<repeat direction=\"forward\"/>"));
}

TEST(MusicXmlBarlines, OverrunDropsTheRestOfTheBarAndPaddingCompletesIt) {
    ExportScore score;
    Tokens t = Treble();
    // Half, half, then a quarter that no longer fits: it, the other voice's
    // note after it and the attribute are dropped; the next bar is whole again.
    t.Chord(Fields{.code = 6}).Chord(Fields{.code = 6}).Chord(Fields{.heads = {{9}}});
    t.Chord(Fields{.voice = 1, .heads = {{-3}}, .together = true}).Slur(32).BarEnd();
    t.Chord(Fields{.code = 5, .heads = {{2}}}).BarEnd();
    score.Set(1, t.SystemEnd().End().bytes);
    std::string part = ExportPartText("overrun");
    std::string first = NthBetween(part, "<measure number=\"1\">", "</measure>", 0);
    EXPECT_EQ(2, CountOf(first, "<note>"));
    EXPECT_EQ(std::string::npos, first.find("<voice>2</voice>"));
    EXPECT_EQ(std::string::npos, first.find("<backup>"));
    std::string second = NthBetween(part, "<measure number=\"2\">", "</measure>", 0);
    EXPECT_EQ(std::string::npos, second.find("<slur"));
    // A quarter, then rests for the three missing beats in its voice.
    EXPECT_EQ(3, CountOf(second, "<rest/>"));
    EXPECT_EQ(4, CountOf(second, "<voice>1</voice>"));
}
