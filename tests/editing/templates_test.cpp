// The appliers' exact token bytes, the template over a cursor object and over
// a selection (one undo step), and the tuplets' placement and refusals, on a
// small page in the real score window.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "resources/resourceids.h"
#include "../shared/scorewindowtesting.h"

namespace templates_test {

using namespace scorewindowtesting;
using Fields = Tokens::ChordFields;
using Bytes = std::vector<uint8_t>;

// The index is the token kind, which is also the low three bits of the token's first byte: 0x1A &
// 7 = 2 for a key, 0x33 & 7 = 3 for a time signature. n must stay within one template's storage,
// as nothing here checks it.
Bytes TemplateBytes(int kind, int n) { return Bytes(InsertionTemplates[kind], InsertionTemplates[kind] + n); }

// ---- Template bytes: with no cursor object the applier arms insert mode ----

class TemplateBytesTest : public ScoreViewTest {
protected:
    // The base SetUp has to run before UsePage. The page has no cursor object, so an applier finds
    // nothing to change and can only fill its template and arm insert mode.
    void SetUp() override {
        ScoreViewTest::SetUp();
        SamplePage p;
        p.Row(0);
        // The second argument of Time is a duration code, not the printed figure: 5 stands for a
        // quarter and 4 for an eighth, so this is 4/4.
        p.treble.Clef(1).Key(0).Time(4, 5).Chord({}).BarEnd();
        p.bass.Clef(7).Key(0).Time(4, 5).Chord({}).BarEnd();
        UsePage(p);
    }
};

TEST_F(TemplateBytesTest, EveryApplierWritesItsChoiceAsExactBytes) {
    struct Case {
        const char* name;
        std::function<void()> apply;
        int kind;
        // Choices are packed, not stored as given. Key choice 8 is 8 - 7 = one sharp: 1 << 4, plus
        // 8 for sharps, plus kind 2, gives 0x1A. A bar rest splits its ten-bit count: 1023 puts
        // its low 15 in the top four bits of byte 0 and the remaining 63 in byte 1, where 128
        // marks voice 2. Time 6/8 is 6 << 3 | 3 = 0x33, then code 4; byte 1 also takes 0x20 for
        // the common time sign and 8 for hidden.
        Bytes bytes;
    } cases[] = {
        {"key: no sharps or flats",          [] { ApplyKeySignature(7); },                                         2, {0x02}          },
        {"key: seven flats",                 [] { ApplyKeySignature(0); },                                         2, {0x72}          },
        {"key: seven sharps",                [] { ApplyKeySignature(14); },                                        2, {0x7A}          },
        {"key: one sharp",                   [] { ApplyKeySignature(8); },                                         2, {0x1A}          },
        {"bar rest of 1023 bars in voice 2",
         [] { EditState.CurrentVoice = 2, ApplyMultirest(1023); },
         5,                                                                                                           {0xFD, 63 + 128}},
        {"bar rest of one bar",              [] { ApplyMultirest(1); },                                            5, {0x1D, 0x00}    },
        {"6/8 as numbers",                   [] { ApplyTimeSignature(6, 4, false); },                              3, {0x33, 0x04}    },
        {"4/4 as common time",               [] { ApplyTimeSignature(4, 5, true); },                               3, {0x23, 0x25}    },
        {"hidden 3/4",                       [] { HideTimeSignatureOption = 1, ApplyTimeSignature(3, 5, false); }, 3, {0x1B, 0x0D}    },
        {"final bar line",                   [] { ApplyBarlineStyle(2); },                                         0, {0x38}          },
        {"double repeat",                    [] { ApplyBarlineStyle(6); },                                         0, {0x20}          },
        {"bass clef an octave up",           [] { ApplyClef(11); },                                                1, {0x39, 0x02}    },
        {"percussion clef",                  [] { ApplyClef(16); },                                                1, {0x51, 0x00}    },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Some cases set the voice or the hide option themselves, and both end up in the bytes, so
        // each round starts from neutral values. Insert mode is cleared too, or the check below
        // could pass on the previous case's arming.
        EditState.CurrentVoice = -1;
        EditState.InsertMode = 0;
        HideTimeSignatureOption = 0;
        c.apply();
        EXPECT_EQ(c.bytes, TemplateBytes(c.kind, int(c.bytes.size())));
        EXPECT_EQ(c.kind, CurrentTemplateKind) << "the applier's template is current";
        EXPECT_EQ(1, EditState.InsertMode) << "nothing to apply it to: the next click places it";
    }
    // Arming writes to the templates only; the score's streams must not change until something is
    // placed.
    EXPECT_EQ(before_, CopyStreams());
}

// The values sit just outside the accepted ranges. A bar rest of 1024 would need an eleventh bit,
// and a tuplet of 128 would collide with the bracket flag, which is the 128 bit of the same byte.
TEST_F(TemplateBytesTest, OutOfRangeChoicesLeaveTheTemplateAsItWas) {
    struct Case {
        const char* name;
        std::function<void()> apply;
        int kind;
    } cases[] = {
        {"key -1",                [] { ApplyKeySignature(-1); },     2},
        {"bar line 7",            [] { ApplyBarlineStyle(7); },      0},
        {"bar line -1",           [] { ApplyBarlineStyle(-1); },     0},
        {"clef 17",               [] { ApplyClef(17); },             1},
        {"bar rest of 0 bars",    [] { ApplyMultirest(0); },         5},
        {"bar rest of 1024 bars", [] { ApplyMultirest(1024); },      5},
        {"tuplet of 1",           [] { ApplyTuplet(1, 0, false); },  6},
        {"tuplet of 128",         [] { ApplyTuplet(128, 0, true); }, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetInsertionTemplates();
        // Five bytes cover the tuplet, the longest template tested here; for the shorter kinds the
        // comparison also shows that the bytes behind the token were left alone.
        const Bytes kept = TemplateBytes(c.kind, 5);
        c.apply();
        EXPECT_EQ(kept, TemplateBytes(c.kind, 5));
    }
}

// ApplyTupletValues reports a bad value in a message box, and the boxes add up over the test: one
// for the count of 128, a second for the normal count of 127, none for the valid 5 in the time of
// 4.
TEST_F(TemplateBytesTest, TheTupletCommandRefusesAnInvalidTupletAndArmsAValidOne) {
    ApplyTupletValues(128, 0);
    ASSERT_EQ(1u, apptesting::gBoxes.size());
    EXPECT_EQ(L"This is not a valid tuplet.", apptesting::gBoxes[0]);
    ApplyTupletValues(5, 127);
    EXPECT_EQ(2u, apptesting::gBoxes.size()) << "a normal count above 126";
    // The bracket comes from a global option here, not from an argument, so it is switched back at
    // once to keep it from later tests.
    TupletBracketOption = 1;
    ApplyTupletValues(5, 4);
    TupletBracketOption = 0;
    // In the template, bytes 1 and 2 are still zero. Byte 3 is the count plus 128 for the bracket,
    // and byte 4 is the plain normal count; placing the tuplet on a note fills in other values.
    EXPECT_EQ((Bytes{0x86, 0, 0, 5 + 128, 4}), TemplateBytes(6, 5));
    EXPECT_EQ(1, EditState.InsertMode);
}

// The argument of FindClefChoice is the answer when the cursor is on no clef, hence the 9 that
// comes back twice. With a clef at the cursor it is not used: {0x39, 4} gives 0 although -1 is
// passed.
TEST_F(TemplateBytesTest, TheClefDialogPreselectsTheClefAtTheCursor) {
    const int treble = NthBox(0, IsClef), bass = NthBox(1, IsClef);
    ASSERT_GE(bass, 0);
    EditState.CurrentObject = -1;
    EXPECT_EQ(9, FindClefChoice(9)) << "no cursor object";
    EditState.CurrentObject = NthBox(0, IsChord);
    EXPECT_EQ(9, FindClefChoice(9)) << "no clef at the cursor";
    struct Case {
        Bytes clef;
        int choice;
    } cases[] = {
        {{0x09, 0}, 0 },
        {{0x09, 1}, 6 },
        {{0x09, 4}, 4 },
        {{0x09, 3}, 0 },
        {{0x01, 0}, 7 },
        {{0x29, 2}, 2 },
        {{0x39, 0}, 3 },
        {{0x39, 1}, 12},
        {{0x39, 2}, 11},
        {{0x39, 4}, 0 },
        {{0x41, 0}, 15},
        {{0x51, 0}, 16},
    };
    EditState.CurrentObject = treble;
    // The clef is overwritten in the stream itself, without a new layout. That works because each
    // replacement has the same two bytes, so the offset in the hit box stays right.
    uint8_t* token = ScoreStreams.block[ObjectHitBoxes[treble].staff] + ObjectHitBoxes[treble].offset;
    for (const Case& c : cases) {
        std::memcpy(token, c.clef.data(), 2);
        EXPECT_EQ(c.choice, FindClefChoice(-1)) << int(c.clef[0]) << " " << int(c.clef[1]);
    }
    // Puts the original clef back from the snapshot, so the stream is again the one the page was
    // built with.
    std::memcpy(token, before_[size_t(ObjectHitBoxes[treble].staff)].data() + ObjectHitBoxes[treble].offset,
                2);
}

// CanReplaceWith needs only token bytes, so this test runs without the score window. The rule is
// not symmetric and not simply "same kind": a clef may replace a chord, yet a tuplet may not
// replace a tuplet. For text tokens (kind 7) the upper five bits of the first byte hold the text
// type, and the answer depends on the pair of types.
TEST(TemplateRules, WhatATemplateMayReplace) {
    struct Case {
        Bytes p, q;
        bool may;
    } cases[] = {
        {{0x00},                   {0x38},                    true }, // bar line over bar line
        {{0x00},                   {0x09, 0},                 false}, // bar line over clef
        {{0x23, 0x25},             {0x1B, 0x05},              true }, // time over time
        {{0x23, 0x25},             {0x09, 0},                 false}, // time over clef
        {{0x09, 0},                {0x0C, 0x14, 0, 0, 0, 16}, true }, // clef over chord
        {{0x12},                   {0x55, 0},                 true }, // key over rest
        {{0x55, 0},                {0x23, 0x25},              false}, // rest over time
        {{0x8E, 0, 0, 0x40, 0x88}, {0x0E, 0, 0, 0x40, 0x08},  true }, // slur over slur
        {{0x86, 0, 0, 3, 2},       {0x86, 0x20, 0, 3, 15},    false}, // tuplet over tuplet
        {{0x07 | 21 << 3, 0, 0},   {0x07 | 1 << 3, 0, 0},     true }, // expression over lyric
        {{0x07 | 5 << 3, 0, 0},    {0x07 | 25 << 3, 0, 0},    true }, // title over subtitle
        {{0x07 | 5 << 3, 0, 0},    {0x07 | 1 << 3, 0, 0},     false}, // title over lyric
        {{0x07 | 18 << 3, 0, 0},   {0x07 | 19 << 3, 0, 0},    true }, // hairpin over hairpin
        {{0x07 | 15 << 3, 0, 0},   {0x07 | 15 << 3, 0, 0},    false}, // fingering: never
        {{0x07 | 21 << 3, 0, 0},   {0x09, 0},                 false}, // text over clef
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.may, CanReplaceWith(c.p.data(), c.q.data())) << int(c.p[0]) << " over " << int(c.q[0]);
}

// ---- Applied to the score ----------------------------------------------------

class AppliedTemplates : public ScoreViewTest {};

// Two staves in two systems give four clefs. Three of them and two notes are selected, so the test
// sees both an unselected clef and selected objects of another kind.
TEST_F(AppliedTemplates, AClefOverASelectionReplacesOnlyTheClefsInOneUndoStep) {
    SamplePage p;
    p.systems = 2;
    for (int s = 0; s < 2; s++) {
        p.Row(s);
        p.treble.Clef(1).Key(0);
        p.bass.Clef(7).Key(0);
        if (s == 0) p.treble.Time(4, 5), p.bass.Time(4, 5);
        p.treble.Chord({}).BarEnd();
        p.bass.Chord({.heads = {{2}}}).BarEnd();
        if (s == 0) p.treble.SystemEnd(), p.bass.SystemEnd();
    }
    p.systems = 1;
    UsePage(p);
    const std::vector<int> clefs = {NthBox(0, IsClef), NthBox(1, IsClef), NthBox(2, IsClef)};
    const std::vector<int> notes = {NthBox(0, IsChord), NthBox(1, IsChord)};
    // Finding the fourth clef also proves that the three indices taken above are valid.
    ASSERT_GE(NthBox(3, IsClef), 0);
    for (int i : clefs) ClickSelectObject(i, true, false, -1);
    for (int i : notes) ClickSelectObject(i, true, false, -1);
    ASSERT_EQ(5, EditState.SelectionCount);
    std::vector<Bytes> noteBytes = {BoxBytes(notes[0]), BoxBytes(notes[1])};
    const Bytes fourth = BoxBytes(NthBox(3, IsClef));

    // CanReplaceWith would let a clef replace a chord, but over a selection the notes must
    // survive. The old and new clefs are both two bytes long and no object is added, so the box
    // indices taken before the call still name the same objects.
    ApplyClef(12);  // bass clef an octave down

    for (int i : clefs) EXPECT_EQ((Bytes{0x39, 0x01}), BoxBytes(i));
    EXPECT_EQ(fourth, BoxBytes(NthBox(3, IsClef))) << "an unselected clef";
    EXPECT_EQ(noteBytes[0], BoxBytes(notes[0]));
    EXPECT_EQ(noteBytes[1], BoxBytes(notes[1]));
    EXPECT_EQ(5, EditState.SelectionCount) << "the selection stays";
    EXPECT_EQ(0, EditState.InsertMode);
    ExpectTablesInStep("clefs replaced");
    ExpectUndoRedo();
}

TEST_F(AppliedTemplates, AKeyReplacesTheKeyAtTheCursor) {
    SamplePage p;
    p.Row(0);
    p.treble.Clef(1).Key(-2).Time(4, 5).Chord({}).BarEnd();
    p.bass.Clef(7).Key(-2).Time(4, 5).Chord({}).BarEnd();
    UsePage(p);
    const int key = NthBox(0, [](const uint8_t* t) { return TokenKindOf(t) == kKeyToken; });
    MakeCursorObject(key);
    // 10 - 7 = 3 sharps, packed as 3 << 4 | 8 | 2 = 0x3A. The key is a single byte, so the tokens
    // behind it do not move.
    ApplyKeySignature(10);  // three sharps
    EXPECT_EQ((Bytes{0x3A}), BoxBytes(key));
    EXPECT_EQ(0, TemplateChecked);
    ExpectTablesInStep("key replaced");
    ExpectUndoRedo();
}

// ---- Tuplets -------------------------------------------------------------------

class Tuplets : public ScoreViewTest {
protected:
    // Bar 1: a triplet of eighths and a quarter; bar 2: two eighths and a
    // triplet; bar 3: two eighths and a quarter.
    void SetUp() override {
        ScoreViewTest::SetUp();
        SamplePage p;
        p.Row(0);
        p.treble.Clef(1).Key(0).Time(2, 5);
        // Duration code 4 is an eighth, 6 a half, and the default chord a quarter. The triplet
        // takes the time of one quarter, so with the quarter after it the 2/4 bar is full.
        p.treble.Tuplet(32, 3, 8).Chord({.code = 4}).Chord({.code = 4}).Chord({.code = 4}).Chord({}).BarEnd();
        p.treble.Chord({.code = 4}).Chord({.code = 4}).Tuplet(32, 3, 8).Chord({.code = 4}).Chord({.code = 4});
        p.treble.Chord({.code = 4}).BarEnd();
        p.treble.Chord({.code = 4}).Chord({.code = 4}).Chord({}).BarEnd();
        p.bass.Clef(7).Key(0).Time(2, 5).Chord({.code = 6}).BarEnd().Chord({.code = 6}).BarEnd();
        p.bass.Chord({.code = 6}).BarEnd();
        UsePage(p);
    }
    void PlaceTriplet(int normal, bool bracket, const Bytes& token);
    // Counts eighths through the whole page: 0 to 2 are the triplet of bar 1, 3 and 4 the plain
    // eighths of bar 2, 5 to 7 its triplet, and 8 and 9 those of bar 3. The bass has only halves,
    // so it adds none.
    static int Eighth(int n) {
        return NthBox(
            n, [](const uint8_t* t) { return IsChord(t) && ChordToken::DurationCode::Get(t) == 4; }, 1);
    }
};

// A triplet on the first eighth of bar 3 (v = 16, n = 48) spans a quarter.
void Tuplets::PlaceTriplet(int normal, bool bracket, const Bytes& token) {
    const int note = Eighth(8);
    ASSERT_GE(note, 0);
    MakeCursorObject(note);
    // The note's bytes are copied first because the tuplet is inserted before it as a token of its
    // own: afterwards index `note` is the tuplet and the note is at `note + 1`, so the cursor
    // index must go up by one as well.
    const Bytes noteBytes = BoxBytes(note);
    ApplyTuplet(3, normal, bracket);
    EXPECT_EQ(token, BoxBytes(note)) << "the tuplet stands before its note";
    EXPECT_EQ(noteBytes, BoxBytes(note + 1));
    EXPECT_EQ(note + 1, EditState.CurrentObject) << "the cursor stays on the note";
    // The template and the placed token differ in byte 4: the token gets 15, while the template
    // still holds the normal count as it was passed, even when that is 0.
    EXPECT_EQ(normal, InsertionTemplates[kAttributeToken][4]) << "the template keeps the normal count";
    EXPECT_TRUE(apptesting::gBoxes.empty());
    ExpectTablesInStep("tuplet placed");
    ExpectUndoRedo();
}

TEST_F(Tuplets, ATripletInTheTimeOfTwo) { PlaceTriplet(2, false, {0x86, 32, 0, 3, 15}); }
// 131 is the count 3 plus 128 for the bracket; the other bytes match the tuplet without one.
TEST_F(Tuplets, ATripletWithABracket) { PlaceTriplet(2, true, {0x86, 32, 0, 131, 15}); }
// A normal count of 0 asks for the usual one, which for three is two, so the token equals that of
// the first test.
TEST_F(Tuplets, ATripletOfTheUsualCount) { PlaceTriplet(0, false, {0x86, 32, 0, 3, 15}); }

// Eighth 1 already lies inside a triplet. Eighth 3 is free, but a triplet from there needs eighths
// 3, 4 and 5, and 5 belongs to the next tuplet. Both are refused before anything is written to the
// streams.
TEST_F(Tuplets, ANestedTupletOrOneRunningIntoTheNextIsRefused) {
    struct Case {
        const char* name;
        int eighth;
        const wchar_t* message;
    } cases[] = {
        {"inside the triplet of bar 1",       1, L"Sorry, you cannot nest tuplets."    },
        {"running into the triplet of bar 2", 3, L"This will not fit at this position."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        apptesting::gBoxes.clear();
        MakeCursorObject(Eighth(c.eighth));
        ApplyTuplet(3, 2, false);
        ASSERT_EQ(1u, apptesting::gBoxes.size());
        EXPECT_EQ(c.message, apptesting::gBoxes[0]);
        EXPECT_EQ(before_, CopyStreams());
    }
}

TEST_F(Tuplets, TheTupletCommandWithoutACursorPlacesTheTupletOnTheClickedNote) {
    // With no cursor object the command only arms the template; the tuplet gets its place from the
    // click below.
    ApplyTupletValues(3, 2);
    ASSERT_EQ(1, EditState.InsertMode);
    const int note = Eighth(8);
    const Bytes noteBytes = BoxBytes(note);
    // The reference is read only for the click point. Once the click has inserted the tuplet, this
    // slot describes the tuplet and the note's box is the next one.
    const ObjectHitBox& b = ObjectHitBoxes[note];
    Click({(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2});
    EXPECT_EQ((Bytes{0x86, 32, 0, 3, 15}), BoxBytes(note)) << State();
    EXPECT_EQ(noteBytes, BoxBytes(note + 1));
    EXPECT_EQ(0, EditState.InsertMode) << "an attachment ends insert mode";
    ExpectTablesInStep("tuplet clicked");
    ExpectUndoRedo();
}

TEST_F(Tuplets, TheBracketSettingReachesEveryTuplet) {
    // Static, so that the lambda can read it without a capture and sees the change to false
    // further down.
    static bool on = true;
    SetTupletBracketSetting([] { return on; });
    ApplyTupletBracketToAll();
    for (int n = 0; n < 2; n++) {
        // Kind 6 is shared with other attachments, such as the slur 0x0E, so the whole first byte
        // is compared, with its top bit either set or clear.
        int tuplet = NthBox(n, [](const uint8_t* t) { return t[0] == 0x06 || t[0] == 0x86; });
        ASSERT_GE(tuplet, 0);
        EXPECT_EQ(131, BoxToken(tuplet)[3]);
    }
    on = false;
    ApplyTupletBracketToAll();
    // The page was built with its tuplets unbracketed, so switching the setting off must clear
    // just the 128 bit and give back the original bytes.
    EXPECT_EQ(before_, CopyStreams());
    // The callback is global and would outlast this test, so it is removed here.
    SetTupletBracketSetting(nullptr);
}

}  // namespace templates_test
