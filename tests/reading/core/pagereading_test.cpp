// The page-reading thread's body on a drawn page, with the engine and the
// program faked: how every way a read can end is reported, cancelling at each
// stage, a generated handwritten page read with the trained library, stored
// staves taken or dropped, the resolution of low-resolution
// pages and the stave boxes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../platform/qhw/handwrittenpages.h"
#include "engine/core/fatal.h"
#include "platform/qhw/qhw.h"
#include "reading/core/pagereading.h"
#include "reading/core/readingjob.h"
#include "reading/core/stavegroup.h"
#include "reading/pipeline/pagedrawing.h"

namespace pagereading_test {

// Holds both what a test arranges for the faked hooks to return and what those hooks record. The
// hooks capture nothing and reach it through gFake.
struct Fake {
    pagedrawing::Page page{1200, 1600};
    // On the heap and owned here; the page being read only borrows the pointer, so it must outlive
    // the read.
    std::unique_ptr<PageLayout> layout{new PageLayout()};
    int32_t resolution = 300;
    uint32_t flags = 0;
    int scorePages = 0;
    bool loadOk = true;
    std::vector<StaveRecord> located;  // what stave location finds
    bool locateOk = true;
    int engineInit = 0, recognise = 0;
    bool findCharsOk = true;
    bool assemble = true;  // score building writes the group

    std::vector<ReadingPost> posts;
    std::vector<std::wstring> errors;
    std::vector<unsigned> statusMessages;
    int locateCalls = 0, releases = 0, streamEmptyings = 0, groups = 0;
    int streamTakes = 0;  // holds on the page streams taken
    // Stays -1 if the streams are never taken, which tells that case apart from taking them before
    // any emptying (0).
    int emptyingsBeforeTake = -1;
    std::vector<uint32_t> streamsGiven;  // holds given back (0 not counted)
    int32_t storedResolution = 0;
};
// Set only between SetUp and TearDown; every faked hook dereferences it without a check.
Fake* gFake = nullptr;

// Builds a straight stave, its curve heights equal to its top. Coordinates are narrowed to 16
// bits, so callers must stay within that range.
StaveRecord MakeStave(int left, int top, int right, int height, int system, int lines = 5) {
    StaveRecord s{};
    s.left = int16_t(left);
    s.right = int16_t(right);
    s.top = int16_t(top);
    s.bottom = int16_t(top + height);
    s.lineCount = int16_t(lines);
    s.lineThickness = 2;
    s.system = int16_t(system);
    s.curveMidX = int16_t((left + right) / 2);
    s.curveMidY = s.curveRightY = int16_t(top);
    // The kind follows from the line count alone: 5 is normal, 4 or 6 is tablature, and any other
    // count takes its spacing from other staves.
    s.kind = lines == 5 ? kStaveNormal : lines == 4 || lines == 6 ? kStaveTablature : kStaveSpacingFromOthers;
    s.gapStartX = s.gapEndX = -1;
    return s;
}

bool Load(PageToRead* page) {
    EXPECT_GT(gFake->streamEmptyings, 0) << "stale streams of an earlier page are never kept";
    // Fails before anything is written to the page, so the caller gets no image or layout.
    if (!gFake->loadOk) return false;
    page->image = gFake->page.Plane();
    page->resolution = gFake->resolution;
    page->flags = gFake->flags;
    page->layout = gFake->layout.get();
    page->name = L"Page 1";
    return true;
}

// The count and staves are written even when the result is false. The failing row thus has four
// staves at hand and must still end without a merge. The caller's array has to hold them all;
// nothing is checked here.
bool Locate(const BitPlane&, StaveRecord* staves, int* count) {
    gFake->locateCalls++;
    *count = int(gFake->located.size());
    for (size_t i = 0; i < gFake->located.size(); i++) staves[i] = gFake->located[i];
    return gFake->locateOk;
}

bool Assemble(ReadingPass&, int) {
    // Counted before the verdict, so a group whose assembly fails still shows up as handed over.
    gFake->groups++;
    return gFake->assemble;
}

// Replaces every outside service of page reading with one that reads or records in the fake, so a
// test can call ReadPageOnThread directly and inspect the result. The seams are global, so SetUp
// and TearDown must cover the same set.
class PageReadingTest : public ::testing::Test {
protected:
    Fake fake;

