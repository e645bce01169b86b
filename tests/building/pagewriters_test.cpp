// Texts, attributes and header texts the stream assembly writes around rests
// and chords, read back from the page streams.
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "building/pagewriters.h"
#include "building/rhythmpass.h"
#include "pagewithtexts.h"
#include "reading/core/workingset.h"
#include "score/streamevents.h"
#include "text/chordsymbols.h"
#include "text/textrecords.h"

namespace pagewriters_test {

using building_test::AssemblyTest;
using Page = building_test::PageWithTexts;
using building_test::PageRecords;
using building_test::ResetAssembly;
using building_test::WalksToEnd;
using Bytes = std::vector<uint8_t>;

// The tokens of a stream, each as its bytes.
std::vector<Bytes> Tokens(const Bytes& stream) {
    std::vector<Bytes> tokens;
    for (int32_t at = 0, used = int32_t(stream.size()); at < used;) {
        // A token running past the end stops the walk, so a damaged stream gives a shorter list
        // rather than a read beyond the buffer. Callers that need the whole stream check
        // WalksToEnd as well.
        if (!TokenFitsBefore(stream.data(), at, used)) break;
        int32_t next = NextTokenOffset(stream.data(), at, used);
        tokens.emplace_back(stream.begin() + at, stream.begin() + next);
        at = next;
    }
    return tokens;
}
// The low three bits of the first byte tell the token kind; the bits above vary, as with the head
// count of a chord. The token must not be empty.
bool IsChord(const Bytes& t) { return (t[0] & 7) == kChordToken; }
bool IsText(const Bytes& t) { return (t[0] & 7) == kTextToken; }

class PageWriters : public AssemblyTest {
protected:
    // Slot 1's tokens after the page is assembled, without staff start and end.
    static std::vector<Bytes> Staff(Page& page) {
        // These are EXPECT checks because an ASSERT needs a function returning void. A failure
        // here is recorded and the caller goes on with whatever tokens were read.
        EXPECT_TRUE(page.Assemble());
        Bytes stream = Stream(1);
        EXPECT_TRUE(WalksToEnd(stream));
        std::vector<Bytes> tokens = Tokens(stream);
        EXPECT_GE(tokens.size(), 2u);
        // With fewer than two tokens the range from begin + 1 to end - 1 would run backwards, so
        // an empty list is returned, and callers check the size before indexing.
        if (tokens.size() < 2) return {};
        return std::vector<Bytes>(tokens.begin() + 1, tokens.end() - 1);
    }
};

// A token is its head byte, a 16-bit count of the bytes that follow, dx, dy and two bytes per
// character. One letter gives 2 + 2 = 4; an ending has its number in front of the text, so 5.
// Offsets are pixels * 50.8 / 300 cut to whole units: 30 gives 5, 40 gives 6, and 0x80 in dy marks
// a place below the middle.
TEST_F(PageWriters, TextsAfterANoteByTheirType) {
    // Note at x 300 on the stave whose middle is 220; the text 30 pixels right
    // and 40 below the middle: dx 5, dy -6 (0x86) at 300 dpi.
    struct Case {
        const char* name;
        int type;
        Bytes expected;  // the token after the chord, empty: none
    } cases[] = {
        {"lyric",                  13, {0x0F, 4, 0, 5, 0x86, 'l', 0}   },
        {"expression",             6,  {0xAF, 4, 0, 5, 0x86, 'l', 0}   },
        {"rehearsal",              23, {0x27, 4, 0, 5, 0x86, 'l', 0}   },
        {"notes-only text",        15, {0xC7, 4, 0, 5, 0x86, 'l', 0}   },
        {"ending with its number", 21, {0x67, 5, 0, 5, 0x86, 7, 'l', 0}},
        {"type 12 writes nothing", 12, {}                              },
        {"type 29 writes nothing", 29, {}                              },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAssembly(1);
        Page page;
        NoteRecord& n = page.Note(0, 300, 0);
        int item = page.Short(c.type, L"l", 330, 250, 260);
        page.shortItems[item].style = 7;
        Page::Attach(n, 19, item);
        std::vector<Bytes> tokens = Staff(page);
        ASSERT_FALSE(tokens.empty());
        ASSERT_TRUE(IsChord(tokens[0]));
        if (c.expected.empty()) {
            EXPECT_EQ(tokens.size(), 1u);
            // Writing an item sets its type to 255, so an unchanged type shows that it was passed
            // over and not consumed.
            EXPECT_EQ(page.shortItems[item].type, c.type);
            continue;
        }
        ASSERT_EQ(tokens.size(), 2u);
        EXPECT_EQ(tokens[1], c.expected);
        EXPECT_EQ(page.shortItems[item].type, 255);
        // The text's index entry is the last one added and carries the item's box in page pixels,
        // not the scaled offsets: the box is 20 high from top 250, so its bottom is 270.
        const ScoreIndexEntry& last = ReadingScore.entries[ReadingScore.entryCount - 1];
        EXPECT_EQ(last.left, 330);
        EXPECT_EQ(last.bottom, 270);
    }
}

// The items have type 0, so the lyric's head byte 0x0F can only come from item code 19. The same
// code writes nothing when the text starts with 0xFFFF. Skipped items keep type 0, and the written
// text has dx and dy 0 because it sits at the rest's x and the stave's middle.
TEST_F(PageWriters, TextsAfterARestTakeTheItemCodeAndSkipNotesOnlyTextsAndFingering) {
    Page page;
    SymbolRecord& rest = page.Symbol(kSymbolQuarterRest, 0, 300);
    int lyric = page.Short(0, L"la", 300, 250, 220);
    int notesOnly = page.Short(0, L"x", 300, 250, 220);
    int waiting = page.Short(0, L"\xFFFFq", 300, 250, 220);
    Page::Attach(rest, 19, lyric);
    Page::Attach(rest, 23, notesOnly);
    Page::Attach(rest, 19, waiting);
    int fingering = page.Short(0, L"3", 300, 250, 220);
    Page::Attach(rest, 31, fingering);
    std::vector<Bytes> tokens = Staff(page);
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[1], (Bytes{0x0F, 6, 0, 0, 0, 'l', 0, 'a', 0}));
    EXPECT_EQ(page.shortItems[notesOnly].type, 0);
    EXPECT_EQ(page.shortItems[waiting].type, 0);
    EXPECT_EQ(page.shortItems[fingering].type, 0) << "a rest has no heads to finger";
}

