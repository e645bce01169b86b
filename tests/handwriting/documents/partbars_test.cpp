// The part bar block: a full score written, read and written again byte for
// byte; the sizes of small blocks; every older layout read from fixtures the
// writer makes; the predefined-ink format; and damaged blocks refused.
#include "handwriting/documents/partbars.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "inkfixtures.h"

namespace partbars_test {

using namespace inkfixtures;

// A chain that frees itself.
struct Chain {
    // Chain has no constructor, so Chain{FullScore()} fills this member directly and the
    // destructor then frees the bars, also when an ASSERT leaves the test early.
    InkBarChain c;
    ~Chain() { FreeInkBarChain(c.first); }
    int Bars() const {
        int n = 0;
        for (InkBar* b = c.first; b; b = b->next) n++;
        return n;
    }
    // Counts from 0 and gives null past the end, so tests assert the number of bars before they
    // use the result.
    InkBar* Bar(int i) const {
        InkBar* b = c.first;
        while (b && i-- > 0) b = b->next;
        return b;
    }
};

// Reads a whole byte vector as a block of the given coded version. Without ids the call gets
// counters of its own, so bars and strokes read in one call do not affect the numbering of
// another. The byte count in left is set whether or not the read succeeds.
bool Read(const std::vector<uint8_t>& bytes, int coded, Chain* chain, InkIdCounters* ids = nullptr,
          PartBarsReadOptions options = {}, size_t* left = nullptr) {
    InkIdCounters own;
    ByteReader in{bytes.data(), bytes.data() + bytes.size()};
    bool good = ReadPartBarBlock(in, coded, options, ids ? *ids : own, &chain->c);
    if (left) *left = in.Left();
    return good;
}

int Strokes(const InkBar* bar) {
    int n = 0;
    for (InkStroke* s = bar->firstStroke; s; s = s->next) n++;
    return n;
}

// Writes a score, reads it and writes it again. Comparing the two byte vectors covers every stored
// field at once, while the single checks in between show which field went wrong and cover what the
// bytes cannot show, such as the id counters.
TEST(PartBarBlock, FullScoreRewritesByteForByte) {
    Chain original{FullScore()};
    // Selection is set before the first write so that the read stroke can show that it was
    // dropped.
    original.c.first->next->firstStroke->flags |= kStrokeSelected;
    std::vector<uint8_t> first = BlockBytes(original.c.first);

    Chain read;
    InkIdCounters ids;
    // Starting low shows how each counter moves: the bar counter jumps past the ids found in the
    // block, here from 5 to 13, while the stroke counter goes up by the number of strokes.
    ids.nextBarId = 5;
    ids.nextStrokeId = 3;
    // Not 0, so the check below cannot pass unless Read has set it.
    size_t left = 99;
    ASSERT_TRUE(Read(first, kCurrentPartBarsVersion, &read, &ids, {true, 2}, &left));
    EXPECT_EQ(left, 0u);
    ASSERT_EQ(read.Bars(), 3);  // no leading bar for today's files
    EXPECT_EQ(ids.nextBarId, 13) << "raised past the largest bar id read";
    EXPECT_EQ(ids.nextStrokeId, 3 + 4 + Strokes(read.Bar(1)));

    const InkBar* bar = read.Bar(1);
    EXPECT_EQ(bar->id, 9);
    EXPECT_EQ(bar->width, 612);
    EXPECT_EQ(bar->flags, kBarNeedsRecognition | kBarTypesetNow);
    EXPECT_EQ(bar->notes[1].count, 2);
    EXPECT_EQ(bar->notes[1].notes[1].voice, 1);
    EXPECT_EQ(bar->committedStroke, bar->lastStroke);
    EXPECT_EQ(bar->firstStroke->flags, kStrokeRecognised | kStrokeGroupConfirmed) << "selection is not kept";
    // A pen lift is stored as a point of its own within the stroke, marked by its x value.
    EXPECT_EQ(bar->firstStroke->points[2].x, kPenLiftX);
    // 70010 does not fit in 16 bits, so this also shows that the current layout keeps the whole
    // id.
    EXPECT_EQ(bar->firstStroke->items[0]->id, 70010);
    const StrokeLink* text = bar->lastStroke->link;
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->kind, 11);
    EXPECT_EQ(std::wstring(static_cast<const TextItem*>(text->payload)->text), L"p\u00e9dale");

