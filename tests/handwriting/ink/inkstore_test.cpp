// The ink store: bar lists of parts, stroke lists with their committed mark,
// deep copies of bars and the raster buffers.
#include "handwriting/ink/inkstore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Two parts: part 0 with bars a, b, c (two staves from b on), part 1 empty.
class InkStoreTest : public testing::Test {
protected:
    // The bars belong to the list of part 0 and are released with it in TearDown, so tests must
    // not free them.
    InkBar *a = nullptr, *b = nullptr, *c = nullptr;
    std::vector<std::string> calls;
    // The hook lambdas capture nothing and reach the running test's call list through this
    // pointer, so SetUp assigns it before it installs them.
    static InkStoreTest* current;

    void SetUp() override {
        ASSERT_TRUE(CreateInkStoreMutex());
        current = this;
        std::memset(NoteTracks, 0, sizeof(NoteTracks[0]) * 2);
        TrackCount = 2;
        CurrentInkPart = 0;
        // Numbering restarts for each test, so the three bars made below get the ids 1 to 3 and
        // tests can expect 4 for the next one.
        NextInkBarId = NextInkStrokeId = 1;
        CurrentTool = kPenTool;
        InkStoreHooks hooks;
        hooks.placeBarlineTemplate = [](InkBar*, int32_t part, int32_t staves, int32_t x) {
            current->calls.push_back("barline part " + std::to_string(part) + " staves " +
                                     std::to_string(staves) + " x " + std::to_string(x));
        };
        hooks.markBarDirty = [](InkBar* bar) {
            current->calls.push_back("dirty " + std::to_string(bar->id));
        };
        SetInkStoreHooks(hooks);
        a = InsertBar(nullptr, false, 0, false, false);
        b = InsertBar(nullptr, false, 0, false, false);
        c = InsertBar(nullptr, false, 0, false, false);
        ASSERT_TRUE(a && b && c);
        // A new bar takes its staff count from a neighbour, so the two are set after the
        // insertions; set earlier, a count of 2 would spread to bars inserted later.
        b->staffCount = c->staffCount = 2;
        NoteTracks[0].currentBar = b;
    }
    // Releases both parts, as tests may insert bars into the empty one too, before the part count
    // goes to zero.
    void TearDown() override {
        for (int part = 0; part < 2; part++) ReleaseInkPartBars(NoteTracks[part]);
        TrackCount = 0;
        CurrentInkPart = -1;
        SetInkStoreHooks({});
    }

    // Appends a committed stroke of the given points to the bar.
    InkStroke* Commit(InkBar* bar, std::vector<InkPoint> points) {
        // The new stroke is pending with unfilled points. It is given its points and then made the
        // committed mark, which protects it from the next append to the same bar.
        EXPECT_TRUE(AppendStroke(uint32_t(points.size()), bar, true));
        std::memcpy(bar->lastStroke->points, points.data(), points.size() * sizeof(InkPoint));
        bar->committedStroke = bar->lastStroke;
        return bar->lastStroke;
    }
    static int StrokeCount(const InkBar* bar) {
        int n = 0;
        for (const InkStroke* s = bar->firstStroke; s; s = s->next) n++;
        return n;
    }
};
InkStoreTest* InkStoreTest::current = nullptr;

