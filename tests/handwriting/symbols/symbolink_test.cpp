// Symbols written as ink from the shipped predefined ink: every template
// places, keys, time signatures and clefs carry their records, variants
// change the right symbol in every part of a column, keys are re-spelt for
// transposing parts, and recognition snaps clefs to their place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editing/pitchspelling.h"
#include "handwriting/ink/inkediting.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/ink/signatures.h"
#include "handwriting/documents/inkfile.h"
#include "handwriting/documents/partbars.h"
#include "handwriting/symbols/partheaders.h"
#include "handwriting/symbols/predefinedink.h"
#include "handwriting/symbols/symbolcodes.h"
#include "handwriting/symbols/symbolmeanings.h"
#include "platform/qhw/qhwrecords.h"
#include "reading/core/symbolrecords.h"

namespace symbolink_test {

// Semitones by part. The hook set in SetUp captures nothing, so it has to find them in a global,
// and a test changes a part's transposition by writing here.
int gTranspositions[2] = {0, 0};

// Each char is widened by itself, so this is right only for a path in plain ASCII.
std::wstring ShippedPath() {
    const std::string narrow = MERROWDALE_PREDEFINED_INK;
    return std::wstring(narrow.begin(), narrow.end());
}

// Two one-staff parts of three bars (header and two music bars), the shipped
// templates read; part 0's first music bar is current.
class SymbolInk : public testing::Test {
protected:
    // Indexed by part, then bar, with the header bar at 0. The bars belong to the chains in
    // NoteTracks, so these pointers are dead once a part's bars are released.
    InkBar* bars[2][3] = {};

    void SetUp() override {
        ASSERT_TRUE(CreateInkStoreMutex());
        SetInkStoreHooks({});
        SignatureHooks hooks;
        hooks.transposeKeySignature = TransposeKeySignature;
        hooks.partTransposition = [](int32_t part) { return gTranspositions[part]; };
        SetSignatureHooks(hooks);
        gTranspositions[0] = gTranspositions[1] = 0;
        // The tracks are zeroed before the bars are inserted, because InsertBar builds each part's
        // chain in them and must not find one from an earlier test.
        std::memset(NoteTracks, 0, sizeof(NoteTracks[0]) * 2);
        TrackCount = 2;
        for (int p = 0; p < 2; p++)
            for (int b = 0; b < 3; b++) bars[p][b] = InsertBar(nullptr, false, p, false, false);
        CurrentInkPart = 0;
        // This can only come after the bars exist. Cycling and editing a selected symbol take the
        // current part and bar from this shared state.
        NoteTracks[0].currentBar = bars[0][1];
        ForgetCustomTimeSignature();
        RememberedSymbolVariant = {};
        // Without the templates hardly a test could place ink, so a failed read stops each test
        // here.
        ASSERT_TRUE(ReadPredefinedInkFrom(ShippedPath().c_str()));
    }
    void TearDown() override {
        FreePredefinedInk();
        // Both parts are released before the track count drops to zero and the shared pointers are
        // reset, so no global goes on pointing at a freed bar.
        for (int p = 0; p < 2; p++) ReleaseInkPartBars(NoteTracks[p]);
        TrackCount = 0;
        CurrentInkPart = -1;
        EpisodeBar = nullptr;
        SetSignatureHooks({});
    }

