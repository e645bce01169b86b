// The handwriting undo history on a score of two parts (a header bar and two
// music bars each, ink in the first music bars): every kind of edit undone
// gives the ink and the bars' widths back exactly and redone gives the edit
// back; the steps' actions as recorded; the history's ends, the redo branch a
// new edit drops, the recording switch, and a step whose bar is gone.
#include "handwriting/documents/handwritingundo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "handwriting/geometry/partgeometry.h"
#include "handwriting/geometry/strokegeometry.h"
#include "handwriting/ink/barcolumns.h"
#include "handwriting/ink/inkstore.h"

namespace handwritingundo_test {

// Appends a finished stroke as a small zigzag: from 100,150 the points are 100,150, 107,153,
// 114,150 and 121,153. The check is an EXPECT because an ASSERT cannot be used in a function that
// returns a value.
InkStroke* Write(InkBar* bar, int32_t x, int32_t y, int32_t n = 4) {
    EXPECT_TRUE(AppendStroke(uint32_t(n), bar, true));
    InkStroke* s = bar->lastStroke;
    for (int32_t i = 0; i < n; i++) s->points[i] = {x + 7 * i, y + 3 * (i % 2)};
    // Marks the stroke as complete, as a pen stroke is once it has been written.
    bar->committedStroke = s;
    return s;
}

// Everything the user sees of the ink: parts by name, their bars by id (and
// width), the strokes by id with their points, flags and items.
std::string Ink(bool widths = true) {
    // The tests compare this text before and after, so a bar or stroke given back under another
    // id, or in another order, counts as a difference.
    std::ostringstream out;
    for (int32_t p = 0; p < TrackCount; p++) {
        const NoteTrack& t = NoteTracks[p];
        char name[kTrackNameChars];
        std::wcstombs(name, t.name, sizeof name);
        out << "part " << name << " staves " << int(t.voiceCount) << "\n";
        for (const InkBar* b = t.firstBar; b; b = b->next) {
            out << " bar " << b->id;
            if (widths) out << " width " << b->width;
            out << "\n";
            for (const InkStroke* s = b->firstStroke; s; s = s->next) {
                // Being held by the history and being selected are passing states and not part of
                // the ink, so both bits are masked out.
                out << "  stroke " << s->id << " flags " << (s->flags & ~(kStrokeUndoHeld | kStrokeSelected))
                    << ":";
                for (uint32_t i = 0; i < s->pointCount; i++)
                    out << " " << s->points[i].x << "," << s->points[i].y;
                for (int i = 0; i < s->itemCount; i++)
                    out << " item " << s->items[i]->type << "@" << s->items[i]->left << ","
                        << s->items[i]->top;
                out << "\n";
            }
        }
    }
    return out.str();
}

// Returns the action only if the current step has exactly one and it is of this kind. That check
// has to come before a->data is cast to a record type.
const UndoAction* OnlyAction(int32_t kind) {
    if (!CurrentUndoStep || CurrentUndoStep->first != CurrentUndoStep->last) return nullptr;
    const UndoAction* a = CurrentUndoStep->first;
    return a && a->kind == kind ? a : nullptr;
}

std::vector<int32_t> StrokeTypes(const BarChangeRecord& r) {
    std::vector<int32_t> types;
    // Goes from the oldest action to the newest, so the types come out in the order they were
    // recorded.
    for (const StrokeUndoAction* a = r.oldest; a; a = a->newer) types.push_back(a->type);
    return types;
}

class HandwritingUndo : public testing::Test {
public:
    // By part, then by bar: 0 is the header, 1 holds two strokes and 2 is empty. SetUp fills it
    // anew, so a pointer taken from it earlier is stale after another SetUp.
    InkBar* bar[2][3] = {};