    void SetUp() override {
        gFake = &fake;
        // Two systems of two staves, drawn on the page and stored with it.
        fake.located = {MakeStave(100, 200, 1100, 40, 0), MakeStave(100, 300, 1100, 40, 0),
                        MakeStave(100, 700, 1100, 40, 1), MakeStave(100, 800, 1100, 40, 1)};
        for (const StaveRecord& s : fake.located)
            pagedrawing::DrawStave(fake.page, s.left, s.right, s.top, 10, 2);
        // Starts from default hooks and fills in the ones the tests need; line removal is left as
        // it is, and one test supplies its own.
        PageReadingHooks hooks;
        hooks.scorePageCount = [] { return gFake->scorePages; };
        hooks.loadPage = Load;
        hooks.locateStaves = Locate;
        hooks.findChars = [](const ReadingPass&) { return gFake->findCharsOk; };
        hooks.emptyPageStreams = [] { gFake->streamEmptyings++; };
        hooks.showError = [](const wchar_t* text) { gFake->errors.push_back(text); };
        hooks.storePageResolution = [](int32_t dpi) { gFake->storedResolution = dpi; };
        hooks.post = [](ReadingPost m) { gFake->posts.push_back(m); };
        SetPageReadingHooks(hooks);
        ReadingServiceHooks services;
        services.showStatusMessage = [](unsigned id) { gFake->statusMessages.push_back(id); };
        SetReadingServiceHooks(services);
        ReadingEngineSeam engine;
        // Zero means success for the init, bitmap, stave and recognise calls. A test makes a stage
        // fail by storing a non-zero result in the fake.
        engine.init = [](const char*, const char*) { return gFake->engineInit; };
        engine.loadPageBitmap = [](const uint8_t*, int32_t, int32_t) { return 0; };
        engine.stavesFromApplication = [](const StaveRecord*, const int16_t*, int32_t) { return 0; };
        engine.recognisePage = [] { return gFake->recognise; };
        engine.release = [] { gFake->releases++; };
        SetReadingEngine(engine);
        ReadingStages reading = DefaultReadingStages();
        reading.takePageStreams = [] {
            // Noted before the hold is handed out, so the test can prove that the streams are
            // taken before the first emptying.
            gFake->emptyingsBeforeTake = gFake->streamEmptyings;
            // The first hold of a test is 41 and the next 42. They are never 0, since 0 stands for
            // no hold.
            return uint32_t(40 + ++gFake->streamTakes);
        };
        reading.givePageStreamsBack = [](uint32_t hold) {
            // A give-back of 0 is let through silently, because releasing when nothing is held is
            // allowed.
            if (hold) gFake->streamsGiven.push_back(hold);
        };
        SetReadingStages(reading);
        StaveGroupStages stages = DefaultStaveGroupStages();
        stages.assembleStaveGroupStreams = Assemble;
        stages.currentScorePage = [] { return 1; };  // no metronome text
        SetStaveGroupStages(stages);
        PageReadingSettings = ReadingSettings();
        // The thread's body expects to be entered with the busy flag set; the tests then check
        // whether it was cleared.
        ReadingBusy = 1;
    }
    // Puts the defaults back before gFake is cleared, so no hook that dereferences it stays
    // installed.
    void TearDown() override {
        SetPageReadingHooks(PageReadingHooks());
        SetReadingServiceHooks(ReadingServiceHooks());
        SetReadingEngine(DefaultReadingEngine());
        SetReadingStages(DefaultReadingStages());
        SetStaveGroupStages(DefaultStaveGroupStages());
        ReadingBusy = 0;
        ReadingStreamsHold = 0;
        // The layout with its profiles is freed with the fixture, so the global must not keep
        // pointing at any.
        ReadingStavePage.profiles = nullptr;
        gFake = nullptr;
    }
    // Puts staves into the page's layout, which a read then tries before locating any. Tests that
    // want location to run leave this out.
    void StoreStaves(const std::vector<StaveRecord>& staves) {
        fake.layout->staveCount = int32_t(staves.size());
        for (size_t i = 0; i < staves.size(); i++) fake.layout->staves[i] = ToStoredStave(staves[i]);
    }
    ReadingPost OnlyPost() {
        EXPECT_EQ(1u, fake.posts.size());
        // With no post the expectation above has already failed; the fallback only avoids reading
        // the back of an empty vector.
        return fake.posts.empty() ? ReadingPost::kPageRead : fake.posts.back();
    }
};

// Runs one whole read per row. The rows follow the order of the stages, so engineReleased turns
// true from the first row that reaches the engine, a failed start included.
TEST_F(PageReadingTest, EveryEndingIsReportedOnceAndRightly) {
    struct Row {
        const char* name;
        // A plain function that changes only what differs from a good read; the rest comes from
        // the fresh fake.
        void (*arrange)(Fake&);
        ReadingPost post;
        int groups;  // stave groups handed to score building
        bool engineReleased;
    } rows[] = {
        {"a page read to its end",                           [](Fake&) {},                                    ReadingPost::kPageRead,    2, true },
        {"400 pages in the score",                           [](Fake& f) { f.scorePages = 400; },             ReadingPost::kReadingDone, 0, false},
        {"page image missing",                               [](Fake& f) { f.loadOk = false; },               ReadingPost::kReadingDone, 0, false},
        {"stave location fails: nothing to merge",           [](Fake& f) { f.locateOk = false; },
         ReadingPost::kReadingDone,                                                                                                      0, false},
        {"no staves on the page",                            [](Fake& f) { f.located.clear(); },              ReadingPost::kReadingDone, 0, false},
        {"the engine does not start",                        [](Fake& f) { f.engineInit = 1; },               ReadingPost::kReadingDone, 0, true },
        {"the engine stops with an error",                   [](Fake& f) { f.recognise = 1; },                ReadingPost::kReadingDone, 0,
         true                                                                                                                                    },
        {"the text pass fails",                              [](Fake& f) { f.findCharsOk = false; },          ReadingPost::kReadingDone, 0, true },
        {"score building writes no group",                   [](Fake& f) { f.assemble = false; },             ReadingPost::kReadingDone, 1,
         true                                                                                                                                    },
        {"a handwritten page without a recogniser reads on", [](Fake& f) { f.flags = kPageFlagHandwritten; },
         ReadingPost::kPageRead,                                                                                                         2, true },
    };
    // Copied out because each row replaces the fake, and with it the staves and the drawn page
    // that SetUp made.
    const std::vector<StaveRecord> drawn = fake.located;
    const pagedrawing::Page page = fake.page;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Fake fresh;
        fresh.located = drawn;
        fresh.page = page;
        // Assigned into the same object, so gFake stays valid while every counter and list starts
        // again from its default.
        fake = std::move(fresh);
        r.arrange(fake);
        ReadingBusy = 1;
        ReadPageOnThread();
        EXPECT_EQ(r.post, OnlyPost());
        EXPECT_EQ(r.groups, fake.groups);
        EXPECT_EQ(r.engineReleased, fake.releases == 1);
        // Needed beside the line above: a double release would also compare as not equal to 1 and
        // pass in the rows that expect none.
        EXPECT_LE(fake.releases, 1);
        EXPECT_GT(fake.streamEmptyings, 0) << "stale streams of an earlier page are never kept";
        // Busy stays set only for the merge that PM_PAGEREAD asks for.
        EXPECT_EQ(r.post == ReadingPost::kPageRead ? 1 : 0, ReadingBusy.load());
        EXPECT_EQ(0, ReadingStarting.load());
        // So does the hold on the page streams; any other ending gives it back
        // before it is reported, and the reading-done handler then frees nothing.
        const bool merge = r.post == ReadingPost::kPageRead;
        EXPECT_EQ(1, fake.streamTakes);
        EXPECT_EQ(0, fake.emptyingsBeforeTake) << "the streams are held before they are emptied";
        // Only the first hold, 41, can appear. A read that leads to a merge keeps it for later;
        // any other has given it back by now.
        EXPECT_EQ(merge ? std::vector<uint32_t>{} : std::vector<uint32_t>{41}, fake.streamsGiven);
        EXPECT_EQ(merge ? 41u : 0u, ReadingStreamsHold.load());
        // Called twice to show that releasing is repeatable. After a merge ending the first call
        // gives 41 back and the second does nothing; after the others both do nothing. So every
        // row ends with the single entry 41.
        ReleaseReadingStreams();
        ReleaseReadingStreams();
        EXPECT_EQ(std::vector<uint32_t>{41}, fake.streamsGiven);
    }
}

