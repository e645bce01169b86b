// partbars.h: a part's handwriting bars as a score file stores them (the part
// bar block): bars with their recognised notes and extra score data, strokes
// with their points, items and links, the library's records they carry. Also
// the older bar format of predefined-ink files (versions 1 to 10).
//
// Portable: the block is read into a detached chain of bars, which the ink
// store then links into its part under its mutex. Every count is checked
// against its record and the bytes left before anything is allocated; a
// damaged block frees what it read and fails.
//
// Versions: the container hands the reader a coded version R (11, 12 or 13 for
// files of versions ')' to '.', the file's own version after). The effective
// version E decides the note and item layouts (from 48 the current ones); R
// decides the link layout (from 13 a kind byte), the y shift of old files
// (below 55) and the leading bar of old files (below 65).
#pragma once

#include <cstdint>

#include "foundation/bytes.h"
#include "handwriting/geometry/inkrecords.h"

// The version that writers of today's files pass.
const int kCurrentPartBarsVersion = 'B';
const int kPartBarsCurrentItems = 48;     // E from which items carry staff, pair and payloads
const int kPartBarsLinkKinds = 13;        // R from which a link names its kind
const int kPartBarsUnshifted = 55;        // R from which y is stored as it is
const int kPartBarsHeaderStored = 65;     // R from which the header bar is stored
const int32_t kOldSingleStaffShift = 75;  // ink units
const int32_t kOldTwoStaffShift = 158;
const int32_t kOldLowerStaffMeanY = 431;  // a two-staff bar's mean y from which the larger shift applies
const int kMaxKeyAccidentals = 7;

// The effective version E of a coded version R.
int EffectivePartBarsVersion(int codedVersion);

// The bar-id and stroke-id counters that reading raises past every id read.
struct InkIdCounters {
    int32_t nextBarId = 1;
    int32_t nextStrokeId = 1;
};

// Bars read, linked to one another and to nothing else.
struct InkBarChain {
    InkBar* first = nullptr;
    InkBar* last = nullptr;
};

struct PartBarsReadOptions {
    bool forPart = false;          // old files' points are shifted only for a part
    int32_t leadingBarStaves = 0;  // the part's voice count: a leading bar for old files of a part
};

// Writes the bars from `first` on in the layout of `codedVersion` (today's
// files: kCurrentPartBarsVersion; the older layouts for test fixtures).
void WritePartBarBlock(ByteWriter& out, const InkBar* first, int codedVersion);
// Reads one block. True with the chain (empty for an empty block); false for a
// damaged block, with nothing left allocated. The counters are raised past the
// ids read even then.
bool ReadPartBarBlock(ByteReader& in, int codedVersion, const PartBarsReadOptions& options,
                      InkIdCounters& ids, InkBarChain* chain);
// Reads bars of the predefined-ink format, versions 3 to 10, up to a width of
// 0; versions 1 and 2 hold one bar of strokes, which comes back as a chain of
// one bar with no barline. False for a damaged block or another version.
bool ReadLegacyBarBlock(ByteReader& in, int version, InkIdCounters& ids, InkBarChain* chain);

// Frees the bars from `first` on with everything they own.
void FreeInkBarChain(InkBar* first);
void FreeInkStrokeRecord(InkStroke* stroke);

// One writer and one reader per record the block carries. A reader fills the
// stored fields of a zeroed record; false when the bytes run out or a count
// exceeds its record.
void WriteClefRecord(ByteWriter& out, const uint8_t* record);
bool ReadClefRecord(ByteReader& in, uint8_t* record);
void WriteTimeSignatureRecord(ByteWriter& out, const uint8_t* record);
bool ReadTimeSignatureRecord(ByteReader& in, uint8_t* record);
void WriteKeySignatureRecord(ByteWriter& out, const uint8_t* record);
bool ReadKeySignatureRecord(ByteReader& in, uint8_t* record);
void WriteBarlineRecord(ByteWriter& out, const uint8_t* record);
bool ReadBarlineRecord(ByteReader& in, uint8_t* record);
// The link payload of texts (kinds 5 and 7 to 11): the text as a UTF-16LE line
// and the six words after it.
void WriteTextLinkRecord(ByteWriter& out, const void* textItem);
bool ReadTextLinkRecord(ByteReader& in, void* textItem);
// The small payload of item `type` (E >= 48), and the 36-byte record of link kind 6.
void WriteSmallItemPayload(ByteWriter& out, int32_t type, const uint8_t* record);
bool ReadSmallItemPayload(ByteReader& in, int32_t type, uint8_t* record);
void WriteTextSymbolLinkRecord(ByteWriter& out, const uint8_t* record);
bool ReadTextSymbolLinkRecord(ByteReader& in, uint8_t* record);
void WriteStrokeItem(ByteWriter& out, const StrokeItem& item, int effectiveVersion);
// A new item, or null when the bytes are damaged or memory runs out.
StrokeItem* ReadStrokeItem(ByteReader& in, int effectiveVersion);
void WriteStrokeLink(ByteWriter& out, const StrokeLink& link, int codedVersion);
StrokeLink* ReadStrokeLink(ByteReader& in, int codedVersion);