    void SetUp() override {
        ASSERT_TRUE(CreateInkStoreMutex());
        SetTrackBarListRelease(ReleaseInkPartBars);
        InitPartStaffGeometryTable();
        BLWClearAllTracks();
        // Restarted so that ids do not depend on the tests that ran before.
        NextInkBarId = NextInkStrokeId = 1;
        for (int32_t p = 0; p < 2; p++) {
            ASSERT_EQ(p, BLWAddTrack(p, 1));
            std::wcscpy(NoteTracks[p].name, p ? L"Cello" : L"Flute");
            for (int32_t b = 0; b < 3; b++) {
                bar[p][b] = InsertBar(nullptr, false, p, false, false);
                ASSERT_TRUE(bar[p][b]);
                // The header gets 300 and the music bars 900, the same in both parts, as the bars
                // of one column share their width.
                bar[p][b]->width = b ? 900 : 300;
            }
            Write(bar[p][1], 100, 150);
            Write(bar[p][1], 300, 170);
            NoteTracks[p].currentBar = bar[p][1];
        }
        CurrentInkPart = 0;
        // The bar columns record into the history, as the program connects them.
        BarColumnHooks columns;
        // step is really the UndoStep** of whoever changes the column. Each part's bar is recorded
        // through the same handle, so a column over two parts still makes one step.
        columns.addUndoAction = [](void* step, int32_t action, int32_t part, int32_t current, InkBar* b,
                                   int32_t before, int32_t after) {
            auto** handle = static_cast<UndoStep**>(step);
            if (action == kUndoInsertBar) {
                AddBarInsertedUndo(handle, part, current, b);
                return false;
            }
            return AddBarRemovedUndo(handle, part, current, b, before, after);
        };
        SetBarColumnHooks(columns);
    }
    void TearDown() override {
        // Emptied while the parts its records refer to are still there.
        ClearUndoHistory();
        SetBarColumnHooks({});
        // A test that stops early may leave recording switched off, and nothing would then be
        // recorded in the next one.
        UndoRecordingSuspended = 0;
        BLWClearAllTracks();
        CurrentInkPart = -1;
    }

    // A pen edit of the current part's bar: copied, changed, recorded.
    void PenEdit(InkBar* b, const std::function<void()>& change) {
        // The copy has to be taken before the change: RecordUndoStep is not told what was done,
        // but works it out by comparing the bar with the copy. The part is looked up, so a bar of
        // part 1 works while part 0 is current.
        SnapshotBarForUndo(FindPartOfBar(b), b, true, false);
        change();
        RecordUndoStep(nullptr);
    }
};

TEST_F(HandwritingUndo, EveryEditUndoneGivesTheInkBackAndRedoneGivesTheEditBack) {
    struct Case {
        const char* name;
        std::function<void(HandwritingUndo&)> edit;
        // The bars' widths given back too: not for a part whose bars were
        // made at a new bar's width, off their columns (put back, it is lined
        // up with them).
        bool widths = true;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"a stroke written",
         [](HandwritingUndo& t) { t.PenEdit(t.bar[0][1], [&] { Write(t.bar[0][1], 500, 160); }); } },
        {"a stroke widening its column",
         [](HandwritingUndo& t) {
             // Starts at 1200, beyond the bar's 900, so the width has to grow, and undo has to
             // restore it in both parts.
             t.PenEdit(t.bar[0][1], [&] {
                 Write(t.bar[0][1], 1200, 160);
                 FitBarWidthToInk(t.bar[0][1], -1, false, true, false);
             });
             ASSERT_EQ(t.bar[0][1]->width, t.bar[1][1]->width) << "the column shares the width";
         }                                                                                         },
        {"a stroke deleted",
         [](HandwritingUndo& t) {
             t.PenEdit(t.bar[0][1], [&] {
                 InkStroke* s = t.bar[0][1]->firstStroke;
                 UnlinkStroke(t.bar[0][1], s);
                 FreeStroke(s);
             });
         }                                                                                         },
        {"a stroke moved",
         [](HandwritingUndo& t) {
             t.PenEdit(t.bar[0][1], [&] { OffsetStroke(t.bar[0][1]->lastStroke, 5, -3); });
         }                                                                                         },
        {"a stroke reshaped",
         [](HandwritingUndo& t) {
             // A single point moves, so this cannot be recorded as a shift of the whole stroke.
             t.PenEdit(t.bar[1][1], [&] { t.bar[1][1]->firstStroke->points[2].y += 40; });
         }                                                                                         },
        {"a bar column inserted",
         [](HandwritingUndo& t) { ASSERT_TRUE(InsertBarColumn(nullptr, t.bar[0][1], false)); }     },
        {"a bar column removed",  [](HandwritingUndo& t) { RemoveBarColumn(t.bar[0][2], nullptr); }},
        {"a part inserted",
         [](HandwritingUndo&) {
             // Recorded last, when the new part is complete with its bars and ink.
             UndoStep* step = nullptr;
             ASSERT_EQ(1, BLWAddTrack(1, 2));
             InsertBar(nullptr, false, 1, false, false);
             Write(InsertBar(nullptr, false, 1, false, false), 40, 90);
             AddInsertPartUndo(&step, 1);
         },                                                                                        false},
        {"a part removed",
         [](HandwritingUndo&) {
             // Recorded before the part goes, as its contents are needed to bring it back. The
             // move and the rename below are recorded first for the same reason.
             UndoStep* step = nullptr;
             ASSERT_TRUE(AddRemovePartUndo(&step, 0));
             RemovePart(0);
         }                                                                                         },
        {"a part moved",
         [](HandwritingUndo&) {
             UndoStep* step = nullptr;
             AddMovePartUndo(&step, 0, 1);
             BLWMoveTrack(0, 1);
         }                                                                                         },
        {"a part renamed",
         [](HandwritingUndo&) {
             UndoStep* step = nullptr;
             AddRenameUndo(&step, 1);
             std::wcscpy(NoteTracks[1].name, L"Viola");
         }                                                                                         },
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework runs these two once for a test, not once for a case. Without them the
        // history of one case would break the one-step checks of the next.
        TearDown();
        SetUp();
        const std::string before = Ink(c.widths);
        c.edit(*this);
        const std::string after = Ink(c.widths);
        // Guards against an edit that does nothing, for which the undo checks would pass without
        // proving anything.
        ASSERT_NE(before, after);
        ASSERT_TRUE(CanUndo());
        ASSERT_EQ(CurrentUndoStep, NewestUndoStep) << "one edit, one step";
        ASSERT_EQ(CurrentUndoStep, OldestUndoStep) << "one edit, one step";
        // 1 undoes and 0 redoes.
        EXPECT_TRUE(UndoRedo(1));
        EXPECT_EQ(before, Ink(c.widths));
        EXPECT_FALSE(CanUndo());
        EXPECT_TRUE(CanRedo());
        EXPECT_TRUE(UndoRedo(0));
        EXPECT_EQ(after, Ink(c.widths));
        // Undone a second time, because the redo has to leave the step fit for use again.
        EXPECT_TRUE(UndoRedo(1));
        EXPECT_EQ(before, Ink(c.widths));
    }
}