TEST_F(PageReadingTest, AFatalEngineErrorGivesTheStreamsBack) {
    fake.recognise = -1;
    // The fixture's engine is replaced for this test, with the same successful calls up to
    // recognition.
    ReadingEngineSeam engine = DefaultReadingEngine();
    engine.init = [](const char*, const char*) { return 0; };
    engine.loadPageBitmap = [](const uint8_t*, int32_t, int32_t) { return 0; };
    engine.stavesFromApplication = [](const StaveRecord*, const int16_t*, int32_t) { return 0; };
    // The return type is spelled out because the body has no return statement: raising the fatal
    // error does not come back.
    engine.recognisePage = []() -> int { engine::RaiseEngineFatal("test"); };
    engine.release = [] { gFake->releases++; };
    SetReadingEngine(engine);
    ReadPageOnThread();
    EXPECT_TRUE(fake.posts.empty()) << "the engine's guard reports the failure";
    // The fatal error leaves the read early, yet the engine must still be released and the hold on
    // the streams given back.
    EXPECT_EQ(1, fake.releases);
    EXPECT_EQ(std::vector<uint32_t>{41}, fake.streamsGiven);
    EXPECT_EQ(0u, ReadingStreamsHold.load());
}

// Several reads on one fake, each undoing the arrangement before it. A leftover 400 pages or
// failing start would end the next read before its own message could appear.
TEST_F(PageReadingTest, WhatTheUserIsTold) {
    fake.scorePages = 400;
    ReadPageOnThread();
    EXPECT_EQ(std::vector<unsigned>{IDS_READING_MAX_PAGES}, fake.statusMessages);

    fake.scorePages = 0;
    fake.engineInit = 1;
    fake.posts.clear();
    ReadPageOnThread();
    ASSERT_EQ(1u, fake.errors.size());
    EXPECT_EQ(L"Orvak Engine initialisation failed.\n\nPlease try reinstalling Merrowdale", fake.errors[0]);

    fake.engineInit = 0;
    fake.errors.clear();
    // Stays set for the next read too, so the two differ only in whether a library is there.
    fake.flags = kPageFlagHandwritten;
    ReadPageOnThread();
    EXPECT_EQ(std::vector<std::wstring>{L"QHW Problem (1)"}, fake.errors) << "no recogniser";

    // A ready library takes the page: nothing to tell.
    SetQHWCannedResults(QHWCannedResults{});
    fake.errors.clear();
    ReadPageOnThread();
    EXPECT_EQ(std::vector<std::wstring>{}, fake.errors);
    // A library that was used without trouble must still be released, exactly once.
    EXPECT_EQ(1, QHWCannedReleaseCount());
    // The canned library is global and would otherwise serve the tests that follow.
    ClearQHWCannedResults();
}

