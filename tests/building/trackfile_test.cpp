/*
 * Fills the global track model, turns it into project bytes, reads them back and compares, then
 * does the same with older versions, patched bytes, cut files and saves that fail. BuildModel is
 * the common source, with distinctive values so that a lost or swapped field changes the result.
 * LoadTrackProject answers 0 or -1 and reports a refused file in a message box, while
 * ReadTrackProjectBytes returns the text's id, with 0 for success. The model, the hooks and the
 * list of shown boxes are global, so tests reset them between rounds.
 */
#include "building/trackfile.h"

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "building/buildingtesting.h"
#include "building/tracktiming.h"
#include "filebytes.h"
#include "resources/resourceids.h"
#include "foundation/datafile.h"

namespace building_test {
namespace {

// Held as UINT so that the checks compare them with the reader's result without mixing signed and
// unsigned values.
const UINT kBadFileText = IDS_FILE_OPEN_PROBLEM;
const UINT kNewerFormatText = IDS_FILE_NEWER_FORMAT;

class TrackFile : public TrackTest {
protected:
    void SetUp() override {
        TrackTest::SetUp();
        // Saves go into pages_ itself, so the failed-save test can count the files there to find a
        // leftover.
        path_ = pages_ / L"score.bwp";
    }
    std::wstring Path() const { return path_.wstring(); }

    // Fills an item with values that differ from field to field. The tokens and the box are
    // malloc'ed and belong to the item afterwards; old pointers are not freed, so the item must be
    // a fresh one.
    static void GiveItem(TrackItem& item, int code, std::initializer_list<uint8_t> tokens, int32_t tag) {
        item.durationCode = uint8_t(code);
        item.dots = 1;
        item.bar = 3;
        item.barCount = 0;
        item.restKind = 2;
        item.tupletNumerator = 2;
        item.tupletDenominator = 3;
        item.tupletPlace = 2;
        item.tupletUnit = 4;
        item.overflow = 1;
        item.tokenLength = int32_t(tokens.size());
        item.tokens = static_cast<uint8_t*>(malloc(tokens.size()));
        memcpy(item.tokens, tokens.begin(), tokens.size());
        item.boxCount = 1;
        item.boxes = static_cast<TokenBox*>(malloc(sizeof(TokenBox)));
        // 70000 does not fit 16 bits and -5 needs its sign, so a narrower or unsigned box field
        // shows up in the comparison.
        item.boxes[0] = TokenBox{-5, 70000, 12, 9, tag, -5, 0};
    }

    // Two tracks: the first of two staves with a chord head and a rest note.
    static void BuildModel() {
        // BLWAddTrack answers the new track's index, so these checks hold on an empty model alone.
        // A round that calls BuildModel again clears the tracks first or follows a load that left
        // none.
        ASSERT_EQ(0, BLWAddTrack(0, 2));
        ASSERT_EQ(1, BLWAddTrack(1, 1));
        NoteTrack& a = NoteTracks[0];
        wcscpy(a.name, L"Violin");
        a.inkValue = 77;
        a.pairCount = 2;
        a.pairFloats[1] = 1.5f;
        a.pairDoubles[1] = -2.25;
        a.keptFloat = 3.5f;
        a.timeSigNumerator = 6;
        a.timeSigDenominator = 8;
        a.keptValues.d0 = 0.125;
        a.keptValues.f[3] = 9.0f;
        a.keptValues.u4 = 0xBEEF;
        a.keptSlots[511] = {7, -9};
        a.voices[1].listValue = 42;
        ASSERT_TRUE(BLWAddNote(0, 0));
        ASSERT_TRUE(BLWAddNote(0, 1));
        TrackNote& chord = a.voices[0].notes[0];
        for (int i = 0; i < 6; i++) chord.keptFloats[i] = float(i + 1);
        chord.headCount = 1;
        chord.head = {2.5f, 61, 1234, 0};
        chord.eventCount = 1;
        GiveItem(chord.eventItem, 5, {0x0C, 0x14, 0x00, 0x00, 0x00, 0x05}, 256);
        chord.chordLink = 0;
        chord.noteFlags = kGraceNoteFlag;
        chord.voice = 1;
        TrackNote& rests = a.voices[1].notes[0];
        rests.restCount = 2;
        rests.eventCount = -1;
        // Just the second of the two rest items is filled, so the reader also meets one without
        // tokens or boxes.
        GiveItem(rests.restItems[1], 7, {0x3D, 0x40}, -1);
        rests.staff = 1;
        rests.voice = 3;
        // The source given here does not survive a save: the track also has
        // kTrackNoSampleFileFlag, and the reload test expects kNoSourceTrack back.
        NoteTracks[1].sourceTrack = 0;
        NoteTracks[1].flags |= kTrackNoSampleFileFlag;
        ProjectFlag = 1;
        ProjectKeptInts[9] = -4;
        ProjectKeptFloats[1] = 100.0f;
        ProjectTailRecordPresent = true;
        ProjectTailRecord = {1, 2, 3, 4, 5, 6, 7};
        PlaybackTempo = 96;
        wcscpy(ScoreTitleText, L"Title");
        wcscpy(ScoreComposerText, L"Composer");
        // One of the three texts stays empty, so a text of no length is stored too.
        ScoreCopyrightText[0] = 0;
        TransposedPitchScore = 1;
        TransposedPitchAsked = 0;
    }

