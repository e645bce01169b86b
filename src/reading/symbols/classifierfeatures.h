// classifierfeatures.h: the zone-sample classifier at run time. A box of the
// 1-bit page image becomes 4-bit zone counts (ink points among 4 x 4 sample
// points of each zone), which are scored against the ClassifierSample groups;
// beside it, the ink projections and box tightening the symbol passes use
// around a candidate.
//
// Sample positions come from ZoneSampleTable, indexed by the box's width or
// height in pixels, so a box must be narrower and lower than 256 pixels: the
// functions refuse a larger one (no counts, score 0) rather than read past
// the table.
#pragma once

#include <cstdint>
#include <vector>

// A 1-bit image: bit x % 8 of byte x / 8 of a row is pixel x, a set bit is
// ink; rows are padded to whole 32-bit words and rowWordsLess1 is the number
// of 32-bit words per row less one, as the page passes hand it around.
struct InkImage {
    const uint8_t* bits = nullptr;
    int32_t rowWordsLess1 = 0;
    int32_t width = 0, height = 0;

    int32_t RowBytes() const { return 4 * rowWordsLess1 + 4; }
    bool Ink(int32_t x, int32_t y) const { return (bits[int64_t(y) * RowBytes() + (x >> 3)] >> (x & 7)) & 1; }
};

// Two halves: 256 rows of 64 entries, entry k of row n = floor(k x n / 64),
// then 256 rows of 32 entries, entry k of row n = floor(k x n / 32).
const int kZoneSampleTableBytes = 256 * 64 + 256 * 32;
const int kZoneTableLimit = 256;  // boxes must be smaller than this, both ways
const uint8_t* ZoneSampleTable();
inline const uint8_t* ZoneT64(int n) { return ZoneSampleTable() + 64 * n; }
inline const uint8_t* ZoneT32(int n) { return ZoneSampleTable() + 256 * 64 + 32 * n; }

// A candidate buffer has two leading bytes (where a sample record has its
// header bytes 6 and 7), then the packed counts: a little-endian 32-bit word
// per zone row, column c in bits 4c..4c+3.
const int kCandidateLead = 2;
const int kCandidate8x8Bytes = kCandidateLead + 32;
const int kCandidate8x16Bytes = kCandidateLead + 64;

// 32 (8 rows) or 64 (16 rows) bytes of packed counts at out. False, with
// nothing written, for a box that is empty or 256 pixels or more.
bool PackZones8x8(const InkImage& image, int32_t left, int32_t top, int32_t width, int32_t height,
                  uint8_t* out);
bool PackZones8x16(const InkImage& image, int32_t left, int32_t top, int32_t width, int32_t height,
                   uint8_t* out);
// The ink of image rows at the 32 sample columns of boxes `width` wide whose
// left side is `left` (column k at left + T32[width][k], in bit k), worked
// out once a row and kept as its zones' counts: the key and big-symbol scans
// pack many boxes of one width at one x, shifted down a few rows at a time,
// that share most of their sampled rows. Rows are worked out when first asked for: for boxes up to 58
// pixels wide from the row's bytes under the box, through a table per byte
// built when the width changes; wider ones point by point.
class ZoneRowMasks {
public:
    // Covers the rows firstRow .. firstRow + rowCount - 1.
    void Start(const InkImage& image, int32_t left, int32_t width, int32_t firstRow, int32_t rowCount);
    // Whether a box whose sample rows are `ty` (of zoneRows zone rows) from
    // `top` lies on the image and inside the covered rows.
    bool Covers(int32_t top, const uint8_t* ty, int zoneRows) const;
    // The counts of a covered row's ink in its eight zones, the even zones'
    // in the low word's bytes, the odd ones' in the high word's: each window
    // sums them for four rows of a zone, and the windows at one x share rows.
    uint64_t RowCounts(int32_t y) {
        const size_t at = size_t(y - firstRow_);
        if (!known_[at]) WorkOutRow(at, y);
        return counts_[at];
    }
    const InkImage& Image() const { return image_; }
    int32_t Left() const { return left_; }
    int32_t Width() const { return width_; }

private:
    void WorkOutRow(size_t at, int32_t y);

