// classifierfeatures.cpp: zone sampling, the zone-sample similarities, column
// ink and box tightening.
#include "reading/symbols/classifierfeatures.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "reading/symbols/classifierdata.h"

static constexpr std::array<uint8_t, kZoneSampleTableBytes> MakeZoneSampleTable() {
    std::array<uint8_t, kZoneSampleTableBytes> t{};
    for (int n = 0; n < 256; n++) {
        for (int k = 0; k < 64; k++) t[size_t(64 * n + k)] = uint8_t(k * n / 64);
        for (int k = 0; k < 32; k++) t[size_t(256 * 64 + 32 * n + k)] = uint8_t(k * n / 32);
    }
    return t;
}
static constexpr std::array<uint8_t, kZoneSampleTableBytes> kZoneTable = MakeZoneSampleTable();

const uint8_t* ZoneSampleTable() { return kZoneTable.data(); }

// Counts capped at 15 fill every nibble of a row word.
const int kZoneCountCap = 15;
// Sums of 64 counts at or below this leave too little ink to describe a shape.
const int kDescribableInk = 56;

static bool BoxFitsTable(int32_t width, int32_t height) {
    return width > 0 && height > 0 && width < kZoneTableLimit && height < kZoneTableLimit;
}

// Points outside the image count as paper: a candidate box at the page's edge
// must not read beyond the image.
static int InkAt(const InkImage& image, int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return 0;
    return image.Ink(x, y) ? 1 : 0;
}

static void PutRowWord(uint8_t* out, uint32_t word) {
    for (int i = 0; i < 4; i++) out[i] = uint8_t(word >> (8 * i));
}

// The ink of one image row at the 32 sample columns, column k in bit k.
static uint32_t SampleRowMask(const uint8_t* row, const int32_t* byteOf, const uint8_t* bitOf) {
    uint32_t mask = 0;
    for (int k = 0; k < 32; k++) mask |= uint32_t((row[byteOf[k]] >> bitOf[k]) & 1) << k;
    return mask;
}

// One sampled row's counts of its eight zones, from the mask of its 32 sample
// columns (a zone a four-bit group): the even zones' in the bytes of the low
// word, the odd ones' in the high word's. At most 4 a byte.
static uint64_t ZoneCountsOfRow(uint32_t m) {
    m -= (m >> 1) & 0x55555555u;
    m = (m & 0x33333333u) + ((m >> 2) & 0x33333333u);
    return uint64_t(m & 0x0F0F0F0Fu) | uint64_t((m >> 4) & 0x0F0F0F0Fu) << 32;
}

// Packs zone rows from the counts of their sampled rows (`rowCounts(i)` for
// sample row i, as ZoneCountsOfRow gives them).
template <typename RowCounts>
static void PackZoneRowCounts(RowCounts rowCounts, int zoneRows, uint8_t* out) {
    for (int r = 0; r < zoneRows; r++) {
        // At most 16 a byte, so no byte overflows.
        uint64_t sum = 0;
        for (int i = 0; i < 4; i++) sum += rowCounts(4 * r + i);
        uint32_t even = uint32_t(sum), odd = uint32_t(sum >> 32);
        // A count reaches 16 at most, so capping it at 15 takes its bit 4
        // off it, all four bytes at once; zone 2i and 2i + 1 then share
        // byte i of the row word, the even one low.
        static_assert(kZoneCountCap == 15, "the cap is one below the largest count");
        even -= (even >> 4) & 0x01010101u;
        odd -= (odd >> 4) & 0x01010101u;
        PutRowWord(out + 4 * r, even | odd << 4);
    }
}

// n (at most 8) bytes as a little-endian word.
static uint64_t LoadLe(const uint8_t* p, int n) {
    uint64_t word = 0;
    for (int i = 0; i < n; i++) word |= uint64_t(p[i]) << (8 * i);
    return word;
}
static uint64_t LoadLe64(const uint8_t* p) { return LoadLe(p, 8); }

static void SampleColumns(int32_t left, const uint8_t* tx, int32_t* byteOf, uint8_t* bitOf) {
    for (int k = 0; k < 32; k++) {
        byteOf[k] = (left + tx[k]) >> 3;
        bitOf[k] = uint8_t((left + tx[k]) & 7);
    }
}

// PackZones for a box whose every sample point lies on the image.
static void PackZonesInside(const InkImage& image, int32_t left, int32_t top, const uint8_t* tx,
                            const uint8_t* ty, int zoneRows, uint8_t* out) {
    int32_t byteOf[32];
    uint8_t bitOf[32];
    SampleColumns(left, tx, byteOf, bitOf);
    const int64_t rowBytes = image.RowBytes();
    PackZoneRowCounts(
        [&](int i) {
            return ZoneCountsOfRow(
                SampleRowMask(image.bits + int64_t(top + ty[i]) * rowBytes, byteOf, bitOf));
        },
        zoneRows, out);
}

