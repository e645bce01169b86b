// The MusicXML document: scores built here are exported; the spine of the
// document, the part list and the measure attributes are checked here, and
// every sample is also kept in the samples folder, where the CTest test
// musicxml_dtd_validation checks it against the MusicXML 2.0 DTD.
#include "export/musicxmlwriter.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "export/exporttesting.h"
#include "score/scorefile.h"

namespace {

// The text between the first `from` at or after `at` and the `to` after it.
std::string Between(const std::string& text, const std::string& from, const std::string& to, size_t at = 0) {
    // Both delimiters are part of the result, so callers can compare whole elements. If either is
    // missing the result is empty, and a later search for expected text in it fails.
    size_t start = text.find(from, at);
    if (start == std::string::npos) return "";
    size_t end = text.find(to, start);
    return end == std::string::npos ? "" : text.substr(start, end + to.size() - start);
}

// The divisions a measure's notes, backups and forwards reach, chords and
// grace notes taking none; -1 when a duration is missing.
int WrittenMeasureLength(const std::string& measure) {
    // The current time position and the furthest one reached. A backup moves only the first, so a
    // second voice shorter than the bar doesn't shorten the result: 4 forward, 4 back and 2
    // forward still give 4.
    int at = 0, reach = 0;
    for (size_t p = 0;;) {
        size_t note = measure.find("<note>", p), backup = measure.find("<backup>", p),
               forward = measure.find("<forward>", p);
        // A failed find gives npos, the largest size_t, so the minimum is the nearest element and
        // equals npos only when none of the three kinds is left.
        size_t next = std::min({note, backup, forward});
        if (next == std::string::npos) return reach;
        size_t end = measure.find(next == note     ? "</note>"
                                  : next == backup ? "</backup>"
                                                   : "</forward>",
                                  next);
        std::string element = measure.substr(next, end - next);
        // Moved on before the skip below, otherwise a chord or grace note would be found again
        // without end.
        p = end;
        // A chord note starts together with the note before it, which has already been counted.
        if (element.find("<chord/>") != std::string::npos || element.find("<grace/>") != std::string::npos)
            continue;
        std::string duration = Between(element, "<duration>", "</duration>");
        if (duration.empty()) return -1;
        // Ten is the length of "<duration>", which Between leaves in the text; stoi then stops at
        // the closing tag.
        int d = std::stoi(duration.substr(10));
        at += next == backup ? -d : d;
        reach = std::max(reach, at);
    }
}

}  // namespace

