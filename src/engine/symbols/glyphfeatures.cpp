// glyphfeatures.cpp: the feature tables, the direction features and the
// prototype distance. The tables are built once and kept for the program's
// life, like the maths tables: they hold no engine memory and need no release.
#include "engine/symbols/glyphfeatures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/core/fatal.h"
#include "engine/core/filters.h"

namespace engine {

static const int32_t kDirectionSide = 226;  // shares for edge strengths 0 .. 225
// The shares depend only on the larger and the smaller of the two strengths,
// so the table keeps the triangle larger >= smaller, row by row of the larger:
// half the size of the square, with the weak edges that most glyphs have
// packed together at its start where they stay in cache.
static const int32_t kDirectionEntries = kDirectionSide * (kDirectionSide + 1) / 2;
static const int32_t kPenaltySide = 256;
static const int32_t kCompressionEntries = 4096;
static const double kQuarterTurn = 0.785398164;
static const double kLongestEdge = 318.19815;  // 225 x sqrt(2)
static const double kPenaltySpread = 12100;    // the penalty's tail: beyond it a difference costs no more
static const double kPenaltyFloorSquared = 9;
static const double kPenaltyScale = 8;
static const double kPenaltyCeiling = 255.4;

static const int32_t kMargin = 3;  // empty cells around the resampled glyph
static const int32_t kCells = 26;  // cells the glyph is spread over
static const int32_t kFixedShift = 22;
static const int32_t kSmoothRows = 30;
static const int32_t kSmoothStride = kGlyphGridSize + 4;
static const int32_t kZones = 8;
static const int32_t kZoneRowBounds[kZones + 1] = {0, 6, 10, 12, 15, 18, 20, 24, 30};
static const int32_t kZoneColumnBounds[kZones + 1] = {0, 7, 10, 15, 15, 15, 20, 23, 30};
static const int32_t kLargestFeatureValue = 4095;
static const int32_t kLargestCoarseValue = 8159;
static const int32_t kCoarseDivisor = 32;

enum Direction { kUp, kDown, kLeft, kRight, kUpLeft, kDownRight, kUpRight, kDownLeft, kDirections };

struct DirectionShares {
    uint8_t axis, diagonal;
};

struct FeatureTables {
    DirectionShares direction[kDirectionEntries];
    uint8_t penalty[kPenaltySide][kPenaltySide];
    uint8_t compression[kCompressionEntries];
    bool built;
};
static FeatureTables gTables;

// Working grids of one glyph.
struct FeatureWork {
    GlyphGrid cells;
    // The smoothed grid with a row of no ink above and below it (rows 0 and
    // kSmoothRows + 1): the outer zones reach one row past it at either end.
    // Each row runs on two columns of no ink: the edges are worked out for
    // whole vectors of columns, two columns apart.
    int32_t smooth[kSmoothRows + 2][kSmoothStride];
    int32_t zones[kZones][kZones][kDirections];
};
static FeatureWork gWork;

// ---------------------------------------------------------------- tables

static inline int32_t DirectionIndex(int32_t larger, int32_t smaller) {
    return larger * (larger + 1) / 2 + smaller;
}

static void BuildDirectionTable() {
    for (int32_t i = 0; i < kDirectionSide; i++) {
        for (int32_t j = 0; j <= i; j++) {
            uint8_t axis = 0, diagonal = 0;
            if (i > 0 || j > 0) {
                double a = std::atan2(double(j), double(i)) / kQuarterTurn;
                double h = std::sqrt(double(i) * i + double(j) * j) / kLongestEdge;
                axis = uint8_t((1 - a) * h * 255);
                diagonal = uint8_t(a * h * 255);
            }
            gTables.direction[DirectionIndex(i, j)] = {axis, diagonal};
        }
    }
}

static void BuildPenaltyTable() {
    for (int32_t w = 0; w < kPenaltySide; w++) {
        double s = std::sqrt((w / 2.0) * (w / 2.0) + kPenaltyFloorSquared);
        double s2 = s * s, s4 = s2 * s2;
        for (int32_t d = 0; d < kPenaltySide; d++) {
            double d2 = double(d) * d, d4 = d2 * d2;
            double e = d4 > kPenaltySpread * s4 ? std::log(s) + std::sqrt(kPenaltySpread) / 4
                                                : std::log(s) + d2 / (2 * (d4 / (kPenaltySpread * s2) + s2));
            gTables.penalty[w][d] = uint8_t(std::floor(std::min(kPenaltyCeiling, kPenaltyScale * e) + 0.5));
        }
    }
}

static void BuildCompressionTable() {
    for (int32_t v = 0; v < kCompressionEntries; v++) {
        double r = std::sqrt(std::sqrt(double(v))) * std::sqrt(double(v)) * 0.5;
        gTables.compression[v] = uint8_t(std::min<long long>(255, std::llround(r)));
    }
}

void InitFeatureTables() {
    BuildDirectionTable();
    BuildPenaltyTable();
    BuildCompressionTable();
    gTables.built = true;
}

bool FeatureTablesBuilt() { return gTables.built; }

uint8_t FeatureDirectionShare(int32_t i, int32_t j, int32_t which) {
    if (i < 0 || j < 0 || i >= kDirectionSide || j >= kDirectionSide || which < 0 || which > 1)
        RaiseEngineFatal("a direction share outside the table");
    const DirectionShares& s = gTables.direction[DirectionIndex(std::max(i, j), std::min(i, j))];
    return which == 0 ? s.axis : s.diagonal;
}

uint8_t FeaturePenalty(int32_t weightCode, int32_t difference) {
    if (weightCode < 0 || difference < 0 || weightCode >= kPenaltySide || difference >= kPenaltySide)
        RaiseEngineFatal("a penalty outside the table");
    return gTables.penalty[weightCode][difference];
}

uint8_t FeatureCompression(int32_t value) {
    if (value < 0 || value >= kCompressionEntries) RaiseEngineFatal("a compression outside the table");
    return gTables.compression[value];
}

// ---------------------------------------------------------------- resampling

// The three sample positions of each cell along one side of the glyph (-1
// where a sample falls outside it), and how many cells the side fills before
// the first whose first sample lies past the glyph's end.
static int32_t SamplePositions(int32_t length, int32_t samples[kCells][3]) {
    const int64_t L = int64_t(length) << kFixedShift;
    const int64_t step = L / kCells, third = L / (3 * kCells), half = L / (2 * kCells);
    for (int32_t i = 0; i < kCells; i++) {
        const int64_t centre = half + i * step;
        if (((centre - third) >> kFixedShift) >= length) return i;
        for (int64_t d = -1; d <= 1; d++) {
            const int64_t at = (centre + d * third) >> kFixedShift;
            samples[i][d + 1] = at < 0 || at >= length ? -1 : int32_t(at);
        }
    }
    return kCells;
}

static const int32_t kPaddedCells = 28;  // kCells rounded up to whole vectors of four
static_assert(kPaddedCells >= kCells && kPaddedCells % 4 == 0);

static inline void AddCellSums(int32_t* sums, const int32_t* add) {
#if defined(__SSE2__)
    for (int32_t j = 0; j < kPaddedCells; j += 4) {
        __m128i* at = reinterpret_cast<__m128i*>(sums + j);
        _mm_store_si128(
            at, _mm_add_epi32(_mm_load_si128(at), _mm_load_si128(reinterpret_cast<const __m128i*>(add + j))));
    }
#else
    for (int32_t j = 0; j < kPaddedCells; j++) sums[j] += add[j];
#endif
}

// The low bytes of the first `count` sums.
static inline void StoreCellRow(uint8_t* cells, const int32_t* sums, int32_t count) {
#if defined(__SSE2__)
    alignas(16) uint8_t bytes[kPaddedCells + 4];
    const __m128i low = _mm_set1_epi32(0xFF);
    for (int32_t j = 0; j < kPaddedCells; j += 8) {
        const __m128i a = _mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(sums + j)), low);
        const __m128i b =
            j + 4 < kPaddedCells
                ? _mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(sums + j + 4)), low)
                : _mm_setzero_si128();
        const __m128i words = _mm_packs_epi32(a, b);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + j), _mm_packus_epi16(words, words));
    }
    std::memcpy(cells, bytes, size_t(count));