// Fixed layouts: zone (r, c) samples columns T32[W][4c + j] and rows
// ty[4r + i], i, j = 0..3.
static void PackZones(const InkImage& image, int32_t left, int32_t top, const uint8_t* tx, const uint8_t* ty,
                      int zoneRows, uint8_t* out) {
    // The tables rise, so their last entries are the farthest points.
    if (left >= 0 && top >= 0 && left + tx[31] < image.width && top + ty[4 * zoneRows - 1] < image.height)
        return PackZonesInside(image, left, top, tx, ty, zoneRows, out);
    for (int r = 0; r < zoneRows; r++) {
        uint32_t word = 0;
        for (int c = 0; c < 8; c++) {
            int count = 0;
            for (int i = 0; i < 4; i++) {
                int32_t y = top + ty[4 * r + i];
                for (int j = 0; j < 4; j++) count += InkAt(image, left + tx[4 * c + j], y);
            }
            word |= uint32_t(count < kZoneCountCap ? count : kZoneCountCap) << (4 * c);
        }
        PutRowWord(out + 4 * r, word);
    }
}

bool PackZones8x8(const InkImage& image, int32_t left, int32_t top, int32_t width, int32_t height,
                  uint8_t* out) {
    if (!BoxFitsTable(width, height)) return false;
    PackZones(image, left, top, ZoneT32(width), ZoneT32(height), 8, out);
    return true;
}

bool PackZones8x16(const InkImage& image, int32_t left, int32_t top, int32_t width, int32_t height,
                   uint8_t* out) {
    if (!BoxFitsTable(width, height)) return false;
    PackZones(image, left, top, ZoneT32(width), ZoneT64(height), 16, out);
    return true;
}

void ZoneRowMasks::Start(const InkImage& image, int32_t left, int32_t width, int32_t firstRow,
                         int32_t rowCount) {
    image_ = image;
    left_ = left;
    width_ = width;
    firstRow_ = firstRow;
    rowCount_ = rowCount > 0 ? rowCount : 0;
    counts_.resize(size_t(rowCount_));
    known_.assign(size_t(rowCount_), 0);
    byBytes_ = false;
    if (!BoxFitsTable(width, 1)) return;
    const uint8_t* tx = ZoneT32(width);
    SampleColumns(left, tx, byteOf_, bitOf_);
    // Rows are only asked for where every sample column lies on the image
    // (Covers), so the bytes from left / 8 to the last sample column's are
    // the row's own; the word stops at the row's end. Shifted down by up to
    // 7, a 64-bit word holds the pixels up to left + 56.
    if (tx[31] > 56 || left < 0 || left + tx[31] >= image.width) return;
    byBytes_ = true;
    firstByte_ = left >> 3;
    shift_ = left & 7;
    wordBytes_ = std::min(8, image.RowBytes() - firstByte_);
    maskedBytes_ = tx[31] / 8 + 1;
    if (tableWidth_ == width) return;
    tableWidth_ = width;
    // Each byte value's mask from the value without its lowest set bit.
    uint32_t bitMasks[8][8] = {};
    for (int k = 0; k < 32; k++) bitMasks[tx[k] >> 3][tx[k] & 7] |= uint32_t(1) << k;
    for (int b = 0; b < 8; b++) {
        byteMasks_[b][0] = 0;
        for (unsigned v = 1; v < 256; v++)
            byteMasks_[b][v] = byteMasks_[b][v & (v - 1)] | bitMasks[b][std::countr_zero(v)];
    }
}

bool ZoneRowMasks::Covers(int32_t top, const uint8_t* ty, int zoneRows) const {
    // The tables rise, so their last entries are the farthest points.
    const int32_t bottom = top + ty[4 * zoneRows - 1];
    return left_ >= 0 && top >= 0 && left_ + ZoneT32(width_)[31] < image_.width && bottom < image_.height &&
           top >= firstRow_ && bottom < firstRow_ + rowCount_;
}

void ZoneRowMasks::WorkOutRow(size_t at, int32_t y) {
    const uint8_t* row = image_.bits + int64_t(y) * image_.RowBytes();
    if (byBytes_) {
        uint64_t word = wordBytes_ == 8 ? LoadLe64(row + firstByte_) : LoadLe(row + firstByte_, wordBytes_);
        word >>= shift_;
        uint32_t mask = 0;
        for (int b = 0; b < maskedBytes_; b++) mask |= byteMasks_[b][(word >> (8 * b)) & 0xFF];
        counts_[at] = ZoneCountsOfRow(mask);
    } else {
        counts_[at] = ZoneCountsOfRow(SampleRowMask(row, byteOf_, bitOf_));
    }
    known_[at] = 1;
}

