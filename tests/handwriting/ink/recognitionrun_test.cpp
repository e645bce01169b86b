// One library run over the episode bar against the canned library, which
// records every byte it is handed: the set-up block's flag word and header,
// the stroke rasters and their order, the elements already known, the
// library's failures, the result made into items, and the library's
// questions about candidates.
#include "handwriting/ink/recognitionrun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/ink/adaptationprofile.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/itemlinks.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/ink/strokeitems.h"
#include "platform/qhw/qhw.h"
#include "platform/qhw/qhwrecords.h"

namespace recognitionrun_test {

// Texts of the message boxes raised since the last clear. SetUp clears it for each test and the
// failure test clears it for each case, so back() is a box of the run just made.
std::vector<std::wstring> gBoxes;
// Stands in for the real dialog through SetMessageBoxHandler, so a failing run doesn't wait for a
// click. The text is copied into a wstring because the caller's buffer need not outlive the call;
// IDOK is the answer the run gets.
int RecordBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
    gBoxes.push_back(text);
    return IDOK;
}

// Counts the set bits over whole bytes, padding at the row ends included. Comparing the result
// with a stroke's inkAmount therefore also notices stray bits outside the raster's width.
int Popcount(const std::vector<uint8_t>& bits) {
    int n = 0;
    for (uint8_t b : bits) n += __builtin_popcount(b);
    return n;
}

// A record of `bytes` whose stroke-id list at `at` names the strokes.
void PutIds(uint8_t* record, int at, std::initializer_list<int32_t> ids) {
    // The list is cleared before the ids go in, so the slots after the last id name no stroke
    // instead of keeping what the record held; in records read back below, an unused slot holds
    // -1.
    ClearQHWStrokeIds(record, at);
    int i = 0;
    // Each id takes four bytes: with ids 5 and 9 at offset 0, 5 lands on byte 0 and 9 on byte 4.
    // The caller keeps the number of ids within the list's room.
    for (int32_t id : ids) PutQHWInt32(record, at + 4 * i++, id);
}

// Stores the edges in the order left, top, right, bottom. Which coordinates they are in is up to
// the caller: records hung on a stroke as a link use the bar's, results served as the library's
// use the episode's, with the origin already subtracted.
void PutBox(uint8_t* record, int at, int32_t l, int32_t t, int32_t r, int32_t b) {
    const int32_t box[4] = {l, t, r, b};
    PutQHWBox(record, at, box);
}

// Gives each test one part with one bar, which is also the episode bar, and a canned library in
// place of the real one. Tests write strokes with Stroke, hang items or links on them, set what
// the library answers with Serve, run QHWInteractive_QHW and then look at the store or at the
// library's log.
class RecognitionRun : public testing::Test {
protected:
    InkBar* bar = nullptr;
    MessageBoxHandler previousBox_ = nullptr;

    void SetUp() override {
        // A fatal failure here makes the test framework skip the test body but still call
        // TearDown, which then meets a null bar.
        ASSERT_TRUE(StartRecognition(false));
        SetInkStoreHooks({});
        SetRecognitionRunHooks({});
        // Only entry 0 is wiped, since TrackCount makes it the one part in use. The wipe has to
        // come before InsertBar, or it would drop the pointers to the bar just inserted.
        std::memset(NoteTracks, 0, sizeof(NoteTracks[0]));
        TrackCount = 1;
        bar = InsertBar(nullptr, false, 0, false, false);
        NoteTracks[0].currentBar = bar;
        CurrentInkPart = 0;
        EpisodeBar = bar;
        EpisodeOptionWord = 0;
        // The pen counts as seen, which is the ordinary state: with 0 here the set-up flag word
        // would gain 0x80000, as the flag word test shows.
        PenUsed = 1;
        PenWidthSetting = kDefaultPenWidth;
        gBoxes.clear();
        previousBox_ = SetMessageBoxHandler(RecordBox);
        ForgetProfile();
        SetQHWCannedResults(QHWCannedResults{});
    }
    void TearDown() override {
        // A successful run leaves the library open, so it is closed first, while the canned
        // results it runs on are still in place.
        EndQHWLibraryRun();
        FreeElementLists();
        FreeEpisodeRasters();
        ClearQHWCannedResults();
        ForgetProfile();
        SetMessageBoxHandler(previousBox_);
        // The episode pointer goes before the bar is released, so that it never points at freed
        // memory.
        EpisodeBar = nullptr;
        ReleaseInkPartBars(NoteTracks[0]);
        TrackCount = 0;
        CurrentInkPart = -1;
        PenUsed = 0;
    }
    // The profile in memory only: the user's files are not touched.
    static void ForgetProfile() {
        FreeActiveProfile();
        AdaptationCount = 0;
        // Cleared along with the profile, so that no pointer to an earlier test's bar is carried
        // into the next one.
        PendingProfileBar = nullptr;
    }
    // A committed stroke through the points.
    InkStroke* Stroke(std::initializer_list<InkPoint> points, uint16_t flags = 0, uint8_t kind = 0) {
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
        // returns void and this one returns the stroke.
        EXPECT_TRUE(AppendStroke(uint32_t(points.size()), bar, true));
        InkStroke* s = bar->lastStroke;
        int i = 0;
        for (const InkPoint& p : points) s->points[i++] = p;
        s->flags = flags;
        s->kind = kind;
        // Erasers have a width of their own. The width matters because the raster, and so the ink
        // amount, is drawn from it.
        s->penWidth = (flags & kStrokeEraser) ? kEraserPenWidth : kDefaultPenWidth;
        bar->committedStroke = s;
        return s;
    }
    // A stroke read and confirmed before: its items go back as known elements.
    InkStroke* Confirmed(std::initializer_list<InkPoint> points) {
        return Stroke(points, kStrokeRecognised | kStrokeGroupConfirmed);
    }
    // Builds an item by hand as if an earlier run had read the stroke. It covers the stroke's own
    // box, and calloc leaves the fields not set here, such as packedPair and packedPosition, at
    // zero. The link is the id of the item it belongs to, for instance a head's stem. The stroke
    // must still have a free item slot, since the item is appended unchecked.
    static StrokeItem* Item(InkStroke* s, int32_t type, int32_t id, int32_t link = 0) {
        auto* item = static_cast<StrokeItem*>(std::calloc(1, sizeof(StrokeItem)));
        item->type = type;
        item->id = id;
        item->linkId = link;
        const InkBox box = StrokeBox(*s);
        item->left = box.left;
        item->top = box.top;
        item->right = box.right;
        item->bottom = box.bottom;
        // Some ink is claimed by default; a stem item that only carries a stemless chord is set to
        // 0 by the tests that need one.
        item->coverage = 10;
        // A type whose payload size is 0 keeps a null payload, so callers only write payload bytes
        // for types that have one.
        if (const int32_t bytes = ItemPayloadSize(type)) item->payload = std::calloc(1, size_t(bytes));
        // A negative offset means the type's payload holds no box. Where there is one, it is set
        // to the same absolute box as the item itself.
        if (item->payload && ItemPayloadBoxOffset(type) >= 0) SetPayloadBox(item, box);
        s->items[s->itemCount++] = item;
        return item;
    }
    // Hangs a ready record, such as a clef or a time signature, on the stroke. The bytes are
    // copied to the heap, so the caller's vector may go away. It overwrites the link pointer and
    // is meant for a stroke that has no link yet.
    static void Link(InkStroke* s, int32_t kind, const std::vector<uint8_t>& record) {
        auto* link = static_cast<StrokeLink*>(std::calloc(1, sizeof(StrokeLink)));
        link->kind = kind;
        link->payload = std::malloc(record.size());
        std::memcpy(link->payload, record.data(), record.size());
        s->link = link;
    }
    // Sets what the canned library will answer, with at least one staff so that the episode's
    // single staff has an entry. The parameter is taken by value, so adding the staff doesn't
    // touch the caller's copy.
    static void Serve(QHWCannedResults canned) {
        if (canned.staves.empty()) canned.staves.resize(1);
        SetQHWCannedResults(canned);
    }
    // The canned library's set-up block as handed over.
    static QHWSetupParams Params() {
        // The log holds plain bytes, so they are copied into a real struct rather than cast. When
        // the sizes differ the test fails and a zeroed block comes back, and nothing is read past
        // the log's end.
        QHWSetupParams p{};
        const QHWCannedLog log = QHWCannedCalls();
        EXPECT_EQ(sizeof p, log.setupParams.size());
        if (log.setupParams.size() == sizeof p) std::memcpy(&p, log.setupParams.data(), sizeof p);
        return p;
    }
    static std::vector<std::string> Calls() { return QHWCannedCalls().calls; }
    static bool Called(const char* name) {
        for (const std::string& c : Calls())
            if (c == name) return true;
        return false;
    }
};