    // The read copy has no selection, so the original must lose it too before both are written and
    // compared.
    original.c.first->next->firstStroke->flags &= uint16_t(~kStrokeSelected);
    EXPECT_EQ(BlockBytes(read.c.first), BlockBytes(original.c.first));
    // The library records come back byte for byte, key signatures with 7 accidentals.
    const StrokeItem* key = nullptr;
    for (InkStroke* s = read.Bar(1)->firstStroke; s; s = s->next)
        for (int i = 0; i < s->itemCount; i++)
            if (s->items[i]->type == kKeySignatureItem) key = s->items[i];
    ASSERT_NE(key, nullptr);
    // The fixture rebuilds the record from the item's type and left value, which gives a reference
    // that has not been through the reader. The buffer belongs to the test; the comparison is an
    // EXPECT so that a mismatch still reaches the free.
    uint8_t* expected = static_cast<uint8_t*>(LibraryPayload(kKeySignatureItem, key->left));
    EXPECT_EQ(0, memcmp(key->payload, expected, kKeySignatureRecordBytes));
    free(expected);
}

TEST(PartBarBlock, SizesOfSmallBlocks) {
    EXPECT_EQ(BlockBytes(nullptr), std::vector<uint8_t>(4, 0)) << "a part without bars is one zero";

    Chain chain;
    InkBar* bar = NewBar(chain.c, 1, 1, 450);
    // The size of the block with one strokeless bar; subtracting it below leaves the bytes that a
    // stroke adds.
    const size_t emptyBar = BlockBytes(chain.c.first).size();
    const std::vector<InkPoint> points = {
        {1, 2},
        {3, 4},
        {5, 6}
    };
    NewStroke(bar, points);
    // A stroke takes a 4-byte point count, 8 bytes a point and 10 more bytes when it has no items
    // or link: 4 + 24 + 10 = 38 for these three points.
    EXPECT_EQ(BlockBytes(chain.c.first).size() - emptyBar, 4 + 8 * points.size() + 5 + 4 + 1);

    // A pending stroke is not written; neither is any stroke of a bar without a committed one.
    InkStroke* pending = NewStroke(bar, points);
    // The write stops after the committed stroke. Moving the mark back to the first stroke makes
    // the second one pending, so the size stays at 38 above the empty bar.
    bar->committedStroke = pending->previous;
    EXPECT_EQ(BlockBytes(chain.c.first).size() - emptyBar, 4 + 8 * points.size() + 5 + 4 + 1);
    bar->committedStroke = nullptr;
    EXPECT_EQ(BlockBytes(chain.c.first).size(), emptyBar);
}

// A block without bars is a lone zero, so a zero read where a bar is due must not be confused with
// a bar whose width is 0. The second bar and its stroke prove that reading went on past the first.
TEST(PartBarBlock, ZeroWidthBarDoesNotEndTheBlock) {
    Chain chain;
    NewBar(chain.c, 1, 1, 0);
    NewStroke(NewBar(chain.c, 2, 1, 450), {
                                              {1, 1}
    });
    Chain read;
    ASSERT_TRUE(Read(BlockBytes(chain.c.first), kCurrentPartBarsVersion, &read));
    ASSERT_EQ(read.Bars(), 2);
    EXPECT_EQ(Strokes(read.Bar(1)), 1);
}