// A generated handwritten page (two staves, each its own system) read by
// page reading with the trained library: the notes each group assembles are
// the page's, at their steps. The library takes the stave lines out under the
// ink itself and reads the page as it was before ours came off (here our
// removal takes everything).
handwrittenpages::Page gHandwritten;
// Global because the assembling stage captures nothing and cannot reach a local list.
std::vector<std::pair<int, int>> gAssembledSteps;  // group, step
TEST_F(PageReadingTest, AHandwrittenPageGivesItsNotes) {
    const std::string fixtures = std::string(MERROWDALE_HANDWRITING_FIXTURES) + "/page";
    const std::vector<handwrittenpages::TruthPage> truth =
        handwrittenpages::ReadTruth(fixtures + "/pages.truth");
    ASSERT_EQ(1u, truth.size());
    ASSERT_TRUE(handwrittenpages::ReadTiff(fixtures + "/" + truth[0].file, gHandwritten));
    SetQHWPrototypeFile(MERROWDALE_QHW_PROTOTYPES);
    fake.located.clear();
    for (size_t s = 0; s < truth[0].staves.size(); s++) {
        const handwrittenpages::TruthStaff& t = truth[0].staves[s];
        // Five lines enclose four spaces, hence the height. The index as system number puts each
        // staff in a group of its own, which gives two groups.
        fake.located.push_back(MakeStave(t.left, t.top, t.right, 4 * t.space, int(s)));
    }
    PageReadingHooks hooks = GetPageReadingHooks();
    hooks.loadPage = [](PageToRead* page) {
        // Only a view of the bits, so gHandwritten has to stay alive and unchanged for the whole
        // read.
        page->image = BitPlane{gHandwritten.bits.data(), gHandwritten.width, gHandwritten.height,
                               gHandwritten.rowBytes};
        page->resolution = 300;
        page->flags = kPageFlagHandwritten;
        page->layout = gFake->layout.get();
        return true;
    };
    hooks.removeStaveLines = [](const ReadingPass& pass, int) {
        // Wipes the copy completely. If the library read this copy it would find no ink, so the
        // notes arriving below prove that it reads the page from before the removal.
        std::fill_n(pass.firstCopy, size_t(gHandwritten.rowBytes) * size_t(gHandwritten.height), uint8_t(0));
    };
    SetPageReadingHooks(hooks);
    StaveGroupStages stages = GetStaveGroupStages();
    // Records the notes as they stand on reaching score building, then hands over to the usual
    // fake so that groups are still counted.
    stages.assembleStaveGroupStreams = [](ReadingPass& pass, int group) {
        for (int32_t i = 0; i < pass.set->noteCount; i++)
            gAssembledSteps.emplace_back(group, pass.set->notes[i].step);
        return Assemble(pass, group);
    };
    SetStaveGroupStages(stages);
    gAssembledSteps.clear();
    ReadPageOnThread();
    // Reset straight after the read, since the prototype file is a global setting.
    SetQHWPrototypeFile({});
    EXPECT_EQ(std::vector<std::wstring>{}, fake.errors);
    EXPECT_EQ(2, fake.groups);

    // A library position counts half spaces from 16 below a step's origin.
    std::vector<std::pair<int, int>> written;
    for (const handwrittenpages::Note& n : truth[0].notes)
        written.emplace_back(std::get<0>(n), std::get<2>(n) - 16);
    // The intersection below needs both lists sorted. It also keeps duplicates as often as they
    // occur in both, so repeated notes on one step are compared by number too.
    std::sort(written.begin(), written.end());
    std::sort(gAssembledSteps.begin(), gAssembledSteps.end());
    std::vector<std::pair<int, int>> both;
    std::set_intersection(written.begin(), written.end(), gAssembledSteps.begin(), gAssembledSteps.end(),
                          std::back_inserter(both));
    // Every note reaches its group, the second staff's first one too, written
    // where the clef supplied for a stave without one stands.
    EXPECT_EQ(written.size(), both.size()) << both.size() << " of " << written.size();
    // The check above finds missing notes and this one finds extra ones; together they make the
    // two lists equal.
    EXPECT_EQ(gAssembledSteps.size(), both.size()) << both.size() << " of " << gAssembledSteps.size();
}