// ---- The set-up block ----

TEST_F(RecognitionRun, TheFlagWordFollowsThePartTheBarAndThePen) {
    // This works out to 0x3017: 0x10f7 without the bits of 0x40e0 is 0x1017, and 0x2000 is added.
    // The cases below are written as changes to it, so the clef 9 case gives 0x22015 and the case
    // without a pen 0x83017.
    const int32_t base = (0x10f7 & ~0x40e0) | 0x2000;
    const struct Case {
        const char* name;
        int32_t option;
        uint8_t barFlags;
        bool clef9, penUsed, typedStroke;
        int32_t flags;
    } cases[] = {
        {"nothing special",                        0,      0,                 false, true,  false, base                               },
        {"the part's own bits stay",               0x0100, 0,                 false, true,  false, base | 0x0100                      },
        {"a part clef 9",                          0,      0,                 true,  true,  false, (base & ~0x10e2) | 0x20000 | 0x2000},
        {"option 0x2000, bar without voices",      0x2000, 0,                 false, true,  false, base & ~0x2000                     },
        {"option 0x2000, bar with several voices", 0x2000, kBarSeveralVoices, false, true,  false, base                               },
        {"no pen seen since start",                0,      0,                 false, false, false, base | 0x80000                     },
        {"a typed stroke blocks adaptation",       0,      0,                 false, true,  true,  base | 0x40000                     },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one bar, so the previous case's strokes are removed and its run, left
        // open on success, is closed before new results are served. Otherwise an earlier clef link
        // or typed stroke would still count in this case.
        DeleteStrokesAfter(nullptr, bar, false);
        EndQHWLibraryRun();
        Serve({});
        EpisodeOptionWord = c.option;
        bar->flags = c.barFlags;
        PenUsed = c.penUsed;
        if (c.clef9) {
            std::vector<uint8_t> clef(kQHWClefBytes, 0);
            // The clef reaches the set-up block through the link record on its stroke; no clef
            // item is made. Its box is in the bar's coordinates, the same as the stroke's points.
            PutQHWInt32(clef.data(), kQHWClefType, 9);
            PutBox(clef.data(), kQHWClefBox, 60, 200, 90, 400);
            Link(Stroke({
                     {60, 200},
                     {90, 400}
            }),
                 kClefLink, clef);
        }
        // An unread stroke is needed in every case: with nothing new to read the run makes no
        // library call, and there would be no set-up block to look at.
        Stroke(
            {
                {300, 250},
                {300, 380}
        },
            c.typedStroke ? kStrokeSingleSymbol : 0);
        ASSERT_TRUE(QHWInteractive_QHW());
        EXPECT_EQ(c.flags, Params().flags);
        // Without a clef link the staff entry carries code 1.
        EXPECT_EQ(c.clef9 ? 9 : 1, Params().staves[0].clefCode);
    }
}

// The time signature comes from the link record on its stroke. The values 3 and 8 differ from each
// other, so a swap of numerator and denominator would show.
TEST_F(RecognitionRun, TheHeaderEndsAtTheTimeSignatureInTheFirstBar) {
    Stroke({
        {300, 250},
        {300, 380}
    });  // the writing starts at x 300: origin x 250
    std::vector<uint8_t> time(kQHWTimeBytes, 0);
    PutQHWInt16(time.data(), kQHWTimeNumerator, 3);
    PutQHWInt16(time.data(), kQHWTimeDenominator, 8);
    PutBox(time.data(), kQHWTimeBox, 400, 225, 450, 375);
    Link(Stroke({
             {400, 225},
             {450, 375}
    }),
         kTimeSignatureLink, time);
    ASSERT_TRUE(QHWInteractive_QHW());
    const QHWSetupParams p = Params();
    // The header ends at the right edge of the time signature's box, in the episode's coordinates:
    // 450 - 250 = 200.
    EXPECT_EQ(200, p.headerEnd);
    EXPECT_EQ(3, p.timeNumerator);
    EXPECT_EQ(8, p.timeDenominator);
    EXPECT_EQ(kDefaultPenWidth, p.penWidth);
    EXPECT_EQ(300, QHWCannedCalls().resolution);
}

// ---- Strokes ----

TEST_F(RecognitionRun, StrokesGoNewestFirstWithTheirKindsAndTypedFlag) {
    // The store's kind numbers differ from the library's names: 2 is sent as vertical, 1 as
    // horizontal and 0 as other. One stroke of each is written, oldest first, so the log must show
    // them in reverse.
    InkStroke* vertical = Stroke(
        {
            {300, 250},
            {300, 380}
    },
        0, 2);
    InkStroke* horizontal = Stroke(
        {
            {320, 300},
            {420, 300}
    },
        0, 1);
    InkStroke* other = Stroke(
        {
            {450, 250},
            {480, 300},
            {470, 350}
    },
        0, 0);
    InkStroke* typed = Stroke(
        {
            {500, 300},
            {520, 320}
    },
        kStrokeSingleSymbol, 0);
    InkStroke* done = Stroke(
        {
            {550, 300},
            {560, 320}
    },
        kStrokeRecognised);  // read and unchanged: not sent
    (void)done;
    ASSERT_TRUE(QHWInteractive_QHW());
    const QHWCannedLog log = QHWCannedCalls();
    ASSERT_EQ(4u, log.strokes.size());
    // The order expected in the log. The newest stroke of all, the one already read, is missing,
    // which leaves four of the five.
    const InkStroke* order[] = {typed, other, horizontal, vertical};
    const int32_t kinds[] = {kQHWStrokeKindOther, kQHWStrokeKindOther, kQHWStrokeKindHorizontal,
                             kQHWStrokeKindVertical};
    // Read after the run, because the run is what sets the episode's geometry from the strokes it
    // is about to send.
    const InkPoint origin{EpisodeGeometry.xOffset, EpisodeGeometry.yOffset};
    for (size_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const QHWCannedStroke& s = log.strokes[i];
        EXPECT_EQ(order[i]->id, s.id);
        EXPECT_EQ(-1, s.reserved);
        EXPECT_EQ(kinds[i], s.kind);
        // Only the stroke with kStrokeSingleSymbol is flagged. Its kind is still 0, so the flag
        // and not the kind tells it apart from the other stroke.
        EXPECT_EQ(order[i] == typed ? 1 : 0, s.flagged);
        // Shrunk to its ink: the pen's width around the stroke's points, in
        // the episode's coordinates, every bit counted.
        const InkBox points = StrokeBox(*order[i]);
        // The raster may reach at most one pen width left of the leftmost point. For the vertical
        // at x 300 and an origin of 250 the point is at 50, so left lies between 50 minus the pen
        // width and 50. The right edge is exclusive, so it must be at least 51.
        EXPECT_LE(s.left, points.left - origin.x);
        EXPECT_GE(s.left, points.left - origin.x - kDefaultPenWidth);
        EXPECT_GE(s.right, points.right - origin.x + 1);
        EXPECT_EQ(order[i]->inkAmount, Popcount(s.bits));
        EXPECT_GT(order[i]->inkAmount, 0);
        // Rows are padded to whole 32-bit words. A raster 33 pixels wide takes (33 + 31) / 32 * 4
        // = 8 bytes a row, one 32 wide takes 4.
        EXPECT_EQ(size_t((s.right - s.left + 31) / 32 * 4) * size_t(s.bottom - s.top), s.bits.size());
    }
    // A staff entry of 48 bytes, its first values the geometry's.
    ASSERT_EQ(size_t(kQHWStaffEntryBytes), log.staves.size());
    EXPECT_EQ(0, std::memcmp(log.staves.data(), &EpisodeGeometry.staves[0], sizeof(PartStaffEntry)));
}

