// The adaptation profile in a temporary pages folder, with the library's
// profile calls put in by the test: what a start keeps of the two files and
// says about them, saves that fail, the pending profile between bars, the
// eighth adaptation, and a profile the library refuses.
#include "handwriting/ink/adaptationprofile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "filebytes.h"
#include "foundation/datafile.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "handwriting/ink/profilefiles.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/ink/strokeitems.h"
#include "platform/qhw/qhw.h"

namespace adaptationprofile_test {

namespace fs = std::filesystem;

// The three values differ so that the first byte of a profile is enough to tell where it came
// from.
const uint8_t kDefaultByte = 0xD0;  // the library's default profile
const uint8_t kAdaptedByte = 0x11;  // what this run's result made of it
const uint8_t kStoredByte = 0x5A;   // a profile on disk

// The library calls and the message box handler below are free functions that cannot reach the
// fixture, so their state lives here and SetUp resets it before each test.
int32_t gVersion = 1;
int gRefusals = 0;               // how many more profiles the library refuses
std::vector<uint8_t> gHandedTo;  // first byte of each profile handed to the library
std::vector<std::wstring> gBoxes;

int32_t Version() { return gVersion; }
int32_t Get(uint8_t* buffer, int32_t initial) {
    // Fills the whole block, since the caller's buffer has to hold kQHWStatsProfileBytes; a
    // nonzero initial asks for the default, zero for the adapted result.
    std::memset(buffer, initial ? kDefaultByte : kAdaptedByte, kQHWStatsProfileBytes);
    return 1;
}
int32_t Set(const uint8_t* buffer) {
    // Recorded before the refusal is decided, so refused profiles appear in the list too, in the
    // order they were tried.
    gHandedTo.push_back(buffer[0]);
    if (gRefusals > 0) {
        gRefusals--;
        return 0;
    }
    return 1;
}
int RecordBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
    gBoxes.push_back(text);
    return IDOK;
}
bool FailWrite(FILE*, const void*, size_t) { return false; }

class AdaptationProfile : public testing::Test {
protected:
    // A fixed path on the real disk, deleted with everything below it before and after each test.
    // It must never name a folder worth keeping, and two runs at the same time would disturb each
    // other.
    fs::path root_ = fs::path(L"C:\\mhprofile");
    // The program writes through a pointer to this flag, which is why TearDown takes the pointer
    // back before the fixture goes away.
    uint8_t noteShown_ = 0;
    MessageBoxHandler previousBox_ = nullptr;

    void SetUp() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        fs::create_directories(root_ / L"VazadIvoza_v5");
        wcsncpy(DataFolderPath, root_.wstring().c_str(), MAX_PATH - 1);
        ProfileLibraryCalls calls;
        calls.version = Version;
        calls.get = Get;
        calls.set = Set;
        SetProfileLibraryCalls(calls);
        SetAdaptationNoteFlag(&noteShown_);
        previousBox_ = SetMessageBoxHandler(RecordBox);
        gVersion = 1;
        gRefusals = 0;
        gHandedTo.clear();
        gBoxes.clear();
        // Comes after the data folder and the library calls are set, because a reset also deletes
        // the profile files in that folder.
        ResetAdaptationProfile();
    }
    void TearDown() override {
        ResetAdaptationProfile();
        SetReplaceFileWriteRoutineForTesting(nullptr);
        SetMessageBoxHandler(previousBox_);
        SetAdaptationNoteFlag(nullptr);
        SetProfileLibraryCalls({});
        // Tests point this at a bar on their own stack; a failed ASSERT returns before they clear
        // it, so it is cleared here as well.
        EpisodeBar = nullptr;
        DataFolderPath[0] = L'\0';
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    fs::path Block() const { return root_ / L"VazadIvoza_v5" / L"MainProfile.qhwi"; }
    fs::path Companion() const { return root_ / L"VazadIvoza_v5" / L"MainProfile.qhwi.extra"; }
    void WriteFiles(int32_t version, int32_t count, size_t blockBytes = kQHWStatsProfileBytes) {
        WriteBytes(Block(), std::vector<uint8_t>(blockBytes, kStoredByte));
        WriteBytes(Companion(), ProfileCompanionBytes(version, count));
    }
};