    InkImage image_;
    int32_t left_ = 0, width_ = 0, firstRow_ = 0, rowCount_ = 0;
    int32_t byteOf_[32] = {};
    uint8_t bitOf_[32] = {};
    // The byte path: the row's bytes from firstByte_ as one word shifted down
    // by shift_, so that bit j is pixel left + j; byteMasks_[b][v] is the
    // mask bits that byte b of that word gives when it holds v.
    bool byBytes_ = false;
    int32_t firstByte_ = 0, shift_ = 0, wordBytes_ = 0, maskedBytes_ = 0, tableWidth_ = -1;
    uint32_t byteMasks_[8][256] = {};
    std::vector<uint64_t> counts_;
    std::vector<uint8_t> known_;
};
// PackZones8x8 and PackZones8x16 of the box `height` rows high from `top` at
// the masks' left side and width: the same counts and result, from the masks
// where the box lies on the image and on the covered rows.
bool PackZones8x8(ZoneRowMasks& masks, int32_t top, int32_t height, uint8_t* out);
bool PackZones8x16(ZoneRowMasks& masks, int32_t top, int32_t height, uint8_t* out);
// Writes 4 x zoneRows bytes behind the buffer's two leading bytes. Rows 8 and
// 16 use the fixed layouts; any other count samples row r at T64[height][r x
// zoneHeight + t x rowStep] for t while below (r + 1) x zoneHeight.
bool ComputeZoneFeatures(const InkImage& image, int32_t left, int32_t top, int32_t width, int32_t height,
                         int zoneRows, int zoneHeight, int rowStep, uint8_t* buffer);
// 64 unpacked counts, row by row, at the 8 x 8 points; true when their sum
// exceeds 56 (enough ink to describe). A refused box gives zeros and false.
bool ComputeZoneCounts(const InkImage& image, int32_t left, int32_t top, int32_t width, int32_t height,
                       uint8_t counts[64]);

// Similarity 0..104 of a candidate to the first records of one group of eight
// (recordsLeft bounds how many records follow `first` in its set). The stave
// and big-symbol passes stop at 92, the appendage pass at 94.
int BestSampleScore8x8(const uint8_t* candidate, const uint8_t* first, int recordsLeft, int stopScore);
// The same scores for a candidate and a group made ready once to be scored
// against many of the other (the key scans score every new window against
// every group of a class). Both sides hold their 64 counts a byte, and the
// thresholds their empty zones set, in one lane order.
struct Candidate8x8 {
    alignas(16) uint8_t counts[64];
    alignas(16) uint8_t xOver[64];  // 1 where empty, else 0
    alignas(16) uint8_t yOver[64];  // 1 where empty, else 255
};
struct SampleGroup8x8 {
    struct Record {
        alignas(16) uint8_t counts[64];
        alignas(16) uint8_t xOver[64];  // 1 where empty, else 0
        alignas(16) uint8_t yOver[64];  // 127 where empty, else 6
        int full;                       // the best Y possible (N)
        int weight;                     // 100 less the record's reduction
    };
    Record records[3];  // the records BestSampleScore8x8 may compare
    int count;
};
void PrepareCandidate8x8(const uint8_t* candidate, Candidate8x8* out);
void PrepareSampleGroup8x8(const uint8_t* first, int recordsLeft, SampleGroup8x8* out);
int BestSampleScore8x8(const Candidate8x8& candidate, const SampleGroup8x8& group, int stopScore);
int ScoreSample8x16(const uint8_t* candidate, const uint8_t* record);
int BestSampleScore8x16(const uint8_t* candidate, const uint8_t* first, int recordsLeft);
// An 8 x 16 candidate made ready to be scored against many records (the
// big-symbol scan scores each window against every sample that may stand
// there): its compared zone rows, two a line, a count a byte. The scores are
// those of the packed buffer, which must outlive it.
struct Candidate8x16 {
    alignas(16) uint8_t counts[6][16];
    const uint8_t* packed = nullptr;
};
void PrepareCandidate8x16(const uint8_t* candidate, Candidate8x16* out);
int ScoreSample8x16(const Candidate8x16& candidate, const uint8_t* record);
int BestSampleScore8x16(const Candidate8x16& candidate, const uint8_t* first, int recordsLeft);

// 100 x (most ink, or paper, pixels in one column of the window) / rows; the
// column's offset from left in *offset (the first best column; 0 when none).
int MaxColumnInk(const InkImage& image, int32_t left, int32_t top, int32_t columns, int32_t rows,
                 int16_t* offset);
int MaxColumnPaper(const InkImage& image, int32_t left, int32_t top, int32_t columns, int32_t rows,
                   int16_t* offset);

// Clips the inclusive box to the image and moves each side in until it
// touches ink; a box without ink ends as one point.
void ShrinkBoxToInk(const InkImage& image, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
