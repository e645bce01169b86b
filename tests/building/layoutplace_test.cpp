/*
 * Checks where chords, rests and the texts, slurs and hairpins attached to them land, and how much
 * width they take. Tracks are filled first, then Prepare builds the layout state and the staves of
 * the page work. A measuring call reports positions and widths, while a writing one also adds
 * records to work_, which the tests read back. The state links successive calls: it holds the
 * voice's position and cursor, a tie waiting for its end and the slurs still open.
 */
#include "building/layoutplace.h"

#include "building/layouttesting.h"

namespace building_test {
namespace {

class LayoutPlacement : public LayoutTest {
protected:
    // The state is built from the tracks as they are now, so tracks and chords have to be added
    // before this call. The staves come second because they are prepared from the state.
    void Prepare() {
        state_ = PrepareLayout();
        PrepareSystemStaves(work_, *state_);
    }
    // The values are matched to the fields of LayoutPassValues by position, so adding or moving a
    // field there shifts them. work_ is set even when nothing is to be written; `write` alone
    // makes the difference.
    LayoutPassValues Pass(bool write) {
        return {&work_, write, nullptr, kLayoutJustifying, 0.0, 2.0, 0.0, 200.0, -1000.0, 0.0};
    }
    // Places the chord at the voice's cursor at x = 20 and moves the cursor on.
    double ChordAt(int staff, int voice, bool write, double* voiceXAfter = nullptr) {
        // Starting each chord at 20 makes its width independent of the chords before it. The width
        // returned ends with the chord itself; room left after it shows only in voiceXAfter.
        state_->voiceX[0][staff][voice] = 20;
        double end = 0, largest = 0;
        EXPECT_TRUE(PlaceChord(Pass(write), *state_, 0, staff, voice, &end, &largest));
        if (voiceXAfter) *voiceXAfter = state_->voiceX[0][staff][voice];
        // Without this step a second call would place the same chord again.
        state_->noteCursor[0][staff][voice] =
            int32_t(FindNextVoiceNote(uint32_t(state_->noteCursor[0][staff][voice]), 0, staff, voice));
        return end - 20;
    }
    const StaveRecord& Stave() const { return work_.staves[0]; }