// The lookups fail in different ways. An index or step past the end and an unknown id give null,
// an unlinked bar gives part -1, but GetBarIndex returns the number of bars for a foreign bar and
// 0 for a missing part. That 0 is also the index of the header bar.
TEST_F(InkStoreTest, BarsAreFoundByIndexIdStepAndPart) {
    EXPECT_EQ(1, GetBarIndex(0, b));
    EXPECT_EQ(3, GetBarIndex(0, nullptr)) << "a bar not in the part counts them all";
    EXPECT_EQ(0, GetBarIndex(7, b)) << "no such part";
    EXPECT_EQ(c, GetBarAtIndex(kCurrentInkPart, 2));
    EXPECT_EQ(nullptr, GetBarAtIndex(0, 3));
    EXPECT_EQ(c, StepBars(a, 2));
    EXPECT_EQ(nullptr, StepBars(a, 3));
    EXPECT_EQ(b, FindBarById(0, b->id));
    EXPECT_EQ(nullptr, FindBarById(0, 0));
    EXPECT_EQ(nullptr, FindBarById(1, b->id)) << "the bar is in another part";
    EXPECT_EQ(0, FindPartOfBar(c));
    // Never linked into a part, so the search has to run through both lists without a match.
    InkBar stray{};
    EXPECT_EQ(-1, FindPartOfBar(&stray));

    // A null bar stands for the current bar of the current part. In part 0 that is b, which is why
    // the first and second answers differ there; without a usable current part both are false.
    const struct {
        const char* name;
        const InkBar* bar;
        int32_t currentPart;
        bool first, second;
    } cases[] = {
        {"header bar",                      a,       0,  true,  false},
        {"first music bar",                 b,       0,  false, true },
        {"later bar",                       c,       0,  false, false},
        {"current bar of the current part", nullptr, 0,  false, true },
        {"current part without bars",       nullptr, 1,  false, false},
        {"no current part",                 nullptr, -1, false, false},
        {"current part beyond the parts",   nullptr, 5,  false, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        CurrentInkPart = k.currentPart;
        EXPECT_EQ(k.first, IsFirstInkBar(k.bar));
        EXPECT_EQ(k.second, IsSecondBar(k.bar));
    }
}

// The arguments after the neighbour are: put at the front, the part, mark for recognition, and
// place a barline. With no neighbour the bar goes to the end, or to the front if asked.
TEST_F(InkStoreTest, NewBarsTakeTheirPlaceStaffCountAndMarks) {
    InkBar* last = InsertBar(nullptr, false, 0, false, true);
    EXPECT_EQ(last, NoteTracks[0].lastBar);
    EXPECT_EQ(c, last->previous);
    EXPECT_EQ(2, last->staffCount) << "from the bar before";
    EXPECT_EQ(kNewInkBarWidth, last->width);
    EXPECT_EQ(4, last->id);

    InkBar* first = InsertBar(nullptr, true, 0, false, false);
    EXPECT_EQ(first, NoteTracks[0].firstBar);
    EXPECT_EQ(a, first->next);
    EXPECT_EQ(1, first->staffCount) << "from the bar after";

    // An empty part has no neighbour to copy from, so the count falls back to 1 and the bar
    // becomes both first and last.
    InkBar* lone = InsertBar(nullptr, false, 1, true, false);
    EXPECT_EQ(lone, NoteTracks[1].firstBar);
    EXPECT_EQ(lone, NoteTracks[1].lastBar);
    EXPECT_EQ(1, lone->staffCount);
    EXPECT_EQ(kBarNeedsRecognition, lone->flags);

    // A new first music bar (after the header) changes the context of the
    // bar after it.
    calls.clear();
    // The previous insertion at the front made that bar the header, so this one becomes the first
    // music bar and a, now behind it, is reported dirty.
    InkBar* music = InsertBar(first, false, 0, true, false);
    EXPECT_EQ(a, music->next);
    EXPECT_EQ((std::vector<std::string>{"dirty " + std::to_string(a->id)}), calls);
    calls.clear();
    InsertBar(b, false, 0, true, false);
    EXPECT_TRUE(calls.empty()) << "a later bar marks nothing";

    // Part 9 does not exist; the call fails before a hook is reached, as the empty list on the
    // next line shows.
    EXPECT_EQ(nullptr, InsertBar(nullptr, false, 9, false, false));
    EXPECT_EQ((std::vector<std::string>{}), calls);
    InsertBar(c, false, 0, false, true);
    EXPECT_EQ((std::vector<std::string>{"barline part 0 staves 2 x 450"}), calls);
}

// A bar's list has committed strokes up to the mark and pending ones behind it. Each append first
// frees the pending ones, so at most one is left: the three-point stroke gives way to the
// two-point one and the count stays at 2. Ids are not reused, even for a dropped stroke.
TEST_F(InkStoreTest, AppendingDropsPendingStrokesAndTakesTheToolsMarks) {
    InkStroke* kept = Commit(b, {
                                    {1, 1}
    });
    ASSERT_TRUE(AppendStroke(3, b, false));
    EXPECT_EQ(2, StrokeCount(b));
    const int32_t pendingId = b->lastStroke->id;
    ASSERT_TRUE(AppendStroke(2, b, false));
    EXPECT_EQ(2, StrokeCount(b)) << "the pending stroke goes first";
    EXPECT_EQ(pendingId + 1, b->lastStroke->id);
    EXPECT_EQ(2u, b->lastStroke->pointCount);
    EXPECT_EQ(kept, b->firstStroke);
    EXPECT_EQ(kept, b->committedStroke) << "appending never commits";

    b->committedStroke = nullptr;  // strokes but none committed: all go
    // A count of 0 is refused, yet the pending strokes are dropped before that. With no mark this
    // includes the first stroke, so kept must not be read from here on.
    EXPECT_FALSE(AppendStroke(0, b, false));
    EXPECT_EQ(nullptr, b->firstStroke);
    EXPECT_EQ(nullptr, b->lastStroke);

    // A null bar means the current bar of the current part, and part 1 has none.
    CurrentInkPart = 1;
    EXPECT_FALSE(AppendStroke(4, nullptr, false)) << "the current part has no bar";

    // The tool sets flags and pen width together. A plain stroke ignores the tool: with the eraser
    // chosen it still gets no flag and the default width.
    const struct {
        const char* name;
        int32_t tool;
        bool plain;
        uint16_t flags;
        uint8_t width;
    } cases[] = {
        {"pen",             kPenTool,         false, 0,                  kDefaultPenWidth},
        {"eraser",          kEraserTool,      false, kStrokeEraser,      kEraserPenWidth },
        {"red ink",         kRedInkTool,      false, kStrokeRedInk,      kDefaultPenWidth},
        {"template ink",    kTemplateInkTool, false, kStrokeTemplateInk, kDefaultPenWidth},
        {"plain, any tool", kEraserTool,      true,  0,                  kDefaultPenWidth},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        CurrentTool = k.tool;
        // Read before the call, because appending uses this number and moves the counter on.
        const int32_t id = NextInkStrokeId;
        ASSERT_TRUE(AppendStroke(5, c, k.plain));
        EXPECT_EQ(k.flags, c->lastStroke->flags);
        EXPECT_EQ(k.width, c->lastStroke->penWidth);
        EXPECT_EQ(id, c->lastStroke->id);
        EXPECT_EQ(5u, c->lastStroke->pointCount);
        c->committedStroke = c->lastStroke;
    }
}

// The third stroke is held by an undo record, which its flag tells. Deleting after the first frees
// the second but merely takes the third out of the list, with its points intact.
TEST_F(InkStoreTest, DeletingAfterAMarkKeepsTheListWhole) {
    InkStroke* s1 = Commit(b, {
                                  {1, 1}
    });
    Commit(b, {
                  {2, 2}
    });
    InkStroke* held = Commit(b, {
                                    {3, 3}
    });
    held->flags |= kStrokeUndoHeld;

    DeleteStrokesAfter(s1, b, true);
    EXPECT_EQ(s1, b->lastStroke);
    EXPECT_EQ(nullptr, s1->next);
    EXPECT_EQ(s1, b->committedStroke) << "the mark stands in for the freed committed stroke";
    EXPECT_EQ(3, held->points[0].x) << "the undo record's stroke is only unlinked";
    EXPECT_EQ(nullptr, held->previous);
    // Once unlinked, the held stroke is no longer reached through the bar, so the test has to free
    // it itself.
    FreeStroke(held);

    // A null mark means from the start of the list, so the first stroke goes as well and the
    // committed mark becomes null.
    DeleteStrokesAfter(nullptr, b, false);
    EXPECT_EQ(nullptr, b->firstStroke);
    EXPECT_EQ(nullptr, b->lastStroke);
    EXPECT_EQ(nullptr, b->committedStroke);
}

TEST_F(InkStoreTest, OnlyCommittedStrokesAreFoundById) {
    InkStroke* committed = Commit(b, {
                                         {1, 1}
    });
    // Left behind the committed mark on purpose: it is in the list with a valid id, yet the search
    // must not return it.
    ASSERT_TRUE(AppendStroke(1, b, true));
    EXPECT_EQ(committed, FindStrokeById(b, committed->id));
    EXPECT_EQ(nullptr, FindStrokeById(b, b->lastStroke->id)) << "pending";
    EXPECT_EQ(nullptr, FindStrokeById(b, 0));
    EXPECT_EQ(committed, FindStrokeById(nullptr, committed->id)) << "the current bar";
}

// A bar with a header clef at the left, then a note stroke with an item whose
// payload keeps a copy of its box, and a barline at the right.
class CopiedBar : public InkStoreTest {
protected:
    // Both point at strokes owned by bar c. Build assigns them anew, as the pointers are dead once
    // the bar's strokes are deleted.
    InkStroke *clef = nullptr, *note = nullptr;
    // Adds three strokes to c in order: clef, note, barline. Just the note's left edge varies,
    // since the space before it decides how far stripping moves the music. The clef's middle point
    // is a pen lift, whose x is a marker and not a position.
    void Build(int32_t noteLeft) {
        clef = Commit(c, {
                             {10,        50},
                             {kPenLiftX, 0 },
                             {20,        80}
        });
        clef->link = static_cast<StrokeLink*>(std::calloc(1, sizeof(StrokeLink)));
        clef->link->kind = kClefLink;
        // Marks the clef as part of the bar's header, which is what lets a stripped copy leave it
        // out.
        clef->link->header = 1;
        clef->link->payload = std::calloc(1, size_t(StrokeLinkPayloadSize(kClefLink)));
        note = Commit(c, {
                             {noteLeft,      60},
                             {noteLeft + 30, 90}
        });
        auto* item = static_cast<StrokeItem*>(std::calloc(1, sizeof(StrokeItem)));
        *item = {2, noteLeft, 60, noteLeft + 30, 90, 7, 3, 0, 40, 0, 0, std::calloc(1, 24)};
        const int32_t box[4] = {item->left, item->top, item->right, item->bottom};
        // The 16 bytes of the box fill the 24-byte payload from offset 8 to its end. Whatever
        // moves the item must update this second copy too.
        std::memcpy(static_cast<uint8_t*>(item->payload) + 8, box, sizeof box);
        note->items[note->itemCount++] = item;
        InkStroke* barline = Commit(c, {
                                           {440, 0  },
                                           {440, 150}
        });
        // This link gets no payload, so copying the bar also meets a link whose payload is null.
        barline->link = static_cast<StrokeLink*>(std::calloc(1, sizeof(StrokeLink)));
        barline->link->kind = kBarlineLink;
    }
};

// The second argument of CopyBar asks for new ids, the third for a copy without header. Points,
// items, item payloads and link payloads each need their own memory: the copy is freed while the
// original lives on, and a shared block would be freed twice.
TEST_F(CopiedBar, CopiesAreDeepAndKeepTheirIdsUnlessAsked) {
    Build(100);
    c->flags = kBarNeedsRecognition;
    InkBar* copy = CopyBar(c, false, false);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(c->id, copy->id);
    EXPECT_EQ(kBarNeedsRecognition, copy->flags);
    EXPECT_EQ(3, StrokeCount(copy));
    EXPECT_EQ(copy->lastStroke, copy->committedStroke);
    const InkStroke* noteCopy = copy->firstStroke->next;
    EXPECT_NE(note->points, noteCopy->points);
    EXPECT_NE(note->items[0], noteCopy->items[0]);
    EXPECT_NE(note->items[0]->payload, noteCopy->items[0]->payload);
    EXPECT_NE(clef->link->payload, copy->firstStroke->link->payload);
    EXPECT_EQ(note->id, noteCopy->id);
    EXPECT_EQ(nullptr, noteCopy->raster.bits);
    // FreeBarList frees a whole list. The copy is cut off from any neighbours first, so that it
    // cannot reach the bars still in the part.
    copy->next = copy->previous = nullptr;
    FreeBarList(copy);

    const int32_t nextId = NextInkBarId;
    copy = CopyBar(c, true, false);
    EXPECT_EQ(nextId, copy->id);
    EXPECT_NE(note->id, copy->firstStroke->next->id);
    copy->next = copy->previous = nullptr;
    FreeBarList(copy);
}

// Two staff spaces are 75 units. A note at 113 moves left by 38 to reach 75, and the barline and
// the bar's width shrink by the same 38, 440 becoming 402. A note at 60 is already closer and is
// not pushed right.
TEST_F(CopiedBar, StrippingTheHeaderPullsTheMusicToTwoStaffSpaces) {
    const struct {
        const char* name;
        int32_t noteLeft, shift;
    } cases[] = {
        {"three staff spaces in",   113, -38},
        {"within two staff spaces", 60,  0  },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Clears the strokes of the case before, as Build appends to whatever the bar holds.
        DeleteStrokesAfter(nullptr, c, false);
        Build(k.noteLeft);
        InkBar* copy = CopyBar(c, false, true);
        ASSERT_NE(nullptr, copy);
        EXPECT_EQ(2, StrokeCount(copy)) << "the header clef is left out";
        const InkStroke* noteCopy = copy->firstStroke;
        EXPECT_EQ(k.noteLeft + k.shift, noteCopy->points[0].x);
        EXPECT_EQ(k.noteLeft + k.shift, noteCopy->items[0]->left);
        int32_t payloadLeft = 0;
        // Offset 8 is the left edge in the payload's copy of the box, where Build put it.
        std::memcpy(&payloadLeft, static_cast<uint8_t*>(noteCopy->items[0]->payload) + 8, 4);
        EXPECT_EQ(k.noteLeft + k.shift, payloadLeft) << "the payload's box copy follows";
        EXPECT_EQ(440 + k.shift, copy->lastStroke->points[0].x);
        EXPECT_EQ(kNewInkBarWidth + k.shift, copy->width);
        copy->next = copy->previous = nullptr;
        FreeBarList(copy);
    }
}

// A row holds one bit per pixel, rounded up to whole 32-bit words: 13 bits need 4 bytes, 33 need
// 8, and 30000 need 3750, rounded to 3752. The limits of 30000 and 3000 are themselves accepted,
// and an empty box is refused.
TEST(InkRasters, BoxesWithinTheLimitsGetWordAlignedRows) {
    const struct {
        const char* name;
        int32_t width, height;
        bool accepted;
        int32_t rowBytes;
    } cases[] = {
        {"13 wide",      13,    10,   true,  4   },
        {"33 wide",      33,    10,   true,  8   },
        {"widest",       30000, 2,    true,  3752},
        {"one too wide", 30001, 2,    false, 0   },
        {"tallest",      8,     3000, true,  4   },
        {"one too tall", 8,     3001, false, 0   },
        {"empty",        0,     10,   false, 0   },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        StrokeRaster raster{};
        // The box starts at a negative x, so the size has to come from the difference of the edges
        // and not from the right edge.
        EXPECT_EQ(k.accepted, AllocateStrokeRaster(&raster, -5, 7, -5 + k.width, 7 + k.height));
        if (k.accepted) {
            EXPECT_EQ(k.rowBytes, raster.rowBytes);
            EXPECT_EQ(-5, raster.left);
            // Writes the very last byte, which shows that the buffer spans all rows and leaves a
            // mark that the second allocation must clear.
            raster.bits[size_t(raster.rowBytes) * size_t(k.height) - 1] = 0xFF;
            uint8_t* before = raster.bits;
            ASSERT_TRUE(AllocateStrokeRaster(&raster, 0, 0, k.width, k.height));
            EXPECT_EQ(before, raster.bits) << "the same size is reused";
            EXPECT_EQ(0, raster.bits[size_t(raster.rowBytes) * size_t(k.height) - 1]) << "and cleared";
        }
        FreeStrokeRaster(&raster);
    }

    BitPlanes planes{};
    ASSERT_TRUE(AllocateBitPlanes(&planes, 33, 4, 2));
    EXPECT_NE(nullptr, planes.planes[1]);
    // 33 pixels take 8 bytes per row, so four rows make 32 bytes and 31 is the last index.
    planes.planes[1][31] = 1;
    ASSERT_TRUE(AllocateBitPlanes(&planes, 33, 4, 2));
    EXPECT_EQ(0, planes.planes[1][31]);
    // Asking for fewer planes must also release the second one, or it would stay behind with the
    // old size.
    ASSERT_TRUE(AllocateBitPlanes(&planes, 13, 4, 1));
    EXPECT_EQ(nullptr, planes.planes[1]);
    FreeBitPlanes(&planes);
}

// A size of 0 means that the type or kind carries no payload. Item types 14 to 17 have the same
// sizes as the clef, time signature, key signature and barline links, in that order. The pairs 58
// and 59, and 11 and 12, check where a range of sizes ends.
TEST(InkPayloads, SizesFollowTheItemTypeAndLinkKind) {
    const struct {
        int32_t type, bytes;
    } items[] = {
        {1,  24 },
        {3,  32 },
        {6,  20 },
        {9,  16 },
        {12, 36 },
        {13, 44 },
        {14, 96 },
        {15, 100},
        {16, 732},
        {17, 100},
        {51, 24 },
        {58, 24 },
        {4,  0  },
        {59, 0  }
    };
    for (const auto& k : items) EXPECT_EQ(k.bytes, ItemPayloadSize(k.type)) << "type " << k.type;
    const struct {
        int32_t kind, bytes;
    } links[] = {
        {kClefLink,          96 },
        {kTimeSignatureLink, 100},
        {kKeySignatureLink,  732},
        {kBarlineLink,       100},
        {5,                  536},
        {11,                 536},
        {12,                 0  }
    };
    for (const auto& k : links) EXPECT_EQ(k.bytes, StrokeLinkPayloadSize(k.kind)) << "kind " << k.kind;
}

// The result is a set of bits: 2 for a time signature, 4 for a key signature, 16 for a repeat or
// an ending, 32 for barline style 5. Link and item are both read and their bits combined, so a
// time signature over a key item gives 2 + 4 = 6. Style 2 alone gives 0; it is the repeat field
// that adds 16.
TEST(InkLinks, StrokesReportTheBarAttributesTheyDefine) {
    const struct {
        const char* name;
        int32_t kind, style, repeat;
        uint8_t ending;
        int32_t principalType;
        int32_t flags;
    } cases[] = {
        {"unlinked",                       0,                  0, 0, 0, 0,  0 },
        {"time signature",                 kTimeSignatureLink, 0, 0, 0, 0,  2 },
        {"key signature",                  kKeySignatureLink,  0, 0, 0, 0,  4 },
        {"clef",                           kClefLink,          0, 0, 0, 0,  0 },
        {"plain barline",                  kBarlineLink,       0, 0, 0, 0,  0 },
        {"repeat barline",                 kBarlineLink,       2, 1, 0, 0,  16},
        {"barline of an ending",           kBarlineLink,       0, 0, 2, 0,  16},
        {"style 5 barline",                kBarlineLink,       5, 0, 0, 0,  32},
        {"double barline",                 kBarlineLink,       2, 0, 0, 0,  0 },
        {"unlinked key-signature item",    0,                  0, 0, 0, 16, 4 },
        {"time signature over a key item", kTimeSignatureLink, 0, 0, 0, 16, 6 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InkStroke stroke{};
        StrokeLink link{};
        // Stands in the stack as the link's payload, with the barline fields copied to their byte
        // offsets. The stroke never enters the store, so nothing here is freed.
        uint8_t record[100] = {};
        std::memcpy(record + kBarlineStyleAt, &c.style, 4);
        std::memcpy(record + kBarlineRepeatAt, &c.repeat, 4);
        record[kBarlineEndingAt] = c.ending;
        link.kind = c.kind;
        link.payload = record;
        // Kind 0 leaves the link pointer null, which is how an unlinked stroke looks.
        if (c.kind) stroke.link = &link;
        StrokeItem minor{}, principal{};
        minor.type = 2;
        // The item with the larger coverage is the one that counts, 9 against 5. It is placed
        // second, so taking simply the first item would miss the key signature.
        minor.coverage = 5;
        principal.type = c.principalType;
        principal.coverage = 9;
        stroke.items[0] = &minor;
        stroke.items[1] = &principal;
        stroke.itemCount = 2;
        EXPECT_EQ(c.flags, GetStrokeLinkFlags(stroke));
    }
}

}  // namespace
