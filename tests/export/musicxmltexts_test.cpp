// The texts that follow a note: directions written as they come, lyrics after
// them verse by verse; the walk stops at the next note.
#include "export/musicxmltexts.h"

#include <gtest/gtest.h>

#include "export/exporttesting.h"
#include "export/musicxmloutput.h"

TEST(TextsAfterEvent, WritesDirectionsThenLyricsUpToTheNextNote) {
    ExportScore score;
    Tokens t;
    t.Note(5)
        .NoteText(21, L"mf")
        .NoteText(1, L"sing-", 0, 0x8A)  // y -10: the lower verse
        .NoteText(0, L"rit.")
        .NoteText(1, L"la", 0, 0x02)  // y 10: the upper verse
        .Note(5)
        .NoteText(0, L"a tempo")
        .SystemEnd()
        .End();
    score.Set(1, t.bytes);
    TempExportFile file(L"texts.xml");
    MusicXmlOutput out;
    ASSERT_TRUE(out.Create(file.path()));
    CMRWReader walker;
    walker.SetStave(1, 0);
    WriteTextsAfterEvent(out, walker, 1, 0);
    ASSERT_TRUE(out.Close());
    std::string xml = file.Text();

    size_t mf = xml.find("<mf/>");
    size_t rit = xml.find(">rit.</words>");
    size_t la = xml.find("<lyric number=\"1\">");
    size_t sing = xml.find("<lyric number=\"2\">");
    ASSERT_NE(std::string::npos, mf);
    ASSERT_NE(std::string::npos, rit);
    ASSERT_NE(std::string::npos, la);
    ASSERT_NE(std::string::npos, sing);
    EXPECT_LT(mf, rit);
    EXPECT_LT(rit, la);
    EXPECT_LT(la, sing);
    EXPECT_NE(std::string::npos, xml.find("<text>la</text>", la));
    EXPECT_NE(std::string::npos, xml.find("<syllabic>begin</syllabic>", sing));
    EXPECT_EQ(std::string::npos, xml.find("a tempo"));  // belongs to the next note
}
