// Notes and rests: pitches through the clef, the accidental state, grace,
// cue and cross noteheads, chords, tuplets of one voice beside another,
// hidden and whole-bar rests, percussion and tablature notes.
#include "export/musicxmlwriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "export/exporttesting.h"

namespace {

using Fields = Tokens::ChordFields;

MusicXmlClef ClefOf(const char* sign, int line, int octaveChange = 0) {
    MusicXmlClef clef;
    clef.sign = sign;
    clef.line = line;
    clef.octaveChange = octaveChange;
    clef.taken = 1;
    return clef;
}

}  // namespace

namespace musicxmlnotes_test {

// Walks a measure's output as a reader does: each <note> is shown to visit
// with the divisions reached before it; a written note or rest moves the
// output on by its duration (the notes of a chord after its first do not),
// <backup> moves it back and <forward> on. Returns where the output ends.
template <typename Visit>
int WalkOutput(const std::string& measure, Visit visit) {
    int at = 0;
    size_t i = 0;
    while (true) {
        size_t note = measure.find("<note>", i), back = measure.find("<backup>", i),
               fwd = measure.find("<forward>", i);
        size_t next = std::min({note, back, fwd});
        if (next == std::string::npos) return at;
        size_t end = measure.find(next == note ? "</note>" : next == back ? "</backup>" : "</forward>", next);
        std::string element = measure.substr(next, end - next);
        size_t d = element.find("<duration>");
        int duration = d == std::string::npos ? 0 : std::stoi(element.substr(d + 10));
        if (next == note) visit(element, at);
        if (next == back)
            at -= duration;
        else if (next == fwd || element.find("<chord/>") == std::string::npos)
            at += duration;
        i = end;
    }
}

// The divisions a measure's output reaches at its end.
int OutputEndInDivisions(const std::string& measure) {
    return WalkOutput(measure, [](const std::string&, int) {});
}

// The onsets, in divisions from the measure's start, of the written chords of
// one voice (1-based, as written; rests, the bar's padding among them, left
// out).
std::vector<int> VoiceOnsetsInDivisions(const std::string& measure, int voice) {
    std::vector<int> onsets;
    const std::string voiceTag = "<voice>" + std::to_string(voice) + "</voice>";
    WalkOutput(measure, [&](const std::string& element, int at) {
        if (element.find("<chord/>") == std::string::npos && element.find("<rest/>") == std::string::npos &&
            element.find(voiceTag) != std::string::npos)
            onsets.push_back(at);
    });
    return onsets;
}

}  // namespace musicxmlnotes_test

TEST(MusicXmlPitch, PositionsReadThroughTheClef) {
    struct Case {
        const char* name;
        MusicXmlClef clef;
        int biased;  // position + 12
        int lines;
        bool tablature;
        char step;
        int octave;
    } cases[] = {
        {"treble bottom line",       ClefOf("G",          2),          12,                             5,  false, 'E',   4  },
        {"treble top line",          ClefOf("G",          2),          20,                             5,  false, 'F',   5  },
        {"treble below the stave",   ClefOf("G",          2),          2,                              5,  false, 'B',   2  },
        {"bass bottom line",         ClefOf("F",          4),          12,                             5,  false, 'G',   2  },
        {"alto bottom line",         ClefOf("C",          3),          12,                             5,  false, 'F',   3  },
        {"tenor bottom line",        ClefOf("C",          4),          12,                             5,  false, 'D',   3  },
        {"treble 8vb",               ClefOf("G",          2,           -1),                            12, 5,     false, 'E', 3},
        {"before any clef",                          MusicXmlClef(),                             12, 5, false,  'E',  4  },
        {"tablature reads as bass",  ClefOf("TAB",        5),          12,                             6,  true,  'G',   2   },
        {"one-line percussion",      ClefOf("percussion", 0),          12,                             1,  false, 'A',   3  },
        {"three-line stave",         ClefOf("G",          2),          14,                             3,  false, 'G',   4  },
        {"high C of a treble stave", ClefOf("G",          2),          31,                             5,  false, 'C',   7  },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MusicXmlPitch pitch = MusicXmlPitchOfPosition(c.clef, c.biased, c.lines, c.tablature);
        EXPECT_EQ(c.step, pitch.step);
        EXPECT_EQ(c.octave, pitch.octave);
    }
}