    // The stroke must have a link; tests assert that, or rely on a symbol they have just placed.
    static const uint8_t* Record(const InkStroke* s) { return static_cast<const uint8_t*>(s->link->payload); }
    static int32_t StrokeCount(const InkBar* bar) {
        int32_t n = 0;
        for (const InkStroke* s = bar->firstStroke; s; s = s->next) n++;
        return n;
    }
    static InkStroke* Key(InkBar* bar, int32_t kind, int32_t count, int32_t staff, int32_t x, int32_t part) {
        uint8_t key[kKeySignatureRecordBytes] = {};
        SetRecordWord(key, kQHWKeyKind, kind);
        key[kQHWKeyCount] = uint8_t(count);
        // New ink goes to the end of the bar, so the last stroke is the key just written. A
        // negative result means nothing was added, and the last stroke would then be some older
        // ink; hence the null. Clef type 1 is passed, which puts the accidentals where the treble
        // clef has them.
        return AddKeySignatureInk(bar, key, 1, part, staff, x) >= 0 ? bar->lastStroke : nullptr;
    }
    // The kind stays 0, so the signature is written in digits. As with keys, null tells that no
    // stroke was added.
    static InkStroke* Time(InkBar* bar, int32_t numerator, int32_t denominator, int32_t x, int32_t part) {
        uint8_t time[kTimeSignatureRecordBytes] = {};
        SetRecordShort(time, kQHWTimeNumerator, numerator);
        SetRecordShort(time, kQHWTimeDenominator, denominator);
        return AddTimeSignatureInk(bar, time, part, 0, x) >= 0 ? bar->lastStroke : nullptr;
    }
    // Only the type is set, so the clef comes without an octave shift.
    static InkStroke* Clef(InkBar* bar, int32_t type, int32_t x) {
        uint8_t clef[kClefRecordBytes] = {};
        SetRecordWord(clef, kQHWClefType, type);
        return AddClefInk(bar, clef, 0, 0, x) >= 0 ? bar->lastStroke : nullptr;
    }
    // The boxes of a stroke's pen-down runs, in order.
    static std::vector<InkBox> Runs(const InkStroke& s) {
        std::vector<InkBox> runs;
        bool open = false;
        for (uint32_t i = 0; i < s.pointCount; i++) {
            const InkPoint& p = s.points[i];
            if (p.x == kPenLiftX) {
                open = false;
                continue;
            }
            // The first point after a lift, or at the start, opens a box of no size that the
            // following points widen. Several lifts in a row leave no empty box behind.
            if (!open) runs.push_back({p.x, p.y, p.x, p.y});
            open = true;
            InkBox& b = runs.back();
            b.left = std::min(b.left, p.x);
            b.top = std::min(b.top, p.y);
            b.right = std::max(b.right, p.x);
            b.bottom = std::max(b.bottom, p.y);
        }
        return runs;
    }
};

TEST_F(SymbolInk, EveryCodePlacesInkAndAMissingFileNone) {
    for (int32_t code = 1; code <= kLastSymbolCode; code++) {
        SCOPED_TRACE(code);
        const int32_t before = StrokeCount(bars[0][2]);
        EXPECT_NE(kNoTemplate, PlacePredefinedInkTemplate(bars[0][2], code, 0, 0, 100, 0, true, false));
        // However many pen runs a template has, it arrives as a single stroke with lifts inside,
        // so the count grows by exactly one.
        ASSERT_EQ(before + 1, StrokeCount(bars[0][2]));
        InkBox box;
        EXPECT_GT(GetPredefinedTemplateBounds(code, &box), 1) << "the placed ink has a size of its own";
        // Placed ink is committed at once; it is not left as a stroke still being written.
        EXPECT_EQ(bars[0][2]->lastStroke, bars[0][2]->committedStroke);
    }
    // The single barline stands from the top line to the bottom line at x.
    PlacePredefinedInkTemplate(bars[0][1], kSingleBarlineCode, 0, 0, 300, 0, true, false);
    const InkBox line =
        GetStrokeBounds(bars[0][1]->lastStroke->points, bars[0][1]->lastStroke->pointCount, 0, 0, 0);
    EXPECT_EQ(300, line.left);
    EXPECT_EQ(PartStaffTop(0, 0), line.top);
    EXPECT_EQ(PartStaffBottom(0, 0), line.bottom);

    // A failed read also drops the templates that were there before. The calls that follow rely on
    // this: with the shipped ink still loaded they would place something.
    EXPECT_FALSE(ReadPredefinedInkFrom(L"Z:\\no such folder\\Predefined.svp"));
    uint8_t plain[kBarlineRecordBytes] = {};
    EXPECT_EQ(kNoTemplate, PlacePredefinedInkTemplate(bars[0][2], kGClefCode, 0, 0, 0, 0, true, false));
    EXPECT_EQ(-1, PlaceLinkedInkTemplate(bars[0][2], plain, 0, 1, 0));
    // The loop above put one stroke for each code into this bar, and the barline went into another
    // one, so any surplus would come from the two refused calls.
    EXPECT_EQ(kLastSymbolCode, StrokeCount(bars[0][2])) << "no ink and no link without templates";
}

TEST_F(SymbolInk, AKeyOfNoAccidentalsIsOneNaturalFlaggedAndCarriesItsRecord) {
    InkStroke* none = Key(bars[0][1], 0, 0, 0, 50, 0);
    ASSERT_NE(nullptr, none);
    // The ink shows a natural although the record says no accidentals. The flag marks the natural
    // as standing for an empty key.
    EXPECT_TRUE(none->flags & kStrokeNaturalKey);
    EXPECT_EQ(2u, Runs(*none).size()) << "one natural: its two pen runs";
    ASSERT_NE(nullptr, none->link);
    EXPECT_EQ(kKeySignatureLink, none->link->kind);
    EXPECT_EQ(1, none->link->header);
    // The helper left the confidence at 0, so the 100 was filled in when the ink was added.
    EXPECT_EQ(100, RecordWord(Record(none), kQHWKeyConfidence));
    // The link's box is taken from the finished ink, so both left edges agree exactly.
    EXPECT_EQ(GetStrokeBounds(none->points, none->pointCount, 0, 0, 0).left, LinkBox(*none->link).left);

    // Three sharps: twelve runs, each sharp 1.165 spaces right of the one before.
    InkStroke* sharps = Key(bars[0][1], 1, 3, 0, 200, 0);
    ASSERT_NE(nullptr, sharps);
    EXPECT_FALSE(sharps->flags & kStrokeNaturalKey);
    const std::vector<InkBox> runs = Runs(*sharps);
    // Four runs make a sharp, so run 0 opens the first and run 4 the second. The count is asserted
    // before the runs are indexed.
    ASSERT_EQ(12u, runs.size());
    EXPECT_NEAR(1.165 * kInkStaffSpace, runs[4].left - runs[0].left, 1.0);
    // The treble clef's first sharp is F on the top line, the second C a space
    // and a half lower.
    const int32_t top = PartStaffTop(0, 0);
    // The middle of a run is compared with the line, with half a space to spare, as a single
    // stroke of the sharp need not be centred on its pitch.
    EXPECT_NEAR(top, (runs[0].top + runs[0].bottom) / 2, kInkStaffSpace / 2);
    EXPECT_NEAR(top + 1.5 * kInkStaffSpace, (runs[4].top + runs[4].bottom) / 2, kInkStaffSpace / 2);
}

TEST_F(SymbolInk, NumericTimeSignaturesCentreTheNarrowerNumber) {
    const struct {
        int32_t numerator, denominator;
        // Pen runs of the numerator alone, which tell where the denominator begins. For 12 it is
        // three: the digit 1 has a lift between its two strokes, and the 2 adds one run.
        size_t numeratorRuns;
    } cases[] = {
        {3,  4,  1},
        {12, 8,  3},
        {6,  16, 1}
    };
    const int32_t middle = PartStaffMiddle(0, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.numerator << "/" << c.denominator);
        InkStroke* time = Time(bars[0][1], c.numerator, c.denominator, 100, 0);
        ASSERT_NE(nullptr, time);
        const std::vector<InkBox> runs = Runs(*time);
        // At least one run must be left for the denominator, since the next line takes its first
        // box from there.
        ASSERT_GT(runs.size(), c.numeratorRuns);
        InkBox upper = runs[0], lower = runs[c.numeratorRuns];
        for (size_t i = 0; i < runs.size(); i++) {
            // A reference, so the changes below widen the upper or the lower box itself.
            InkBox& into = i < c.numeratorRuns ? upper : lower;
            into.left = std::min(into.left, runs[i].left);
            into.right = std::max(into.right, runs[i].right);
            into.top = std::min(into.top, runs[i].top);
            into.bottom = std::max(into.bottom, runs[i].bottom);
        }
        // In 12/8 and 6/16 one number has two digits and the other one. Centred numbers share
        // their middle, while numbers set flush left would differ by about half a digit.
        EXPECT_NEAR((upper.left + upper.right) / 2, (lower.left + lower.right) / 2, kInkStaffSpace / 3);
        EXPECT_LE(upper.bottom, middle + 2) << "the numerator fills the upper half";
        EXPECT_GE(lower.top, middle - 2) << "the denominator the lower";
        EXPECT_GE(upper.top, PartStaffTop(0, 0) - 2);
        EXPECT_LE(lower.bottom, PartStaffBottom(0, 0) + 2);
        EXPECT_EQ(kTimeSignatureLink, time->link->kind);
    }
    EXPECT_EQ(nullptr, Time(bars[0][1], 1000, 4, 100, 0)) << "numbers past 999 write nothing";
}

