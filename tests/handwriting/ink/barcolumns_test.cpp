// Bar columns: widths from ink and header, alignment of a column, empty bars,
// finding and appending bars by x, and removing bars (cleared where they may
// not go, kept while they are being recognised).
#include "handwriting/ink/barcolumns.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "handwriting/geometry/areastate.h"
#include "handwriting/ink/recognition.h"

namespace barcolumns_test {

// Time moves only when Sleep is called, so a wait that sleeps between its checks reaches its limit
// without any real delay.
int32_t gNow = 0;
int32_t Clock() { return gNow; }
void Sleep(int32_t ms) { gNow += ms; }

// The hooks append here as they run. Tests compare the whole list, so a missing, extra or
// misplaced call fails as well.
std::vector<std::string> gCalls;

// Two parts of a header bar and three music bars each.
class BarColumns : public testing::Test {
protected:
    // Indexed by part, then by column; column 0 is the header bar. The pointers do not own the
    // bars: those still linked in NoteTracks are released in TearDown, so a test frees just the
    // bars it has unlinked itself.
    InkBar* bars[2][4] = {};

    void SetUp() override {
        ASSERT_TRUE(CreateInkStoreMutex());
        gCalls.clear();
        gNow = 0;
        SetHandwritingClock(Clock, Sleep);
        SetInkStoreHooks({});
        BarColumnHooks hooks;
        // The return value settles who owns a removed bar. For kUndoRemoveBar the hook frees the
        // bar and answers true, so a bar that RemoveBarColumn took out under this hook must not be
        // read afterwards, not even through the bars table.
        hooks.addUndoAction = [](void*, int32_t action, int32_t part, int32_t, InkBar* bar, int32_t,
                                 int32_t) {
            gCalls.push_back("undo " + std::to_string(action) + " part " + std::to_string(part));
            if (action == kUndoRemoveBar) FreeBarList(bar);  // the record owns it
            return action == kUndoRemoveBar;
        };
        hooks.snapshotBar = [](void*, InkBar* bar) {
            gCalls.push_back("snapshot " + std::to_string(bar->id));
        };
        hooks.barAppended = [] { gCalls.push_back("appended"); };
        SetBarColumnHooks(hooks);
        HandwritingPlacement = kOverlaid;
        PartLabelWidth = 0;
        // Zeroing drops list pointers without freeing them, so it relies on the previous TearDown
        // having released the bars. It must also come before InsertBar, which links the new bars
        // into these tracks.
        std::memset(NoteTracks, 0, sizeof(NoteTracks[0]) * 2);
        TrackCount = 2;
        for (int p = 0; p < 2; p++)
            for (int b = 0; b < 4; b++) bars[p][b] = InsertBar(nullptr, false, p, false, false);
        CurrentInkPart = 0;
        NoteTracks[0].currentBar = bars[0][1];
        RecognitionFlags.busy = 0;
        EpisodeBar = nullptr;
    }
    void TearDown() override {
        for (int p = 0; p < 2; p++) ReleaseInkPartBars(NoteTracks[p]);
        TrackCount = 0;
        CurrentInkPart = -1;
        EpisodeBar = nullptr;
        RecognitionFlags.busy = 0;
        SetBarColumnHooks({});
        SetHandwritingClock(nullptr, nullptr);
    }