TEST(MusicXmlNotes, KeyAccidentalsAndBarLinesGiveTheAlter) {
    ExportScore score;
    Tokens t;
    // G major: F5 is sharp without an accidental; a natural holds for the bar.
    t.Clef(1).Key(1).Time(4, 5).Chord(Fields{.heads = {{8}}}).Chord(Fields{.heads = {{8, 1}}});
    t.Chord(Fields{.heads = {{8}}}).Chord(Fields{.heads = {{1}}}).BarEnd();
    t.Chord(Fields{.code = 7, .heads = {{8}}}).BarEnd();
    score.Set(1, t.SystemEnd().End().bytes);
    std::string part = ExportPartText("key-alter");
    std::string n1 = NthBetween(part, "<note>", "</note>", 0);
    EXPECT_NE(std::string::npos, n1.find("<step>F</step>\n     <alter>1</alter>\n     <octave>5</octave>"));
    EXPECT_EQ(std::string::npos, n1.find("<accidental>"));
    std::string n2 = NthBetween(part, "<note>", "</note>", 1);
    EXPECT_EQ(std::string::npos, n2.find("<alter>"));
    EXPECT_NE(std::string::npos, n2.find("<accidental>natural</accidental>"));
    EXPECT_EQ(std::string::npos, NthBetween(part, "<note>", "</note>", 2).find("<alter>"));
    // F4 is another octave: the key's sharp.
    EXPECT_NE(std::string::npos, NthBetween(part, "<note>", "</note>", 3).find("<alter>1</alter>"));
    // The next bar is back to the key.
    EXPECT_NE(std::string::npos, NthBetween(part, "<note>", "</note>", 4).find("<alter>1</alter>"));
}

TEST(MusicXmlNotes, GraceCueCrossAndChordNotes) {
    ExportScore score;
    Tokens t = Tokens().Clef(1).Time(4, 5);
    t.Tie().Chord(Fields{.code = 4, .beamed = true, .beamStart = true, .grace = true, .small = true});
    t.Chord(Fields{.code = 5, .heads = {{4}}, .articulationCode = 5, .articulationFlags = 1});
    t.Chord(Fields{
        .code = 5, .heads = {{0}, {2}, {4}},
             .articulationCode = 5, .articulationFlags = 1
    });
    t.Chord(Fields{.code = 5, .heads = {{4, 2}}, .noteheadStyle = 1});
    t.Chord(Fields{.code = 5, .small = true});
    score.Set(1, t.BarEnd().SystemEnd().End().bytes);
    std::string part = ExportPartText("grace-cue-cross");

    std::string grace = NthBetween(part, "<note>", "</note>", 0);
    EXPECT_EQ(0u, grace.find("<note>\n    <grace/>\n    <pitch>"));
    for (const char* absent : {"<duration>", "<beam", "<tie", "<tied", "<time-modification>"}) {
        SCOPED_TRACE(absent);
        EXPECT_EQ(std::string::npos, grace.find(absent));
    }
    // The first of the chord's notes carries its marks, in bit order.
    std::string first = NthBetween(part, "<note>", "</note>", 2);
    EXPECT_NE(
        std::string::npos,
        first.find(
            "<notations>\n     <articulations>\n      <accent/>\n      <staccato/>\n     </articulations>\n"
            "    </notations>"));
    for (int i = 3; i <= 4; i++) {
        SCOPED_TRACE(i);
        std::string next = NthBetween(part, "<note>", "</note>", i);
        EXPECT_EQ(0u, next.find("<note>\n    <chord/>\n"));
        EXPECT_EQ(std::string::npos, next.find("<notations>"));
    }
    // A cross notehead: unpitched, no alteration, no accidental.
    std::string cross = NthBetween(part, "<note>", "</note>", 5);
    EXPECT_NE(std::string::npos, cross.find("<unpitched>\n     <display-step>B</display-step>\n"
                                            "     <display-octave>4</display-octave>\n    </unpitched>"));
    EXPECT_EQ(std::string::npos, cross.find("<accidental>"));
    EXPECT_NE(std::string::npos, cross.find("<notehead>x</notehead>"));
    std::string cue = NthBetween(part, "<note>", "</note>", 6);
    EXPECT_EQ(0u, cue.find("<note>\n    <cue/>\n"));
    EXPECT_NE(std::string::npos, cue.find("<duration>1</duration>"));
}