TEST_F(SymbolInk, ClefsCycleInTheirOwnBarOnly) {
    InkStroke* clef = Clef(bars[0][1], 1, 20);
    ASSERT_NE(nullptr, clef);
    InkStroke* other = Clef(bars[1][1], 1, 20);
    ASSERT_NE(nullptr, other);
    // Cycling finds its symbol through this flag, so it is set on one stroke only.
    clef->flags |= kStrokeSelected;
    CycleSelectedSymbol(1, true);
    // Cycling writes a new stroke and removes the old one, so the earlier pointer must not be used
    // again. The symbol is looked up by kind, staff and ordinal, with -1 where the bar holds just
    // one.
    InkStroke* now = FindLinkedStrokeByOrdinal(bars[0][1], kClefLink, 0, -1);
    ASSERT_NE(nullptr, now);
    EXPECT_EQ(1, RecordWord(Record(now), kQHWClefOctave)) << "the treble clef's octave-below form";
    EXPECT_TRUE(now->flags & kStrokeSelected);
    EXPECT_EQ(1, StrokeCount(bars[0][1])) << "the old clef left the bar";
    // The same pointer as before, so the other part's clef was neither changed nor rewritten. Time
    // signatures and barlines behave differently: they change through the whole column.
    EXPECT_EQ(other, FindLinkedStrokeByOrdinal(bars[1][1], kClefLink, 0, -1))
        << "the other part keeps its clef";
    EXPECT_EQ(0, RecordWord(Record(other), kQHWClefOctave));
}