TEST(MusicXmlDocument, OneStaveScoreHasHeadIdentificationDefaultsAndOnePart) {
    ExportScore score;
    // Note codes rise by one as the value doubles: 4 is an eighth, 5 a quarter, 6 a half and 7 a
    // whole note. The second argument of Time uses the same codes, so Time(4, 5) is 4/4. The first
    // bar here is two quarters and a half, the second a whole note ended by the system end alone.
    score.Set(1,
              Tokens()
                  .PageText(5, L"Lieder & T\u00e4nze")
                  .PageText(6, L"F. Schubert")
                  .Clef(1)
                  .Key(0)
                  .Time(4, 5)
                  .Note(5)
                  .Note(5)
                  .Note(6)
                  .BarEnd()
                  .Note(7)
                  .SystemEnd()
                  .End()
                  .bytes,
              5, false, L"Flute");
    // The odd width is what tells cutting from rounding: 2101 * 0.5 is 1050.5 and has to come out
    // as 1050.
    ScorePageWidth254 = 2101;
    ScorePageHeight254 = 2970;
    std::string xml = ExportSampleText("one-stave");

    // Position 0 means that the declaration opens the file, with no byte order mark or blank
    // before it.
    EXPECT_EQ(
        0u,
        xml.find("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\r\n<!DOCTYPE score-partwise "
                 "PUBLIC \"-//Recordare//DTD MusicXML 2.0 Partwise//EN\" "
                 "\"http://www.musicxml.org/dtds/partwise.dtd\">\r\n<score-partwise version=\"2.0\">\r\n"));
    EXPECT_NE(std::string::npos, xml.find("  <work-title>Lieder &amp; T&#x00e4;nze</work-title>\r\n"));
    EXPECT_NE(std::string::npos, xml.find("  <creator type=\"composer\">F. Schubert</creator>\r\n"));
    // The score has no such page text, yet the element is written, with empty content.
    EXPECT_NE(std::string::npos, xml.find("  <creator type=\"poet\"></creator>\r\n"));
    EXPECT_NE(std::string::npos, xml.find("<software>Velkorant Merrowdale</software>"));
    // Stave size 80: 0.5 tenths per unit, cut, never rounded.
    EXPECT_NE(std::string::npos, xml.find("<millimeters>80</millimeters>"));
    EXPECT_NE(std::string::npos, xml.find("<page-height>1485</page-height>"));
    EXPECT_NE(std::string::npos, xml.find("<page-width>1050</page-width>"));
    // The whole element is compared, so order and indentation count too. The first line shows no
    // indentation because Between starts at the tag itself.
    EXPECT_EQ(
        "<score-part id=\"P1\">\r\n"
        "   <part-name>Flute</part-name>\r\n"
        "   <part-abbreviation>Flute</part-abbreviation>\r\n"
        "   <score-instrument id=\"P1-I1\">\r\n"
        "    <instrument-name>Flute</instrument-name>\r\n"
        "   </score-instrument>\r\n"
        "   <midi-instrument id=\"P1-I1\">\r\n"
        "    <midi-channel>1</midi-channel>\r\n"
        "    <midi-program>1</midi-program>\r\n"
        "   </midi-instrument>\r\n"
        "  </score-part>",
        Between(xml, "<score-part id=\"P1\">", "</score-part>"));
    // Clef, key and time at the part's start make one attributes element, key
    // first even in C major: the key is always written at a part's start.
    EXPECT_EQ(
        "<attributes>\r\n"
        "    <divisions>1</divisions>\r\n"
        "    <key>\r\n"
        "     <fifths>0</fifths>\r\n"
        "    </key>\r\n"
        "    <time>\r\n"
        "     <beats>4</beats>\r\n"
        "     <beat-type>4</beat-type>\r\n"
        "    </time>\r\n"
        "    <clef number=\"1\">\r\n"
        "     <sign>G</sign>\r\n"
        "     <line>2</line>\r\n"
        "    </clef>\r\n"
        "   </attributes>",
        Between(xml, "<attributes>", "</attributes>"));
    EXPECT_EQ(1, CountOf(xml, "<measure number=\"1\">"));
    EXPECT_EQ(1, CountOf(xml, "<measure number=\"2\">"));
    EXPECT_EQ(2, CountOf(xml, "</measure>"));
    EXPECT_NE(std::string::npos, xml.find(" </part>\r\n</score-partwise>\r\n"));
}

TEST(MusicXmlDocument, TimeSignaturesAreMergedAcrossStavesAndEmptyBarsFilled) {
    ExportScore score;
    // Stave 1 has 3/4 in bar 1 and four bars; stave 2 has no time signature
    // and only two bars of its own in the system.
    Tokens one;
    // The only time signature in the score; stave 2 has to take its bar length from here.
    one.Clef(1).Time(3, 5);
    for (int bar = 0; bar < 4; bar++) one.Note(5).Note(5).Note(5).BarEnd();
    one.SystemEnd().End();
    Tokens two;
    // A half and a quarter, then three quarter rests: two full 3/4 bars, which leaves bars 3 and 4
    // to be filled.
    two.Clef(7).Note(6).Note(5).BarEnd().Rest(5).Rest(5).Rest(5).BarEnd().SystemEnd().End();
    score.Set(1, one.bytes, 5, false, L"Violin");
    score.Set(2, two.bytes, 5, false, L"Cello");
    std::string xml = ExportSampleText("two-staves");

    // P2 is the last part, so the rest of the document from its tag on holds no other part's
    // measures.
    std::string part2 = xml.substr(xml.find("<part id=\"P2\">"));
    EXPECT_EQ(4, CountOf(part2, "<measure number="));
    // The second stave's bars are 3/4 bars: its missing bars are whole-bar
    // rests of three quarters.
    EXPECT_EQ(2, CountOf(part2, "<duration>3</duration>"));
    EXPECT_EQ(2, CountOf(part2, "<type>whole</type>"));
    // Channels follow the parts.
    EXPECT_NE(std::string::npos,
              Between(xml, "<score-part id=\"P2\">", "</score-part>").find("<midi-channel>2<"));
}