// The stem is byte 4 bit 5 alone; byte 2 bits 3-4 say on which stave the chord
// is drawn and never turn its stem.
TEST(MusicXmlNotes, StemComesFromItsOwnBitWhateverTheCrossStaffCode) {
    const struct {
        const char* name;
        bool stemDown;
        int crossStaff;
        const char* stem;
    } cases[] = {
        {"up, own stave",            false, 0, "<stem>up</stem>"  },
        {"down, own stave",          true,  0, "<stem>down</stem>"},
        {"up, on the stave above",   false, 1, "<stem>up</stem>"  },
        {"down, on the stave above", true,  1, "<stem>down</stem>"},
        {"up, on the stave below",   false, 2, "<stem>up</stem>"  },
        {"down, on the stave below", true,  2, "<stem>down</stem>"},
    };
    ExportScore score;
    Tokens t = Tokens().Clef(1).Time(6, 5);
    for (const auto& c : cases) t.Chord(Fields{.stemDown = c.stemDown, .crossStaff = c.crossStaff});
    score.Set(1, t.BarEnd().SystemEnd().End().bytes);
    std::string part = ExportPartText("stem-and-cross-staff");
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].name);
        std::string note = NthBetween(part, "<note>", "</note>", int(i));
        EXPECT_NE(std::string::npos, note.find(cases[i].stem)) << note;
        EXPECT_EQ(1, CountOf(note, "<stem>"));
    }
}

// A tuplet pending in one voice neither shortens nor marks another voice's chord.
TEST(MusicXmlNotes, OnlyTheChordsOwnVoiceTupletApplies) {
    ExportScore score;
    Tokens t = Tokens().Clef(1).Time(2, 5);
    t.Tuplet(32, 3, 8, 1).Chord(Fields{.code = 6});
    t.Chord(Fields{.code = 4, .voice = 1, .heads = {{0}}, .together = true, .stemDown = true});
    t.Chord(Fields{.code = 4, .voice = 1, .heads = {{0}}, .stemDown = true});
    t.Chord(Fields{.code = 4, .voice = 1, .heads = {{0}}, .stemDown = true});
    t.Chord(Fields{.code = 5, .voice = 1, .heads = {{0}}, .stemDown = true});
    score.Set(1, t.BarEnd().SystemEnd().End().bytes);
    std::string part = ExportPartText("tuplet-in-another-voice");
    EXPECT_NE(std::string::npos, part.find("<divisions>3</divisions>"));
    std::string half = NthBetween(part, "<note>", "</note>", 0);
    EXPECT_NE(std::string::npos, half.find("<duration>6</duration>"));
    EXPECT_EQ(std::string::npos, half.find("<time-modification>"));
    EXPECT_EQ(std::string::npos, half.find("<tuplet"));
    for (int i = 1; i <= 3; i++) {
        SCOPED_TRACE(i);
        std::string eighth = NthBetween(part, "<note>", "</note>", i);
        EXPECT_NE(std::string::npos, eighth.find("<duration>1</duration>"));
        EXPECT_NE(std::string::npos, eighth.find("<normal-notes>2</normal-notes>"));
    }
    EXPECT_NE(std::string::npos,
              NthBetween(part, "<note>", "</note>", 1).find("<tuplet type=\"start\" number=\"2\"/>"));
    EXPECT_NE(std::string::npos,
              NthBetween(part, "<note>", "</note>", 3).find("<tuplet type=\"stop\" number=\"2\"/>"));
    EXPECT_EQ(std::string::npos, NthBetween(part, "<note>", "</note>", 4).find("<time-modification>"));
    EXPECT_EQ(1, CountOf(part, "<backup>"));
}

TEST(MusicXmlNotes, HiddenRestsMoveOnAndWholeRestsFillTheBar) {
    ExportScore score;
    Tokens t = Tokens().Clef(1).Time(3, 5);
    t.Rest(7).BarEnd();                  // a whole rest in 3/4 lasts the bar
    t.Add({uint8_t(5 | 5 << 4), 0x20});  // a hidden quarter rest
    t.Chord(Fields{.code = 6}).BarEnd();
    t.Add({uint8_t(5 | 8 | 3 << 4), 0}).BarEnd();  // three bars' rest
    t.Chord(Fields{.code = 6}).BarEnd();
    score.Set(1, t.SystemEnd().End().bytes);
    std::string part = ExportPartText("rests");
    // Each bar of the multi-bar rest is a measure of one whole-bar rest.
    EXPECT_EQ(6, CountOf(part, "<measure number="));
    for (int n = 3; n <= 5; n++) {
        SCOPED_TRACE(n);
        std::string rest =
            NthBetween(part, "<measure number=\"" + std::to_string(n) + "\">", "</measure>", 0);
        EXPECT_EQ(1, CountOf(rest, "<note>"));
        EXPECT_NE(std::string::npos, rest.find("<rest/>\n    <duration>3</duration>"));
    }
    std::string first = NthBetween(part, "<measure number=\"1\">", "</measure>", 0);
    EXPECT_NE(std::string::npos, first.find("<rest/>\n    <duration>3</duration>\n    <voice>1</voice>\n"
                                            "    <type>whole</type>"));
    EXPECT_EQ(1, CountOf(first, "<note>"));
    std::string second = NthBetween(part, "<measure number=\"2\">", "</measure>", 0);
    EXPECT_EQ(0u,
              second.find("<measure number=\"2\">\n   <forward>\n    <duration>1</duration>\n   </forward>"));
    EXPECT_EQ(1, CountOf(second, "<note>"));
}

