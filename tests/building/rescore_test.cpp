/*
 * Tests rebuilding a stored score through the page layout, with voices kept or dropped by staff. A
 * small two-staff score is written straight into the stream table, a list of its staffs and voices
 * is built from it, and the run takes its choice of voices from that list. Fake hooks report into
 * globals that are reset before each test, so the tests can count snapshots and stem calls or make
 * the run refuse. Chords are assembled by a simple substitute until the last test puts the real
 * stages back and compares whole note lists, also after a save and reload.
 */
#include "building/rescore.h"

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

#include "building/layouttesting.h"
#include "building/scorenotes.h"
#include "pages/currentpages.h"
#include "foundation/folders.h"
#include "score/scorefile.h"
#include "score/streambuilder.h"

namespace building_test {
namespace {

using score_test::StreamBuilder;

// Stand-in of the stave-group assembly: one chord token per note record
// (voice and duration kept) into the stream slot of its stave.
bool AssembleChords(LayoutPageWork& work, int first, int end) {
    for (int i = 0; i < work.noteCount; i++) {
        const NoteRecord& n = work.notes[size_t(i)];
        // A note's staff counts within its system, so the system's first stave turns it into an
        // index into the page's staves. With first stave 4 and staff 1 the index is 5. The range
        // is half-open: a note on stave end is skipped.
        const int stave = work.systemFirstStave + n.staff;
        if (stave < first || stave >= end) continue;
        const int slot = work.staves[stave].staffInSystem;
        uint8_t t[6] = {kChordToken, 0, 0, 0, 0, 10};
        ChordToken::HeadCount::Set(t, 1);
        ChordToken::DurationCode::Set(t, n.duration);
        // The mask keeps the voice within 0 to 3.
        ChordToken::Voice::Set(t, n.voice & 3);
        // A reference, so the addition at the end of the loop body advances the table's own count
        // and the next chord for this slot lands behind this one.
        int32_t& used = PageStaffStreams.used[slot];
        // realloc acts as malloc on a null block, so a slot's first chord needs no special case.
        // The block may move, so the new pointer is stored before the token is copied in.
        PageStaffStreams.block[slot] =
            static_cast<uint8_t*>(realloc(PageStaffStreams.block[slot], size_t(used + 6)));
        memcpy(PageStaffStreams.block[slot] + used, t, 6);
        used += 6;
    }
    return true;
}

// Slot and offset of each stem call, in call order.
std::vector<std::pair<int, int>> gStemCalls;
int gSnapshots = 0;
// What the handwriting hook answers; false makes the run refuse.
bool gHandwritingCloses = true;

// Chords per (slot, voice) of the main score.
std::map<std::pair<int, int>, int> ChordsByVoice() {
    // A voice without chords gets no key at all rather than a zero count, which matters when two
    // of these maps are compared.
    std::map<std::pair<int, int>, int> chords;
    for (int slot = 1; slot < kScoreSlotCount; slot++)
        ForEachChordToken(slot, [&](const uint8_t* token) {
            chords[{slot, ChordToken::Voice::Get(token)}]++;
        });
    return chords;
}

class Rescore : public LayoutTest {
protected:
    void SetUp() override {
        LayoutTest::SetUp();
        ClearScore();
        ShownBoxes().clear();
        gStemCalls.clear();
        gSnapshots = 0;
        gHandwritingCloses = true;
        RescoreHooks hooks;
        // The lambdas capture nothing, so they answer from and record into the file's globals.
        hooks.closeHandwritingScore = [] { return gHandwritingCloses; };
        hooks.takeUndoSnapshot = [] { gSnapshots++; };
        hooks.setBeamGroupStems = [](int slot, int32_t offset) { gStemCalls.push_back({slot, offset}); };
        SetRescoreHooks(hooks);
        LayoutWriteHooks write;
        write.assembleStaveGroup = AssembleChords;
        SetLayoutWriteHooks(write);
    }
    void TearDown() override {
        SetRescoreHooks({});
        SetLayoutWriteHooks(LayoutWriteStages());
        ClearScore();
        // Ending the string at its first character empties the name, so no staff name set by a
        // test stays behind.
        for (int slot = 0; slot < kScoreSlotCount; slot++) StaveAttributes.name[slot][0] = 0;
        LayoutTest::TearDown();
    }
    // A one-page score: staff 1 in two voices, staff 2 in one, `bars` bars.
    void OldScore(int bars) {
        // Each bar adds four chords to voice 0 and four to voice 1 of staff 1, and four to voice 0
        // of staff 2. Twelve bars thus give 48 chords in each of the three voices.
        StreamBuilder one, two;
        one.Time(4, 5);
        two.Time(4, 5);
        for (int b = 0; b < bars; b++) {
            for (int q = 0; q < 4; q++) {
                one.Chord(5, 0, 2).Chord(5, 1, -3, true);
                two.Chord(5, 0, q);
            }
            one.BarEnd();
            two.BarEnd();
        }
        const StreamBuilder* staves[] = {nullptr, &one, &two};
        // Every slot gets a block, and those without a staff hold just the two closing bytes. The
        // block pointers are overwritten without being freed, so a test that calls this again
        // clears the score first.
        for (int slot = 0; slot < kScoreSlotCount; slot++) {
            std::vector<uint8_t> bytes;
            if (slot == 1 || slot == 2) bytes = staves[slot]->bytes;
            bytes.push_back(0x88);
            bytes.push_back(0x90);
            ScoreStreams.block[slot] = static_cast<uint8_t*>(malloc(bytes.size()));
            memcpy(ScoreStreams.block[slot], bytes.data(), bytes.size());
            ScoreStreams.used[slot] = int32_t(bytes.size());
        }
        ScorePages.pageCount = 1;
        ScorePages.currentPage = 1;
        // The count includes slot 0, which holds no staff, so two staffs give 3.
        MainScore.staveCount = 3;
        MainScore.resolution = 300;
        ScoreSaved = true;
        wcscpy(StaveAttributes.name[1], L"Flute");
        wcscpy(StaveAttributes.name[2], L"Oboe");
    }
};

// Letters follow staff order and names are matched without regard to case, yet each keeps its own
// spelling. An unnamed staff is shown by its number. The stream table is empty here, so a staff is
// listed even without any music.
TEST_F(Rescore, ListNamesStavesAndLettersSharedNames) {
    struct Case {
        const char* name;
        std::vector<const wchar_t*> names;
        std::vector<const wchar_t*> shown;
    };
    // clang-format off
    const Case cases[] = {
        {"shared names ignore case", {L"Flute", L"", L"flute"}, {L"Flute (a)", L"Staff 2", L"flute (b)"}},
        {"three of a kind", {L"Violin", L"Violin", L"Violin"}, {L"Violin (a)", L"Violin (b)", L"Violin (c)"}},
        {"distinct names", {L"Oboe", L"Horn"}, {L"Oboe", L"Horn"}},
    };
    // clang-format on
    ScoreStreamTable streams;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScoreRecord score;
        score.staveCount = int32_t(c.names.size()) + 1;
        for (size_t i = 0; i < c.names.size(); i++) wcscpy(StaveAttributes.name[i + 1], c.names[i]);
        StaffVoiceEntry entries[kMaxStaffVoiceEntries] = {};
        ASSERT_EQ(int(c.names.size()), BuildStaffVoiceList(streams, entries, 0, score));
        for (size_t i = 0; i < c.shown.size(); i++) {
            EXPECT_STREQ(c.shown[i], entries[i].displayName);
            EXPECT_EQ(int(i + 1), entries[i].staff);
        }
    }
}

// Bit n of the result stands for voice n, and all bits below the highest voice in use are set too.
// A lone chord in voice 2 gives 0x7, rests count as well as chords, and an empty staff still has
// voice 0.
TEST_F(Rescore, VoicesAreFilledDownwards) {
    struct Case {
        const char* name;
        StreamBuilder stream;
        uint8_t voices;
    };
    // clang-format off
    Case cases[] = {
        {"empty staff",         StreamBuilder{},                                      0x1},
        {"voice 0 only",        StreamBuilder{}.Chord(5).Chord(5),                    0x1},
        {"voice 2 only",        StreamBuilder{}.Chord(5, 2),                          0x7},
        {"a rest in voice 3",   StreamBuilder{}.Chord(5, 1).Rest(5, 3),               0xF},
    };
    // clang-format on
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.voices, StaffVoicesFilledDown(c.stream.bytes.data(), int32_t(c.stream.bytes.size())));
    }
}