// Boxes off the image or off the covered rows are packed from the image.
static bool PackFromMasks(ZoneRowMasks& masks, int32_t top, int32_t height, int zoneRows, uint8_t* out) {
    if (!BoxFitsTable(masks.Width(), height)) return false;
    const uint8_t* ty = zoneRows == 8 ? ZoneT32(height) : ZoneT64(height);
    if (!masks.Covers(top, ty, zoneRows)) {
        PackZones(masks.Image(), masks.Left(), top, ZoneT32(masks.Width()), ty, zoneRows, out);
        return true;
    }
    PackZoneRowCounts([&](int i) { return masks.RowCounts(top + ty[i]); }, zoneRows, out);
    return true;
}

bool PackZones8x8(ZoneRowMasks& masks, int32_t top, int32_t height, uint8_t* out) {
    return PackFromMasks(masks, top, height, 8, out);
}

bool PackZones8x16(ZoneRowMasks& masks, int32_t top, int32_t height, uint8_t* out) {
    return PackFromMasks(masks, top, height, 16, out);
}

bool ComputeZoneFeatures(const InkImage& image, int32_t left, int32_t top, int32_t width, int32_t height,
                         int zoneRows, int zoneHeight, int rowStep, uint8_t* buffer) {
    uint8_t* out = buffer + kCandidateLead;
    if (zoneRows == 8) return PackZones8x8(image, left, top, width, height, out);
    if (zoneRows == 16) return PackZones8x16(image, left, top, width, height, out);
    // The general layout indexes the 64-entry half: its rows must stay in it.
    if (!BoxFitsTable(width, height) || zoneRows <= 0 || zoneHeight <= 0 || rowStep <= 0 ||
        zoneRows * zoneHeight > 64)
        return false;
    const uint8_t* tx = ZoneT64(width);
    const uint8_t* ty = ZoneT64(height);
    std::memset(out, 0, size_t(4 * zoneRows));
    for (int i = 0; i < 8 * zoneRows; i++) {
        int r = i / 8, c = i % 8;
        int count = 0;
        for (int k = r * zoneHeight; k < (r + 1) * zoneHeight; k += rowStep)
            for (int j = 0; j < 4; j++) count += InkAt(image, left + tx[8 * c + 2 * j], top + ty[k]);
        if (count > kZoneCountCap) count = kZoneCountCap;
        out[i / 2] |= uint8_t(i % 2 ? count << 4 : count);
    }
    return true;
}

bool ComputeZoneCounts(const InkImage& image, int32_t left, int32_t top, int32_t width, int32_t height,
                       uint8_t counts[64]) {
    std::memset(counts, 0, 64);
    if (!BoxFitsTable(width, height)) return false;
    const uint8_t* tx = ZoneT64(width);
    const uint8_t* ty = ZoneT64(height);
    int sum = 0;
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) {
            int count = 0;
            for (int i = 0; i < 4; i++)
                for (int j = 0; j < 4; j++)
                    count += InkAt(image, left + tx[8 * c + 2 * j], top + ty[8 * r + 2 * i]);
            if (count > kZoneCountCap) count = kZoneCountCap;
            counts[8 * r + c] = uint8_t(count);
            sum += count;
        }
    return sum > kDescribableInk;
}

#if defined(__SSE2__)
// The sum of the sixteen bytes.
static int SumBytes(__m128i v) {
    const __m128i sums = _mm_sad_epu8(v, _mm_setzero_si128());
    return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
}
#else
static uint32_t RowWord(const uint8_t* p) { return uint32_t(ReadLe32(p)); }
#endif

// 8 x 8: X counts all differences, Y those where the sample has ink, N the
// best Y possible. A record strays too far once (N - Y) + (960 - X) reaches
// this; its score is then 0.
const int kFull8x8 = 64 * 15;
const int kReject8x8 = 268;
const int kBonus8x8 = 4;
const int kMaxCompared = 3;