#else
    for (int32_t j = 0; j < count; j++) cells[j] = uint8_t(sums[j]);
#endif
}

// Each of the 26 x 26 inner cells sums the glyph at three by three sample
// points spread over the cell's share of the glyph. Sample positions rise
// along a side, so only the last cells can have a sample past the glyph's
// end: the cells before them add their three columns unchecked. A glyph
// under 78 rows high has rows sampled more than once, one after another:
// a row's column sums are kept until the next row is sampled.
static void ResampleGlyph(const uint8_t* glyph, int32_t width, int32_t height) {
    std::memset(gWork.cells, 0, sizeof(gWork.cells));
    int32_t rows[kCells][3], columns[kCells][3];
    const int32_t rowCells = SamplePositions(height, rows);
    const int32_t columnCells = SamplePositions(width, columns);
    int32_t wholeColumns = 0;
    while (wholeColumns < columnCells && columns[wholeColumns][2] >= 0) wholeColumns++;
    // Cells past columnCells stay 0 in both: the sums run over whole vectors.
    alignas(16) int32_t rowSums[kPaddedCells] = {};
    int32_t summedRow = -1;
    for (int32_t i = 0; i < rowCells; i++) {
        alignas(16) int32_t sums[kPaddedCells] = {};
        for (int32_t dy = 0; dy < 3; dy++) {
            if (rows[i][dy] < 0) continue;
            if (rows[i][dy] != summedRow) {
                summedRow = rows[i][dy];
                const uint8_t* row = glyph + int64_t(summedRow) * width;
                for (int32_t j = 0; j < wholeColumns; j++)
                    rowSums[j] = row[columns[j][0]] + row[columns[j][1]] + row[columns[j][2]];
                for (int32_t j = wholeColumns; j < columnCells; j++) {
                    rowSums[j] = 0;
                    for (int32_t dx = 0; dx < 3; dx++)
                        if (columns[j][dx] >= 0) rowSums[j] += row[columns[j][dx]];
                }
            }
            AddCellSums(sums, rowSums);
        }
        StoreCellRow(gWork.cells[kMargin + i] + kMargin, sums, columnCells);
    }
}