// The bars of a multi-bar rest come at once, so the music after it stays
// level with the other staves.
TEST(MusicXmlNotes, MultiBarRestKeepsTheStavesInStep) {
    ExportScore score;
    Tokens one = Tokens().Clef(1).Time(4, 5);
    one.Add({uint8_t(5 | 8 | 3 << 4), 0}).BarEnd().Chord(Fields{.code = 7, .heads = {{8}}}).BarEnd();
    Tokens two = Tokens().Clef(7).Time(4, 5);
    for (int bar = 0; bar < 4; bar++) two.Chord(Fields{.code = 7}).BarEnd();
    score.Set(1, one.SystemEnd().End().bytes);
    score.Set(2, two.SystemEnd().End().bytes);
    std::string part = ExportPartText("multi-bar-rest");
    EXPECT_EQ(4, CountOf(part, "<measure number="));
    for (int n = 1; n <= 3; n++) {
        SCOPED_TRACE(n);
        EXPECT_NE(std::string::npos,
                  NthBetween(part, "<measure number=\"" + std::to_string(n) + "\">", "</measure>", 0)
                      .find("<rest/>"));
    }
    EXPECT_NE(std::string::npos,
              NthBetween(part, "<measure number=\"4\">", "</measure>", 0).find("<step>F</step>"));
}

TEST(MusicXmlNotes, PercussionInstrumentsAndTablatureStrings) {
    ExportScore score;
    score.Set(1, Tokens().Clef(10).Time(4, 5).Note(7, 0, 2).SystemEnd().End().bytes, 1, false, L"Drums");
    // String 0 (low E), fret 3: G2.
    score.Set(2, Tokens().Clef(9).Time(4, 5).Add({4 | 1 << 3, 7 << 2, 0, 0, 0, 3}).SystemEnd().End().bytes, 6,
              true, L"Guitar");
    std::string drums = ExportPartText("percussion-and-tablature", 1);
    EXPECT_NE(std::string::npos, drums.find("<unpitched>"));
    EXPECT_NE(std::string::npos, drums.find("<instrument id=\"P1-I1\"/>\n    <voice>1</voice>"));
    std::string guitar = ExportPartText("percussion-and-tablature", 2);
    EXPECT_NE(std::string::npos, guitar.find("<step>G</step>\n     <octave>2</octave>"));
    EXPECT_NE(std::string::npos, guitar.find("<technical>\n      <string>6</string>\n      <fret>3</fret>\n"
                                             "     </technical>"));
}

// An event too long for the room left in its bar is dropped; the move to its
// voice must go with it, or the padding starts from the wrong time and every
// later note of the stave shifts. Here the output stands at the end of voice
// 1's eighth while voice 2 stands a sixteenth in, and a key change comes
// between, as on the page where a bar came out a sixteenth short.
TEST(MusicXmlNotes, DroppedEventLeavesTheBarItsLength) {
    for (const char* tooLong : {"chord", "rest"}) {  // a half in voice 2 from the sixteenth on, in 2/4
        SCOPED_TRACE(tooLong);
        ExportScore score;
        Tokens t = Tokens().Clef(1).Time(2, 5);
        t.Chord(Fields{.code = 6}).BarEnd();  // a full first bar: the short one is no pick-up
        t.Chord(Fields{.code = 3, .voice = 1, .stemDown = true});
        t.Chord(Fields{.code = 4, .together = true});
        t.Key(2);
        if (std::string(tooLong) == "rest")
            t.Rest(6, 1);
        else
            t.Chord(Fields{.code = 6, .voice = 1, .stemDown = true});
        t.BarEnd().Chord(Fields{.code = 6}).BarEnd();
        score.Set(1, t.SystemEnd().End().bytes);
        std::string part = ExportPartText((std::string("dropped-") + tooLong).c_str());
        size_t d = part.find("<divisions>");
        ASSERT_NE(std::string::npos, d);
        const int half = 2 * std::stoi(part.substr(d + 11));
        for (int n = 1; n <= 3; n++) {
            SCOPED_TRACE(n);
            std::string measure =
                NthBetween(part, "<measure number=\"" + std::to_string(n) + "\">", "</measure>", 0);
            EXPECT_EQ(half, musicxmlnotes_test::OutputEndInDivisions(measure)) << measure;
        }
    }
}

