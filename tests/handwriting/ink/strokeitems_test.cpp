// Items on hand-built bars of one five-line staff (top line 225, bottom line
// 375, a space 37.5): symbols given by the user, staff positions with ledger
// lines, items too small for their type, stems with their beams and flags,
// and the re-linking after deletes, pastes and moves.
#include "handwriting/ink/strokeitems.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "handwriting/geometry/partgeometry.h"
#include "handwriting/ink/itemlinks.h"

namespace strokeitems_test {

// A bar that owns its strokes as the store does (malloc'ed records, freed
// with free), strokes appended newest last and all committed.
class TestBar {
public:
    // Value-initialised, so the stroke list starts with null ends and Add can test lastStroke to
    // tell an empty bar from a filled one.
    InkBar bar{};

    TestBar() {
        InitPartStaffGeometryTable();
        bar.staffCount = 1;
    }
    ~TestBar() {
        for (InkStroke* s = bar.firstStroke; s;) {
            // The successor is read first, because Free releases the record that holds it.
            InkStroke* next = s->next;
            Free(s);
            s = next;
        }
    }
    // The destructor frees the strokes through raw pointers, so a copied bar would free the same
    // list twice.
    TestBar(const TestBar&) = delete;
    TestBar& operator=(const TestBar&) = delete;

    static void Free(InkStroke* s) {
        // The items go while the stroke record that points to them still exists, then the points;
        // the record itself must come last.
        FreeStrokeItems(s);
        std::free(s->points);
        std::free(s);
    }