// The present byte of an item type that stores no payload may be set without any data behind it. A
// reader that trusted the byte would take the start of the next item for a payload, so the second
// item, which does have one, shows whether the reader kept its place.
TEST(PartBarBlock, ItemWithoutStoredPayloadKeepsOnlyItsPresentByte) {
    Chain chain;
    InkStroke* s = NewStroke(NewBar(chain.c, 1, 1, 450), {
                                                             {1, 1}
    });
    NewItem(s, 5, 3, false);
    NewItem(s, 9, 4, true);
    std::vector<uint8_t> bytes = BlockBytes(chain.c.first);
    // Set the type 5 item's present byte: nothing follows it.
    const size_t itemAt = (4 + 1 + 4 + 4 + 4) + (4 + 24) + (4 + 8) + (1 + 1 + 2 + 1);
    const size_t presentAt = itemAt + 4 + 16 + 4 + 1 + 4 + 4 + 4 + 4;
    // Both offsets are worked out by hand, so these checks stop the test if a change of layout
    // moves the fields, before the wrong byte is altered.
    ASSERT_EQ(bytes[itemAt], 5);
    ASSERT_EQ(bytes[presentAt], 0);
    bytes[presentAt] = 1;
    Chain read;
    ASSERT_TRUE(Read(bytes, kCurrentPartBarsVersion, &read));
    const InkStroke* r = read.c.first->firstStroke;
    ASSERT_EQ(r->itemCount, 2);
    EXPECT_EQ(r->items[0]->payload, nullptr);
    ASSERT_NE(r->items[1]->payload, nullptr);
    EXPECT_EQ(0, memcmp(r->items[1]->payload, s->items[1]->payload, 16));
}

// Files of older versions, in the layout their coded version gives.
TEST(PartBarBlock, OlderVersionsLoad) {
    struct Case {
        const char* name;
        int coded;
        bool leadingBar;
        // The shift depends on the bar's staff count and on the staff a stroke belongs to. In a
        // two-staff bar the lower stroke goes from 480 to 638 and the upper one from 100 to 175;
        // from version 64 on, nothing moves.
        int32_t shiftOneStaff, shiftTwoStaves;  // of the lower staff's stroke
        int32_t clefLinkKind, textLinkKind;     // old layouts keep the library links only
        int32_t itemId;                         // 16 bits before the current item layout
    };
    const Case cases[] = {
        {"version 41", 11, true,  75, 158, 1, 0,  70010 & 0xFFFF},
        {"version 43", 12, true,  75, 158, 1, 0,  70010 & 0xFFFF},
        {"version 45", 12, true,  75, 158, 1, 0,  70010 & 0xFFFF},
        {"version 46", 13, true,  75, 158, 1, 11, 70010 & 0xFFFF},
        {"version 54", 54, true,  75, 158, 1, 11, 70010         },
        {"version 64", 64, true,  0,  0,   1, 11, 70010         },
        {"version 65", 65, false, 0,  0,   1, 11, 70010         },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chain source;
        InkBar* one = NewBar(source.c, 20, 1, 450);
        InkStroke* clef = NewStroke(one, {
                                             {5,         100},
                                             {kPenLiftX, 0  },
                                             {6,         110}
        });
        NewLink(clef, kClefLink, 1);
        InkStroke* item = NewStroke(one, {
                                             {8, 90}
        });
        NewItem(item, 1, 10, true);
        NewLink(item, 11, 2);
        InkBar* two = NewBar(source.c, 21, 2, 450);
        // The stroke's staff is judged by its mean height. The pen lift's 9999 has to stay out of
        // it: the two real points average 500, but all three would average about 3666.
        NewStroke(two, {
                           {5,         480 },
                           {kPenLiftX, 9999},
                           {6,         520 }
        });  // lower staff: mean 500
        NewStroke(two, {
                           {5, 100},
                           {6, 140}
        });  // upper staff

        Chain read;
        InkIdCounters ids;
        // The 2 in the options is the voice count, which the leading bar is expected to take as
        // its staff count.
        ASSERT_TRUE(Read(BlockBytes(source.c.first, c.coded), c.coded, &read, &ids, {true, 2}));
        ASSERT_EQ(read.Bars(), c.leadingBar ? 3 : 2);
        InkBar* leading = c.leadingBar ? read.c.first : nullptr;
        if (leading) {
            EXPECT_EQ(leading->staffCount, 2) << "the part's voice count";
            EXPECT_EQ(leading->firstStroke, nullptr);
        }
        // Skips the added bar, so r1 and r2 are the two source bars in every version. The count
        // asserted above keeps both from being null.
        const InkBar* r1 = read.Bar(c.leadingBar ? 1 : 0);
        const InkBar* r2 = r1->next;
        EXPECT_EQ(r1->firstStroke->points[0].y, 100 + c.shiftOneStaff);
        EXPECT_EQ(r1->firstStroke->points[1].y, 0) << "pen lifts are not moved";
        EXPECT_EQ(r2->firstStroke->points[0].y, 480 + c.shiftTwoStaves);
        // The upper stroke moves by the one-staff amount even in a two-staff bar, and stays put
        // where the version has no shift.
        EXPECT_EQ(r2->lastStroke->points[0].y, 100 + (c.shiftTwoStaves ? c.shiftOneStaff : 0));
        ASSERT_NE(r1->firstStroke->link, nullptr);
        EXPECT_EQ(r1->firstStroke->link->kind, c.clefLinkKind);
        EXPECT_EQ(0, memcmp(r1->firstStroke->link->payload, clef->link->payload, kClefRecordBytes));
        const InkStroke* r = r1->lastStroke;
        // Where the text link is not kept, the link itself is still there with kind 0, so it can
        // be read without a null check.
        EXPECT_EQ(r->link->kind, c.textLinkKind);
        EXPECT_EQ(r->items[0]->id, c.itemId);
        EXPECT_EQ(r->items[0]->payload != nullptr, c.coded >= kPartBarsCurrentItems);
        // Layouts before kPartBarsCurrentItems bring no ink amount, and the stroke is expected to
        // get 1 instead.
        EXPECT_EQ(r->inkAmount, c.coded >= kPartBarsCurrentItems ? item->inkAmount : 1);
    }
}

