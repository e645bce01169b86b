// The MusicXML output stream: escaping, the element primitives, optional
// sections and failed writes.
#include "export/musicxmloutput.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "export/exporttesting.h"
#include "score/niffwritererror.h"

// Table-driven: each row pairs a wide input with the exact bytes expected. Markup characters get
// named entities. Anything else outside the kept ASCII gets a lower-case hex reference of at least
// four digits. A code unit that XML can't carry, such as half a pair or \x01, turns into U+FFFD,
// so no input makes the file ill-formed.
TEST(EscapeMusicXmlText, KeepsPlainAsciiAndReferencesEverythingElse) {
    struct Case {
        const char* name;
        const wchar_t* text;
        const char* written;
    } cases[] = {
        {"markup characters",       L"Rock & Roll <live>", "Rock &amp; Roll &lt;live&gt;"},
        {"accented letter",         L"caf\u00e9",          "caf&#x00e9;"                 },
        {"bar sign",                L"a|b",                "a&#x007c;b"                  },
        {"double quote",            L"\"",                 "&quot;"                      },
        {"apostrophe and hash",     L"it's #1",            "it's #1"                     },
        {"empty",                   L"",                   ""                            },
 // G clef, U+1D11E: one reference for the pair, never one per half.
        {"outside the basic plane", L"\U0001D11E!",        "&#x1d11e;!"                  },
        {"lone high surrogate",     L"a\xD834z",           "a&#xfffd;z"                  },
        {"lone low surrogate",      L"\xDD1E",             "&#xfffd;"                    },
        {"control character",       L"a\x01",              "a&#xfffd;"                   },
        {"tab kept as a reference", L"\t",                 "&#x0009;"                    },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.written, EscapeMusicXmlText(c.text));
    }
}

TEST(MusicXmlOutput, WritesElementsWithIndentationAndCrLf) {
    TempExportFile file(L"primitives.xml");
    MusicXmlOutput out;
    ASSERT_TRUE(out.Create(file.path()));
    // Element and attribute name share one string, and the last argument goes before the number: 3
    // with "P" gives id="P3".
    out.OpenAttributeElement("part id", 3, "P");
    out.WriteTextElement("part-name", L"");
    // Null and empty text differ: null gives the self-closed tag with a space before the slash,
    // while the empty string above gives an opening and a closing tag.
    out.WriteTextElement("part-abbreviation", static_cast<const wchar_t*>(nullptr));
    // The first argument carries an attribute, so the closing tag needs its bare name passed
    // separately.
    out.WriteTextElement("creator type=\"composer\"", L"J. S. Bach", "creator");
    out.WriteAttributeTag("instrument id", "P3-I2", "", "/", "\r\n");
    out.WriteNumberElement("divisions", 12);
    // The slash in the name makes the tag close itself, so the depth stays as it was and the beam
    // line below is still indented by one space.
    out.WriteOpenTag("chord/", "\r\n");
    out.WriteAttributeValueElement("beam number", "1", "begin", "beam");
    out.CloseElement("part");
    ASSERT_TRUE(out.Close());
    EXPECT_EQ(
        "<part id=\"P3\">\r\n"
        " <part-name></part-name>\r\n"
        " <part-abbreviation />\r\n"
        " <creator type=\"composer\">J. S. Bach</creator>\r\n"
        " <instrument id=\"P3-I2\"/>\r\n"
        " <divisions>12</divisions>\r\n"
        " <chord/>\r\n"
        " <beam number=\"1\">begin</beam>\r\n"
        "</part>\r\n",
        file.Text());
}

TEST(MusicXmlOutput, OptionalSectionsOpenOnlyWhenWrittenInto) {
    TempExportFile file(L"sections.xml");
    MusicXmlOutput out;
    ASSERT_TRUE(out.Create(file.path()));
    CXMLOptionalSection notations("notations"), ornaments("ornaments"), articulations("articulations");
    out.PushSection(&notations);
    // Articulations now lies above notations on the stack. Closing it unopened must write nothing
    // and must leave notations current and still unopened.
    out.PushSection(&articulations);
    out.CloseCurrentSection();  // nothing went in: nothing written
    out.PushSection(&ornaments);
    out.OpenCurrentSection();  // opens <notations> first
    out.WriteOpenTag("trill-mark/", "\r\n");
    out.CloseCurrentSection();
    out.CloseCurrentSection();
    EXPECT_EQ(nullptr, out.CurrentSection());
    // With the stack empty there is nothing to open or close, and both calls throw instead of
    // writing a stray tag.
    EXPECT_THROW(out.OpenCurrentSection(), CNiffWriterError);
    EXPECT_THROW(out.CloseCurrentSection(), CNiffWriterError);
    ASSERT_TRUE(out.Close());
    EXPECT_EQ(
        "<notations>\r\n"
        " <ornaments>\r\n"
        "  <trill-mark/>\r\n"
        " </ornaments>\r\n"
        "</notations>\r\n",
        file.Text());
}

TEST(MusicXmlOutput, AFailedWriteIsReportedAtClose) {
    TempExportFile file(L"failing.xml");
    FailingDiskAfter failing(20);
    MusicXmlOutput out;
    ASSERT_TRUE(out.Create(file.path()));
    // This tag and its line end take 18 characters, which fit in the 20 allowed, so Failed is
    // still false. The title then runs over the limit.
    out.OpenElement("score-partwise");
    EXPECT_FALSE(out.Failed());
    out.WriteTextElement("work-title", L"A title that does not fit on the disk");
    EXPECT_TRUE(out.Failed());
    // Writing on after a failure is allowed, but the failure sticks: Close still returns false.
    out.CloseElement("score-partwise");
    EXPECT_FALSE(out.Close());
}