    // A stroke through the points, flagged recognised unless told.
    InkStroke* Add(const std::vector<InkPoint>& points, uint16_t flags = kStrokeRecognised) {
        // calloc leaves the item count at 0 and the list and link pointers null, so the fields not
        // set below hold a defined empty state.
        auto* s = static_cast<InkStroke*>(std::calloc(1, sizeof(InkStroke)));
        s->points = static_cast<InkPoint*>(std::malloc(points.size() * sizeof(InkPoint)));
        std::memcpy(s->points, points.data(), points.size() * sizeof(InkPoint));
        s->pointCount = uint32_t(points.size());
        s->penWidth = kDefaultPenWidth;
        s->flags = flags;
        s->inkAmount = 100;
        s->id = nextStrokeId_++;
        // The old tail is taken as the predecessor before lastStroke moves on to the new stroke.
        s->previous = bar.lastStroke;
        if (bar.lastStroke)
            bar.lastStroke->next = s;
        else
            bar.firstStroke = s;
        bar.lastStroke = bar.committedStroke = s;
        return s;
    }
    // Unlinks the stroke and frees it with its items, so StrokeItem pointers a test took from it
    // are dead afterwards. A missing neighbour on either side means that end of the bar's list
    // moves instead; removing the sole stroke leaves both ends null.
    void Remove(InkStroke* s) {
        (s->previous ? s->previous->next : bar.firstStroke) = s->next;
        (s->next ? s->next->previous : bar.lastStroke) = s->previous;
        // Runs after the unlinking, so lastStroke is already the new tail, or null in an emptied
        // bar; committedStroke must not keep pointing at the record freed next.
        if (bar.committedStroke == s) bar.committedStroke = bar.lastStroke;
        Free(s);
    }
    // An item with the box and ids, with a zeroed payload of its type's size
    // (its box copied in) unless told otherwise.
    static StrokeItem* Item(InkStroke* s, int32_t type, InkBox box, int32_t id = 0, int32_t link = 0,
                            bool payload = true) {
        auto* item = static_cast<StrokeItem*>(std::calloc(1, sizeof(StrokeItem)));
        item->type = type;
        item->left = box.left;
        item->top = box.top;
        item->right = box.right;
        item->bottom = box.bottom;
        item->id = id;
        item->linkId = link;
        item->coverage = 10;
        // Types whose payload size is 0 keep a null payload, as does an item made with payload
        // false; tests that read payload words need a type with one.
        if (payload && ItemPayloadSize(type) > 0) {
            item->payload = std::calloc(1, size_t(ItemPayloadSize(type)));
            // The payload holds a box of its own beside the item's, and the two have to agree from
            // the start for tests that later compare how both move.
            SetPayloadBox(item, box);
        }
        s->items[s->itemCount++] = item;
        return item;
    }
    // A stroke along the box's diagonal carrying one item of that box.
    StrokeItem* Symbol(int32_t type, InkBox box, int32_t id = 0, int32_t link = 0,
                       uint16_t flags = kStrokeRecognised) {
        // The two corner points give the stroke the same extent as the item's box, so code
        // measuring the ink and code measuring the item see the same place.
        return Item(Add(
                        {
                            {box.left,  box.top   },
                            {box.right, box.bottom}
        },
                        flags),
                    type, box, id, link);
    }

private:
    int32_t nextStrokeId_ = 1;
};

// ---- Symbols given by the user ----

TEST(StrokeItems, AHairpinCodeGivesAType12ItemAndMarksTheStrokeGiven) {
    TestBar t;
    InkStroke* s = t.Add(
        {
            {10,  200},
            {80,  190},
            {150, 200}
    },
        kStrokeRecognised | kStrokeGroupConfirmed);
    // Symbol code 26 is a hairpin with first payload word 1; word 0 of the same type corresponds
    // to code 25, as the palette test at the end shows.
    ASSERT_TRUE(ApplyStrokeItemSymbol(&t.bar, s, 26, 0, -1));
    ASSERT_EQ(s->itemCount, 1);
    EXPECT_EQ(s->items[0]->type, kHairpinItem);
    EXPECT_EQ(PayloadWord(*s->items[0], 0), 1);
    // Comparing with the whole mask requires both bits to be set; a plain truth test would pass
    // with one of them.
    EXPECT_EQ(s->flags & 0x0900, 0x0900);
    // The stroke was added with this flag on, so the check proves that giving a symbol clears it.
    EXPECT_EQ(s->flags & kStrokeGroupConfirmed, 0);
    EXPECT_EQ(s->items[0]->id, 1) << "the bar's next item id";
    EXPECT_EQ(s->items[0]->left, 10) << "the box follows the stroke";
    EXPECT_EQ(s->items[0]->right, 150);
}

TEST(StrokeItems, TheSymbolGestureRetypesItsClassOrReplacesTheItems) {
    const struct {
        const char* name;
        std::vector<int32_t> types;  // the selected stroke's items
        int32_t code;
        std::vector<int32_t> expected;
        int32_t expectedWord0;  // of the first item
        bool newGroup;
    } cases[] = {
        {"a head becomes hollow, the dot stays", {1, 9}, 2,  {2, 9}, 1, false},
        {"an accidental becomes a sharp",        {6, 9}, 32, {6, 9}, 2, false},
        {"only other classes: one new head",     {9, 6}, 1,  {1},    0, true },
        {"a beam becomes a flag in its class",   {4},    5,  {5},    0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestBar t;
        // Its id 4 is the highest in the bar, so a newly started group gets 5. The stroke is not
        // selected, which leaves the one below as the gesture's target.
        t.Symbol(kStemItem, {300, 150, 304, 300}, 4);
        InkStroke* s = t.Add(
            {
                {200, 280},
                {230, 300}
        },
            kStrokeRecognised | kStrokeSelected);
        // The items start with id 0 and a link to the stem, so an id of 0 afterwards shows that an
        // item was retyped in place rather than replaced.
        for (int32_t type : c.types) TestBar::Item(s, type, {200, 280, 230, 300}, 0, 4);
        RetypeStrokesOfBar(&t.bar, c.code, false);
        ASSERT_EQ(s->itemCount, int(c.expected.size()));
        for (size_t i = 0; i < c.expected.size(); i++) EXPECT_EQ(s->items[i]->type, c.expected[i]);
        EXPECT_EQ(PayloadWord(*s->items[0], 0), c.expectedWord0);
        // Items {9, 6} hold nothing in the class of code 1, so both give way to one head with the
        // next id, 4 + 1 = 5. In the other rows an item of the code's class exists and keeps its
        // id 0.
        EXPECT_EQ(s->items[0]->id, c.newGroup ? 5 : 0);
        EXPECT_EQ(s->flags & 0x0900, 0x0900);
    }
}

TEST(StrokeItems, EachReplacedStrokeStartsAGroupOfItsOwn) {
    TestBar t;
    InkStroke* a = t.Add(
        {
            {100, 200},
            {110, 210}
    },
        kStrokeSelected);
    // Neither this stroke nor the one before has items, so both take the replacing path within a
    // single call; sharing one new id would tie two separate symbols together.
    InkStroke* b = t.Add(
        {
            {200, 200},
            {210, 210}
    },
        kStrokeSelected);
    InkStroke* kept = t.Add(
        {
            {300, 200},
            {310, 210}
    },
        kStrokeSelected | kStrokeSingleSymbol);
    TestBar::Item(kept, kDotItem, {300, 200, 310, 210});
    RetypeStrokesOfBar(&t.bar, 10, false);
    // The counts are asserted first because the comparison below reads items[0] of both strokes.
    ASSERT_EQ(a->itemCount, 1);
    ASSERT_EQ(b->itemCount, 1);
    EXPECT_NE(a->items[0]->id, b->items[0]->id);
    EXPECT_EQ(kept->items[0]->type, kDotItem) << "a single-symbol stroke gets nothing added";
}

TEST(StrokeItems, ASymbolGestureHeadFindsItsStemAndStaffPosition) {
    TestBar t;
    t.Symbol(kStemItem, {300, 150, 304, 300}, 4);
    InkStroke* s = t.Add(
        {
            {262, 286},
            {300, 314}
    },
        kStrokeSelected);
    ASSERT_TRUE(RetypeStrokesOfBar(&t.bar, kHeadItem, false));
    // Runs after the retyping, as it needs the new head item to exist before it can look for a
    // stem and a staff position.
    RelinkBarItemsIn(kRelinkSymbolGesture, &t.bar, nullptr);
    ASSERT_EQ(s->itemCount, 1);
    EXPECT_EQ(s->items[0]->linkId, 4);
    // Byte 4 of a note's payload is its staff position. The stroke spans y 286 to 314, so its
    // centre is 300, the middle line, which is position 32.
    EXPECT_EQ(static_cast<uint8_t*>(s->items[0]->payload)[4], 32) << "on the middle line";
}

// ---- Staff positions ----

TEST(StrokeItems, NotePositionsOnTheStaffAndOnLedgerLines) {
    // Positions rise by one per half space, 18.75 units, upwards from 32 at y 300: centre 262 is
    // 38 / 18.75, about 2 steps, giving 34. Centre 135 is 8.8 steps, giving 41, but with ledger
    // lines written at 180 and 135 it sits on the second one, 36 + 2 * 2 = 40. Below the staff the
    // same happens with 23 and 24.
    const struct {
        const char* name;
        int32_t centre;                // the note's centre y
        std::vector<int32_t> ledgers;  // y of ledger lines written around it
        int expected;
    } cases[] = {
        {"middle line",                         300, {},         32},
        {"a space higher",                      262, {},         34},
        {"top line",                            225, {},         36},
        {"first ledger line above, unwritten",  188, {},         38},
        {"two written ledgers above, 45 apart", 135, {180, 135}, 40},
        {"the same without them",               135, {},         41},
        {"two written ledgers below, 45 apart", 465, {420, 465}, 24},
        {"the same without them",               465, {},         23},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestBar t;
        // The ledger lines are bare strokes without items, 80 units wide so that they extend past
        // the head on both sides, and must be in the bar before the position is asked for.
        for (int32_t y : c.ledgers)
            t.Add({
                {480, y},
                {560, y}
            });
        StrokeItem* head = t.Symbol(kHeadItem, {500, c.centre - 15, 540, c.centre + 15});
        SetNoteStaffPosition(&t.bar, head);
        EXPECT_EQ(static_cast<uint8_t*>(head->payload)[4], c.expected);
    }
}

// ---- Items too small ----

TEST(StrokeItems, ANarrowHeadIsDroppedUnlessItsGroupIsItsOwn) {
    const struct {
        const char* name;
        int32_t id;
        bool shared;
        bool kept;
    } cases[] = {
        {"no group id",                  0, false, false},
        {"a group on no other stroke",   7, false, true },
        {"a group shared with a stroke", 7, true,  false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestBar t;
        StrokeItem* head = t.Symbol(kHeadItem, {100, 290, 105, 310}, c.id);  // 0.13 space wide
        // Taken before the next Symbol call, which makes the stem's stroke the last one.
        InkStroke* headStroke = t.bar.lastStroke;
        // In the rows that do not share, the stem has id 9, so group 7 occurs on the head's stroke
        // alone; in the last row both strokes carry 7.
        t.Symbol(kStemItem, {300, 150, 304, 300}, c.shared ? c.id : 9);
        (void)head;
        DropSmallItems(&t.bar);
        // The stroke's count is asked rather than the head item, whose pointer may no longer be
        // valid once the item is dropped.
        EXPECT_EQ(headStroke->itemCount, c.kept ? 1 : 0);
    }
}

// ---- Stems with beams and flags ----

// A stem (up, its box 300..304 x 150..300) and beam strokes along the lines.
struct StemAndBeams {
    TestBar t;
    StrokeItem* stem = nullptr;
    InkStroke* stemStroke = nullptr;

    StemAndBeams() {
        stem = t.Symbol(kStemItem, {300, 150, 304, 300}, 4);
        stemStroke = t.bar.lastStroke;
        // Durations run downwards as notes get shorter: 5 is a quarter, and one beam or flag level
        // takes off 1, so an eighth is 4.
        SetPayloadWord(stem, kStemDuration, 5);
        SetPayloadWord(stem, kStemDirection, 1);
    }
    StrokeItem* Beam(int32_t left, int32_t right, int32_t y) {
        InkStroke* s = t.Add({
            {left,  y},
            {right, y}
        });
        // The beam's item is 10 units high around y and starts with no id and no link.
        return TestBar::Item(s, kBeamItem, {left, y - 5, right, y + 5});
    }
};

TEST(StrokeItems, BeamsAtAStemCountBySideAndLine) {
    // The stem loses one duration step per beam line on its fuller side. Lines at 160 and 185 on
    // the left against one on the right give 5 - 2 = 3, not 5 - 3. Strokes at 160 and 161 are one
    // line drawn in two pieces, so they give 5 - 1 = 4. Side 2 stands for beams from the left, 3
    // for beams to the right.
    const struct {
        const char* name;
        std::vector<std::array<int32_t, 3>> beams;  // left, right, y; the first is placed
        int32_t duration, side;
    } cases[] = {
        {"two from the left, one to the right", {{200, 302, 160}, {200, 302, 185}, {302, 400, 160}}, 3, 2},
        {"two from the left on one line",       {{200, 302, 160}, {230, 302, 161}},                  4, 2},
        {"one to the right only",               {{302, 400, 160}},                                   4, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StemAndBeams f;
        std::vector<StrokeItem*> beams;
        for (const auto& b : c.beams) beams.push_back(f.Beam(b[0], b[1], b[2]));
        // The call gets the last beam and its stroke, while the earlier beams are merely present
        // in the bar. In the first row that beam lies to the right, yet the expected side is 2, so
        // the result comes from all beams at the stem.
        AssociateStemBeams(f.t.bar.lastStroke, &f.t.bar, beams.back(), true);
        EXPECT_EQ(PayloadWord(*f.stem, kStemDuration), c.duration);
        EXPECT_EQ(PayloadWord(*f.stem, kStemSide), c.side);
        EXPECT_EQ(PayloadWord(*f.stem, kStemAttachedKind), 1);
    }
}

TEST(StrokeItems, AFlagLinksToItsStemAndKeepsTheAttachedKind) {
    StemAndBeams f;
    // Set to the value for beams before the flag arrives, so the check after linking can tell
    // whether the flag overwrites it.
    SetPayloadWord(f.stem, kStemAttachedKind, 1);
    InkStroke* s = f.t.Add({
        {304, 155},
        {330, 200}
    });
    // Made without a payload, so linking and unlinking a flag has to manage with the item's own
    // fields.
    StrokeItem* flag = TestBar::Item(s, kFlagItem, {304, 155, 330, 200}, 0, 0, false);
    AssociateStemBeams(s, &f.t.bar, flag, true);
    EXPECT_EQ(flag->linkId, 4);
    EXPECT_EQ(PayloadWord(*f.stem, kStemAttachedKind), 1);
    EXPECT_EQ(PayloadWord(*f.stem, kStemDuration), 4) << "one flag: an eighth";

    // Taken away again from a stem that holds flags (kind 0), the stem has
    // one flag level fewer; a stem that holds beams does not notice.
    AssociateStemBeams(s, &f.t.bar, flag, false);
    // The attached kind is still 1 here, so taking the flag away leaves the duration at 4.
    EXPECT_EQ(PayloadWord(*f.stem, kStemDuration), 4);
    // With kind 0 the same call counts the flag out, and the duration returns from 4 to 5.
    SetPayloadWord(f.stem, kStemAttachedKind, 0);
    AssociateStemBeams(s, &f.t.bar, flag, false);
    EXPECT_EQ(PayloadWord(*f.stem, kStemDuration), 5);
    EXPECT_EQ(flag->linkId, 0);
}

// ---- Boxes ----

TEST(StrokeItems, ASlurGivenByTheUserBowsAsDrawnAndFollowsItsBox) {
    // Payload words 1, 3 and 5 are the x of the left end, apex and right end; words 2, 4 and 6 are
    // their y. As y grows downwards, a second point at 230 after a first at 200 means bowing down:
    // the ends sit at the box's top, 200, and the apex at its bottom, 240.
    const struct {
        const char* name;
        int32_t secondY;  // of the stroke's second point; the first is at 200
        int32_t endsY, middleY;
    } cases[] = {
        {"drawn downwards first: bows down", 230, 200, 240},
        {"drawn upwards first: bows up",     190, 240, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestBar t;
        InkStroke* s = t.Add({
            {100, 200      },
            {150, c.secondY},
            {300, 240      }
        });
        StrokeItem* slur = TestBar::Item(s, kSlurItem, {100, 200, 300, 240});
        // The curve is laid into the item's box and not through the drawn points: the apex x is
        // the middle of 100 and 300, not the drawn 150, and the upward bow peaks at the box's 200
        // although the ink reaches 190.
        SyncItemPayloadBox(slur, *s);
        EXPECT_EQ(PayloadWord(*slur, 1), 100);
        EXPECT_EQ(PayloadWord(*slur, 3), 200);
        EXPECT_EQ(PayloadWord(*slur, 5), 300);
        EXPECT_EQ(PayloadWord(*slur, 2), c.endsY);
        EXPECT_EQ(PayloadWord(*slur, 4), c.middleY);
        EXPECT_EQ(PayloadWord(*slur, 6), c.endsY);

        MoveStrokeItems(s, 50, 10);
        EXPECT_EQ(PayloadWord(*slur, 1), 150);
        EXPECT_EQ(PayloadWord(*slur, 3), 250) << "the apex keeps its place between the ends";
        EXPECT_EQ(PayloadWord(*slur, 5), 350);
        EXPECT_EQ(PayloadWord(*slur, 4), c.middleY + 10);
        // The payload's box has to shift along with the curve's points, here from 100 to 150.
        EXPECT_EQ(PayloadBox(*slur).left, 150);
    }
}

TEST(StrokeItems, InkMovedBetweenPartsStaysInsideTheStaves) {
    TestBar t;
    StrokeItem* above = t.Symbol(kRestItem, {20, -30, 40, 10});
    StrokeItem* left = t.Symbol(kRestItem, {-15, 600, 5, 640});
    InkStroke* stem = t.Add(
        {
            {60, -40},
            {60, 300}
    },
        kStrokeSingleSymbol);
    StrokeItem* stemItem = TestBar::Item(stem, kStemItem, {60, -40, 60, 300});
    // The height limit is 600. The rest at -30 to 10 shifts down by 30 and keeps its height of 40;
    // the one at 600 to 640 goes up by 40 so that its bottom is 600, and right by 15 so that its
    // left edge is 0.
    ClampBarInkToHeight(&t.bar, 600);
    EXPECT_EQ(above->top, 0);
    EXPECT_EQ(above->bottom, 40) << "moved whole";
    // The payload's box is checked apart from the item's, since a shift that changed one of them
    // would leave the two disagreeing.
    EXPECT_EQ(PayloadBox(*above).top, 0);
    EXPECT_EQ(left->left, 0);
    EXPECT_EQ(left->bottom, 600);
    // Moving the stem whole would push its lower end to 340 and change where it meets its head, so
    // its top is cut at 0 and its bottom stays at 300.
    EXPECT_EQ(stemItem->top, 0) << "a lone stem is clamped, not moved";
    EXPECT_EQ(stemItem->bottom, 300);
}

TEST(StrokeItems, QueriedAccidentalKinds) {
    const struct {
        // The item's first payload word and the queried kind are two different numberings: word 1
        // answers to kind 7 and word 9 to kind 4, though 2 and 5 happen to match themselves.
        int32_t word, kind;
        bool accepted;
    } cases[] = {
        {1, 7, true },
        {1, 3, false},
        {2, 2, true },
        {3, 4, false},
        {5, 5, true },
        {7, 1, false},
        {9, 4, true }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.word << " for " << c.kind);
        TestBar t;
        StrokeItem* accidental = t.Symbol(kAccidentalItem, {0, 0, 10, 10});
        SetPayloadWord(accidental, 0, c.word);
        EXPECT_EQ(QueryKindMatchesItem(c.kind, accidental), c.accepted);
    }
    TestBar t;
    EXPECT_TRUE(QueryKindMatchesItem(3, nullptr)) << "no item found";
    // An item that is not an accidental is refused, unlike the null above, which is accepted.
    EXPECT_FALSE(QueryKindMatchesItem(3, t.Symbol(kHeadItem, {0, 0, 10, 10})));
}

// ---- Links ----

TEST(StrokeItems, AnchorsOfHeadsAndDots) {
    // Distances run from the stem's right edge at 304: a head at 357 is 53 / 37.5 = 1.4 spaces
    // away and links, one at 364 is 60 / 37.5 = 1.6 and does not. A dot links to the note, id 5,
    // and not to the stem, and has to lie to the note's right.
    const struct {
        const char* name;
        int32_t type;
        InkBox box;
        int32_t expectedLink;
    } cases[] = {
        {"a head 1.4 spaces right of the stem", kHeadItem, {357, 285, 387, 315}, 4},
        {"a head 1.6 spaces right of it",       kHeadItem, {364, 285, 394, 315}, 0},
        {"a dot right of the note",             kDotItem,  {250, 295, 256, 301}, 5},
        {"a dot left of the note",              kDotItem,  {190, 295, 196, 301}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestBar t;
        t.Symbol(kStemItem, {300, 150, 304, 300}, 4);
        StrokeItem* note = t.Symbol(kHeadItem, {200, 285, 240, 315}, 5, 4);
        // 32 is the middle line and lines have even positions, so 31 is the space just below it.
        static_cast<uint8_t*>(note->payload)[4] = 31;  // in a space
        // The item starts with link 0, so an expected 0 means that no anchor was found.
        StrokeItem* item = t.Symbol(c.type, c.box, 6);
        FindLinkAnchor(&t.bar, item);
        EXPECT_EQ(item->linkId, c.expectedLink);
    }
}

TEST(StrokeItems, DeletingAStemClearsItsHeadsLinksAndFlags) {
    TestBar t;
    t.Symbol(kStemItem, {300, 150, 304, 300}, 4, 0, kStrokeRecognised | kStrokeGroupConfirmed);
    InkStroke* stemStroke = t.bar.lastStroke;
    StrokeItem* head =
        t.Symbol(kHeadItem, {262, 285, 300, 315}, 5, 4, kStrokeRecognised | kStrokeGroupConfirmed);
    InkStroke* headStroke = t.bar.lastStroke;
    // The stem must be gone before the relinking, so that the head's link 4 names an item no
    // longer in the bar.
    t.Remove(stemStroke);
    RelinkBarItemsIn(kRelinkMenuEdit, &t.bar, nullptr);
    EXPECT_EQ(head->linkId, 0);
    EXPECT_EQ(head->id, 0);
    // Both flags were set when the head was added; without them its stroke counts as unread ink
    // again and can be recognised anew without the stem.
    EXPECT_EQ(headStroke->flags & (kStrokeRecognised | kStrokeGroupConfirmed), 0);
}

TEST(StrokeItems, ABarPastedTwiceGetsFreshConsistentIds) {
    TestBar t;
    t.Symbol(kStemItem, {300, 150, 304, 300}, 1);
    t.Symbol(kHeadItem, {262, 285, 300, 315}, 2, 1);
    // Captured before pasting, as lastStroke changes with the first copy; both rounds therefore
    // copy the original stem and head.
    const InkStroke* originals[] = {t.bar.firstStroke, t.bar.lastStroke};
    for (int paste = 0; paste < 2; paste++) {
        for (const InkStroke* source : originals) {
            // One dummy point is enough, since the test looks at items, ids and links and not at
            // the ink.
            InkStroke* copy = t.Add({
                {0, 0}
            });
            ASSERT_TRUE(CopyStrokeItems(copy, *source, -1, true));
        }
        // Called once both strokes of a paste are in the bar, so that the head's link can be
        // changed together with the id of the stem it names.
        RenumberPastedItems(&t.bar, true, false);
    }
    std::set<int32_t> ids;
    int copies = 0;
    // The strokes alternate stem, head, so the walk takes two at a time; s->next->next relies on
    // the bar holding an even number of strokes.
    for (InkStroke* s = t.bar.firstStroke; s; s = s->next->next, copies++) {
        const StrokeItem* stem = s->items[0];
        const StrokeItem* head = s->next->items[0];
        EXPECT_EQ(head->linkId, stem->id) << "copy " << copies;
        ids.insert(stem->id);
        ids.insert(head->id);
        EXPECT_EQ(s->flags & kStrokeRenewItemIds, 0);
    }
    EXPECT_EQ(copies, 3);
    // Three stems and three heads make six ids; a set drops duplicates, so a smaller size would
    // reveal an id used twice.
    EXPECT_EQ(ids.size(), 6u) << "every copy has ids of its own";
}

TEST(StrokeItems, LinksInACycleEndTheirWalks) {
    TestBar t;
    // Item 1 links to 2 and item 2 back to 1, so a walk that simply followed links until 0 would
    // never finish.
    StrokeItem* a = t.Symbol(kHeadItem, {100, 290, 130, 310}, 1, 2);
    StrokeItem* b = t.Symbol(kHeadItem, {200, 290, 230, 310}, 2, 1);
    a->coverage = b->coverage = 50;
    MarkLinkedItems(&t.bar, 1);
    EXPECT_GE(GroupCoverageWeight(t.bar, 1), 0.0f);
    // Nothing is checked after this call, because returning at all is the result being tested.
    RefreshLinkedGroupFlags(&t.bar, 1);
}

// A quarter as the library read it: the head item on its filling, linked to
// the stem on a stroke of its own; the outline's ink, when drawn apart, went
// with the filling's element and carries no item.
void ReadQuarter(TestBar& t, bool outline) {
    // The strokes go in as outline, filling, stem, and the state strings of the next test depend
    // on that order. The outline has no item, so nothing but its place connects it with the group.
    const InkBox head{262, 285, 300, 315};
    if (outline)
        t.Add({
            {head.left,  head.top   },
            {head.right, head.top   },
            {head.right, head.bottom},
            {head.left,  head.bottom}
        });
    // The filling is inset by 4 on all sides, 266 to 296 by 289 to 311, and so lies inside the
    // outline.
    t.Symbol(kHeadItem, {head.left + 4, head.top + 4, head.right - 4, head.bottom - 4}, 2, 1);
    SetPayloadWord(t.Symbol(kStemItem, {300, 150, 304, 300}, 1), kStemDuration, 5);
}

// What the library reads again after a pen up: the written stroke is
// relinked as the pen up does, then the run opens the groups new ink joins.
// The recogniser hands known elements back unread, so a group goes to it
// whole as known elements or is read afresh whole.
TEST(StrokeItems, NewInkOpensTheGroupItJoins) {
    const struct {
        // New ink that joins a group reopens all of it: the ledger line crosses just the head, yet
        // outline, filling and stem are all read afresh. A note at x 900 leaves the quarter as it
        // was, and a symbol typed by the user stays typed even with new ink on top.
        const char* name;
        void (*read)(TestBar&);
        std::vector<InkPoint> written;
        const char* states;  // every stroke, oldest first, the written one last
    } cases[] = {
        {"a filling inside a whole note read alone",
         [](TestBar& t) {
             // A whole note has no drawn stem, so a stem item with duration 7 and coverage 0 sits
             // on the head's own stroke, and the hollow head links to it as it would to a real
             // one.
             StrokeItem* carried = t.Symbol(kStemItem, {262, 285, 300, 315}, 1);
             SetPayloadWord(carried, kStemDuration, 7);
             carried->coverage = 0;
             TestBar::Item(t.bar.lastStroke, kHollowHeadItem, {262, 285, 300, 315}, 2, 1);
         },                                         {{268, 292}, {294, 292}, {268, 300}, {294, 300}},
         "afresh afresh"              },
        {"a ledger line through a quarter's head, outline, filling and stem apart",
         [](TestBar& t) { ReadQuarter(t, true); },
         {{250, 300}, {315, 300}},
         "afresh afresh afresh afresh"},
        {"a dot beside a quarter's head",
         [](TestBar& t) { ReadQuarter(t, false); },
         {{315, 296}, {318, 298}},
         "afresh afresh afresh"       },
        {"a note far from a read quarter",
         [](TestBar& t) { ReadQuarter(t, true); },
         {{900, 285}, {940, 315}},
         "kept kept kept afresh"      },
        {"a filling over a small head the user typed",
         [](TestBar& t) {
             t.Symbol(28, {262, 285, 300, 315}, 3, 0,
                      kStrokeRecognised | kStrokeItemsGiven | kStrokeSingleSymbol);
         },                                         {{268, 292}, {294, 300}},
         "typed afresh"               },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestBar t;
        c.read(t);
        // Flags of 0 mark the stroke as not yet recognised, which is what makes it new ink.
        InkStroke* written = t.Add(c.written, 0);
        RelinkBarItemsIn(kRelinkEdit, &t.bar, written);
        OpenGroupsJoinedByNewInk(&t.bar);
        std::string states;
        for (const InkStroke* s = t.bar.firstStroke; s; s = s->next) {
            const int state = s->flags & (kStrokeRecognised | kStrokeGroupConfirmed);
            // Given items are tested first, because such a stroke is also flagged recognised and
            // would otherwise be reported as kept.
            states += std::string(states.empty() ? "" : " ") + ((s->flags & kStrokeItemsGiven) ? "typed"
                                                                : !(state & kStrokeRecognised) ? "afresh"
                                                                : state == kStrokeRecognised   ? "kept"
                                                                                               : "given");
        }
        EXPECT_EQ(states, c.states);
    }
}

TEST(StrokeItems, PaletteCodesAndClasses) {
    const struct {
        // An accidental's code is 30 plus its first payload word, as in 3 giving 33, but word 9
        // has no code of that kind and falls back to the type's own number, 6. A head gives 1 even
        // with word 16.
        int32_t type, word0, code;
    } codes[] = {
        {6,  3,  33},
        {7,  16, 42},
        {8,  6,  50},
        {12, 0,  25},
        {1,  16, 1 },
        {6,  9,  6 }
    };
    for (const auto& c : codes) {
        SCOPED_TRACE(c.code);
        TestBar t;
        StrokeItem* item = t.Symbol(c.type, {0, 0, 10, 10});
        SetPayloadWord(item, 0, c.word0);
        EXPECT_EQ(GetItemSymbolCode(*item), c.code);
        EXPECT_TRUE(IsSameItemClass(c.type, c.code));
    }
    // Neighbouring numbers do not make a class: a stem, 3, and a beam, 4, are apart, while a beam
    // and a flag, 5, belong together in the gesture test above.
    EXPECT_FALSE(IsSameItemClass(3, 4));
    EXPECT_FALSE(IsSameItemClass(40, 45));
    EXPECT_EQ(MapItemTypeToSymbolCode(16), 36);
    EXPECT_EQ(MapItemTypeToSymbolCode(70), 48);
    // The argument is an item type and not a symbol code: code 26 is a hairpin, but type 26 has no
    // palette code.
    EXPECT_EQ(MapItemTypeToSymbolCode(26), kNoSymbolCode);
}

}  // namespace strokeitems_test