#if defined(__SSE2__)
// The key and appendage scans score every window of a search box against
// every record of a class, so all 64 zones are compared at once, sixteen a
// vector, a count a byte. The nibble order of both sides is the same, so each
// zone still meets its own partner.
static int ScoreSample8x8(const uint8_t* candidate, const uint8_t* record) {
    const uint8_t* cand = candidate + kCandidateLead;
    const uint8_t* zones = record + kSampleHeaderBytes;
    const __m128i nibble = _mm_set1_epi8(15), zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1), six = _mm_set1_epi8(6), fifteen = _mm_set1_epi8(15);
    __m128i lossX = zero, lossY = zero, lossN = zero;  // at most 4 x 15 a byte
    for (int half = 0; half < 2; half++) {
        const __m128i cw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cand + 16 * half));
        const __m128i sw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(zones + 16 * half));
        for (int shift = 0; shift < 2; shift++) {
            const __m128i c = _mm_and_si128(shift ? _mm_srli_epi16(cw, 4) : cw, nibble);
            const __m128i s = _mm_and_si128(shift ? _mm_srli_epi16(sw, 4) : sw, nibble);
            const __m128i sEmpty = _mm_cmpeq_epi8(s, zero), cEmpty = _mm_cmpeq_epi8(c, zero);
            const __m128i d = _mm_sub_epi8(_mm_max_epu8(s, c), _mm_min_epu8(s, c));
            // With either count 0 the difference is the other count, which
            // counts above 1; between two inked zones every difference counts
            // towards X and those above 6 towards Y.
            const __m128i either = _mm_or_si128(sEmpty, cEmpty);
            const __m128i xOver = _mm_and_si128(either, one);
            const __m128i yOver = _mm_or_si128(_mm_and_si128(either, one), _mm_andnot_si128(either, six));
            lossX = _mm_add_epi8(lossX, _mm_and_si128(d, _mm_cmpgt_epi8(d, xOver)));
            const __m128i y = _mm_and_si128(d, _mm_cmpgt_epi8(d, yOver));
            lossY = _mm_add_epi8(lossY,
                                 _mm_or_si128(_mm_and_si128(sEmpty, fifteen), _mm_andnot_si128(sEmpty, y)));
            lossN = _mm_add_epi8(lossN, _mm_and_si128(sEmpty, fifteen));
        }
        // Most records are far from the window: one look at the bound after
        // rows 0-3 spares them the other half. Y loses at least what N loses
        // in every lane, so the lanes of (Y - N) + X stay within a byte.
        if (half == 0 && SumBytes(_mm_add_epi8(_mm_sub_epi8(lossY, lossN), lossX)) >= kReject8x8) return 0;
    }
    const int lostX = SumBytes(lossX), lostY = SumBytes(lossY), lostN = SumBytes(lossN);
    // (N - Y) + (960 - X) only grows zone row by zone row, so a record that
    // reaches the limit after its last row is the one a row-by-row check
    // rejects.
    if ((lostY - lostN) + lostX >= kReject8x8) return 0;
    const int x = kFull8x8 - lostX, y = kFull8x8 - lostY, n = kFull8x8 - lostN;
    if (n == 0) return 0;
    int weight = 100 - record[kSampleLeftList] / 16;
    return (y * weight / n + x * weight / kFull8x8) / 2 + kBonus8x8;
}
#else
static int ScoreSample8x8(const uint8_t* candidate, const uint8_t* record) {
    int x = kFull8x8, y = kFull8x8, n = kFull8x8;
    const uint8_t* cand = candidate + kCandidateLead;
    const uint8_t* zones = record + kSampleHeaderBytes;
    for (int r = 0; r < 8; r++) {
        uint32_t cw = RowWord(cand + 4 * r), sw = RowWord(zones + 4 * r);
        for (int col = 0; col < 8; col++) {
            int s = int(sw >> (4 * col)) & 15, c = int(cw >> (4 * col)) & 15;
            if (s == 0) {
                n -= 15;
                y -= 15;
                if (c > 1) x -= c;
            } else if (c == 0) {
                if (s > 1) {
                    x -= s;
                    y -= s;
                }
            } else {
                int d = std::abs(s - c);
                x -= d;
                if (d > 6) y -= d;
            }
        }
        if ((n - y) + (kFull8x8 - x) >= kReject8x8) return 0;
    }
    if (n == 0) return 0;
    int weight = 100 - record[kSampleLeftList] / 16;
    return (y * weight / n + x * weight / kFull8x8) / 2 + kBonus8x8;
}
#endif

int BestSampleScore8x8(const uint8_t* candidate, const uint8_t* first, int recordsLeft, int stopScore) {
    const int recordBytes = SampleRecordBytes(kGrid8x8);
    bool undistortedOnly = first[kSampleFlags] & kSampleFlagNoDistortion;
    int best = 0;
    for (int i = 0; i < recordsLeft && i < kMaxCompared; i++) {
        int score = ScoreSample8x8(candidate, first + i * recordBytes);
        if (score > best) best = score;
        if (score >= stopScore || undistortedOnly) break;
    }
    return best;
}

