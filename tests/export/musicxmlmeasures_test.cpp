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
    BuildGoldenSample(score, "accidentals-and-ties", false);
    ExpectGolden("accidentals-and-ties", ExportPartText("golden-accidentals-and-ties"));
}

TEST(MusicXmlGolden, BeamsOfMixedLevels) {
    ExportScore score;
    BuildGoldenSample(score, "beams", false);
    ExpectGolden("beams", ExportPartText("golden-beams"));
}

TEST(MusicXmlGolden, TripletsWithTimeModification) {
    ExportScore score;
    BuildGoldenSample(score, "triplets", false);
    ExpectGolden("triplets", ExportPartText("golden-triplets"));
}

TEST(MusicXmlGolden, EndingsAndRepeats) {
    ExportScore score;
    BuildGoldenSample(score, "endings-and-repeats", false);
    ExpectGolden("endings-and-repeats", ExportPartText("golden-endings-and-repeats"));
}

TEST(MusicXmlGolden, ChordsInTwoVoices) {
    ExportScore score;
    BuildGoldenSample(score, "two-voices", false);
    ExpectGolden("two-voices", ExportPartText("golden-two-voices"));
}

TEST(MusicXmlGolden, LyricsWithHyphens) {
    ExportScore score;
    BuildGoldenSample(score, "lyrics", false);
    ExpectGolden("lyrics", ExportPartText("golden-lyrics"));
}

TEST(MusicXmlGolden, WedgesAndDynamics) {
    ExportScore score;
    BuildGoldenSample(score, "wedges", false);
    ExpectGolden("wedges", ExportPartText("golden-wedges"));
}

TEST(MusicXmlGolden, ChordSymbols) {
    ExportScore score;
    BuildGoldenSample(score, "chord-symbols", false);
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

// A first bar shorter than its signature on every stave that has notes in it
// is a pick-up: written as long as its notes, so nothing after it moves. Where
// the staves disagree, the shortest decides (a stave read longer has voices
// run one after another); a stave of rests only waits through the pick-up
// unless its rests last longer. A first bar that only looks short (a stave
// that fills the bar, a last rest, an odd sixteenth: a misread) is padded to
// the full bar as every other bar is; but a stave that waits a rest before its
// notes lead in keeps the pick-up against one read full (voices run on).
TEST(MusicXmlBarlines, PickUpBarKeepsTheLengthOfItsNotes) {
    struct Case {
        const char* name;
        std::vector<int> firstBar1;  // duration codes of stave 1's first bar, a rest negative
        std::vector<int> firstBar2;  // the same for stave 2 (empty: a bar without music)
        bool pickup;
        int rests1;  // rests in stave 1's first measure
    };
    const Case cases[] = {
        {"one quarter on both staves",              {5},       {5},       true,  0},
        {"two eighths and a quarter",               {4, 4, 5}, {6},       true,  0},
        {"a rest before the note",                  {-4, 4},   {5},       true,  1},
        {"second stave empty",                      {5},       {},        true,  0},
        {"one stave read longer",                   {5},       {6},       true,  0},
        {"the other stave read longer",             {6},       {5},       true,  1},
        {"a stave of rests only",                   {5},       {-5},      true,  0},
        {"a whole-bar rest on the other stave",     {5},       {-7},      false, 3},
        {"one stave fills the bar",                 {5},       {7},       false, 3},
        {"a stave waits a rest, the other fills",   {5, 5, 6}, {-5, 5},   true,  0},
        {"the stave that waits comes first",        {-5, 5},   {5, 5, 6}, true,  1},
        {"ends in a rest",                          {5, -5},   {6},       false, 3},
        {"the stave ending in a rest comes second", {6},       {5, -5},   false, 2},
        {"three sixteenths",                        {3, 3, 3}, {},        false, 4},
        {"full first bar",                          {6, 6},    {7},       false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportScore score;
        for (int stave = 1; stave <= 2; stave++) {
            Tokens t = Treble();
            for (int code : stave == 1 ? c.firstBar1 : c.firstBar2) {
                if (code < 0)
                    t.Rest(-code);
                else
                    t.Chord(Fields{.code = code});
            }
            t.BarEnd();
            t.Chord(Fields{.code = 7}).BarEnd();
            score.Set(stave, t.SystemEnd().End().bytes);
        }
        std::string xml = ExportSampleText("pickup");
        double firstLengths[3] = {};  // in quarters
        for (int stave = 1; stave <= 2; stave++) {
            std::string open = "<part id=\"P" + std::to_string(stave) + "\">";
            std::string part = xml.substr(xml.find(open));
            std::string first = NthBetween(part, "<measure number=\"1\"", "</measure>", 0);
            EXPECT_EQ(c.pickup, first.find("implicit=\"yes\"") != std::string::npos) << "stave " << stave;
            const int divisions = std::stoi(part.substr(part.find("<divisions>") + 11));
            for (size_t at = first.find("<duration>"); at != std::string::npos;
                 at = first.find("<duration>", at + 1))
                firstLengths[stave] += double(std::stoi(first.substr(at + 10))) / divisions;
            std::string second = NthBetween(part, "<measure number=\"2\">", "</measure>", 0);
            EXPECT_EQ(0, CountOf(second, "<rest/>")) << "stave " << stave;
        }
        // A stave read longer than the pick-up keeps only what fits it, so
        // nothing after it moves on that stave either.
        if (c.pickup) {
            EXPECT_EQ(firstLengths[1], firstLengths[2]);
        }
        std::string part1 = xml.substr(xml.find("<part id=\"P1\">"));
        EXPECT_EQ(c.rests1, CountOf(NthBetween(part1, "<measure number=\"1\"", "</measure>", 0), "<rest/>"));
        if (c.pickup && c.firstBar2.empty()) {
            // The empty stave is filled as long as the pick-up, not a whole bar.
            std::string part2 = xml.substr(xml.find("<part id=\"P2\">"));
            std::string first = NthBetween(part2, "<measure number=\"1\"", "</measure>", 0);
            EXPECT_EQ(1, CountOf(first, "<rest/>"));
            EXPECT_EQ(std::string::npos, first.find("<type>whole</type>"));
        }
    }
}
