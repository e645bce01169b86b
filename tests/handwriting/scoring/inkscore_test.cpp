// Recognised bars joined into the note tracks and laid out: multi-bar rests
// over empty bars, pick-ups, coda gaps, barline codes, page sizes, and the
// export's preparation. Bars carry hand-built notes as a stored recognition
// leaves them.
#include "handwriting/scoring/inkscore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "building/tracktiming.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/scoring/barnotes.h"
#include "score/streambuilder.h"
#include "score/streams.h"

namespace inkscore_test {

using score_test::StreamBuilder;

// Items own malloc'd blocks, as stored notes do.
TrackItem ItemWith(const std::vector<uint8_t>& tokens, int boxes) {
    TrackItem item{};
    item.tupletNumerator = item.tupletDenominator = 1;
    if (!tokens.empty()) {
        item.tokens = static_cast<uint8_t*>(std::malloc(tokens.size()));
        std::memcpy(item.tokens, tokens.data(), tokens.size());
        item.tokenLength = int32_t(tokens.size());
    }
    if (boxes > 0) {
        item.boxes = static_cast<TokenBox*>(std::calloc(size_t(boxes), sizeof(TokenBox)));
        item.boxCount = boxes;
    }
    return item;
}

std::vector<uint8_t> ChordBytes(int code, int voice = 0) {
    StreamBuilder b;
    b.Chord(code, voice);
    return b.bytes;
}
std::vector<uint8_t> RestBytes(int code, int voice = 0) {
    StreamBuilder b;
    b.Rest(code, voice);
    return b.bytes;
}
// A time-signature token with the flags of byte 1 (markers, hidden).
std::vector<uint8_t> TimeBytes(int numerator, int code, uint8_t flags) {
    return {uint8_t(numerator * 8 + 3), uint8_t(code | flags)};
}
std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class InkScore : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CreateInkStoreMutex());
        SetInkStoreHooks({});
        SetTrackBarListRelease(ReleaseInkPartBars);
        SetInkScoreHooks({});
        BLWClearAllTracks();
    }
    void TearDown() override {
        BLWClearAllTracks();
        SetInkScoreHooks({});
        CurrentInkPart = -1;
    }
    // Parts of one staff, each with a header bar and `bars` music bars.
    void MakeParts(int parts, int bars, int staves = 1) {
        for (int p = 0; p < parts; p++) {
            ASSERT_EQ(p, BLWAddTrack(p, staves));
            NoteTracks[p].voiceCount = uint8_t(staves);
            std::wcscpy(NoteTracks[p].name, L"Piano");
            for (int b = 0; b <= bars; b++) {
                InkBar* bar = InsertBar(nullptr, false, p, false, false);
                ASSERT_NE(nullptr, bar);
                bar->width = 400;
                bar->staffCount = staves;
            }
        }
        CurrentInkPart = 0;
    }
    static InkBar* Bar(int part, int index) { return GetBarAtIndex(part, index); }
    // Appends a note to the bar's staff: an event item, or a list of rest items.
    static TrackNote& AddNote(InkBar* bar, int layer, int staff = 0) {
        InkBarNotes& n = bar->notes[staff];
        n.notes = static_cast<TrackNote*>(std::realloc(n.notes, size_t(n.count + 1) * sizeof(TrackNote)));
        TrackNote& note = n.notes[n.count++];
        std::memset(&note, 0, sizeof note);
        note.staff = uint8_t(staff);
        note.voice = uint8_t(layer);
        return note;
    }
    static TrackNote& AddChord(InkBar* bar, int layer, std::vector<uint8_t> tokens = ChordBytes(5),
                               int boxes = 1) {
        TrackNote& note = AddNote(bar, layer);
        note.eventItem = ItemWith(tokens, boxes);
        note.eventItem.durationCode = 5;
        note.eventCount = 1;
        return note;
    }
    static TrackNote& AddRests(InkBar* bar, int layer, int count) {
        TrackNote& note = AddNote(bar, layer);
        for (int r = 0; r < count; r++) {
            note.restItems[r] = ItemWith(RestBytes(5, layer), 1);
            note.restItems[r].durationCode = 5;
        }
        note.restCount = count;
        return note;
    }
    // Gives the bar a committed barline stroke whose record says style,
    // repeat and ending.
    static uint8_t* SetBarline(InkBar* bar, int32_t style, int32_t repeat = 0, uint8_t ending = 0) {
        EXPECT_TRUE(AppendStroke(2, bar, true));
        InkStroke* s = bar->lastStroke;
        bar->committedStroke = s;
        s->link = static_cast<StrokeLink*>(std::calloc(1, sizeof(StrokeLink)));
        s->link->kind = kBarlineLink;
        auto* record = static_cast<uint8_t*>(std::calloc(1, size_t(StrokeLinkPayloadSize(kBarlineLink))));
        s->link->payload = record;
        std::memcpy(record + kBarlineStyleAt, &style, 4);
        std::memcpy(record + kBarlineRepeatAt, &repeat, 4);
        record[kBarlineEndingAt] = ending;
        return record;
    }
    static const TrackVoice& Staff(int part, int staff = 0) { return NoteTracks[part].voices[staff]; }
    // Ticks of every item of a layer in the part's staff.
    static uint32_t LayerTicks(int part, int layer) {
        uint32_t ticks = 0;
        const TrackVoice& list = Staff(part);
        for (uint32_t i = 0; i < list.count; i++) {
            const TrackNote& note = list.notes[i];
            if (note.voice != layer) continue;
            for (int r = 0; r < note.restCount; r++) ticks += TrackItemTicks(note.restItems[r], false);
            if (note.eventCount == 1) ticks += TrackItemTicks(note.eventItem, false);
        }
        return ticks;
    }
};