// Lane 16 q + j of the prepared forms is nibble q % 2 of packed byte
// 16 (q / 2) + j: the order ScoreSample8x8 compares zones in, so the bound
// after lanes 0-31 is its bound after rows 0-3.
static uint8_t LaneCount8x8(const uint8_t* packed, int lane) {
    const int q = lane / 16, j = lane % 16;
    return uint8_t((packed[16 * (q / 2) + j] >> (4 * (q % 2))) & 15);
}

// A zone with either count 0 loses a difference above 1 from X, the others
// every difference: X's threshold is the larger of the sides' xOver. Y loses
// nothing where the sample is empty (N and Y lose 15 there, counted in
// `full`), a difference above 1 where only the candidate is, and above 6
// where both have ink: the smaller of the sides' yOver.
void PrepareCandidate8x8(const uint8_t* candidate, Candidate8x8* out) {
#if defined(__SSE2__)
    // Every new window of the key scans comes here once per class.
    const __m128i nibble = _mm_set1_epi8(15), one = _mm_set1_epi8(1), all = _mm_set1_epi8(-1);
    for (int half = 0; half < 2; half++) {
        const __m128i packed =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(candidate + kCandidateLead + 16 * half));
        for (int shift = 0; shift < 2; shift++) {
            const int lane = 32 * half + 16 * shift;
            const __m128i c = _mm_and_si128(shift ? _mm_srli_epi16(packed, 4) : packed, nibble);
            const __m128i empty = _mm_cmpeq_epi8(c, _mm_setzero_si128());
            const __m128i xOver = _mm_and_si128(empty, one);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out->counts + lane), c);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out->xOver + lane), xOver);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out->yOver + lane),
                             _mm_or_si128(xOver, _mm_andnot_si128(empty, all)));
        }
    }
#else
    for (int lane = 0; lane < 64; lane++) {
        const uint8_t c = LaneCount8x8(candidate + kCandidateLead, lane);
        out->counts[lane] = c;
        out->xOver[lane] = c == 0 ? 1 : 0;
        out->yOver[lane] = c == 0 ? 1 : 255;
    }
#endif
}

void PrepareSampleGroup8x8(const uint8_t* first, int recordsLeft, SampleGroup8x8* out) {
    static_assert(sizeof out->records / sizeof out->records[0] == kMaxCompared);
    const int recordBytes = SampleRecordBytes(kGrid8x8);
    const bool undistortedOnly = first[kSampleFlags] & kSampleFlagNoDistortion;
    out->count = std::max(0, std::min(undistortedOnly ? 1 : kMaxCompared, recordsLeft));
    for (int i = 0; i < out->count; i++) {
        const uint8_t* record = first + i * recordBytes;
        SampleGroup8x8::Record& r = out->records[i];
        r.full = kFull8x8;
        for (int lane = 0; lane < 64; lane++) {
            const uint8_t s = LaneCount8x8(record + kSampleHeaderBytes, lane);
            r.counts[lane] = s;
            r.xOver[lane] = s == 0 ? 1 : 0;
            r.yOver[lane] = s == 0 ? 127 : 6;
            if (s == 0) r.full -= 15;
        }
        r.weight = 100 - record[kSampleLeftList] / 16;
    }
}