    LayoutPageWork work_;
    LayoutStatePtr state_;
};

TEST_F(LayoutPlacement, RestWidthsByKindAndLength) {
    struct Case {
        const char* name;
        int code, barRests;
        double width;
    };
    // Shorter rests have lower codes, and code 7 with a bar count is a rest of whole bars. From
    // the start at 30 a quarter rest ends at 33.25 and a rest of four bars at 50.
    const Case cases[] = {
        {"quarter",   5, 0, 3.25},
        {"sixteenth", 3, 0, 3.5 },
        {"128th",     0, 0, 4.25},
        {"whole bar", 7, 1, 10.0},
        {"four bars", 7, 4, 20.0},
    };
    AddTrack(1);
    Prepare();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackItem item = {};
        PlainItem(item, 0, c.code, 0);
        // The bar count is given both in the item and as an argument, and the two have to agree.
        item.barCount = c.barRests;
        state_->voiceX[0][0][0] = 30;
        double end = 0;
        ASSERT_TRUE(PlaceRest(Pass(false), *state_, 0, 0, 0, &item, c.barRests, false, 0, &end, nullptr));
        EXPECT_NEAR(30 + c.width, end, 1e-9);
    }
}

TEST_F(LayoutPlacement, RestsOfAnEmptyStaffAreLeftAloneWhenJustifying) {
    AddTrack(1);
    Prepare();
    state_->staffEmpty[0][0] = 1;
    TrackItem item = {};
    PlainItem(item, 0, 5, 0);
    state_->voiceX[0][0][0] = 30;
    // Skipping the rest counts as success: the call returns true, writes no symbol and leaves the
    // voice at 30.
    EXPECT_TRUE(PlaceRest(Pass(true), *state_, 0, 0, 0, &item, 0, false, 0, nullptr, nullptr));
    EXPECT_EQ(0, work_.symbolCount);
    EXPECT_DOUBLE_EQ(30, state_->voiceX[0][0][0]);
}

TEST_F(LayoutPlacement, ChordWidthsAndTheRoomAfterThem) {
    struct Case {
        const char* name;
        ChordSpec chord;
        int secondHead;  // -1 none
        bool grace;
        double width;
    };
    // A plain chord is 3.25 wide. Heads 10 and 11 are neighbours, so one has to move aside, which
    // makes 5.55; a dot adds 1.75. The flag of an eighth adds 2.5 only with the stem up and no
    // beam.
    const Case cases[] = {
        {"a third",                 {5, 10},                     12, false, 3.25       },
        {"a second",                {5, 10},                     11, false, 5.55       },
        {"a second of grace notes", {5, 10},                     11, true,  3.0        },
        {"dotted quarter",          {5, 10, 0, false, false, 1}, -1, false, 3.25 + 1.75},
        {"unbeamed stem-up eighth", {4, 10},                     -1, false, 3.25 + 2.5 },
        {"beamed eighth",           {4, 10, 0, false, true},     -1, false, 3.25       },
        {"stem-down eighth",        {4, 10, 0, true},            -1, false, 3.25       },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BLWClearAllTracks();
        AddTrack(1);
        TrackNote& first = AddChord(0, 0, 0, 0, c.chord);
        if (c.grace) first.noteFlags |= kGraceNoteFlag;
        if (c.secondHead >= 0) AddChordHead(0, 0, 0, 0, c.secondHead);
        AddChord(0, 0, 0, 0, {});  // not the voice's last chord
        Prepare();
        EXPECT_NEAR(c.width, ChordAt(0, 0, false), 1e-9);
    }
}

// Both chords are alike and start at 20, so the positions after them differ just by the extra room
// of 3.
TEST_F(LayoutPlacement, TheLastChordOfAVoiceGetsRoomAfterIt) {
    AddTrack(1);
    AddChord(0, 0, 0, 0, {});
    AddChord(0, 0, 0, 0, {});
    Prepare();
    double inside = 0, last = 0;
    ChordAt(0, 0, false, &inside);
    ChordAt(0, 0, false, &last);
    EXPECT_NEAR(3.0, last - inside, 1e-9);
}

// The first chord leaves its tie pending in the state, and the next one at the same head position
// takes it up and clears it. Both calls must write, because the slur's ends are compared with the
// two note records.
TEST_F(LayoutPlacement, ATieIsClosedByTheNextChordOfTheVoice) {
    AddTrack(1);
    AddChord(0, 0, 0, 0, {5, 12}, TieTok());
    AddChord(0, 0, 0, 0, {5, 12});
    Prepare();
    ChordAt(0, 0, true);
    EXPECT_EQ(1, state_->tiePending[0][0][0]);
    ChordAt(0, 0, true);
    ASSERT_EQ(2, work_.noteCount);
    ASSERT_EQ(1, work_.slurCount);
    // ChordAt puts both chords at x = 20, so the slur's ends can be checked against the records
    // but not against each other's order.
    const NoteRecord& start = work_.notes[0];
    const NoteRecord& end = work_.notes[1];
    EXPECT_EQ(164, start.items[0].code);
    EXPECT_EQ(167, end.items[0].code);
    EXPECT_EQ(0, end.items[0].value);
    EXPECT_EQ(start.right, work_.slurs[0].leftX);
    EXPECT_EQ(end.left, work_.slurs[0].rightX);
    EXPECT_EQ(0, state_->tiePending[0][0][0]);
}

TEST_F(LayoutPlacement, ATupletStartCarriesTheLineOfItsNumber) {
    AddTrack(1);
    TrackNote& note = AddChord(0, 0, 0, 0, {4, 15});  // eighths, stems up, on the middle line
    note.eventItem.tupletNumerator = 3;
    note.eventItem.tupletDenominator = 2;
    note.eventItem.tupletUnit = 4;
    Prepare();
    ChordAt(0, 0, true);
    ASSERT_EQ(1, work_.noteCount);
    const NoteRecord& r = work_.notes[0];
    // Position 19 is the top line and each step down is half a head, so head 15 lies four steps
    // below it. For an even head height h that is top + 2h, and the stem's five heads lead up to
    // top - 3h.
    const int formerTop = Stave().top + (19 - 15) * (r.headHeight / 2);
    EXPECT_EQ(std::min<int>(Stave().top, formerTop - 5 * r.headHeight), r.top);
    // A tuplet start has its top and bottom on one height, that of the number's line, instead of
    // spanning head and stem.
    EXPECT_EQ(r.top, r.bottom);
    EXPECT_EQ(192, r.items[r.itemCount - 1].code);
    // The numerator is in the low byte, the denominator in the next and the unit above them: 3, 2
    // and 4 give 262659.
    EXPECT_EQ(4 << 16 | 2 << 8 | 3, r.items[r.itemCount - 1].value);
}

// Places attachments without placing a chord: the object's pixels are passed in directly, so
// expected positions can be counted from 1000 and 1020.
class LayoutAttachments : public LayoutPlacement {
protected:
    void SetUp() override {
        LayoutPlacement::SetUp();
        AddTrack(1);
        Prepare();
    }
    // Writes the item's attachments for an object at pixels 1000 to 1020.
    double Write(const Bytes& tokens, NoteRecord* record, int left = 1000, LayoutPassValues pass = {}) {
        // A default pass has no work, which here means the usual writing pass.
        if (!pass.work) pass = Pass(true);
        TrackItem item = {};
        PlainItem(item, 0, 5, 0);
        SetTokens(item, ChordTok({}) + tokens);
        // New items go behind those already in the record, so several calls with one record
        // collect their items, and a fresh record must start at zero.
        double room = PlaceNoteAttachments(pass, &item, record->items, &record->itemCount, *state_, 0, 0, 0,
                                           Stave().top, Stave().bottom, left, left + 20, 0);
        // The item holds the tokens set above, so it is freed once the room is known.
        FreeTrackItem(item);
        return room;
    }
    // No record is handed over, so `pass` should be one that does not write.
    double Measure(const Bytes& tokens, LayoutPassValues pass) {
        TrackItem item = {};
        PlainItem(item, 0, 5, 0);
        SetTokens(item, ChordTok({}) + tokens);
        double room =
            PlaceNoteAttachments(pass, &item, nullptr, nullptr, *state_, 0, 0, 0, 10, 10, 1000, 1020, 0);
        FreeTrackItem(item);
        return room;
    }
};

TEST_F(LayoutAttachments, ALyricPushesOnByItsOverhangAndStaysRightOfItsNote) {
    // Eight characters measure 80 pixels, 331 at the layout's scale.
    const double overhang = (1000 + 331 - 1020) * 25.4 / 300;
    // The text runs from 1000 to 1331 and the note ends at 1020, so 311 pixels, or 26.33 mm, stick
    // out. The offset of 4 half millimetres adds 2 mm.
    EXPECT_NEAR(overhang + 4 * 0.5, Measure(TextTok(kTextLyric, 4, -10, L"abcdefgh"), Pass(false)), 1e-9);
    // Offset left beyond the left limit: pulled back, and never left of the note.
    EXPECT_NEAR(overhang, Measure(TextTok(kTextLyric, -20, -10, L"abcdefgh"), Pass(false)), 1e-9);
    NoteRecord record = {};
    Write(TextTok(kTextLyric, -20, -10, L"la"), &record);
    ASSERT_EQ(1, work_.shortTextCount);
    EXPECT_EQ(1000, work_.shortTexts[0].left);
    EXPECT_EQ(13, work_.shortTexts[0].type);
    EXPECT_EQ(19, record.items[0].code);

    // Other texts stop at the left limit, which may lie left of the note.
    LayoutPassValues limited = Pass(true);
    // Turns pixel 1000 back into the layout's millimetres by undoing the 0.75 scale, which counts
    // from firstStaveLeft.
    const double noteX =
        ((1000 - CurrentLayout.firstStaveLeft) / 0.75 + CurrentLayout.firstStaveLeft) / 300 * 25.4;
    limited.leftLimitX = noteX - 5.0;  // ten half millimetres to the left
    // The end of the bar is moved far away so that only the left limit can act.
    state_->barStartX[0] = noteX + 100;
    Write(TextTok(kTextExpression, -30, 10, L"dolce"), &record, 1000, limited);
    ASSERT_EQ(2, work_.shortTextCount);
    // The wish for 30 half millimetres left is cut to 10, which is 59 pixels, so the text starts
    // at 941.
    EXPECT_EQ(1000 + int(-10 * 300 / 25.4 * 0.5 - 0.5), work_.shortTexts[1].left);
}

// The right limit counts from the pass's line start, in which the per-bar
// positions are kept: a text stays 2 units inside the end of its bar.
TEST_F(LayoutAttachments, TextsEndBeforeTheEndOfTheirBar) {
    LayoutPassValues pass = Pass(true);
    pass.lineStart = 14.5;
    const double noteX =
        ((1000 - CurrentLayout.firstStaveLeft) / 0.75 + CurrentLayout.firstStaveLeft) / 300 * 25.4;
    // Without lineStart added back, the bar would seem to end 7.5 units before the note. With it,
    // 7 units less the 2 kept free leave 5, which is 10 half millimetres: the offset of 40 is cut
    // to that, and the offset of 4 stays.
    state_->barStartX[0] = noteX - pass.lineStart + 7.0;  // the bar ends 7 units after the note
    NoteRecord record = {};
    Write(TextTok(kTextExpression, 40, 10, L"rit."), &record, 1000, pass);
    Write(TextTok(kTextExpression, 4, 10, L"a tempo"), &record, 1000, pass);
    ASSERT_EQ(2, work_.shortTextCount);
    EXPECT_EQ(1000 + int(10 * 300 / 25.4 * 0.5 + 0.5), work_.shortTexts[0].left);  // 10 half millimetres
    EXPECT_EQ(1000 + int(4 * 300 / 25.4 * 0.5 + 0.5), work_.shortTexts[1].left);
}

TEST_F(LayoutAttachments, LongTextsFromSixteenCharacters) {
    NoteRecord record = {};
    Write(TextTok(kTextExpression, 0, 10, std::wstring(15, L'a')), &record);
    Write(TextTok(kTextExpression, 0, 10, std::wstring(16, L'b')), &record);
    ASSERT_EQ(1, work_.shortTextCount);
    ASSERT_EQ(1, work_.textCount);
    EXPECT_EQ(std::wstring(16, L'b'), work_.texts[0].text);
    // Each text is the first in its own table, so 0 against 4096 tells the tables apart and not
    // the entries.
    EXPECT_EQ(0, record.items[0].value);
    EXPECT_EQ(4096, record.items[1].value);
}

TEST_F(LayoutAttachments, TextsStayWithinSevenSourceStaffHeights) {
    const int middle = (Stave().top + Stave().bottom) / 2;
    for (double reference : {0.0, 11.43}) {
        SCOPED_TRACE(reference);
        CurrentLayout.referenceStaffHeight = reference;
        // Offsets are in half millimetres of the source, so seven staff heights here are 3.5 real
        // ones. A reference of 11.43 gives 80; a reference of 0 falls back on the layout's own
        // staff height.
        const int limit = int(7 * (reference != 0 ? reference : CurrentLayout.staffHeight));
        work_.shortTextCount = 0;
        NoteRecord record = {};
        Write(TextTok(kTextExpression, 0, 127, L"far"), &record);
        Write(TextTok(kTextExpression, 0, -127, L"far"), &record);
        // An offset exactly at the limit must land where the one beyond it was stopped.
        Write(TextTok(kTextExpression, 0, limit, L"near"), &record);
        // 3.5 layout staff heights from the middle, whatever the source.
        const int expected = int(3.5 * CurrentLayout.staffHeight * 300 / 25.4 + 0.5);
        EXPECT_NEAR(middle - expected, work_.shortTexts[0].baseline, 1);
        EXPECT_NEAR(middle + expected, work_.shortTexts[1].baseline, 1);
        EXPECT_NEAR(work_.shortTexts[2].baseline, work_.shortTexts[0].baseline, 1);
    }
}

TEST_F(LayoutAttachments, AHairpinEndsTheRunningOneOnItsSide) {
    NoteRecord a = {}, b = {}, c = {};
    Write(HairpinTok(kTextCrescendo, 0, 20, 100, 20), &a, 1000);
    Write(HairpinTok(kTextDiminuendo, 0, 20, 100, 20), &b, 1050);
    ASSERT_EQ(2, work_.hairpinCount);
    // The new hairpin starts at 1050 and the running one is cut 1.5 mm before it, at pixel 1032.
    EXPECT_EQ(int(1050 - 300 * 1.5 / 25.4), work_.hairpins[0].x1);
    EXPECT_EQ(160, a.items[0].code);
    EXPECT_EQ(161, b.items[0].code);
    // One on the other side of the stave leaves the running one alone.
    const int16_t running = work_.hairpins[1].x1;
    Write(HairpinTok(kTextCrescendo, 0, -20, 100, -20), &c, 1080);
    EXPECT_EQ(running, work_.hairpins[1].x1);
}

TEST_F(LayoutAttachments, FingeringDigitsStandAboveTheNote) {
    NoteRecord record = {};
    // Each byte holds two digits, the low half first: 0x31 and 0x05 give 1, 3, 5, and halves of
    // zero give no text.
    Write(TextTok(kTextFingering, 0, 0, L"", {0x31, 0x05, 0, 0, 0}), &record);
    ASSERT_EQ(3, work_.shortTextCount);
    // The height depends on the number of digits: three put the shared top 9.4 mm above the stave.
    const int top = Stave().top - LayoutMmToPixels(2.4 * 3 + 2.2);
    const wchar_t* digits[] = {L"1", L"3", L"5"};
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(std::wstring(digits[k]), work_.shortTexts[k].text);
        EXPECT_EQ(top, work_.shortTexts[k].top);
        EXPECT_EQ(1000, work_.shortTexts[k].left);
        EXPECT_EQ(16, work_.shortTexts[k].type);
        EXPECT_EQ(31, record.items[k].code);
    }
}

TEST_F(LayoutAttachments, ASixthSlurOfAVoiceIsCountedLost) {
    NoteRecord record = {};
    Bytes slurs;
    for (int k = 0; k < 6; k++) slurs = slurs + SlurTok(256 * (k + 1));
    Write(slurs, &record);
    // The sixth slur finds no free slot, so it gets no record and shows just in the lost count;
    // the five before it stay open.
    EXPECT_EQ(5, work_.slurCount);
    EXPECT_EQ(1, work_.lost[kLostSlurSlots]);
    for (int k = 0; k < kSlurSlots; k++) EXPECT_EQ(1, state_->slurOpen[0][0][0][k]);
}

// The ten items of an object: what does not fit is counted, not dropped unseen.
TEST_F(LayoutAttachments, ItemsBeyondTenAreCountedLost) {
    NoteRecord record = {};
    record.itemCount = 9;
    // The bytes give the digits 1 and 2. The first takes the tenth item; the second has no room
    // for its item, and so its text is not written either.
    Write(TextTok(kTextFingering, 0, 0, L"", {0x21, 0, 0, 0, 0}), &record);
    EXPECT_EQ(10, record.itemCount);
    EXPECT_EQ(1, work_.shortTextCount);
}

}  // namespace
}  // namespace building_test