TEST(MusicXmlDocument, KeyTimeAndClefChangesWriteOnlyWhatChanged) {
    ExportScore score;
    Tokens t;
    // The third argument of Time asks for the symbol: 4/4 becomes common here, and 2/2 becomes cut
    // in the fourth bar.
    t.Clef(1).Key(2).Time(4, 5, true).Note(7).BarEnd();
    t.Key(2).Note(7).BarEnd();      // the same key: nothing written
    t.Clef(1, 1).Note(7).BarEnd();  // G on line 2 with an octave mark: a clef of its own
    t.Clef(7).Key(-3).Time(2, 6, true).Note(7).BarEnd();  // bass clef, three flats, cut time
    t.Time(3, 5, true).Rest(5).Rest(5).Rest(5).SystemEnd().End();
    score.Set(1, t.bytes);
    std::string xml = ExportSampleText("key-time-clef-changes");

    // One each for measures 1, 3, 4 and 5; the repeated key in measure 2 must not open an element.
    EXPECT_EQ(4, CountOf(xml, "<attributes>"));
    EXPECT_EQ(1, CountOf(xml, "<clef-octave-change>"));
    // The same staff position reads an octave apart through treble and treble-8.
    const std::string measure1 = Between(xml, "<measure number=\"1\">", "</measure>");
    const std::string measure3 = Between(xml, "<measure number=\"3\">", "</measure>");
    EXPECT_NE(std::string::npos, measure3.find("<clef-octave-change>"));
    // Both bars hold the same Note(7), so only the clef in force can make the octaves differ.
    EXPECT_NE(Between(measure1, "<octave>", "</octave>"), Between(measure3, "<octave>", "</octave>"));
    EXPECT_NE(std::string::npos, xml.find("<time symbol=\"common\">"));
    std::string measure4 = Between(xml, "<measure number=\"4\">", "</measure>");
    EXPECT_NE(std::string::npos, measure4.find("<fifths>-3</fifths>"));
    EXPECT_NE(std::string::npos, measure4.find("<time symbol=\"cut\">"));
    EXPECT_NE(std::string::npos, measure4.find("<sign>F</sign>"));
    // Divisions belong to the part's first attributes element; a later change must not repeat
    // them.
    EXPECT_EQ(std::string::npos, measure4.find("<divisions>"));
    // 3/4 with the symbol flag has no symbol of its own.
    std::string measure5 = Between(xml, "<measure number=\"5\">", "</measure>");
    // The line end right after the bare tag shows that there is no symbol attribute.
    EXPECT_NE(std::string::npos, measure5.find("<time>\r\n"));
}

TEST(MusicXmlDocument, SecondSystemStartsWithANewSystemPrintAndRepeatsTimeAndClef) {
    ExportScore score;
    Tokens t;
    t.Clef(1).Key(1).Time(4, 5).Note(7).BarEnd().SystemEnd();
    // The second system repeats the clef, key and time tokens unchanged, so what appears in
    // measure 2 depends on the writer's rules and not on a change in the music.
    t.Clef(1).Key(1).Time(4, 5).Note(7).BarEnd().SystemEnd().End();
    score.Set(1, t.bytes);
    std::string xml = ExportSampleText("two-systems");

    std::string measure2 = Between(xml, "<measure number=\"2\">", "</measure>");
    // Position 0 fixes the order: the print element comes directly after the measure tag, and the
    // attributes follow it.
    EXPECT_EQ(0u,
              measure2.find("<measure number=\"2\">\r\n   <print new-system=\"yes\"/>\r\n   <attributes>"));
    // The time is written again; the key is not, and a clef token of the same
    // sign and line is passed over.
    EXPECT_NE(std::string::npos, measure2.find("<time>"));
    EXPECT_EQ(std::string::npos, measure2.find("<key>"));
    EXPECT_EQ(std::string::npos, measure2.find("<clef"));
}