TEST_F(RecognitionRun, AnEraserCutsOnlyTheStrokesWrittenBeforeIt) {
    const struct Case {
        const char* name;
        bool eraser, eraserFirst;
    } cases[] = {
        {"no eraser",                   false, false},
        {"erased after the stroke",     true,  false},
        {"an eraser before the stroke", true,  true },
    };
    // The ink amount of the uncut line, taken in the first case and compared with in the later
    // ones. The case without an eraser must therefore stay first in the table.
    int32_t whole = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteStrokesAfter(nullptr, bar, false);
        EndQHWLibraryRun();
        Serve({});
        // Written before the line, the eraser is the older stroke and must leave the line's ink
        // alone, although the two cross at x 360, y 300.
        if (c.eraser && c.eraserFirst)
            Stroke(
                {
                    {360, 250},
                    {360, 350}
            },
                kStrokeEraser);
        InkStroke* line = Stroke({
            {300, 300},
            {420, 300}
        });
        if (c.eraser && !c.eraserFirst)
            Stroke(
                {
                    {360, 250},
                    {360, 350}
            },
                kStrokeEraser);
        ASSERT_TRUE(QHWInteractive_QHW());
        ASSERT_EQ(1u, QHWCannedCalls().strokes.size()) << "the eraser itself is not sent";
        if (!c.eraser) whole = line->inkAmount;
        // The eraser crosses the line at a right angle, and one column of the line is about a pen
        // width of pixels. Losing more than ten pen widths of ink therefore means that over ten
        // columns are gone.
        if (c.eraser && !c.eraserFirst)
            EXPECT_LT(line->inkAmount, whole - 10 * kDefaultPenWidth);
        else
            EXPECT_EQ(whole, line->inkAmount);
    }
}

TEST_F(RecognitionRun, ABarWithNothingNewMakesNoLibraryCallAndSucceeds) {
    Stroke(
        {
            {300, 250},
            {300, 380}
    },
        kStrokeRecognised);
    // The adaptation request is set to show that the early way out takes it back as well; left
    // standing, it would carry over to a later run of the bar.
    bar->flags = kBarAdaptProfile;
    ASSERT_TRUE(QHWInteractive_QHW());
    // Not even the library's start is logged. Having nothing to read answers true, unlike the
    // missing episode bar below, which answers false.
    EXPECT_TRUE(Calls().empty());
    EXPECT_FALSE(bar->flags & kBarAdaptProfile);
    EpisodeBar = nullptr;
    EXPECT_FALSE(QHWInteractive_QHW()) << "no episode";
}

// A stroke too large for a raster stays where it is (the window may hold it)
// and is not read.
TEST_F(RecognitionRun, AStrokeTooTallForARasterStaysInTheBarUnread) {
    InkStroke* line = Stroke({
        {300, 250},
        {300, 380}
    });
    // Spans 3100 units from top to bottom, while the first stroke is of ordinary size and shows
    // that the rest of the bar is still rasterised.
    InkStroke* tall = Stroke({
        {400, 0   },
        {400, 3100}
    });
    // The answer is taken but not checked; the test only fixes what becomes of the two strokes.
    const bool read = QHWInteractive_QHW();
    (void)read;
    // The stroke is looked for by comparing pointers along the bar's list, which doesn't read from
    // it, so the check holds even if the run had removed it.
    bool inBar = false;
    for (InkStroke* s = bar->firstStroke; s; s = s->next) inBar = inBar || s == tall;
    EXPECT_TRUE(inBar);
    EXPECT_EQ(nullptr, tall->raster.bits);
    for (const QHWCannedStroke& s : QHWCannedCalls().strokes) EXPECT_NE(tall->id, s.id);
    EXPECT_GT(line->inkAmount, 0);
}

// ---- Known elements ----

TEST_F(RecognitionRun, KnownHeadsVoteTheChordsHeadKind) {
    InkStroke* stem = Confirmed({
        {340, 250},
        {340, 380}
    });
    InkStroke* h1 = Confirmed({
        {310, 370},
        {335, 380}
    });
    InkStroke* h2 = Confirmed({
        {310, 330},
        {335, 340}
    });
    InkStroke* h3 = Confirmed({
        {310, 290},
        {335, 300}
    });
    Stroke({
        {500, 250},
        {500, 380}
    });  // something new to read
    // The heads below carry this item's id, 7, as their link, which is what joins the four strokes
    // into one chord.
    StrokeItem* s = Item(stem, kStemItem, 7);
    SetPayloadWord(s, kStemDuration, 5);
    SetPayloadWord(s, kStemDirection, 1);
    Item(h1, kHollowHeadItem, 8, 7);
    Item(h2, kHollowHeadItem, 9, 7);
    Item(h3, kHeadItem, 10, 7);
    // Byte 4 of a head's payload is its staff position; the value 30 is followed into the chord
    // record below.
    static_cast<uint8_t*>(h3->items[0]->payload)[4] = 30;
    ASSERT_TRUE(QHWInteractive_QHW());
    const QHWCannedLog log = QHWCannedCalls();
    ASSERT_EQ(1u, log.given[0].chords.size());
    const uint8_t* chord = log.given[0].chords[0].data();
    // Two hollow heads against one filled give kind 1, although the filled head belongs to the
    // newest of the three strokes.
    EXPECT_EQ(1, QHWInt32(chord, kQHWChordKind)) << "two hollow heads outvote one filled";
    EXPECT_EQ(6, QHWInt32(chord, kQHWChordDuration)) << "a hollow chord's 5 reads 6";
    EXPECT_EQ(1, QHWInt32(chord, kQHWChordStemUp));
    EXPECT_EQ(3, chord[kQHWChordNoteCount]);
    EXPECT_EQ(stem->id, QHWInt32(chord, kQHWChordStemIds));
    EXPECT_EQ(-1, QHWInt32(chord, kQHWChordStemIds + 4));
    bool found = false;
    // The order of the heads within the record is not fixed here, so the one wanted is found by
    // its first stroke id.
    for (int k = 0; k < 3; k++) {
        const uint8_t* h = QHWChordHead(chord, k);
        if (QHWInt32(h, 0) != h3->id) continue;
        found = true;
        EXPECT_EQ(30, h[kQHWHeadStaffPosition]);
        // The item's box is in the bar's coordinates and the record's in the episode's, so the
        // origin comes off on the way to the library.
        EXPECT_EQ(h3->items[0]->left - EpisodeGeometry.xOffset, QHWInt32(h, kQHWHeadBox)) << "relative";
    }
    EXPECT_TRUE(found);
    EXPECT_FALSE(ElementListsValid()) << "the lists are freed before the staves are set";
}

// ---- Failures ----