TEST_F(HandwritingUndo, AMovedStrokeIsOneMoveAndErasingTwoWhileWritingOneIsOneStep) {
    InkStroke* moved = bar[0][1]->lastStroke;
    const int32_t x = moved->points[0].x, y = moved->points[0].y;
    // The stroke starts at 300,170, so the move takes it to 305,167. The history stores the offset
    // 5,-3 rather than a copy of the stroke.
    PenEdit(bar[0][1], [&] { OffsetStroke(moved, 5, -3); });
    const UndoAction* a = OnlyAction(kUndoBarChanged);
    ASSERT_TRUE(a);
    const auto* r = static_cast<const BarChangeRecord*>(a->data);
    ASSERT_EQ(std::vector<int32_t>{kStrokeMoved}, StrokeTypes(*r));
    EXPECT_EQ(5, r->newest->dx);
    EXPECT_EQ(-3, r->newest->dy);
    ASSERT_TRUE(UndoRedo(1));
    // The old pointer still serves: a move is undone on the stroke itself, without putting another
    // in its place.
    EXPECT_EQ(x, moved->points[0].x);
    EXPECT_EQ(y, moved->points[0].y);
    ASSERT_TRUE(UndoRedo(0));
    EXPECT_EQ(x + 5, moved->points[0].x);
    EXPECT_EQ(y - 3, moved->points[0].y);

    PenEdit(bar[1][1], [&] {
        // Each pass unlinks the first stroke before freeing it, so the loop ends when the bar is
        // empty. One more is then written, all between one copy and one record.
        while (InkStroke* s = bar[1][1]->firstStroke) {
            UnlinkStroke(bar[1][1], s);
            FreeStroke(s);
        }
        Write(bar[1][1], 600, 140);
    });
    a = OnlyAction(kUndoBarChanged);
    ASSERT_TRUE(a);
    EXPECT_EQ((std::vector<int32_t>{kStrokeRemoved, kStrokeRemoved, kStrokeAdded}),
              StrokeTypes(*static_cast<const BarChangeRecord*>(a->data)));
}

TEST_F(HandwritingUndo, TheHistoryEndsAndANewEditDropsWhatCouldBeRedone) {
    EXPECT_FALSE(UndoRedo(1)) << "nothing recorded";
    EXPECT_FALSE(UndoRedo(0));
    const std::string start = Ink();
    PenEdit(bar[0][1], [&] { Write(bar[0][1], 500, 160); });
    const std::string first = Ink();
    PenEdit(bar[0][1], [&] { Write(bar[0][1], 700, 160); });
    EXPECT_FALSE(UndoRedo(0)) << "nothing ahead";
    ASSERT_TRUE(UndoRedo(1));
    // Two edits back, which leaves the history at its start with both steps still there to redo.
    ASSERT_TRUE(UndoRedo(1));
    EXPECT_EQ(start, Ink());
    EXPECT_FALSE(UndoRedo(1)) << "everything undone";
    EXPECT_EQ(start, Ink());
    ASSERT_TRUE(UndoRedo(0));
    EXPECT_EQ(first, Ink());

    // A new edit here drops the second step: nothing is left to redo.
    PenEdit(bar[1][1], [&] { Write(bar[1][1], 500, 160); });
    EXPECT_FALSE(CanRedo());
    EXPECT_FALSE(UndoRedo(0));
    // Goes from the new edit to the state after the first. The text with the stroke at 700 must
    // not come up again.
    ASSERT_TRUE(UndoRedo(1));
    EXPECT_EQ(first, Ink());
    ASSERT_TRUE(UndoRedo(1));
    EXPECT_EQ(start, Ink());
}