static void SmoothCells() {
    SmoothGrid544B(gWork.smooth[1], gWork.cells);
    for (int32_t row = 2; row < kSmoothRows; row++) SmoothGrid544C(gWork.smooth[row], gWork.cells, row);
    SmoothGrid544A(gWork.smooth[kSmoothRows], gWork.cells);
}

// ---------------------------------------------------------------- directions

// The direction an edge's axis share goes to and the one its diagonal share
// goes to, by (t < 0) x 4 + (u < 0) x 2 + (vertical): t > 0 more ink above,
// u > 0 more ink to the left, vertical when |t| outweighs |u|.
static const uint8_t kAxisDirection[8] = {kLeft, kUp, kRight, kUp, kLeft, kDown, kRight, kDown};
static const uint8_t kDiagonalDirection[8] = {kUpLeft,   kUpLeft,   kUpRight,   kUpRight,
                                              kDownLeft, kDownLeft, kDownRight, kDownRight};

// Each cell's edge, from the smoothed values two rows and two columns apart:
// the direction table's index of its two strengths (0 for a cell without an
// edge, whose shares are 0) and the side its shares go to, as in
// kAxisDirection. t > 0 more ink above, u > 0 more ink to the left; the
// strengths are |t| and |u| / 16, capped at the table's side, and the edge
// is vertical when T >= U. Entry k holds column k + 2.
struct RowEdges {
    alignas(16) uint16_t index[kGlyphGridSize];
    alignas(16) uint16_t side[kGlyphGridSize];
};

