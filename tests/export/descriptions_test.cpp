// Text and hairpin descriptions: decoding from their tokens, and what each
// writes to NIFF and to MusicXML; spanner nodes in NIFF.
#include "export/descriptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "export/exporttesting.h"
#include "export/musicxmltexts.h"
#include "export/niffsymbols.h"
#include "platform/niff/niffio.h"
#include "score/readerevents.h"
#include "score/tokenfields.h"

namespace {

// A NIFF form in a temporary file; Chunks() ends it and gives the bytes
// after the form's header.
class NiffCapture {
public:
    // The NIFF writers take no stream; they write to the library's current storage, which is set
    // up here. A capture must therefore exist before the first write of a test. RIFX is the
    // big-endian form of RIFF, so lengths and numbers have their high byte first.
    NiffCapture() : file_(L"descriptions.nif") {
        stream_ = _wfopen(file_.path(), L"wb");
        NIFFIOStorageNewSTDC(stream_);
        NIFFIOStorageListStart(RIFFIOMakeFOURCC("RIFX"), RIFFIOMakeFOURCC("NIFF"));
    }
    ~NiffCapture() {
        NIFFIOStorageDelete(NIFFIOStorageGetCurrent());
        // Chunks() leaves stream_ null, so this closes the file only when a test ended early, for
        // example at a failed ASSERT. It runs before file_ is destroyed, and Windows would not
        // delete a file that is still open here.
        if (stream_) fclose(stream_);
    }
    // Can be called once per capture, after the last write, as it ends the form and closes the
    // file.
    std::vector<uint8_t> Chunks() {
        EXPECT_TRUE(NIFFIOStorageListEnd());
        NIFFIOStorageDelete(NIFFIOStorageGetCurrent());
        // Closing flushes the buffered bytes; reading the file before this could miss its end.
        fclose(stream_);
        stream_ = nullptr;
        std::vector<uint8_t> bytes = ReadBytes(file_.path());
        // The form's header is 12 bytes: RIFX, a four-byte length and NIFF. A shorter file is
        // returned whole, so a comparison shows what was there.
        return bytes.size() >= 12 ? std::vector<uint8_t>(bytes.begin() + 12, bytes.end()) : bytes;
    }

private:
    TempExportFile file_;
    FILE* stream_ = nullptr;
};

// Builds the expected bytes of one chunk: the id, the length in four bytes with the high one
// first, then the data. Chunk("dynm", {6}) gives d y n m 0 0 0 1 6 0.
std::vector<uint8_t> Chunk(const char* id, std::vector<uint8_t> data) {
    std::vector<uint8_t> c(id, id + 4);
    uint32_t n = uint32_t(data.size());
    c.insert(c.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    c.insert(c.end(), data.begin(), data.end());
    // RIFF chunks start at even offsets, so odd data gets a zero byte that the length does not
    // count.
    if (n % 2) c.push_back(0);
    return c;
}

// What a description writes to MusicXML, at indentation 0.
std::string MusicXmlOf(const std::function<void(MusicXmlOutput&)>& write) {
    TempExportFile file(L"description.xml");
    MusicXmlOutput out;
    EXPECT_TRUE(out.Create(file.path()));
    // Positions are halved on their way to MusicXML, which the expected relative-x, relative-y and
    // spread values below depend on.
    out.tenthsScale = 0.5;
    write(out);
    EXPECT_TRUE(out.Close());
    return file.Text();
}

// Decodes a token as a note-attached text. The sub-code is in the upper five bits of the first
// byte. The token pointer leads into the caller's Tokens, often a temporary that is gone after the
// statement, so tests can use only what the description took out of it.
std::unique_ptr<CNiffDescriptionText> Read(const Tokens& t, int stringId = 0) {
    ReaderText text;
    text.subCode = t.bytes[0] >> 3;
    text.token = t.bytes.data();
    return MakeReaderTextDescription(text, stringId);
}

}  // namespace

// All four texts are dynamics by their token, but the word decides what is written. The match is
// case-sensitive: "Mf" is no mark and falls back to a NIFF text chunk holding string id 7. "cresc"
// has a NIFF code but writes nothing to MusicXML, and "fp" has a mark but no single loudness to
// play.
TEST(DynamicDescription, WritesItsMarkToNiffAndMusicXml) {
    struct Case {
        const char* name;
        const wchar_t* text;
        std::vector<uint8_t> niffChunk;
        const char* musicXmlMark;  // null: no direction at all
        const char* sound;         // null: no <sound>
    } cases[] = {
        {"mf",               L"mf",    Chunk("dynm", {6}),          "<mf/>", "<sound dynamics=\"83\"/>"},
        {"fp",               L"fp",    Chunk("dynm", {15}),         "<fp/>", nullptr                   },
        {"cresc",            L"cresc", Chunk("dynm", {16}),         nullptr, nullptr                   },
        {"no dynamics word", L"Mf",    Chunk("text", {0, 0, 0, 7}), nullptr, nullptr                   },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CNiffDescriptionText> d = Read(Tokens().NoteText(21, c.text), 7);
        ASSERT_NE(nullptr, d->AsDynamic());
        NiffCapture niff;
        ASSERT_TRUE(d->WriteNiffChunk());
        EXPECT_EQ(c.niffChunk, niff.Chunks());
        std::string xml = MusicXmlOf([&](MusicXmlOutput& out) { d->WriteMusicXml(out); });
        if (!c.musicXmlMark) {
            EXPECT_EQ("", xml);
            continue;
        }
        EXPECT_NE(std::string::npos, xml.find(c.musicXmlMark));
        // Compares presence both ways, so a <sound> written for "fp" fails as surely as one
        // missing for "mf".
        EXPECT_EQ(c.sound != nullptr, xml.find("<sound") != std::string::npos);
        if (c.sound) {
            EXPECT_NE(std::string::npos, xml.find(c.sound));
        }
    }
}

// The offset bytes are sign and magnitude in steps of 5: 0x83 is minus 3 steps, -15, and 0x02 is
// 10. Read as two's complement, 0x83 would be -125 instead.
TEST(RelativeDescription, ReadsSignedOffsetsAndNegatesYForNiff) {
    std::unique_ptr<CNiffDescriptionText> d = Read(Tokens().NoteText(0, L"dolce", 0x83, 0x02), 4);
    EXPECT_EQ(L"dolce", d->text);
    EXPECT_EQ(-15, d->x);
    EXPECT_EQ(10, d->y);
    NiffCapture niff;
    ASSERT_TRUE(d->WriteNiff());
    // After the string id 4 come two tags, each an id, a length and its data. The last holds x =
    // -15 as FF F1 and y = -10 as FF F6: only y changes its sign.
    std::vector<uint8_t> expected =
        Chunk("text", {0, 0, 0, 4, 3, 4, 't', 'm', 's', 'l', 1, 4, 0xFF, 0xF1, 0xFF, 0xF6});
    EXPECT_EQ(expected, niff.Chunks());
    // relative-y = 10 x 0.5 - 20, relative-x = -15 x 0.5 cut towards zero.
    EXPECT_EQ(
        "<direction placement=\"above\">\r\n"
        " <direction-type>\r\n"
        "  <words relative-y=\"-15\" relative-x=\"-7\">dolce</words>\r\n"
        " </direction-type>\r\n"
        " <offset>0</offset>\r\n"
        "</direction>\r\n",
        MusicXmlOf([&](MusicXmlOutput& out) { d->WriteMusicXml(out); }));
}

// Page positions are doubled and keep their signs, unlike the relative ones: 100 becomes 200, and
// -20 becomes -40, which is FF D8.
TEST(AbsoluteDescription, KeepsItsPagePositionForNiff) {
    Tokens t;
    t.PageText(5, L"Sonata", 100, -20);
    CNiffDescriptionTextTitle title;
    title.ReadAbsolute(t.bytes.data(), 9);
    EXPECT_EQ(L"Sonata", title.text);
    NiffCapture niff;
    ASSERT_TRUE(title.WriteNiff());
    std::vector<uint8_t> expected =
        Chunk("text", {0, 0, 0, 9, 3, 4, 'p', 'g', 'h', 'd', 1, 4, 0, 200, 0xFF, 0xD8});
    EXPECT_EQ(expected, niff.Chunks());
}

TEST(CopyrightDescription, ReadsItsCharactersAfterItsPagePosition) {
    // Copyright notices are note-attached descriptions stored with a page
    // position: their characters follow four position bytes, not two.
    std::unique_ptr<CNiffDescriptionText> d = Read(Tokens().PageText(8, L"(c) 2026", 10, 20));
    // Skipping only two bytes would leave the other two position bytes at the front of this text.
    EXPECT_EQ(L"(c) 2026", d->text);
}

// A syllable's own hyphen tells whether the word goes on, and the one before it whether the word
// had begun. In "hap- pi- ness", "pi-" has both and is the middle, while "ness" has only the
// earlier one and is the end.
TEST(LyricDescription, SyllabicFollowsThePreviousSyllableOfItsVerse) {
    struct Case {
        const char* name;
        std::vector<const wchar_t*> syllables;
        std::vector<const char*> syllabic;
    } cases[] = {
        {"two syllables",                 {L"hap-", L"py"},           {"begin", "end"}          },
        {"a word alone",                  {L"a"},                     {"single"}                },
        {"three syllables",               {L"hap-", L"pi-", L"ness"}, {"begin", "middle", "end"}},
        {"an empty syllable ends a word", {L"la-", L""},              {"begin", "end"}          },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string xml = MusicXmlOf([&](MusicXmlOutput& out) {
            for (const wchar_t* s : c.syllables) {
                // Each syllable is a new object, so the earlier hyphen cannot be remembered in it;
                // what all syllables of a case share is the output.
                CNiffDescriptionTextLyric lyric;
                lyric.text = s;
                lyric.WriteMusicXmlDirection(out);
            }
        });
        size_t at = 0;
        for (const char* expected : c.syllabic) {
            at = xml.find("<syllabic>", at);
            ASSERT_NE(std::string::npos, at);
            // The tag <syllabic> is 10 characters long, so the value runs from at + 10 to the next
            // "<".
            EXPECT_EQ(std::string(expected), xml.substr(at + 10, xml.find('<', at + 10) - at - 10));
            // Steps past this match, or the next search would find the same tag again.
            at++;
        }
        // The hyphen is expressed by the syllabic value and must not remain in the text as well.
        EXPECT_EQ(std::string::npos, xml.find("-</text>"));
    }
}

// Verses are numbered by height, the highest first: y = -10 becomes verse 1 and y = -40 verse 2.
// The lower one is added first, so numbering in order of arrival would fail.
TEST(LyricList, WritesVersesFromTheTopWithTheirNumbers) {
    std::string xml = MusicXmlOf([&](MusicXmlOutput& out) {
        CMXMLLyricList list(out);
        list.Add({L"low", nullptr, 0, -40, 0});
        list.Add({L"high", nullptr, 0, -10, 0});
        // Comes after the last Add, since a verse's number depends on the heights of the others.
        list.ForEachByVerse();
    });
    size_t high = xml.find("<lyric number=\"1\">");
    size_t low = xml.find("<lyric number=\"2\">");
    ASSERT_NE(std::string::npos, high);
    ASSERT_NE(std::string::npos, low);
    EXPECT_LT(high, low);
    EXPECT_NE(std::string::npos, xml.find("<text>high</text>", high));
    EXPECT_NE(std::string::npos, xml.find("<text>low</text>", low));
}

// Fretted strings are given relative to the base fret: 1 and 2 become 3 and 4 with base fret 2. An
// open string stays 0 and is not shifted.
TEST(ChordGridDescription, SpellsEachStringFromTheBaseFret) {
    // Base fret 2; strings x, 0, 1, 2, 2, x (7 = not played).
    uint32_t grid = 2 | (7u | 0u << 3 | 1u << 6 | 2u << 9 | 2u << 12 | 7u << 15) << 4;
    // The base fret takes 4 bits and the six strings 3 each, 22 in all. With the two low bits kept
    // for flags that makes 24, which is why three bytes, low one first, hold the whole value.
    uint32_t w = grid << 2 | kChordSymbolHasGrid;
    Tokens t;
    t.Add({uint8_t(7 | kTextChordSymbol << 3), 7, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), 0,
           0});
    ReaderText text;
    // The kind has to be set by hand here, which is why this test does not go through Read().
    text.kind = kReaderTextGuitarGrid;
    text.token = t.bytes.data();
    std::unique_ptr<CNiffDescriptionText> d = MakeReaderTextDescription(text, 5);
    EXPECT_EQ(L"x0344x", d->text);
    NiffCapture niff;
    ASSERT_TRUE(d->WriteNiff());
    EXPECT_EQ(Chunk("gtgr", {6, 6, 0, 0, 0, 5}), niff.Chunks());
}

