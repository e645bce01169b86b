// What linked strokes mean: their templates, variants and the cycle's wrap,
// the recognition flags of column symbols, the tuplet-number texts.
#include "handwriting/symbols/symbolcodes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/qhw/qhwrecords.h"
#include "text/textrecords.h"

namespace symbolcodes_test {

// A stroke with a link of that kind and a zeroed record; freed with the test.
class LinkedStrokes : public testing::Test {
protected:
    // Strokes made by the helpers below; the fixture owns them, so tests pass them around without
    // freeing them.
    std::vector<InkStroke*> strokes_;

    // The remembered custom time signature is shared by the whole program. It is cleared before
    // and after each test, because a leftover one would lengthen the time signature cycle from 13
    // to 14 variants.
    void SetUp() override { ForgetCustomTimeSignature(); }
    void TearDown() override {
        for (InkStroke* s : strokes_) {
            // The link goes first, while the stroke still leads to it.
            FreeStrokeLink(s);
            delete s;
        }
        ForgetCustomTimeSignature();
    }
    // The payload gets the size its kind asks for and starts as zeros, so a helper sets only the
    // fields it cares about and the rest read as 0. The stroke is listed in strokes_ before it is
    // returned, which lets callers use it inside an expression and forget it.
    InkStroke* Linked(int32_t kind) {
        auto* s = new InkStroke{};
        s->link = static_cast<StrokeLink*>(std::calloc(1, sizeof(StrokeLink)));
        s->link->kind = kind;
        s->link->payload = std::calloc(1, size_t(StrokeLinkPayloadSize(kind)));
        strokes_.push_back(s);
        return s;
    }
    // Fits only links whose payload is a plain byte record; text links hold a TextItem instead and
    // are filled by their own helper.
    static uint8_t* Record(InkStroke* s) { return static_cast<uint8_t*>(s->link->payload); }
    InkStroke* Clef(int32_t type, int32_t octave = 0) {
        InkStroke* s = Linked(kClefLink);
        SetRecordWord(Record(s), kQHWClefType, type);
        SetRecordWord(Record(s), kQHWClefOctave, octave);
        return s;
    }
    // The kind is a word but the count a single byte. Kind 0 has no accidentals, kind 1 counts
    // sharps and kind 2 flats.
    InkStroke* Key(int32_t kind, int32_t count) {
        InkStroke* s = Linked(kKeySignatureLink);
        SetRecordWord(Record(s), kQHWKeyKind, kind);
        Record(s)[kQHWKeyCount] = uint8_t(count);
        return s;
    }
    // The kind is a word, the two numbers are shorts. Kind 0 is a signature written in numbers, 1
    // common time and 2 cut time, as the typed answers at the end show.
    InkStroke* Time(int32_t kind, int32_t numerator, int32_t denominator) {
        InkStroke* s = Linked(kTimeSignatureLink);
        SetRecordWord(Record(s), kQHWTimeKind, kind);
        SetRecordShort(Record(s), kQHWTimeNumerator, numerator);
        SetRecordShort(Record(s), kQHWTimeDenominator, denominator);
        return s;
    }
    // Style and repeat are words, the ending is a byte; mixing up the widths would overwrite
    // neighbouring fields.
    InkStroke* Barline(int32_t style, int32_t repeat, int32_t ending) {
        InkStroke* s = Linked(kBarlineLink);
        SetRecordWord(Record(s), kQHWBarlineStyle, style);
        SetRecordWord(Record(s), kQHWBarlineRepeat, repeat);
        Record(s)[kQHWBarlineEnding] = uint8_t(ending);
        return s;
    }
    InkStroke* Text(int32_t kind, const wchar_t* text) {
        InkStroke* s = Linked(kind);
        // At most kTextItemChars - 1 characters are copied into a zeroed item, so the text stays
        // terminated even when it is cut.
        std::wcsncpy(static_cast<TextItem*>(s->link->payload)->text, text, kTextItemChars - 1);
        return s;
    }
    // One cycling step as CycleSelectedSymbol takes it: from the stroke's own
    // variant, wrapped into its kind's cycle.
    static int32_t Stepped(InkStroke* s, int32_t step) {
        RememberSymbolVariant(s);
        // Remembering goes through a global record. If the symbol had no variant, the sum below
        // would rest on a number that means nothing, so this is checked first.
        EXPECT_TRUE(RememberedSymbolVariant.set);
        return WrapSymbolVariant(s->link->kind, RememberedSymbolVariant.variant + step);
    }
};

// The fifteen keys lie in one line: 7 flats down to 1, none, then 1 sharp up to 7. A step up
// therefore takes a flat away or adds a sharp, and both ends meet in the wrap.
TEST_F(LinkedStrokes, KeysCycleThroughFifteenAndWrapFromSevenSharpsToSevenFlats) {
    const struct {
        const char* name;
        int32_t kind, count, step;
        int32_t wantKind, wantCount;
    } cases[] = {
        {"up from 7 flats: 6 flats",        2, 7, 1,  2, 6},
        {"down from 7 sharps: 6 sharps",    1, 7, -1, 1, 6},
        {"up from 7 sharps wraps: 7 flats", 1, 7, 1,  2, 7},
        {"down from 7 flats wraps",         2, 7, -1, 1, 7},
        {"up from 1 flat: no accidentals",  2, 1, 1,  0, 0},
        {"up from none: 1 sharp",           0, 0, 1,  1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Neither value can be a correct answer, so an output that is never written shows up as a
        // failure.
        int32_t kind = -1, count = -1;
        KeyOfVariant(Stepped(Key(c.kind, c.count), c.step), &kind, &count);
        EXPECT_EQ(c.wantKind, kind);
        EXPECT_EQ(c.wantCount, count);
    }
}

// The plain treble clef and its octave-below form take two of the nine places. That shifts the
// later types by one, so type 7 is variant 8 and the tablature clef variant 9.
TEST_F(LinkedStrokes, ClefsCycleInNineButPercussionHasNoVariant) {
    int32_t type = -1, octave = -1;
    ClefOfVariant(Stepped(Clef(kTablatureClef), 1), &type, &octave);
    EXPECT_EQ(1, type) << "a tablature clef reads variant 9: one up wraps to variant 1";
    ClefOfVariant(Stepped(Clef(kTablatureClef), -1), &type, &octave);
    EXPECT_EQ(7, type) << "one down gives variant 8";
    ClefOfVariant(Stepped(Clef(1), 1), &type, &octave);
    EXPECT_EQ(1, type) << "the treble clef steps to its octave-below form";
    EXPECT_EQ(1, octave);
    ClefOfVariant(Stepped(Clef(1, 1), 1), &type, &octave);
    EXPECT_EQ(2, type);
    EXPECT_EQ(0, octave);

    InkStroke* percussion = Clef(kPercussionClef);
    EXPECT_EQ(-1, GetSymbolVariant(percussion->link));
    RememberSymbolVariant(percussion);
    // The steps above left the flag set, so this also shows that remembering a symbol without a
    // variant clears what was remembered before.
    EXPECT_FALSE(RememberedSymbolVariant.set);
    EXPECT_FALSE(IsNonDefaultSymbol(*percussion, true));
}

TEST_F(LinkedStrokes, BarlinesNeverCycleIntoTheGapBarOrTheDashedLine) {
    // The dashed line shares variant 0 with the plain line. Reading its variant and writing it
    // back would thus give a plain line, and the cycle has no number that leads to the dashed one.
    InkStroke* dashed = Barline(kDashedBarlineStyle, 0, 0);
    EXPECT_EQ(0, GetSymbolVariant(dashed->link)) << "the dashed header line reads as a plain line";
    EXPECT_FALSE(IsNonDefaultSymbol(*dashed, false));
    EXPECT_TRUE(IsNonDefaultSymbol(*dashed, true));
    InkStroke* gap = Barline(kGapBarlineStyle, 0, 0);
    // The gap bar has a number of its own, 7, just past the seven variants of the cycle, 0 to 6.
    EXPECT_EQ(7, GetSymbolVariant(gap->link));
    for (int32_t from = 0; from <= 7; from++) {
        SCOPED_TRACE(from);
        // With starts from 0 to 7 the sums run from -8 to 20, so the wrap has to cope with numbers
        // more than a whole cycle of seven out of range on either side, and with a start on the
        // gap bar itself.
        for (int32_t step : {-8, -1, 1, 6, 13}) {
            int32_t style, repeat, ending;
            BarlineOfVariant(WrapSymbolVariant(kBarlineLink, from + step), &style, &repeat, &ending);
            EXPECT_NE(kGapBarlineStyle, style);
            EXPECT_NE(kDashedBarlineStyle, style);
        }
    }
    // Every variant of the cycle reads back as itself.
    for (int32_t v = 0; v < 7; v++) {
        int32_t style, repeat, ending;
        BarlineOfVariant(v, &style, &repeat, &ending);
        // A full round trip from variant to record and back also proves that no two variants share
        // a record.
        EXPECT_EQ(v, GetSymbolVariant(Barline(style, repeat, ending)->link)) << v;
    }
}

TEST_F(LinkedStrokes, AnUnlistedTimeSignatureBecomesTheFourteenthVariant) {
    EXPECT_EQ(0, GetSymbolVariant(Time(1, 4, 4)->link));
    EXPECT_EQ(12, GetSymbolVariant(Time(0, 12, 8)->link));
    // This count has to be taken before the next line. Asking for the variant of 15/16, which is
    // not in the list of 13, remembers it as variant 13, and from then on the cycle has 14 places.
    EXPECT_EQ(13, SymbolVariantCount(kTimeSignatureLink));
    EXPECT_EQ(13, GetSymbolVariant(Time(0, 15, 16)->link));
    EXPECT_EQ(14, SymbolVariantCount(kTimeSignatureLink));
    int32_t kind, numerator, denominator;
    // Variant 13 has no fixed numbers; they come from the signature remembered above, so this
    // works only after that query.
    TimeSignatureOfVariant(13, nullptr, &kind, &numerator, &denominator);
    EXPECT_EQ(0, kind);
    EXPECT_EQ(15, numerator);
    EXPECT_EQ(16, denominator);
    // Variants 2 to 12 read back as themselves.
    for (int32_t v = 2; v <= 12; v++) {
        TimeSignatureOfVariant(v, nullptr, &kind, &numerator, &denominator);
        EXPECT_EQ(v, GetSymbolVariant(Time(kind, numerator, denominator)->link)) << v;
    }
}

TEST_F(LinkedStrokes, TemplatesAndRecognitionFlagsOfLinks) {
    // Each stroke is made while the table is filled and stays with the fixture, so the pointers
    // hold for the whole test. The dirty column is a set of bits: 2 for a time signature, 4 for a
    // key, 16 for an end repeat or an ending, 32 for the gap bar. Clefs and text symbols raise
    // none.
    const struct {
        const char* name;
        InkStroke* stroke;
        int32_t code, dirty;
    } cases[] = {
        {"G clef",            Clef(0),                  kGClefCode,         0                                     },
        {                                                          "alto clef",            Clef(4),               kCClefCode,                  0                                      },
        {                                                "bass clef",         Clef(7),                                kFClefCode,                   0                      },
        {                    "percussion clef",                  Clef(kPercussionClef),                                          kPercussionClefCode,                                             0},
        {                  "tablature clef",                   Clef(kTablatureClef),                            kNoSymbolCode,                       0                  },
        { "time signature",                  Time(0,                                          3,                                                        4),                                                                        kCommonTimeCode, 2},
        {                                                                                      "key",                  Key(1,                                          2),                                              kFlatCode,                                                                           4},
        {                                  "plain barline", Barline(0,                        0,                                          0),                                                                     kSingleBarlineCode, 0},
        {                                 "end repeat",                 Barline(0,                       1,                                       0),                                       kSingleBarlineCode, 16},
        {                                             "start repeat",                  Barline(0,                                        2, 0),                                      kSingleBarlineCode, 0},
        {                                                          "second ending",          Barline(0,                        0,                 2),                     kSingleBarlineCode, 16},
        {                                                        "gap bar",           Barline(kGapBarlineStyle, 0,                  0),                                     kSingleBarlineCode, 32},
        {"segno word",                   Text(10,                                L"\u00FFsegno"),                         kCodaCode + 1,                 0},
        {                                                     "lower mordent",                   Text(11,                             L"\u00FEMordentLower"),                      kCodaCode + 7,          0},
        {"coda as ornament",                   Text(11,                          L"\u00FECODA"),                   kNoSymbolCode,                  0},
        {                                                                "plain text",                   Text(5,                                L"CODA"),                          kNoSymbolCode,                         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.code, GetLinkSymbolCode(c.stroke->link));
        EXPECT_EQ(c.dirty, GetSymbolDirtyFlags(c.stroke->link));
    }
    // A stroke without a link can be asked too and gives no symbol.
    EXPECT_EQ(kNoSymbolCode, GetLinkSymbolCode(nullptr));
}

TEST_F(LinkedStrokes, TemplatesOfBarlineRecords) {
    // The last two columns are the codes for one staff and for two. The two-staff code is nine
    // higher each time, except for style 3, whose pair 49 and 50 stands apart. In the first row
    // both repeat and ending are set and the result is 9, not the 11 of a first ending alone: the
    // repeat decides first.
    const struct {
        int32_t style, repeat, ending, one, two;
    } cases[] = {
        {0, 1, 1, 9,  18},
        {0, 2, 0, 8,  17},
        {0, 3, 0, 10, 19},
        {0, 0, 1, 11, 20},
        {0, 0, 2, 12, 21},
        {2, 0, 0, 7,  16},
        {3, 0, 0, 49, 50},
        {4, 0, 0, 14, 23},
        {5, 0, 0, 13, 22},
        {0, 0, 0, 6,  15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.style << " " << c.repeat << " " << c.ending);
        const uint8_t* record = Record(Barline(c.style, c.repeat, c.ending));
        EXPECT_EQ(c.one, BarlineTemplateCode(record, 1));
        EXPECT_EQ(c.two, BarlineTemplateCode(record, 2));
    }
}

TEST_F(LinkedStrokes, TupletNumbersAreShortNumbersFromTwoToTen) {
    // The value alone does not decide. 003 is worth 3 but is too long, and 3a starts with a
    // fitting digit but does not end there.
    const struct {
        const wchar_t* text;
        bool tuplet;
    } cases[] = {
        {L"3",   true },
        {L"10",  true },
        {L"1",   false},
        {L"11",  false},
        {L"3a",  false},
        {L"003", false},
        {L"",    false}
    };
    for (const auto& c : cases) {
        // Only the expected result is traced, so a failure has to be matched to its row by that.
        SCOPED_TRACE(testing::Message() << c.tuplet);
        EXPECT_EQ(c.tuplet, IsTupletNumberText(*Text(5, c.text)));
    }
    EXPECT_FALSE(IsTupletNumberText(*Text(7, L"3"))) << "an expression is no tuplet number";
}

TEST_F(LinkedStrokes, KeyPlacesFollowTheClefRows) {
    int32_t place = -1;
    // The arguments are the clef type, whether flats are meant, and the accidental's index counted
    // from 0.
    ASSERT_TRUE(KeyAccidentalPlace(1, false, 0, &place));
    EXPECT_EQ(9, place) << "the treble clef's first sharp on the top line";
    ASSERT_TRUE(KeyAccidentalPlace(7, true, 6, &place));
    EXPECT_EQ(0, place) << "the bass clef's seventh flat";
    EXPECT_FALSE(KeyAccidentalPlace(kTablatureClef, false, 0, &place));
    EXPECT_FALSE(KeyAccidentalPlace(kPercussionClef, true, 0, &place));
    // Index 7 would be an eighth accidental; a key has seven at most, so the last valid index is
    // 6.
    EXPECT_FALSE(KeyAccidentalPlace(1, false, 7, &place));
}

TEST_F(LinkedStrokes, ACopiedLinkOwnsItsRecord) {
    InkStroke* from = Key(2, 3);
    // The target already holds a clef, so the copy has to replace both its kind and its record,
    // not just fill an empty link.
    InkStroke* to = Linked(kClefLink);
    ASSERT_TRUE(CopyStrokeLink(to, *from));
    // Both strokes are freed in TearDown, so a shared payload would be freed twice. The change to
    // the source two lines on shows the same separation in the data: the copy keeps 3 when the
    // source becomes 5.
    ASSERT_NE(from->link->payload, to->link->payload);
    Record(from)[kQHWKeyCount] = 5;
    EXPECT_EQ(kKeySignatureLink, to->link->kind);
    EXPECT_EQ(3, Record(to)[kQHWKeyCount]);
}

TEST(TimeSignatureAnswers, TypedAnswersReadAsTheyShould) {
    // Text after two good numbers is ignored and a slash parts them as well as a space. Refused
    // are a denominator that is no power of two, a numerator of 0 or 33, a denominator of 256, a
    // lone number and text in front. The short words give kind 1 or 2 with their numbers filled
    // in, 4/4 and 2/2.
    const struct {
        const wchar_t* answer;
        bool valid;
        int32_t kind, numerator, denominator;
    } cases[] = {
        {L"6 8 x", true,  0, 6,  8 },
        {L"c",     true,  1, 4,  4 },
        {L"CT",    true,  2, 2,  2 },
        {L"15 16", true,  0, 15, 16},
        {L"3/4",   true,  0, 3,  4 },
        {L"7 3",   false, 0, 0,  0 },
        {L"33 4",  false, 0, 0,  0 },
        {L"0 4",   false, 0, 0,  0 },
        {L"3 256", false, 0, 0,  0 },
        {L"4",     false, 0, 0,  0 },
        {L"x 3 4", false, 0, 0,  0 },
        {L"cut",   false, 0, 0,  0 },
        {L"",      false, 0, 0,  0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.numerator << "/" << c.denominator << " " << c.valid);
        int32_t kind = -1, numerator = -1, denominator = -1;
        ASSERT_EQ(c.valid, ParseTimeSignatureAnswer(c.answer, &kind, &numerator, &denominator));
        // For refused answers the zeros in the table are fillers; what the outputs hold then is
        // not checked.
        if (!c.valid) continue;
        EXPECT_EQ(c.kind, kind);
        EXPECT_EQ(c.numerator, numerator);
        EXPECT_EQ(c.denominator, denominator);
    }
}

}  // namespace symbolcodes_test