#if defined(__SSE2__)
// |x| / 16, at most kDirectionSide - 1, four lanes.
static inline __m128i CappedStrength(__m128i x) {
    const __m128i sign = _mm_srai_epi32(x, 31);
    const __m128i magnitude = _mm_srli_epi32(_mm_sub_epi32(_mm_xor_si128(x, sign), sign), 4);
    const __m128i cap = _mm_set1_epi32(kDirectionSide - 1);
    const __m128i over = _mm_cmpgt_epi32(magnitude, cap);
    return _mm_or_si128(_mm_and_si128(over, cap), _mm_andnot_si128(over, magnitude));
}

// Strengths fit 8 bits and the index 15, so from the strengths on the
// columns go eight to a vector.
static void WorkOutRowEdges(const int32_t* above, const int32_t* at, RowEdges* edges) {
    const __m128i one = _mm_set1_epi16(1);
    for (int32_t k = 0; k < kGlyphGridSize; k += 8) {
        __m128i strengthT[2], strengthU[2], signs[2];
        for (int32_t h = 0; h < 2; h++) {
            const int32_t c = k + 4 * h;
            const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + c));
            const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + c + 2));
            const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + c));
            const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + c + 2));
            const __m128i t = _mm_sub_epi32(_mm_add_epi32(a0, a2), _mm_add_epi32(b2, b0));
            const __m128i u = _mm_sub_epi32(_mm_add_epi32(a0, b0), _mm_add_epi32(b2, a2));
            strengthT[h] = CappedStrength(t);
            strengthU[h] = CappedStrength(u);
            signs[h] = _mm_or_si128(_mm_slli_epi32(_mm_srli_epi32(t, 31), 2),
                                    _mm_slli_epi32(_mm_srli_epi32(u, 31), 1));
        }
        const __m128i T = _mm_packs_epi32(strengthT[0], strengthT[1]);
        const __m128i U = _mm_packs_epi32(strengthU[0], strengthU[1]);
        const __m128i larger = _mm_max_epi16(T, U), smaller = _mm_min_epi16(T, U);
        const __m128i index =
            _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(larger, _mm_add_epi16(larger, one)), 1), smaller);
        // vertical (T >= U) is 1 + (U > T ? -1 : 0)
        const __m128i side =
            _mm_add_epi16(_mm_packs_epi32(signs[0], signs[1]), _mm_add_epi16(one, _mm_cmpgt_epi16(U, T)));
        _mm_store_si128(reinterpret_cast<__m128i*>(edges->index + k), index);
        _mm_store_si128(reinterpret_cast<__m128i*>(edges->side + k), side);
    }
}
#else
static void WorkOutRowEdges(const int32_t* above, const int32_t* at, RowEdges* edges) {
    for (int32_t k = 0; k < kGlyphGridSize; k++) {
        const int32_t t = above[k] + above[k + 2] - at[k + 2] - at[k];
        const int32_t u = above[k] + at[k] - at[k + 2] - above[k + 2];
        const int32_t T = std::min(std::abs(t) >> 4, kDirectionSide - 1);
        const int32_t U = std::min(std::abs(u) >> 4, kDirectionSide - 1);
        edges->index[k] = uint16_t(DirectionIndex(std::max(T, U), std::min(T, U)));
        edges->side[k] = uint16_t((t < 0) * 4 + (u < 0) * 2 + (T >= U));
    }
}
#endif