// Both notes link to the same table entry. The first write turns its type to 255, which keeps the
// second note from writing it again.
TEST_F(PageWriters, ATextReachableTwiceIsWrittenOnce) {
    Page page;
    int lyric = page.Short(13, L"a", 300, 250, 220);
    Page::Attach(page.Note(0, 300, 0), 19, lyric);
    Page::Attach(page.Note(0, 400, 0), 19, lyric);
    std::vector<Bytes> tokens = Staff(page);
    int texts = 0;
    for (const Bytes& t : tokens) texts += IsText(t);
    EXPECT_EQ(texts, 1);
}

// In format version 2 the count is a single byte, so at most 255 bytes follow the two leading
// ones, at one byte per character. After dx and dy a lyric keeps 253 of its 255 characters; an
// ending also stores its number and keeps 252.
TEST_F(PageWriters, BelowWideTextsALongTextIsCutToWhatItsLengthByteHolds) {
    struct Case {
        const char* name;
        int type;
        size_t chars;
    } cases[] = {
        {"lyric",  13, 253},
        {"ending", 21, 252}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAssembly(1);
        ScoreFormatVersion = 2;
        Page page;
        int item = page.Long(c.type, std::wstring(255, L'w'), 300, 220);
        Page::Attach(page.Note(0, 300, 0), 19, item);
        std::vector<Bytes> tokens = Staff(page);
        ASSERT_EQ(tokens.size(), 2u);
        EXPECT_EQ(tokens[1][1], 255);
        EXPECT_EQ(tokens[1].size(), 2 + 255u);
        EXPECT_EQ(tokens[1].back(), 'w');
        EXPECT_EQ(TextCharacterCount(tokens[1].data(), 2), int(c.chars));
    }
}