// Every duration written is a whole number of the part's divisions, so each
// measure adds up to its bar: the divisions come from the very durations the
// writer writes, tuplets, padding rests and bars longer than four quarters
// included.
TEST(MusicXmlDocument, DivisionsMakeEveryDurationWhole) {
    // Triplet eighths and quintuplet sixteenths fill one quarter each, and the half note added
    // after the loop completes the 4/4 bar. Divisions must be divisible by 3 and by 5, so 15: a
    // triplet eighth lasts 5, a quintuplet sixteenth 3 and the half 30, which gives 15 + 15 + 30 =
    // 60.
    Tokens mixed = Tokens().Time(4, 5).Tuplet(32, 3, 8).Note(4).Note(4).Note(4).Tuplet(32, 5, 16);
    for (int i = 0; i < 5; i++) mixed.Note(3);
    mixed.Note(6);
    // clang-format off
    const struct {
        const char* name;
        Tokens bar;
        // Divisions of one quarter, the smallest number that makes each duration in the bar whole.
        // The written length is this times the quarters in the bar: a 2/4 bar with a sextuplet has
        // 6 divisions and a length of 12, and a 12/8 bar, six quarters long, has 36.
        int divisions;
        int barDivisions;  // the measure's written length
    } cases[] = {
        {"triplet eighths only",
         Tokens().Time(2, 5).Tuplet(32, 3, 8).Note(4).Note(4).Note(4).Tuplet(32, 3, 8).Note(4).Note(4).Note(4),
         3, 6},
        {"quarters only", Tokens().Time(2, 5).Note(5).Note(5), 1, 2},
        {"whole notes only", Tokens().Time(2, 6).Note(7), 1, 4},
        {"half notes only", Tokens().Time(4, 5).Note(6).Note(6), 1, 4},
        {"sextuplet sixteenths",
         Tokens().Time(2, 5).Tuplet(32, 6, 16).Note(3).Note(3).Note(3).Note(3).Note(3).Note(3).Note(5), 6, 12},
        {"quarters and eighths", Tokens().Time(4, 5).Note(5).Note(4).Note(4).Note(6), 2, 8},
        {"triplet eighths then a quarter and a half",
         Tokens().Time(4, 5).Tuplet(32, 3, 8).Note(4).Note(4).Note(4).Note(5).Note(6), 3, 12},
        // The padding rests after the triplet count as well.
        {"a triplet padded to the bar", Tokens().Time(4, 5).Tuplet(32, 3, 8).Note(4).Note(4).Note(4), 3, 12},
        {"triplet quarters", Tokens().Time(4, 5).Tuplet(64, 3, 4).Note(5).Note(5).Note(5).Note(6), 3, 12},
        {"triplets and quintuplets", mixed, 15, 60},
        {"a grace chord takes no time", Tokens().Time(4, 5).Chord({.code = 2, .grace = true}).Note(7), 1, 4},
        // Counted under four quarters, the triplet lay past the bar's end and
        // was left out: one division, and each of its notes written as one.
        {"a triplet in a bar of six quarters",
         Tokens().Time(6, 5).Note(6).Note(6).Tuplet(64, 3, 4).Note(5).Note(5).Note(5), 3, 18},
        {"a sextuplet in a bar of twelve eighths",
         Tokens().Time(12, 4).Note(6).Note(6).Note(5).Tuplet(32, 6, 16).Note(3).Note(3).Note(3).Note(3).Note(3)
             .Note(3), 6, 36},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExportScore score;
        Tokens t;
        t.Clef(1);
        // The rows hold only the bar's contents; the clef goes before them, and the bar, system
        // and stream ends after them.
        t.bytes.insert(t.bytes.end(), c.bar.bytes.begin(), c.bar.bytes.end());
        t.BarEnd().SystemEnd().End();
        score.Set(1, t.bytes);
        std::string name = std::string("divisions-") + c.name;
        // The case name becomes part of the sample's name, so its spaces are replaced by hyphens.
        for (char& ch : name)
            if (ch == ' ') ch = '-';
        std::string xml = ExportSampleText(name.c_str());
        EXPECT_NE(std::string::npos, xml.find("<divisions>" + std::to_string(c.divisions) + "</divisions>"));
        // The divisions alone don't prove the durations: one that was cut or left out shows only
        // in the sum over the measure.
        EXPECT_EQ(c.barDivisions, WrittenMeasureLength(Between(xml, "<measure number=\"1\">", "</measure>")));
    }
}

TEST(MusicXmlDocument, TablatureStaveHasStaffDetailsWithItsTuning) {
    ExportScore score;
    // The arguments after the tokens are the number of lines, the tablature flag and the stave's
    // name.
    score.Set(1, Tokens().Clef(9).Time(4, 5).Rest(7).SystemEnd().End().bytes, 6, true, L"Guitar");
    std::string xml = ExportSampleText("tablature");
    std::string details = Between(xml, "<staff-details>", "</staff-details>");
    EXPECT_NE(std::string::npos, details.find("<staff-lines>6</staff-lines>"));
    EXPECT_EQ(6, CountOf(details, "<staff-tuning line="));
    EXPECT_NE(std::string::npos,
              details.find("<staff-tuning line=\"1\">\r\n      <tuning-step>E</tuning-step>\r\n      "
                           "<tuning-octave>2</tuning-octave>"));
    EXPECT_NE(std::string::npos,
              details.find("<staff-tuning line=\"6\">\r\n      <tuning-step>E</tuning-step>\r\n      "
                           "<tuning-octave>4</tuning-octave>"));
    EXPECT_NE(std::string::npos, xml.find("<sign>TAB</sign>"));
    EXPECT_NE(std::string::npos, xml.find("<midi-program>26</midi-program>"));
}