// The edge at every cell of rows 1 .. kSmoothRows and columns 2 .. 31,
// summed into the zone the cell lies in. Every cell lies in one zone, and
// the sums are integers: the order the cells are visited in changes nothing.
// A row's edges are worked out for all its cells first, on whole vectors;
// only the table lookups and the sums go cell by cell.
static void SumZones() {
    std::memset(gWork.zones, 0, sizeof(gWork.zones));
    int32_t zoneOfColumn[kGlyphGridSize] = {};
    for (int32_t z = 0; z < kZones; z++)
        for (int32_t c = kZoneColumnBounds[z] + 2; c <= kZoneColumnBounds[z + 1] + 1; c++)
            zoneOfColumn[c] = z;
    RowEdges edges;
    for (int32_t a = 0; a < kZones; a++)
        for (int32_t r = kZoneRowBounds[a] + 1; r <= kZoneRowBounds[a + 1]; r++) {
            WorkOutRowEdges(gWork.smooth[r - 1], gWork.smooth[r + 1], &edges);  // smoothed rows r - 2 and r
            int32_t(*zones)[kDirections] = gWork.zones[a];
            for (int32_t c = 2; c < kGlyphGridSize; c++) {
                const uint16_t index = edges.index[c - 2];
                if (index == 0) continue;
                const DirectionShares shares = gTables.direction[index];
                const int32_t side = edges.side[c - 2];
                int32_t* sums = zones[zoneOfColumn[c]];
                sums[kAxisDirection[side]] += shares.axis;
                sums[kDiagonalDirection[side]] += shares.diagonal;
            }
        }
}

// ---------------------------------------------------------------- groupings

struct ZoneRect {
    int32_t row0, row1, col0, col1;  // inclusive
};
static const ZoneRect kG15[] = {
    {0, 0, 0, 1},
    {0, 0, 2, 5},
    {0, 0, 6, 7},
    {1, 2, 0, 1},
    {1, 2, 2, 5},
    {1, 2, 6, 7},
    {3, 4, 0, 1},
    {3, 4, 2, 5},
    {3, 4, 6, 7},
    {5, 6, 0, 1},
    {5, 6, 2, 5},
    {5, 6, 6, 7},
    {7, 7, 0, 1},
    {7, 7, 2, 5},
    {7, 7, 6, 7},
};
static const ZoneRect kG12[] = {
    {0, 1, 0, 0},
    {0, 1, 1, 2},
    {0, 1, 5, 6},
    {0, 1, 7, 7},
    {2, 5, 0, 0},
    {2, 5, 1, 2},
    {2, 5, 5, 6},
    {2, 5, 7, 7},
    {6, 7, 0, 0},
    {6, 7, 1, 2},
    {6, 7, 5, 6},
    {6, 7, 7, 7},
};
static const ZoneRect kG9[] = {
    {0, 1, 0, 1},
    {0, 1, 2, 5},
    {0, 1, 6, 7},
    {2, 5, 0, 1},
    {2, 5, 2, 5},
    {2, 5, 6, 7},
    {6, 7, 0, 1},
    {6, 7, 2, 5},
    {6, 7, 6, 7},
};
static const ZoneRect kR6[] = {
    {0, 1, 0, 3},
    {0, 1, 4, 7},
    {2, 5, 0, 3},
    {2, 5, 4, 7},
    {6, 7, 0, 3},
    {6, 7, 4, 7},
};
static const ZoneRect kC6[] = {
    {0, 3, 0, 1},
    {0, 3, 2, 5},
    {0, 3, 6, 7},
    {4, 7, 0, 1},
    {4, 7, 2, 5},
    {4, 7, 6, 7},
};
static const ZoneRect kQ4[] = {
    {0, 3, 0, 3},
    {0, 3, 4, 7},
    {4, 7, 0, 3},
    {4, 7, 4, 7},
};

struct ValueGroup {
    Direction direction;
    const ZoneRect* rects;
    int32_t count;
};
#define GROUP(d, g) \
    { d, g, int32_t(sizeof(g) / sizeof(g[0])) }
