// What goes around a note: harmony of chord symbols, metronome marks, slurs,
// ornaments, pedal, segno and coda marks.
#include "export/musicxmlwriter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "export/exporttesting.h"

namespace musicxmlnotations_test {

using Fields = Tokens::ChordFields;

Tokens Treble() {
    Tokens t;
    t.Clef(1).Key(0).Time(4, 5);
    return t;
}

// A sample file name for a table row: letters and digits kept.
std::string SampleName(const char* prefix, const char* row) {
    std::string name = prefix;
    for (const char* c = row; *c; c++) name += isalnum(static_cast<unsigned char>(*c)) ? *c : '-';
    return name;
}

std::string Squeezed(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n') out += c;
    return out;
}

TEST(MusicXmlHarmony, SuffixesGiveKindAndDegrees) {
    struct Case {
        const char* name;
        int root, suffix, bass;
        const char* harmony;  // without blanks and line ends
    } cases[] = {
        {"Cm7b5",        0, 19, 0,  "<root><root-step>C</root-step></root><kind>half-diminished</kind>"},
 // A flat fifth, and no ninth.
        {"C7b5",         0, 13, 0,
         "<kind>dominant</kind><degree><degree-value>5</degree-value><degree-alter>-1</degree-alter>"
         "<degree-type>alter</degree-type></degree></harmony>"                                         },
 // The augmented sevenths with a ninth keep their raised fifth.
        {"Caug7b9",      0, 39, 0,
         "<kind>augmented</kind><degree><degree-value>7</degree-value><degree-alter>0</degree-alter>"
         "<degree-type>add</degree-type></degree><degree><degree-value>9</degree-value>"
         "<degree-alter>-1</degree-alter><degree-type>add</degree-type></degree></harmony>"            },
        {"Caug7#9",      0, 40, 0,
         "<kind>augmented</kind><degree><degree-value>7</degree-value><degree-alter>0</degree-alter>"
         "<degree-type>add</degree-type></degree><degree><degree-value>9</degree-value>"
         "<degree-alter>1</degree-alter><degree-type>add</degree-type></degree></harmony>"             },
        {"C/E",          0, 0,  6,  "<kind>major</kind><bass><bass-step>E</bass-step></bass></harmony>"},
        {"F#m",          8, 1,  8,
         "<root-step>F</root-step><root-alter>1</root-alter></root><kind>minor</kind></harmony>"       },
        {"Ebmaj7#11/Bb", 5, 21, 15,
         "<kind>major-seventh</kind><bass><bass-step>B</bass-step><bass-alter>-1</bass-alter></bass><degree>"
         "<degree-value>11</degree-value><degree-alter>1</degree-alter>"                               },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportScore score;
        Tokens t = Treble();
        t.Chord(Fields{.code = 7}).ChordSymbol(c.root, c.suffix, c.bass);
        score.Set(1, t.SystemEnd().End().bytes);
        std::string part = Squeezed(ExportPartText(SampleName("harmony-", c.name).c_str()));
        EXPECT_NE(std::string::npos, part.find(c.harmony)) << part;
        EXPECT_LT(part.find("<harmony>"), part.find("<note>"));
    }
}

TEST(MusicXmlHarmony, ASuffixWithoutAKindFailsTheExport) {
    ExportScore score;
    Tokens t = Treble();
    t.Chord(Fields{.code = 7}).ChordSymbol(0, 55);
    score.Set(1, t.SystemEnd().End().bytes);
    TempExportFile file(L"bad-chord-symbol.xml");
    EXPECT_FALSE(WriteMusicXmlFile(file.path()));
    EXPECT_EQ(1, ExportScore::boxes);
}

// The note values are the music font's glyph codes: 4 a quarter, 6 a whole, 7 a dot.
TEST(MusicXmlMetronome, EveryMarkHasItsBeatUnit) {
    struct Case {
        const char* name;
        const wchar_t* text;
        const char* expected;
    } cases[] = {
        {"whole",          L"\x06 = 60",     "<beat-unit>whole</beat-unit><per-minute>60</per-minute>"   },
        {"quarter",        L"\x04 = 120",    "<beat-unit>quarter</beat-unit><per-minute>120</per-minute>"},
        {"dotted quarter", L"\x04\x07 = 80",
         "<beat-unit>quarter</beat-unit><beat-unit-dot/><per-minute>80</per-minute>"                     },
        {"sixteenth",      L"\x02 = 200",    "<beat-unit>16th</beat-unit><per-minute>200</per-minute>"   },
        {"no note value",  L"= 96",          "<beat-unit>quarter</beat-unit><per-minute>96</per-minute>" },
 // A tempo word without a rate stays a word.
        {"tempo word",     L"Andante",       "<words relative-y=\"-20\" relative-x=\"0\">Andante</words>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportScore score;
        Tokens t = Treble();
        t.Chord(Fields{.code = 7}).NoteText(23, c.text);
        score.Set(1, t.SystemEnd().End().bytes);
        std::string part = Squeezed(ExportPartText(SampleName("metronome-", c.name).c_str()));
        EXPECT_NE(std::string::npos, part.find(Squeezed(c.expected))) << part;
    }
}

TEST(MusicXmlNotations, SlursStartAndStopByTheirLength) {
    ExportScore score;
    Tokens t = Treble();
    // A slur of a quarter's length from the first quarter ends on the second;
    // one over the whole bar from the second ends on the fourth.
    t.Slur(32).Chord(Fields{}).Slur(64).Chord(Fields{}).Chord(Fields{}).Chord(Fields{});
    score.Set(1, t.BarEnd().SystemEnd().End().bytes);
    std::string part = ExportPartText("slurs");
    EXPECT_NE(std::string::npos,
              NthBetween(part, "<note>", "</note>", 0).find("<slur type=\"start\" number=\"1\"/>"));
    std::string second = NthBetween(part, "<note>", "</note>", 1);
    EXPECT_NE(std::string::npos, second.find("<slur type=\"stop\" number=\"1\"/>"));
    EXPECT_NE(std::string::npos, second.find("<slur type=\"start\" number=\"2\"/>"));
    EXPECT_EQ(std::string::npos, NthBetween(part, "<note>", "</note>", 2).find("<slur"));
    EXPECT_NE(std::string::npos,
              NthBetween(part, "<note>", "</note>", 3).find("<slur type=\"stop\" number=\"2\"/>"));
}

TEST(MusicXmlNotations, SlursBeyondSixOpenOnesAreDropped) {
    ExportScore score;
    Tokens t = Treble();
    for (int i = 0; i < 7; i++) t.Slur(96);
    t.Chord(Fields{}).Chord(Fields{}).Chord(Fields{}).Chord(Fields{});
    score.Set(1, t.BarEnd().SystemEnd().End().bytes);
    std::string part = ExportPartText("many-slurs");
    // Only the first waiting slur starts at a note; the others wait for the
    // voice's next notes.
    EXPECT_EQ(6, CountOf(part, "<slur type=\"start\""));
    EXPECT_EQ(std::string::npos, part.find("number=\"7\""));
}

TEST(MusicXmlDirections, PedalSegnoAndOrnamentsComeWithTheirNote) {
    ExportScore score;
    Tokens t = Treble();
    t.Pedal(0).Ornament(0).Chord(Fields{}).NoteText(10, L"D.S.").Chord(Fields{}).Pedal(1).Ornament(1);
    t.Chord(Fields{}).Ornament(3).Rest(5).BarEnd().Chord(Fields{.code = 7});
    score.Set(1, t.BarEnd().SystemEnd().End().bytes);
    std::string part = Squeezed(ExportPartText("pedal-segno-ornaments"));
    // The pedal and the segno after the first note go before it, each in its own direction type.
    EXPECT_EQ(part.find("</attributes>") + 13,
              part.find("<direction><direction-type><pedaltype=\"start\"/></direction-type>"
                        "<direction-type><segno/></direction-type></direction><note>"));
    EXPECT_NE(std::string::npos, part.find("<pedaltype=\"stop\"/>"));
    EXPECT_NE(std::string::npos, part.find("<ornaments><trill-mark/></ornaments>"));
    EXPECT_NE(std::string::npos, part.find("<ornaments><inverted-mordent/></ornaments>"));
    // A rest writes a pending ornament and leaves it for the next chord.
    EXPECT_EQ(2, CountOf(part, "<turn/>"));
}

}  // namespace musicxmlnotations_test