TEST(MusicXmlDocument, UnfinishedBarIsPaddedWithRestsShortestFirst) {
    ExportScore score;
    score.Set(1, Tokens().Clef(1).Time(4, 5).Note(5).Note(4).SystemEnd().End().bytes);
    std::string xml = ExportSampleText("padded-bar");
    // 1/4 + 1/8 read: the missing 5/8 in rests of at most a beat, shortest
    // first: an eighth, then two quarters.
    std::string measure = Between(xml, "<measure number=\"1\">", "</measure>");
    // The tokens hold no rest, so all three were added as padding.
    EXPECT_EQ(3, CountOf(measure, "<rest/>"));
    // The search for types starts at the first rest, because the notes before it are a quarter and
    // an eighth as well and would give the opposite order.
    size_t padding = measure.find("<rest/>");
    size_t eighth = measure.find("<type>eighth</type>", padding);
    size_t quarter = measure.find("<type>quarter</type>", padding);
    ASSERT_NE(std::string::npos, eighth);
    EXPECT_LT(eighth, quarter);
    EXPECT_NE(std::string::npos, measure.find("<duration>1</duration>"));  // divisions 2
}

TEST(MusicXmlDocument, FailuresAreReportedAndNeverPassedAsSuccess) {
    {
        // Each case has a block of its own, so that its score, and here the failing disk, are gone
        // before the next begins. Each block expects a box count of 1 although the counter is
        // static, which relies on a new ExportScore starting it afresh.
        SCOPED_TRACE("a full disk");
        ExportScore score;
        score.Set(1, Tokens().Clef(1).Note(7).SystemEnd().End().bytes);
        TempExportFile file(L"full-disk.xml");
        // The fixed opening lines of a document are already longer than 200 characters, so the
        // limit is met before the first part is written.
        FailingDiskAfter failing(200);
        EXPECT_FALSE(WriteMusicXmlFile(file.path()));
        EXPECT_EQ(1, ExportScore::boxes);
        // Position 0: the message has to begin with this text, whatever details follow it.
        EXPECT_EQ(0u, ExportScore::lastBox.find(L"Bytes were not stored properly"));
        EXPECT_NE(std::wstring::npos, ExportScore::lastBox.find(file.path())) << "the file is named";
    }
    {
        SCOPED_TRACE("a stave without a system end");
        ExportScore score;
        // The stream has its End but no SystemEnd, so the disk is sound here and the failure comes
        // from the score itself.
        score.Set(1, Tokens().Clef(1).Note(7).End().bytes);
        TempExportFile file(L"no-system.xml");
        EXPECT_FALSE(WriteMusicXmlFile(file.path()));
        EXPECT_EQ(1, ExportScore::boxes);
        EXPECT_EQ(0u, ExportScore::lastBox.find(L"Sorry, there is a problem creating the MusicXML file."));
    }
    {
        SCOPED_TRACE("a folder that does not exist");
        ExportScore score;
        score.Set(1, Tokens().Clef(1).Note(7).SystemEnd().End().bytes);
        EXPECT_FALSE(WriteMusicXmlFile(L"Z:\\nonexistent\\folder\\score.xml"));
        EXPECT_EQ(1, ExportScore::boxes) << "a folder gone (a drive taken out) is told too";
        EXPECT_EQ(0u, ExportScore::lastBox.find(L"File could not be opened"));
    }
}