TEST_F(PageWriters, FingeringIsOneTokenBeforeTheChordOrderedBottomFirst) {
    Page page;
    // References from Note stay valid when more notes are added, because the table gets its full
    // size at construction and Note only fills the next entry.
    NoteRecord& low = page.Note(0, 300, 0);
    NoteRecord& high = page.Note(0, 300, 4);
    int three = page.Short(16, L"3", 280, 100, 0);
    int one = page.Short(16, L"1", 280, 130, 0);
    int five = page.Short(16, L"5", 280, 160, 0);
    Page::Attach(high, 19, three);
    Page::Attach(low, 19, one);
    Page::Attach(low, 19, five);
    std::vector<Bytes> tokens = Staff(page);
    ASSERT_EQ(tokens.size(), 2u);
    // Digits are packed two to a byte, low half first: 5 and 1 make 0x15, then 3 makes 0x03. The 5
    // comes first although it was attached after the 1, since its box lies lowest on the page, at
    // top 160 against 130 and 100.
    EXPECT_EQ(tokens[0], (Bytes{0x7F, 5, 0, 0x15, 0x03, 0, 0, 0}));
    EXPECT_TRUE(IsChord(tokens[1]));
    for (int item : {three, one, five}) EXPECT_EQ(page.shortItems[item].type, 255);
}

// All the numbers agree with 100 quarters a minute, cut to whole beats. Numerators 6 and 9 over an
// eighth or quarter count dotted beats: 6/8 has dotted quarters, 100 / 1.5 = 66, and 9/4 dotted
// halves, 100 / 3 = 33. 3/8 and 6/2 keep the plain unit, and denominator code 3 leaves the text
// untouched.
TEST_F(PageWriters, MetronomeMarkMatchesTheMetre) {
    struct Case {
        int numerator, code;
        const wchar_t* expected;
    } cases[] = {
        {6, 4, L"~\x08\x04\x07 = 66"},
        {2, 4, L"~\x08\x03 = 200"   },
        {3, 4, L"~\x08\x03 = 200"   },
        {9, 5, L"~\x08\x05\x07 = 33"},
        {4, 5, L"~\x08\x04 = 100"   },
        {6, 6, L"~\x08\x05 = 50"    },
        {2, 6, L"~\x08\x05 = 50"    },
        {4, 3, L"\x08q"             },
    };
    for (const Case& c : cases) {
        // The text is rewritten in place, so each case needs a fresh placeholder, with room for
        // the longer result.
        wchar_t text[16] = L"\x08q";
        FormatMetronomeText(text, c.numerator, c.code);
        EXPECT_STREQ(text, c.expected) << c.numerator << "/" << c.code;
    }
}

TEST_F(PageWriters, TempoPlaceholderAfterANoteFollowsTheTimeSignature) {
    Page page;
    // Two digits at the same x form the time signature, with the row telling 6 above from 8 below.
    // The result must equal the 6/8 case of FormatMetronomeText, stored back into the item's own
    // text.
    page.Symbol(kSymbolTimeDigit0 + 6, 0, 150).topRow = 4;
    page.Symbol(kSymbolTimeDigit0 + 8, 0, 150).topRow = 8;
    int tempo = page.Short(8, L"\x08", 300, 150, 220);
    Page::Attach(page.Note(0, 300, 0), 19, tempo);
    Staff(page);
    EXPECT_STREQ(page.shortItems[tempo].text, L"~\x08\x04\x07 = 66");
}

TEST_F(PageWriters, ChordSymbols) {
    // From a frame with fret 2 and strings 0..5 = 1 2 3 4 5 6, named "G7".
    Page page;
    GuitarFrameRecord& f = page.frames[0];
    f = {
        2, {1, 2, 3, 4, 5, 6},
         L"G7", 330, 100, 380, 160
    };
    // Item 176 links to an entry of the frame table, so the 0 here is a frame index and not a
    // short text.
    Page::Attach(page.Note(0, 300, 0), 176, 0);
    int text = page.Short(10, L"Am", 400, 150, 160);
    Page::Attach(page.Note(0, 400, 0), 19, text);
    std::vector<Bytes> tokens = Staff(page);
    ASSERT_EQ(tokens.size(), 4u);
    const Bytes& frame = tokens[1];
    ASSERT_EQ(frame.size(), 10u);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 5), (Bytes{0x77, 7, 0, 5, 10}));
    // The three bytes form one run of bits: two flag bits, four for the fret, then three for each
    // of the six strings. The fourth string straddles two bytes: its value 4 leaves its low bit 0
    // at the top of byte 6 and 4 >> 1 = 2 at the bottom of byte 7.
    EXPECT_EQ(frame[5], uint8_t(1 + 2 + 4 * (2 + 16 * 1)));
    EXPECT_EQ(frame[6], uint8_t((1 >> 2) + 2 * 2 + 16 * 3 + 128 * 0));
    EXPECT_EQ(frame[7], uint8_t((4 >> 1) + 4 * 5 + 32 * 6));
    int length = 0;
    int root = ParseChordRoot(L"G7", &length);
    int suffix = ParseChordSuffix(L"7", &length);
    // The expected bytes use the parser's own codes, so the test fixes only the packing: the root
    // in the low five bits, the suffix split three bits and the rest across both bytes, and the
    // root once more in the top five bits of the last.
    EXPECT_EQ(frame[8], uint8_t(suffix * 32 + root));
    EXPECT_EQ(frame[9], uint8_t((suffix >> 3) + root * 8));
    const Bytes& named = tokens[3];
    ASSERT_EQ(named.size(), 10u);
    // A symbol known by name alone has 2 where the framed one has 1 + 2, and its fret and string
    // bits are all zero.
    EXPECT_EQ(Bytes(named.begin(), named.begin() + 8), (Bytes{0x77, 7, 0, 0, 10, 2, 0, 0}));
    EXPECT_EQ(page.shortItems[text].type, 255);
}