TEST_F(Rescore, NothingSelectedOrRefusedLeavesTheScoreAlone) {
    OldScore(2);
    const auto before = ChordsByVoice();
    const int count = BuildStaffVoiceList(ScoreStreams, StaffVoiceList, 0, MainScore);
    for (int k = 0; k < count; k++) StaffVoiceList[k].selectedVoices = 0;
    EXPECT_FALSE(RunRescore(count, nullptr, true));
    EXPECT_FALSE(RunRescore(0, nullptr, true));
    // Building the list again restores the selections cleared above. Without this the last run
    // would be refused for having no voices, and the handwriting hook's answer would go untested.
    BuildStaffVoiceList(ScoreStreams, StaffVoiceList, 0, MainScore);
    gHandwritingCloses = false;
    EXPECT_FALSE(RunRescore(count, nullptr, true));
    EXPECT_EQ(0, gSnapshots);
    EXPECT_EQ(before, ChordsByVoice());
    wchar_t backup[MAX_PATH];
    ASSERT_TRUE(BuildPagesPath(backup, kBackupFileName));
    // A missing file has no attributes to read, so this value shows that the refused runs wrote no
    // backup.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(backup));
}

// Rescore keeps every chord of the kept voices on its staff; a dropped voice
// is gone and only its staff has its stems derived again.
TEST_F(Rescore, KeptVoicesSurviveAndDroppedOnesGo) {
    struct Case {
        const char* name;
        uint8_t firstStaffVoices;
    };
    const Case cases[] = {
        {"all voices",                 0x3},
        {"voice 1 of staff 1 dropped", 0x1}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearScore();
        gStemCalls.clear();
        OldScore(12);
        auto expected = ChordsByVoice();
        // 12 bars of four chords. The extra parentheses keep the macro from splitting its argument
        // at the comma inside the braces.
        ASSERT_EQ(48, (expected[{1, 1}]));
        const int count = BuildStaffVoiceList(ScoreStreams, StaffVoiceList, 0, MainScore);
        ASSERT_EQ(2, count);
        EXPECT_EQ(0x3, StaffVoiceList[0].availableVoices);
        StaffVoiceList[0].selectedVoices = c.firstStaffVoices;
        ASSERT_TRUE(RunRescore(count, nullptr, true));
        // The key is erased, not set to zero, because the counted map has no entry for a voice
        // that is gone.
        if (c.firstStaffVoices == 0x1) expected.erase({1, 1});
        EXPECT_EQ(expected, ChordsByVoice());
        EXPECT_EQ(0, TrackCount);
        if (c.firstStaffVoices == 0x3) {
            EXPECT_TRUE(gStemCalls.empty());
        } else {
            // One stem call is expected for each chord left in voice 0 of staff 1, 48 here, and
            // none for staff 2, which lost nothing.
            EXPECT_EQ(size_t(expected[{1, 0}]), gStemCalls.size());
            for (const auto& call : gStemCalls) EXPECT_EQ(1, call.first);
        }
    }
    // The snapshot count is not reset between the cases, so this covers both runs together.
    EXPECT_GT(gSnapshots, 0);
    wchar_t backup[MAX_PATH];
    ASSERT_TRUE(BuildPagesPath(backup, kBackupFileName));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(backup));
}