#if defined(__SSE2__)
static int ScorePrepared8x8(const Candidate8x8& c, const SampleGroup8x8::Record& r) {
    auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    __m128i lossX = _mm_setzero_si128(), lossY = _mm_setzero_si128();  // at most 4 x 15 a byte
    for (int lane = 0; lane < 64; lane += 16) {
        const __m128i cc = load(c.counts + lane), sc = load(r.counts + lane);
        const __m128i d = _mm_sub_epi8(_mm_max_epu8(sc, cc), _mm_min_epu8(sc, cc));
        const __m128i xOver = _mm_or_si128(load(c.xOver + lane), load(r.xOver + lane));
        const __m128i yOver = _mm_min_epu8(load(c.yOver + lane), load(r.yOver + lane));
        lossX = _mm_add_epi8(lossX, _mm_and_si128(d, _mm_cmpgt_epi8(d, xOver)));
        lossY = _mm_add_epi8(lossY, _mm_and_si128(d, _mm_cmpgt_epi8(d, yOver)));
        if (lane == 16 && SumBytes(_mm_add_epi8(lossX, lossY)) >= kReject8x8) return 0;
    }
    const int lostX = SumBytes(lossX), lostY = SumBytes(lossY);
#else
static int ScorePrepared8x8(const Candidate8x8& c, const SampleGroup8x8::Record& r) {
    int lostX = 0, lostY = 0;
    for (int lane = 0; lane < 64; lane++) {
        const int d = std::abs(int(r.counts[lane]) - int(c.counts[lane]));
        if (d > std::max(c.xOver[lane], r.xOver[lane])) lostX += d;
        if (d > std::min(c.yOver[lane], r.yOver[lane])) lostY += d;
        if (lane == 31 && lostX + lostY >= kReject8x8) return 0;
    }
#endif
    if (lostX + lostY >= kReject8x8 || r.full == 0) return 0;
    const int x = kFull8x8 - lostX, y = r.full - lostY;
    return (y * r.weight / r.full + x * r.weight / kFull8x8) / 2 + kBonus8x8;
}

int BestSampleScore8x8(const Candidate8x8& candidate, const SampleGroup8x8& group, int stopScore) {
    int best = 0;
    for (int i = 0; i < group.count; i++) {
        const int score = ScorePrepared8x8(candidate, group.records[i]);
        if (score > best) best = score;
        if (score >= stopScore) break;
    }
    return best;
}

// 8 x 16: only zone rows 1-6 and 9-14 count. P counts all differences, Q
// those where the sample has ink, N and F the best Q and P possible.
const int kFull8x16 = 96 * 15;
const int kReject8x16 = 288;
const int kTryFurther8x16 = 70;  // a first record below this is not the class
const int kGood8x16 = 96;        // good enough to stop

static constexpr bool ComparedRow8x16(int r) { return (r >= 1 && r <= 6) || (r >= 9 && r <= 14); }

// What one zone takes off P, Q and N, by the sample's count s and the
// candidate's c (index 16 s + c), packed a byte each (P lowest): a row's eight
// zones sum to at most 120 a byte, so a row is summed in one word.
constexpr uint32_t ZoneLoss8x16(int s, int c) {
    int p = 0, q = 0, n = 0;
    if (s == 0) {
        n = q = 15;
        if (c > 2) p = c;
    } else if (c == 0) {
        if (s > 2) p = s;
        if (s > 4) q = s;
    } else {
        int d = s > c ? s - c : c - s;
        if (d > 6) p = d;
        if (d > 8) q = d;
    }
    return uint32_t(p) | uint32_t(q) << 8 | uint32_t(n) << 16;
}
constexpr std::array<uint32_t, 256> kZoneLoss8x16 = [] {
    std::array<uint32_t, 256> t{};
    for (int i = 0; i < 256; i++) t[size_t(i)] = ZoneLoss8x16(i >> 4, i & 15);
    return t;
}();

#if defined(__SSE2__)
// The big-symbol scan compares millions of windows a page, so the zones are
// compared sixteen at a time, two rows of eight, a count a byte: the same
// losses as kZoneLoss8x16, worked out lane by lane and kept lane by lane
// until the end; only the bound is summed across the lanes after each pair
// of rows.
struct ZoneLossLanes {
    __m128i p, q, n;
};

// Two row words (8 bytes) as 16 counts, column 0 of the first row first.
static __m128i ZoneCounts(const uint8_t* rows) {
    const __m128i packed = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows));
    const __m128i nibble = _mm_set1_epi8(15);
    return _mm_unpacklo_epi8(_mm_and_si128(packed, nibble), _mm_and_si128(_mm_srli_epi16(packed, 4), nibble));
}

// The losses of two rows of sample counts s and candidate counts c;
// `active` holds 0xFF in the lanes of compared columns.
static ZoneLossLanes TwoRowLosses(__m128i s, __m128i c, __m128i active) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i sEmpty = _mm_cmpeq_epi8(s, zero), cEmpty = _mm_cmpeq_epi8(c, zero);
    const __m128i d = _mm_sub_epi8(_mm_max_epu8(s, c), _mm_min_epu8(s, c));
    auto select = [](__m128i where, __m128i a, __m128i b) {
        return _mm_or_si128(_mm_and_si128(where, a), _mm_andnot_si128(where, b));
    };
    // With either count 0 the difference is the other count.
    const __m128i pOver = select(_mm_or_si128(sEmpty, cEmpty), _mm_set1_epi8(2), _mm_set1_epi8(6));
    const __m128i qOver = select(cEmpty, _mm_set1_epi8(4), _mm_set1_epi8(8));
    const __m128i fifteen = _mm_set1_epi8(15);
    const __m128i p = _mm_and_si128(d, _mm_cmpgt_epi8(d, pOver));
    const __m128i q = select(sEmpty, fifteen, _mm_and_si128(d, _mm_cmpgt_epi8(d, qOver)));
    const __m128i n = _mm_and_si128(sEmpty, fifteen);
    return {_mm_and_si128(p, active), _mm_and_si128(q, active), _mm_and_si128(n, active)};
}