// Header texts go to stream 0, placed from the page's corner at 127 / 300 rather than by offsets
// from a note: x 600 gives 254 and baseline 300 gives 127. Version 2 cuts the 250 characters to
// 224, while the current version keeps them all.
TEST_F(PageWriters, HeaderTexts) {
    struct Case {
        const char* name;
        int version;
        int type;
        size_t chars;
        int head;  // 0: no token
    } cases[] = {
        {"title",                          kCurrentScoreFormatVersion, 1,  250, 0x2F},
        {"subtitle below wide texts, cut", 2,                          2,  224, 0x37},
        {"page text",                      2,                          18, 224, 0x8F},
        {"kind 5 is no header text",       2,                          5,  0,   0   },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAssembly(1);
        ScoreFormatVersion = uint8_t(c.version);
        Page page;
        page.Long(c.type, std::wstring(250, L'T'), 600, 300);
        ASSERT_TRUE(page.Assemble());
        std::vector<Bytes> tokens = Tokens(Stream(0));
        if (!c.head) {
            EXPECT_TRUE(tokens.size() <= 1u);
            continue;
        }
        ASSERT_FALSE(tokens.empty());
        const Bytes& t = tokens[0];
        EXPECT_EQ(t[0], c.head);
        EXPECT_EQ(TextPageX(t.data(), c.version), int(600 * 127.0 / 300.0));
        EXPECT_EQ(TextPageY(t.data(), c.version), int(300 * 127.0 / 300.0));
        EXPECT_EQ(TextCharacterCount(t.data(), c.version), int(c.chars));
        EXPECT_EQ(page.longItems[0].type, 255);
    }
}

// Failing to grow for the title shows a message but does not fail the assembly. The title keeps
// type 1 because 255 is set only for texts that were written.
TEST_F(PageWriters, HeaderTextsThatCannotGrowLeaveTheStavesWritten) {
    Page page;
    page.Long(1, L"Title", 600, 300);
    page.Note(0, 300, 0);
    SetStreamGrowthFailsAfterForTesting(1);
    EXPECT_TRUE(page.Assemble());
    SetStreamGrowthFailsAfterForTesting(-1);
    EXPECT_FALSE(building_test::AssemblyBoxes().empty());
    EXPECT_EQ(page.longItems[0].type, 1);
}

// ---- Attributes -------------------------------------------------------------

TEST_F(PageWriters, PrintedTupletNumberOverABeamedRun) {
    struct Case {
        const char* name;
        const wchar_t* number;
        Bytes attribute;  // in front of the first eighth, empty: none
    } cases[] = {
  // Three eighths (16 units each) in the time of two: span 32, unit byte 15.
        {"3 over three eighths", L"3", {0x86, 0x20, 0x00, 3, 15}},
        {"2 over three eighths", L"2", {}                       },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAssembly(1);
        Page page;
        for (int i = 0; i < 3; i++) {
            NoteRecord& n = page.Note(0, 300 + 40 * i, 0, 4);
            n.beamed = 1;
            n.beamsRight = i == 0;
        }
        // The number hangs on the middle note, yet its attribute must come out in front of the
        // first eighth of the run. The quarter added at x 500 is not beamed and stays outside the
        // tuplet.
        Page::Attach(page.notes[1], 19, page.Short(11, c.number, 330, 150, 170));
        page.Note(0, 500, 0);
        std::vector<Bytes> tokens = Staff(page);
        int chords = 0;
        for (const Bytes& t : tokens) chords += IsChord(t);
        EXPECT_EQ(chords, 4);
        if (c.attribute.empty()) {
            EXPECT_TRUE(IsChord(tokens[0]));
            EXPECT_EQ(tokens.size(), 4u);
        } else {
            ASSERT_EQ(tokens.size(), 5u);
            EXPECT_EQ(tokens[0], c.attribute);
            // The index gets the box of the printed number, not that of the note it belongs to.
            // Entry 0 is the staff start.
            EXPECT_EQ(ReadingScore.entries[1].left, 330);  // the number's box, after the staff start
        }
    }
}

