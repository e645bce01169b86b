// The instruments of a handwritten score: where an inserted instrument goes
// and how many bars it gets, renaming through the prompt, moving at the ends,
// and deleting a three-part instrument undone in one step.
#include "handwriting/documents/instruments.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "handwriting/geometry/partgeometry.h"
#include "handwriting/ink/inkstore.h"

namespace instruments_test {

// Runs insertion, renaming, moving and deletion of instruments on the global track table and
// judges them by the joined part names, the bar counts and the undo history. The fixture's hooks
// replace the prompt and the error display: a prompt takes the front entry of gAnswers, and error
// texts collect in gErrors. Tests build their parts with Parts, choose CurrentInkPart, call one
// operation and then undo it with UndoRedo(1) to see that it was recorded as a single step.
std::vector<std::wstring> gAnswers;  // the prompt's answers; none left: cancelled
std::vector<std::wstring> gErrors;

// Joins the names in table order with commas and no spaces, so one string shows both which parts
// exist and where they are.
std::wstring Names() {
    std::wstring all;
    for (int32_t p = 0; p < TrackCount; p++) all += (p ? L"," : L"") + std::wstring(NoteTracks[p].name);
    return all;
}

int32_t Bars(int32_t part) {
    int32_t n = 0;
    for (const InkBar* b = NoteTracks[part].firstBar; b; b = b->next) n++;
    return n;
}

class Instruments : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CreateInkStoreMutex());
        SetTrackBarListRelease(ReleaseInkPartBars);
        InitPartStaffGeometryTable();
        BLWClearAllTracks();
        NextInkBarId = NextInkStrokeId = 1;
        CurrentInkPart = -1;
        InstrumentHooks h;
        h.prompt = [](const wchar_t*, const wchar_t*) -> const wchar_t* {
            // The hook returns a bare pointer, so the text must outlive the call; it stays valid
            // until the next prompt overwrites it.
            static std::wstring answer;
            if (gAnswers.empty()) return nullptr;
            answer = gAnswers.front();
            gAnswers.erase(gAnswers.begin());
            return answer.c_str();
        };
        h.showError = [](const wchar_t* text) { gErrors.push_back(text); };
        SetInstrumentHooks(h);
        gAnswers.clear();
        gErrors.clear();
        ResetInstrumentDocument();
    }
    void TearDown() override {
        // The history is global. Steps left here would break the later checks for a null
        // NewestUndoStep.
        ClearUndoHistory();
        SetInstrumentHooks({});
        BLWClearAllTracks();
        CurrentInkPart = -1;
    }
    // Parts named A, B, C...; those listed continue the instrument above.
    static void Parts(int n, std::vector<int> continuations = {}) {
        // Each part is inserted behind the previous one. The null step pointer leaves nothing in
        // the undo history, which the renaming and moving tests rely on.
        for (int i = 0; i < n; i++) {
            const wchar_t name[2] = {wchar_t(L'A' + i), 0};
            ASSERT_TRUE(InsertInstrument(i, 1, nullptr, true, i == n - 1, name, nullptr, -1));
        }
        for (int c : continuations) NoteTracks[c].flags |= kTrackContinuationFlag;
    }
};

