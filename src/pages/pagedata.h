// pagedata.h: what the program knows about a page's layout, and its data files.
//
// A page has two data files beside its image: the stored copy "Data%04x" in its
// Dir folder (version 6), written when the page is stored or its staves are
// edited, and the working copy in its TDir folder (version 7), written after
// every change of the score page and embedded in the score file. Readers take
// the working copy when there is one. The working copy also carries the index
// entry table that ties the score's tokens to the page; it is trusted only when
// its layout id equals the one the score keeps for the page.
//
// File layout (32-bit little-endian unless stated): a header (stave count in
// bits 0-7, version in bits 8-15); per stave its 16-bit fields widened to 32
// bits, from version 1 the kind, from 3 the spacing (float64), from 4 the
// profile byte and, when set, the second byte and per line 1024 samples (256
// below 5) of 16 bits high byte first, from 6 two further values; then the entry
// count N, N entries of 4 values, the layout id, from version 2 N values
// (float32 in 7, thousandths before) and the tail: two score values, dx, dy.
// UI thread only, apart from the page being read, whose layout only the
// reading thread touches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "score/score.h"
#include "resources/resourceids.h"

const int kMaxPageStaves = 64;
const int kProfileLines = 6;
const int kProfileSamples = 1024;
const int kOldProfileSamples = 256;  // below version 5
const int kStoredPageDataVersion = 6;
const int kWorkingPageDataVersion = 7;
const uint32_t kLowDiskSpaceBytes = 0x400000;
const unsigned kTextLowDiskSpace = IDS_DISK_WARNING;

// One stave located or drawn on a page: the reading side's StaveRecord fields
// under their own names, kept with the page.
struct PageStaveRecord {
    int16_t left = 0, top = 0, right = 0, bottom = 0;  // page pixels
    int16_t slope = 0;                                 // of the top line, x 4096
    int16_t system = 0;
    int16_t lineCount = 0;  // 1 to 6
    int16_t lineThickness = 0;
    int16_t curveMidX = 0, curveMidY = 0;  // the middle point of the top line
    int16_t curveRightY = 0;               // y of the top line at the right end
    int16_t kind = kStaveNormal;           // StaveKind
    double storedSpacing = 0;
    int16_t gapStartX = -1, gapEndX = -1;  // -1 when not joined, or the file predates them
};

// Room for the profiles of every stave a reading table can hold (65) and two more.
const int kProfileStaves = 67;

// Per stave: each line's vertical offset from the stave's top at 1024 points along it.
struct StaveLineProfile {
    uint8_t profileValid = 0;      // the samples follow the stave as it now stands
    uint8_t profileIrregular = 0;  // the line search found the lines irregular
    int16_t samples[kProfileLines][kProfileSamples] = {};
};

// A page's layout beside a ScoreRecord (whose entries are the index entry table).
struct PageLayout {
    int32_t staveCount = 0;
    PageStaveRecord staves[kMaxPageStaves];
    StaveLineProfile profiles[kProfileStaves];
    float entryValues[kMaxScoreIndexEntries] = {};
    int32_t tail[2] = {};  // two values of the score record, carried
    int32_t dx = 0, dy = 0;
    bool needsRebuild = false;  // the layout must be made again from the streams
};
extern PageLayout MainPageLayout;     // the current score page
extern PageLayout ReadingPageLayout;  // the page being read
extern PageLayout PageViewLayout;     // the staves of the page view (stored page)
// Empties a layout in place (it is too large for a temporary on the stack).
void ResetPageLayout(PageLayout& layout);
// The layout that belongs to a score record: ReadingScore's or the main one.
PageLayout& LayoutOfRecord(const ScoreRecord& record);

// The name of the sprite the page views show: "scan", "NoScan", or the
// waiting image while a score page's image is loading.
extern char PageImageSpriteName[16];
// The waiting image's 8-bit name: "waitimage!" and the pound sign (0xA3); every
// writer and reader compares these bytes.
const char kWaitingImageSpriteName[] = "waitimage!\xA3";
// True while the page views show the waiting image: nothing on it is hovered,
// and the scanned-page view paints it at 100 % without refreshing.
inline bool WaitingImageShown() { return strcmp(PageImageSpriteName, kWaitingImageSpriteName) == 0; }

// What page data need of later subsystems; unset entries do nothing.
struct PageDataHooks {
    int (*readingPageIndex)() = nullptr;  // the stored page being read; -1 for none
    void (*layoutScoreWindow)() = nullptr;
};
void SetPageDataHooks(const PageDataHooks& hooks);
const PageDataHooks& GetPageDataHooks();

// ---- files ----

// The first version whose files carry the entry values, the tail and the offsets.
inline constexpr int kFirstPageDataVersionWithValues = 2;

// The file image of a layout with the given entries, and its decoding. Decoding
// keeps the first 64 staves, gives missing fields 0 (the further values -1) and
// caps N at 4096; false only when not even the header is there. layoutId is the
// file's id.
std::vector<uint8_t> EncodePageData(const PageLayout& layout, const ScoreIndexEntry* entries, int entryCount,
                                    int32_t layoutId, int version, bool withOffsets);
struct DecodedPageData {
    int version = 0;
    int32_t layoutId = 0;
    int entryCount = 0;
    std::vector<ScoreIndexEntry> entries;
};
bool DecodePageData(const uint8_t* bytes, size_t size, PageLayout* layout, DecodedPageData* data);

// Writes the stored copy (version 6) for CurrentStoredPage from the main score,
// or, given the reading score, for the page being read. Silent on failure.
void SavePageData(const ScoreRecord* record = nullptr);
// Writes the working copy (version 7) of the current score page; with newId
// the page gets a new layout id first.
void SaveWorkingPageData(bool newId, const ScoreRecord* record = nullptr);
// Reads the staves of a page's data file (working copy first) into the page
// view's table, or into `layout`; pageIndex -1 means CurrentStoredPage.
void LoadPageData(int pageIndex = -1, PageLayout* layout = nullptr);
// Reads the current page's data (the stored page, or the current score page)
// into the score: staves, profiles, entries, then lays the score window out.
void LoadCurrentPageData(bool useStoredPage, bool stavesOnly);

// The working copy of the page in this folder as bytes; false when missing.
bool ReadWorkingPageBytes(int32_t folderNumber, std::vector<uint8_t>* bytes);
// Writes bytes as that working copy, creating its folder; tells the user
// "Cannot open " and the path when it cannot be created.
void WriteWorkingPageBytes(int32_t folderNumber, const uint8_t* bytes, size_t n);