TEST_F(PageWriters, PackedTupletBytes) {
    struct Case {
        bool bracket;
        Bytes expected;
    } cases[] = {
        {true,  {0x86, 0x60, 0x00, 0x83, 31}},
        {false, {0x86, 0x60, 0x00, 0x03, 31}}
    };
    for (const Case& c : cases) {
        ResetAssembly(1);
        // This has to follow ResetAssembly, which puts the settings back to their defaults.
        SetStaveAssemblySettings({false, c.bracket});
        Page page;
        // The link packs 3 in its lowest byte, 3 in the next and duration code 5 from bit 16. Code
        // 5 is 32 units, so the span is 3 * 32 = 96 = 0x60 and the last byte is 32 - 1 = 31. The
        // bracket setting adds 0x80 to the number.
        Page::Attach(page.Note(0, 300, 0), 192, 3 | 3 << 8 | 5 << 16);
        std::vector<Bytes> tokens = Staff(page);
        ASSERT_EQ(tokens.size(), 2u);
        EXPECT_EQ(tokens[0], c.expected);
    }
}

TEST_F(PageWriters, SlursAndTies) {
    // Notes at x 300, 400, 500 (head height 10, top y 300).
    Page page;
    NoteRecord* n[3];
    for (int i = 0; i < 3; i++) n[i] = &page.Note(0, 300 + 100 * i, 0);
    int slur = page.Slur(306, 300, 506, 300);
    // The twin starts at the same x and ends only 4 pixels further right, so it counts as the same
    // slur and adds no attribute, though it has no end item of its own.
    int twin = page.Slur(306, 290, 510, 290);
    int tie = page.Slur(406, 320, 506, 320);
    Page::Attach(*n[0], 162, slur);
    Page::Attach(*n[0], 162, twin);
    Page::Attach(*n[1], 163, tie);
    Page::Attach(*n[2], 167, slur);
    std::vector<Bytes> tokens = Staff(page);
    ASSERT_EQ(tokens.size(), 5u);
    // One attribute for the two slurs, spanning two chords after its own.
    EXPECT_EQ(tokens[0], (Bytes{0x8E, 1, 0, 10, 0x85}));
    EXPECT_TRUE(IsChord(tokens[1]));
    // Item 163 gives 0xF6 with count 0, meaning the very next chord, without an end item on that
    // note.
    EXPECT_EQ(tokens[2], (Bytes{0xF6, 0, 0, 10, 0x85}));
    EXPECT_TRUE(IsChord(tokens[3]));
}

TEST_F(PageWriters, ATieReadOverTwoEqualChordsIsATieAfterThePagesRhythmPass) {
    // Item 164 starting at the head's top: an 0x8E attribute closed at once,
    // which the rhythm pass's fix-ups turn into a tie of span 1.
    Page page;
    NoteRecord& first = page.Note(0, 300, 0);
    page.Note(0, 400, 0);
    Page::Attach(first, 164, page.Slur(306, 300, 406, 300));
    ASSERT_TRUE(page.Assemble());
    // The pass rewrites the stream the assembly left, so it must run between Assemble and the
    // reading of the tokens. Staff is not used here, so the staff start is token 0 and the
    // attribute is token 1.
    EXPECT_TRUE(CorrectStreamRhythms());
    std::vector<Bytes> tokens = Tokens(Stream(1));
    ASSERT_EQ(tokens.size(), 5u);
    EXPECT_EQ(tokens[1][0], 0x96);
    EXPECT_EQ(tokens[1][1], 1);
}