// The library's set-up failing at its second step: the user is told, the
// library is released, and the stave passes and groups still run (reading
// whatever results the library holds).
int gSymbolsAtAssembly = -1;
TEST_F(PageReadingTest, AFailingLibrarySetUpIsToldAndTheReadGoesOn) {
    QHWCannedResults canned;
    // One entry for each of the four staves; only the first holds a record, a single clef.
    canned.staves.resize(4);
    canned.staves[0].clefs = {std::vector<uint8_t>(kQHWClefBytes, 0)};
    // The step that fails is also the number in the message the user sees.
    canned.failingStep = 2;
    SetQHWCannedResults(canned);
    StaveGroupStages stages = GetStaveGroupStages();
    // The stave pass would add default clefs and keys: only the library's
    // own records are counted here.
    stages.scanStaveSymbols = [](ReadingPass&, int) {};
    stages.assembleStaveGroupStreams = [](ReadingPass& pass, int group) {
        // Only the first group is noted, as it contains the stave with the clef; the second would
        // overwrite the count.
        if (group == 0) gSymbolsAtAssembly = pass.set->symbolCount;
        return Assemble(pass, group);
    };
    SetStaveGroupStages(stages);
    fake.flags = kPageFlagHandwritten;
    ReadPageOnThread();
    EXPECT_EQ(std::vector<std::wstring>{L"QHW Problem (2)"}, fake.errors);
    EXPECT_EQ(1, QHWCannedReleaseCount());
    EXPECT_EQ(2, fake.groups);
    EXPECT_EQ(1, gSymbolsAtAssembly) << "the clef the library holds";
    ClearQHWCannedResults();
}