// The order of the value list: the first 40 values make the coarse vector, the
// other 90 the features.
static const ValueGroup kValueGroups[] = {
    GROUP(kUp, kR6),     GROUP(kDown, kR6),      GROUP(kLeft, kC6),    GROUP(kRight, kC6),
    GROUP(kUpLeft, kQ4), GROUP(kDownRight, kQ4), GROUP(kUpRight, kQ4), GROUP(kDownLeft, kQ4),
    GROUP(kUp, kG15),    GROUP(kDown, kG15),     GROUP(kLeft, kG12),   GROUP(kRight, kG12),
    GROUP(kUpLeft, kG9), GROUP(kDownRight, kG9), GROUP(kUpRight, kG9), GROUP(kDownLeft, kG9),
};
#undef GROUP
static const int32_t kValueCount = 130;
static const int32_t kCoarseValues = 40;

// Each direction's zone sums added up from the top left corner:
// corner[d][a][z] holds the zones of rows below a and columns below z, so a
// rectangle of zones is four lookups whatever its size. Integer sums: the same
// values as adding the rectangle's zones one by one.
struct ZoneCorners {
    int32_t corner[kDirections][kZones + 1][kZones + 1];
};

static void SumZoneCorners(ZoneCorners* c) {
    for (int32_t d = 0; d < kDirections; d++) {
        for (int32_t z = 0; z <= kZones; z++) c->corner[d][0][z] = 0;
        for (int32_t a = 0; a < kZones; a++) {
            int32_t row = 0;
            c->corner[d][a + 1][0] = 0;
            for (int32_t z = 0; z < kZones; z++) {
                row += gWork.zones[a][z][d];
                c->corner[d][a + 1][z + 1] = c->corner[d][a][z + 1] + row;
            }
        }
    }
}

static int32_t ZoneRectSum(const ZoneCorners& c, Direction d, const ZoneRect& rect) {
    const int32_t(*k)[kZones + 1] = c.corner[d];
    return k[rect.row1 + 1][rect.col1 + 1] - k[rect.row0][rect.col1 + 1] - k[rect.row1 + 1][rect.col0] +
           k[rect.row0][rect.col0];
}

// Values from `first` on; the coarse ones, the larger half of the sums, only
// when asked for (`first` is 0 or kCoarseValues, a group's start).
static void FillValues(int32_t* values, int32_t first) {
    ZoneCorners corners;
    SumZoneCorners(&corners);
    int32_t at = 0;
    for (const ValueGroup& g : kValueGroups) {
        if (at < first) {
            at += g.count;
            continue;
        }
        for (int32_t i = 0; i < g.count; i++) values[at++] = ZoneRectSum(corners, g.direction, g.rects[i]);
    }
    if (at != kValueCount) RaiseEngineFatal("the feature value list is out of step");
}

void ComputeGlyphFeatures(uint8_t* features, uint8_t* coarse, uint8_t* strokes, const uint8_t* glyph,
                          int32_t width, int32_t height) {
    if (width < 0 || height < 0 || width >= kGlyphSizeLimit || height >= kGlyphSizeLimit)
        RaiseEngineFatal("a glyph too large for its features");
    if (!features || (width > 0 && height > 0 && !glyph)) RaiseEngineFatal("glyph features without a buffer");
    if (!gTables.built) RaiseEngineFatal("glyph features before the feature tables");
    ResampleGlyph(glyph, width, height);
    SmoothCells();
    SumZones();
    int32_t values[kValueCount];
    FillValues(values, coarse ? 0 : kCoarseValues);
    for (int32_t i = 0; i < kGlyphFeatureCount; i++) {
        int32_t v = values[kCoarseValues + i];
        features[i] = v > kLargestFeatureValue ? 255 : gTables.compression[v];
    }
    if (!coarse) return;
    for (int32_t i = 0; i < kGlyphCoarseCount; i++)
        coarse[i] = values[i] > kLargestCoarseValue ? 255 : uint8_t(values[i] / kCoarseDivisor);
    if (!strokes) return;
    for (int32_t i = 0; i < kGlyphStrokeCount / 2; i++) strokes[i] = uint8_t((coarse[i + 6] + coarse[i]) / 2);
    for (int32_t i = kGlyphStrokeCount / 2; i < kGlyphStrokeCount; i++)
        strokes[i] = uint8_t((coarse[i + 6] + coarse[i + 12]) / 2);
}