// A chord read at one moment with another voice's chord starts there, unless
// its own voice still holds a note begun before that moment: then the other
// voice's clock is the misread one (a dotted eighth read as a sixteenth), and
// taken at its word it started the chord inside its own voice's note and
// shifted the rest of that voice. A note begun at the moment itself (a stray
// head read into the voice) does not move it, nor does room the bar lacks.
TEST(MusicXmlNotes, ChordWithAnotherVoiceWaitsForItsOwnVoice) {
    using musicxmlnotes_test::VoiceOnsetsInDivisions;
    struct Case {
        const char* name;
        std::vector<Fields> chords;
        int voice;                    // 1-based, as written
        std::vector<int> sixteenths;  // that voice's onsets
    } cases[] = {
        {"own dotted eighth still sounding",
         {{.code = 4, .dots = 1},
          {.code = 3, .voice = 1, .together = true, .stemDown = true},
          {.code = 4, .voice = 1, .stemDown = true},
          {.code = 3, .together = true},
          {.code = 5}},
         1, {0, 3, 4}   },
        {"own note begun at the moment",
         {{.code = 6},
          {.code = 5, .voice = 1, .together = true, .stemDown = true},
          {.code = 4, .voice = 1, .together = true, .stemDown = true},
          {.code = 4, .voice = 1, .stemDown = true},
          {.code = 5, .voice = 1, .stemDown = true}},
         2, {0, 0, 2, 4}},
        {"no room left in the bar",
         {{.code = 6},
          {.code = 4, .voice = 1, .together = true, .stemDown = true},
          {.code = 4, .voice = 1, .stemDown = true},
          {.code = 5, .together = true}},
         1, {0, 2}      },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportScore score;
        Tokens t = Tokens().Clef(1).Time(2, 5);
        t.Chord(Fields{.code = 6}).BarEnd();  // a full first bar: the one tested is no pick-up
        for (const Fields& f : c.chords) t.Chord(f);
        t.BarEnd();
        score.Set(1, t.SystemEnd().End().bytes);
        std::string part = ExportPartText("together-with-own-voice");
        size_t d = part.find("<divisions>");
        ASSERT_NE(std::string::npos, d);
        const int divisions = std::stoi(part.substr(d + 11));
        std::string measure = NthBetween(part, "<measure number=\"2\">", "</measure>", 0);
        std::vector<int> onsets = VoiceOnsetsInDivisions(measure, c.voice);
        ASSERT_EQ(c.sixteenths.size(), onsets.size()) << measure;
        for (size_t i = 0; i < onsets.size(); i++)
            EXPECT_EQ(c.sixteenths[i] * divisions, 4 * onsets[i]) << measure;
    }
}