// An arc at y 320 lies 10 pixels under the box's bottom, one head height, and still counts as
// being at the head; at 340 it lies 30 pixels under and stays a slur. The first two rows must
// agree, which shows that height 0 falls back to the box.
TEST_F(PageWriters, AnArcAtTheHeadOfEqualChordsIsATieAlsoForAHeadReadFromThePage) {
    // Two equal quarters (head box 300 to 310), an arc from the first to the
    // second. A head read from the page carries no head height: its box's
    // height stands for it, or no arc would ever be on the head's side.
    struct Row {
        const char* name;
        int16_t headHeight;
        int arcY;
        uint8_t kind;
    } rows[] = {
        {"laid-out head, arc under the head",      10, 320, 0x96},
        {"read head, arc under the head",          0,  320, 0x96},
        {"read head, arc at the head's middle",    0,  305, 0x96},
        {"read head, arc two heads below: a slur", 0,  340, 0x8E},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ResetAssembly(1);
        Page page;
        NoteRecord& first = page.Note(0, 300, 0);
        NoteRecord& second = page.Note(0, 400, 0);
        first.headHeight = second.headHeight = r.headHeight;
        int arc = page.Slur(306, r.arcY, 406, r.arcY);
        Page::Attach(first, 162, arc);
        Page::Attach(second, 167, arc);
        ASSERT_TRUE(page.Assemble());
        EXPECT_TRUE(CorrectStreamRhythms());
        std::vector<Bytes> tokens = Tokens(Stream(1));
        ASSERT_EQ(tokens.size(), 5u);
        EXPECT_EQ(tokens[1][0], r.kind);
    }
}

TEST_F(PageWriters, AFifthOpenSlurAndDroppedSlursAreIgnored) {
    Page page;
    NoteRecord& n = page.Note(0, 300, 0);
    // The right ends lie 50 pixels apart, so the slurs are not merged as twins. None has an end
    // item, so the four that are written keep the open count 0xFF 0xFF.
    for (int i = 0; i < 5; i++) Page::Attach(n, 162, page.Slur(306, 300, 400 + 50 * i, 300));
    int dropped = page.Slur(306, 300, 900, 300);
    page.slurs[dropped].apexPos = kSlurDropped;
    Page::Attach(n, 162, dropped);
    std::vector<Bytes> tokens = Staff(page);
    ASSERT_EQ(tokens.size(), 5u);
    for (int i = 0; i < 4; i++) EXPECT_EQ(tokens[i], (Bytes{0x8E, 0xFF, 0xFF, 10, 0x85}));
}

// A write-back of the rhythm pass that drops one token of the bar holding
// three chords: with `gDropFromLongBar` 0 to 2 that chord, with -1 the bar's
// open slur attribute; any other value keeps every bar as it was. Like the
// real one, it writes voice 0 into the attributes' byte 2.
int gDropFromLongBar = -2;
// Walks the bar's tokens in [start, end), noting each chord's offset and the open slur's, then
// closes the gap over the chosen token and returns the bar's new end. Returning the old end means
// nothing was removed.
int32_t DropFromLongBar(uint8_t* s, int32_t start, int32_t end, const StreamEvent*, const uint8_t*, int, int,
                        int, bool) {
    std::vector<int32_t> chords;
    int32_t slur = -1;
    for (int32_t at = start; at < end; at = NextTokenOffset(s, at, end)) {
        if ((s[at] & 7) == kChordToken) chords.push_back(at);
        if (s[at] == 0x8E && s[at + 1] == 0xFF && s[at + 2] == 0xFF) slur = at;
    }
    // 0x3F is the open mark 0xFF with the two voice bits cleared. The attribute then no longer
    // reads 0xFF 0xFF, so the assembly has to overwrite both bytes when it sets the count, which
    // the test checks by expecting byte 2 to be 0.
    if (slur >= 0 && gDropFromLongBar >= -1) s[slur + 2] = 0x3F;
    // Only the first bar has three chords; the second has one and passes unchanged whatever the
    // drop value.
    if (chords.size() != 3 || gDropFromLongBar < -1 || gDropFromLongBar > 2) return end;
    int32_t at = gDropFromLongBar < 0 ? slur : chords[size_t(gDropFromLongBar)];
    if (at < 0) return end;
    int32_t length = NextTokenOffset(s, at, end) - at;
    std::memmove(s + at, s + at + length, size_t(end - at - length));
    return end - length;
}