TEST_F(SymbolInk, TheSecondTimeSignatureOfABarChangesTheSecondInEveryPart) {
    for (int p = 0; p < 2; p++) {
        ASSERT_NE(nullptr, Time(bars[p][1], 3, 4, 40, p));
        ASSERT_NE(nullptr, Time(bars[p][1], 3, 4, 300, p));
    }
    InkStroke* second = FindLinkedStrokeByOrdinal(bars[0][1], kTimeSignatureLink, 0, 1);
    ASSERT_NE(nullptr, second);
    // Ordinals count from 0 among the symbols of the same kind in the bar. This number, not the x
    // position, picks the matching signature in the other part.
    EXPECT_EQ(1, GetSymbolOrdinalInBar(bars[0][1], second));
    second->flags |= kStrokeSelected;
    CycleSelectedSymbol(1, true);  // 3/4 is variant 3: 4/4
    for (int p = 0; p < 2; p++) {
        SCOPED_TRACE(p);
        InkStroke* first = FindLinkedStrokeByOrdinal(bars[p][1], kTimeSignatureLink, 0, 0);
        InkStroke* changed = FindLinkedStrokeByOrdinal(bars[p][1], kTimeSignatureLink, 0, 1);
        ASSERT_NE(nullptr, first);
        ASSERT_NE(nullptr, changed);
        // The first signature guards against a search that simply takes the first match in each
        // bar.
        EXPECT_EQ(3, RecordShort(Record(first), kQHWTimeNumerator));
        EXPECT_EQ(4, RecordShort(Record(changed), kQHWTimeNumerator));
        EXPECT_EQ(2, StrokeCount(bars[p][1]));
    }
}

TEST_F(SymbolInk, BarlinesCycleAcrossTheColumnAndStopBeforeTheGapBar) {
    uint8_t plain[kBarlineRecordBytes] = {};
    // A zeroed record is the plain barline, variant 0.
    for (int p = 0; p < 2; p++) ASSERT_GE(PlaceLinkedInkTemplate(bars[p][1], plain, p, 1, 450), 0);
    FindBarlineStroke(bars[0][1])->flags |= kStrokeSelected;
    CycleSelectedSymbol(-1, true);  // from 0 down: variant 6, the second ending
    for (int p = 0; p < 2; p++) {
        InkStroke* barline = FindBarlineStroke(bars[p][1]);
        ASSERT_NE(nullptr, barline);
        // One step down from 0 has to land on 6. Variant 7, the gap bar, is readable but lies
        // outside the cycle.
        EXPECT_EQ(6, GetSymbolVariant(barline->link)) << p;
        EXPECT_EQ(1, StrokeCount(bars[p][1]));
    }
}

