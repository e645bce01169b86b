// Recognised bars written back as typeset ink: a part with a header bar and
// two music bars, the first holding handwriting and its recognised notes,
// typeset and read back by its strokes, their items and where they stand;
// and the beams and slurs of typeset ink laid out over their notes.
#include "handwriting/documents/typesetink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "building/trackfile.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/geometry/partgeometry.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/ink/strokeitems.h"
#include "handwriting/symbols/predefinedink.h"
#include "render/engraver.h"
#include "score/tokenfields.h"
#include "score/tokens.h"

namespace typesetink_test {

std::wstring ShippedPath() {
    const std::string narrow = MERROWDALE_PREDEFINED_INK;
    return std::wstring(narrow.begin(), narrow.end());
}

using Bytes = std::vector<uint8_t>;

// A quarter (or `code`) chord of a head on each step (staff steps above the bottom line).
Bytes Chord(const std::vector<int>& steps, int code = 5, int accidental = 0) {
    Bytes t(ChordToken::kHeaderBytes + steps.size());
    ChordFields f;
    f.durationCode = code;
    f.noteheadCount = int(steps.size());
    NewChordHeader(t.data(), f);
    for (size_t i = 0; i < steps.size(); i++)
        t[ChordToken::kHeaderBytes + i] = PitchedHeadByte(steps[i] + kNoteheadStepBias, accidental);
    return t;
}
Bytes Quarter(int step, int code = 5, int accidental = 0) { return Chord({step}, code, accidental); }

InkStroke* AddStroke(InkBar* bar, const std::vector<InkPoint>& points, uint16_t flags = kStrokeRecognised) {
    auto* s = static_cast<InkStroke*>(std::calloc(1, sizeof(InkStroke)));
    s->points = static_cast<InkPoint*>(std::calloc(points.size(), sizeof(InkPoint)));
    std::memcpy(s->points, points.data(), points.size() * sizeof(InkPoint));
    s->pointCount = uint32_t(points.size());
    s->penWidth = kDefaultPenWidth;
    s->flags = flags;
    s->id = NextInkStrokeId++;
    s->previous = bar->lastStroke;
    (bar->lastStroke ? bar->lastStroke->next : bar->firstStroke) = s;
    bar->lastStroke = bar->committedStroke = s;
    return s;
}

StrokeItem* AddItem(InkStroke* s, int32_t type, int32_t coverage = 10) {
    auto* item = static_cast<StrokeItem*>(std::calloc(1, sizeof(StrokeItem)));
    item->type = type;
    const InkBox b = StrokeBox(*s);
    item->left = b.left;
    item->top = b.top;
    item->right = b.right;
    item->bottom = b.bottom;
    item->coverage = coverage;
    if (ItemPayloadSize(type) > 0) item->payload = std::calloc(1, size_t(ItemPayloadSize(type)));
    s->items[s->itemCount++] = item;
    return item;
}

int32_t Left(const InkStroke* s) { return StrokeBox(*s).left; }

// A stored quarter event: its token and the one box it was read in.
void SetQuarterEvent(TrackNote* n, const Bytes& token, const TokenBox& box) {
    n->eventCount = 1;
    n->chordLink = -1;
    n->eventItem.durationCode = 5;
    n->eventItem.tokens = static_cast<uint8_t*>(std::malloc(token.size()));
    std::memcpy(n->eventItem.tokens, token.data(), token.size());
    n->eventItem.tokenLength = int32_t(token.size());
    n->eventItem.boxes = static_cast<TokenBox*>(std::calloc(1, sizeof(TokenBox)));
    *n->eventItem.boxes = box;
    n->eventItem.boxCount = 1;
}

class TypesetInk : public testing::Test {
protected:
    InkBar* header = nullptr;
    InkBar* written = nullptr;  // the bar with handwriting and recognised notes
    InkBar* next = nullptr;
    std::set<int32_t> handwriting;  // ids of the written bar's strokes

