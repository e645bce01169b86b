/*
 * Checks that a score survives being written and read back, that damaged or foreign files are
 * refused with the current score intact, and that tokens convert properly between file versions.
 * Small builders make token streams, and the fixture supplies a fake page store, a recording
 * message box and a scratch folder. A typical test fills the streams, sets the stave count,
 * rebuilds the page starts, writes a file, resets the globals and reads it again. The page starts
 * must follow the streams, and without the reset a read could pass on leftover memory.
 */
#include "score/scorefile.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "score/score.h"
#include "score/tokens.h"
#include "foundation/datafile.h"
#include "foundation/messages.h"

namespace scorefile_test {

using Bytes = std::vector<uint8_t>;

// ---- tokens ----

Bytes Chord(int voice, int step = 4) {
    // The voice sits in byte 4 from bit 3 upward, and the setter puts the step into byte 5. Byte 2
    // carries a cross-staff value in bits that are cleared when writing for versions below 5, so
    // Chord(3) leaves such a write with byte 2 at zero.
    uint8_t c[6] = {uint8_t(kChordToken | 1 << 3), 5 << 2, kCrossStaffBelow << 3, 0, uint8_t(voice << 3), 0};
    SetNoteheadStep(c + 5, step);
    return Bytes(c, c + 6);
}
// The voice fills the top two bits of byte 1, so Rest(2) ends in 0x80 and a voice above 3 would be
// cut off by the cast.
Bytes Rest(int voice) { return {uint8_t(kRestToken | 5 << 4), uint8_t(voice << 6)}; }
// A page-placed title (sub-code 5) at (x, y) with one character.
Bytes Title(int x, int y) {
    // The length 6 is stored in two bytes, low byte first, and counts what follows it: two bytes
    // each for x, y and the character. The whole token is thus 9 bytes long. The position is
    // written over the zeros afterwards.
    Bytes t = {uint8_t(kTextToken | kTextTitle << 3), 6, 0, 0, 0, 0, 0, 'T', 0};
    SetTextPagePosition(t.data(), 5, x, y);
    return t;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}
const Bytes kBar = {kSystemEndByte};
const Bytes kPage = {kPageStartByte};
const Bytes kEnd = {kEndOfStreamByte};

// ---- a fake page store: working data by folder number, stored pages by id ----

std::map<int32_t, Bytes> gWorkingData;
std::map<int32_t, std::pair<int32_t, int32_t>> gStoredPages;  // id -> folder, resolution
std::vector<int32_t> gMarkedIds;

// An unknown folder returns false and leaves the output untouched, which is how a test makes a
// page's working data go missing.
bool FakeReadData(int32_t folder, Bytes* bytes) {
    auto it = gWorkingData.find(folder);
    if (it == gWorkingData.end()) return false;
    *bytes = it->second;
    return true;
}
void FakeWriteData(int32_t folder, const uint8_t* bytes, size_t n) {
    gWorkingData[folder] = Bytes(bytes, bytes + n);
}
bool FakeFindPage(int32_t id, int32_t* folder, int32_t* resolution) {
    auto it = gStoredPages.find(id);
    if (it == gStoredPages.end()) return false;
    *folder = it->second.first;
    *resolution = it->second.second;
    return true;
}
// The map is keyed by page id, so the folder number has to be looked for among the values. This
// answer tells a read that a number is already taken by a stored page.
bool FakeStoreUses(int32_t folder) {
    for (auto& [id, page] : gStoredPages)
        if (page.first == folder) return true;
    return false;
}
// assign replaces the earlier list, so gMarkedIds holds the last call's ids and stays empty if no
// call came.
void FakeMarkUsed(const int32_t* ids, int count) { gMarkedIds.assign(ids, ids + count); }

std::vector<std::wstring> gBoxes;
int gBoxAnswer = IDOK;
// Takes the place of the message box so that no test waits for a click. It keeps the text and
// returns the answer chosen by the test.
int RecordBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
    gBoxes.push_back(text);
    return gBoxAnswer;
}

// Reports failure without writing a byte, which plays the full disk.
bool FailingWrite(FILE*, const void*, size_t) { return false; }