// The lanes of the compared columns (0xFF) of two rows, by the record's
// column mask (its list byte's low four bits): the first column is left out
// with bit 3, the last (mask % 8) columns with bits 0-2.
constexpr std::array<std::array<uint8_t, 16>, 16> kActiveLanes = [] {
    std::array<std::array<uint8_t, 16>, 16> t{};
    for (int mask = 0; mask < 16; mask++)
        for (int lane = 0; lane < 16; lane++) {
            const int column = lane % 8;
            t[size_t(mask)][size_t(lane)] = column >= (mask & 8 ? 1 : 0) && column < 8 - mask % 8 ? 0xFF : 0;
        }
    return t;
}();

// The zone row pairs compared, by their first row.
static const int kComparedPairs8x16[6] = {1, 3, 5, 9, 11, 13};

// `candidatePair(k)` gives the candidate's counts of pair k of
// kComparedPairs8x16, a count a byte.
template <typename CandidatePair>
static int ScoreSample8x16Lanes(CandidatePair candidatePair, const uint8_t* record) {
    int mask = record[kSampleLeftList];
    int firstColumn = mask & 8 ? 1 : 0;
    int endColumn = 8 - mask % 8;
    // A masked column takes 15 off all four in every compared row.
    int masked = 15 * (8 - std::max(0, endColumn - firstColumn));
    const __m128i active =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kActiveLanes[size_t(mask & 15)].data()));
    const uint8_t* zones = record + kSampleHeaderBytes;
    // P, Q and N lose the sums below; every zone's loss of N is offset in Q,
    // so (N - Q) + (F - P) only grows row by row and a record is rejected as
    // soon as it reaches the limit, whichever rows are summed at a time. A
    // lane loses at most 15 from each of P, Q and N a pair of rows, and Q
    // loses at least what N loses: over the six pairs every lane of P, of Q,
    // of N and of (Q - N) + P stays within a byte.
    // The bound is looked at from the second pair on: on a dense page few
    // records reach it after one pair (about one in twenty of those rejected)
    // and most after two or three, and a look that rejects nothing costs as
    // much as a pair of rows. Which pairs it is looked at after changes no
    // score, as long as the last is one of them.
    const __m128i zero = _mm_setzero_si128();
    __m128i lossP = zero, lossQ = zero, lossN = zero;
    for (int k = 0; k < 6; k++) {
        const ZoneLossLanes loss =
            TwoRowLosses(ZoneCounts(zones + 4 * kComparedPairs8x16[k]), candidatePair(k), active);
        lossP = _mm_add_epi8(lossP, loss.p);
        lossQ = _mm_add_epi8(lossQ, loss.q);
        lossN = _mm_add_epi8(lossN, loss.n);
        if (k != 0 && SumBytes(_mm_add_epi8(_mm_sub_epi8(lossQ, lossN), lossP)) >= kReject8x16) return 0;
    }
    const int lostP = SumBytes(lossP), lostQ = SumBytes(lossQ), lostN = SumBytes(lossN), rows = 12;
    const int p = kFull8x16 - lostP - rows * masked, q = kFull8x16 - lostQ - rows * masked;
    const int n = kFull8x16 - lostN - rows * masked, f = kFull8x16 - rows * masked;
    // F is 0 only when every column is masked, and then so is N.
    if (n == 0 || f == 0) return 0;
    int weight = 100 - mask / 16;
    return (q * weight / n + p * weight / f) / 2;
}

int ScoreSample8x16(const uint8_t* candidate, const uint8_t* record) {
    const uint8_t* cand = candidate + kCandidateLead;
    return ScoreSample8x16Lanes([&](int k) { return ZoneCounts(cand + 4 * kComparedPairs8x16[k]); }, record);
}

void PrepareCandidate8x16(const uint8_t* candidate, Candidate8x16* out) {
    out->packed = candidate;
    for (int k = 0; k < 6; k++)
        _mm_store_si128(reinterpret_cast<__m128i*>(out->counts[k]),
                        ZoneCounts(candidate + kCandidateLead + 4 * kComparedPairs8x16[k]));
}

int ScoreSample8x16(const Candidate8x16& candidate, const uint8_t* record) {
    return ScoreSample8x16Lanes(
        [&](int k) { return _mm_load_si128(reinterpret_cast<const __m128i*>(candidate.counts[k])); }, record);
}
#else
void PrepareCandidate8x16(const uint8_t* candidate, Candidate8x16* out) { out->packed = candidate; }

int ScoreSample8x16(const Candidate8x16& candidate, const uint8_t* record) {
    return ScoreSample8x16(candidate.packed, record);
}