TEST_F(SymbolInk, AKeyCopiedToATransposingPartIsRespelt) {
    // A part in B flat sounds two semitones lower than written, so its key must be written two
    // semitones higher: C major becomes D major with two sharps.
    gTranspositions[1] = -2;                           // a part in B flat
    InkStroke* key = Key(bars[0][1], 0, 0, 0, 60, 0);  // C major
    ASSERT_NE(nullptr, key);
    // The result is the flag of what was copied; 4 is also what a key signature gives as its dirty
    // flag.
    EXPECT_EQ(4, CopySymbolToOtherParts(bars[0][1], key, false));
    InkStroke* copied = FindLinkedStrokeByOrdinal(bars[1][1], kKeySignatureLink, 0, -1);
    ASSERT_NE(nullptr, copied);
    EXPECT_EQ(1, RecordWord(Record(copied), kQHWKeyKind)) << "written in D major";
    EXPECT_EQ(2, Record(copied)[kQHWKeyCount]);
    EXPECT_TRUE(bars[1][1]->flags & kBarNeedsRecognition);

    // The symbol to look for is described by the stroke itself, so it has to be still in place
    // when its copies are deleted.
    DeleteSymbolInOtherParts(bars[0][1], key);
    EXPECT_EQ(nullptr, FindLinkedStrokeByOrdinal(bars[1][1], kKeySignatureLink, 0, -1));
    EXPECT_EQ(key, FindLinkedStrokeByOrdinal(bars[0][1], kKeySignatureLink, 0, -1)) << "its own stays";
}

TEST_F(SymbolInk, RecognitionSnapsClefsToTheTypeTheirPlaceGives) {
    const struct {
        // The type that decides where the ink stands, the wrong type then written into the record,
        // and the type expected after snapping. The last equals the first each time: the place
        // wins over what was read.
        int32_t placed, read, snapped;
    } cases[] = {
        {0, 1, 0},
        {1, 0, 1},
        {2, 4, 2},
        {3, 2, 3},
        {4, 5, 4},
        {5, 4, 5},
        {6, 7, 6},
        {7, 6, 7},
    };
    // Snapping takes no argument; it works on the bar this global points to.
    EpisodeBar = bars[0][2];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.placed);
        InkStroke* clef = Clef(bars[0][2], c.placed, 20);
        ASSERT_NE(nullptr, clef);
        // Only the record is altered, the ink stays where it is. That gives the state of a clef at
        // the right place but read as a neighbouring type.
        SetRecordWord(static_cast<uint8_t*>(clef->link->payload), kQHWClefType, c.read);
        SnapClefTypesInBar();
        EXPECT_EQ(c.snapped, RecordWord(Record(clef), kQHWClefType));
        // The call takes the address of a stroke pointer, so it gets a copy. Removing the clef
        // leaves the bar empty for the next row, whose snap then sees just one clef.
        InkStroke* gone = clef;
        RemoveStrokeFromBar(bars[0][2], &gone, false, false, true);
    }
}