// ---------------------------------------------------------------- distance

// Feature pairs summed between two looks at the bound.
static const int32_t kWordsBetweenBoundChecks = 4;

static uint32_t WordPenalty(const uint8_t* features, uint32_t word) {
    const uint32_t a =
        gTables.penalty[(word >> 8) & 0xFF][std::abs(int32_t(features[0]) - int32_t(word & 0xFF))];
    const uint32_t b =
        gTables.penalty[(word >> 24) & 0xFF][std::abs(int32_t(features[1]) - int32_t((word >> 16) & 0xFF))];
    return a + b;
}

static void CheckDistanceArguments(int32_t count) {
    if (count < 0 || count % 2) RaiseEngineFatal("a prototype distance over an odd feature count");
    if (!gTables.built) RaiseEngineFatal("a prototype distance before the feature tables");
}

uint32_t PrototypeDistance(const uint8_t* features, const uint32_t* prototype, int32_t count) {
    CheckDistanceArguments(count);
    uint32_t total = 0;
    for (int32_t k = 0; k < count / 2; k++) total += WordPenalty(features + 2 * k, prototype[k]);
    return total;
}

uint32_t PrototypeFloor(const uint32_t* prototype, int32_t count) {
    CheckDistanceArguments(count);
    uint32_t floor = 0;
    for (int32_t k = 0; k < count / 2; k++)
        floor +=
            uint32_t{gTables.penalty[(prototype[k] >> 8) & 0xFF][0]} + gTables.penalty[prototype[k] >> 24][0];
    return floor;
}

#if defined(__SSE2__)
// The penalties of the four words (eight features) from `features` and
// `prototype`: the differences and the penalty rows are worked out eight at a
// time, a 16-bit lane each, as the table index row x 256 + difference; only
// the table reads stay one by one. The text classifier sums hundreds of
// prototypes a glyph through here.
static uint32_t FourWordPenalty(const uint8_t* features, const uint32_t* prototype) {
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prototype));
    const __m128i values = _mm_and_si128(words, _mm_set1_epi16(0xFF));
    const __m128i rows = _mm_srli_epi16(words, 8);
    const __m128i seen =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(features)), _mm_setzero_si128());
    const __m128i difference = _mm_sub_epi16(_mm_max_epi16(seen, values), _mm_min_epi16(seen, values));
    const __m128i index = _mm_or_si128(_mm_slli_epi16(rows, 8), difference);
    const uint8_t* penalty = &gTables.penalty[0][0];
    return uint32_t{penalty[_mm_extract_epi16(index, 0)]} + penalty[_mm_extract_epi16(index, 1)] +
           penalty[_mm_extract_epi16(index, 2)] + penalty[_mm_extract_epi16(index, 3)] +
           penalty[_mm_extract_epi16(index, 4)] + penalty[_mm_extract_epi16(index, 5)] +
           penalty[_mm_extract_epi16(index, 6)] + penalty[_mm_extract_epi16(index, 7)];
}
static_assert(kWordsBetweenBoundChecks == 4, "FourWordPenalty sums one stretch between bound checks");
#endif

uint32_t PrototypeDistanceWithin(const uint8_t* features, const uint32_t* prototype, int32_t count,
                                 int64_t limit) {
    CheckDistanceArguments(count);
    uint32_t total = 0;
    const int32_t words = count / 2;
    int32_t k = 0;
#if defined(__SSE2__)
    for (; k + kWordsBetweenBoundChecks <= words; k += kWordsBetweenBoundChecks) {
        total += FourWordPenalty(features + 2 * k, prototype + k);
        if (int64_t{total} > limit) return total;
    }
#endif
    while (k < words) {
        const int32_t end = std::min(words, k + kWordsBetweenBoundChecks);
        for (; k < end; k++) total += WordPenalty(features + 2 * k, prototype[k]);
        if (int64_t{total} > limit) return total;
    }
    return total;
}

}  // namespace engine