// A failed export never costs the user the file it was to replace, nor leaves
// its unfinished new file beside it.
TEST(MusicXmlDocument, AFailedExportKeepsTheOldFile) {
    struct Case {
        const char* name;
        bool fullDisk;
        bool systemEnd;  // without one the writer refuses the stave
    };
    const Case cases[] = {
        {"a write fails",              true,  true },
        {"the writer refuses a stave", false, false},
    };
    // Not XML, so no export could produce the same bytes: equality later proves that the file was
    // left alone, and inequality that it was replaced.
    const std::vector<uint8_t> old = {'o', 'l', 'd', ' ', 'e', 'x', 'p', 'o', 'r', 't'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportScore score;
        Tokens tokens;
        tokens.Clef(1).Note(7);
        if (c.systemEnd) tokens.SystemEnd();
        score.Set(1, tokens.End().bytes);
        wchar_t tempFolder[MAX_PATH];
        GetTempPathW(MAX_PATH, tempFolder);
        // The process id in the name keeps test processes that run at the same time out of each
        // other's folder.
        std::filesystem::path folder =
            std::filesystem::path(tempFolder) / (L"musicxml_keep_" + std::to_wstring(GetCurrentProcessId()));
        std::filesystem::create_directory(folder);
        std::filesystem::path path = folder / L"export.xml";
        WriteBytes(path, old);
        {
            // The pointer makes the disk fault optional, and the enclosing block ends it before
            // the file is read back and exported again.
            std::unique_ptr<FailingDiskAfter> failing;
            if (c.fullDisk) failing = std::make_unique<FailingDiskAfter>(200);
            EXPECT_FALSE(WriteMusicXmlFile(path.c_str()));
        }
        EXPECT_EQ(old, ReadBytes(path));
        // Counts the entries in the folder. It was created for this test and got one file, so a
        // second entry would be an unfinished export.
        EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(folder),
                                   std::filesystem::directory_iterator()))
            << "the unfinished file was left behind";
        if (c.fullDisk) {  // the same score on a sound disk replaces it
            EXPECT_TRUE(WriteMusicXmlFile(path.c_str()));
            EXPECT_NE(old, ReadBytes(path));
        }
        // Both cases use the same folder name, so it must be gone before the next one counts its
        // entries.
        std::filesystem::remove_all(folder);
    }
}

TEST(MusicXmlPartList, AScoreWithoutStavesHasAnEmptyPartList) {
    ExportScore score;  // only the page stream, slot 0
    TempExportFile file(L"no-staves.xml");
    ASSERT_TRUE(WriteMusicXmlFile(file.path()));
    std::string xml = file.Text();
    // The root closes straight after the empty list, so nothing stands between them.
    EXPECT_NE(std::string::npos, xml.find(" <part-list>\r\n </part-list>\r\n</score-partwise>\r\n"));
    // The space after the name keeps this search from matching the part-list element.
    EXPECT_EQ(std::string::npos, xml.find("<part "));
}

TEST(MusicXmlPartList, ChannelsSkipTheDrumChannelAndStopAt16) {
    ExportScore score;
    for (int stave = 1; stave <= 16; stave++)
        score.Set(stave, Tokens().Clef(1).Time(4, 5).Note(7).SystemEnd().End().bytes, 5, false, L"Oboe");
    std::string xml = ExportSampleText("sixteen-staves");
    // Up to stave 9 the channel is the stave number. From stave 10 on it is one higher, since
    // channel 10 is kept for drums, and it is held at 16: stave 15 gets 16, and stave 16, which
    // would get 17, shares it.
    struct Case {
        int stave;
        int channel;
    } cases[] = {
        {1,  1 },
        {9,  9 },
        {10, 11},
        {14, 15},
        {15, 16},
        {16, 16}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stave);
        std::string part =
            Between(xml, "<score-part id=\"P" + std::to_string(c.stave) + "\">", "</score-part>");
        EXPECT_NE(std::string::npos,
                  part.find("<midi-channel>" + std::to_string(c.channel) + "</midi-channel>"));
    }
}

