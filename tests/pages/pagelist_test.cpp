/*
 * Checks the page index as bytes and the page store as files. The layout tests work in memory:
 * records go through EncodePageIndex, or through OldIndexFile, which builds each stored version by
 * hand, and DecodePageIndex reads them back. The fixture tests run the store's own read, write,
 * purge and delete calls on real files under a temporary profile. They share the program's global
 * list, warning list, current page index and hooks, so SetUp resets these and each test then fills
 * the list before calling the code it checks.
 */
#include "pages/pagelist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pages/pageimages.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "filebytes.h"
#include "pagestoretesting.h"

namespace {

namespace fs = std::filesystem;

// A page store in a temporary profile, with an empty list and no hooks.
class PageStore : public testing::Test {
protected:
    void SetUp() override {
        // The counter separates the tests of one process and the process id separates processes
        // running at the same time, so no two tests share a store.
        static int next = 0;
        root_ = fs::temp_directory_path() /
                (L"plist_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(next++));
        store_ = root_ / L"Velkorant" / L"VazadIvoza_v5";
        fs::create_directories(store_);
        // The override has to be in place before InitDataFolder runs, or the data folder would be
        // worked out from the user's real profile. A fatal failure in SetUp also keeps the test
        // body from running.
        SetAppDataFolderForTesting(root_.c_str());
        ASSERT_TRUE(InitDataFolder());
        // These globals outlive a test. Setting the count to zero is enough to empty the list; old
        // record contents stay in the array beyond the count.
        PageList.count = 0;
        PageList.keptValue = 0;
        CurrentStoredPage = -1;
        WarningPageList.count = 0;
        SetPageStoreHooks(PageStoreHooks{});
        gBoxes.clear();
        previousBox_ = SetMessageBoxHandler(RecordBox);
    }
    void TearDown() override {
        FreePageImageAreas();
        SetPageStoreHooks(PageStoreHooks{});
        SetMessageBoxHandler(previousBox_);
        SetAppDataFolderForTesting(nullptr);
        // Clears the path that InitDataFolder set, so nothing later works with a folder that is
        // about to be deleted.
        DataFolderPath[0] = L'\0';
        // The overload with an error code does not throw, so a file that cannot be removed does
        // not fail the test.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    fs::path IndexPath() const { return store_ / L"!Index"; }

    fs::path root_, store_;
    MessageBoxHandler previousBox_ = nullptr;
};

PageRecord Page(int16_t folder, const wchar_t* name, int32_t pageId) {
    PageRecord page;
    // Zeroing the whole record leaves state, flags, times and score path empty. It also terminates
    // the name, because wcsncpy below copies at most kPageNameChars - 1 units.
    memset(&page, 0, sizeof page);
    page.folderNumber = folder;
    wcsncpy(page.name, name, kPageNameChars - 1);
    page.resolution = 300;
    page.pageId = pageId;
    return page;
}

// There is no capacity check, so callers must stay within the record array. The longest list built
// here has 3074 records.
void AddToList(const PageRecord& page) { PageList.records[PageList.count++] = page; }

// ---- The file layouts, written the way each version of the program wrote them ----

struct IndexBytes {
    std::vector<uint8_t> bytes;
    // Appends the low n bytes of v, least significant first: Little(0x1001, 2) gives 01 10.
    // Negative values work because callers convert them to an unsigned type of the same width
    // first.
    void Little(uint64_t v, int n) {
        for (int i = 0; i < n; i++) bytes.push_back(uint8_t(v >> (8 * i)));
    }
    // Copies a fixed number of UTF-16 units without stopping at a terminator, so the source array
    // must be at least that long. A text that fills the field is stored without a terminator.
    void Units(const wchar_t* text, int units) {
        for (int i = 0; i < units; i++) Little(uint16_t(text[i]), 2);
    }
};

// The page list as version `version` stored it. Version 1 names are ANSI.
std::vector<uint8_t> OldIndexFile(int version, const std::vector<PageRecord>& pages, int32_t kept) {
    IndexBytes out;
    // Version 1 has no marker and starts straight with the count, version 2 has a marker alone,
    // and later versions have another marker and a version byte. The headers, with count and kept
    // value, are therefore 8, 12 and 13 bytes long.
    if (version == 2) out.Little(0x0FFFFFFF, 4);
    if (version >= 3) {
        out.Little(0x0FFFFFFE, 4);
        out.Little(uint32_t(version), 1);
    }
    out.Little(pages.size(), 4);
    out.Little(uint32_t(kept), 4);
    for (const PageRecord& p : pages) {
        // Going through int32_t extends the sign of the 16-bit folder number: -3 is stored as FD
        // FF FF FF.
        out.Little(uint32_t(int32_t(p.folderNumber)), 4);
        if (version == 1) {
            char ansi[40] = {};  // a name of 40 characters fills the field without a terminator
            // The length is passed explicitly, so no terminator is converted. A shorter name is
            // followed by the zeros that ansi was initialised with.
            int length = int(wcsnlen(p.name, 40));
            WideCharToMultiByte(CP_ACP, 0, p.name, length, ansi, 40, nullptr, nullptr);
            out.bytes.insert(out.bytes.end(), ansi, ansi + 40);
        } else {
            // Versions 2 and 3 store 40 units, 80 bytes; from version 4 on the field takes 256
            // units, 512 bytes.
            out.Units(p.name, version < 4 ? 40 : 256);
        }
        out.Little(uint32_t(int32_t(p.resolution)), 4);
        out.Little(p.state, 1);
        out.Little(uint32_t(p.flags), 4);
        out.Little(uint32_t(p.pageId), 4);
        // Records of versions 1 and 2 end at the page id, which makes them 57 and 97 bytes long.
        if (version < 3) continue;
        out.Little(uint64_t(p.spare1), 8);
        out.Little(uint64_t(p.spare2), 8);
        out.Little(uint64_t(p.removedTime), 8);
        // The length counts bytes, not characters: the 130 units that follow take 260 bytes. This
        // field is the whole difference between a record of 815 bytes in version 4 and one of 819
        // in version 5.
        if (version >= 5) out.Little(260, 4);
        out.Units(p.scorePath, 130);
        out.Little(uint16_t(p.removedMark), 2);
    }
    return out.bytes;
}

// Decodes into a fresh table on the heap and reports success through ok. The table is returned
// after a failure too, so that a test can check it was left alone.
std::unique_ptr<PageListTable> Decoded(const std::vector<uint8_t>& bytes, bool* ok,
                                       bool* pathTooLong = nullptr) {
    std::unique_ptr<PageListTable> list(new PageListTable);  // left uninitialised: 4 MB
    list->count = -7;                                        // a failed decode must leave this alone
    bool tooLong = false;
    *ok = DecodePageIndex(bytes.data(), bytes.size(), list.get(), &tooLong);
    if (pathTooLong) *pathTooLong = tooLong;
    return list;
}

// A record whose fields are nearly all set. The multi-byte patterns reveal a swapped byte order or
// a wrong width, and the negative values reveal a lost sign.
PageRecord FullRecord() {
    PageRecord p = Page(-3, L"Sonate \u00e9t\u00e9", 0x12345678);
    p.resolution = 600;
    p.state = kPageStateSaved;
    p.flags = 0x7FFF;
    p.spare1 = 0x0102030405060708;
    p.spare2 = -2;
    p.removedTime = 1700000000;
    wcscpy(p.scorePath, L"C:\\Scores\\Sonate.opt");
    p.removedMark = -5;
    return p;
}

// Checks against absolute offsets rather than by decoding, because an error made alike in writing
// and reading would cancel out in a round trip.
TEST(PageIndexFile, WritesTheCurrentLayoutFieldByField) {
    auto list = std::make_unique<PageListTable>();
    list->count = 2;
    list->keptValue = 0x0A0B0C0D;
    list->records[0] = FullRecord();
    list->records[1] = Page(1, L"b", 2);
    std::vector<uint8_t> b = EncodePageIndex(*list);

    // One record: 4 folder, 512 name, 4 resolution, 1 state, 4 flags, 4 page id, 24 for three
    // 8-byte values, 4 path length, 260 path and 2 removed mark. The header before the first
    // record takes 13 bytes.
    const size_t kRecord = 819;
    ASSERT_EQ(13 + 2 * kRecord, b.size());
    // Bytes are assembled by hand because the one-byte state leaves the later fields unaligned.
    // The top byte is made unsigned before the shift, since 0xFF << 24 does not fit in an int.
    auto u32 = [&](size_t at) {
        return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
    };
    EXPECT_EQ(0x0FFFFFFEu, u32(0));
    EXPECT_EQ(6, b[4]);
    EXPECT_EQ(2u, u32(5));
    EXPECT_EQ(0x0A0B0C0Du, u32(9));
    EXPECT_EQ(0xFFFFFFFDu, u32(13));  // folder number -3, sign-extended
    EXPECT_EQ('S', b[17]);
    // The name starts at offset 17 and the accented letter is its character 7, counted from 0, at
    // two bytes each.
    EXPECT_EQ(0xE9, b[17 + 2 * 7]);  // the UTF-16 unit of the accented letter
    EXPECT_EQ(600u, u32(529));
    EXPECT_EQ(kPageStateSaved, b[533]);
    EXPECT_EQ(0x7FFFu, u32(534));
    EXPECT_EQ(0x12345678u, u32(538));
    // Only the low half of each 8-byte value is compared. It comes first in the file, so
    // 0x0102030405060708 shows 0x05060708 here.
    EXPECT_EQ(0x05060708u, u32(542));
    EXPECT_EQ(0xFFFFFFFEu, u32(550));
    EXPECT_EQ(1700000000u, u32(558));
    EXPECT_EQ(260u, u32(566));
    EXPECT_EQ('C', b[570]);
    EXPECT_EQ(0xFB, b[830]);  // removed mark -5
    EXPECT_EQ(0xFF, b[831]);
    EXPECT_EQ(1u, u32(13 + kRecord));  // the second record follows at once
}

TEST(PageIndexFile, ReadsBackWhatItWrote) {
    auto list = std::make_unique<PageListTable>();
    list->count = 2;
    list->keptValue = 77;
    list->records[0] = FullRecord();
    list->records[1] = Page(1, L"b", 2);
    // 200 characters are more than the 130 units the file has room for, so this path has to come
    // back shortened and terminated.
    std::wstring longPath(200, L'p');
    wcscpy(list->records[1].scorePath, longPath.c_str());
    // The state stays zero here, so the merged state expected at the end is derived from this flag
    // on the way through the file.
    list->records[1].flags = kPageHandwritingMode;

    bool ok = false;
    auto back = Decoded(EncodePageIndex(*list), &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(2, back->count);
    EXPECT_EQ(77, back->keptValue);
    const PageRecord& a = back->records[0];
    EXPECT_EQ(-3, a.folderNumber);
    EXPECT_STREQ(L"Sonate \u00e9t\u00e9", a.name);
    EXPECT_EQ(600, a.resolution);
    EXPECT_EQ(kPageStateSaved, a.state);
    // The mask takes out the bits 0x6005, so 0x7FFF comes back as 0x1FFA.
    EXPECT_EQ(0x7FFF & 0xFFFF9FFA, a.flags);  // session-only bits are not kept
    EXPECT_EQ(0x12345678, a.pageId);
    EXPECT_EQ(0x0102030405060708, a.spare1);
    EXPECT_EQ(-2, a.spare2);
    EXPECT_EQ(1700000000, a.removedTime);
    EXPECT_STREQ(L"C:\\Scores\\Sonate.opt", a.scorePath);
    EXPECT_EQ(-5, a.removedMark);
    // A long score path keeps its first 130 units; a handwriting page is at least merged.
    EXPECT_EQ(longPath.substr(0, 130), back->records[1].scorePath);
    EXPECT_EQ(kPageStateMerged, back->records[1].state);
}

// One stored version and what it should read back as. storedFlags goes into the file and flags is
// expected from it; name only labels a failure, while name_ is the expected page name.
struct VersionCase {
    const char* name;
    int version;
    int32_t storedFlags, flags;
    bool hasLaterFields;
    const wchar_t* name_;  // what the name reads back as
};
// The stored name has 47 characters, so 40-unit fields cut it after "more a". Flags 0x30FF lose
// the bits 0x2005 and become 0x10FA; versions 1 and 2 lose 0x1000 as well, which leaves 0xFA.
const VersionCase kVersions[] = {
    {"1, ANSI names, no marker",    1, 0x30FF, 0xFA,   false, L"Etude in C major, No. 1 and a bit more a"       },
    {"2, marker 0x0FFFFFFF",        2, 0x30FF, 0xFA,   false, L"Etude in C major, No. 1 and a bit more a"       },
    {"3, later fields, short name", 3, 0x30FF, 0x10FA, true,  L"Etude in C major, No. 1 and a bit more a"       },
    {"4, long names",               4, 0x30FF, 0x10FA, true,  L"Etude in C major, No. 1 and a bit more and more"},
    {"5, path length",              5, 0x30FF, 0x10FA, true,  L"Etude in C major, No. 1 and a bit more and more"},
    {"6, the current layout",       6, 0x30FF, 0x10FA, true,  L"Etude in C major, No. 1 and a bit more and more"},
};

TEST(PageIndexFile, ReadsEveryOlderLayout) {
    for (const VersionCase& c : kVersions) {
        SCOPED_TRACE(c.name);
        PageRecord p = FullRecord();
        wcscpy(p.name, L"Etude in C major, No. 1 and a bit more and more");
        p.flags = c.storedFlags;
        p.state = kPageStateReading;
        bool ok = false;
        // The full record comes second, so it is found only if the size of the first one was
        // worked out correctly for this version.
        auto back = Decoded(OldIndexFile(c.version, {Page(4, L"first", 9), p}, 1234), &ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(2, back->count);
        EXPECT_EQ(1234, back->keptValue);
        EXPECT_STREQ(L"first", back->records[0].name);
        const PageRecord& r = back->records[1];
        EXPECT_EQ(-3, r.folderNumber);
        EXPECT_STREQ(c.name_, r.name);
        EXPECT_EQ(600, r.resolution);
        EXPECT_EQ(kPageStateReading, r.state);
        EXPECT_EQ(c.flags, r.flags);
        EXPECT_EQ(0x12345678, r.pageId);
        // Versions 1 and 2 do not store these fields. The table was left uninitialised, so the
        // zeros expected here must be put there by the decoder.
        EXPECT_EQ(c.hasLaterFields ? -5 : 0, r.removedMark);
        EXPECT_EQ(c.hasLaterFields ? 1700000000 : 0, r.removedTime);
        EXPECT_EQ(c.hasLaterFields ? 0x0102030405060708 : 0, r.spare1);
        EXPECT_STREQ(c.hasLaterFields ? L"C:\\Scores\\Sonate.opt" : L"", r.scorePath);
    }
}

// Cuts the file at each possible length, from no bytes at all to one short of the end. The chosen
// versions cover both name encodings, both name lengths, and records with and without the later
// fields.
TEST(PageIndexFile, RefusesEveryTruncation) {
    for (int version : {1, 3, 6}) {
        std::vector<uint8_t> bytes = OldIndexFile(version, {FullRecord(), Page(1, L"b", 2)}, 5);
        for (size_t n = 0; n < bytes.size(); n++) {
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(n));
            bool ok = true;
            auto back = Decoded(cut, &ok);
            EXPECT_FALSE(ok) << "version " << version << " cut at byte " << n;
            // Decoded set the count to -7 beforehand, so this shows that the count is not touched
            // until the file has proved complete.
            EXPECT_EQ(-7, back->count);
        }
    }
}

TEST(PageIndexFile, RefusesWhatNoVersionWrote) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> pathLength = OldIndexFile(5, {Page(1, L"a", 1)}, 0);
    // The sum leads to the path length of the first record at offset 566, and 3 more to its top
    // byte. 0x80 there turns 260 into 0x80000104, negative as a signed number.
    pathLength[13 + 4 + 512 + 4 + 1 + 4 + 4 + 24 + 3] = 0x80;  // a negative path length
    std::vector<uint8_t> tooMany = OldIndexFile(6, {}, 0);
    tooMany[5] = 0x01;  // 4097 records
    tooMany[6] = 0x10;
    // The first two entries are complete empty lists apart from the version byte, so that byte
    // alone must refuse them. The version 1 entries begin with no marker, so their first four
    // bytes are the count.
    const Case cases[] = {
        {"marker, version 1",             {0xFE, 0xFF, 0xFF, 0x0F, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"marker, version 7",             {0xFE, 0xFF, 0xFF, 0x0F, 7, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"version 1, negative count",     {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}               },
        {"version 1, 4097 records",       {0x01, 0x10, 0, 0, 0, 0, 0, 0}                     },
        {"version 6, 4097 records",       tooMany                                            },
        {"version 5, negative path size", pathLength                                         },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = true;
        Decoded(c.bytes, &ok);
        EXPECT_FALSE(ok);
    }
}

TEST(PageIndexFile, DropsAScorePathOf260CharactersOrMore) {
    std::vector<uint8_t> bytes = OldIndexFile(5, {Page(1, L"a", 1)}, 0);
    // Make the record's path 600 bytes of 'x' characters.
    size_t lengthAt = 13 + 4 + 512 + 4 + 1 + 4 + 4 + 24;
    // 600 is 0x0258, stored as 58 02. The two upper length bytes are already zero.
    bytes[lengthAt] = 600 & 0xFF;
    bytes[lengthAt + 1] = 600 >> 8;
    std::vector<uint8_t> path;
    for (int i = 0; i < 300; i++) path.insert(path.end(), {'x', 0});
    // Swaps the 260 path bytes for 600 and leaves the removed mark behind them. The record still
    // decodes only if the reader moves on by the stored length rather than by a fixed size.
    bytes.erase(bytes.begin() + long(lengthAt + 4), bytes.begin() + long(lengthAt + 4 + 260));
    bytes.insert(bytes.begin() + long(lengthAt + 4), path.begin(), path.end());

    bool ok = false, tooLong = false;
    auto back = Decoded(bytes, &ok, &tooLong);
    ASSERT_TRUE(ok);
    // A path that is too long is not damage: the list is accepted, the path is left empty and the
    // flag tells the caller.
    EXPECT_TRUE(tooLong);
    EXPECT_STREQ(L"", back->records[0].scorePath);
}

// ---- Files in the store ----

TEST_F(PageStore, AFirstStartWritesAnEmptyList) {
    // SetUp makes the folder but no index, so this read finds no file. That must produce the
    // 13-byte empty list on disk and no message.
    ReadPageIndex();
    EXPECT_EQ(0, PageList.count);
    std::vector<uint8_t> expected = {0xFE, 0xFF, 0xFF, 0x0F, 6, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(expected, ReadBytes(IndexPath()));
    EXPECT_TRUE(gBoxes.empty());
}

TEST_F(PageStore, TheListSurvivesARestart) {
    AddToList(Page(1, L"one", 11));
    AddToList(Page(2, L"two", 22));
    PageList.keptValue = 99;
    ASSERT_TRUE(WritePageIndex());
    // Looks at the whole folder, since the write must leave no temporary file under any name.
    for (const fs::directory_entry& e : fs::directory_iterator(store_))
        EXPECT_NE(L".tmp", e.path().extension().wstring()) << "a temporary file was left behind";

    // Emptying the count stands in for a restart; what is checked afterwards can only have come
    // from the file.
    PageList.count = 0;
    ReadPageIndex();
    ASSERT_EQ(2, PageList.count);
    EXPECT_EQ(99, PageList.keptValue);
    EXPECT_STREQ(L"two", PageList.records[1].name);
    EXPECT_TRUE(gBoxes.empty());
}

TEST_F(PageStore, AFailedWriteKeepsTheOldFile) {
    AddToList(Page(1, L"one", 11));
    ASSERT_TRUE(WritePageIndex());
    std::vector<uint8_t> before = ReadBytes(IndexPath());
    SetReplaceFileWriteRoutineForTesting([](FILE*, const void*, size_t) { return false; });  // a full disk

    AddToList(Page(2, L"two", 22));
    // EXPECT rather than ASSERT, because a fatal failure would return before the next line and
    // leave the failing write routine installed for later tests.
    EXPECT_FALSE(WritePageIndex());
    SetReplaceFileWriteRoutineForTesting(nullptr);
    EXPECT_EQ(before, ReadBytes(IndexPath()));
    EXPECT_EQ(1u, gBoxes.size());
}

TEST_F(PageStore, ADamagedListIsReportedAndKeptAside) {
    AddToList(Page(1, L"one", 11));
    ASSERT_TRUE(WritePageIndex());
    std::vector<uint8_t> whole = ReadBytes(IndexPath());
    // One missing byte is enough: the last record then lacks half of its removed mark.
    std::vector<uint8_t> damaged(whole.begin(), whole.end() - 1);
    WriteBytes(IndexPath(), damaged);

    ReadPageIndex();
    EXPECT_EQ(0, PageList.count);
    EXPECT_EQ(1u, gBoxes.size());
    // The copy must match the damaged file byte for byte, so that its contents are not lost when
    // an empty list is saved over the index.
    EXPECT_EQ(damaged, ReadBytes(store_ / L"!Index.damaged"));
    // The next write replaces "!Index" but not the damaged copy.
    ASSERT_TRUE(WritePageIndex());
    EXPECT_EQ(damaged, ReadBytes(store_ / L"!Index.damaged"));
}

TEST_F(PageStore, ReadingPurgesAndClearsSessionMarks) {
    // Removed on day 1 after the epoch, far beyond the seven days a removed page is kept, so
    // reading must drop it. Of the five flags on the other page only kPageNewMark may survive.
    PageRecord old = Page(1, L"old", 1);
    old.removedMark = -1;
    old.removedTime = 86400;  // 1970
    PageRecord kept = Page(2, L"kept", 2);
    kept.flags =
        kPageMarkedForReading | kPageSelected | kPageAutoRead | kPageInWorkingDocuments | kPageNewMark;
    AddToList(old);
    AddToList(kept);
    ASSERT_TRUE(WritePageIndex());
    int laidOut = 0;
    static int* counter = &laidOut;
    // The hook is set after the index was written, so the single layout call counted below belongs
    // to reading.
    PageStoreHooks hooks;
    hooks.layoutPageListPane = [] { (*counter)++; };
    SetPageStoreHooks(hooks);

    PageList.count = 0;
    ReadPageIndex();
    ASSERT_EQ(1, PageList.count);
    EXPECT_STREQ(L"kept", PageList.records[0].name);
    EXPECT_EQ(kPageNewMark, PageList.records[0].flags);
    EXPECT_EQ(1, laidOut);
}

// ---- Purging and deleting ----

int64_t Today() { return int64_t(time(nullptr)) / 86400; }

PageRecord Removed(int16_t folder, int64_t daysAgo) {
    PageRecord p = Page(folder, L"removed", folder + 1000);
    p.removedMark = -1;
    // One hour into the chosen day, so dividing by 86400 gives exactly that day whatever the time
    // of the test run.
    p.removedTime = (Today() - daysAgo) * 86400 + 3600;
    return p;
}

TEST_F(PageStore, PurgeTakesRemovedPagesAfterSevenDays) {
    AddToList(Removed(1, 7));  // removal day exactly today - 7: stays
    AddToList(Removed(2, 8));  // one day older: goes
    AddToList(Page(3, L"live", 3));
    // The removed mark is zero on this page, and age matters only for pages that carry it.
    PageList.records[2].removedTime = 1;  // not removed, however old
    PurgeRemovedPages();
    ASSERT_EQ(2, PageList.count);
    EXPECT_EQ(1, PageList.records[0].folderNumber);
    EXPECT_EQ(3, PageList.records[1].folderNumber);
}

TEST_F(PageStore, AFullListPurgesRemovedPagesWhateverTheirAge) {
    struct Case {
        const char* name;
        int total;
        bool freshRemovedStay;  // the first three removed pages
    };
    // Five removed pages: fresh ones at 10, 20, 30 and 50, an expired one at 40.
    const Case cases[] = {
        {"3074 records: three go anyway, then only the expired one", 3074, false},
        {"3071 records: only the expired one",                       3071, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageList.count = 0;
        for (int i = 0; i < c.total; i++) AddToList(Page(int16_t(i), L"p", i));
        // Records 10, 20, 30 and 50 were removed today and 40 thirty days ago. With 3074 records,
        // dropping 10, 20 and 30 brings the list to 3071, where age counts again; then only 40
        // goes, which leaves 3070.
        for (int at : {10, 20, 30, 40, 50}) PageList.records[at] = Removed(int16_t(at), at == 40 ? 30 : 0);
        PurgeRemovedPages();
        EXPECT_EQ(c.freshRemovedStay ? c.total - 1 : 3070, PageList.count);
        // Searches by folder number, which was set to the original index, because purging moves
        // the later records down.
        auto listed = [](int folder) {
            for (int i = 0; i < PageList.count; i++)
                if (PageList.records[i].folderNumber == folder) return true;
            return false;
        };
        EXPECT_EQ(c.freshRemovedStay, listed(10));
        EXPECT_EQ(c.freshRemovedStay, listed(30));
        EXPECT_FALSE(listed(40));
        EXPECT_TRUE(listed(50));
    }
}

TEST_F(PageStore, DeletingAPageRemovesItsFiles) {
    AddToList(Page(0x25, L"a", 1));
    fs::create_directories(store_ / L"Dir0001");
    // Folder number 0x25 lies in Dir0001 because 0x25 / 32 is 1. Scan0026 shares that folder and
    // must survive.
    for (const wchar_t* name : {L"Scan0025", L"Scan0025.tif", L"Data0025", L"Data0025.tif", L"Scan0026"})
        WriteBytes(store_ / L"Dir0001" / name, {1, 2, 3});

    // The argument is an index into the list, not a folder number.
    DeletePageFiles(0);
    EXPECT_EQ(0, PageList.count);
    for (const wchar_t* name : {L"Scan0025", L"Scan0025.tif", L"Data0025", L"Data0025.tif"})
        EXPECT_FALSE(fs::exists(store_ / L"Dir0001" / name)) << fs::path(name).string();
    EXPECT_TRUE(fs::exists(store_ / L"Dir0001" / L"Scan0026"));
}

// Both the warning list and the current page hold list indices. Deleting record 2 must drop an
// entry of 2, lower each greater one by one and leave smaller ones: (1, 2, 5) becomes (1, 4).
TEST_F(PageStore, DeletingKeepsWarningsAndTheCurrentPageOnTheirPages) {
    struct Case {
        const char* name;
        std::vector<int32_t> warnings, expected;
    };
    const Case cases[] = {
        {"(2, 5, 7) loses 2",     {2, 5, 7}, {4, 6}},
        {"(1, 2, 5) loses 2",     {1, 2, 5}, {1, 4}},
        {"(0, 1) is left before", {0, 1},    {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageList.count = 0;
        for (int i = 0; i < 8; i++) AddToList(Page(int16_t(i), L"p", i));
        WarningPageList.count = int32_t(c.warnings.size());
        std::copy(c.warnings.begin(), c.warnings.end(), WarningPageList.pages);
        CurrentStoredPage = 5;
        DeletePageFiles(2);
        EXPECT_EQ(c.expected,
                  std::vector<int32_t>(WarningPageList.pages, WarningPageList.pages + WarningPageList.count));
        EXPECT_EQ(4, CurrentStoredPage);
        // The index went from 5 to 4, yet it still leads to the page with folder number 5.
        EXPECT_EQ(5, PageList.records[CurrentStoredPage].folderNumber);
    }
}

TEST_F(PageStore, DeletingTheCurrentPageLeavesNone) {
    for (int i = 0; i < 3; i++) AddToList(Page(int16_t(i), L"p", i));
    CurrentStoredPage = 1;
    // The two images belong to the current page, so deleting that page must also release them and
    // clear the pointers; TearDown then finds nothing left to free.
    PageImageAreas.pageImage = static_cast<SpriteArea*>(malloc(64));
    PageImageAreas.secondImage = static_cast<SpriteArea*>(malloc(64));
    DeletePageFiles(1);
    EXPECT_EQ(-1, CurrentStoredPage);
    EXPECT_EQ(nullptr, PageImageAreas.pageImage);
    EXPECT_EQ(nullptr, PageImageAreas.secondImage);
    EXPECT_EQ(2, PageList.count);
    DeletePageFiles(5);  // out of range: nothing happens
    EXPECT_EQ(2, PageList.count);
}

// ---- Names ----

TEST_F(PageStore, PageFilesAreNamedFromTheFolderNumber) {
    struct Case {
        const char* name;
        int folder;
        bool (*build)(wchar_t*, size_t, int);
        const wchar_t* expected;
    };
    const Case cases[] = {
        {"Dir folder",            0x25,   BuildPageFolderPath,  L"Dir0001"              },
        {"Scan file",             0x25,   BuildScanFilePath,    L"Dir0001\\Scan0025"    },
        {"second image",          0x25,   BuildSecondImagePath, L"Dir0001\\Scan0025.tif"},
        {"Data file",             0x3ff,  BuildDataFilePath,    L"Dir001f\\Data03ff"    },
        {"working copy",          0x40,   BuildWorkingDataPath, L"TDir0002\\Data0040"   },
        {"negative number",       -1,     BuildScanFilePath,    L"Dirffff\\Scanffff"    },
        {"highest 16-bit number", 0x7fff, BuildScanFilePath,    L"Dir03ff\\Scan7fff"    },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wchar_t path[MAX_PATH];
        ASSERT_TRUE(c.build(path, MAX_PATH, c.folder));
        EXPECT_EQ((store_ / c.expected).wstring(), path);
    }
}

TEST(MakeSafePageName, StripsTrailingNumbersAndReplacesPathCharacters) {
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    };
    // Digits and white space are stripped from the end until another character stops it, here the
    // full stop after "op". A name made only of digits becomes empty.
    const Case cases[] = {
        {L"Sonata: op. 2 ", L"Sonata_ op." },
        {L"a/b\\c\"d'e",    L"a_b_c_d_e"   },
        {L"Etude 12\t",     L"Etude"       },
        {L"1234",           L""            },
        {L"Pr\u00e9lude",   L"Pr\u00e9lude"},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.out, MakeSafePageName(c.in));
}

TEST_F(PageStore, NewPageIdsAvoidListedAndScoreIds) {
    // Every id of the current second is taken: the list holds every fourth, the
    // score's page ids and layout ids the others. The new id must come later.
    int32_t now = int32_t(uint32_t(time(nullptr)) << 6);
    std::vector<ScorePageEntry> score;
    // Sixteen groups of four cover the 64 ids of one second. The list takes offsets 0 and 3 of
    // each group and the score's entries take 1 and 2, so missing either source would return a
    // used id.
    for (int k = 0; k < 16; k++) {
        AddToList(Page(int16_t(k), L"p", now + 4 * k));
        score.push_back({k, 300, now + 4 * k + 1, now + 4 * k + 2});
        AddToList(Page(int16_t(k), L"q", now + 4 * k + 3));
    }
    SetPageStoreHooks(WithScorePages(score));
    int32_t id = NewPageId();
    // Each second has 64 ids, so the range allows an id from the next second or the one after it.
    EXPECT_GE(id, now + 64);
    EXPECT_LT(id, now + 64 * 3);
}

}  // namespace