// A file that cannot be opened gives an empty result. The variable c is an int so that the byte
// 0xFF stays distinct from EOF, and binary mode leaves line-end bytes as they are.
Bytes ReadAll(const std::wstring& path) {
    Bytes bytes;
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return bytes;
    for (int c; (c = fgetc(f)) != EOF;) bytes.push_back(uint8_t(c));
    fclose(f);
    return bytes;
}
void WriteAll(const std::wstring& path, const Bytes& bytes) {
    FILE* f = _wfopen(path.c_str(), L"wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// Frees the old block first, so a test may replace a stream halfway. The stave count and page
// starts are left alone: the caller must set the one and rebuild the other.
void SetStream(int slot, const Bytes& bytes) {
    free(ScoreStreams.block[slot]);
    ScoreStreams.block[slot] = static_cast<uint8_t*>(malloc(bytes.size() + 128));
    memcpy(ScoreStreams.block[slot], bytes.data(), bytes.size());
    ScoreStreams.used[slot] = int32_t(bytes.size());
}
// Returns a copy, so the bytes can still be compared after the score has been reset or replaced. A
// slot without a block gives an empty vector.
Bytes StreamOf(int slot) {
    const uint8_t* b = ScoreStreams.block[slot];
    return b ? Bytes(b, b + ScoreStreams.used[slot]) : Bytes();
}

// The main score reset, a fake page store, a scratch folder and a recording box.
class ScoreFileTest : public testing::Test {
protected:
    void SetUp() override {
        // The box handler is replaced before anything else, so that a message raised by the later
        // steps is recorded and not shown.
        previousBox_ = SetMessageBoxHandler(RecordBox);
        gBoxes.clear();
        gBoxAnswer = IDOK;
        gWorkingData.clear();
        gStoredPages.clear();
        gMarkedIds.clear();
        ScoreFileHooks hooks;
        hooks.readWorkingPageData = FakeReadData;
        hooks.writeWorkingPageData = FakeWriteData;
        hooks.findStoredPage = FakeFindPage;
        hooks.storeUsesFolderNumber = FakeStoreUses;
        hooks.markPagesUsed = FakeMarkUsed;
        SetScoreFileHooks(hooks);
        ResetScore();
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // The process id keeps apart the folders of test programs that run at the same time.
        folder_ = std::wstring(temp) + L"scorefile_test_" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder_.c_str(), nullptr);
    }
    void TearDown() override {
        ResetScore();
        SetScoreFileHooks(ScoreFileHooks());
        SetReplaceFileWriteRoutineForTesting(nullptr);
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((folder_ + L"\\*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                std::wstring file = folder_ + L"\\" + data.cFileName;
                // Windows refuses to delete a read-only file, and one test makes its target
                // read-only, so the attribute is cleared first. The search also returns the
                // entries "." and "..", on which these calls fail without effect.
                SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(file.c_str());
            } while (FindNextFileW(find, &data));
            FindClose(find);
        }
        // The folder can be removed only when it is empty and the search handle is closed, so this
        // comes after the loop. The old box handler goes back last, so clean-up messages are still
        // caught.
        RemoveDirectoryW(folder_.c_str());
        SetMessageBoxHandler(previousBox_);
    }
    // Puts the globals back to a fresh score but leaves the fake page store alone, so a test can
    // reset between a write and a read while the pages stay known. ScoreSaved becomes true because
    // a read over unsaved work would ask first.
    static void ResetScore() {
        FreeScoreStreams(ScoreStreams);
        ScorePages = ScorePageSequence();
        ClearScorePagePlaces();
        StaveAttributes = StaveAttributeArrays();
        MainScore.staveCount = 0;
        MainScore.typicalStaveSize = MainScore.staveLength = 0;
        ScorePageWidth254 = ScorePageHeight254 = 0;
        ScoreFormatVersion = kCurrentScoreFormatVersion;
        ScoreSaved = true;
        PrintGuitarTabRhythm = true;
    }
    std::wstring Path(const wchar_t* name) const { return folder_ + L"\\" + name; }

    // Two staves over three pages, a title on page 1, names and stave numbers,
    // page places known to the fake store with working data for each.
    static void MakeThreePageScore() {
        // The three streams carry two page starts each, even slot 0, which has no bars. Two starts
        // make three pages, the count asserted below.
        SetStream(0, Cat({Title(1000, 200), kPage, kPage, kEnd}));
        SetStream(1, Cat({Chord(0), Rest(1), kBar, kPage, Chord(3, 7), kBar, kPage, Rest(0), kBar, kEnd}));
        SetStream(2, Cat({Rest(0), kBar, kPage, Rest(0), kBar, kPage, Chord(2), kBar, kEnd}));
        MainScore.staveCount = 3;
        MainScore.typicalStaveSize = 70;
        MainScore.staveLength = 1800;
        ScorePageWidth254 = 2100;
        ScorePageHeight254 = 2970;
        wcscpy_s(StaveAttributes.name[1], L"Violin");
        wcscpy_s(StaveAttributes.name[2], L"Cello");
        StaveAttributes.staveNumber[2][1] = 17;
        StaveAttributes.tablature[2] = 1;
        StaveAttributes.lineCount[2] = 6;
        StaveAttributes.wholeRow[0] = true;
        PrintGuitarTabRhythm = false;
        // The page table is derived from the streams, so it is rebuilt after the last of them is
        // in place.
        ASSERT_TRUE(RebuildPageStarts());
        ASSERT_EQ(3, ScorePages.pageCount);
        // Page p gets folder 10 + p, page id 100 + p, layout id 200 + p and 20 + p bytes of value
        // p. Page 2 is therefore folder 12 with 22 bytes of 2, and a mix-up of pages or fields
        // shows in the numbers.
        for (int p = 1; p <= 3; p++) {
            ScorePagePlaces[p] = {10 + p, 300, 100 + p, 200 + p};
            gStoredPages[100 + p] = {10 + p, 300};
            gWorkingData[10 + p] = Bytes(20 + p, uint8_t(p));
        }
    }
    std::wstring folder_;
    MessageBoxHandler previousBox_ = nullptr;
};

// ---- writing and reading back ----

TEST_F(ScoreFileTest, SeveralPagesRoundTripByteIdentical) {
    MakeThreePageScore();
    std::wstring first = Path(L"a.opt"), second = Path(L"b.opt");
    ASSERT_TRUE(WriteScoreFile(first.c_str(), false, 0, false, false, 0, false));
    Bytes streams[3] = {StreamOf(0), StreamOf(1), StreamOf(2)};
    // Score and working data are wiped, so what is checked next has to come from the file. The
    // stored pages remain, so the ids are still known and the pages keep their folder numbers,
    // which the final comparison needs.
    ResetScore();
    gWorkingData.clear();
    ASSERT_TRUE(ReadScoreFile(first.c_str(), false, false));
    EXPECT_TRUE(gBoxes.empty());
    for (int s = 0; s < 3; s++) EXPECT_EQ(streams[s], StreamOf(s)) << "slot " << s;
    EXPECT_EQ(3, MainScore.staveCount);
    EXPECT_EQ(3, ScorePages.pageCount);
    EXPECT_EQ(1, ScorePages.currentPage);
    EXPECT_STREQ(L"Cello", StaveAttributes.name[2]);
    EXPECT_EQ(17, StaveAttributes.staveNumber[2][1]);
    EXPECT_EQ(6, StaveAttributes.lineCount[2]);
    EXPECT_FALSE(PrintGuitarTabRhythm);
    EXPECT_EQ(2100, ScorePageWidth254);
    EXPECT_EQ(102, ScorePagePlaces[2].pageId);
    EXPECT_EQ(202, ScorePagePlaces[2].layoutId);
    EXPECT_EQ(12, ScorePagePlaces[2].folderNumber);
    EXPECT_EQ(Bytes(22, 2), gWorkingData[12]);  // the embedded data written back
    ASSERT_TRUE(WriteScoreFile(second.c_str(), false, 0, false, false, 0, false));
    // Comparing the whole files also covers fields that are not checked one by one above.
    EXPECT_EQ(ReadAll(first), ReadAll(second));
}

// A successful user save sets the saved flag and reports the ids of the score's pages, in page
// order, to the store.
TEST_F(ScoreFileTest, UserSaveMarksSavedAndPagesUsed) {
    MakeThreePageScore();
    ScoreSaved = false;
    ASSERT_TRUE(WriteScoreFile(Path(L"a.opt").c_str(), false, 0, false, false, 0, false));
    EXPECT_TRUE(ScoreSaved);
    EXPECT_EQ((std::vector<int32_t>{101, 102, 103}), gMarkedIds);
}

// A backup is not the user's own save, so it must leave ScoreSaved false and mark no pages. The
// last read argument says which kind of file is expected, and a mismatch is refused both ways. The
// single box is that refusal: with the second argument true, the unsaved score raises no question.
TEST_F(ScoreFileTest, BackupCopyIsInternalAndNeedsItsOwnMagic) {
    MakeThreePageScore();
    ScoreSaved = false;
    std::wstring backup = Path(L"_BackupFile_");
    ASSERT_TRUE(WriteScoreFile(backup.c_str(), true, 0, true, false, 0, false));
    EXPECT_FALSE(ScoreSaved);
    EXPECT_TRUE(gMarkedIds.empty());
    Bytes before = StreamOf(1);
    EXPECT_FALSE(ReadScoreFile(backup.c_str(), true, false));
    ASSERT_EQ(1u, gBoxes.size());
    EXPECT_EQ(L"This is not a file produced by Merrowdale.", gBoxes[0]);
    EXPECT_EQ(before, StreamOf(1));
    EXPECT_TRUE(ReadScoreFile(backup.c_str(), true, true));
    EXPECT_EQ(before, StreamOf(1));

    std::wstring user = Path(L"user.opt");
    ASSERT_TRUE(WriteScoreFile(user.c_str(), false, 0, false, false, 0, false));
    EXPECT_FALSE(ReadScoreFile(user.c_str(), true, true));
}

TEST_F(ScoreFileTest, OlderVersionsConvertOnWriteAndReadBackAsVersion5) {
    struct Case {
        const char* name;
        int version;
        int voiceAfter;  // of the voice-3 chord on page 2
        int clefAfter;
    };
    const Case cases[] = {
        {"version 5", 5, 3, kClefPercussion},
        {"version 4", 4, 3, kClefPercussion},
        {"version 3", 3, 0, kClefTreble    }, // voice 3 became 2, then old voices are dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetScore();
        Bytes clef = {uint8_t(kClefToken | kClefPercussion << 3), 0};
        Bytes coda = {kStyleCodaGapByte};
        Bytes pedal = {uint8_t(kAttributeToken | kAttributePedal << 3), 0, 0, 0, 0};
        // The clef takes bytes 0 and 1, the chord 2 to 7, the coda gap 8 and the bar 9, and the
        // pedal starts at 10. The checks below rely on these offsets, which hold for each version
        // because a replaced token keeps its length.
        SetStream(1, Cat({clef, Chord(3), coda, kBar, pedal, kEnd}));
        MainScore.staveCount = 2;
        ASSERT_TRUE(RebuildPageStarts());
        std::wstring path = Path(L"old.opt");
        ASSERT_TRUE(WriteScoreFile(path.c_str(), false, 0, false, false, c.version, false));
        // Byte 30 of the file holds its version, here the one asked for by the sixth argument.
        EXPECT_EQ(c.version, ReadAll(path)[30]);
        ASSERT_TRUE(ReadScoreFile(path.c_str(), false, false));
        EXPECT_EQ(kCurrentScoreFormatVersion, ScoreFormatVersion);
        const uint8_t* s = ScoreStreams.block[1];
        EXPECT_EQ(c.clefAfter, ClefToken::Type::Get(s));
        EXPECT_EQ(c.voiceAfter, ChordToken::Voice::Get(s + 2));
        // Writing below version 5 turns the coda gap into the normal style byte and the pedal into
        // a null attribute. Reading cannot bring them back, although the score in memory is
        // version 5 again.
        bool old = c.version < 5;
        EXPECT_EQ(old ? kStyleNormalByte : kStyleCodaGapByte, s[8]);
        EXPECT_EQ(old ? kNullAttributeByte : pedal[0], s[10]);
    }
}

bool gReadingBusy = false;
bool ReadingBusy() { return gReadingBusy; }

// The file holds a rest and the score a chord, so a changed stream shows that the file was loaded.
// Each case sets its chord and clears ScoreSaved again, and must raise exactly one box. The last
// check ties the return value to the stream: a refusal that had already touched the score would
// fail.
TEST_F(ScoreFileTest, UnsavedWorkIsNotReplacedWithoutConsent) {
    SetStream(1, Cat({Rest(1), kBar, kEnd}));
    MainScore.staveCount = 2;
    ASSERT_TRUE(RebuildPageStarts());
    std::wstring path = Path(L"other.opt");
    ASSERT_TRUE(WriteScoreFile(path.c_str(), false, 0, false, false, 0, false));
    // The current set is fetched and extended, because installing a fresh one would drop the fake
    // page store.
    ScoreFileHooks hooks = GetScoreFileHooks();
    hooks.readingBusy = ReadingBusy;
    SetScoreFileHooks(hooks);
    struct Case {
        const char* name;
        bool reading;
        int answer;
        bool loads;
    };
    const Case cases[] = {
        {"a page is being read",              true,  IDNO,     false},
        {"cancel",                            false, IDCANCEL, false},
        {"yes, but the save does not happen", false, IDYES,    false},
        {"no",                                false, IDNO,     true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetStream(1, Cat({Chord(0), kBar, kEnd}));
        Bytes mine = StreamOf(1);
        ScoreSaved = false;
        gReadingBusy = c.reading;
        gBoxAnswer = c.answer;
        gBoxes.clear();
        EXPECT_EQ(c.loads, ReadScoreFile(path.c_str(), false, false));
        EXPECT_EQ(1u, gBoxes.size());
        EXPECT_EQ(c.loads, mine != StreamOf(1));
    }
    gReadingBusy = false;
}

// A version 2 score keeps its version in memory and on disk, even when the write asks for 5,
// because its titles have one length byte where the newer form has two. In the title here, the 6
// counts four position bytes and two characters, and x is 0x03E8 = 1000. The chord's voice 2 comes
// back as 0.
TEST_F(ScoreFileTest, Version2KeepsItsNarrowTexts) {
    ScoreFormatVersion = 2;
    // A title of the 8-bit form: one length byte, x and y, two characters.
    const Bytes title = {uint8_t(kTextToken | kTextTitle << 3), 6, 0xE8, 0x03, 0x64, 0x00, 'O', 'k'};
    SetStream(0, Cat({title, kEnd}));
    SetStream(1, Cat({Chord(2), kBar, kEnd}));
    wcscpy_s(StaveAttributes.name[1], L"Flute");
    MainScore.staveCount = 2;
    ASSERT_TRUE(RebuildPageStarts());
    std::wstring path = Path(L"v2.opt");
    ASSERT_TRUE(WriteScoreFile(path.c_str(), false, 0, false, false, 5, false));
    EXPECT_EQ(2, ReadAll(path)[30]) << "an old score is written in its own version";
    ResetScore();
    ASSERT_TRUE(ReadScoreFile(path.c_str(), false, false));
    EXPECT_EQ(2, ScoreFormatVersion);
    EXPECT_EQ(Cat({title, kEnd}), StreamOf(0));
    EXPECT_EQ(0, ChordToken::Voice::Get(ScoreStreams.block[1])) << "old voices are dropped";
    EXPECT_STREQ(L"Flute", StaveAttributes.name[1]);
}

// ---- token conversions ----

struct ConvertCase {
    const char* name;
    int version;
    Bytes memory;
    Bytes file;
};

// The file holds positions at half size, rounded up. Title(-2, 3) shows both edges: -2 is 0xFFFE,
// which is halved as an unsigned value to 0x7FFF, and 3 becomes 2. In a relative offset the top
// bit stands apart from the magnitude, so 0x85 keeps the bit, turns 5 into 3 and gives 0x83.
TEST(ScoreFileConversion, WriteConvertsForTheTargetVersion) {
    Bytes ending = {uint8_t(kTextToken | kTextRepeatEnding << 3), 7, 0, 10, 0x85, 1, 'A', 0, 'B', 0};
    // In the hairpin, 0x812C keeps its top bit while the 300 below it becomes 150, or 0x96. Its
    // last byte has no such bit: 255 becomes 128, or 0x80. Below version 5 the repeat ending loses
    // byte 5; its text moves down one place and a zero fills the gap at the end, so the token
    // keeps its length. For chords, 0x3C in byte 2 becomes 0x20: bits 2 to 4 go and bit 5 stays.
    const ConvertCase cases[] = {
        {"chord voice 3 below 4",                                 3, Chord(3),                                 {0x0C, 0x14, 0x00, 0, 2 << 3, 16}  },
        {"chord byte 2 bits 2-4 below 5",
         4,                                                          {0x0C, 0x14, 0x1C | 0x20, 0, 3 << 3, 16},
         {0x0C, 0x14, 0x20, 0, 3 << 3, 16}                                                                                                        },
        {"version 5 keeps the chord",
         5,                                                          {0x0C, 0x14, 0x1C, 0, 3 << 3, 16},
         {0x0C, 0x14, 0x1C, 0, 3 << 3, 16}                                                                                                        },
        {"rest byte 1 bits 2-5 below 5",                          4, {0x55, 0xFC},                             {0x55, 0xC0}                       },
        {"multi-bar rest keeps byte 1",                           4, {0x5D, 0x3C},                             {0x5D, 0x3C}                       },
        {"ornament below 5",                                      4, {0x66, 1, 2, 3, 4},                       {0xFE, 1, 2, 3, 4}                 },
        {"coda gap below 5",                                      4, {0x48},                                   {0x00}                             },
        {"percussion clef below 4",                               3, {0x51, 0},                                {0x09, 0}                          },
        {"hidden key below 5",                                    4, {0x9A},                                   {0x1A}                             },
        {"title at 1000 is 500",                                  5, Title(1000,                               200),                                Title(500, 100)},
        {"title at -2 keeps its sign",                                                   5,                                                    Title(-2,                                                                 3),                                                 {0x2F, 6, 0, 0xFF, 0x7F, 2, 0, 'T', 0}},
        {"relative offsets round up",                                                     5,                {0x07, 2, 0, 0x85, 0x04},{0x07, 2, 0, 0x83, 0x02}},
        {"hairpin",
         5,{0x97, 7, 0, 0x2C, 0x81, 0x86, 0x0A, 0x00, 0x03, 0xFF},
         {0x97, 7, 0, 0x96, 0x80, 0x83, 0x05, 0x00, 0x02, 0x80}                                                                                                                    },
        {"repeat ending below 5", 4,     ending,                                             {0x07, 7, 0, 5, 0x83, 'A', 0, 'B', 0, 0}},
        {"fingering untouched",                                                 5,      {0x7F, 2, 0, 9, 9},  {0x7F, 2, 0, 9, 9}                                                                           },
    };
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The conversion rewrites the bytes in place, so it gets a copy and the table entry stays
        // as it is.
        Bytes b = c.memory;
        ConvertStreamForWrite(b.data(), int32_t(b.size()), 5, c.version);
        EXPECT_EQ(c.file, b);
    }
}

// Doubling undoes the halving and can overflow. For a title, 0x7FFF doubled is 0xFFFE, which reads
// as the wanted -2. In a relative offset, 0xC0 has magnitude 64; 128 would not fit, so it stops at
// 127 and gives 0xFF. The hairpin's last byte 0x80 would reach 256 and stops at 255. Clearing old
// voices turns 2 and 3 into 0 but keeps 1.
TEST(ScoreFileConversion, ReadDoublesPlacementsAndDropsOldVoices) {
    const struct {
        const char* name;
        bool clearVoices;
        Bytes file;
        Bytes memory;
    } cases[] = {
        {"title 500 is 1000", false,                        Title(500,                                                   100),                                                             Title(1000, 200)},
        {"coordinate of 32640 or more stays negative",               false,                                           Title(0x7FFF,                                                           1),                                                                                                        Title(-2, 2)},
        {"relative offset magnitude stops at 127",                 false,                                     {0x07, 2, 0, 0xC0, 0x10},                                    {0x07, 2, 0, 0xFF, 0x20}},
        {"hairpin opening with its top bit",
         false,{0x97, 7, 0, 1, 0x80, 0x81, 2, 0, 1, 0x80},
         {0x97, 7, 0, 2, 0x80, 0x82, 4, 0, 2, 0xFF}                                 },
        {"old voices cleared",               true,                                    Cat({Chord(3), Rest(2)}),                                                                     Cat({Chord(0), Rest(0)})                                                                                                   },
        {"voice 1 kept", true,Chord(1),Chord(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = c.file;
        ConvertStreamAfterRead(b.data(), int32_t(b.size()), 5, c.clearVoices);
        EXPECT_EQ(c.memory, b);
    }
}

// A placement rounded as the file keeps it survives a write and a read
// byte for byte (an odd one would come back one higher); other tokens and
// a second rounding keep their bytes.
TEST(ScoreFileConversion, PlacementsRoundedForTheFileSurviveAWriteAndARead) {
    // Rounding goes up to the next even magnitude: 1001 becomes 1002, and 0x85 becomes 0x86 with
    // its top bit kept. Halving and doubling an even value is exact, whereas 1001 would be stored
    // as 501 and return as 1002.
    const struct {
        const char* name;
        Bytes token;
        Bytes rounded;
    } cases[] = {
        {"relative offsets",                                     {0x07, 2, 0, 0x85, 0x05}, {0x07, 2, 0, 0x86, 0x06}},
        {"title",                                                Title(1001,               3),                       Title(1002, 4)},
        {"hairpin",
         {0x97, 7, 0, 0x2D, 0x81, 0x85, 0x0B, 0x00, 0x03, 0x01},
         {0x97, 7, 0, 0x2E, 0x81, 0x86, 0x0C, 0x00, 0x04, 0x02}                                                                                           },
        {"fingering", {0x7F, 2, 0, 9, 9},                         {0x7F, 2, 0, 9, 9}},
        {"chord",                                    Chord(3),                                    Chord(3)                                                                                                          },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = c.token;
        RoundTextPlacementForFile(b.data(), 5);
        EXPECT_EQ(c.rounded, b);
        // The round trip runs on a second copy, so b still holds the once-rounded bytes for the
        // repeat below.
        Bytes file = b;
        ConvertStreamForWrite(file.data(), int32_t(file.size()), 5, 5);
        ConvertStreamAfterRead(file.data(), int32_t(file.size()), 5, false);
        EXPECT_EQ(b, file) << "a write and a read give it back";
        RoundTextPlacementForFile(b.data(), 5);
        EXPECT_EQ(c.rounded, b) << "rounded once for all";
    }
}

// ---- refusals ----

TEST_F(ScoreFileTest, SixtyFourStavesReadBackAndMoreAreRefused) {
    // Slot 0 is filled as well, so the stave count equals the size of the slot table, the largest
    // count that may be read.
    for (int s = 0; s < kScoreSlotCount; s++) SetStream(s, Cat({Rest(0), kBar, kEnd}));
    MainScore.staveCount = kScoreSlotCount;
    ASSERT_TRUE(RebuildPageStarts());
    std::wstring path = Path(L"full.opt");
    ASSERT_TRUE(WriteScoreFile(path.c_str(), false, 0, false, false, 0, false));
    ResetScore();
    ASSERT_TRUE(ReadScoreFile(path.c_str(), false, false));
    EXPECT_EQ(kScoreSlotCount, MainScore.staveCount);

    Bytes bytes = ReadAll(path);
    // The sum is 38, the place of the one-byte slot count. The assertion confirms it before the
    // byte is changed, so a moved header fails here and not as a puzzling refusal further down.
    const size_t kSlotCountOffset = 9 + 21 + 1 + 7;
    ASSERT_EQ(kScoreSlotCount, bytes[kSlotCountOffset]);
    bytes[kSlotCountOffset] = kScoreSlotCount + 1;
    WriteAll(path, bytes);
    Bytes before = StreamOf(3);
    EXPECT_FALSE(ReadScoreFile(path.c_str(), false, false));
    ASSERT_EQ(1u, gBoxes.size());
    EXPECT_NE(std::wstring::npos, gBoxes[0].find(L"more staves"));
    // The count has to be rejected before any stream is replaced, so the score read earlier must
    // still be there.
    EXPECT_EQ(before, StreamOf(3));
}

// The cuts run from an empty file to one byte short of the whole, so each field boundary is hit.
// The save has set ScoreSaved, so the one box is the refusal and not the question about unsaved
// work. The assertions stop at the first bad cut.
TEST_F(ScoreFileTest, EveryTruncationIsRefusedAndTheScoreKept) {
    MakeThreePageScore();
    std::wstring path = Path(L"cut.opt");
    ASSERT_TRUE(WriteScoreFile(path.c_str(), false, 0, false, false, 0, false));
    Bytes whole = ReadAll(path);
    Bytes kept = StreamOf(1);
    for (size_t n = 0; n < whole.size(); n++) {
        WriteAll(path, Bytes(whole.begin(), whole.begin() + ptrdiff_t(n)));
        gBoxes.clear();
        ASSERT_FALSE(ReadScoreFile(path.c_str(), false, false)) << "cut at byte " << n;
        ASSERT_EQ(1u, gBoxes.size()) << "cut at byte " << n;
        ASSERT_EQ(kept, StreamOf(1)) << "cut at byte " << n;
    }
}

TEST_F(ScoreFileTest, DamagedFieldsAreRefused) {
    // Offsets in a file of slot count 1 whose slot 0 has empty names.
    const size_t kStreamLength = 9 + 21 + 1 + 7 + 1 + 3 + 2 + 2;
    SetStream(0, Cat({Title(10, 10), kEnd}));
    MainScore.staveCount = 1;
    ASSERT_TRUE(RebuildPageStarts());
    std::wstring path = Path(L"bad.opt");
    ASSERT_TRUE(WriteScoreFile(path.c_str(), false, 0, false, false, 0, false));
    Bytes good = ReadAll(path);
    // The stream is the 9-byte title plus the end byte, so its length field, at offset 46, must
    // start with 10. If the layout moves, this fails before the cases damage the wrong bytes.
    ASSERT_EQ(10, good[kStreamLength]);
    struct Case {
        const char* name;
        size_t offset;
        uint8_t value;
    };
    // Lengths are stored low byte first. 0x80 in the top byte makes the length negative, 0x10 in
    // the second turns 10 into 4106, and 8 ends the stream inside the 9-byte title. Offset + 6 is
    // the high length byte of the title itself, so its 6 becomes 8198. The file ends with a
    // 12-byte empty page record, which puts the top byte of that record's length 13 from the end.
    const Case cases[] = {
        {"negative stream length",            kStreamLength + 3, 0x80},
        {"stream length past the end",        kStreamLength + 1, 0x10},
        {"token past the stream's end",       kStreamLength,     8   },
        {"text length past the stream's end", kStreamLength + 6, 0x20},
        {"version 0",                         30,                0   },
        {"version 6",                         30,                6   },
        {"page data length negative",         good.size() - 13,  0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = good;
        bad[c.offset] = c.value;
        WriteAll(path, bad);
        gBoxes.clear();
        EXPECT_FALSE(ReadScoreFile(path.c_str(), false, false));
        EXPECT_EQ(1u, gBoxes.size());
    }
}

// Each page start opens a further page, so kMaxScorePages of them make one page too many, while
// one fewer gives exactly the limit.
TEST_F(ScoreFileTest, MoreThan400PagesAreRefused) {
    SetStream(1, Bytes(kMaxScorePages, kPageStartByte));
    EXPECT_FALSE(RebuildPageStarts());
    ASSERT_EQ(1u, gBoxes.size());
    EXPECT_NE(std::wstring::npos, gBoxes[0].find(L"more pages"));
    SetStream(1, Bytes(kMaxScorePages - 1, kPageStartByte));
    EXPECT_TRUE(RebuildPageStarts());
    EXPECT_EQ(kMaxScorePages, ScorePages.pageCount);
}

// ---- saving never loses the old file ----

TEST_F(ScoreFileTest, FailedSavesKeepTheOldFileAndTheScoreUnsaved) {
    struct Case {
        const char* name;
        bool readOnly;
        bool failWrites;
    };
    const Case cases[] = {
        {"read-only target", true,  false},
        {"full disk",        false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring path = Path(L"keep.opt");
        // The round before may have left the file read-only, and WriteAll could not open it then.
        // In the first round there is no file yet, and the call fails without effect.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        const Bytes old = {'o', 'l', 'd'};
        WriteAll(path, old);
        if (c.readOnly) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
        if (c.failWrites) SetReplaceFileWriteRoutineForTesting(FailingWrite);
        MakeThreePageScore();
        ScoreSaved = false;
        gBoxes.clear();
        gMarkedIds.clear();
        // Failure must change nothing the user depends on: the old bytes stay, the score still
        // counts as unsaved, no pages are marked, and one message is shown.
        EXPECT_FALSE(WriteScoreFile(path.c_str(), false, 0, false, false, 0, false));
        // The real write routine comes back at once, so the failure is limited to the save above.
        SetReplaceFileWriteRoutineForTesting(nullptr);
        EXPECT_EQ(old, ReadAll(path));
        EXPECT_FALSE(ScoreSaved);
        EXPECT_TRUE(gMarkedIds.empty());
        EXPECT_EQ(1u, gBoxes.size());
        // A save that fails must also clear away any temporary file in the target's folder, so the
        // search has to find nothing.
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW(Path(L"*.tmp").c_str(), &data);
        EXPECT_EQ(INVALID_HANDLE_VALUE, find) << "a temporary file was left behind";
        if (find != INVALID_HANDLE_VALUE) FindClose(find);
    }
}

// ---- pages ----

TEST_F(ScoreFileTest, MissingPageDataIsSavedAsTheEmptyRecordAndWrittenBack) {
    MakeThreePageScore();
    // Folder 12 belongs to page 2. The save must still succeed without its data, putting a 12-byte
    // empty record in the file, and the read then creates the folder's data from that record.
    gWorkingData.erase(12);
    std::wstring path = Path(L"a.opt");
    ASSERT_TRUE(WriteScoreFile(path.c_str(), false, 0, false, false, 0, false));
    gWorkingData.clear();
    ASSERT_TRUE(ReadScoreFile(path.c_str(), false, false));
    const Bytes empty = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(empty, gWorkingData[12]);
}

// After the store is cleared, folder 5 is free and page 1 may keep it. Pages 2 and 3 clash with it
// and need new numbers. The next one up, 6, belongs to stored page 999, so the choice must respect
// the store as well as the pages already placed.
TEST_F(ScoreFileTest, UnknownPagesWithOneFolderNumberGetTheirOwn) {
    MakeThreePageScore();
    for (int p = 1; p <= 3; p++) ScorePagePlaces[p].folderNumber = 5;
    std::wstring path = Path(L"a.opt");
    ASSERT_TRUE(WriteScoreFile(path.c_str(), false, 0, false, false, 0, false));
    gStoredPages.clear();
    gStoredPages[999] = {6, 300};  // a stored page of another score holds folder 6
    ASSERT_TRUE(ReadScoreFile(path.c_str(), false, false));
    EXPECT_EQ(5, ScorePagePlaces[1].folderNumber);
    EXPECT_NE(5, ScorePagePlaces[2].folderNumber);
    EXPECT_NE(6, ScorePagePlaces[2].folderNumber);
    EXPECT_NE(ScorePagePlaces[2].folderNumber, ScorePagePlaces[3].folderNumber);
    EXPECT_NE(6, ScorePagePlaces[3].folderNumber);
}

// The file was written with three staves, so slots from 3 upward had no stream of their own. After
// the read, each of them has one bar on each of the three pages, matching staves 1 and 2.
TEST_F(ScoreFileTest, UnusedSlotsCarryTheReferenceBars) {
    MakeThreePageScore();
    std::wstring path = Path(L"a.opt");
    ASSERT_TRUE(WriteScoreFile(path.c_str(), false, 0, false, false, 0, false));
    ResetScore();
    ASSERT_TRUE(ReadScoreFile(path.c_str(), false, false));
    const Bytes bars = {kSystemEndByte, kPageStartByte, kSystemEndByte,
                        kPageStartByte, kSystemEndByte, kEndOfStreamByte};
    for (int s = 3; s < kScoreSlotCount; s++) ASSERT_EQ(bars, StreamOf(s)) << "slot " << s;
}

// ---- small helpers ----

TEST(ScoreFileNames, FileTitleCutsShortExtensions) {
    // Extensions of three and four letters are cut, while .backup with its six stays part of the
    // title. The dot counts only in the last path component, so a folder named x.y does not
    // shorten the name.
    const struct {
        const char* name;
        const wchar_t* path;
        const wchar_t* title;
    } cases[] = {
        {"folder and extension",  L"C:\\Scores\\Minuet.opt", L"Minuet"       },
        {"no folder",             L"Minuet.opt",             L"Minuet"       },
        {"long extension kept",   L"C:\\a\\Minuet.backup",   L"Minuet.backup"},
        {"dot in a folder only",  L"C:\\x.y\\Minuet",        L"Minuet"       },
        {"four-letter extension", L"x\\Scan.tiff",           L"Scan"         },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wchar_t title[64];
        FileTitleFromPath(title, 64, c.path);
        EXPECT_STREQ(c.title, title);
    }
}

double GuitarVersion() { return 2.5; }

// With the hook reporting 2.5, target 2 gets file version 3, while target 0 still gets 5. A score
// already in version 2 stays at 2. The format version is restored before the last check, which
// would otherwise give 2 again instead of the 5 expected without a hook. No fixture resets these
// globals, so the test does it itself.
TEST(ScoreFileVersions, SendsChooseTheOutsideProgramsVersion) {
    ScoreFileHooks hooks;
    hooks.guitarProgramVersion = GuitarVersion;
    SetScoreFileHooks(hooks);
    EXPECT_EQ(3, ChooseSaveVersion(2));
    EXPECT_EQ(5, ChooseSaveVersion(0));
    ScoreFormatVersion = 2;
    EXPECT_EQ(2, ChooseSaveVersion(2));
    ScoreFormatVersion = kCurrentScoreFormatVersion;
    SetScoreFileHooks(ScoreFileHooks());
    EXPECT_EQ(5, ChooseSaveVersion(2));
}

}  // namespace scorefile_test