TEST_F(HandwritingUndo, AFlagOnlyChangeIsAReplacementKeepingTheCurrentBit) {
    InkStroke* s = bar[0][1]->firstStroke;
    // Kept because undoing a replacement puts another stroke in the bar; the one s points at may
    // no longer be there, so it is looked up by id.
    const int32_t id = s->id;
    PenEdit(bar[0][1], [&] { s->flags |= kStrokeSingleSymbol; });
    const UndoAction* a = OnlyAction(kUndoBarChanged);
    ASSERT_TRUE(a);
    const auto* r = static_cast<const BarChangeRecord*>(a->data);
    ASSERT_EQ(std::vector<int32_t>{kStrokeReplaced}, StrokeTypes(*r));
    ASSERT_TRUE(r->newest->stroke);
    EXPECT_TRUE(r->newest->stroke->flags & kStrokeSingleSymbol);
    ASSERT_TRUE(UndoRedo(1));
    const InkStroke* back = FindStrokeById(bar[0][1], id);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->flags & kStrokeSingleSymbol) << "undo does not give those bits back";
    // The held bit belongs to strokes kept by the history, so it has to be cleared on one that is
    // back in the bar.
    EXPECT_FALSE(back->flags & kStrokeUndoHeld);
}

TEST_F(HandwritingUndo, NothingIsRecordedWhileRecordingIsSwitchedOff) {
    UndoRecordingSuspended = 1;
    PenEdit(bar[0][1], [&] { Write(bar[0][1], 500, 160); });
    UndoStep* step = nullptr;
    EXPECT_FALSE(AddRenameUndo(&step, 0));
    // The column is still inserted; only its recording is left out.
    EXPECT_TRUE(InsertBarColumn(nullptr, nullptr, false));
    EXPECT_EQ(nullptr, NewestUndoStep);
    // A copy left waiting from the suspended edit could otherwise be recorded with the next one.
    EXPECT_EQ(0, PendingBarSnapshots());
    UndoRecordingSuspended = 0;
    PenEdit(bar[0][1], [&] { Write(bar[0][1], 700, 160); });
    EXPECT_TRUE(CanUndo());
}

TEST_F(HandwritingUndo, AStepWhoseBarIsGoneChangesNothingAndStaysPut) {
    // One edit over two bars (the second part's copied first, so that undo
    // reaches it last), then that bar taken away outside the history.
    SnapshotBarForUndo(1, bar[1][2], true, true);
    SnapshotBarForUndo(0, bar[0][1], false, true);
    Write(bar[1][2], 100, 150);
    Write(bar[0][1], 500, 160);
    RecordUndoStep(nullptr);
    // Two bars changed between the copies and the record, so the step has more than one action and
    // could be undone by halves.
    ASSERT_TRUE(CurrentUndoStep && CurrentUndoStep->first != CurrentUndoStep->last);
    {
        // The lock is held while the chain is changed, in a block of its own so that it is
        // released before Ink and UndoRedo run.
        InkStoreLock lock;
        InkBar* gone = bar[1][2];
        NoteTrack& t = NoteTracks[1];
        t.lastBar = gone->previous;
        t.lastBar->next = nullptr;
        // Cut off on both sides, the bar is a list of one, so FreeBarList frees it and not its
        // neighbours. bar[1][2] must not be used after this.
        gone->previous = nullptr;
        FreeBarList(gone);
    }
    const std::string now = Ink();
    UndoStep* step = CurrentUndoStep;
    // The action for the bar still there is reached first, so the failure at the missing one must
    // not leave it undone: the step counts as a whole or not at all.
    EXPECT_FALSE(UndoRedo(1));
    EXPECT_EQ(now, Ink()) << "the bar still there keeps its new stroke";
    EXPECT_EQ(step, CurrentUndoStep);
    EXPECT_TRUE(CanUndo());
}

}  // namespace handwritingundo_test