// Every prefix of a good block fails; damaged copies read or fail without
// touching memory they do not own (the sanitizers watch).
TEST(PartBarBlock, TruncatedAndDamagedBlocksFailCleanly) {
    Chain source{FullScore()};
    for (int coded : {kCurrentPartBarsVersion, 46, 11}) {
        SCOPED_TRACE(coded);
        const std::vector<uint8_t> good = BlockBytes(source.c.first, coded);
        // Stops one byte short of the full block, which is the first length that reads. A failed
        // read must also leave the chain empty, with no bars from before the cut.
        for (size_t n = 0; n < good.size(); n++) {
            Chain read;
            std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
            ASSERT_FALSE(Read(cut, coded, &read)) << n;
            EXPECT_EQ(read.c.first, nullptr);
        }
        // A fixed seed for each version makes a failing copy come up again on the next run.
        std::mt19937 random(1234 + unsigned(coded));
        for (int copy = 0; copy < 1000; copy++) {
            std::vector<uint8_t> bad = good;
            for (int k = 0; k < 4; k++) bad[random() % bad.size()] = uint8_t(random());
            Chain read;
            // The result is ignored because a changed byte may still make a valid block. What
            // counts is that the read ends, and that the chain it leaves can be walked and freed
            // by the destructor.
            Read(bad, coded, &read);
        }
    }
}