TEST_F(RecognitionRun, ProblemsEndTheRunOrNothing) {
    // Each case makes one library step fail and names the box it must raise. When the library
    // doesn't start there is nothing to release or close, so those two calls must be missing; from
    // the staves on, both must have been made.
    const struct Case {
        const char* name;
        int failing;
        const wchar_t* box;
        bool ended;  // the library released and closed
    } cases[] = {
        {"the library does not start", kQHWFailInitialise,     L"QHW Problem (1)", false},
        {"the staves are refused",     kQHWFailSetupStaves,    L"QHW Problem (3)", true },
        {"no default profile",         kQHWFailDefaultProfile, L"QHW Problem (4)", true },
        {"the profile is refused",     kQHWFailSetProfile,     L"QHW Problem (5)", true },
        {"the read fails",             kQHWFailReadBitmap,     L"QHW Problem (6)", true },
    };
    // One stroke serves all the cases: a failed run leaves it unread, so the next case has
    // something to read again. No closing call is needed between them, since a failed run has
    // already closed the library.
    InkStroke* line = Stroke({
        {300, 250},
        {300, 380}
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gBoxes.clear();
        QHWCannedResults canned;
        canned.failingStep = c.failing;
        Serve(canned);
        EXPECT_FALSE(QHWInteractive_QHW());
        ASSERT_FALSE(gBoxes.empty());
        EXPECT_EQ(c.box, gBoxes.back());
        EXPECT_EQ(c.ended, Called("QHW_ReleaseBitmap"));
        EXPECT_EQ(c.ended, Called("QHW_Deinitialise"));
        // The open state must be back to 0 after a failure, unlike after a success, where it stays
        // 1 until EndQHWLibraryRun.
        EXPECT_EQ(0, RecognitionFlags.libraryOpen.load());
        EXPECT_EQ(nullptr, line->raster.bits);
        EXPECT_FALSE(line->flags & kStrokeRecognised) << "nothing was read";
    }
}

// The eighth adaptation is taken from the library once the bar is read: when
// the library cannot give it, the run still ends, and the profile in force
// stays.
TEST_F(RecognitionRun, AnAdaptationTheLibraryCannotGiveEndsTheRunAndKeepsTheProfile) {
    Stroke({
        {300, 250},
        {300, 380}
    });
    // The profile is put in place by hand and released with FreeActiveProfile in TearDown. Its
    // first byte is a marker, so both a replaced buffer and one overwritten in place would be
    // noticed.
    ActiveProfile = static_cast<uint8_t*>(std::calloc(1, size_t(kQHWStatsProfileBytes)));
    ASSERT_NE(nullptr, ActiveProfile);
    ActiveProfile[0] = 0x5A;
    uint8_t* const held = ActiveProfile;
    // Seven adaptations are counted already, so this bar's would be the eighth, the one at which
    // the library is asked for its profile.
    AdaptationCount = 7;
    bar->flags = kBarAdaptProfile;
    QHWCannedResults canned;
    canned.staves.resize(1);
    canned.staves[0].rests.assign(2, std::vector<uint8_t>(kQHWRestBytes, 0));  // enough to adapt on
    canned.failingStep = kQHWFailGetProfile;
    Serve(canned);
    EXPECT_FALSE(QHWInteractive_QHW());
    ASSERT_FALSE(gBoxes.empty());
    EXPECT_EQ(L"QHW Problem (7)", gBoxes.back());
    EXPECT_TRUE(Called("QHW_ReleaseBitmap"));
    EXPECT_TRUE(Called("QHW_Deinitialise"));
    EXPECT_EQ(0, RecognitionFlags.libraryOpen.load());
    EXPECT_EQ(held, ActiveProfile);
    EXPECT_EQ(0x5A, ActiveProfile[0]);
    // The request is taken back even though the adaptation failed, so the same bar doesn't ask
    // again on its next run.
    EXPECT_FALSE(bar->flags & kBarAdaptProfile);
}

// ---- Results ----

TEST_F(RecognitionRun, ThreeSharpsBecomeKeyItemsLeftToRight) {
    InkStroke* left = Stroke({
        {300, 250},
        {320, 300}
    });
    InkStroke* middle = Stroke({
        {340, 250},
        {360, 300}
    });
    InkStroke* right = Stroke({
        {380, 250},
        {400, 300}
    });
    QHWCannedResults canned;
    canned.staves.resize(1);
    std::vector<uint8_t> key(kQHWKeySigBytes, 0);
    key[kQHWKeyCount] = 3;
    PutQHWInt32(key.data(), kQHWKeyKind, 1);
    // The library found them middle, right, left.
    const InkStroke* found[] = {middle, right, left};
    for (int k = 0; k < 3; k++) {
        uint8_t* a = key.data() + kQHWKeyAccidentals + kQHWKeyAccidentalBytes * k;
        PutIds(a, 0, {found[k]->id});
        a[kQHWKeyAccidentalKind] = 1;
        const InkBox b = StrokeBox(*found[k]);
        // The results use the episode's coordinates, so the origin (250, 220) is subtracted
        // beforehand. The left sharp's edge at 300 is served as 50 and must come back as 300 in
        // the payload. The asserts after the run confirm that this was the origin used.
        PutBox(a, kQHWKeyAccidentalBox, b.left - 250, b.top - 220, b.right - 250, b.bottom - 220);
    }
    canned.staves[0].keys = {key};
    Serve(canned);
    ASSERT_TRUE(QHWInteractive_QHW());
    ASSERT_EQ(250, EpisodeGeometry.xOffset);
    ASSERT_EQ(220, EpisodeGeometry.yOffset);
    const InkStroke* inOrder[] = {left, middle, right};
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        ASSERT_EQ(1, inOrder[k]->itemCount);
        const StrokeItem* item = inOrder[k]->items[0];
        EXPECT_EQ(kKeySignatureItem, item->type);
        // The pair packs the accidental's index in the low byte and the kind above it, so the
        // middle sharp, index 1, has 0x101.
        EXPECT_EQ(k, item->packedPair & 0xFF);
        EXPECT_EQ(1, item->packedPair >> 8);
        const uint8_t* payload = static_cast<const uint8_t*>(item->payload);
        ASSERT_NE(nullptr, payload);
        const InkBox b = StrokeBox(*inOrder[k]);
        EXPECT_EQ(b.left,
                  QHWInt32(payload, kQHWKeyAccidentals + kQHWKeyAccidentalBytes * k + kQHWKeyAccidentalBox))
            << "the payload is sorted and absolute";
        EXPECT_TRUE(inOrder[k]->flags & kStrokeRecognised);
    }
}

// The questions go through a whole run, with the canned library asking them and logging the
// answers. The rest stroke carries kStrokeItemsGiven because the answers are weighed against items
// given to the library.
TEST_F(RecognitionRun, RestQueriesCompareTheRestAlreadyRead) {
    InkStroke* rest = Stroke(
        {
            {300, 250},
            {320, 330}
    },
        kStrokeRecognised | kStrokeGroupConfirmed | kStrokeItemsGiven);
    StrokeItem* item = Item(rest, kRestItem, 4);
    SetPayloadWord(item, 1, 3);
    Stroke({
        {500, 250},
        {500, 380}
    });
    QHWCannedResults canned;
    // The rest was read with duration 3. Asked about 2 the answer is 80, about the same 3 it is
    // 100, and about 4 it is 0, so a difference of one counts differently up and down.
    for (int32_t asked : {2, 3, 4}) {
        std::vector<uint8_t> r(kQHWRestBytes, 0);
        PutIds(r.data(), 0, {rest->id});
        PutQHWInt32(r.data(), kQHWRestDuration, asked);
        canned.queries.push_back({5, r});
    }
    std::vector<uint8_t> unknown(kQHWRestBytes, 0);
    // No stroke in the bar has the id 999, so nothing speaks against the candidate and it gets
    // 100. The same record asked as kind 0 gets 50.
    PutIds(unknown.data(), 0, {999});
    canned.queries.push_back({5, unknown});
    canned.queries.push_back({0, unknown});
    Serve(canned);
    ASSERT_TRUE(QHWInteractive_QHW());
    EXPECT_EQ((std::vector<int32_t>{80, 100, 0, 100, 50}), QHWCannedCalls().queryAnswers);
}