// A grace chord takes no time: the notes of its voice after it go on from
// where the voice stood, not from the end of a note another voice still
// holds. In 2/4, voice 1 holds a half while voice 2 plays two eighths and a
// quarter, a grace note before one of them.
TEST(MusicXmlNotes, GraceChordMovesNoOtherVoice) {
    struct Case {
        const char* name;
        int graceBefore;  // of voice 2's notes, from 0
    } cases[] = {
        {"grace before the second eighth", 1},
        {"grace before the quarter",       2},
        {"grace before the first eighth",  0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportScore score;
        Tokens t = Tokens().Clef(1).Time(2, 5);
        t.Chord(Fields{.code = 6});
        const int codes[] = {4, 4, 5};
        for (int i = 0; i < 3; i++) {
            if (i == c.graceBefore)
                t.Chord(Fields{.code = 4, .voice = 1, .together = i == 0, .grace = true, .stemDown = true});
            t.Chord(Fields{
                .code = codes[i], .voice = 1, .together = i == 0 && c.graceBefore != 0, .stemDown = true});
        }
        t.BarEnd().Chord(Fields{.code = 6}).BarEnd();
        score.Set(1, t.SystemEnd().End().bytes);
        std::string part = ExportPartText("grace-voices");
        std::string measure = NthBetween(part, "<measure number=\"1\">", "</measure>", 0);
        size_t d = part.find("<divisions>");
        ASSERT_NE(std::string::npos, d);
        const int half = 2 * std::stoi(part.substr(d + 11));
        int notes = 0;
        for (size_t at = measure.find("<note>"); at != std::string::npos; at = measure.find("<note>", at + 1))
            notes++;
        EXPECT_EQ(5, notes) << measure;
        EXPECT_EQ(std::string::npos, measure.find("<forward>")) << measure;
        EXPECT_EQ(half, musicxmlnotes_test::OutputEndInDivisions(measure)) << measure;
    }
}

// A tie is written only where the voice's next chord holds its note, which a
// look-ahead from the tied chord finds. In 4/4 quarters alone, or in voice 2
// beside a whole note in voice 1; the look-ahead read the tied chord once more
// from a clock that had already placed it, so a tie in voice 2 onto the bar's
// last note, or over the bar line, found its end past the bar and was left out.
TEST(MusicXmlNotes, TiesInEitherVoiceReachTheirEnd) {
    struct Case {
        const char* name;
        int voice;     // of the quarters: 0 alone in the bar, 1 beside a whole note
        int tiedFrom;  // the quarter (0-3) tied to the one after it; 3 ties over the bar line
        bool restAt1;  // the second quarter a rest
    } cases[] = {
        {"voice 2, onto the bar's last note, after a rest", 1, 2, true },
        {"voice 2, onto the bar's last note",               1, 2, false},
        {"voice 2, over the bar line",                      1, 3, false},
        {"voice 2, inside the bar",                         1, 0, false},
        {"one voice, onto the bar's last note",             0, 2, false},
        {"one voice, over the bar line",                    0, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportScore score;
        Tokens t = Tokens().Clef(1).Time(4, 5);
        for (int bar = 0; bar < 2; bar++) {
            for (int q = 0; q < 4; q++) {
                if (q == 1 && c.restAt1) {
                    t.Rest(5, c.voice);
                } else {
                    if (bar == 0 && q == c.tiedFrom) t.Tie();
                    // Each quarter on its own step; the tied pair shares one.
                    const int step = bar == 0 && q == c.tiedFrom + 1         ? q - 1
                                     : bar == 1 && q == 0 && c.tiedFrom == 3 ? 3
                                                                             : q + 4 * bar;
                    t.Chord(Fields{.voice = c.voice, .heads = {{step}}, .stemDown = c.voice == 1});
                }
                if (q == 0 && c.voice == 1) t.Chord(Fields{.code = 7, .heads = {{8}}, .together = true});
            }
            t.BarEnd();
        }
        score.Set(1, t.SystemEnd().End().bytes);
        std::string part = ExportPartText("ties-in-voices");
        int starts = 0, stops = 0;
        for (size_t at = part.find("<tie type=\"start\""); at != std::string::npos;
             at = part.find("<tie type=\"start\"", at + 1))
            starts++;
        for (size_t at = part.find("<tie type=\"stop\""); at != std::string::npos;
             at = part.find("<tie type=\"stop\"", at + 1))
            stops++;
        EXPECT_EQ(1, starts) << part;
        EXPECT_EQ(1, stops) << part;
        // Both ends are the same note of the voice.
        auto noteAround = [&part](size_t at) {
            const size_t open = part.rfind("<note>", at);
            return part.substr(open, part.find("</note>", at) - open);
        };
        auto pitchOf = [](const std::string& note) {
            const size_t at = note.find("<pitch>");
            return note.substr(at, note.find("</pitch>") - at);
        };
        const size_t start = part.find("<tie type=\"start\""), stop = part.find("<tie type=\"stop\"");
        if (start == std::string::npos || stop == std::string::npos) continue;
        const std::string first = noteAround(start), second = noteAround(stop);
        EXPECT_EQ(pitchOf(first), pitchOf(second));
        const std::string voice = "<voice>" + std::to_string(c.voice + 1) + "</voice>";
        EXPECT_NE(std::string::npos, first.find(voice)) << first;
        EXPECT_NE(std::string::npos, second.find(voice)) << second;
    }
}