TEST(MusicXmlPartList, PercussionStaveNamesItsDrumsInPositionOrder) {
    ExportScore score;
    // A pitched part beside the drums, to show below that the two kinds get their channels
    // independently.
    score.Set(1, Tokens().Clef(7).Time(4, 5).Note(7).SystemEnd().End().bytes, 5, false, L"Piano");
    // One line: drum sounds by position, met in the order 5, 2, 9.
    score.Set(2,
              Tokens()
                  .Clef(10)
                  .Time(4, 5)
                  .Note(5, 0, 5)
                  .Note(5, 0, 2)
                  .Note(5, 0, 9)
                  .Note(5, 0, 2)
                  .SystemEnd()
                  .End()
                  .bytes,
              1, false, L"Drums");
    std::string xml = ExportSampleText("percussion");
    std::string part = Between(xml, "<score-part id=\"P2\">", "</score-part>");
    // Default drum map: positions 2, 5 and 9 sound keys 69, 74 and 81.
    struct Case {
        // The number in the instrument id follows the position on the stave, not the order of
        // appearance: position 5 is met first but becomes I2, after position 2.
        int number;
        const char* name;
        int key;
    } cases[] = {
        {1, "Cabasa",        69},
        {2, "Long Guiro",    74},
        {3, "Open Triangle", 81}
    };
    // Zero works as a start because the part's own opening tag stands before its first instrument,
    // so each position found is greater than the one before.
    size_t previous = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string id = "P2-I" + std::to_string(c.number);
        std::string instrument = Between(part, "<score-instrument id=\"" + id + "\">", "</score-instrument>");
        EXPECT_NE(std::string::npos, instrument.find(std::string("<instrument-name>") + c.name + "</"));
        size_t at = part.find("<score-instrument id=\"" + id + "\">");
        EXPECT_LT(previous, at);
        previous = at;
        std::string midi = Between(part, "<midi-instrument id=\"" + id + "\">", "</midi-instrument>");
        EXPECT_NE(std::string::npos, midi.find("<midi-channel>10</midi-channel>"));
        EXPECT_NE(std::string::npos,
                  midi.find("<midi-unpitched>" + std::to_string(c.key) + "</midi-unpitched>"));
    }
    // Four notes but three instruments: position 2 is played twice and listed once.
    EXPECT_EQ(3, CountOf(part, "<score-instrument "));
    // The drum channel does not use up a channel of the pitched parts.
    EXPECT_NE(std::string::npos,
              Between(xml, "<score-part id=\"P1\">", "</score-part>").find("<midi-channel>1<"));
    EXPECT_NE(std::string::npos, xml.find("<sign>percussion</sign>"));
    EXPECT_NE(std::string::npos, xml.find("<staff-lines>1</staff-lines>"));
}

TEST(MusicXmlDocument, TransposingInstrumentWritesItsTranspositionOnce) {
    ExportScore score;
    // The folder comes as a narrow string and is widened character by character, which holds for
    // ASCII paths. The table has to be set before the export that looks up the clarinet.
    std::string folder = MERROWDALE_PROGRAM_DATA;
    SetGeneralMidiTablePathForTesting(
        (std::wstring(folder.begin(), folder.end()) + L"\\GeneralMIDI.txt").c_str());
    Tokens t;
    t.Clef(1).Key(1).Time(4, 5).Note(7).SystemEnd();
    // The time signature makes the second system write an attributes element of its own, which
    // gives the transposition a chance to be repeated. The two counts below show that it is not.
    t.Clef(1).Time(4, 5).Note(7).SystemEnd().End();
    score.Set(1, t.bytes, 5, false, L"Clarinet");
    std::string xml = ExportSampleText("transposing");
    EXPECT_EQ(2, CountOf(xml, "<attributes>"));
    EXPECT_EQ(1, CountOf(xml, "<transpose>"));
    std::string first = Between(xml, "<attributes>", "</attributes>");
    // A B flat clarinet sounds two semitones below its written note, hence -2.
    EXPECT_NE(std::string::npos,
              first.find("<transpose>\r\n     <chromatic>-2</chromatic>\r\n    </transpose>"));
    EXPECT_NE(std::string::npos, xml.find("<midi-program>72</midi-program>"));
}

TEST(MusicXmlDocument, TitlesComeFromTheFirstPageOnlyAndCodaGapsWidenTheMeasure) {
    ExportScore score;
    Tokens t;
    // The first page has only a composer, and the bar end with code 9 is what produces the measure
    // distance checked at the end. PageStart then begins the second page.
    t.PageText(6, L"\U0001D11E Bach").Clef(1).Time(4, 5).Note(7).BarEnd(9).SystemEnd().PageStart();
    t.PageText(5, L"Not the title").PageText(8, L"\u00a9 2026").Note(7).SystemEnd().End();
    score.Set(1, t.bytes);
    std::string xml = ExportSampleText("titles-and-coda-gap");
    // The title and the rights text stand on the second page only, so both elements stay empty
    // instead of taking them over.
    EXPECT_NE(std::string::npos, xml.find("<work-title></work-title>"));
    EXPECT_NE(std::string::npos, xml.find("<rights></rights>"));
    EXPECT_NE(std::string::npos, xml.find("<creator type=\"composer\">&#x1d11e; Bach</creator>"));
    EXPECT_NE(std::string::npos,
              xml.find("<print>\r\n    <measure-layout>\r\n     <measure-distance>50</measure-distance>"));
}