// The library's other questions: a symbol is refused where its first stroke
// already reads as something else, and a chord is scored by how many of its
// parts the strokes' items agree with.
TEST_F(RecognitionRun, QueriesWeighACandidateAgainstTheItemsOfItsStrokes) {
    // Strokes whose items were given to the library: the questions are about those.
    const uint16_t kGiven = kStrokeRecognised | kStrokeGroupConfirmed | kStrokeItemsGiven;
    InkStroke* clef = Stroke(
        {
            {260, 220},
            {280, 400}
    },
        kGiven);
    Item(clef, kClefItem, 3);
    InkStroke* stem = Stroke(
        {
            {340, 250},
            {340, 380}
    },
        kGiven);
    StrokeItem* stemItem = Item(stem, kStemItem, 7);
    SetPayloadWord(stemItem, kStemDirection, 1);
    InkStroke* head = Stroke(
        {
            {310, 370},
            {335, 380}
    },
        kGiven);
    static_cast<uint8_t*>(Item(head, kHeadItem, 8, 7)->payload)[4] = 30;

    std::vector<uint8_t> onClef(kQHWChordBytes, 0), onNothing(kQHWChordBytes, 0);
    PutIds(onClef.data(), 0, {clef->id});
    PutIds(onNothing.data(), 0, {999});
    // Kind 1 agrees with the clef item and gets 100. The other kinds asked about the same stroke
    // get 0, while for an unknown stroke 3 and 9 both get 100, since there is no item to
    // contradict them.
    const struct TypeCase {
        int32_t kind;
        const std::vector<uint8_t>& record;
        int32_t answer;
    } typeCases[] = {
        {1, onClef,    100},
        {3, onClef,    0  },
        {4, onClef,    0  },
        {7, onClef,    0  },
        {8, onClef,    0  },
        {9, onClef,    0  },
        {3, onNothing, 100},
        {9, onNothing, 100},
    };
    for (const TypeCase& c : typeCases) {
        SCOPED_TRACE(c.kind);
        // The callback is called directly, without a run, which is why the strokes are flagged as
        // given by hand above.
        EXPECT_EQ(c.answer, QHWContextQueryCallback(c.kind, c.record.data()));
    }

    // The direction and head position are what the candidate claims; stemDuration is what the stem
    // item says. The item's own direction stays 1 and the head's position 30. The candidate always
    // has duration 5 and filled heads.
    const struct ChordCase {
        const char* name;
        int32_t direction, stemDuration, headPosition;
        bool known;  // the strokes named are the bar's
        int32_t answer;
    } chordCases[] = {
        {"stem and head agree",                        1, 5, 30, true,  100},
        {"strokes with no items yet",                  1, 5, 30, false, 100},
        {"the head stands elsewhere",                  1, 5, 28, true,  0  },
        {"the stem points the other way",              0, 5, 30, true,  0  },
        {"the stem was read as an eighth: half of it", 1, 4, 30, true,  50 },
    };
    for (const ChordCase& c : chordCases) {
        SCOPED_TRACE(c.name);
        // The stem item is changed for each case, because the duration is varied on the store's
        // side: 4 there against the 5 asked gives 50, while a wrong direction or head position
        // gives 0.
        SetPayloadWord(stemItem, kStemDuration, c.stemDuration);
        std::vector<uint8_t> chord(kQHWChordBytes, 0);
        PutIds(chord.data(), kQHWChordStemIds, {c.known ? stem->id : 998});
        PutQHWInt32(chord.data(), kQHWChordKind, 0);
        PutQHWInt32(chord.data(), kQHWChordDuration, 5);
        PutQHWInt32(chord.data(), kQHWChordStemUp, c.direction);
        chord[kQHWChordNoteCount] = 1;
        uint8_t* h = QHWChordHead(chord.data(), 0);
        PutIds(h, 0, {c.known ? head->id : 997});
        // The accidental list is emptied explicitly so that the candidate claims no accidentals;
        // the record itself is only zero-filled.
        ClearQHWStrokeIds(h, kQHWHeadAccidentalIds);
        h[kQHWHeadStaffPosition] = uint8_t(c.headPosition);
        EXPECT_EQ(c.answer, QHWContextQueryCallback(6, chord.data()));
    }
}

TEST_F(RecognitionRun, ResultsReplaceOrKeepTheItemsOfTheirStrokes) {
    // A stroke read before as a head is now part of a rest; a typed small
    // head read as a filled head stays small.
    InkStroke* wasHead = Stroke({
        {300, 250},
        {320, 330}
    });
    Item(wasHead, kHeadItem, 5);
    InkStroke* stem = Stroke({
        {400, 250},
        {400, 380}
    });
    InkStroke* small = Stroke(
        {
            {380, 370},
            {398, 380}
    },
        kStrokeRecognised | kStrokeGroupConfirmed | kStrokeItemsGiven);
    // Type 28 is the typed small head. Its id 6 is the largest in the bar, so the items made from
    // the results must have ids above it.
    Item(small, 28, 6);
    // The origin the run is expected to choose, needed beforehand because the results must be in
    // the episode's coordinates; it is checked after the run.
    const InkPoint o{250, 220};
    QHWCannedResults canned;
    canned.staves.resize(1);
    std::vector<uint8_t> rest(kQHWRestBytes, 0);
    PutIds(rest.data(), 0, {wasHead->id});
    PutQHWInt32(rest.data(), kQHWRestDuration, 4);
    // Right and bottom are exclusive, hence 321 and 331 for a stroke whose last point is at (320,
    // 330).
    PutBox(rest.data(), kQHWRestBox, 300 - o.x, 250 - o.y, 321 - o.x, 331 - o.y);
    canned.staves[0].rests = {rest};
    std::vector<uint8_t> chord(kQHWChordBytes, 0);
    PutIds(chord.data(), 0, {stem->id});
    PutQHWInt32(chord.data(), kQHWChordDuration, 5);
    PutBox(chord.data(), kQHWChordStemBox, 398 - o.x, 248 - o.y, 403 - o.x, 383 - o.y);
    chord[kQHWChordNoteCount] = 1;
    uint8_t* head = QHWChordHead(chord.data(), 0);
    PutIds(head, 0, {small->id});
    head[kQHWHeadStaffPosition] = 24;
    PutBox(head, kQHWHeadBox, 380 - o.x, 370 - o.y, 399 - o.x, 381 - o.y);
    canned.staves[0].chords = {chord};
    Serve(canned);
    ASSERT_TRUE(QHWInteractive_QHW());
    ASSERT_EQ(250, EpisodeGeometry.xOffset);

    ASSERT_EQ(1, wasHead->itemCount);
    EXPECT_EQ(kRestItem, wasHead->items[0]->type);
    EXPECT_NE(5, wasHead->items[0]->id) << "a new item, not the head's";
    EXPECT_EQ(4, PayloadWord(*wasHead->items[0], 1));
    ASSERT_EQ(1, stem->itemCount);
    const StrokeItem* stemItem = stem->items[0];
    EXPECT_EQ(kStemItem, stemItem->type);
    EXPECT_EQ(5, PayloadWord(*stemItem, kStemDuration));
    EXPECT_EQ(398, PayloadBox(*stemItem).left) << "payload boxes are absolute";
    ASSERT_EQ(1, small->itemCount);
    // The library reports a head of a chord with filled heads, yet the type stays 28. The link to
    // the new stem and the staff position 24 are taken from the result all the same.
    EXPECT_EQ(28, small->items[0]->type);
    EXPECT_EQ(stemItem->id, small->items[0]->linkId);
    EXPECT_EQ(24, static_cast<const uint8_t*>(small->items[0]->payload)[4]);
    EXPECT_GT(stemItem->id, 6) << "ids go on from the bar's largest";
    EXPECT_NE(wasHead->items[0]->id, stemItem->id);
    for (InkStroke* s = bar->firstStroke; s; s = s->next) {
        // Once its result is in, a stroke counts as read but no longer as confirmed, also where it
        // was confirmed before the run, as the small head was.
        EXPECT_EQ(kStrokeRecognised, s->flags & (kStrokeRecognised | kStrokeGroupConfirmed));
        EXPECT_EQ(nullptr, s->raster.bits);
    }
    EXPECT_EQ(1, RecognitionFlags.libraryOpen.load()) << "open until the bar is assembled";
    EndQHWLibraryRun();
    EXPECT_EQ(0, RecognitionFlags.libraryOpen.load());
}