    void SetUp() override {
        ASSERT_TRUE(CreateInkStoreMutex());
        SetTrackBarListRelease(ReleaseInkPartBars);
        InitPartStaffGeometryTable();
        BLWClearAllTracks();
        NextInkBarId = NextInkStrokeId = 1;
        ASSERT_TRUE(ReadPredefinedInkFrom(ShippedPath().c_str()));
        ASSERT_EQ(0, BLWAddTrack(0, 1));
        header = InsertBar(nullptr, false, 0, false, false);
        written = InsertBar(nullptr, false, 0, false, false);
        next = InsertBar(nullptr, false, 0, false, false);
        ASSERT_TRUE(header && written && next);
        header->width = 300;
        written->width = 1200;
        next->width = 600;
        CurrentInkPart = 0;
        NoteTracks[0].currentBar = next;
        HandwritingPlacement = kOverlaidTypeset;
    }
    void TearDown() override {
        BLWClearAllTracks();
        FreePredefinedInk();
        HandwritingPlacement = kOverlaid;
        CurrentInkPart = -1;
    }

    static int32_t StaffY(int step) { return PartStaffBottom(0, 0) - int32_t(step * kInkStaffSpace / 2); }
    static int32_t NoteX(int i) { return 200 + 250 * i; }

    // A head item as the recogniser stores it: the staff position in payload
    // byte 4 (32 the middle line), its staff offset in byte 5, the box from
    // word 2 on; byte 0 is left 0.
    static void AddReadHead(InkStroke* head, int position, int staff) {
        StrokeItem* item = AddItem(head, kHeadItem);
        item->staff = uint8_t(staff);
        auto* p = static_cast<uint8_t*>(item->payload);
        p[4] = uint8_t(position);
        p[5] = 0;
        const InkBox b = StrokeBox(*head);
        const int32_t box[4] = {b.left, b.top, b.right, b.bottom};
        for (int w = 0; w < 4; w++) SetPayloadWord(item, 2 + w, box[w]);
    }

    // The bar written by hand (a head and a stem a note) and recognised as
    // quarters on the given steps, each box where its head was written.
    void WriteQuarters(const std::vector<int>& steps, int accidental = 0, int staff = 0) {
        InkBarNotes& list = written->notes[staff];
        const PartStaffEntry& lines = GeometryStaff(StaffGeometryForCount(written->staffCount), staff);
        list.notes = static_cast<TrackNote*>(std::calloc(steps.size(), sizeof(TrackNote)));
        list.count = int32_t(steps.size());
        for (size_t i = 0; i < steps.size(); i++) {
            const int32_t x = NoteX(int(i)), y = lines.bottom - int32_t(steps[i] * kInkStaffSpace / 2);
            InkStroke* head = AddStroke(written, {
                                                     {x,      y - 15},
                                                     {x + 40, y     },
                                                     {x,      y + 15},
                                                     {x,      y - 15}
            });
            AddReadHead(head, 28 + steps[i], staff);
            InkStroke* stem = AddStroke(written, {
                                                     {x + 40, y      },
                                                     {x + 40, y - 120}
            });
            AddItem(stem, kStemItem)->staff = uint8_t(staff);
            handwriting.insert(head->id);
            handwriting.insert(stem->id);

            const Bytes token = Quarter(steps[i], 5, accidental);
            TrackNote& n = list.notes[i];
            // As the recogniser stores them: aligned where they were written.
            SetQuarterEvent(&n, token, {x, x + 40, y - 15, y + 15, int32_t(i) * 256, x, 0});
        }
    }

    // A one-bar rest as the recogniser stores it: a multi-bar rest token of
    // one bar in the staff's notes, its box centred on `centre`.
    void AddBarRest(int staves, int staff, int voice, int32_t centre) {
        const PartStaffEntry& lines = GeometryStaff(StaffGeometryForCount(staves), staff);
        InkBarNotes& list = written->notes[staff];
        TrackNote* notes =
            static_cast<TrackNote*>(std::realloc(list.notes, (list.count + 1) * sizeof(TrackNote)));
        ASSERT_NE(nullptr, notes);
        list.notes = notes;
        TrackNote& n = notes[list.count++];
        n = TrackNote{};
        n.eventCount = -1;
        n.chordLink = -1;
        n.voice = uint8_t(voice);
        n.restCount = 1;
        TrackItem& rest = n.restItems[0];
        rest.durationCode = 7;
        rest.barCount = 1;
        rest.tokens = static_cast<uint8_t*>(std::calloc(2, 1));
        rest.tokens[0] = kRestToken;
        RestToken::MultiBar::Set(rest.tokens, 1);
        RestToken::Voice::Set(rest.tokens, voice);
        SetRestBarCount(rest.tokens, 1);
        rest.tokenLength = 2;
        rest.boxes = static_cast<TokenBox*>(std::calloc(1, sizeof(TokenBox)));
        *rest.boxes = {centre - 30, centre + 30, lines.top + 20, lines.top + 45, 0, centre - 30, 0};
        rest.boxCount = 1;
    }

