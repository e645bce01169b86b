// Padding rests as MusicXML notes.
#include "export/barpadderxml.h"

#include <gtest/gtest.h>

#include "export/exporttesting.h"
#include "score/readertime.h"

namespace {

// Takes the clock by reference because the padder moves it on, so a caller can check afterwards
// where the bar stands. The output is closed before the file is read back, so that everything
// written is in it.
std::string Pad(ReaderTimeState& clock, int divisions) {
    TempExportFile file(L"padding.xml");
    MusicXmlOutput out;
    EXPECT_TRUE(out.Create(file.path()));
    out.attributes.divisions = divisions;
    CBarPadderXML padder(out);
    padder.FillToBarEnd(clock, CBeatCounter());
    EXPECT_TRUE(out.Close());
    return file.Text();
}

}  // namespace

// Three quarters of 3 divisions each give the duration 9. The type stays "whole" although the bar
// is shorter than a whole note, since it marks a full-bar rest.
TEST(CBarPadderXML, AnEmptyBarGetsOneWholeRestWithoutAVoice) {
    ReaderTimeState clock;  // nothing reported: no voice
    clock.timeSignature = FileExporting::CTimeSig(3, 4);
    EXPECT_EQ(
        "<note>\r\n"
        " <rest/>\r\n"
        " <duration>9</duration>\r\n"
        " <type>whole</type>\r\n"
        "</note>\r\n",
        Pad(clock, 3));
}

TEST(CBarPadderXML, AShortVoiceIsFilledInBeatsShortestFirst) {
    ReaderTimeState clock;
    clock.timeSignature = FileExporting::CTimeSig(4, 4);
    // With 3/8 of 4/4 gone, 5/8 are missing: one eighth and two quarters, which makes three rests.
    // Index 1 of voices is written as voice 2.
    clock.timeInBar = clock.voices[1].position = CBeatCounter(3, 8);
    clock.SetPendingDuration(1, CBeatCounter());
    std::string xml = Pad(clock, 2);
    EXPECT_EQ(3, CountOf(xml, "<voice>2</voice>"));
    size_t eighth = xml.find("<duration>1</duration>\r\n <voice>2</voice>\r\n <type>eighth</type>");
    size_t quarter = xml.find("<duration>2</duration>\r\n <voice>2</voice>\r\n <type>quarter</type>");
    ASSERT_NE(std::string::npos, eighth);
    ASSERT_NE(std::string::npos, quarter);
    // The eighth must come first: 3/8 + 1/8 reaches the half bar, so both quarters then start on a
    // beat.
    EXPECT_LT(eighth, quarter);
    EXPECT_TRUE(clock.timeInBar.SameValue(CBeatCounter(1, 1)));
}

// Null stands for "no name": 3 is not a power of two, and 256 is one but lies past the shortest
// name, 128th.
TEST(MusicXmlNoteTypeName, NamesPowersOfTwoOnly) {
    EXPECT_STREQ("whole", MusicXmlNoteTypeName(1));
    EXPECT_STREQ("16th", MusicXmlNoteTypeName(16));
    EXPECT_STREQ("128th", MusicXmlNoteTypeName(128));
    EXPECT_EQ(nullptr, MusicXmlNoteTypeName(3));
    EXPECT_EQ(nullptr, MusicXmlNoteTypeName(256));
}