// A read page keeps its header texts in the page-wide slot 0 and leaves its
// staves unnamed; the document still has its title and names its parts.
TEST(MusicXmlDocument, AReadPageGivesItsTitleAndNumberedPartNames) {
    ExportScore score;
    score.Set(
        0, Tokens().PageText(5, L"Sonatina").PageText(6, L"M. Clementi").SystemEnd().PageStart().End().bytes);
    // The stave has a title text of its own; the one in slot 0 must win. It is also set without a
    // name, so the part has to get a numbered one.
    score.Set(1, Tokens().PageText(5, L"Not the title").Clef(1).Time(4, 5).Note(7).SystemEnd().End().bytes);
    score.Set(2, Tokens().Clef(7).Time(4, 5).Note(7).SystemEnd().End().bytes, 5, false, L"Cello");
    std::string xml = ExportSampleText("read-page-titles");
    EXPECT_NE(std::string::npos, xml.find("<work-title>Sonatina</work-title>"));
    EXPECT_NE(std::string::npos, xml.find("<creator type=\"composer\">M. Clementi</creator>"));
    struct Case {
        int part;
        const char* name;
        const char* abbreviation;
    } cases[] = {
        {1, "Staff 1", "Sta. 1"},
        {2, "Cello",   "Cello" }, // no short form routine here: the name as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        std::string part =
            Between(xml, "<score-part id=\"P" + std::to_string(c.part) + "\">", "</score-part>");
        EXPECT_NE(std::string::npos, part.find(std::string("<part-name>") + c.name + "</part-name>"));
        EXPECT_NE(std::string::npos,
                  part.find(std::string("<part-abbreviation>") + c.abbreviation + "</part-abbreviation>"));
        // The instrument takes the full part name, not the abbreviation.
        EXPECT_NE(std::string::npos,
                  part.find(std::string("<instrument-name>") + c.name + "</instrument-name>"));
    }
}

TEST(MusicXmlDocument, DamagedStreamsEndInAWholeDocumentOrAReportedFailure) {
    Tokens good;
    // The stream mixes clef, key, time, notes, rests, a second voice, a tuplet, two kinds of bar
    // end and two systems, so that the changed byte falls into many kinds of token.
    good.Clef(1).Key(-2).Time(3, 5).Note(5).Rest(5).Note(4).Note(4).BarEnd(2).Note(6, 1).Note(5, 1);
    good.BarEnd().SystemEnd().Tuplet(32, 3, 8).Note(4).Note(4).Note(4).Rest(6).SystemEnd().End();
    const uint8_t kValues[] = {0x00, 0x07, 0x3C, 0x80, 0x88, 0x90, 0xFF};
    TempExportFile file(L"damaged.xml");
    // One export for each byte and value, always starting from a fresh copy, so exactly one
    // position is overwritten at a time. Where the value equals the byte already there, the stream
    // is unchanged and the same checks hold.
    for (size_t at = 0; at < good.bytes.size(); at++)
        for (uint8_t value : kValues) {
            // The cast makes the message print a number; a uint8_t would be printed as a
            // character.
            SCOPED_TRACE(::testing::Message() << "byte " << at << " = " << int(value));
            ExportScore score;
            std::vector<uint8_t> damaged = good.bytes;
            damaged[at] = value;
            score.Set(1, damaged);
            bool written = WriteMusicXmlFile(file.path());
            // The same path serves every run, so after a failed export this text says nothing
            // about the current stream. It is examined only when the export reports success.
            std::string xml = file.Text();
            if (written) {
                EXPECT_EQ(0, ExportScore::boxes);
                // 19 is the length of the closing tag with its line end: the last one must stand
                // at the very end, with nothing after it.
                EXPECT_EQ(xml.size() - 19, xml.rfind("</score-partwise>\r\n"));
                // The space in the opening pattern leaves out tags such as measure-layout, so only
                // real measures are balanced against each other.
                EXPECT_EQ(CountOf(xml, "<measure "), CountOf(xml, "</measure>"));
            } else {
                // A refused stream must be reported once, neither silently nor with a box for each
                // problem met.
                EXPECT_EQ(1, ExportScore::boxes);
            }
        }
}