    void TearDown() override {
        // BuildModel changes these globals, and a later test would otherwise start with tempo 96
        // and a tail record.
        PlaybackTempo = kDefaultPlaybackTempo;
        ProjectTailRecordPresent = false;
        TrackTest::TearDown();
    }

    std::filesystem::path path_;
};

TEST_F(TrackFile, SavedModelReloadsEqualInBothForms) {
    for (bool backup : {false, true}) {
        SCOPED_TRACE(backup ? "backup form" : "project form");
        BLWClearAllTracks();
        BuildModel();
        // The comparison uses the project form in both rounds, whichever form is on disk, so it
        // tests what the model holds and not how the file was packed.
        std::vector<uint8_t> before = BuildTrackProjectBytes(kTrackFileVersion, false);
        ASSERT_TRUE(SaveTrackProject(Path().c_str(), backup));
        BLWClearAllTracks();
        ASSERT_EQ(0, LoadTrackProject(Path().c_str(), backup, false, nullptr));
        EXPECT_TRUE(ShownBoxes().empty());
        EXPECT_EQ(before, BuildTrackProjectBytes(kTrackFileVersion, false));
        const TrackNote& rests = NoteTracks[0].voices[1].notes[0];
        EXPECT_EQ(0, rests.eventCount);  // -1 is stored as 0
        EXPECT_EQ(kNoSourceTrack, NoteTracks[1].sourceTrack);
        EXPECT_EQ(96, PlaybackTempo);
        EXPECT_EQ(0, CurrentTrack);
    }
}

TEST_F(TrackFile, LayoutOfTheHeaderAndTheNoteFloats) {
    BuildModel();
    std::vector<uint8_t> bytes = BuildTrackProjectBytes(kTrackFileVersion, false);
    // The compared text contains zero bytes, so it needs memcmp with a length. Its last byte, at
    // offset 32, is the version letter that other tests patch.
    EXPECT_EQ(0, memcmp(bytes.data(), "BWPProject\0Velkorant Bellowmark\0B", 33));
    EXPECT_EQ(2, bytes[33]);     // track count
    // The flags are a 32-bit value with the low byte first: 740 is 0x2E4, stored as E4 02 from
    // offset 37 on.
    EXPECT_EQ(0xE4, bytes[37]);  // header flags 740
    EXPECT_EQ(0x02, bytes[38]);
    // The first note's eight floats follow its list count: 1, 2, 5, 6, 3, 4, 5, 6.
    const size_t headers = 20 + 2 * 6 + 20;  // "Violin" and the empty name, each with CR LF
    // The file header takes 41 bytes and the two track headers 20 + 12 + 20 = 52, the name having
    // two bytes a character. One byte and the 4-byte list count follow, which puts the first float
    // at 98.
    size_t first = 41 + headers + 1 + 4;
    // The note has six kept floats but the file eight: the fifth and sixth are stored twice, once
    // after the second and once at the end.
    const float stored[8] = {1, 2, 5, 6, 3, 4, 5, 6};
    for (int i = 0; i < 8; i++) {
        float f;
        // Copied out bytewise because offset 98 is not a multiple of four.
        memcpy(&f, &bytes[first + 4 * size_t(i)], 4);
        EXPECT_EQ(stored[i], f) << i;
    }
}

// Tracks whose files belong to the reader hold their old sample sections.
TEST_F(TrackFile, OldSampleSectionsBecomeTrackFiles) {
    ASSERT_EQ(0, BLWAddTrack(0, 1));
    std::vector<uint8_t> bytes = BuildTrackProjectBytes(kTrackFileVersion, false);
    // A track without a name or notes: 41 bytes of file header, 20 of track header and 381 more
    // lead to its two source bytes, both 0xFF for no source.
    const size_t source = 41 + 20 + 381;
    ASSERT_EQ(0xFF, bytes[source]);
    ASSERT_EQ(0xFF, bytes[source + 1]);
    bytes[37] |= 0x00;  // flags 740: no "sk" section, "ssk" stored as it is
    bytes[source] = 0;  // the track's own index: its "fw" section follows
    // A section is a 4-byte length, low byte first, and then its data. The zero between the two is
    // the second source byte, again the track's own index, which announces the "ssk" section.
    std::vector<uint8_t> sections = {3, 0, 0, 0, 'a', 'b', 'c', 0x00, 2, 0, 0, 0, 'x', 'y'};
    // The second 0xFF goes because the inserted bytes bring their own value for it.
    bytes.erase(bytes.begin() + source + 1);
    bytes.insert(bytes.begin() + source + 1, sections.begin(), sections.end());
    WriteBytes(path_, bytes);
    ASSERT_EQ(0, LoadTrackProject(Path().c_str(), false, false, nullptr));
    EXPECT_EQ(std::vector<uint8_t>({'a', 'b', 'c'}), ReadBytes(TrackTempFilePath(0, L"fw")));
    EXPECT_EQ(std::vector<uint8_t>({'x', 'y'}), ReadBytes(TrackTempFilePath(0, L"ssk")));
    EXPECT_EQ(0, NoteTracks[0].sourceTrack);

    // Packed samples: 8-bit values around 128 scaled into 16-bit ones.
    bytes[38] |= 0x01;  // flag 0x100
    std::vector<uint8_t> packed = {0x00, 1, 0, 0, 0, 2, 0, 0, 0, 'h', 0, 0x80, 0, 0, 133, 125};
    // Past the first source byte and the 4 + 3 bytes of "fw". The seven bytes replaced from here
    // are the second source byte, the length and "xy".
    size_t ssk = source + 1 + 7;
    bytes.erase(bytes.begin() + ssk, bytes.begin() + ssk + 7);
    bytes.insert(bytes.begin() + ssk, packed.begin(), packed.end());
    WriteBytes(path_, bytes);
    ASSERT_EQ(0, LoadTrackProject(Path().c_str(), false, false, nullptr));
    // The 'h' passes unchanged. 133 lies 5 above 128 and becomes 05 00; 125 lies 3 below and
    // becomes FD FF, which is -3 in 16 bits with the low byte first.
    EXPECT_EQ(std::vector<uint8_t>({'h', 5, 0, 0xFD, 0xFF}), ReadBytes(TrackTempFilePath(0, L"ssk")));
}

// A new handwritten score saves itself to its page's file as it starts: a
// load that starts one must not hold the file lock then (it is not
// recursive, and the save would wait for it for ever).
std::wstring gPageFile;
TEST_F(TrackFile, ANewScoreStartedByALoadMaySaveItself) {
    BuildModel();
    WriteBytes(path_, BuildTrackProjectBytes(kTrackFileVersion, false));
    // The hook's lambda captures nothing, so it gets the page's path through this global.
    gPageFile = Path() + L".page";
    TrackProjectHooks hooks{};
    hooks.startNewScore = [](const wchar_t*) { return SaveTrackProject(gPageFile.c_str(), true); };
    SetTrackProjectHooks(hooks);
    EXPECT_EQ(0, LoadTrackProject(Path().c_str(), false, true, nullptr));
    // A page file with content proves that the nested save ran to its end while the load was under
    // way.
    EXPECT_FALSE(ReadBytes(gPageFile).empty());
    // The hooks outlive the test unless they are taken out here.
    SetTrackProjectHooks({});
    DeleteFileW(gPageFile.c_str());
}

TEST_F(TrackFile, RefusesWhatItCannotRead) {
    BuildModel();
    std::vector<uint8_t> good = BuildTrackProjectBytes(kTrackFileVersion, false);
    struct Case {
        const char* name;
        size_t offset;
        uint8_t value;
        UINT text;
        bool requireBackup;
    };
    // Offset 0 is the magic, 32 the version and 33 the track count. 'C' is one past the current
    // 'B' and has its own text. The last row writes the 'B' that is already there: requiring a
    // backup is what makes the load fail.
    const Case cases[] = {
        {"newer version",                            32, 'C', kNewerFormatText, false},
        {"version 39",                               32, 39,  kBadFileText,     false},
        {"65 tracks",                                33, 65,  kBadFileText,     false},
        {"unknown magic",                            0,  'X', kBadFileText,     false},
        {"project form where a backup is asked for", 32, 'B', kBadFileText,     true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShownBoxes().clear();
        std::vector<uint8_t> bytes = good;
        bytes[c.offset] = c.value;
        WriteBytes(path_, bytes);
        EXPECT_EQ(-1, LoadTrackProject(Path().c_str(), c.requireBackup, false, nullptr));
        EXPECT_TRUE(BoxShownWith(c.text));
        // BuildModel left two tracks, so zero shows that a refused load does not leave the old
        // model in place.
        EXPECT_EQ(0, TrackCount);
    }
}

// What a load asks of the handwriting mode around it: the open score closed
// first (a refusal stops the load before anything changes), a new score
// named after the file when asked, the document named after the load (with
// its save path only in the project form), and then the parts taken over,
// or the document reset after a failure.
std::vector<std::string> gModeCalls;
bool gKeepOpenScore = false, gRefuseNewScore = false;

// Keeps the low byte of a character, which is enough for the plain name used here. Null gives an
// empty string.
std::string Narrow(const wchar_t* text) {
    std::string s;
    for (; text && *text; text++) s += char(*text);
    return s;
}

TEST_F(TrackFile, ALoadAsksTheHandwritingModeAroundIt) {
    TrackProjectHooks hooks{};
    hooks.closeScore = [] {
        gModeCalls.push_back("close");
        return !gKeepOpenScore;
    };
    hooks.startNewScore = [](const wchar_t* name) {
        gModeCalls.push_back("new " + Narrow(name));
        return !gRefuseNewScore;
    };
    hooks.setDocumentName = [](const wchar_t* name, const wchar_t* savePath) {
        gModeCalls.push_back("name " + Narrow(name) + (savePath ? " saved" : " unsaved"));
    };
    hooks.takeOverParts = [] { gModeCalls.push_back("take over"); };
    hooks.resetDocument = [] { gModeCalls.push_back("reset"); };
    SetTrackProjectHooks(hooks);
    BuildModel();
    std::vector<uint8_t> project = BuildTrackProjectBytes(kTrackFileVersion, false);
    std::vector<uint8_t> backup = BuildTrackProjectBytes(kTrackFileVersion, true);
    std::vector<uint8_t> damaged = project;
    // A wrong first byte spoils the magic, so the load fails after the open score has been closed.
    damaged[0] = 'X';
    // clang-format off
    const struct {
        const char* name;
        const std::vector<uint8_t>* bytes;
        bool keepOpen, refuseNew, startNew;
        int result;
        // The "score" in these entries is the file's name without its extension, passed to the
        // hook. A refusal by either of the first two hooks ends the list without "reset"; the
        // damaged file does get one.
        std::vector<std::string> calls;
    } cases[] = {
        {"the open score kept", &project, true,  false, true,  -1, {"close"}},
        {"no new score",        &project, false, true,  true,  -1, {"close", "new score"}},
        {"project form",        &project, false, false, true,  0,  {"close", "new score", "name score saved", "take over"}},
        {"backup form",         &backup,  false, false, false, 0,  {"close", "name score unsaved", "take over"}},
        {"damaged",             &damaged, false, false, false, -1, {"close", "reset"}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gModeCalls.clear();
        ShownBoxes().clear();
        gKeepOpenScore = c.keepOpen;
        gRefuseNewScore = c.refuseNew;
        WriteBytes(path_, *c.bytes);
        // The backup argument is false for both forms, which accepts either; it is the file itself
        // that decides between "saved" and "unsaved".
        EXPECT_EQ(c.result, LoadTrackProject(Path().c_str(), false, c.startNew, nullptr));
        EXPECT_EQ(c.calls, gModeCalls);
    }
    SetTrackProjectHooks({});
}

// Each part's bar block stands between its note lists and its instrument code,
// in files from ')' on, at the coded version of the file's own; without the
// handwriting mode's routines it is empty, and a block that is not is refused.
std::vector<std::pair<int32_t, int>> gBlockCalls;

TEST_F(TrackFile, EachPartCarriesItsBarBlock) {
    for (int version = ')'; version <= kTrackFileVersion; version++) {
        SCOPED_TRACE(std::string("version ") + char(version));
        TrackProjectHooks hooks{};
        hooks.writePartBars = [](ByteWriter& out, int32_t track, int coded) {
            gBlockCalls.push_back({track, coded});
            // The block holds the track's number, so the reader's check fails if blocks are
            // swapped between tracks or read from the wrong place.
            out.I32(0x5A5A0000 + track);
        };
        hooks.readPartBars = [](ByteReader& in, int coded, int32_t track) {
            gBlockCalls.push_back({track, coded});
            return in.I32() == 0x5A5A0000 + track;
        };
        SetTrackProjectHooks(hooks);
        BLWClearAllTracks();
        BuildModel();
        gBlockCalls.clear();
        std::vector<uint8_t> bytes = BuildTrackProjectBytes(version, false);
        // Versions ')' and '*' map to 11, '+' to '-' map to 12 and '.' to 13; from '/' on the
        // coded version is the file's own.
        const int coded = version <= '*' ? 11 : version <= '-' ? 12 : version == '.' ? 13 : version;
        EXPECT_EQ(PartBarsCodedVersion(version), coded);
        // The first two calls come from writing tracks 0 and 1, the last two from reading them
        // back in the same order.
        const std::vector<std::pair<int32_t, int>> twice = {
            {0, coded},
            {1, coded},
            {0, coded},
            {1, coded}
        };
        EXPECT_EQ(UINT(0), ReadTrackProjectBytes(bytes, false));
        EXPECT_EQ(gBlockCalls, twice);
        EXPECT_EQ(version < ',' ? 0x6500 : 77, NoteTracks[0].inkValue) << "the code follows the block";

        // Without hooks the reader cannot interpret the four bytes of a block, so the same bytes
        // that were just read are now refused.
        SetTrackProjectHooks({});
        EXPECT_EQ(UINT(IDS_FILE_OPEN_PROBLEM), ReadTrackProjectBytes(bytes, false)) << "a block not empty";
        // The refused read left no tracks, which BuildModel needs. With no hook to write them the
        // blocks are empty, and the file reads again.
        BuildModel();
        EXPECT_EQ(UINT(0), ReadTrackProjectBytes(BuildTrackProjectBytes(version, false), false));
    }
    SetTrackProjectHooks({});
}

TEST_F(TrackFile, AFileWithoutTracksOrTailRecordLoads) {
    ProjectTailRecordPresent = false;
    ASSERT_TRUE(SaveTrackProject(Path().c_str(), false));
    // Set to true so that the last check proves the load cleared it and did not just find it
    // false.
    ProjectTailRecordPresent = true;
    // A file without tracks answers -1 like a failure, but no box is shown: a caller cannot tell
    // the two apart by the result alone.
    EXPECT_EQ(-1, LoadTrackProject(Path().c_str(), false, false, nullptr));
    EXPECT_TRUE(ShownBoxes().empty());
    EXPECT_FALSE(ProjectTailRecordPresent);
}

// Files of every older layout, made by the writer of that version.
TEST_F(TrackFile, EveryVersionLoads) {
    for (int version = kOldestTrackFileVersion; version <= kTrackFileVersion; version++) {
        SCOPED_TRACE(std::string("version ") + char(version));
        BLWClearAllTracks();
        BuildModel();
        WriteBytes(path_, BuildTrackProjectBytes(version, false));
        BLWClearAllTracks();
        ShownBoxes().clear();
        ASSERT_EQ(0, LoadTrackProject(Path().c_str(), false, false, nullptr));
        EXPECT_TRUE(ShownBoxes().empty());
        ASSERT_EQ(2, TrackCount);
        const NoteTrack& a = NoteTracks[0];
        EXPECT_EQ(std::wstring(L"Violin"), a.name);
        // Files before ',' give 0x6500 in place of the stored 77.
        EXPECT_EQ(version < ',' ? 0x6500 : 77, a.inkValue);
        // The second staff's notes are in files from '*' on; before that its list comes back
        // empty.
        EXPECT_EQ(version < '*' ? 0u : 1u, a.voices[1].count);
        EXPECT_EQ(version < '-' ? L"" : std::wstring(L"Title"), ScoreTitleText);
        const TrackItem& item = a.voices[0].notes[0].eventItem;
        EXPECT_EQ(5, item.durationCode);
        EXPECT_EQ(version < '4' ? 0 : kGraceNoteFlag, a.voices[0].notes[0].noteFlags);
        // Items before ')' have no tokens or boxes, so the checks below would stop at their first
        // assertion.
        if (version < ')') {
            EXPECT_EQ(0, item.tokenLength);
            continue;
        }
        ASSERT_EQ(6, item.tokenLength);
        ASSERT_EQ(1, item.boxCount);
        EXPECT_EQ(version < '3' ? -1 : 256, item.boxes[0].tag);
        // Before '+' the edges are 16-bit, and 70000 wraps to 70000 - 65536 = 4464. From '+' on
        // the value survives.
        EXPECT_EQ(version < '+' ? int16_t(70000) : 70000, item.boxes[0].right);
    }
}

bool RefusedWrite(FILE*, const void*, size_t) { return false; }
// Writes the first half for real and then reports failure, so the temporary file already has
// content when the save gives up.
bool HalfWrite(FILE* file, const void* bytes, size_t n) {
    WriteDataBytes(file, bytes, n / 2);
    return false;
}

// A save that fails at any step keeps the old file, answers false and leaves
// no temporary file behind.
TEST_F(TrackFile, AFailedSaveKeepsTheOldFile) {
    // The old file is saved from an empty model. BuildModel then changes the model, so the old
    // bytes differ from those of a save that gets through.
    ASSERT_TRUE(SaveTrackProject(Path().c_str(), false));
    const std::vector<uint8_t> old = ReadBytes(path_);
    BuildModel();
    struct Case {
        const char* name;
        FileBytesWriteRoutine write;  // null: writes succeed
        bool readOnly;
        bool heldOpen;  // the old file is open without delete sharing, so it cannot be replaced
    };
    const Case cases[] = {
        {"the disk refuses the first write", RefusedWrite, false, false},
        {"the disk fills half way",          HalfWrite,    false, false},
        {"the old file is read-only",        nullptr,      true,  false},
        {"the old file cannot be replaced",  nullptr,      false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetReplaceFileWriteRoutineForTesting(c.write);
        if (c.readOnly) SetFileAttributesW(Path().c_str(), FILE_ATTRIBUTE_READONLY);
        // Sharing for reading alone lets others open the file but not delete or rename it, which
        // replacing it needs.
        HANDLE held = c.heldOpen ? CreateFileW(Path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                                 : INVALID_HANDLE_VALUE;
        EXPECT_FALSE(SaveTrackProject(Path().c_str(), false));
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        // The handle, the attribute and the write routine are put back before the next case, so
        // that a failure there has its own cause and the last save can succeed.
        SetFileAttributesW(Path().c_str(), FILE_ATTRIBUTE_NORMAL);
        SetReplaceFileWriteRoutineForTesting(nullptr);
        EXPECT_EQ(old, ReadBytes(path_));
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(pages_))
            if (entry.is_regular_file()) files++;
        EXPECT_EQ(1, files) << "a temporary file was left behind";
    }
    ASSERT_TRUE(SaveTrackProject(Path().c_str(), false));
    EXPECT_NE(old, ReadBytes(path_)) << "the same save succeeds once the disk takes it";
}

// Cut anywhere, the file fails cleanly; damaged anywhere, it loads or fails
// with IDS_FILE_OPEN_PROBLEM and keeps every note within its record's limits.
TEST_F(TrackFile, TruncatedAndDamagedFilesNeverCrash) {
    BuildModel();
    std::vector<uint8_t> good = BuildTrackProjectBytes(kTrackFileVersion, true);
    // Runs over the proper prefixes, from the empty file to one byte short of the whole. None may
    // pass as a complete file or leave a half-read model behind.
    for (size_t cut = 0; cut < good.size(); cut++) {
        std::vector<uint8_t> bytes(good.begin(), good.begin() + cut);
        ASSERT_EQ(kBadFileText, ReadTrackProjectBytes(bytes, false)) << "cut at " << cut;
        ASSERT_EQ(0, TrackCount);
    }
    // Through the file as well, at a few places.
    for (size_t cut : {size_t(0), size_t(40), good.size() / 2, good.size() - 1}) {
        WriteBytes(path_, std::vector<uint8_t>(good.begin(), good.begin() + cut));
        ShownBoxes().clear();
        EXPECT_EQ(-1, LoadTrackProject(Path().c_str(), false, false, nullptr)) << "cut at " << cut;
        EXPECT_TRUE(BoxShownWith(kBadFileText)) << "cut at " << cut;
    }
    // The fixed seed gives the same damage in each run, so the copy number in a failure message is
    // enough to repeat it.
    std::mt19937 random(61);
    int loaded = 0;
    for (int copy = 0; copy < 1000; copy++) {
        std::vector<uint8_t> bytes = good;
        int flips = 1 + int(random() % 4);
        // The new byte may equal the old one, so a copy can come out less damaged than its flip
        // count says, or not at all.
        for (int i = 0; i < flips; i++) bytes[random() % bytes.size()] = uint8_t(random());
        UINT result = ReadTrackProjectBytes(bytes, false);
        if (result == 0) {
            loaded++;
            for (int t = 0; t < TrackCount; t++)
                for (int s = 0; s < NoteTracks[t].voiceCount; s++)
                    for (uint32_t i = 0; i < NoteTracks[t].voices[s].count; i++) {
                        // A damaged file that loads may still hold odd values, but the rest count
                        // and the voice must stay within these limits.
                        const TrackNote& note = NoteTracks[t].voices[s].notes[i];
                        ASSERT_LE(note.restCount, kMaxRestItems);
                        ASSERT_LT(note.voice, kMaxTrackVoices);
                    }
        } else {
            ASSERT_TRUE(result == kBadFileText || result == kNewerFormatText) << "copy " << copy;
            ASSERT_EQ(0, TrackCount) << "copy " << copy;
        }
    }
    // If no copy loaded, the limit checks above would not have run and the test would pass without
    // testing them.
    EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace building_test