int ScoreSample8x16(const uint8_t* candidate, const uint8_t* record) {
    int p = kFull8x16, q = kFull8x16, n = kFull8x16, f = kFull8x16;
    int mask = record[kSampleLeftList];
    int firstColumn = mask & 8 ? 1 : 0;
    int endColumn = 8 - mask % 8;
    // A masked column takes 15 off all four in every compared row.
    int masked = 15 * (8 - std::max(0, endColumn - firstColumn));
    const uint8_t* cand = candidate + kCandidateLead;
    const uint8_t* zones = record + kSampleHeaderBytes;
    for (int r = 0; r < 16; r++) {
        if (!ComparedRow8x16(r)) continue;
        uint32_t cw = RowWord(cand + 4 * r), sw = RowWord(zones + 4 * r);
        uint32_t loss = 0;
        for (int col = firstColumn; col < endColumn; col++)
            loss += kZoneLoss8x16[((sw >> (4 * col)) & 15) << 4 | ((cw >> (4 * col)) & 15)];
        p -= int(loss & 255) + masked;
        q -= int(loss >> 8 & 255) + masked;
        n -= int(loss >> 16 & 255) + masked;
        f -= masked;
        if ((n - q) + (f - p) >= kReject8x16) return 0;
    }
    // F is 0 only when every column is masked, and then so is N.
    if (n == 0 || f == 0) return 0;
    int weight = 100 - mask / 16;
    return (q * weight / n + p * weight / f) / 2;
}
#endif

template <typename Candidate>
static int BestSampleScore8x16Of(const Candidate& candidate, const uint8_t* first, int recordsLeft) {
    if (recordsLeft <= 0) return 0;
    const int recordBytes = SampleRecordBytes(kGrid8x16);
    int firstScore = ScoreSample8x16(candidate, first);
    int best = firstScore, last = firstScore;
    if (firstScore < kTryFurther8x16 || (first[kSampleFlags] & kSampleFlagNoDistortion)) return best;
    for (int i = 1; i < recordsLeft && i < kMaxCompared && last < kGood8x16; i++) {
        last = ScoreSample8x16(candidate, first + i * recordBytes);
        if (last > best) best = last;
    }
    return best;
}

int BestSampleScore8x16(const uint8_t* candidate, const uint8_t* first, int recordsLeft) {
    return BestSampleScore8x16Of(candidate, first, recordsLeft);
}

int BestSampleScore8x16(const Candidate8x16& candidate, const uint8_t* first, int recordsLeft) {
    return BestSampleScore8x16Of(candidate, first, recordsLeft);
}

static int MaxColumnCount(const InkImage& image, int32_t left, int32_t top, int32_t columns, int32_t rows,
                          bool ink, int16_t* offset) {
    *offset = 0;
    if (rows <= 0) return 0;
    int best = 0;
    for (int32_t x = left > 0 ? left : 0; x < left + columns && x < image.width; x++) {
        int count = 0;
        for (int32_t y = top > 0 ? top : 0; y < top + rows && y < image.height; y++)
            if (image.Ink(x, y) == ink) count++;
        if (count > best) {
            best = count;
            *offset = int16_t(x - left);
        }
    }
    return 100 * best / rows;
}

int MaxColumnInk(const InkImage& image, int32_t left, int32_t top, int32_t columns, int32_t rows,
                 int16_t* offset) {
    return MaxColumnCount(image, left, top, columns, rows, true, offset);
}

int MaxColumnPaper(const InkImage& image, int32_t left, int32_t top, int32_t columns, int32_t rows,
                   int16_t* offset) {
    return MaxColumnCount(image, left, top, columns, rows, false, offset);
}

static bool ColumnHasInk(const InkImage& image, int32_t x, int32_t top, int32_t bottom) {
    for (int32_t y = top; y <= bottom; y++)
        if (image.Ink(x, y)) return true;
    return false;
}

static bool RowHasInk(const InkImage& image, int32_t y, int32_t left, int32_t right) {
    for (int32_t x = left; x <= right; x++)
        if (image.Ink(x, y)) return true;
    return false;
}

static void Clip(int32_t* v, int32_t limit) {
    if (*v < 0) *v = 0;
    if (*v >= limit) *v = limit - 1;
}

void ShrinkBoxToInk(const InkImage& image, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
    if (image.width <= 0 || image.height <= 0) return;
    Clip(left, image.width);
    Clip(right, image.width);
    Clip(top, image.height);
    Clip(bottom, image.height);
    while (*left < *right && !ColumnHasInk(image, *left, *top, *bottom)) ++*left;
    while (*right > *left && !ColumnHasInk(image, *right, *top, *bottom)) --*right;
    while (*top < *bottom && !RowHasInk(image, *top, *left, *right)) ++*top;
    while (*bottom > *top && !RowHasInk(image, *bottom, *left, *right)) --*bottom;
}
