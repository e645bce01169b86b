// Page reading's result readers reach the handwriting mode's element lists
// through the hooks the shell installs: while the lists are in force the
// counts and records are theirs (never time signatures or bar lines), and
// the library's again once they are freed.
#include "app/recognitionconnect.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../platform/qhw/inkbars.h"
#include "app/stubs/handwriting.h"
#include "building/trackfile.h"
#include "foundation/messages.h"
#include "handwriting/documents/storedscores.h"
#include "pages/openfiles.h"

#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/ink/recognitionrun.h"
#include "handwriting/ink/strokeitems.h"
#include "platform/qhw/qhw.h"
#include "reading/core/qhwsource.h"

namespace recognitionconnect_test {

// Both allocations are zeroed, so a field the test leaves alone reads as 0. The payload stays null
// for a type whose ItemPayloadSize is 0, which is why SetPayloadWord is used here on a stem and
// not on whatever item comes along. The new item goes in at itemCount, so items keep the order in
// which they were added.
StrokeItem* AddItem(InkStroke* s, int32_t type, int32_t id, int32_t link) {
    auto* item = static_cast<StrokeItem*>(std::calloc(1, sizeof(StrokeItem)));
    item->type = type;
    item->id = id;
    item->linkId = link;
    if (const int32_t bytes = ItemPayloadSize(type)) item->payload = std::calloc(1, size_t(bytes));
    s->items[s->itemCount++] = item;
    return item;
}

TEST(RecognitionConnect, PageReadingReadsTheElementListsWhileTheyAreInForce) {
    // The hooks are global to the process. All three sets are copied before the install and put
    // back in the last lines, or later tests would run with the shell's hooks.
    const RecognitionHooks job = GetRecognitionHooks();
    const RecognitionRunHooks run = GetRecognitionRunHooks();
    const HandwritingResultHooks results = GetHandwritingResultHooks();
    InstallHandwritingRecognitionHooks();
    EXPECT_EQ(&QHWInteractive_QHW, GetRecognitionHooks().runLibrary);

    ASSERT_TRUE(StartRecognition(false));
    // Track 0 must be blank before InsertBar, so that its bar list starts empty.
    std::memset(NoteTracks, 0, sizeof(NoteTracks[0]));
    TrackCount = 1;
    CurrentInkPart = 0;
    InkBar* bar = InsertBar(nullptr, false, 0, false, false);
    // Two strokes of two points each are enough, because the items are attached by hand and no ink
    // is recognised here.
    for (int k = 0; k < 2; k++) {
        ASSERT_TRUE(AppendStroke(2, bar, true));
        bar->committedStroke = bar->lastStroke;
    }
    // The stem has id 7 and sits on the first stroke; the head on the second stroke links to 7.
    // The pair must come out as one chord although it spans two strokes.
    StrokeItem* stem = AddItem(bar->firstStroke, kStemItem, 7, 0);
    SetPayloadWord(stem, kStemDuration, 5);
    AddItem(bar->lastStroke, kHeadItem, 8, 7);
    AddItem(bar->lastStroke, 15, 9, 0);  // a time signature
    // The bar is handed over through this global, since BuildElementLists is not given one. It
    // goes back to null before the bar is released, so it never points at freed memory.
    EpisodeBar = bar;

    // The library itself holds other results: two time signatures, a bar line.
    QHWCannedResults canned;
    // The canned results are chosen to disagree with the lists: two time signatures and one bar
    // line here, against one chord there. Each count therefore shows which source answered.
    canned.staves.resize(1);
    canned.staves[0].times = {std::vector<uint8_t>(kQHWTimeBytes), std::vector<uint8_t>(kQHWTimeBytes)};
    canned.staves[0].barlines = {std::vector<uint8_t>(kQHWBarlineBytes)};
    SetQHWCannedResults(canned);

    ASSERT_TRUE(BuildElementLists(0, false));
    EXPECT_TRUE(QHWStoredResultsInForce());
    int32_t counts[kQHWCountSlots];
    ReadQHWCounts(0, counts);
    EXPECT_EQ(1, counts[kQHWCountChords]);
    // The type 15 item is on the stroke and the library holds two time signatures, yet the count
    // is 0: neither may show through.
    EXPECT_EQ(0, counts[kQHWCountTimes]);
    EXPECT_EQ(0, counts[kQHWCountBarlines]);
    std::vector<uint8_t> record(kQHWChordBytes, 0);
    // One record joins two items: the duration 5 comes from the stem's payload, the note count 1
    // from the head linked to it.
    ASSERT_TRUE(ReadQHWRecord(QHWRecordKind::kChord, 0, 0, record.data()));
    EXPECT_EQ(5, QHWInt32(record.data(), kQHWChordDuration));
    EXPECT_EQ(1, record[kQHWChordNoteCount]);
    // Asking for an element the lists do not have must fail, even for a bar line, of which the
    // library has one.
    EXPECT_FALSE(ReadQHWRecord(QHWRecordKind::kBarline, 0, 0, record.data()));
    EXPECT_FALSE(ReadQHWRecord(QHWRecordKind::kRest, 0, 0, record.data()));

    FreeElementLists();
    EXPECT_FALSE(QHWStoredResultsInForce());
    // The same array is filled again, so the time signature count has to go from 0 to 2.
    ReadQHWCounts(0, counts);
    EXPECT_EQ(2, counts[kQHWCountTimes]) << "the library's again";
    EXPECT_EQ(1, counts[kQHWCountBarlines]);

    ClearQHWCannedResults();
    EpisodeBar = nullptr;
    ReleaseInkPartBars(NoteTracks[0]);
    TrackCount = 0;
    CurrentInkPart = -1;
    SetRecognitionHooks(job);
    SetRecognitionRunHooks(run);
    SetHandwritingResultHooks(results);
}

std::vector<std::wstring> gBoxes;
// Takes the place of the real message box: it keeps the text and answers OK at once, so the test
// never waits for a user.
int RecordBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
    gBoxes.push_back(text);
    return IDOK;
}

