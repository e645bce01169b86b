// pagelistrecords.h: the stored pages' records and the file image of their
// list, "!Index". No Windows header: the file's fuzzer builds it natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

const int kMaxStoredPages = 4096;       // records the list can hold
const int kMaxWarningPages = 400;       // entries of WarningPageList
const int kPurgeAnywayCount = 3072;     // from this many records removed pages go whatever their age
const int kPageNameChars = 256;         // with the terminator
const int kScorePathChars = 260;        // with the terminator
const int kStoredScorePathChars = 130;  // units of scorePath kept by "!Index"

// Bits of PageRecord::flags.
const int32_t kPageMarkedForReading = 0x0001;    // session only
const int32_t kPageStavesFromFile = 0x0002;      // staves came from a companion "%s.stv"
const int32_t kPageSelected = 0x0004;            // page list selection, session only
const int32_t kPageListPaneBit = 0x0008;         // owned by the page list pane
const int32_t kPageManyErrors = 0x0010;          // read with many errors; a notice is due
const int32_t kPageWarningDeferred = 0x0020;     // a reading warning waits; kind in bits 8 to 11
const int32_t kPageNewMark = 0x0040;             // shown as "* %s" in the page list
const int32_t kPageHandwritten = 0x1000;         // read with the handwriting recogniser
const int32_t kPageAutoRead = 0x2000;            // marked for reading automatically, session only
const int32_t kPageInWorkingDocuments = 0x4000;  // cached: score path in "Working Documents", session only
const int32_t kPageHandwritingMode = 0x8000;     // a page of the handwriting mode

// Values of PageRecord::state.
const uint8_t kPageStateNew = 0;      // new or unread
const uint8_t kPageStateReading = 1;  // being read
const uint8_t kPageStateMerged = 3;   // read and merged into the score; every handwriting page
const uint8_t kPageStateSaved = 4;    // part of a saved score

// One stored page. The in-memory record; "!Index" stores it field by field.
struct PageRecord {
    int16_t folderNumber;                // numbers the page's files and their Dir folder
    wchar_t name[kPageNameChars];        // shown in the page list; at most 255 characters
    int16_t resolution;                  // of the page image, dots per inch
    uint8_t state;                       // kPageState...
    int32_t flags;                       // kPage... bits
    int32_t pageId;                      // NewPageId; unique among listed and score pages
    int64_t spare1, spare2;              // carried by "!Index", never interpreted
    int64_t removedTime;                 // seconds since 1970 (UTC) when removed from its score
    wchar_t scorePath[kScorePathChars];  // score file holding the page; "!Index" keeps 130 units
    int16_t removedMark;                 // negative once removed from its score (magnitude: former number)
};
static_assert(sizeof(wchar_t) != 2 || sizeof(PageRecord) == 1080, "a page record is 1080 bytes");

struct PageListTable {
    int32_t count;
    int32_t keptValue;  // header value of "!Index", carried through unchanged
    PageRecord records[kMaxStoredPages];
};

// The file image of the list, and its decoding. DecodePageIndex accepts every
// layout the program ever wrote (versions 1 to 6); it returns false, leaving
// *list untouched, for a damaged or unknown file. pathTooLong is set when a
// stored score path had 260 characters or more (that path is then left empty).
std::vector<uint8_t> EncodePageIndex(const PageListTable& list);
bool DecodePageIndex(const uint8_t* data, size_t size, PageListTable* list, bool* pathTooLong);