    // A committed stroke from (left, top) to (right, bottom), linked when
    // linkKind is not 0.
    static InkStroke* Stroke(InkBar* bar, int32_t left, int32_t top, int32_t right, int32_t bottom,
                             int32_t linkKind = 0, bool header = false) {
        // The stroke gets two points, which are then overwritten with the ends wanted.
        EXPECT_TRUE(AppendStroke(2, bar, true));
        InkStroke* s = bar->lastStroke;
        s->points[0] = {left, top};
        s->points[1] = {right, bottom};
        bar->committedStroke = s;
        if (linkKind) {
            // The link and its payload are separate zeroed blocks, handed over to the stroke; the
            // tests free neither.
            s->link = static_cast<StrokeLink*>(std::calloc(1, sizeof(StrokeLink)));
            s->link->kind = linkKind;
            s->link->payload = std::calloc(1, size_t(StrokeLinkPayloadSize(linkKind)));
            s->link->header = header;
        }
        return s;
    }
    static int Strokes(const InkBar* bar) {
        int n = 0;
        for (const InkStroke* s = bar->firstStroke; s; s = s->next) n++;
        return n;
    }
};

// The header bar's own header ends at 120, but the one in part 1 ends at 200, so the column needs
// 200 + 75 = 275. For music bars the right edge of the ink counts: 600 + 300 = 900, while 20 + 300
// = 320 is raised to 450.
TEST_F(BarColumns, WidthsComeFromTheHeaderAndTheInk) {
    Stroke(bars[1][0], 10, 200, 200, 300, kClefLink, true);  // the widest header is in part 1
    Stroke(bars[0][0], 10, 200, 120, 300, kClefLink, true);
    Stroke(bars[0][1], 10, 200, 20, 300);
    Stroke(bars[0][2], 10, 200, 600, 300);
    const struct {
        const char* name;
        InkBar* bar;
        int32_t width;
    } cases[] = {
        {"header bar: header width and two spaces",    bars[0][0], 200 + 75},
        {"music bar with little ink: never below 450", bars[0][1], 450     },
        {"music bar: ink and 300",                     bars[0][2], 900     },
        {"empty music bar",                            bars[0][3], 450     },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New bars are already 450 wide, so without this a fit that did nothing would still match
        // the rows that expect 450.
        c.bar->width = 1;
        EXPECT_TRUE(FitBarWidthToInk(c.bar, -1, false, false, false));
        EXPECT_EQ(c.width, c.bar->width);
    }
    // Relies on the loop having left this bar at 900, the very width its ink asks for.
    EXPECT_FALSE(FitBarWidthToInk(bars[0][2], -1, true, false, false))
        << "only growing: the same width is refused";
}

// The column takes the wider of 600 and 800. The barlines are 10 and 20 wide, and half of the
// wider one is 10, so both start at 800 - 10 = 790. The thin one ends at 800 and the thick one
// runs on to 810, past the bar's width.
TEST_F(BarColumns, AlignedColumnSharesOneWidthWithCentredBarlines) {
    bars[0][1]->width = 600;
    bars[1][1]->width = 800;
    InkStroke* thin = Stroke(bars[0][1], 580, 200, 590, 400, kBarlineLink);
    InkStroke* thick = Stroke(bars[1][1], 700, 200, 720, 400, kBarlineLink);
    AlignBarColumns(false, kCurrentInkPart, nullptr, -1, false);
    EXPECT_EQ(800, bars[0][1]->width);
    EXPECT_EQ(800, bars[1][1]->width);
    // Both barlines start half the widest barline before the common end.
    EXPECT_EQ(790, thin->points[0].x);
    EXPECT_EQ(800, thin->points[1].x);
    EXPECT_EQ(790, thick->points[0].x);
    EXPECT_EQ(810, thick->points[1].x);
    EXPECT_EQ(450, bars[0][0]->width) << "the header column is left alone";
}

// A stroke of 11 by 11 is passed over in a music bar unless the strict argument is set, while
// linked strokes are passed over whatever their size. The column check is given part 1's bar
// although the ink is in part 0, so it has to look across the parts.
TEST_F(BarColumns, SmallStrokesLeaveABarEmptyUnlessStrict) {
    Stroke(bars[0][2], 0, 200, 300, 400, kBarlineLink);
    Stroke(bars[0][2], 0, 200, 80, 300, kClefLink);
    EXPECT_TRUE(IsBarEmpty(bars[0][2], true, false)) << "linked strokes never count";
    Stroke(bars[0][2], 100, 200, 111, 211);  // 0.3 staff space each way
    EXPECT_TRUE(IsBarEmpty(bars[0][2], true, false));
    EXPECT_FALSE(IsBarEmpty(bars[0][2], true, true));
    EXPECT_TRUE(IsBarColumnEmpty(bars[1][2], false));
    EXPECT_FALSE(IsBarColumnEmpty(bars[1][2], true)) << "strict for the current part's bar";
    // The same small stroke that a music bar ignores does count in the header bar once the second
    // argument is true. The column check counts it there even without strict.
    Stroke(bars[0][0], 100, 200, 111, 211);
    EXPECT_TRUE(IsBarEmpty(bars[0][0], false, false));
    EXPECT_FALSE(IsBarEmpty(bars[0][0], true, false)) << "the header bar";
    EXPECT_FALSE(IsBarColumnEmpty(bars[0][0], false));
}

// The four bars end at 1800. A bar owns its left edge but not its right, so 450 belongs to the
// second bar and 1799 to the last. Extending reaches as far as 1500 past the end; 1501 is refused.
TEST_F(BarColumns, FindBarAtXAppendsAColumnOnlyWithinReach) {
    const int32_t end = 4 * 450;
    EXPECT_EQ(bars[0][0], FindBarAtX(0, false, nullptr));
    EXPECT_EQ(bars[0][1], FindBarAtX(450, false, nullptr));
    EXPECT_EQ(bars[0][3], FindBarAtX(end - 1, false, nullptr));
    EXPECT_EQ(nullptr, FindBarAtX(end + 1501, true, nullptr));
    EXPECT_EQ(nullptr, FindBarAtX(end + 10, false, nullptr)) << "not extending";
    // Lookups that find a bar or give up must leave no undo record and append nothing.
    EXPECT_TRUE(gCalls.empty());

    InkBar* added = FindBarAtX(end + 1500, true, nullptr);
    ASSERT_NE(nullptr, added);
    EXPECT_EQ(NoteTracks[0].lastBar, added);
    EXPECT_EQ(bars[1][3]->next, NoteTracks[1].lastBar);
    // The new bar starts at 1800 and has to contain x = 3300, so its width must exceed 1500. Part
    // 1 gets the same width, because a column shares one.
    EXPECT_GT(added->width, 1500) << "fitted to reach x";
    EXPECT_EQ(added->width, NoteTracks[1].lastBar->width);
    // Each part has its own undo record, while the appended hook runs once, after both.
    EXPECT_EQ((std::vector<std::string>{"undo 4 part 0", "undo 4 part 1", "appended"}), gCalls);
}

// One call meets both outcomes: part 0 has music bars to spare and loses one, with an undo record,
// while part 1 is down to a single music bar, which is emptied after a snapshot.
TEST_F(BarColumns, RemovingBarsClearsWhatMayNotGoAndKeepsTheEpisode) {
    // The recogniser is busy with nothing of ours, so the marks stay to be seen.
    RecognitionFlags.busy = 1;
    // Part 1 keeps only its first music bar: that one is cleared, not removed.
    for (int b = 3; b >= 2; b--) ASSERT_TRUE(RemoveBar(1, bars[1][b], false, false));
    FreeBarList(bars[1][2]);  // no undo record took them: they are ours
    FreeBarList(bars[1][3]);
    Stroke(bars[1][1], 0, 200, 300, 400, kBarlineLink);
    Stroke(bars[1][1], 10, 200, 100, 300);
    // Cleared so that the kBarNeedsRecognition seen below can only have been set by the removal.
    bars[1][1]->flags = 0;
    // The undo hook frees bars[0][1] during this call; from here on part 0 is checked through its
    // neighbours.
    RemoveBarColumn(bars[0][1], nullptr);
    EXPECT_EQ(bars[0][2], bars[0][0]->next) << "part 0's bar removed";
    ASSERT_EQ(bars[1][1], NoteTracks[1].lastBar) << "part 1's kept";
    EXPECT_EQ(1, Strokes(bars[1][1])) << "only its barline stays";
    EXPECT_TRUE(bars[1][1]->firstStroke->link);
    EXPECT_TRUE(bars[1][1]->flags & kBarNeedsRecognition);
    EXPECT_TRUE(bars[0][2]->flags & kBarNeedsRecognition) << "the new first music bar";
    EXPECT_EQ((std::vector<std::string>{"undo 5 part 0", "snapshot " + std::to_string(bars[1][1]->id)}),
              gCalls);
}

// The column removal waits for the job, gives up after 10000 ms of test time and then skips just
// the part that holds the episode. The parts end with different bar counts: three in part 0, four
// in part 1.
TEST_F(BarColumns, TheBarBeingRecognisedIsNotRemoved) {
    EpisodeBar = bars[1][2];
    RecognitionFlags.busy = 1;  // the job does not end while we wait
    RemoveBarColumn(bars[0][2], nullptr);
    EXPECT_EQ(bars[0][3], bars[0][1]->next) << "part 0's bar removed";
    EXPECT_EQ(bars[1][2], bars[1][1]->next) << "the episode stays in its part";
    EXPECT_EQ(bars[1][2], EpisodeBar);
    EXPECT_EQ((std::vector<std::string>{"undo 5 part 0"}), gCalls) << "nothing recorded for part 1";
    EXPECT_GE(gNow, 10000) << "waited on the mode's clock";
    // Removing the bar directly is refused too, so the protection does not depend on going through
    // the column.
    EXPECT_FALSE(RemoveBar(1, bars[1][2], false, false));

    // Once the job is over the bar goes.
    RecognitionFlags.busy = 0;
    EpisodeBar = nullptr;
    EXPECT_TRUE(RemoveBar(1, bars[1][2], false, false));
    EXPECT_EQ(bars[1][3], bars[1][1]->next);
    // Called this way, RemoveBar unlinks the bar but leaves it to the caller, and TearDown can no
    // longer reach it.
    FreeBarList(bars[1][2]);
}

}  // namespace barcolumns_test