// A stage that asks the read to stop, as a cancelled pass does.
int gStopAt = -1, gStageCalls = 0;
// Counts its calls from 0. Call number gStopAt raises the abort flag and fails; any other call
// polls for an abort, so stages after the stop fail as well.
bool StopHere() {
    if (gStageCalls++ != gStopAt) return PollReadingAbort(0) != 0;
    ReadingAbortFlag = 1;
    return false;
}

// Each group makes five calls: noteheads and big symbols for each of its two staves, then the
// finish. So call 4 finishes the first group, 5 opens the second and 9 finishes it. In the last
// two rows one group is already assembled, yet a cancelled read must not ask for a merge.
TEST_F(PageReadingTest, CancelAtAnyStageMergesNothing) {
    struct Row {
        const char* name;
        int stopAt;
    } rows[] = {
        {"first stave's noteheads",        0},
        {"first stave's big symbols",      1},
        {"first group",                    4},
        {"second stave group's noteheads", 5},
        {"second group",                   9}
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        gStopAt = r.stopAt;
        gStageCalls = 0;
        ReadingStages stages = DefaultReadingStages();
        stages.readStaveNoteheads = [](ReadingPass&, int, int, int) { return StopHere(); };
        stages.findBigSymbols = [](ReadingPass&, int, int, int) { return StopHere(); };
        stages.finishStaveGroup = [](ReadingPass& pass, int g) {
            // The stop is tested first, so a cancelled group never reaches assembly, while the
            // others go through the real finish.
            return StopHere() && FinishStaveGroup(pass, g);
        };
        SetReadingStages(stages);
        // The rows share one fake, so what the last read recorded is cleared and the busy flag is
        // set again.
        fake.posts.clear();
        fake.releases = 0;
        ReadingBusy = 1;
        ReadPageOnThread();
        EXPECT_EQ(ReadingPost::kReadingDone, OnlyPost());
        EXPECT_EQ(1, fake.releases);
        EXPECT_EQ(0, ReadingBusy.load());
    }
}

TEST_F(PageReadingTest, APassFailingAfterAGroupKeepsWhatWasAssembled) {
    ReadingStages stages = DefaultReadingStages();
    // The second group fails without raising the abort flag. Unlike a cancel, this leaves one
    // assembled group worth merging, so the read ends as a page read.
    stages.finishStaveGroup = [](ReadingPass& pass, int g) { return g == 0 && FinishStaveGroup(pass, g); };
    SetReadingStages(stages);
    ReadPageOnThread();
    EXPECT_EQ(ReadingPost::kPageRead, OnlyPost());
    EXPECT_EQ(1, fake.groups);
}

// One bad stave is enough to drop all the stored ones and locate the page's staves afresh.
TEST_F(PageReadingTest, StoredStavesTakenOrLocatedAfresh) {
    struct Row {
        const char* name;
        // Changes only the third stored stave. The page is 1200 wide with its last column at 1199,
        // so a right edge of 1200 is just outside the image.
        void (*spoil)(PageStaveRecord&);
        uint32_t flags;
        bool located;
    } rows[] = {
        {"good stored staves are used",          [](PageStaveRecord&) {},                                   0, false},
        {"one reaching the image edge",          [](PageStaveRecord& s) { s.right = 1200; },                0, true },
        {"a line count of 7",                    [](PageStaveRecord& s) { s.lineCount = 7; },               0, true },
        {"a line count of 0",                    [](PageStaveRecord& s) { s.lineCount = 0; },               0, true },
        {"no width",                             [](PageStaveRecord& s) { s.right = s.left; },              0, true },
        {"bottom above top",                     [](PageStaveRecord& s) { s.bottom = int16_t(s.top - 5); }, 0, true },
        {"a 4-line stave on a handwritten page", [](PageStaveRecord& s) { s.lineCount = 4; },
         kPageFlagHandwritten,                                                                                 true },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Stored again for each row, because the previous row spoiled a stave and its read may
        // have rewritten the layout.
        StoreStaves(fake.located);
        r.spoil(fake.layout->staves[2]);
        fake.flags = r.flags;
        fake.locateCalls = 0;
        fake.posts.clear();
        ReadingBusy = 1;
        ReadPageOnThread();
        EXPECT_EQ(r.located ? 1 : 0, fake.locateCalls);
        EXPECT_EQ(ReadingPost::kPageRead, OnlyPost());
        // Either way the page keeps four usable staves, with profiles.
        ASSERT_EQ(4, fake.layout->staveCount);
        // For the spoiled rows these values show that the located staves have been written back
        // over the stored ones.
        EXPECT_EQ(1100, fake.layout->staves[2].right);
        EXPECT_EQ(5, fake.layout->staves[2].lineCount);
    }
}