TEST_F(SymbolInk, RecognitionGetsTheEpisodesLinkedSymbolsAsPageSymbols) {
    EpisodeBar = bars[0][2];
    Clef(bars[0][2], 1, 20);
    ASSERT_NE(nullptr, Time(bars[0][2], 3, 4, 100, 0));
    uint8_t plain[kBarlineRecordBytes] = {};
    ASSERT_GE(PlaceLinkedInkTemplate(bars[0][2], plain, 0, 1, 450), 0);
    // One stave at the part's staff, in the bar's own ink units as the
    // episode's staves are.
    StaveRecord stave{};
    stave.left = 0;
    stave.right = 3000;
    stave.top = int16_t(PartStaffTop(0, 0));
    stave.bottom = int16_t(PartStaffBottom(0, 0));
    stave.lineCount = 5;
    stave.staffInSystem = 1;
    // The call is given no capacity, so the array must be large enough beforehand; four symbols at
    // most are expected here.
    std::vector<SymbolRecord> symbols(1024);
    const struct {
        const char* name;
        bool barlinesOnly, skipClefs;
        // One clef, two digits and one barline make 4. Without the clef 3 are left, and barlines
        // alone give 1.
        int32_t count;
    } cases[] = {
        {"everything: clef, two digits, barline",  false, false, 4},
        {"the clefs carried by the element lists", false, true,  3},
        {"barlines only",                          true,  false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The count is both where writing starts and the result, so it goes back to 0 for each
        // case.
        int32_t count = 0;
        PutBarSymbolsForRecognition(&stave, 1, symbols.data(), &count, 0, 0, c.barlinesOnly, c.skipClefs);
        ASSERT_EQ(c.count, count);
        // The barline was placed last and comes last in all three cases, so the final record can
        // be checked without a search.
        const SymbolRecord& barline = symbols[size_t(count - 1)];
        const InkStroke* stroke = FindBarlineStroke(bars[0][2]);
        ASSERT_NE(nullptr, stroke);
        EXPECT_EQ(LinkBox(*stroke->link).left, barline.left) << "where the bar line is written in the bar";
    }
    int32_t count = 0;
    PutBarSymbolsForRecognition(&stave, 1, symbols.data(), &count, 1, 0, false, false);
    EXPECT_EQ(0, count) << "nothing on the lower staff";
}

TEST_F(SymbolInk, TextSymbolsLinkTheirWords) {
    ASSERT_NE(kNoTemplate, PlacePredefinedInkTemplate(bars[0][1], kCodaCode + 5, 0, 0, 40, 0, true, false));
    InkStroke* trill = bars[0][1]->lastStroke;
    LinkTextSymbolStroke(trill, kCodaCode + 5);
    ASSERT_NE(nullptr, trill->link);
    EXPECT_EQ(11, trill->link->kind);
    // The link holds a word, not a code, so this confirms that the word leads back to the code it
    // was made from.
    EXPECT_EQ(kCodaCode + 5, GetLinkSymbolCode(trill->link));
    EXPECT_TRUE(trill->flags & kStrokeItemsGiven);
    EXPECT_EQ(GetStrokeBounds(trill->points, trill->pointCount, 0, 0, 0).right, LinkBox(*trill->link).right);

    InkStroke* key = Key(bars[0][1], 1, 1, 0, 200, 0);
    // The key already has a link, so linking it as a coda must do nothing; replacing the link
    // would lose the key's record.
    LinkTextSymbolStroke(key, kCodaCode);
    EXPECT_EQ(kKeySignatureLink, key->link->kind) << "a stroke linked to another symbol keeps its link";
}

// Left edges of the bar's links of a kind, in stroke order.
std::vector<int32_t> LinkLefts(InkBar* bar, int32_t kind) {
    std::vector<int32_t> lefts;
    for (InkStroke* s = bar->firstStroke; s; s = s->next)
        if (s->link && s->link->kind == kind) lefts.push_back(LinkBox(*s->link).left);
    return lefts;
}

TEST_F(SymbolInk, AHeaderLaysOutClefKeyTimeAndTheDashedLineInOrder) {
    PartHeaderRecord header;
    // Type 7 is the bass clef and kind 2 with 3 means three flats. What is not set keeps the
    // record's own defaults.
    header.clefType[0] = 7;
    header.keyKind = 2;
    header.keyCount = 3;
    header.numerator = 3;
    // Inserting bars may leave flags behind. They are cleared so that the recognition flag checked
    // below can only come from writing the header.
    for (auto& part : bars)
        for (InkBar* b : part) b->flags = 0;
    WritePartHeaderInk(0, &header, true, 0, 0, false);
    InkBar* bar = bars[0][0];
    // The later bars are read with the header's clef, key and time: it is read again.
    EXPECT_TRUE(bar->flags & kBarNeedsRecognition);
    EXPECT_FALSE(bars[0][1]->flags & kBarNeedsRecognition);
    const std::vector<int32_t> clef = LinkLefts(bar, kClefLink), key = LinkLefts(bar, kKeySignatureLink),
                               time = LinkLefts(bar, kTimeSignatureLink), line = LinkLefts(bar, kBarlineLink);
    ASSERT_EQ(1u, clef.size());
    ASSERT_EQ(1u, key.size());
    ASSERT_EQ(1u, time.size());
    ASSERT_EQ(1u, line.size());
    EXPECT_NEAR(0.75 * kInkStaffSpace, clef[0], 1);
    EXPECT_LT(clef[0], key[0]);
    EXPECT_LT(key[0], time[0]);
    EXPECT_LT(time[0], line[0]);
    InkStroke* closing = FindBarlineStroke(bar);
    EXPECT_EQ(kDashedBarlineStyle, RecordWord(Record(closing), kQHWBarlineStyle));
    // The dashed line is the normal end of a header, so it does not count as a symbol somebody
    // chose.
    EXPECT_FALSE(IsNonDefaultSymbol(*closing, false));
    EXPECT_EQ(nullptr, FindBarlineStroke(bars[0][1])) << "alone: later bars are left as they are";
    // The other part copies the header's key and time signature.
    WritePartHeaderInk(1, &header, false, 0, 0, false);
    EXPECT_TRUE(bars[1][0]->flags & kBarNeedsRecognition);
    // Equal left edges mean that key and time signature line up in both parts, not merely that
    // they are there.
    EXPECT_EQ(key, LinkLefts(bars[1][0], kKeySignatureLink));
    EXPECT_EQ(time, LinkLefts(bars[1][0], kTimeSignatureLink));
}

TEST_F(SymbolInk, AnOpeningBarKeepsItsLaterClefAsTheHeader) {
    // A bass clef written over a treble clef, a key, then a note stroke.
    Clef(bars[0][1], 1, 10);
    Clef(bars[0][1], 7, 12);
    Key(bars[0][1], 1, 2, 0, 120, 0);
    // A stroke of two points without a link stands for the note. It marks the end of the opening
    // signatures, so what follows it is music.
    ASSERT_TRUE(AppendStroke(2, bars[0][1], true));
    bars[0][1]->lastStroke->points[0] = {300, 300};
    bars[0][1]->lastStroke->points[1] = {310, 330};
    // The points are filled in by hand, so the stroke has to be marked as committed by hand too;
    // placed symbols get this by themselves.
    bars[0][1]->committedStroke = bars[0][1]->lastStroke;
    ConvertOldOpeningBar(bars[0][0], bars[0][1], 0);
    InkStroke* clef = FindLinkedStrokeByOrdinal(bars[0][0], kClefLink, 0, -1);
    ASSERT_NE(nullptr, clef);
    EXPECT_EQ(7, RecordWord(Record(clef), kQHWClefType)) << "the later clef wins";
    InkStroke* key = FindLinkedStrokeByOrdinal(bars[0][0], kKeySignatureLink, 0, -1);
    ASSERT_NE(nullptr, key);
    EXPECT_EQ(2, Record(key)[kQHWKeyCount]);
    EXPECT_NE(nullptr, FindBarlineStroke(bars[0][0]));
    // The first bar keeps the earlier clef and the note.
    EXPECT_EQ(2, StrokeCount(bars[0][1]));
    EXPECT_EQ(nullptr, FindLinkedStrokeByOrdinal(bars[0][1], kKeySignatureLink, 0, -1));
    EXPECT_EQ(300, bars[0][1]->lastStroke->points[0].x) << "ink left of it stays: nothing moves";
}

TEST_F(SymbolInk, AVersion64FileGetsItsOpeningBarAsTheHeader) {
    // The bars as a file of version 64 stored them: no header bar, the
    // opening signatures in the first bar.
    Clef(bars[1][1], 7, 10);
    Time(bars[1][1], 6, 8, 80, 1);
    ASSERT_TRUE(AppendStroke(2, bars[1][1], true));
    bars[1][1]->lastStroke->points[0] = {300, 300};
    bars[1][1]->lastStroke->points[1] = {310, 330};
    bars[1][1]->committedStroke = bars[1][1]->lastStroke;
    // The time signature is the stroke just before the note, hence the step back from the last
    // stroke. Its right edge is taken now, while the ink still stands where it was written.
    const int32_t timeRight = GetStrokeBounds(bars[1][1]->lastStroke->previous->points,
                                              bars[1][1]->lastStroke->previous->pointCount, 0, 0, 0)
                                  .right;
    ByteWriter out;
    // The block is written from part 1 and read into part 0, so the bar used as the source stays
    // untouched by the reading.
    WritePartBarBlock(out, bars[1][1], 64);
    // Part 0 must be empty before the read. From here on its entries in the bars array are no
    // longer valid, and the test goes through firstBar instead.
    ReleaseInkPartBars(NoteTracks[0]);
    NoteTracks[0].voiceCount = 1;
    ByteReader in{out.bytes.data(), out.bytes.data() + out.bytes.size()};
    ASSERT_NE(nullptr, ReadPartBars(in, 64, 0, nullptr));
    InkBar* header = NoteTracks[0].firstBar;
    ASSERT_NE(nullptr, header);
    ASSERT_NE(nullptr, header->next);
    // The old format has no header bar, so the reader puts an empty one in front for the
    // conversion to fill.
    EXPECT_EQ(nullptr, header->firstStroke) << "an empty leading bar";
    ConvertOldOpeningBar(header, header->next, 0);
    InkStroke* time = FindLinkedStrokeByOrdinal(header, kTimeSignatureLink, 0, -1);
    ASSERT_NE(nullptr, time);
    EXPECT_EQ(6, RecordShort(Record(time), kQHWTimeNumerator));
    EXPECT_EQ(7, RecordWord(Record(FindLinkedStrokeByOrdinal(header, kClefLink, 0, -1)), kQHWClefType));
    EXPECT_EQ(nullptr, FindLinkedStrokeByOrdinal(header->next, kClefLink, -1, -1));
    EXPECT_TRUE(header->flags & kBarNeedsRecognition);
    // The note moved left by the gap the signatures leave.
    ASSERT_NE(nullptr, header->next->firstStroke);
    // The sum comes down to timeRight: the note lands where the time signature's ink ended. Had
    // that been 180, the gap would be 120 and the note would move from 300 to 180.
    EXPECT_EQ(300 - (300 - timeRight), header->next->firstStroke->points[0].x);
}

// The prompt's answers in turn, and what it was asked.
std::vector<const wchar_t*> gAnswers;
// The hooks capture nothing, so they share these globals with the test: each default answer
// offered, and the number of errors shown.
std::vector<std::wstring> gDefaults;
int gErrors = 0;

TEST_F(SymbolInk, RetypedTimeSignaturesAreAskedAgainUntilSupported) {
    TimeSignaturePromptHooks hooks;
    hooks.prompt = [](const wchar_t*, const wchar_t* answer) -> const wchar_t* {
        gDefaults.push_back(answer);
        // No answers left means null, which the editor takes as a cancelled prompt. It also keeps
        // the asking from going on for ever.
        if (gAnswers.empty()) return nullptr;
        const wchar_t* next = gAnswers.front();
        gAnswers.erase(gAnswers.begin());
        return next;
    };
    hooks.showError = [](const wchar_t*) { gErrors++; };
    SetTimeSignaturePromptHooks(hooks);
    gAnswers = {L"7 3", L"33 4", L"6 8 x"};
    gDefaults.clear();
    gErrors = 0;
    for (int p = 0; p < 2; p++) ASSERT_NE(nullptr, Time(bars[p][1], 3, 4, 40, p));
    InkStroke* time = FindLinkedStrokeByOrdinal(bars[0][1], kTimeSignatureLink, 0, -1);
    time->flags |= kStrokeSelected;
    // With no stroke given, the selected time signature of the current bar is edited.
    EXPECT_TRUE(EditTimeSignature(nullptr));
    EXPECT_EQ(2, gErrors) << "7 3 and 33 4 refused";
    ASSERT_EQ(3u, gDefaults.size()) << "asked again after each refusal";
    // The first default comes from the signature's own record, written as two numbers with a
    // space, the form the parser accepts.
    EXPECT_EQ(L"3 4", gDefaults[0]);
    for (int p = 0; p < 2; p++) {
        SCOPED_TRACE(p);
        InkStroke* now = FindLinkedStrokeByOrdinal(bars[p][1], kTimeSignatureLink, 0, -1);
        ASSERT_NE(nullptr, now);
        // The selection is in part 0 only, yet both parts must read 6/8, with the old signature
        // replaced and not joined by a second one.
        EXPECT_EQ(6, RecordShort(Record(now), kQHWTimeNumerator));
        EXPECT_EQ(8, RecordShort(Record(now), kQHWTimeDenominator));
        EXPECT_EQ(1, StrokeCount(bars[p][1]));
    }
    // Cancelled: nothing changes; not a time signature: nothing is asked.
    gAnswers.clear();
    gDefaults.clear();
    // Here the stroke is handed over directly. Cancelling still returns true, since the stroke was
    // a time signature and the prompt was shown; false is kept for a stroke of another kind.
    EXPECT_TRUE(EditTimeSignature(FindLinkedStrokeByOrdinal(bars[0][1], kTimeSignatureLink, 0, -1)));
    EXPECT_EQ(L"6 8", gDefaults.at(0));
    EXPECT_EQ(6, RecordShort(Record(FindLinkedStrokeByOrdinal(bars[1][1], kTimeSignatureLink, 0, -1)),
                             kQHWTimeNumerator));
    EXPECT_FALSE(EditTimeSignature(Clef(bars[0][1], 1, 300)));
    EXPECT_FALSE(TimeSignaturePromptOpen());
    // The hooks write to this test's globals, so they are taken out again before another test
    // runs.
    SetTimeSignaturePromptHooks({});
}

}  // namespace symbolink_test