// Which bars of a one-staff part are empty decides the multi-bar rests that
// the next note starts with.
TEST_F(InkScore, EmptyBarsBecomeOneMultiBarRestBeforeTheNextNote) {
    struct Case {
        const char* name;
        std::vector<int> notesPerBar;  // music bars: 0 empty, 1 a chord, 8 a note of eight rests
        int codaGapBar;                // music bar (from 1) with a coda-gap barline, 0 none
        int noteBar;                   // music bar whose note is looked at
        int restBars, restIndex;       // the multi-bar rest expected in front, 0 bars: none
    };
    const Case cases[] = {
        {"three empty bars then a note",           {0, 0, 0, 1}, 0, 4, 3, 0},
        {"a note, two empty bars, a note",         {1, 0, 0, 1}, 0, 4, 2, 1},
        {"empty bars at the end give none",        {1, 0, 0},    0, 1, 0, 0},
        {"the coda gap bar is not counted",        {0, 0, 1},    2, 3, 1, 0},
        {"a note of eight list items has no room", {0, 0, 8},    0, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BLWClearAllTracks();
        MakeParts(1, int(c.notesPerBar.size()));
        for (size_t b = 0; b < c.notesPerBar.size(); b++) {
            InkBar* bar = Bar(0, int(b) + 1);
            if (c.notesPerBar[b] == 1) AddChord(bar, 0);
            if (c.notesPerBar[b] == 8) AddRests(bar, 0, 8);
        }
        if (c.codaGapBar) SetBarline(Bar(0, c.codaGapBar), kCodaGapStyle);
        InkScoreLists lists;
        ASSERT_TRUE(JoinInkBarsIntoTracks(lists));
        // The looked-at note is the part's last.
        const TrackVoice& list = Staff(0);
        ASSERT_GT(list.count, 0u);
        const TrackNote* looked = &list.notes[list.count - 1];
        EXPECT_EQ(c.noteBar - 1, looked->eventCount > 0 ? looked->eventItem.bar : looked->restItems[7].bar);
        int multi = 0;
        for (int r = 0; r < std::max(0, looked->restCount); r++)
            if (looked->restItems[r].restKind == 2) multi++;
        if (c.restBars == 0) {
            EXPECT_EQ(0, multi);
            continue;
        }
        ASSERT_EQ(1, multi);
        const TrackItem& rest = looked->restItems[0];
        EXPECT_EQ(2, rest.restKind);
        EXPECT_EQ(7, rest.durationCode);
        EXPECT_EQ(c.restBars, rest.barCount);
        EXPECT_EQ(c.restIndex, rest.bar);
        EXPECT_EQ(0, rest.tupletPlace);
    }
}

TEST_F(InkScore, APlainBarlineBeforeACodaGapBecomesDouble) {
    MakeParts(1, 3);
    uint8_t* plain = SetBarline(Bar(0, 1), 0);
    SetBarline(Bar(0, 2), kCodaGapStyle);
    InkScoreLists lists;
    ASSERT_TRUE(JoinInkBarsIntoTracks(lists));
    int32_t style;
    std::memcpy(&style, plain + kBarlineStyleAt, 4);
    EXPECT_EQ(kDoubleBarlineStyle, style);  // changed in the ink itself
    EXPECT_EQ(kInkDoubleBarline, lists.barCodes[0]);
    EXPECT_EQ(kInkCodaGap, lists.barCodes[1]);
    EXPECT_EQ(kInkPlainBarline, lists.barCodes[2]);  // no barline stroke
    EXPECT_EQ(3, NoteTracks[0].pairCount);
    EXPECT_FLOAT_EQ(1200.0f, NoteTracks[0].pairFloats[2]);
}

TEST_F(InkScore, BarlineCodesFromTheBarlineRecord) {
    struct Case {
        const char* name;
        int32_t style, repeat;
        uint8_t ending;
        int laterEnding;  // a later bar's ending, -1 none; 9: a later start repeat first
        int32_t code;
    };
    const Case cases[] = {
        {"end repeat",                        0, 1, 0, -1, kInkEndRepeat     },
        {"start repeat",                      0, 2, 0, -1, kInkStartRepeat   },
        {"end and start repeat",              0, 3, 0, -1, kInkEndStartRepeat},
        {"double",                            2, 0, 0, -1, kInkDoubleBarline },
        {"final",                             4, 0, 0, -1, kInkFinalBarline  },
        {"coda gap",                          5, 0, 0, -1, kInkCodaGap       },
        {"unknown style is plain",            3, 0, 0, -1, kInkPlainBarline  },
        {"second ending met again: a repeat", 0, 0, 2, 2,  kInkEndRepeat     },
        {"first ending stops the search",     0, 0, 2, 1,  kInkPlainBarline  },
        {"a repeat stops the search",         0, 0, 2, 9,  kInkPlainBarline  },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BLWClearAllTracks();
        MakeParts(1, 3);
        SetBarline(Bar(0, 1), c.style, c.repeat, c.ending);
        if (c.laterEnding == 9) {
            SetBarline(Bar(0, 2), 0, 2);
            SetBarline(Bar(0, 3), 0, 0, 2);
        } else if (c.laterEnding >= 0) {
            SetBarline(Bar(0, 3), 0, 0, uint8_t(c.laterEnding));
        }
        EXPECT_EQ(c.code, GetInkBarlineCode(Bar(0, 1)));
    }
    BLWClearAllTracks();
    MakeParts(1, 1);
    EXPECT_EQ(kInkPlainBarline, GetInkBarlineCode(Bar(0, 1)));
}

TEST_F(InkScore, TheLastPartsBarlinesArePassedOn) {
    MakeParts(2, 2);
    SetBarline(Bar(0, 1), 4);
    SetBarline(Bar(1, 1), 2);
    InkScoreLists lists;
    ASSERT_TRUE(JoinInkBarsIntoTracks(lists));
    EXPECT_EQ(kInkDoubleBarline, lists.barCodes[0]);
    EXPECT_EQ(kInkPlainBarline, lists.barCodes[1]);
}

// The code list used to be 2048 entries written at the bar's number without
// a bound; a part of more bars now gets a list that holds them all.
TEST_F(InkScore, TheBarlineCodeListHoldsEveryBarOfTheLongestPart) {
    MakeParts(1, 2100);
    SetBarline(Bar(0, 2100), 4);
    InkScoreLists lists;
    ASSERT_TRUE(JoinInkBarsIntoTracks(lists));
    ASSERT_GE(lists.barCodes.size(), 2100u);
    EXPECT_EQ(kInkFinalBarline, lists.barCodes[2099]);
    EXPECT_EQ(kMaxTrackPairs, NoteTracks[0].pairCount);  // positions beyond the table are not kept
}

// A pick-up bar: its measure rest lasts the pick-up, and the next bar's first
// item starts with a bar-length marker of the full metre.
TEST_F(InkScore, APickUpsMeasureRestTakesItsLengthAndTheNextBarRestatesTheMetre) {
    MakeParts(2, 2);
    for (int p = 0; p < 2; p++) {
        InkBar* pickup = Bar(p, 1);
        pickup->flags |= kBarPickUp;
        // One quarter's pick-up: the bar-length marker, then a measure rest.
        TrackNote& rest = AddNote(pickup, 0);
        rest.restItems[0] = ItemWith(Join(TimeBytes(1, 5, kBarLengthMarkerBit), RestBytes(7)), 2);
        rest.restItems[0].durationCode = 7;
        rest.restItems[0].barCount = 1;
        rest.restCount = 1;
        AddChord(Bar(p, 2), 0);
        AddChord(Bar(p, 2), 0);
    }
    InkScoreLists lists;
    ASSERT_TRUE(JoinInkBarsIntoTracks(lists));
    for (int p = 0; p < 2; p++) {
        SCOPED_TRACE(p);
        const TrackVoice& list = Staff(p);
        ASSERT_EQ(3u, list.count);
        const TrackItem& rest = list.notes[0].restItems[0];
        EXPECT_EQ(0, rest.barCount);
        EXPECT_EQ(5, rest.durationCode);  // a quarter: what the pick-up lasts
        EXPECT_EQ(0, rest.restKind);
        const TrackItem& next = list.notes[1].eventItem;
        ASSERT_GE(next.tokenLength, 2 + 6);
        EXPECT_EQ(4 * 8 + 3, next.tokens[0]);
        EXPECT_EQ(kBarLengthMarkerBit + 5, next.tokens[1]);
        EXPECT_EQ(1, next.bar);
        // Only the first item after the pick-up is given the marker.
        EXPECT_EQ(6, list.notes[2].eventItem.tokenLength);
    }
    EXPECT_LT(Staff(0).notes[0].chordLink, Staff(1).notes[0].chordLink);  // one numbering over all parts
}

// Layers whose music ends before the bar's length get rests up to it, never
// more than a note's eight list items each.
TEST_F(InkScore, FillerRestsCompleteTheBarAndOverflowIntoAFurtherNote) {
    struct Case {
        const char* name;
        int layer;
        int contentCode;              // the music lasts 8 << code ticks of a 16/4 bar
        std::vector<int> restCounts;  // per filler note
    };
    const Case cases[] = {
        {"nine rests: eight, then a further note", 0, 0, {8, 1}},
        {"eight rests fit one note of layer 3",    2, 1, {8}   },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BLWClearAllTracks();
        MakeParts(1, 1);
        const auto tokens =
            Join(Join(TimeBytes(16, 5, 0), TimeBytes(1, c.contentCode, kContentLengthMarkerBits)),
                 ChordBytes(c.contentCode, c.layer));
        AddChord(Bar(0, 1), c.layer, tokens, 3).eventItem.durationCode = uint8_t(c.contentCode);
        InkScoreLists lists;
        ASSERT_TRUE(JoinInkBarsIntoTracks(lists));
        const TrackVoice& list = Staff(0);
        ASSERT_EQ(1 + c.restCounts.size(), list.count);
        for (size_t i = 0; i < c.restCounts.size(); i++) {
            const TrackNote& filler = list.notes[i + 1];
            EXPECT_EQ(c.restCounts[i], filler.restCount);
            EXPECT_EQ(-1.0f, filler.chordLink);
            EXPECT_EQ(c.layer, filler.voice);
            EXPECT_EQ(c.layer > 0 ? 1 : 0, filler.restItems[0].restKind);
            EXPECT_EQ(1, filler.restItems[0].tupletPlace);
        }
        EXPECT_EQ(16u * 256u, LayerTicks(0, c.layer));
        // Layers without music in the bar get no rests.
        for (int other = 0; other < 4; other++) {
            if (other != c.layer) {
                EXPECT_EQ(0u, LayerTicks(0, other)) << other;
            }
        }
    }
}

TEST_F(InkScore, SlursGetPlacementsInMillimetresFromTheStaffMiddle) {
    MakeParts(1, 1);
    const std::vector<uint8_t> slur = {uint8_t(kAttributeToken | (kAttributeSlur << 3)), 0, 0, 0, 0};
    TrackNote& note = AddChord(Bar(0, 1), 0, Join(ChordBytes(5), slur), 2);
    note.eventItem.boxes[1].top = 0;
    note.eventItem.boxes[1].bottom = 600;
    InkScoreLists lists;
    ASSERT_TRUE(JoinInkBarsIntoTracks(lists));
    ASSERT_EQ(1u, lists.placements.size());
    const LayoutSlurHeights& p = lists.placements[0];
    EXPECT_EQ(Staff(0).notes[0].eventItem.tokens, p.tokens);
    EXPECT_EQ(6, p.offset);
    EXPECT_LT(p.f[2], 0.0f);
    EXPECT_GT(p.f[3], 0.0f);
    EXPECT_NEAR(600 * 25.4 / 300, p.f[3] - p.f[2], 1e-3);
    EXPECT_EQ(nullptr, Staff(0).notes[0].eventItem.boxes);  // positions stay with the bar
}

TEST_F(InkScore, TwelveStavesInAllAreA4AndThirteenA3) {
    MakeParts(6, 1, 2);
    const InkPageSize a4 = InkScorePageSize(InkScoreStaffCount());
    EXPECT_FLOAT_EQ(8.27f, a4.width);
    EXPECT_FLOAT_EQ(11.69f, a4.height);
    ASSERT_EQ(6, BLWAddTrack(6, 1));
    NoteTracks[6].voiceCount = 1;
    const InkPageSize a3 = InkScorePageSize(InkScoreStaffCount());
    EXPECT_FLOAT_EQ(11.69f, a3.width);
    EXPECT_FLOAT_EQ(16.54f, a3.height);
}

TEST_F(InkScore, ExportPreparationWithoutPartsOrWithTheFormattedDisplay) {
    ScorePages.pageCount = 0;
    EXPECT_FALSE(PrepareHandwritingForExport());
    MakeParts(1, 1);
    InkScoreHooks hooks;
    hooks.formattedDisplayOn = [] { return true; };
    hooks.stopPlayback = [] {
        ADD_FAILURE() << "nothing is converted while the display shows the conversion";
    };
    SetInkScoreHooks(hooks);
    EXPECT_TRUE(PrepareHandwritingForExport());
    EXPECT_EQ(0u, Staff(0).count);
}

int32_t gNow = 0;
int gPlaybackStops = 0;

// While recognition does not catch up within 5 s, nothing is converted and
// the export does not happen; the wait runs on the mode's clock.
TEST_F(InkScore, ExportPreparationGivesUpWhenRecognitionDoesNotCatchUp) {
    MakeParts(1, 1);
    AddChord(Bar(0, 1), 0);
    gNow = 1000;
    gPlaybackStops = 0;
    SetHandwritingClock([] { return gNow; }, [](int32_t ms) { gNow += ms; });
    InkScoreHooks hooks;
    hooks.stopPlayback = [] { gPlaybackStops++; };
    SetInkScoreHooks(hooks);
    RecognitionFlags.busy = 1;
    EXPECT_FALSE(PrepareHandwritingForExport());
    RecognitionFlags.busy = 0;
    SetHandwritingClock(nullptr, nullptr);
    EXPECT_EQ(1, gPlaybackStops);
    EXPECT_GE(gNow, 6000);
    EXPECT_LE(gNow, 6100);
    EXPECT_EQ(0u, Staff(0).count);
}

// A staff's recognised notes over the part's bars, and the bars' extra
// score data, which the join sizes its lists by.
TEST_F(InkScore, APartsStaffNotesAndExtraDataAreCountedOverItsBars) {
    MakeParts(2, 3, 2);
    AddChord(Bar(0, 1), 0);
    AddChord(Bar(0, 3), 0);
    AddChord(Bar(0, 3), 1);
    TrackNote& lower = AddNote(Bar(0, 2), 0, 1);
    lower.eventItem = ItemWith(ChordBytes(5), 1);
    lower.eventCount = 1;
    for (int b : {1, 3}) {
        Bar(0, b)->extra.bytes = static_cast<uint8_t*>(std::calloc(10, 1));
        Bar(0, b)->extra.length = 10;
    }
    const struct {
        int staff, part;
        int32_t notes, extra;
    } cases[] = {
        {0,  0, 3, 20},
        {1,  0, 1, 20},
        {0,  1, 0, 0 },
        {2,  0, 0, 0 }, // no such staff
        {0,  2, 0, 0 }, // no such part
        {-1, 0, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "staff " << c.staff << " part " << c.part);
        int32_t extra = -1;
        EXPECT_EQ(c.notes, CountPartStaffNotes(c.staff, c.part, &extra));
        EXPECT_EQ(c.extra, extra);
        EXPECT_EQ(c.notes, CountPartStaffNotes(c.staff, c.part, nullptr));
    }
}

}  // namespace inkscore_test