// A slur running over a bar line gets its chord count when its last chord is
// written, after its first bar went through the rhythm pass. Counted at the
// place its attribute had before the pass rewrote that bar, the two bytes
// fell on other tokens: a chord's first byte became a bar line, and the page
// read more bars than it had.
TEST_F(PageWriters, ASlurOverABarLineFollowsItsAttributeThroughTheRhythmPass) {
    // The count is the number of chords after the slur's own, less one. The third and fourth
    // chords give 1, and dropping the third leaves 0. Dropping the first moves the attribute
    // towards the start but leaves the count alone.
    struct Row {
        const char* name;
        int drop;
        int slurs;  // slur attributes left in the stream
        int count;  // the slur's chord count byte
    } rows[] = {
        {"bar kept",                         -2, 1, 1},
        {"chord before the slur dropped",    0,  1, 1},
        {"chord after the slur dropped",     2,  1, 0},
        {"the slur's own attribute dropped", -1, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ResetAssembly(1);
        RhythmCorrectionPasses passes;
        passes.applyRhythmCorrection = DropFromLongBar;
        SetRhythmCorrectionPasses(passes);
        gDropFromLongBar = r.drop;
        // Chords at x 300, 400, 500 | 700; the slur from the second to the last.
        Page page;
        NoteRecord* n[4];
        for (int i = 0; i < 4; i++) n[i] = &page.Note(0, i < 3 ? 300 + 100 * i : 700, 0);
        page.Symbol(kSymbolBarLine, 0, 600, 0, 2);
        int slur = page.Slur(406, 300, 706, 300);
        Page::Attach(*n[1], 162, slur);
        Page::Attach(*n[3], 167, slur);
        const bool assembled = page.Assemble();
        // The passes are put back before the first ASSERT, since leaving the test early would hand
        // the dropping pass to the tests after it.
        SetRhythmCorrectionPasses({});
        ASSERT_TRUE(assembled);
        Bytes stream = Stream(1);
        ASSERT_TRUE(WalksToEnd(stream));
        int bars = 0, chords = 0, slurs = 0;
        for (const Bytes& t : Tokens(stream)) {
            // Control tokens also include staff and system marks, so only those with a first byte
            // below kSystemEndByte count as bar lines. A count written at a stale offset would
            // show up here as an extra bar.
            bars += (t[0] & 7) == kControlToken && t[0] < kSystemEndByte;
            chords += IsChord(t);
            if (t[0] != 0x8E) continue;
            slurs++;
            EXPECT_EQ(t[1], r.count);
            EXPECT_EQ(t[2], 0);
        }
        EXPECT_EQ(bars, 1);
        EXPECT_EQ(chords, r.drop >= 0 ? 3 : 4);
        EXPECT_EQ(slurs, r.slurs);
    }
}

// Four tokens are the hairpin, two marks and the chord, so item 161 adds none of its own. Offsets
// are cut toward zero: -20 * 50.8 / 300 = -3.39 gives -3, kept as a 16-bit magnitude with a sign
// bit, 0x8003, hence the bytes 3 and 0x80. The length 50 takes two bytes as well.
TEST_F(PageWriters, HairpinAndMarks) {
    Page page;
    NoteRecord& n = page.Note(0, 300, 0);
    page.hairpins[0] = {280, 230, 580, 250, 240, 12, 1};
    page.hairpins[1] = {280, 230, 580, 250, 240, 12, 0};
    Page::Attach(n, 160, 0);
    Page::Attach(n, 161, 1);
    Page::Attach(n, 209, -1);
    Page::Attach(n, 213, page.Short(0, L"sfz", 300, 150, 170));
    std::vector<Bytes> tokens = Staff(page);
    ASSERT_EQ(tokens.size(), 4u);
    // dx -20 → -3; dy -10 → -1, 10 → 1; length 300 → 50; opening 12 → 2.
    EXPECT_EQ(tokens[0], (Bytes{0x97, 7, 0, 3, 0x80, 0x81, 50, 0, 1, 2}));
    EXPECT_EQ(tokens[1], (Bytes{0xD6, 0, 0, 1, 0}));
    EXPECT_EQ(tokens[2], (Bytes{0xE6, 0, 0, 2, 0}));
    // The sfz text is used up by its mark, so it is set to 255 like a written text and cannot
    // appear a second time.
    EXPECT_EQ(page.shortItems[0].type, 255);
}

}  // namespace pagewriters_test