// Before a result is read, a stroke read again keeps its stem or beam only
// while something still hangs on it: a head on another stroke that is not
// read again (a typed symbol's), or a stem the beam crosses. The result below
// finds nothing, so what stays is what pruning left.
TEST_F(RecognitionRun, AStrokeReadAgainKeepsItsStemOrBeamOnlyWhileSomethingHangsOnIt) {
    // What else the bar holds: nothing, a head on a stroke already read, a head on a stroke that
    // is itself read again, a stem under the beam, or a stem beside it.
    enum class Other { kNone, kOldHead, kNewHead, kCrossedStem, kStemAside };
    const struct Case {
        const char* name;
        int32_t type;  // the item of the stroke read again
        Other other;
        bool stays;
    } cases[] = {
        {"a stem with nothing linked",                 kStemItem, Other::kNone,        false},
        {"a stem a typed head links to",               kStemItem, Other::kOldHead,     true },
        {"a stem whose head is read again too",        kStemItem, Other::kNewHead,     false},
        {"a beam over no stem",                        kBeamItem, Other::kNone,        false},
        {"a beam across a typed stem",                 kBeamItem, Other::kCrossedStem, true },
        {"a beam ending before a typed stem",          kBeamItem, Other::kStemAside,   false},
        {"a head on a stroke read again is made anew", kHeadItem, Other::kNone,        false},
    };
    // Read before, with its items given: new ink touching it does not open it.
    const uint16_t kTyped = kStrokeRecognised | kStrokeItemsGiven;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteStrokesAfter(nullptr, bar, false);
        EndQHWLibraryRun();
        Serve({});
        switch (c.other) {
        case Other::kNone: break;
        case Other::kOldHead:
        case Other::kNewHead:
            // The head links to id 7 before that item exists; the stroke written below gets it.
            // Flags of 0 make the head's stroke new ink, so its item is dropped as well and no
            // longer holds the stem.
            Item(Stroke(
                     {
                         {310, 370},
                         {335, 380}
            },
                     c.other == Other::kOldHead ? kTyped : 0),
                 kHeadItem, 8, 7);
            break;
        case Other::kCrossedStem:
        case Other::kStemAside:
            Item(Stroke(
                     {
                         {c.other == Other::kCrossedStem ? 360 : 440, 250},
                         {c.other == Other::kCrossedStem ? 360 : 440, 380}
            },
                     kTyped),
                 kStemItem, 9);
            break;
        }
        InkStroke* again = c.type == kBeamItem ? Stroke({
                                                     {320, 260},
                                                     {420, 262}
        })
                                               : Stroke({{340, 250}, {340, 380}});
        Item(again, c.type, 7);
        ASSERT_TRUE(QHWInteractive_QHW());
        // Keeping means the same item with its id 7, not a new one of the same type, so links to
        // it from other strokes stay good.
        EXPECT_EQ(c.stays ? 1 : 0, again->itemCount);
        if (c.stays && again->itemCount == 1) {
            EXPECT_EQ(c.type, again->items[0]->type);
            EXPECT_EQ(7, again->items[0]->id);
        }
    }
}

TEST_F(RecognitionRun, AChordWithoutAStemOfItsOwnKeepsItsHeads) {
    // The library reports a whole note, or a head written without its stem,
    // as a chord with no stem strokes and no stem pixels (position -1); a
    // chord given back to it later names its head's stroke as the stem.
    enum class StemIds { kNone, kFirstHead, kGone };
    const struct Case {
        const char* name;
        int32_t kind, duration;
        StemIds stem;
        int32_t stemPosition;
        int heads;
        bool firstHeadGone;
        int32_t headType;  // 0: nothing is made
    } cases[] = {
        {"a whole note",                        1, 7, StemIds::kNone,      -1, 1, false, kHollowHeadItem},
        {"a whole-note chord of two heads",     1, 7, StemIds::kNone,      -1, 2, false, kHollowHeadItem},
        {"a head written without its stem",     0, 5, StemIds::kNone,      -1, 1, false, kHeadItem      },
        {"given back naming its head's stroke", 1, 7, StemIds::kFirstHead, -1, 1, false, kHollowHeadItem},
        {"its first head's stroke is gone",     1, 7, StemIds::kNone,      -1, 2, true,  kHollowHeadItem},
        {"a stem whose stroke is gone",         0, 5, StemIds::kGone,      4,  1, false, 0              },
    };
    // The first item of a type on a stroke, or null. The stem and the head can share one stroke
    // here, so an item can't be picked by its index alone.
    auto ofType = [](const InkStroke* s, int32_t type) -> const StrokeItem* {
        for (int i = 0; i < s->itemCount; i++)
            if (s->items[i]->type == type) return s->items[i];
        return nullptr;
    };
    const InkPoint o{250, 220};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteStrokesAfter(nullptr, bar, false);
        EndQHWLibraryRun();
        // The previous case built the lists at its end, and its strokes have just been deleted, so
        // the lists go too.
        FreeElementLists();
        InkStroke* heads[2];
        // Both head strokes are written in every case, also where the chord names only one; the
        // second then simply has no part in the result.
        for (int k = 0; k < 2; k++)
            heads[k] = Stroke({
                {300, 250 + 30 * k},
                {322, 262 + 30 * k}
            });
        std::vector<uint8_t> chord(kQHWChordBytes, 0);
        uint8_t* rec = chord.data();
        switch (c.stem) {
        case StemIds::kNone: ClearQHWStrokeIds(rec, kQHWChordStemIds); break;
        case StemIds::kFirstHead: PutIds(rec, kQHWChordStemIds, {heads[0]->id}); break;
        case StemIds::kGone:
            PutIds(rec, kQHWChordStemIds, {999});
            PutBox(rec, kQHWChordStemBox, 323 - o.x, 200 - o.y, 326 - o.x, 262 - o.y);
            break;
        }
        PutQHWInt32(rec, kQHWChordKind, c.kind);
        PutQHWInt32(rec, kQHWChordDuration, c.duration);
        // An odd value chosen to be recognised: it has to arrive unchanged in the stem item's
        // direction, even for a chord without a stem.
        PutQHWInt32(rec, kQHWChordStemUp, 7);
        PutQHWInt32(rec, kQHWChordStemPosition, c.stemPosition);
        rec[kQHWChordNoteCount] = uint8_t(c.heads);
        for (int k = 0; k < c.heads; k++) {
            uint8_t* h = QHWChordHead(rec, k);
            PutIds(h, 0, {c.firstHeadGone && k == 0 ? 999 : heads[k]->id});
            // The heads get positions 30 and 28, the second being the lower one on the page.
            h[kQHWHeadStaffPosition] = uint8_t(30 - 2 * k);
            PutBox(h, kQHWHeadBox, 300 - o.x, 250 + 30 * k - o.y, 323 - o.x, 263 + 30 * k - o.y);
        }
        QHWCannedResults canned;
        canned.staves.resize(1);
        canned.staves[0].chords = {chord};
        Serve(canned);
        ASSERT_TRUE(QHWInteractive_QHW());
        ASSERT_EQ(o.x, EpisodeGeometry.xOffset);
        ASSERT_EQ(o.y, EpisodeGeometry.yOffset);
        // Built after the run, because a run frees the lists it worked with; the counts then show
        // what a later reader of the bar would get.
        ASSERT_TRUE(BuildElementLists(0, false));
        int32_t counts[kQHWCountSlots];
        ElementListCounts(0, counts);

        std::vector<InkStroke*> made;
        // The strokes that should have received a head. With the first one's stroke gone only the
        // second remains, and it then also becomes the carrier of the stem item.
        for (int k = 0; k < c.heads; k++)
            if (!(c.firstHeadGone && k == 0)) made.push_back(heads[k]);
        if (c.headType == 0) {
            EXPECT_EQ(0, heads[0]->itemCount + heads[1]->itemCount) << "no item without its stem";
            EXPECT_EQ(0, counts[kQHWCountChords]);
            // The case ends here, since without a stem item there is nothing the checks below
            // could look at.
            continue;
        }
        // The stem item on the first head still there holds the chord.
        InkStroke* carrier = made[0];
        const StrokeItem* stem = ofType(carrier, kStemItem);
        ASSERT_NE(nullptr, stem);
        EXPECT_EQ(c.duration, PayloadWord(*stem, kStemDuration));
        EXPECT_EQ(7, PayloadWord(*stem, kStemDirection));
        EXPECT_EQ(0, stem->coverage) << "it covers none of the ink";
        // The stem item shares the stroke with the head. With no coverage of its own it must not
        // be taken for what the stroke mainly shows.
        EXPECT_EQ(c.headType, TopItem(*carrier)->type) << "the head stays the stroke's principal item";
        const InkBox headBox = PayloadBox(*ofType(carrier, c.headType));
        // Without stem pixels the stem item takes over its head's box.
        EXPECT_EQ(headBox.left, PayloadBox(*stem).left);
        EXPECT_EQ(headBox.bottom, PayloadBox(*stem).bottom);
        for (InkStroke* s : made) {
            // The carrier holds two items, the stem and its own head; another head's stroke holds
            // just the head.
            ASSERT_EQ(s == carrier ? 2 : 1, s->itemCount);
            const StrokeItem* head = ofType(s, c.headType);
            ASSERT_NE(nullptr, head);
            EXPECT_EQ(stem->id, head->linkId) << "every head hangs on the chord";
            NoteItemDescription note;
            // A head holds no duration itself; the description finds it through the link, so this
            // fails if the link leads nowhere.
            ASSERT_TRUE(DescribeNoteItem(*bar, *head, &note));
            EXPECT_EQ(c.duration, note.duration);
        }
        if (c.firstHeadGone) {
            EXPECT_EQ(0, heads[0]->itemCount);
        }
        // What reads the bar next sees one chord of that duration.
        ASSERT_EQ(1, counts[kQHWCountChords]);
        std::vector<uint8_t> listed(kQHWChordBytes, 0);
        ASSERT_TRUE(ElementListRecord(kQHWCountChords, 0, 0, listed.data()));
        EXPECT_EQ(c.duration, QHWInt32(listed.data(), kQHWChordDuration));
        EXPECT_EQ(c.kind, QHWInt32(listed.data(), kQHWChordKind));
        EXPECT_EQ(int(made.size()), listed[kQHWChordNoteCount]);
    }
}