// A crescendo is open at its stop and a diminuendo at its start; the other end has spread 0. The
// byte 3 is read as 30, and the scale of 0.5 makes it 15.
TEST(HairpinDescription, GivesTheSpreadWhereTheWedgeIsWidest) {
    Tokens t;
    t.Add({uint8_t(7 | kTextCrescendo << 3), 7, 0, 0, 0, 0, 0, 0, 0, 3});  // spread byte 3
    struct Case {
        const char* name;
        uint8_t kind;
        bool stop;
        const char* wedge;
    } cases[] = {
        {"crescendo start",  CNiffDescriptionHairpin::kCrescendo,  false, "type=\"crescendo\" spread=\"0\""},
        {"crescendo stop",   CNiffDescriptionHairpin::kCrescendo,  true,  "type=\"stop\" spread=\"15\""    },
        {"diminuendo start", CNiffDescriptionHairpin::kDiminuendo, false,
         "type=\"diminuendo\" spread=\"15\""                                                               },
        {"diminuendo stop",  CNiffDescriptionHairpin::kDiminuendo, true,  "type=\"stop\" spread=\"0\""     },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CNiffDescriptionHairpin hairpin;
        // The direction comes from this field, not from the token: the diminuendo rows read the
        // same crescendo token.
        hairpin.kind = c.kind;
        hairpin.ReadToken(t.bytes.data());
        EXPECT_EQ(30, hairpin.spread);
        std::string xml = MusicXmlOf([&](MusicXmlOutput& out) { hairpin.WriteMusicXml(out, c.stop); });
        EXPECT_NE(std::string::npos,
                  xml.find("<wedge " + std::string(c.wedge) + " relative-y=\"-20\" relative-x=\"0\"/>"))
            << xml;
    }
    // Kind 3 is neither of the two wedges, and the writer throws rather than choose one.
    CNiffDescriptionHairpin unknown;
    unknown.kind = 3;
    EXPECT_THROW(MusicXmlOf([&](MusicXmlOutput& out) { unknown.WriteMusicXml(out, false); }),
                 CNiffWriterError);
}