TEST_F(Instruments, AnInsertedInstrumentGoesAfterTheInstrumentBeforeItWithTheCurrentPartsBars) {
    Parts(4, {3});  // C and D are one instrument
    CurrentInkPart = 1;
    // The part was created with two bars, so three more make the five expected of the new part
    // below.
    for (int i = 0; i < 3; i++) InsertBar(nullptr, false, 1, true, false);
    UndoStep* step = nullptr;
    // Position 3 lies between C and D; since D continues C, the new part lands at 4.
    ASSERT_TRUE(InsertInstrument(3, 1, &step, true, true, L"New", nullptr, -1));
    EXPECT_EQ(L"A,B,C,D,New", Names()) << "not between C and its continuation";
    EXPECT_EQ(4, CurrentInkPart);
    EXPECT_EQ(5, Bars(4)) << "as many bars as the current part had";
    EXPECT_EQ(kDefaultInkOptionWord, NoteTracks[4].inkOptionWord);
    ASSERT_TRUE(UndoRedo(1));
    EXPECT_EQ(L"A,B,C,D", Names()) << "the recorded insertion undone";
    CurrentInkPart = 0;
    ASSERT_TRUE(InsertInstrument(1, 2, nullptr, true, true, L"Few", nullptr, 9472));
    EXPECT_EQ(L"A,Few,B,C,D", Names());
    EXPECT_EQ(2, Bars(1)) << "two at least";
    EXPECT_EQ(2, NoteTracks[1].voiceCount);
    EXPECT_EQ(9472, NoteTracks[1].inkOptionWord);
    while (TrackCount < kMaxInkParts)
        ASSERT_TRUE(InsertInstrument(0, 1, nullptr, true, false, L"X", nullptr, -1));
    EXPECT_FALSE(InsertInstrument(0, 1, nullptr, true, true, L"Y", nullptr, -1)) << "64 parts at most";
}

TEST_F(Instruments, RenamingAsksUntilTheNameIsValidAndRecordsOnlyAChange) {
    Parts(2);
    CurrentInkPart = 1;
    gAnswers = {L"B"};
    EXPECT_FALSE(RenameInstrument(-1)) << "the same name";
    EXPECT_EQ(nullptr, NewestUndoStep);
    // The empty name and the one with a tab are refused with one error each, and the prompt comes
    // back until the third answer is accepted. The part -1 stands for the current one, here B.
    gAnswers = {L"", L"Tab\there", L"Oboe"};
    EXPECT_TRUE(RenameInstrument(-1));
    EXPECT_EQ(L"A,Oboe", Names());
    EXPECT_EQ(2u, gErrors.size());
    EXPECT_EQ(L"This instrument name is not valid.", gErrors[0]);
    gAnswers = {};
    EXPECT_FALSE(RenameInstrument(0)) << "cancelled";
    // This undoes the change to Oboe, so the cancelled prompt before it added no step.
    ASSERT_TRUE(UndoRedo(1));
    EXPECT_EQ(L"A,B", Names());
}

TEST_F(Instruments, MovingStopsAtTheEndsAndCarriesAWholeInstrument) {
    Parts(4, {1});  // A and B are one instrument
    const std::wstring start = Names();
    CurrentInkPart = 1;
    MoveInstrument(-1);
    EXPECT_EQ(start, Names()) << "the first instrument up";
    CurrentInkPart = 3;
    MoveInstrument(1);
    EXPECT_EQ(start, Names()) << "the last instrument down";
    EXPECT_EQ(nullptr, NewestUndoStep);
    // A and B move down together past C. The current part follows A from index 0 to 1, and a
    // single undo moves both back.
    CurrentInkPart = 0;
    MoveInstrument(1);
    EXPECT_EQ(L"C,A,B,D", Names());
    EXPECT_EQ(1, CurrentInkPart);
    ASSERT_TRUE(UndoRedo(1));
    EXPECT_EQ(start, Names()) << "one step";
}

TEST_F(Instruments, DeletingTheThirdPartOfThreeRemovesAllAndOneUndoBringsThemBack) {
    Parts(5, {2, 3});  // B, C and D are one instrument
    const std::wstring start = Names();
    // D is only a continuation, yet B, the head of its instrument, and C go too. The current part
    // becomes A, the one before the gap.
    CurrentInkPart = 3;
    DeleteInstrument();
    EXPECT_EQ(L"A,E", Names());
    EXPECT_EQ(0, CurrentInkPart);
    ASSERT_TRUE(UndoRedo(1));
    EXPECT_EQ(start, Names());
    EXPECT_NE(0, NoteTracks[2].flags & kTrackContinuationFlag);
    EXPECT_EQ(2, Bars(3)) << "with their bars";
    EXPECT_FALSE(CanUndo());
}

}  // namespace instruments_test