    std::vector<const InkStroke*> Strokes(const InkBar* bar) const {
        std::vector<const InkStroke*> out;
        for (const InkStroke* s = bar->firstStroke; s; s = s->next) out.push_back(s);
        return out;
    }
    int HandwritingLeft() const {
        int n = 0;
        for (const InkStroke* s : Strokes(written)) n += int(handwriting.count(s->id));
        return n;
    }
    // Start -> the staff positions of the heads that start there.
    static std::map<int, std::set<int>> Heads(const InkBar* bar) {
        std::map<int, std::set<int>> out;
        for (const InkStroke* s = bar->firstStroke; s; s = s->next)
            for (int i = 0; i < s->itemCount; i++)
                if (IsHeadItemType(s->items[i]->type) && s->items[i]->payload)
                    out[s->items[i]->packedPair & 0xFFFF].insert(
                        static_cast<const uint8_t*>(s->items[i]->payload)[0]);
        return out;
    }
    static const InkStroke* HeadStrokeAt(const InkBar* bar, int start) {
        for (const InkStroke* s = bar->firstStroke; s; s = s->next)
            if (s->itemCount && IsHeadItemType(s->items[0]->type) &&
                (s->items[0]->packedPair & 0xFFFF) == start)
                return s;
        return nullptr;
    }
};

// The handwriting of a left bar gives way to typeset strokes whose items give
// back the recognised notes, each head where its note was written.
TEST_F(TypesetInk, ALeftBarOfQuartersIsReplacedByTypesetInkOfTheSameNotes) {
    WriteQuarters({4, 5, 6, 7});
    // The second note's head is selected: its typeset head takes the selection.
    for (InkStroke* s = written->firstStroke; s; s = s->next)
        if (s->itemCount && s->items[0]->type == kHeadItem && StrokeBox(*s).left == NoteX(1))
            s->flags |= kStrokeSelected;
    ASSERT_EQ(1, TypesetRecognisedBars(nullptr, -1, 0, false));
    EXPECT_EQ(0, HandwritingLeft());
    ASSERT_FALSE(Strokes(written).empty());
    for (const InkStroke* s : Strokes(written)) {
        EXPECT_TRUE(s->flags & kStrokeTypeset) << s->id;
        EXPECT_FALSE(s->flags & kStrokeChangedAfterTypeset) << s->id;
    }
    const std::map<int, std::set<int>> expected = {
        {0,   {32}},
        {256, {33}},
        {512, {34}},
        {768, {35}}
    };
    EXPECT_EQ(expected, Heads(written));
    for (int i = 0; i < 4; i++) {
        const InkStroke* head = HeadStrokeAt(written, 256 * i);
        ASSERT_NE(nullptr, head) << i;
        EXPECT_NEAR(NoteX(i), Left(head), kInkStaffSpace) << "note " << i << " stays where it was written";
        EXPECT_EQ(i == 1, (head->flags & kStrokeSelected) != 0) << "note " << i;
    }
    int selected = 0;
    for (const InkStroke* s : Strokes(written)) selected += (s->flags & kStrokeSelected) != 0;
    EXPECT_EQ(1, selected);
    EXPECT_EQ(0, written->flags & (kBarTypesetNow | kBarNotationChanged | kBarAlignmentChanged));
    EXPECT_EQ(0, TypesetRecognisedBars(nullptr, -1, 0, false)) << "typeset ink is not typeset again";
}

// The engraver's scales are shared with the score window and the formatted
// pages: typesetting engraves a bar at the ink's own scales and must give
// the shared ones back, or the next view to draw without setting its own
// draws with the ink's.
TEST_F(TypesetInk, TypesettingABarLeavesTheEngraversScalesAsTheyWere) {
    const ScoreWindowMetricsRecord kept = ScoreWindowMetrics;
    ScoreWindowMetricsRecord before;
    before.scoreUnitScale = 0.4;
    before.imageScaleX = before.imageScaleY = 33.8;
    before.pageWidthPixels = 1234;
    before.pageHeightPixels = 1747;
    ScoreWindowMetrics = before;
    WriteQuarters({4, 5, 6, 7});
    ASSERT_EQ(1, TypesetRecognisedBars(nullptr, -1, 0, false));
    const ScoreWindowMetricsRecord after = ScoreWindowMetrics;
    ScoreWindowMetrics = kept;
    EXPECT_EQ(before.scoreUnitScale, after.scoreUnitScale);
    EXPECT_EQ(before.imageScaleX, after.imageScaleX);
    EXPECT_EQ(before.imageScaleY, after.imageScaleY);
    EXPECT_EQ(before.pageWidthPixels, after.pageWidthPixels);
    EXPECT_EQ(before.pageHeightPixels, after.pageHeightPixels);
}

// A selected head among close heads of a chord hands its selection to the
// typeset head of its own staff position (taken where the reading stores it),
// not to a neighbour whose box it also overlaps, nor to none.
TEST_F(TypesetInk, ASelectedHeadOfAChordPassesItsSelectionToTheTypesetHeadOfItsPitch) {
    struct Case {
        const char* name;
        std::vector<int> steps;
        int selected;
    };
    const Case cases[] = {
        {"the lower head of a second",   {4, 5},    4},
        {"the upper head of a second",   {4, 5},    5},
        {"the middle head of a triad",   {2, 4, 6}, 4},
        {"the lowest head of a cluster", {3, 4, 5}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const int32_t x = NoteX(0);
        InkBarNotes& list = written->notes[0];
        // Heads written a little larger than a staff step, so each box
        // reaches into its neighbours'; the upper head of a second right of
        // the stem.
        const int32_t w = 50, h = 20;
        bool right = false;
        for (size_t i = 0; i < c.steps.size(); i++) {
            right = i > 0 && c.steps[i] - c.steps[i - 1] == 1 && !right;
            const int32_t left = right ? x + w : x, y = StaffY(c.steps[i]);
            InkStroke* head =
                AddStroke(written, {
                                       {left,     y - h},
                                       {left + w, y    },
                                       {left,     y + h},
                                       {left,     y - h}
            });
            AddReadHead(head, 28 + c.steps[i], 0);
            if (c.steps[i] == c.selected) head->flags |= kStrokeSelected;
        }
        const int32_t bottom = StaffY(c.steps.front()), top = StaffY(c.steps.back());
        AddItem(AddStroke(written,
                          {
                              {x + w, bottom   },
                              {x + w, top - 120}
        }),
                kStemItem);
        const Bytes token = Chord(c.steps);
        list.notes = static_cast<TrackNote*>(std::calloc(1, sizeof(TrackNote)));
        list.count = 1;
        TrackNote& n = list.notes[0];
        SetQuarterEvent(&n, token, {x, x + w, top - h, bottom + h, 0, x, 0});

        ASSERT_EQ(1, TypesetRecognisedBars(nullptr, -1, 0, false));
        std::vector<int> selected;  // the staff positions of the selected strokes' heads, -1 for others
        for (const InkStroke* s : Strokes(written)) {
            if (!(s->flags & kStrokeSelected)) continue;
            const StrokeItem* item = s->itemCount ? s->items[0] : nullptr;
            selected.push_back(item && IsHeadItemType(item->type) && item->payload
                                   ? static_cast<const uint8_t*>(item->payload)[4]
                                   : -1);
        }
        EXPECT_EQ(std::vector<int>{28 + c.selected}, selected);
    }
}

// A part read from a file may hold a bar of two staves after a first bar of
// one: the bar's lower staff is typeset on its own lines, not drawn over the
// upper staff nor pushed into the part's first staff.
TEST_F(TypesetInk, ABarWithMoreStavesThanThePartsFirstTypesetsEachOnItsOwnLines) {
    written->staffCount = next->staffCount = 2;
    ASSERT_EQ(1, PartStaffCountOf(0)) << "the part's first bar has one staff";
    WriteQuarters({2, 6}, 0, 1);
    ASSERT_EQ(1, TypesetRecognisedBars(nullptr, -1, 0, false));
    EXPECT_EQ(0, HandwritingLeft());
    const PartStaffEntry& lower = GeometryStaff(StaffGeometryForCount(2), 1);
    const std::map<int, int> steps = {
        {0,   2},
        {256, 6}
    };
    for (const auto& [start, step] : steps) {
        SCOPED_TRACE(start);
        const InkStroke* head = HeadStrokeAt(written, start);
        ASSERT_NE(nullptr, head);
        EXPECT_EQ(1, head->items[0]->staff);
        const InkBox box = StrokeBox(*head);
        EXPECT_NEAR(NoteX(start / 256), box.left, kInkStaffSpace) << "where it was written";
        EXPECT_NEAR(lower.bottom - step * kInkStaffSpace / 2, (box.top + box.bottom) / 2.0,
                    kInkStaffSpace / 2)
            << "the lower staff's lines run from " << lower.top << " to " << lower.bottom;
    }
}

// A bar rest written by hand beside other notes of the bar (on the other
// staff, or in the other voice) is typeset as the whole rest it was read
// from: a whole rest alone in its voice reads back as the bar rest, where a
// bar left without rest ink would lose it when read again (a part's first
// music bar gives an empty staff no rest of its own). A bar left after its
// alignment changed is written whole, without its signatures: its bar rest
// is written all the same.
TEST_F(TypesetInk, AHandwrittenBarRestIsTypesetAsAWholeRest) {
    struct Case {
        const char* name;
        int staves, staff, voice;
        uint8_t flags;
    };
    const Case cases[] = {
        {"the lower staff of a bar with notes above",  2, 1, 0, 0                   },
        {"the second voice beside notes",              1, 0, 1, 0                   },
        {"the lower staff, left after its alignment",  2, 1, 0, kBarAlignmentChanged},
        {"the second voice, left after its alignment", 1, 0, 1, kBarAlignmentChanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        written->staffCount = next->staffCount = c.staves;
        written->flags |= c.flags;
        WriteQuarters({4, 6});
        // The rest as the recogniser stores it, its box in the middle of the bar.
        AddBarRest(c.staves, c.staff, c.voice, written->width / 2);
        const PartStaffEntry& lines = GeometryStaff(StaffGeometryForCount(c.staves), c.staff);

        ASSERT_EQ(1, TypesetRecognisedBars(nullptr, -1, 0, false));
        EXPECT_EQ(0, HandwritingLeft());
        std::vector<const InkStroke*> rests;
        for (const InkStroke* s : Strokes(written))
            if (s->itemCount && IsRestItemType(s->items[0]->type)) rests.push_back(s);
        ASSERT_EQ(1u, rests.size()) << "the bar rest has its ink";
        const StrokeItem& item = *rests[0]->items[0];
        EXPECT_EQ(c.staff, item.staff);
        EXPECT_EQ(0, PayloadWord(item, 0)) << "a single rest, not a count of bars";
        EXPECT_EQ(7, PayloadWord(item, 1)) << "a whole rest";
        const InkBox box = StrokeBox(*rests[0]);
        EXPECT_GT(box.left, 0);
        EXPECT_LT(box.right, written->width);
        EXPECT_GE(box.top, lines.top - int32_t(kInkStaffSpace));
        EXPECT_LE(box.bottom, lines.bottom) << "on its own staff";
    }
}

// A typeset bar rest stands in the middle of its bar, as the engraved score
// centres one, not in the bar's first time slice with the notes that start
// the other voice or staff.
TEST_F(TypesetInk, ATypesetBarRestStandsInTheMiddleOfItsBar) {
    struct Case {
        const char* name;
        int staves, staff, voice;
        int32_t width, written;  // the bar's width, the middle of the rest read
        uint8_t flags;
    };
    const Case cases[] = {
        {"the lower staff of a bar with notes above",     2, 1, 0, 1200, 600,  0             },
        {"the second voice beside notes",                 1, 0, 1, 1200, 600,  0             },
        {"a wider bar, the rest read left of its middle", 1, 0, 1, 2000, 700,  0             },
        {"typeset now, the bar fitted to its ink",        1, 0, 1, 2000, 1000, kBarTypesetNow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        written->staffCount = next->staffCount = c.staves;
        written->width = c.width;
        written->flags |= c.flags;
        WriteQuarters({4, 6});
        AddBarRest(c.staves, c.staff, c.voice, c.written);

        ASSERT_EQ(1, TypesetRecognisedBars(nullptr, -1, 0, false));
        const InkStroke* rest = nullptr;
        for (const InkStroke* s : Strokes(written))
            if (s->itemCount && IsRestItemType(s->items[0]->type)) rest = s;
        ASSERT_NE(nullptr, rest);
        const InkBox box = StrokeBox(*rest);
        EXPECT_NEAR(written->width / 2.0, (box.left + box.right) / 2.0, kInkStaffSpace / 2)
            << "the rest spans " << box.left << " to " << box.right;
    }
}

// Which bars are typeset: the current bar waits until it is left, unless it
// is kept or marked as changed; a bar not yet recognised keeps its ink.
TEST_F(TypesetInk, TheCurrentBarAndAnUnreadBarKeepTheirHandwriting) {
    struct Case {
        const char* name;
        bool current, keepCurrent;
        uint8_t flags;
        bool typeset;
    };
    const Case cases[] = {
        {"the current bar",                          true,  false, 0,                                    false},
        {"the current bar, typeset when left",       true,  false, kBarAlignmentChanged,                 false},
        {"the current bar kept",                     true,  true,  0,                                    true },
        {"the current bar marked as changed",        true,  false, kBarNotationChanged,                  true },
        {"the current bar marked to be typeset now", true,  false, kBarNotationChanged | kBarTypesetNow, true },
        {"a left bar still to be recognised",        false, false, kBarNeedsRecognition,                 false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        handwriting.clear();
        WriteQuarters({4, 6});
        written->flags = c.flags;
        if (c.current) NoteTracks[0].currentBar = written;
        EXPECT_EQ(c.typeset ? 1 : 0, TypesetRecognisedBars(nullptr, -1, 0, c.keepCurrent));
        EXPECT_EQ(c.typeset ? 0 : 4, HandwritingLeft());
        // Marks wait for the bar to be typeset (alignment may mark a left bar anew).
        const uint8_t marks = c.current ? kBarAlignmentChanged | kBarNotationChanged | kBarTypesetNow
                                        : kBarNotationChanged | kBarTypesetNow;
        if (!c.typeset) {
            EXPECT_EQ(c.flags & marks, written->flags & marks);
        }
    }
}

// A note of the current bar changed (as an edit of typeset ink marks it):
// the bar's notes are re-drawn, and a hand-drawn slur over them stays,
// marked as kept, fitted a staff space clear of the typeset heads under its
// ends. (A bar typeset whole writes its recognised slurs instead.)
TEST_F(TypesetInk, AHandDrawnSlurStaysAndFitsTheTypesetHeads) {
    WriteQuarters({2, 2, 2, 2});  // below the middle line: stems up, heads at the slur's side below
    NoteTracks[0].currentBar = written;
    written->flags = kBarNotationChanged;
    const int32_t low = StaffY(-6);
    InkStroke* slur = AddStroke(written, {
                                             {NoteX(0) + 10, low     },
                                             {NoteX(1),      low + 60},
                                             {NoteX(2),      low + 80},
                                             {NoteX(3),      low + 60},
                                             {NoteX(3) + 30, low     }
    });
    AddItem(slur, 23, 50);
    const int32_t id = slur->id;
    ASSERT_EQ(1, TypesetRecognisedBars(nullptr, -1, 0, false));
    const InkStroke* kept = nullptr;
    for (const InkStroke* s : Strokes(written))
        if (s->id == id) kept = s;
    ASSERT_NE(nullptr, kept);
    EXPECT_TRUE(kept->flags & kStrokeItemsGiven);
    EXPECT_FALSE(kept->flags & kStrokeTypeset);
    // The slur bows downwards: its ends lie a space below the heads.
    for (int end : {0, 4}) {
        const InkStroke* head = HeadStrokeAt(written, end == 0 ? 0 : 768);
        ASSERT_NE(nullptr, head);
        EXPECT_NEAR(StrokeBox(*head).bottom + kInkStaffSpace, kept->points[end].y, 2) << end;
    }
    EXPECT_EQ(60, kept->points[1].y - kept->points[0].y) << "the curve keeps its shape";
    EXPECT_EQ(kept->points[0].y, PayloadWord(*kept->items[0], 2));
}

// Notes re-spelled for a transposed copy: every bar is written again a whole
// tone higher and waits to be recognised again.
TEST_F(TypesetInk, AnIntervalRespellsTheNotesOfEveryBar) {
    WriteQuarters({0, 4});  // E and B on a treble staff
    NoteTracks[0].currentBar = written;
    // The formatted display holds recognition back: the request is seen, not run.
    static int requests;
    requests = 0;
    RecognitionHooks hooks;
    hooks.formattedDisplayOn = [] { return ++requests > 0; };
    SetRecognitionHooks(hooks);
    ASSERT_EQ(1, TypesetRecognisedBars(nullptr, 0, 2, false));
    SetRecognitionHooks({});
    EXPECT_EQ(1, requests) << "the bars are recognised again";
    EXPECT_EQ(0, HandwritingLeft());
    const std::map<int, std::set<int>> expected = {
        {0,   {29}},
        {256, {33}}
    };
    EXPECT_EQ(expected, Heads(written)) << "F sharp and C sharp, one step up";
    int sharps = 0;
    for (const InkStroke* s : Strokes(written))
        for (int i = 0; i < s->itemCount; i++) sharps += s->items[i]->type == kAccidentalItem;
    EXPECT_EQ(2, sharps);
    EXPECT_TRUE(written->flags & kBarNeedsRecognition);
}

// ---- Beams -------------------------------------------------------------------

// Stems of one beam group, laid out: their ends on one line clear of the
// notes, and a beam stroke between neighbours for every level both have, a
// partial beam where only one has it.
TEST_F(TypesetInk, BeamGroupsAreLaidOutOverTheirStems) {
    struct Beam {
        int32_t x0, y0, x1, y1;
        bool operator<(const Beam& o) const {
            return std::tie(x0, y0, x1, y1) < std::tie(o.x0, o.y0, o.x1, o.y1);
        }
        bool operator==(const Beam& o) const { return !(*this < o) && !(o < *this); }
    };
    struct Stem {
        int32_t x, end;
        int beams;
        bool down;
    };
    struct Case {
        const char* name;
        std::vector<Stem> stems;
        int32_t endY;
        std::vector<Beam> beams;
    };
    const int32_t hook = int32_t(1.2 * kInkStaffSpace + 0.5), level = int32_t(0.75 * kInkStaffSpace + 0.5);
    const std::vector<Case> cases = {
        {"three eighths up: the line through the highest end",
         {{100, 500, 1, false}, {200, 460, 1, false}, {300, 500, 1, false}},
         460, {{100, 460, 200, 460}, {200, 460, 300, 460}}                       },
        {"three eighths down: the line through the lowest end",
         {{100, 740, 1, true}, {200, 760, 1, true}, {300, 740, 1, true}},
         760, {{100, 760, 200, 760}, {200, 760, 300, 760}}                       },
        {"an eighth and a sixteenth: a partial beam at the sixteenth",
         {{100, 500, 1, false}, {300, 500, 2, false}},
         500, {{100, 500, 300, 500}, {300, 500 + level, 300 - hook, 500 + level}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InkBar* bar = next;
        DeleteStrokesAfter(nullptr, bar, false);
        for (const Stem& s : c.stems) {
            InkStroke* stroke = AddStroke(bar, {
                                                   {s.x, 600  },
                                                   {s.x, s.end}
            });
            StrokeItem* item = AddItem(stroke, kStemItem);
            item->linkId = 9;
            item->packedPosition = (s.beams << 2) | (s.down ? 0x20 : 0);
        }
        LayoutBeamGroup(bar, 0);
        std::vector<Beam> beams;
        for (const InkStroke* s = bar->firstStroke; s; s = s->next) {
            if (s->itemCount && s->items[0]->type == kStemItem) {
                const int32_t end = c.stems[0].down ? std::max(s->points[0].y, s->points[1].y)
                                                    : std::min(s->points[0].y, s->points[1].y);
                EXPECT_EQ(c.endY, end) << "stem at " << s->points[0].x;
                EXPECT_EQ(0, s->items[0]->packedPosition & 0x3C) << "laid out once";
            } else if (s->itemCount && s->items[0]->type == kBeamItem && s->pointCount == 2) {
                beams.push_back({s->points[0].x, s->points[0].y, s->points[1].x, s->points[1].y});
            }
        }
        EXPECT_EQ(c.beams, beams);
    }
}

}  // namespace typesetink_test