// The first two bytes of a node run 0 2, 1 1, 2 0 as the chords are counted, so their sum stays
// one less than the number of chords. Tag 18 carries the spanner's id in each node, tag 28 the
// total of 3 in the first one only.
TEST(NiffSymbolNodes, BeamNodesCountTheirPartsAndOnlyTheFirstSaysHowMany) {
    CNiffSymbolStateBeam beam(0, 3, 0);
    NiffCapture niff;
    for (int chord = 0; chord < 3; chord++) {
        ASSERT_TRUE(WriteNiffSymbolNode(beam));
        // The state moves on between nodes, so three nodes need two calls.
        if (chord < 2) beam.CountEvent();
    }
    std::vector<uint8_t> expected = Chunk("beam", {0, 2, 18, 2, 0, 0, 28, 2, 0, 3});
    for (std::vector<uint8_t> c : {Chunk("beam", {1, 1, 18, 2, 0, 0}), Chunk("beam", {2, 0, 18, 2, 0, 0})})
        expected.insert(expected.end(), c.begin(), c.end());
    EXPECT_EQ(expected, niff.Chunks());
}

// Tag data of odd length is followed by a zero byte, as whole chunks are. The tuplet's tag 45 has
// nine bytes, 3/8, 1/4 and the 7, and then the filler; the one-byte tag 44 of the others is filled
// up the same way.
TEST(NiffSymbolNodes, FirstNodeCarriesTheKindsDescription) {
    TupletTiming triplet{FileExporting::CTimeSig(3, 8), CBeatCounter(1, 4)};
    CNiffSymbolStateTuplet tuplet(2, 3, triplet, 7, 0);
    CNiffSymbolStateSlur slur(1, CBeatCounter(1, 2), 0);
    CNiffSymbolStateTie tie(0, 0, 4);
    CNiffSymbolStateHairpin hairpin(5);
    NiffCapture niff;
    ASSERT_TRUE(WriteNiffSymbolNode(tuplet));
    ASSERT_TRUE(WriteNiffSymbolNode(slur));
    ASSERT_TRUE(WriteNiffSymbolNode(tie));
    // The second argument becomes the first byte of the chunk, ahead of the tags.
    ASSERT_TRUE(WriteNiffSymbolNode(hairpin, 1));
    std::vector<uint8_t> expected;
    for (std::vector<uint8_t> c : {
             Chunk("tupl", {45, 9, 0, 3, 0, 8, 0, 1, 0, 4, 7, 0, 18, 2, 0, 2, 28, 2, 0, 3}),
             Chunk("slur", {44, 1, 1, 0, 18, 2, 0, 1, 28, 2, 0, 2}),
             Chunk("tie ", {44, 1, 2, 0, 18, 2, 0, 0, 28, 2, 0, 2}),
             Chunk("hrpn", {1, 44, 1, 1, 0, 18, 2, 0, 5, 28, 2, 0, 1}),
         })
        expected.insert(expected.end(), c.begin(), c.end());
    EXPECT_EQ(expected, niff.Chunks());
}
