// A part's recognised bars as staff streams: barlines by where the bar stands,
// the stream and slot limits, clef and key in force, events aligned across
// parts into time slices, and the widths the staves take.
#include "handwriting/documents/typesetstaves.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "handwriting/scoring/inkscore.h"
#include "score/tokenfields.h"

namespace typesetstaves_test {

// A bar whose notes, items and boxes live in the fixture (never freed by the store).
struct BarFixture {
    // Value-initialised, so links, flags and both note lists start as null or zero and a test sets
    // just what it needs.
    InkBar bar{};
    std::vector<TrackNote> notes[2];
    std::vector<std::vector<uint8_t>> tokens;
    std::vector<std::vector<TokenBox>> boxes;

    // Notes hold raw pointers into these vectors, so a fixture has to stay alive and in place for
    // as long as its bar is used.
    explicit BarFixture(int32_t width = 900) {
        bar.width = width;
        bar.staffCount = 1;
        // Room for 16 notes a staff keeps the references AddEvent returns valid; a 17th note on
        // one staff would move the array and leave earlier references dangling.
        for (auto& n : notes) n.reserve(16);
        tokens.reserve(64);
        boxes.reserve(64);
    }
    // A one-event note on the staff, its box at [left, left + 40] with the time key.
    TrackNote& AddEvent(int staff, std::vector<uint8_t> bytes, int32_t left, int32_t key, int voice = 0) {
        // The bytes are stored before their address is taken, since the note keeps a bare pointer
        // and the parameter dies with the call.
        tokens.push_back(std::move(bytes));
        boxes.push_back({
            TokenBox{left, left + 40, 250, 300, key, 0, 0}
        });
        TrackNote note{};
        note.staff = uint8_t(staff);
        note.voice = uint8_t(voice);
        note.eventCount = 1;
        note.eventItem.tokens = tokens.back().data();
        note.eventItem.tokenLength = int32_t(tokens.back().size());
        note.eventItem.boxes = boxes.back().data();
        note.eventItem.boxCount = 1;
        notes[staff].push_back(note);
        // Pointer and count are refreshed on each call, so the bar sees the new note even if the
        // vector had to move.
        bar.notes[staff].notes = notes[staff].data();
        bar.notes[staff].count = int32_t(notes[staff].size());
        return notes[staff].back();
    }
    // Reads through the note's own pointer, so it shows what an alignment has written into the box
    // since the event was added.
    const TokenBox& Box(int staff, size_t n) const { return *notes[staff][n].eventItem.boxes; }
};

const std::vector<uint8_t> kRest = {kRestToken, 0};

// A slot with no block yet gives an empty vector, so a comparison fails cleanly instead of reading
// through null.
std::vector<uint8_t> Stream(const TypesetScore& score, int slot) {
    const uint8_t* b = score.streams.block[slot];
    return b ? std::vector<uint8_t>(b, b + score.streams.used[slot]) : std::vector<uint8_t>();
}

TEST(TypesetStaveStream, BarlineFollowsWhereTheBarStands) {
    struct Case {
        const char* name;
        TypesetBarContext context;
        std::vector<uint8_t> tail;  // what follows the bar's event
    } cases[] = {
        {"header bar",        {true, false, false},  {}                                   },
        {"plain bar",         {false, false, false}, {BarlineStyleByte(kInkPlainBarline)} },
        {"last bar",          {false, true, false},  {BarlineStyleByte(kInkFinalBarline)} },
        {"before a coda gap", {false, false, true},  {BarlineStyleByte(kInkDoubleBarline)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BarFixture f;
        f.AddEvent(0, kRest, 100, -1);  // keeps its own x
        auto score = std::make_unique<TypesetScore>();
        WriteStavePositionRecord(*score, 1, 0, 225);
        WriteBarStaffTokens(&f.bar, 500, 1, 0, *score, c.context, 225, 375);
        // The first seven bytes come ahead of the event and are the same in all four cases; then
        // come the two bytes of the rest, and after them the barline, if any.
        std::vector<uint8_t> expected = {0x87, 4, 0, 0, 0, 225, 0, kRestToken, 0};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(expected, Stream(*score, 1));
        // One entry for the event, shifted by the bar's place, one for the barline.
        ASSERT_EQ(1 + int(c.tail.size()), score->record.entryCount);
        // The bar is placed at 500 and the rest stands at 100 inside it, hence 600.
        EXPECT_EQ(600, score->record.entries[0].left);
        if (!c.tail.empty()) {
            // The barline's entry sits at the bar's right edge: place 500 plus width 900 gives
            // 1400. A header bar writes no barline, so it has no second entry to read.
            EXPECT_EQ(500 + 900, score->record.entries[1].left);
        }
    }
    // The table above builds its expected bytes with BarlineStyleByte itself and would agree with
    // any mapping, so two of the values are pinned here as plain numbers.
    EXPECT_EQ(0x38, BarlineStyleByte(kInkFinalBarline));
    EXPECT_EQ(0x30, BarlineStyleByte(kInkDoubleBarline));
}

TEST(TypesetStaveStream, PickUpBarRepeatsItsShownMetreAsBarLengthMarker) {
    BarFixture f;
    f.AddEvent(0, {uint8_t(kTimeToken | 3 << 3), 2}, 40, -1);         // 3/4 shown
    f.AddEvent(0, {uint8_t(kTimeToken | 1 << 3), 2 | 0x80}, 60, -1);  // hidden
    f.bar.flags = kBarPickUp;
    auto score = std::make_unique<TypesetScore>();
    WriteStavePositionRecord(*score, 1, 0, 225);
    // The header context adds no barline, which leaves the repeated metre as the last two bytes of
    // the stream.
    WriteBarStaffTokens(&f.bar, 0, 1, 0, *score, {true, false, false}, 225, 375);
    const std::vector<uint8_t> s = Stream(*score, 1);
    // Stops the test on a short stream, where size() - 2 would wrap round and index far outside
    // the vector.
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(uint8_t(kTimeToken | 3 << 3), s[s.size() - 2]);
    // The second byte keeps its 2 and gains the bit 0x08, giving 10. The first byte still carries
    // 3, so the shown metre was taken and not the hidden one that follows it.
    EXPECT_EQ(2 | 0x08, s.back());
}

TEST(TypesetStaveStream, WritesBeyondTheStreamSizeAreDroppedWhole) {
    auto score = std::make_unique<TypesetScore>();
    std::vector<uint8_t> chunk(1000, 0x80);
    int written = 0;
    while (AppendTypesetBytes(*score, 1, chunk.data(), int32_t(chunk.size()))) written++;
    // Eight chunks fill 8000 of the 8192 bytes. The ninth would reach 9000 and is refused whole,
    // so the 192 bytes left over stay free for a shorter write.
    EXPECT_EQ(8, written);
    const uint8_t seven[7] = {};
    EXPECT_FALSE(AppendTypesetBytes(*score, 1, seven, 200));
    EXPECT_TRUE(AppendTypesetBytes(*score, 1, seven, 192));
    EXPECT_EQ(kTypesetStreamBytes, score->streams.used[1]);
    EndStaveStream(*score, 1);  // no room left: nothing is written past the block
    EXPECT_EQ(kTypesetStreamBytes, score->streams.used[1]);
    // Valid slots end at kScoreSlotCount - 1, so the count itself is refused as a slot number.
    EXPECT_FALSE(AppendTypesetBytes(*score, kScoreSlotCount, seven, 1));
}

TEST(TypesetStaveStream, StavesBeyondTheSlotsAreLeftOut) {
    auto score = std::make_unique<TypesetScore>();
    TypesetStaveSetup two;
    two.staffCount = 2;
    two.width = 5000;
    // The result is the number of staves placed. Starting at slot 1 they take slots 1 and 2, and
    // staveCount becomes 3 because it counts from slot 0.
    EXPECT_EQ(2, SetUpTypesetStaves(*score, 1, two));
    EXPECT_EQ(3, score->record.staveCount);
    // From the last slot just the first of the two staves fits, so the result drops to 1 and
    // staveCount stops at the slot limit.
    EXPECT_EQ(1, SetUpTypesetStaves(*score, kScoreSlotCount - 1, two));
    EXPECT_EQ(kScoreSlotCount, score->record.staveCount);
    EXPECT_EQ(0, SetUpTypesetStaves(*score, kScoreSlotCount, two));
}

TEST(TypesetStaveStream, ClefAndKeyInForceAreTheStaffsLast) {
    BarFixture f;
    // The starting values must survive a bar without clef or key tokens, so a caller can pass in
    // what was in force before and keep it.
    int clef = -5, key = -5;
    GetBarStaffClefAndKey(&f.bar, 0, &clef, &key);
    EXPECT_EQ(-5, clef);
    EXPECT_EQ(-5, key);
    f.AddEvent(0, {uint8_t(kClefToken | kClefTreble << 3), 0}, 10, -1);
    // Bit 3 marks sharps and the count starts at bit 4; without bit 3 the count means flats and
    // comes back negative, as the 3 below does.
    f.AddEvent(0, {uint8_t(kKeyToken | 1 << 3 | 2 << 4)}, 20, -1);  // two sharps
    f.AddEvent(0, {uint8_t(kClefToken | kClefBass << 3), 0}, 30, -1);
    f.AddEvent(0, {uint8_t(kKeyToken | 3 << 4)}, 40, -1);  // three flats
    // The other staff's clef must not leak into the answer for staff 0.
    f.AddEvent(1, {uint8_t(kClefToken | kClefAlto << 3), 0}, 30, -1);
    GetBarStaffClefAndKey(&f.bar, 0, &clef, &key);
    EXPECT_EQ(kClefBass, clef);
    EXPECT_EQ(-3, key);
}

// Two one-staff parts of one bar each, aligned as one column.
struct Column {
    BarFixture upper{3000}, lower{3000};
    NoteTrack* parts[2] = {};
    std::unique_ptr<NoteTrack> tracks[2];
    // The tracks point at bars inside this same object, so a Column must not be moved or copied
    // once built.
    Column() {
        tracks[0].reset(new NoteTrack{});
        tracks[1].reset(new NoteTrack{});
        tracks[0]->firstBar = tracks[0]->lastBar = &upper.bar;
        tracks[1]->firstBar = tracks[1]->lastBar = &lower.bar;
        parts[0] = tracks[0].get();
        parts[1] = tracks[1].get();
    }
    void Align() { AlignTypesetTimeSlices(parts, 2, nullptr, true, kInkStaffSpace); }
};

TEST(TypesetAlignment, EventsWithinOneTimeUnitShareASlice) {
    struct Case {
        int32_t lowerKey;
        bool shared;
    } cases[] = {
        {960, true },
        {961, true },
        {959, true },
        {962, false},
        {958, false}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lowerKey);
        Column col;
        col.upper.AddEvent(0, kRest, 1000, 960);
        col.lower.AddEvent(0, kRest, 1200, c.lowerKey);
        col.Align();
        const TokenBox& a = col.upper.Box(0, 0);
        const TokenBox& b = col.lower.Box(0, 0);
        if (c.shared) {
            // The shared slice takes the leftmost of its events, 1000 rather than 1200, and both
            // boxes get that value.
            EXPECT_EQ(1000, a.left2);
            EXPECT_EQ(a.left2, b.left2);
        } else {
            EXPECT_NE(a.left2, b.left2);
            // The larger value is tested because the lower event's key may be before or after the
            // upper one's; either way the rightmost slice stands at 1200.
            EXPECT_EQ(1200, std::max(a.left2, b.left2));
        }
    }
}

TEST(TypesetAlignment, CrowdedSlicesArePushedApartAndTheBarWidens) {
    Column col;
    col.upper.bar.width = 1100;
    col.upper.AddEvent(0, kRest, 1000, 0);
    // The middle event is in the other part, so the three slices, 10 units apart, can be spread
    // correctly just by looking at both parts together.
    col.lower.AddEvent(0, kRest, 1010, 480);
    col.upper.AddEvent(0, kRest, 1020, 960);
    col.Align();
    // If a space is 37.5 units, the step is 150: the slices go to 1000, 1150 and 1300, and five
    // more spaces, rounded to 188, bring the bar's width from 1100 to 1488.
    const int32_t step = int32_t(4 * kInkStaffSpace + 0.5);
    EXPECT_EQ(1000, col.upper.Box(0, 0).left2);
    EXPECT_EQ(1000 + step, col.lower.Box(0, 0).left2);
    EXPECT_EQ(1000 + 2 * step, col.upper.Box(0, 1).left2);
    EXPECT_EQ(1000 + 2 * step + int32_t(5 * kInkStaffSpace + 0.5), col.upper.bar.width);
    EXPECT_TRUE(col.upper.bar.flags & kBarAlignmentChanged);
    // Aligning again changes nothing more.
    col.upper.bar.flags = 0;
    // The flag was cleared first, so a set bit could come from this second pass alone.
    col.Align();
    EXPECT_EQ(0, col.upper.bar.flags & kBarAlignmentChanged);
}

TEST(TypesetAlignment, EntriesKeepTheirOffsetWithinTheirLayer) {
    Column col;
    col.upper.AddEvent(0, kRest, 1000, 960);  // a chord's two boxes: the second 30 right
    col.upper.AddEvent(0, kRest, 1030, 960);
    col.lower.AddEvent(0, kRest, 1100, 960, 1);
    col.Align();
    EXPECT_EQ(0, col.upper.Box(0, 0).zero);
    // The offset is taken from the leftmost entry of the same layer: 1030 - 1000 = 30. The lower
    // part's event starts its own layer and gets 0, though it was written at 1100.
    EXPECT_EQ(30, col.upper.Box(0, 1).zero);
    EXPECT_EQ(0, col.lower.Box(0, 0).zero);
    EXPECT_EQ(1000, col.lower.Box(0, 0).left2);
}

TEST(TypesetWidths, BarsAreCutBack) {
    InkBar bars[3]{};
    bars[0].width = 500;
    bars[1].width = 45000;
    bars[2].width = 30000;
    bars[0].next = &bars[1];
    bars[1].next = &bars[2];
    // The sum uses the widths after cutting: 45000 counts as 30000, while a bar of exactly 30000
    // is left as it is. The cut is also stored in the bar.
    EXPECT_EQ(500 + 30000 + 30000, CutBarWidths(&bars[0]));
    EXPECT_EQ(30000, bars[1].width);
}

TEST(TypesetWidths, OneStaffBarInATwoVoiceTrackIsWider) {
    InkBar one{}, two{};
    one.staffCount = 1;
    two.staffCount = 2;
    // The three widths add up to 200 + 2000 + 800 = 3000. That grows to 4500 just when a one-staff
    // bar meets a count of 2; a two-staff bar stays at 3000.
    EXPECT_EQ(3000, TypesetStaveWidth(200, 2000, 800, &one, 1));
    EXPECT_EQ(4500, TypesetStaveWidth(200, 2000, 800, &one, 2));
    EXPECT_EQ(3000, TypesetStaveWidth(200, 2000, 800, &two, 2));
    // The sum is already 31000 before any widening, so the result is held at the widest stave.
    EXPECT_EQ(kTypesetWidestStave, TypesetStaveWidth(200, 30000, 800, &one, 2));
}

}  // namespace typesetstaves_test