// A handwritten score saved with unread strokes (a held-out writer's bar of
// quarters), opened again as File > Open opens it: recognition runs on the
// bar and its strokes come back as heads linked to their stems.
TEST(RecognitionConnect, AStoredScoreOpenedWithUnreadStrokesIsRecognised) {
    const std::vector<inkbars::Bar> written =
        inkbars::ReadInkFile(std::string(MERROWDALE_HANDWRITING_FIXTURES) + "/quarters.ink");
    ASSERT_FALSE(written.empty());
    const inkbars::Bar& w = written[0];

    const RecognitionHooks job = GetRecognitionHooks();
    const RecognitionRunHooks run = GetRecognitionRunHooks();
    const HandwritingResultHooks results = GetHandwritingResultHooks();
    const TrackProjectHooks project = GetTrackProjectHooks();
    const OpenFilesHooks files = GetOpenFilesHooks();
    InstallHandwritingDocumentHooks();
    InstallHandwritingRecognitionHooks();
    const MessageBoxHandler previousBox = SetMessageBoxHandler(RecordBox);
    gBoxes.clear();
    ASSERT_TRUE(StartRecognition(false));
    // No worker in this test: the scheduler runs the job itself.
    RecognitionFlags.exit = 1;
    // With no canned results and no test recogniser set, the strokes are read with the prototype
    // file named below.
    ClearQHWCannedResults();
    SetQHWRecogniserForTesting(nullptr);
    SetQHWPrototypeFile(MERROWDALE_QHW_PROTOTYPES);

    std::memset(NoteTracks, 0, sizeof(NoteTracks[0]));
    TrackCount = 1;
    CurrentInkPart = 0;
    InkBar* bar = InsertBar(nullptr, false, 0, true, false);
    NoteTracks[0].currentBar = bar;
    PenWidthSetting = uint8_t(w.penWidth);
    for (const inkbars::InkStrokeData& data : w.strokes) {
        // The stroke is made first because AppendStroke needs its number of points; the same
        // vector then supplies the count and the bytes, so the copy fits the room asked for.
        std::unique_ptr<inkbars::StoreStroke> made = inkbars::MakeStoreStroke(data, w.penWidth);
        ASSERT_TRUE(AppendStroke(uint32_t(made->points.size()), bar, true));
        InkStroke* s = bar->lastStroke;
        std::memcpy(s->points, made->points.data(), made->points.size() * sizeof(InkPoint));
        s->penWidth = uint8_t(w.penWidth);
        bar->committedStroke = s;
    }
    const std::filesystem::path file = std::filesystem::temp_directory_path() / L"merrowdale-heldout.svl";
    ASSERT_TRUE(SaveProjectFileAs(file.c_str()));
    // The bars are released before the memset wipes the pointers to them. With the tracks blank
    // and the count 0, everything found after the open must have come from the file.
    ReleaseInkPartBars(NoteTracks[0]);
    std::memset(NoteTracks, 0, sizeof(NoteTracks[0]));
    TrackCount = 0;

    EXPECT_TRUE(OpenHandwrittenScoreFileAt(file.c_str()));
    EndQHWLibraryRun();
    // (This test has no pages folder: the open's crash marker cannot be written.)
    for (const std::wstring& box : gBoxes) EXPECT_EQ(std::wstring::npos, box.find(L"QHW Problem"));
    ASSERT_GE(TrackCount, 1);
    int stems = 0, linkedHeads = 0, recognised = 0, strokes = 0;
    {
        // The lock is held for the whole walk over bars, strokes and items, and let go at the end
        // of the block, before the clean-up takes it again.
        InkStoreLock lock;
        for (InkBar* b = NoteTracks[0].firstBar; b; b = b->next)
            for (InkStroke* s = b->firstStroke; s; s = s->next) {
                strokes++;
                recognised += (s->flags & kStrokeRecognised) ? 1 : 0;
                for (int i = 0; i < s->itemCount; i++) {
                    const StrokeItem* item = s->items[i];
                    // Duration 5 is the quarter, the same value the first test gives its stem, so
                    // a stem read with another length is not counted.
                    if (item->type == kStemItem && PayloadWord(*item, kStemDuration) == 5) stems++;
                    // A linkId of 0 means the head hangs on no stem.
                    if (IsHeadItemType(item->type) && item->linkId != 0) linkedHeads++;
                }
            }
    }
    const int quarters = int(w.truth.size());
    // Without this, an open that yields no strokes would pass the next check as 0 equals 0.
    EXPECT_GT(strokes, 0);
    EXPECT_EQ(strokes, recognised);
    // One quarter may be misread: if the bar has four, three stems and three linked heads are
    // enough.
    EXPECT_GE(stems, quarters - 1) << "of " << quarters << " quarters";
    EXPECT_GE(linkedHeads, quarters - 1);

    {
        // The bar pointer and the busy flag are reset under the lock, ahead of the release of the
        // bars further down.
        InkStoreLock lock;
        EpisodeBar = nullptr;
        RecognitionFlags.busy = 0;
    }
    RecognitionFlags.exit = 0;
    std::filesystem::remove(file);
    SetMessageBoxHandler(previousBox);
    ReleaseInkPartBars(NoteTracks[0]);
    TrackCount = 0;
    CurrentInkPart = -1;
    SetTrackProjectHooks(project);
    SetOpenFilesHooks(files);
    SetRecognitionHooks(job);
    SetRecognitionRunHooks(run);
    SetHandwritingResultHooks(results);
}

}  // namespace recognitionconnect_test
