// Signatures in force: clefs before a stroke and per staff, keys from other
// parts re-spelt for this part's transposition, common and cut time.
#include "handwriting/ink/signatures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "editing/pitchspelling.h"
#include "handwriting/ink/recognition.h"
#include "platform/qhw/qhwrecords.h"

namespace signatures_test {

// Indexed by part. The hook reads this array on each call, so a test can change a part's
// transposition between lookups without installing the hooks again.
int gTranspositions[2] = {0, 0};

// Two parts of three bars (header and two music bars); the episode is part
// 0's second music bar.
class Signatures : public testing::Test {
protected:
    // Indexed by part, then bar, with bar 0 the header. TearDown releases the bars through
    // NoteTracks, not through this array.
    InkBar* bars[2][3] = {};

    void SetUp() override {
        // A failed assertion here makes googletest skip the test body, but TearDown still runs.
        ASSERT_TRUE(CreateInkStoreMutex());
        SetInkStoreHooks({});
        SignatureHooks hooks;
        hooks.transposeKeySignature = TransposeKeySignature;
        hooks.partTransposition = [](int32_t part) { return gTranspositions[part]; };
        SetSignatureHooks(hooks);
        gTranspositions[0] = gTranspositions[1] = 0;
        // Both tracks start zeroed and counted before the first InsertBar, so no bars carry over
        // from an earlier test.
        std::memset(NoteTracks, 0, sizeof(NoteTracks[0]) * 2);
        TrackCount = 2;
        for (int p = 0; p < 2; p++)
            for (int b = 0; b < 3; b++) bars[p][b] = InsertBar(nullptr, false, p, false, false);
        CurrentInkPart = 0;
        EpisodeBar = bars[0][2];
    }
    void TearDown() override {
        // EpisodeBar points at one of the bars released here, so it is reset along with the other
        // globals.
        for (int p = 0; p < 2; p++) ReleaseInkPartBars(NoteTracks[p]);
        TrackCount = 0;
        CurrentInkPart = -1;
        EpisodeBar = nullptr;
        SetSignatureHooks({});
    }

