#include "engine/core/resulttext.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/resultread.h"
#include "resultfixture.h"

namespace {

using engine::RecognitionResult;
using resulttest::ResultFixture;

class ResultText : public ResultFixture {
protected:
    // A result holding something of every kind the text states.
    void BuildRichResult() {
        BuildTwoSystemPage();
        engine::AddResultBar(0, 0);
        engine::AppendBarEvent(0, 0, ClefEvent(40));
        engine::AppendBarEvent(0, 0, KeyEvent(-3, 50));
        engine::AppendBarEvent(0, 0, TimeEvent(6, 8, 60));
        engine::ChordRecord c = Chord(16, 100, 104);
        c.noteCount = 2;
        c.notes[1].p = 24;
        c.notes[1].accid = engine::kAccidNaturalFlat;
        c.notes[1].accid_dc = 12;
        c.staccato = 1;
        c.tuplettransform = engine::PackSignedFraction(2, 3);
        c.beam.id = 4;
        engine::AppendChordEvent(engine::LastResultBar(0, 0), c, 0);
        engine::ChordRecord rest = Chord(0, 150, 160, 0);
        rest.notes[0].shape = engine::kShapeQuaverRest;
        engine::AppendChordEvent(engine::LastResultBar(0, 0), rest, 0);
        CloseBar(0, 200, engine::kBarRightRepeat);
        engine::AddResultBar(0, 0);
        engine::AppendChordEvent(engine::LastResultBar(0, 0), Chord(8, 250, 252), 0);
        engine::CloseWithInventedBarline(0, 0);
        engine::ReorderLastBarEvents(0, 0);
        engine::AddResultSlur(0, 30, 60, 100, 62, 250);
        engine::AddResultLyricLine(1, 12 * 1024, 4, 160, 20, 170, 300);
        const int32_t box[4] = {160, 40, 170, 60};
        engine::AddResultLyricElement(1, 0, 40, 60, "la", 1, 50, box);
        engine::AddResultText(2, 20 * 1024, 5, 2, "say \"ah\"", 190, 30, 198, 90);
        engine::AddResultDynamic(2, 9, 40, 245, 60, 255);
        engine::AddResultFlowControl(2, 1, 70, 185, 80, 195);
        engine::AddResultFloatingSymbol(1, 3, 90, 100, 100, 108);
    }
    static void Replace(std::string& text, const std::string& from, const std::string& to) {
        size_t at = text.find(from);
        ASSERT_NE(std::string::npos, at) << from;
        text.replace(at, from.size(), to);
    }
};

TEST_F(ResultText, WritingReadingAndWritingAgainGivesTheSameText) {
    BuildRichResult();
    const std::string written = engine::WriteResultText();
    ASSERT_EQ(nullptr, engine::ReadResultText(written));
    EXPECT_EQ(written, engine::WriteResultText());

    EXPECT_STREQ("dummy title with \"quote\" for test", RecognitionResult.title);
    EXPECT_EQ(2, engine::GetResultSystemCount());
    EXPECT_EQ(2, engine::GetResultBarCount(0, 0));
    int32_t count = 0, found = 0;
    const engine::ChordRecord* chords = engine::GetResultChords(0, 0, 0, &count);
    ASSERT_EQ(2, count);
    EXPECT_EQ(engine::kAccidNaturalFlat, chords[0].notes[1].accid);
    EXPECT_EQ(2, chords[0].noteCount);
    EXPECT_EQ(1, chords[0].staccato);
    EXPECT_EQ(engine::PackSignedFraction(2, 3), chords[0].tuplettransform);
    EXPECT_EQ(engine::kShapeQuaverRest, chords[1].notes[0].shape);
    EXPECT_EQ(engine::kBarRightRepeat, engine::GetResultBarline(0, 0, 0, &found).type);
    engine::GetResultBarline(0, 0, 1, &found);
    EXPECT_EQ(0, found);  // still invented
    EXPECT_EQ(-3, engine::GetResultKeySignatures(0, 0, 0, &count)[0].key);
    EXPECT_STREQ("la-", engine::GetResultLyricElement(0, 1, 0, 0).text);
    EXPECT_STREQ("say \"ah\"", engine::GetResultText(1, 0, 0).text);
    EXPECT_EQ(9, engine::GetResultDynamic(1, 0, 0).type);
    EXPECT_EQ(1, engine::GetResultFlowControl(1, 0, 0).type);
    EXPECT_EQ(3, engine::GetResultFloatingSymbol(0, 1, 0).type);
    EXPECT_EQ(1, engine::GetResultSlurCount(0));
}

TEST_F(ResultText, EveryTruncationIsRefusedAndLeavesNoResult) {
    BuildRichResult();
    const std::string written = engine::WriteResultText();
    size_t end = written.find_last_not_of(" \n");
    for (size_t n = 0; n <= end; n++) {
        EXPECT_NE(nullptr, engine::ReadResultText(std::string_view(written.data(), n))) << "cut at " << n;
        ASSERT_EQ(0, RecognitionResult.pageCount) << "cut at " << n;
        ASSERT_EQ(nullptr, RecognitionResult.pages) << "cut at " << n;
    }
}

struct DamageCase {
    const char* name;
    std::string from, to;
    const char* token;
};

TEST_F(ResultText, DamagedTextsAreRefusedWithTheirToken) {
    const std::string noteIndent(24, ' ');  // the depth of a chord's notes
    const std::string twoNotes = "nof 2\n" + noteIndent + "note",
                      elevenNotes = "nof 11\n" + noteIndent + "note";
    const std::string longTitle = "title$ \"" + std::string(300, 't');
    const DamageCase kCases[] = {
        {"a newer format",                                  "version 3100",        "version 3101",            "Xmsversion"},
        {"a string without its quote",                      "title$ \"",           "title$ x",                "Xmsnodq"   },
        {"an object without its brace",                     "beam {",              "beam x",                  "Xmssyntax" },
        {"an array that declares no elements",              "nof 2\n",             "nof 0\n",                 "Xmssyntax" },
        {"an array that declares more than the text holds", "nof 2\n",             "nof 2000000000\n",        "Xmssyntax" },
        {"an array without nof",                            "pages {\n    nof",    "pages {\n    nif",        "Xmssyntax" },
        {"a wrong element name",                            "note {",              "nose {",                  "Xmsarrsyn" },
        {"a boolean that is neither",                       "stemup True",         "stemup Yes",              "Xmssyntax" },
        {"an unknown value name",                           "type Rightrepeat",    "type Leftish",            "Xmssyntax" },
        {"a fraction without a denominator",                "tuplettransform 2/3", "tuplettransform 2/",      "Xmssyntax" },
        {"a fraction outside 16 bits",                      "tuplettransform 2/3", "tuplettransform 2/40000", "Xmssyntax" },
        {"a negative image point",                          "origcentre 70,",      "origcentre -70,",         "Xmsimagept"},
        {"a stave point left of the stave",                 "centre 48,40",        "centre 48,-40",           "Xmsstavept"},
        {"a chord of eleven notes",                         twoNotes,              elevenNotes,               "Xmssyntax" },
        {"a title longer than the record",                  "title$ \"",           longTitle,                 "Xmssyntax" },
    };
    BuildRichResult();
    const std::string written = engine::WriteResultText();
    for (const DamageCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string damaged = written;
        Replace(damaged, c.from, c.to);
        const char* token = engine::ReadResultText(damaged);
        ASSERT_NE(nullptr, token);
        EXPECT_STREQ(c.token, token);
        EXPECT_EQ(0, RecognitionResult.pageCount);
    }
}

const char kFormat[] = "{ version 3100 characterencoding UTF8 }\n";

TEST_F(ResultText, StringsUnknownKeysAndBarsReadAsStated) {
    std::string text =
        std::string(kFormat) +
        "{ title$ \"a\"\"b\" future { x { y 1 } z$ \"}\" } miditempo 90\n"
        "  pages { nof 1 page { systems { nof 1 system { staves { nof 1 stave { bars { nof 1 bar {\n"
        "    chords { nof 2 chord { } chord { stemup False } }\n"
        "    clefs { nof 1 clef { shape Bass centre 48,2 } }\n"
        "    barline { type Double origcentre 10,20 }\n"
        "  } } } } } } } }\n"
        "}\n";
    ASSERT_EQ(nullptr, engine::ReadResultText(text));
    EXPECT_STREQ("a\"b", RecognitionResult.title);
    EXPECT_EQ(90, RecognitionResult.miditempo);
    const engine::ResultBar& bar = engine::GetResultBar(0, 0, 0);
    ASSERT_EQ(4, bar.eventCount);
    EXPECT_EQ(engine::kEventClef, bar.events[0].kind);
    EXPECT_EQ(engine::kClefBass, bar.events[0].clef.shape);
    EXPECT_EQ(engine::kEventChord, bar.events[1].kind);
    EXPECT_EQ(1, bar.events[1].chord.stemup);  // a chord starts from its defaults
    EXPECT_EQ(1, bar.events[1].chord.noteCount);
    EXPECT_EQ(engine::kShapeSolid, bar.events[1].chord.notes[0].shape);
    EXPECT_EQ(1, bar.events[1].chord.notes[0].normalside);
    EXPECT_EQ(0, bar.events[2].chord.stemup);
    EXPECT_EQ(engine::kEventBarline, bar.events[3].kind);
    EXPECT_EQ(engine::kBarDouble, bar.events[3].barline.type);
}

TEST_F(ResultText, AnUnknownKeyIsSkippedWhateverItsNesting) {
    const int kDepth = 200000;
    std::string deep, closing;
    for (int i = 0; i < kDepth; i++) deep += "{ k ";
    for (int i = 0; i < kDepth; i++) closing += "} ";
    const std::string start = std::string(kFormat) + "{ later " + deep + "{ } ";
    ASSERT_EQ(nullptr, engine::ReadResultText(start + closing + "miditempo 77 }"));
    EXPECT_EQ(77, RecognitionResult.miditempo);
    EXPECT_STREQ("Xmstoken", engine::ReadResultText(start));
}

TEST_F(ResultText, LyricHeightsOfOldFormatsReadAsForty) {
    struct Case {
        const char* name;
        int32_t version;
        const char* heightKey;
        int32_t height;
    };
    const Case kCases[] = {
        {"current format",             3100, "height 52", 52},
        {"old format",                 2010, "height 52", 40},
        {"old format without the key", 2010, "",          60},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string text = "{ version " + std::to_string(c.version) +
                           " }\n{ pages { nof 1 page { systems { nof 1 system { staves { nof 1 stave {"
                           " lyriclines { nof 1 lyricline { " +
                           c.heightKey + " } } } } } } } } }\n";
        ASSERT_EQ(nullptr, engine::ReadResultText(text));
        EXPECT_EQ(c.height, engine::GetResultLyricLine(0, 0, 0).height);
    }
}

}  // namespace