TEST_F(PageReadingTest, StoredStavesAreNumberedIntoSystemsAndStaffs) {
    std::vector<StaveRecord> staves = fake.located;
    // Neither consecutive nor ascending, so the expected 0 and 1 can only come from numbering the
    // systems in page order.
    staves[0].system = staves[1].system = 7;
    staves[2].system = staves[3].system = 3;
    StoreStaves(staves);
    ReadingStages stages = DefaultReadingStages();
    // Static so that the stage, which captures nothing, can reach it. It outlives the test, hence
    // the clearing.
    static std::vector<std::pair<int, int>> seen;
    seen.clear();
    stages.findBigSymbols = [](ReadingPass& pass, int i, int staff, int) {
        seen.push_back({pass.staves[i].system, staff});
        // Reports success so that the read goes on to the remaining staves.
        return true;
    };
    SetReadingStages(stages);
    ReadPageOnThread();
    std::vector<std::pair<int, int>> expected = {
        {0, 0},
        {0, 1},
        {1, 0},
        {1, 1}
    };
    EXPECT_EQ(expected, seen);
    EXPECT_EQ(3, ReadingScore.staveCount) << "two staffs in the largest system, plus slot 0";
    for (int i = 0; i < 4; i++) EXPECT_EQ(1, fake.layout->profiles[i].profileValid) << i;
}

// The arithmetic is in whole numbers: 90 * 254 / 300 is 76.2, cut to 76, and 300 * 76 / 60 is 380.
// Without the cut it would be 381.
TEST_F(PageReadingTest, LowResolutionPageIsReadAtTheResolutionItsStavesShow) {
    // Staves 90 pixels high stored at 150 dpi: 76 tenths of a millimetre when
    // taken at 300 dpi, so a 6 mm stave means 380 dpi.
    std::vector<StaveRecord> staves = {MakeStave(100, 200, 1100, 90, 0), MakeStave(100, 400, 1100, 90, 0)};
    StoreStaves(staves);
    fake.resolution = 150;
    ReadPageOnThread();
    // The result has to reach both the page's stored resolution and the score being read.
    EXPECT_EQ(380, fake.storedResolution);
    EXPECT_EQ(380, ReadingScore.resolution);
    EXPECT_EQ(300, ResolutionFromStaveHeight(0)) << "a height that gives no resolution keeps 300";
}

TEST_F(PageReadingTest, StaveBoxesStopAt64) {
    fake.located.clear();
    // One stave more than there are boxes. The last starts at 20 + 24 * 64 = 1556 and ends at
    // 1568, still inside the 1600 rows of the page.
    for (int i = 0; i < 65; i++) fake.located.push_back(MakeStave(100, 20 + 24 * i, 1100, 12, i / 5));
    fake.located[0].curveMidY = 14;  // the curve rises 6 above the top at its middle
    ReadPageOnThread();
    EXPECT_EQ(64, StaveBoxCount);
    // The box takes the curve's highest point, 14, not the stave's top of 20, while its bottom
    // stays at 20 + 12 = 32.
    EXPECT_EQ(14, StaveBoxes[0].top);
    EXPECT_EQ(32, StaveBoxes[0].bottom);
    // The last box belongs to the 64th stave, so the one left out is the 65th and the order is
    // kept.
    EXPECT_EQ(20 + 24 * 63, StaveBoxes[63].top);
}

// The mapping is not one to one, since 0 and 5 both give English, and the codes have gaps, so it
// cannot be treated as a plain index.
TEST(EngineLanguage, FromTheOcrLanguage) {
    struct Row {
        int32_t ocr;
        const char* language;
    } rows[] = {
        {0,   "English"},
        {1,   "German" },
        {2,   "French" },
        {3,   "Spanish"},
        {4,   "Italian"},
        {5,   "English"},
        {7,   "Danish" },
        {9,   "Dutch"  },
        {103, "Latin"  }
    };
    for (const Row& r : rows) EXPECT_STREQ(r.language, EngineLanguageFor(r.ocr)) << r.ocr;
}

}  // namespace pagereading_test