    // A committed stroke over the box, linked to a record of the kind whose
    // box is the stroke's.
    static uint8_t* Linked(InkBar* bar, int32_t kind, int32_t left, int32_t top, int32_t right,
                           int32_t bottom, int boxAt) {
        // The ASSERT macros need a void function, and this one returns the record, hence EXPECT.
        EXPECT_TRUE(AppendStroke(2, bar, true));
        InkStroke* s = bar->lastStroke;
        s->points[0] = {left, top};
        s->points[1] = {right, bottom};
        bar->committedStroke = s;
        s->link = static_cast<StrokeLink*>(std::calloc(1, sizeof(StrokeLink)));
        s->link->kind = kind;
        // The record is zeroed, so fields the caller leaves unset read as 0. It stays attached to
        // the stroke through the link: tests may rewrite it between lookups but must not free it.
        auto* record = static_cast<uint8_t*>(std::calloc(1, size_t(StrokeLinkPayloadSize(kind))));
        s->link->payload = record;
        const int32_t box[4] = {left, top, right, bottom};
        std::memcpy(record + boxAt, box, sizeof box);
        return record;
    }
    static void Put(uint8_t* record, int at, int32_t v) { std::memcpy(record + at, &v, 4); }
    // An unlinked stroke, 20 wide, that only gives a lookup its horizontal position.
    static InkStroke* At(InkBar* bar, int32_t x) {
        EXPECT_TRUE(AppendStroke(2, bar, true));
        InkStroke* s = bar->lastStroke;
        s->points[0] = {x, 250};
        s->points[1] = {x + 20, 300};
        bar->committedStroke = s;
        return s;
    }
    static int32_t Clef(const InkBar* bar, int32_t staff, const InkStroke* stroke) {
        int32_t type, octave;
        InkBox box;
        FindClefInForce(bar, staff, stroke, &type, &octave, &box, kNoXLimit);
        return type;
    }
};

// The strokes are appended after both clefs, so position decides, not writing order. The new clef
// spans 200 to 240: a stroke at 100 to 120 still gets type 2 from the bar before, one at 300 to
// 320 gets type 3.
TEST_F(Signatures, AClefMidBarCountsOnlyToItsRight) {
    Put(Linked(bars[0][1], kClefLink, 20, 200, 60, 400, kQHWClefBox), kQHWClefType, 2);
    Put(Linked(bars[0][2], kClefLink, 200, 200, 240, 400, kQHWClefBox), kQHWClefType, 3);
    EXPECT_EQ(2, Clef(bars[0][2], 0, At(bars[0][2], 100))) << "left of the new clef: the earlier bar's";
    EXPECT_EQ(3, Clef(bars[0][2], 0, At(bars[0][2], 300)));
    EXPECT_EQ(1, Clef(bars[1][2], 0, nullptr)) << "another part: the default";
}

TEST_F(Signatures, ALowerStaffClefLeavesTheUpperStaff) {
    bars[0][0]->staffCount = 2;
    // The lower staff's top line is at 225 + 412.
    Put(Linked(bars[0][1], kClefLink, 20, 600, 60, 800, kQHWClefBox), kQHWClefType, 4);
    // The lower staff's top line is at 637, inside the clef's 600 to 800, so staff 1 reads type 4
    // while staff 0 keeps the default, 1.
    EXPECT_EQ(4, Clef(bars[0][2], 1, nullptr));
    EXPECT_EQ(1, Clef(bars[0][2], 0, nullptr));
}

// Part 0 stays at transposition 0. Two sharps in a part at -2 are D major sounding two semitones
// lower, C major, so kind and count both become 0. At -12 the key name is unchanged and the two
// sharps stay.
TEST_F(Signatures, KeysFromOtherPartsAreRespeltForThisPart) {
    const struct {
        const char* name;
        int sourceTransposition;
        int32_t kind, count;
    } cases[] = {
        {"same transposition: copied",                   0,   1, 2},
        {"a part in B flat: its D major sounds C major", -2,  0, 0},
        {"an octave apart: copied",                      -12, 1, 2},
        {"a part in E flat: its A major sounds C major", 3,   0, 0},
    };
    uint8_t* record = Linked(bars[1][1], kKeySignatureLink, 20, 200, 60, 400, kQHWKeyBox);
    Put(record, kQHWKeyKind, 1);
    record[kQHWKeyCount] = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gTranspositions[1] = c.sourceTransposition;
        // Three sharps are A major, which three semitones up is C major. The count is not put back
        // to 2, so this case has to stay last.
        if (c.sourceTransposition == 3) record[kQHWKeyCount] = 3;
        uint8_t key[kKeySignatureRecordBytes];
        FindKeySignatureInForce(nullptr, key, false, false, true);
        int32_t kind;
        std::memcpy(&kind, key + kQHWKeyKind, 4);
        EXPECT_EQ(c.kind, kind);
        EXPECT_EQ(c.count, key[kQHWKeyCount]);
        int32_t boxLeft;
        std::memcpy(&boxLeft, key + kQHWKeyBox, 4);
        // The source record's box starts at 20, so a 0 here shows that the box was not carried
        // over with the key.
        EXPECT_EQ(0, boxLeft) << "found in an earlier bar: no box";
    }
}

// Kinds 1 and 2 give 4/4 and 2/2 although their stored figures are 0. Kind 0 takes the figures as
// written, here 3/8.
TEST_F(Signatures, CommonAndCutTimeReadAsFourFourAndTwoTwo) {
    const struct {
        const char* name;
        int32_t kind, numerator, denominator;
        int32_t expectedNumerator, expectedDenominator;
    } cases[] = {
        {"common time", 1, 0, 0, 4, 4},
        {"cut time",    2, 0, 0, 2, 2},
        {"numbers",     0, 3, 8, 3, 8},
    };
    uint8_t* record = Linked(bars[0][1], kTimeSignatureLink, 20, 200, 60, 400, kQHWTimeBox);
    int32_t numerator, denominator;
    InkBox box;
    // The only time signature is in part 0, so a lookup from part 1 must fall back to the default.
    FindTimeSignatureInForce(bars[1][2], &numerator, &denominator, &box);
    EXPECT_EQ(4, numerator) << "none written in the part";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Put(record, kQHWTimeKind, c.kind);
        const int16_t figures[2] = {int16_t(c.numerator), int16_t(c.denominator)};
        // The figures are 16-bit and adjacent, so one copy starting at the numerator fills the
        // denominator too; Put would write four bytes for a single value.
        std::memcpy(record + kQHWTimeNumerator, figures, sizeof figures);
        FindTimeSignatureInForce(bars[0][2], &numerator, &denominator, &box);
        EXPECT_EQ(c.expectedNumerator, numerator);
        EXPECT_EQ(c.expectedDenominator, denominator);
    }
}

}  // namespace signatures_test