// Counts beyond their record or the bytes left fail the read.
TEST(PartBarBlock, CountsAreChecked) {
    Chain chain;
    InkBar* bar = NewBar(chain.c, 1, 1, 450);
    InkStroke* s = NewStroke(bar, {
                                      {1, 1}
    });
    NewItem(s, kKeySignatureItem, 2, true);
    const std::vector<uint8_t> good = BlockBytes(chain.c.first);
    // Running offsets into a block of one bar with one stroke and one item: staves at 9, notes at
    // 13, points at 45, items at 61 and the accidental count at 108. A field added to the layout
    // has to be added to these sums as well.
    const size_t staves = 4 + 1 + 4, notes = staves + 4, points = notes + 4 + 4 + 24;
    const size_t items = points + 4 + 8 + 4, keyCount = items + 1 + 4 + 16 + 4 + 1 + 4 * 4 + 1 + 4;
    struct Case {
        const char* name;
        size_t at;
        uint8_t value;
    };
    // Each row changes the low byte of one count. 127 points would need 1016 bytes, more than the
    // block has left, while 17 items and 8 accidentals are too many for the record whatever bytes
    // follow.
    const Case cases[] = {
        {"three staves",           staves,   3   },
        {"notes beyond the bytes", notes,    0x7F},
        {"points beyond",          points,   0x7F},
        {"17 items",               items,    17  },
        {"8 accidentals",          keyCount, 8   },
    };
    // Confirms the longest offset sum: the byte found there must be the fixture's full count of 7,
    // so the row that writes 8 goes one past the limit.
    ASSERT_EQ(good[keyCount], kMaxKeyAccidentals);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bad = good;
        bad[c.at] = c.value;
        Chain read;
        EXPECT_FALSE(Read(bad, kCurrentPartBarsVersion, &read));
    }
}

// Goes through each version of the older format, with the expectations showing from which version
// a field is stored and what stands in for it before that.
TEST(PartBarBlock, PredefinedInkFormatsLoad) {
    for (int version = 1; version <= 10; version++) {
        SCOPED_TRACE(version);
        const std::vector<uint8_t> bytes = LegacyBlock(version);
        // New counters for each version, so the id expected for blocks that store none does not
        // depend on the versions tried before.
        InkIdCounters ids;
        ByteReader in{bytes.data(), bytes.data() + bytes.size()};
        Chain read;
        ASSERT_TRUE(ReadLegacyBarBlock(in, version, ids, &read.c));
        EXPECT_EQ(in.Left(), 0u);
        ASSERT_EQ(read.Bars(), 1);
        const InkBar* bar = read.c.first;
        ASSERT_EQ(Strokes(bar), 2);
        EXPECT_TRUE(bar->flags & kBarNeedsRecognition);
        EXPECT_EQ(bar->id, version >= 5 ? 33 : 1);
        const InkStroke* first = bar->firstStroke;
        EXPECT_EQ(first->points[1].y, 400);
        EXPECT_EQ(first->penWidth, version >= 2 ? 9 : kDefaultPenWidth);
        EXPECT_EQ(first->kind, 2) << "stored, or classified as a near-vertical line";
        // The eraser mark is expected from version 2 to 9, on the second stroke; in versions 1 and
        // 10 the flag must be clear.
        EXPECT_EQ(first->next->flags & kStrokeEraser, version >= 2 && version <= 9 ? kStrokeEraser : 0);
        EXPECT_EQ(first->itemCount, version >= 5 ? 1 : 0);
        EXPECT_EQ(first->link != nullptr, version >= 9);
        if (version >= 3) {
            // Versions 3 to 6 give one staff and versions 7 to 10 give two.
            EXPECT_EQ(bar->staffCount, version < 7 ? 1 : 2);
            EXPECT_EQ(bar->extra.length, 3);
            // Index 5 is filled although the length is 3, so the length does not count the
            // elements of page.
            EXPECT_EQ(bar->extra.page[5], 6);
        }
        if (version >= 10) {
            EXPECT_EQ(first->flags, kStrokeRecognised);
        }
        // As with the current format, a block cut anywhere must fail. The counters are shared by
        // these reads because nothing looks at them afterwards.
        for (size_t n = 0; n < bytes.size(); n++) {
            ByteReader cut{bytes.data(), bytes.data() + n};
            Chain none;
            ASSERT_FALSE(ReadLegacyBarBlock(cut, version, ids, &none.c)) << n;
        }
    }
}

}  // namespace partbars_test