TEST_F(AdaptationProfile, WhatAStartKeepsAndSays) {
    const struct {
        const char* name;
        int32_t library;
        // Without a companion the file counts as version 1 with count -1. That is kept by a
        // version 1 library and dropped by a version 2 one, which keeps an older profile when its
        // count shows adaptation, as with 5.
        bool companion;  // written with this version and count
        int32_t fileVersion, count;
        size_t blockBytes;  // 0: no profile file
        bool kept;
        int32_t expectedCount;
        bool note;
    } cases[] = {
        {"same version, count 300",           1, true,  1, 300, kQHWStatsProfileBytes,     true,  300, true },
        {"a newer library's profile",         1, true,  2, 50,  kQHWStatsProfileBytes,     false, 0,   false},
        {"an older library's, never adapted", 2, true,  1, 0,   kQHWStatsProfileBytes,     false, 0,   false},
        {"an older library's, count 5",       2, true,  1, 5,   kQHWStatsProfileBytes,     true,  5,   false},
        {"no companion, version 2",           2, false, 0, 0,   kQHWStatsProfileBytes,     false, 0,   false},
        {"no companion, version 1",           1, false, 0, 0,   kQHWStatsProfileBytes,     true,  -1,  true },
        {"a profile file cut short",          1, true,  1, 40,  kQHWStatsProfileBytes - 1, false, 0,   false},
        {"no profile file",                   1, true,  1, 40,  0,                         false, 0,   false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases share one folder, and a kept profile leaves its files behind. Without this reset
        // the case of no companion under version 2 would find the one written just before it, with
        // count 5, and be kept.
        ResetAdaptationProfile();
        gBoxes.clear();
        // The note raised by the first case sets the flag, which would silence the one expected
        // later for count -1.
        noteShown_ = 0;
        gVersion = c.library;
        if (c.blockBytes) WriteBytes(Block(), std::vector<uint8_t>(c.blockBytes, kStoredByte));
        if (c.companion) WriteBytes(Companion(), ProfileCompanionBytes(c.fileVersion, c.count));

        LoadAdaptationProfile(false);
        EXPECT_EQ(AdaptationCount, c.expectedCount);
        // An ASSERT, because the lines below read through the pointer; its failure ends the
        // remaining cases too. The first and the last byte together show that the block was loaded
        // to its end.
        ASSERT_EQ(ActiveProfile != nullptr, c.kept);
        if (c.kept) {
            EXPECT_EQ(ActiveProfile[0], kStoredByte);
            EXPECT_EQ(ActiveProfile[kQHWStatsProfileBytes - 1], kStoredByte);
        } else {
            EXPECT_FALSE(fs::exists(Block())) << "a reset deletes the files";
            EXPECT_FALSE(fs::exists(Companion()));
        }
        ASSERT_EQ(gBoxes.size(), c.note ? 1u : 0u);
        if (c.note) {
            EXPECT_NE(gBoxes[0].find(L"continue to adapt"), std::wstring::npos);
        }
        EXPECT_EQ(noteShown_, c.note ? 1 : 0);
    }
}

TEST_F(AdaptationProfile, TheNoteIsShownOnce) {
    WriteFiles(1, 300);
    LoadAdaptationProfile(false);
    EXPECT_EQ(gBoxes.size(), 1u);
    LoadAdaptationProfile(false);
    EXPECT_EQ(gBoxes.size(), 1u) << "the flag was set";
    EXPECT_EQ(AdaptationCount, 300);
}

TEST_F(AdaptationProfile, OldPreferencesAndUnreadableCompanions) {
    WriteFiles(1, 300);
    // These same files are kept, with a note, when the argument is false; true drops them and says
    // nothing.
    LoadAdaptationProfile(true);
    EXPECT_EQ(ActiveProfile, nullptr);
    EXPECT_EQ(AdaptationCount, 0);
    EXPECT_TRUE(gBoxes.empty());

    // A companion cut short is unreadable: said with its path ("Cannot open "
    // comes from the program's string table), and the defaults (version 1,
    // count -1) keep a readable profile.
    WriteFiles(1, 300);
    WriteBytes(Companion(), {1, 0, 1, 0});
    // Count -1 would bring up the adaptation note as well. With the flag already set, the single
    // box recorded can only be the message about the companion.
    noteShown_ = 1;
    LoadAdaptationProfile(false);
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_NE(gBoxes[0].find(L"MainProfile.qhwi.extra"), std::wstring::npos);
    EXPECT_EQ(AdaptationCount, -1);
    ASSERT_NE(ActiveProfile, nullptr);
}

TEST_F(AdaptationProfile, SavesWriteBothFilesAndAFailedWriteKeepsTheOldOnes) {
    WriteFiles(1, 9);
    LoadAdaptationProfile(false);
    ASSERT_NE(ActiveProfile, nullptr);
    // Changes memory only. Count and bytes now both differ from those on disk, so the files show
    // whether a save reached them: 9 and kStoredByte before, 12 and 0x77 after.
    AdaptationCount = 12;
    std::memset(ActiveProfile, 0x77, kQHWStatsProfileBytes);

    SetReplaceFileWriteRoutineForTesting(FailWrite);
    SaveAdaptationProfile();
    EXPECT_EQ(ReadBytes(Block()), std::vector<uint8_t>(kQHWStatsProfileBytes, kStoredByte));
    EXPECT_EQ(ReadBytes(Companion()), ProfileCompanionBytes(1, 9));

    SetReplaceFileWriteRoutineForTesting(nullptr);
    SaveAdaptationProfile();
    EXPECT_EQ(ReadBytes(Block()), std::vector<uint8_t>(kQHWStatsProfileBytes, 0x77));
    EXPECT_EQ(ReadBytes(Companion()), ProfileCompanionBytes(1, 12));
}

// An episode bar whose strokes carry live stems, recognised and unchanged.
struct AdaptingBar {
    InkBar bar{};
    // The bar, strokes and items hold pointers into these vectors. They are sized once in the
    // constructor and must not grow afterwards, nor may the struct be copied.
    std::vector<InkStroke> strokes;
    std::vector<StrokeItem> items;
    std::vector<std::vector<uint8_t>> payloads;
    std::vector<InkPoint> points;

    // Needs at least one stem, as the bar's ends are taken with front and back.
    explicit AdaptingBar(int stems) : strokes(size_t(stems)), items(size_t(stems)), payloads(size_t(stems)) {
        bar.staffCount = 1;
        bar.flags = kBarAdaptProfile;
        points = {
            {0, 150},
            {0, 300}
        };
        for (int i = 0; i < stems; i++) {
            payloads[size_t(i)].assign(32, 0);
            StrokeItem& item = items[size_t(i)];
            item = StrokeItem{};
            item.type = kStemItem;
            // Stems stand at x = 100, 200, 300 and so on, without width. The strokes all share the
            // same two points, so only the items set them apart.
            item.left = item.right = 100 * (i + 1);
            item.top = 150;
            item.bottom = 300;
            item.id = i + 1;
            item.payload = payloads[size_t(i)].data();
            InkStroke& s = strokes[size_t(i)];
            s = InkStroke{};
            s.points = points.data();
            s.pointCount = 2;
            // Recognised but without kStrokeGroupConfirmed, which lets a later test count the
            // strokes that were promoted.
            s.flags = kStrokeRecognised;
            s.items[0] = &item;
            s.itemCount = 1;
            s.previous = i ? &strokes[size_t(i) - 1] : nullptr;
            // Taking the next stroke's address before it is filled in works because the vector
            // already has its full size; filling it later does not move it.
            s.next = i + 1 < stems ? &strokes[size_t(i) + 1] : nullptr;
        }
        bar.firstStroke = &strokes.front();
        bar.lastStroke = bar.committedStroke = &strokes.back();
    }
};

TEST_F(AdaptationProfile, TheSameBarTwiceNeverTakesItsPendingProfile) {
    AdaptingBar a(2), b(2);
    EXPECT_EQ(HandProfileToLibrary(&a.bar), 0);
    ASSERT_EQ(gHandedTo.back(), kDefaultByte) << "no profile yet: the library's default";
    EXPECT_EQ(TakeAdaptedProfile(&a.bar, true, 2), 0);
    EXPECT_EQ(PendingProfileBar, &a.bar);
    // Taking the profile uses up the bar's request, so the flag has to be set again before b is
    // tried with too few symbols.
    EXPECT_EQ(a.bar.flags & kBarAdaptProfile, 0);

    // The pending profile belongs to the bar it was learnt from, compared by address. Handing over
    // the same bar passes it by without losing it, as the next call with b shows.
    HandProfileToLibrary(&a.bar);
    EXPECT_EQ(gHandedTo.back(), kDefaultByte) << "written over the same bar again";
    HandProfileToLibrary(&b.bar);
    EXPECT_EQ(gHandedTo.back(), kAdaptedByte) << "another bar takes it over";

    // Fewer than two rests and chords read: nothing pending.
    b.bar.flags = kBarAdaptProfile;
    TakeAdaptedProfile(&b.bar, true, 1);
    EXPECT_EQ(PendingProfileBar, nullptr);
}

TEST_F(AdaptationProfile, TheEighthAdaptationIsTakenAtOnce) {
    const struct {
        const char* name;
        int32_t count;
        int32_t expectedCount;
        bool atOnce;
    } cases[] = {
        {"count 6: promoted and taken at once", 6, 7, true },
        {"count 2: pending",                    2, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves the adapted profile active. Carried over, it would be found where
        // the second case expects the default byte.
        ResetAdaptationProfile();
        AdaptingBar bar(3);
        // PrepareProfileAdaptation takes no bar and works on this one; it also adds one to the
        // count, 6 becoming 7 and 2 becoming 3.
        EpisodeBar = &bar.bar;
        AdaptationCount = c.count;
        ASSERT_TRUE(PrepareProfileAdaptation());
        EXPECT_EQ(AdaptationCount, c.expectedCount);
        int promoted = 0;
        for (const InkStroke& s : bar.strokes) promoted += (s.flags & kStrokeGroupConfirmed) != 0;
        if (c.atOnce) {
            EXPECT_GT(promoted, 0) << "the eighth adaptation gets material";
        } else {
            EXPECT_EQ(promoted, 0);
        }
        HandProfileToLibrary(&bar.bar);
        EXPECT_EQ(TakeAdaptedProfile(&bar.bar, true, 2), 0);
        ASSERT_NE(ActiveProfile, nullptr);
        EXPECT_EQ(ActiveProfile[0], c.atOnce ? kAdaptedByte : kDefaultByte);
        // A profile taken at once is already the active one, so no bar is left waiting; otherwise
        // the active profile stays the default until another bar comes.
        EXPECT_EQ(PendingProfileBar, c.atOnce ? nullptr : &bar.bar);
        // The bar ends with this round of the loop, and the global must not outlive it.
        EpisodeBar = nullptr;
    }
}

TEST_F(AdaptationProfile, ARefusedProfileStartsAgainFromTheDefaultWithOneNote) {
    WriteFiles(1, 30);
    LoadAdaptationProfile(false);
    gRefusals = 1;
    EXPECT_EQ(HandProfileToLibrary(nullptr), 0);
    // The stored profile is tried first and refused, then the default is accepted in the same
    // call, which therefore still returns 0.
    EXPECT_EQ(gHandedTo, (std::vector<uint8_t>{kStoredByte, kDefaultByte}));
    ShowProfileReplacedNoteIfDue();
    // The second call must stay silent, as showing the note clears what was due. Loading with
    // count 30 raised no box either, so the total is one.
    ShowProfileReplacedNoteIfDue();
    EXPECT_EQ(gBoxes.size(), 1u);

    gRefusals = 2;  // the default refused too: the run fails, said once only
    EXPECT_EQ(HandProfileToLibrary(nullptr), 5);
    ShowProfileReplacedNoteIfDue();
    EXPECT_EQ(gBoxes.size(), 1u);
}

TEST_F(AdaptationProfile, ResetDeletesTheFilesAndForgetsThePendingBar) {
    AdaptingBar a(2);
    WriteFiles(1, 30);
    LoadAdaptationProfile(false);
    TakeAdaptedProfile(&a.bar, true, 2);
    // Makes sure there is a pending bar to forget; otherwise the checks after the reset would pass
    // without proving anything.
    ASSERT_EQ(PendingProfileBar, &a.bar);
    ResetAdaptationProfile();
    EXPECT_EQ(ActiveProfile, nullptr);
    EXPECT_EQ(PendingProfile, nullptr);
    EXPECT_EQ(PendingProfileBar, nullptr);
    EXPECT_EQ(AdaptationCount, 0);
    EXPECT_FALSE(fs::exists(Block()));
    EXPECT_FALSE(fs::exists(Companion()));
}

}  // namespace adaptationprofile_test