TEST_F(RecognitionRun, AWholeNoteReadAgainKeepsItsItems) {
    // A whole note read and confirmed before goes back to the library as a
    // chord whose stem is its head's stroke without stem pixels; handed back
    // as given, its items keep their ids and the head stays principal.
    InkStroke* whole = Confirmed({
        {300, 250},
        {322, 262}
    });
    Stroke({
        {500, 250},
        {500, 380}
    });  // something new to read
    // The stem item is shaped like the one a run makes for a chord without a stem: position -1 and
    // no coverage, with the duration in its payload.
    StrokeItem* carrier = Item(whole, kStemItem, 7);
    carrier->packedPosition = -1;
    carrier->coverage = 0;
    SetPayloadWord(carrier, kStemDuration, 7);
    SetPayloadWord(carrier, kStemDirection, 7);
    Item(whole, kHollowHeadItem, 8, 7);
    ASSERT_TRUE(QHWInteractive_QHW());
    // The chords are copied out of the log, because exactly these bytes are served back as the
    // second run's result.
    std::vector<std::vector<uint8_t>> given = QHWCannedCalls().given[0].chords;
    ASSERT_EQ(1u, given.size());
    const uint8_t* chord = given[0].data();
    EXPECT_EQ(whole->id, QHWInt32(chord, kQHWChordStemIds));
    EXPECT_EQ(-1, QHWInt32(chord, kQHWChordStemPosition));
    EXPECT_EQ(7, QHWInt32(chord, kQHWChordDuration));
    EXPECT_EQ(1, QHWInt32(chord, kQHWChordKind));
    EXPECT_EQ(whole->id, QHWInt32(QHWChordHead(chord, 0), 0));

    EndQHWLibraryRun();
    // The first run takes the confirmation away, so it is set again to put the whole note back in
    // its starting state.
    whole->flags |= kStrokeGroupConfirmed;
    QHWCannedResults canned;
    canned.staves.resize(1);
    canned.staves[0].chords = given;
    Serve(canned);
    ASSERT_TRUE(QHWInteractive_QHW());
    ASSERT_EQ(2, whole->itemCount);
    EXPECT_EQ(kStemItem, whole->items[0]->type);
    EXPECT_EQ(7, whole->items[0]->id);
    EXPECT_EQ(0, whole->items[0]->coverage);
    EXPECT_EQ(7, PayloadWord(*whole->items[0], kStemDuration));
    EXPECT_EQ(kHollowHeadItem, whole->items[1]->type);
    EXPECT_EQ(8, whole->items[1]->id);
    EXPECT_EQ(7, whole->items[1]->linkId);
    // The head is the principal item although the stem item comes first in the array, so the
    // choice doesn't go by order.
    EXPECT_EQ(whole->items[1], TopItem(*whole));
}

// ---- Item limits and the episode's edges ----

TEST_F(RecognitionRun, AFullStrokeTakesNoFurtherItem) {
    InkStroke* s = Stroke({
        {300, 250},
        {320, 330}
    });
    for (int i = 0; i < kMaxStrokeItems; i++) Item(s, kDotItem, 20 + i);
    std::vector<uint8_t> ids(kQHWStrokeIdBytes, 0);
    PutIds(ids.data(), 0, {s->id});
    int32_t counter = 100;
    // Called directly rather than through a result. It must answer 0 and leave the count alone,
    // since one more item would be written past the end of the stroke's array.
    const int32_t made = AddResultItem(nullptr, 0, ids.data(), kRestItem, 0, nullptr, 0, &counter, 0,
                                       InkBox{50, 30, 70, 110}, InkBox{50, 30, 70, 110});
    EXPECT_EQ(0, made);
    EXPECT_EQ(kMaxStrokeItems, s->itemCount);
}