// Through the real assembly, rescoring keeps every note: the old and the new
// score, read with the score model's reader, hold the same notes in every
// staff voice, on a short score and on one that fills ten pages or more, in
// portrait and landscape; the new score saves and reads back unchanged.
TEST_F(Rescore, EveryNoteIsKeptThroughTheAssembly) {
    // Replaces the chord substitute that SetUp installed, so the layout's own stages write the
    // streams.
    SetLayoutWriteHooks(LayoutWriteStages());
    struct Case {
        const char* name;
        int bars;
        LayoutPageSize size;
        bool portrait;
        int atLeastPages;
    };
    const Case cases[] = {
        {"one page, letter",     12,  {8.5f, 11.0f},   true,  1 },
        {"ten pages, A4",        560, {8.27f, 11.69f}, true,  10},
        {"ten pages, landscape", 560, {8.27f, 11.69f}, false, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearScore();
        OldScore(c.bars);
        const ScoreNoteLists before = ReadScoreNotes();
        // Staff 1 has eight chords to a bar over its two voices: 96 for 12 bars, 4480 for 560.
        // This guards against comparing two empty lists later.
        ASSERT_EQ(size_t(c.bars * 8), (before.at(1).at(0).size() + before.at(1).at(1).size()));
        // The selections stay as the list builder made them, which keeps all voices.
        const int count = BuildStaffVoiceList(ScoreStreams, StaffVoiceList, 0, MainScore);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(RunRescore(count, &c.size, c.portrait));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Copied now because the page count is compared again after the score has been cleared and
        // reloaded.
        const LayoutCounts made = LastLayoutCounts();
        EXPECT_GE(ScorePages.pageCount, c.atLeastPages);
        EXPECT_EQ(made.pages, ScorePages.pageCount);
        EXPECT_EQ(before, ReadScoreNotes());
        EXPECT_EQ(std::vector<std::wstring>{}, ShownBoxes());
        RecordProperty(std::string(c.name) + " pages", made.pages);
        RecordProperty(std::string(c.name) + " systems", made.systems);
        // The time is recorded, not checked. The page checks above do not stop the test when they
        // fail, so the divisor is kept at 1 or more.
        RecordProperty(std::string(c.name) + " ms per page", int(seconds * 1000 / std::max(1, made.pages)));

        wchar_t path[MAX_PATH];
        ASSERT_TRUE(BuildPagesPath(path, L"rescored.myr"));
        ASSERT_TRUE(WriteScoreFile(path, false, 0, false, false, 0, true));
        // Emptied before reading, so the notes compared below can come only from the file.
        ClearScore();
        ASSERT_TRUE(ReadScoreFile(path, false, false));
        EXPECT_EQ(made.pages, ScorePages.pageCount);
        EXPECT_EQ(before, ReadScoreNotes());
    }
}

}  // namespace
}  // namespace building_test