TEST_F(RecognitionRun, LabelReadsStayInsideTheEpisode) {
    // A 20 x 10 episode whose element 3 (labels 6 and 7) covers x 4..7, y 2..5
    // and another element x 12..13, y 8.
    FreeBitPlanes(&EpisodeRaster);
    EpisodeRaster.width = 20;
    EpisodeRaster.height = 10;
    std::vector<uint16_t> labels(200, 0xFFFF);
    for (int y = 2; y <= 5; y++)
        for (int x = 4; x <= 7; x++) labels[size_t(y * 20 + x)] = uint16_t(6 + (x & 1));
    labels[8 * 20 + 12] = labels[8 * 20 + 13] = 20;
    const struct Case {
        const char* name;
        InkBox box;
        int32_t position;
        InkBox shrunk;
    } cases[] = {
        {"to its own label",               {0, 0, 20, 10},          7,  {4, 2, 8, 6}    },
        {"a box reaching far outside",     {-5000, -900, 9000, 90}, 6,  {4, 2, 8, 6}    },
        {"no pixel of its own: any label", {10, 6, 20, 10},         30, {12, 8, 14, 9}  },
        {"no label at all: clipped only",  {15, 0, 40, 3},          6,  {15, 0, 20, 3}  },
        {"wholly outside: empty",          {30, 20, 40, 30},        6,  {20, 10, 20, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InkBox b = ShrinkBoxToLabel(labels.data(), c.box, c.position);
        EXPECT_EQ(c.shrunk.left, b.left);
        EXPECT_EQ(c.shrunk.top, b.top);
        EXPECT_EQ(c.shrunk.right, b.right);
        EXPECT_EQ(c.shrunk.bottom, b.bottom);
    }
    // The invented size is taken back before TearDown frees the episode's rasters.
    EpisodeRaster = BitPlanes{};
}

TEST_F(RecognitionRun, TheElementListsServeTheReadingSideWithinTheirBounds) {
    InkStroke* stem = Stroke({
        {340, 250},
        {340, 380}
    });
    StrokeItem* s = Item(stem, kStemItem, 7);
    SetPayloadWord(s, kStemDuration, 4);
    // More heads than a chord holds, each on a stroke of its own.
    for (int k = 0; k < 40; k++) {
        // Forty heads all link to stem 7, more than kQHWMaxChordHeads, so the list has to stop at
        // the record's room.
        InkStroke* h = Stroke({
            {300, 250 + 3 * k},
            {320, 252 + 3 * k}
        });
        Item(h, kHeadItem, 100 + k, 7);
    }
    InkStroke* clef = Stroke({
        {260, 220},
        {280, 400}
    });
    Item(clef, kClefItem, 8);
    Item(Stroke({
             {420, 260},
             {440, 300}
    }),
         15, 9);  // a time signature: not listed
    InkStroke* key = Stroke({
        {460, 260},
        {470, 300}
    });
    // Index 0 in the low byte and kind 1 above it, the layout the key result test checks.
    Item(key, kKeySignatureItem, 10)->packedPair = 1 << 8;

    ASSERT_TRUE(BuildElementLists(0, false));
    EXPECT_TRUE(ElementListsValid());
    int32_t counts[kQHWCountSlots];
    ElementListCounts(0, counts);
    EXPECT_EQ(1, counts[kQHWCountChords]);
    EXPECT_EQ(1, counts[kQHWCountClefs]);
    EXPECT_EQ(1, counts[kQHWCountKeys]);
    EXPECT_EQ(0, counts[kQHWCountTimes]);
    EXPECT_EQ(0, counts[kQHWCountBarlines]);
    EXPECT_EQ(0, counts[kQHWCountRests]);
    // Filled with 0xEE so that a field the call doesn't write shows up as nonsense rather than as
    // a plausible zero.
    std::vector<uint8_t> record(kQHWChordBytes, 0xEE);
    ASSERT_TRUE(ElementListRecord(kQHWCountChords, 0, 0, record.data()));
    EXPECT_EQ(kQHWMaxChordHeads, record[kQHWChordNoteCount]);
    EXPECT_EQ(4, QHWInt32(record.data(), kQHWChordDuration));
    EXPECT_EQ(-1, QHWInt32(record.data(), 0)) << "outside a run no stroke ids";
    EXPECT_EQ(340, QHWInt32(record.data(), kQHWChordStemBox)) << "and absolute boxes";
    // Three requests that must be refused without a record: past the only chord, from an empty
    // list, and with 5 where only 0 is in use.
    EXPECT_FALSE(ElementListRecord(kQHWCountChords, 0, 1, record.data()));
    EXPECT_FALSE(ElementListRecord(kQHWCountTimes, 0, 0, record.data()));
    EXPECT_FALSE(ElementListRecord(kQHWCountChords, 5, 0, record.data()));
    FreeElementLists();
    EXPECT_FALSE(ElementListsValid());
    // After the lists are freed the counts must read 0, not the old numbers, so that a caller
    // looping over them asks for nothing.
    ElementListCounts(0, counts);
    EXPECT_EQ(0, counts[kQHWCountChords]);
    EXPECT_FALSE(ElementListRecord(kQHWCountChords, 0, 0, record.data()));
}

// Each record has room for three dots and eight key accidentals and a staff
// for 256 rests: more must be left out, never written over the fields that
// follow (a head's fourth dot would land on its position, a rest's on its
// pause).
TEST_F(RecognitionRun, TheElementListsLeaveOutWhatARecordHasNoRoomFor) {
    // Together with the rest written further down this makes 301, well over what a staff can list.
    const int kExtraRests = 300;
    for (int k = 0; k < kExtraRests; k++)
        Item(Stroke({
                 {300 + k, 250},
                 {301 + k, 260}
        }),
             kRestItem, 1000 + k);
    InkStroke* stem = Stroke({
        {340, 250},
        {340, 380}
    });
    Item(stem, kStemItem, 7);
    StrokeItem* head = Item(Stroke({
                                {310, 370},
                                {335, 380}
    }),
                            kHeadItem, 8, 7);
    // A distinct value in the field a fourth dot would overwrite, so the check for 12 shows
    // whether the dots stayed in their room. The rest's 14 is there to be checked the same way.
    head->packedPosition = 12;
    InkStroke* key = Stroke({
        {460, 260},
        {470, 300}
    });
    StrokeItem* keyItem = Item(key, kKeySignatureItem, 9);
    // The count claims twelve accidentals where the record holds eight, so the listing has to cut
    // the number and not trust the payload.
    static_cast<uint8_t*>(keyItem->payload)[kQHWKeyCount] = 12;
    // The newest rest, listed first: it and the head carry five dots each.
    InkStroke* rest = Stroke({
        {500, 250},
        {520, 330}
    });
    Item(rest, kRestItem, 30)->packedPosition = 14;
    InkStroke* headDots = Stroke({
        {338, 372},
        {340, 374}
    });
    InkStroke* restDots = Stroke({
        {524, 300},
        {526, 302}
    });
    for (int d = 0; d < 5; d++) {
        // The dots join their head or rest by link, 8 or 30. Their position 9 differs from 12, 14
        // and 0, so a dot written too far would be told apart from the right value.
        Item(headDots, kDotItem, 20 + d, 8)->packedPosition = 9;
        Item(restDots, kDotItem, 40 + d, 30)->packedPosition = 9;
    }

    ASSERT_TRUE(BuildElementLists(0, false));
    int32_t counts[kQHWCountSlots];
    ElementListCounts(0, counts);
    EXPECT_EQ(kQHWMaxElements, counts[kQHWCountRests]);

    std::vector<uint8_t> chord(kQHWChordBytes, 0);
    ASSERT_TRUE(ElementListRecord(kQHWCountChords, 0, 0, chord.data()));
    const uint8_t* h = QHWChordHead(chord.data(), 0);
    EXPECT_EQ(kQHWMaxDots, h[kQHWHeadDotCount]);
    // The chord's own dot count is cut to the same limit as its head's.
    EXPECT_EQ(kQHWMaxDots, chord[kQHWChordDots]);
    EXPECT_EQ(12, QHWInt32(h, kQHWHeadPosition));
    EXPECT_EQ(310, QHWInt32(h, kQHWHeadBox));

    std::vector<uint8_t> listedRest(kQHWRestBytes, 0);
    ASSERT_TRUE(ElementListRecord(kQHWCountRests, 0, 0, listedRest.data()));
    // Record 0 is the rest written last, since the newest stroke is listed first; that also keeps
    // it within the limit while older rests are left out.
    EXPECT_EQ(14, QHWInt32(listedRest.data(), kQHWRestPosition));
    EXPECT_EQ(kQHWMaxDots, listedRest[kQHWRestDots]);
    EXPECT_EQ(0, QHWInt32(listedRest.data(), kQHWRestPause)) << "the rest has no pause";

    std::vector<uint8_t> listedKey(kQHWKeySigBytes, 0);
    ASSERT_TRUE(ElementListRecord(kQHWCountKeys, 0, 0, listedKey.data()));
    EXPECT_EQ(kQHWMaxKeyAccidentals, listedKey[kQHWKeyCount]);
}

}  // namespace recognitionrun_test
