// shapes.cpp: shape descriptions, intensity adjustment and comparison.
#include "reading/symbols/shapes.h"

#include <cmath>
#include <cstdlib>

// Turns 64 zone counts into packed lists of dark and light runs, eight for the rows and then eight
// for the columns, and measures how far two such descriptions lie apart. DescribeZoneShape may
// first shift the counts in place, then DescribeLine packs the lists. CompareShapes walks two
// descriptions in step: MatchRunLists gives an offset and a penalty per list, and FitLine finds
// the trend that is partly forgiven. ScoreShapeEntry repeats this over an entry's shapes and turns
// the best distance into a score. The callers' run buffers are scratch, overwritten at each pair
// of lists.
static ClassifierHooks gHooks;

void SetClassifierHooks(const ClassifierHooks& hooks) { gHooks = hooks; }
void ClassifierMessage(const char* text) {
    if (gHooks.showMessage) gHooks.showMessage(text);
}
void ClassifierDebug(const char* text) {
    if (gHooks.debugOutput) gHooks.debugOutput(text);
}

const int kDarkZone = 8;            // a zone of this count or more is dark
const int kFullGrid = 64 * 15;      // the counts' sum at 100 % intensity
const int kIntensityTolerance = 5;  // percent: close enough to the target
const int kMaxIntensitySteps = 14;

// Whole percent, truncated: counts summing to 480 give 50, and 64 counts of 15 give 100.
int ZoneIntensity(const uint8_t counts[64]) {
    int sum = 0;
    for (int i = 0; i < 64; i++) sum += counts[i];
    return 100 * sum / kFullGrid;
}

// Intensity after moving every count of 1..14 by `step`, within 0..15.
static int ShiftedIntensity(const uint8_t counts[64], int step) {
    int sum = 0;
    for (int i = 0; i < 64; i++) {
        int c = counts[i];
        // Empty (0) and full (15) zones stay as they are, so a shift changes neither plain paper
        // nor solid ink.
        if (c >= 1 && c <= 14) {
            c += step;
            c = c < 0 ? 0 : c > 15 ? 15 : c;
        }
        sum += c;
    }
    return 100 * sum / kFullGrid;
}

// Tries growing shifts, each measured from the untouched counts, and writes once at the end. With
// all counts at 4 and a target of 50 the intensity goes 26, 33, 40, 46; 46 is within 5, so every
// count becomes 7.
void AdjustZoneIntensity(uint8_t counts[64], int targetIntensity) {
    int current = ZoneIntensity(counts);
    if (std::abs(current - targetIntensity) <= kIntensityTolerance) return;
    int direction = current < targetIntensity ? 1 : -1;
    int taken = 0, previous = current;
    for (int k = 1; k <= kMaxIntensitySteps; k++) {
        int next = ShiftedIntensity(counts, direction * k);
        // A step that comes no nearer is not taken. This also ends the search when no count can
        // move, as the intensity then stays the same.
        if (std::abs(next - targetIntensity) >= std::abs(previous - targetIntensity)) break;
        taken = k;
        previous = next;
        bool reached = direction > 0 ? next >= targetIntensity : next <= targetIntensity;
        if (std::abs(next - targetIntensity) <= kIntensityTolerance || reached) break;
    }
    for (int i = 0; i < 64; i++) {
        int c = counts[i];
        // The same limits as in ShiftedIntensity, or the counts written would not have the
        // intensity that was measured.
        if (c >= 1 && c <= 14) {
            c += direction * taken;
            counts[i] = uint8_t(c < 0 ? 0 : c > 15 ? 15 : c);
        }
    }
}

// The runs of one row or column; isolated single zones of the other colour
// never start a run. Returns the bytes written.
static int DescribeLine(const uint8_t* z, int stride, int index, uint8_t* out) {
    auto dark = [&](int j) { return z[j * stride] >= kDarkZone; };
    // When the first two zones differ, the third decides, so the start colour is the majority of
    // the three: dark, light, light starts light.
    bool colour = dark(0) == dark(1) ? dark(0) : dark(2);
    int runs = 0, from = 0;
    uint8_t* run = out + kShapeListHeaderBytes;
    auto put = [&](int to) {
        run[0] = colour ? 1 : 0;
        // Centre and length are in eighths of a zone: zones 2 to 4 (from 2, to 5) give centre 28
        // and length 24.
        run[1] = uint8_t((from + to) * 4);
        run[2] = uint8_t((to - from) * 8);
        run[3] = uint8_t(index * 8);
        run += kShapeRunBytes;
        runs++;
    };
    // A change needs two zones in a row of the new colour. The loop ends at 6 because it reads j +
    // 1; a lone last zone of the other colour joins the run before it.
    for (int j = 1; j <= 6; j++) {
        if (dark(j) != colour && dark(j + 1) != colour) {
            put(j);
            from = j;
            colour = !colour;
        }
    }
    // The last run is put unconditionally, so a list has at least one run.
    put(8);
    int length = kShapeListHeaderBytes + kShapeRunBytes * runs;
    out[0] = uint8_t(length);
    out[1] = out[2] = out[3] = 0;
    return length;
}

// With a target, the header records the target itself, not the intensity the adjustment reached,
// and the caller's counts are left changed.
int DescribeZoneShape(uint8_t counts[64], int targetIntensity, uint8_t* out) {
    int intensity;
    if (targetIntensity != -1) {
        AdjustZoneIntensity(counts, targetIntensity);
        intensity = targetIntensity;
    } else {
        intensity = ZoneIntensity(counts);
    }
    out[4] = 8;  // the columns
    out[5] = 8;  // the rows
    out[6] = uint8_t(intensity);
    out[7] = 0;
    int at = kShapeHeaderBytes;
    for (int i = 0; i < 8; i++) at += DescribeLine(counts + 8 * i, 1, i, out + at);
    for (int i = 0; i < 8; i++) at += DescribeLine(counts + i, 8, i, out + at);
    // The total size goes in front once all 16 lists are written, as their lengths vary.
    WriteLe32(out, at);
    return at;
}

void ParseRunList(const uint8_t* list, RunListBuffer* out) {
    // The count follows from the length byte: 20 gives (20 - 4) / 4 = 4 runs. The limits below
    // keep it at 0 or more and within the buffer.
    int count = (list[0] - kShapeListHeaderBytes) / kShapeRunBytes;
    if (count < 0) count = 0;
    if (count > kMaxRunsPerList) count = kMaxRunsPerList;
    out->count = count;
    const uint8_t* run = list + kShapeListHeaderBytes;
    // Packed runs hold length before line, the struct line before length; hence run[3] ahead of
    // run[2].
    for (int i = 0; i < count; i++, run += kShapeRunBytes) out->runs[i] = {run[0], run[1], run[3], run[2]};
}

// Distances up to this are taken as a perfect match; beyond the long limit a
// run counts as moved or resized.
const int kSameRun = 4;
const int kFarRun = 16;
const int kLongRun = 8;  // longer than one zone
const int kCloseLength = 10;

// Pairs each reference run with the nearest candidate run of its colour. Candidate runs are not
// used up, so two reference runs may share one, and candidate runs left over cost nothing.
int MatchRunLists(const uint8_t* reference, const uint8_t* candidate, int* lengthPenalty, int* referenceRuns,
                  RunListBuffer* refBuffer, RunListBuffer* candBuffer) {
    ParseRunList(reference, refBuffer);
    ParseRunList(candidate, candBuffer);
    int position = 0, penalty = 0;
    for (int r = 0; r < refBuffer->count; r++) {
        const ShapeRunValues& ref = refBuffer->runs[r];
        int best = -1, bestCost = 0, bestCentre = 0, bestLength = 0;
        for (int k = 0; k < candBuffer->count; k++) {
            const ShapeRunValues& cand = candBuffer->runs[k];
            if (cand.dark != ref.dark) continue;
            int dc = ref.centre - cand.centre, dl = ref.length - cand.length;
            int cost = std::abs(dc) + std::abs(dl);
            if (cost <= kSameRun) cost = 0;
            if (best < 0 || cost < bestCost) {
                best = k;
                bestCost = cost;
                bestCentre = dc;
                bestLength = dl;
            }
            if (cost == 0 && std::abs(dl) < kCloseLength) break;
        }
        if (best >= 0) {
            // Centre 28, length 24 against centre 44, length 16 costs 16 + 8 = 24: far enough to
            // add -16 to the position and, below, 8 to the penalty.
            if (ref.length > kLongRun && bestCost > kFarRun && std::abs(bestCentre) > kSameRun)
                position += bestCentre;
            if (bestCost > kFarRun && std::abs(bestLength) > kSameRun) penalty += std::abs(bestLength);
        } else if (ref.length > kLongRun) {
            penalty += ref.length;
        }
    }
    *lengthPenalty = penalty;
    *referenceRuns = refBuffer->count;
    return position;
}

const double kMaxSlope = 0.095;

// The sums are kept in 64-bit integers, so nothing is rounded before the divisions.
bool FitLine(const int32_t* x, const int32_t* y, int count, double* slope, double* intercept) {
    int64_t sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int i = 0; i < count; i++) {
        sx += x[i];
        sy += y[i];
        sxx += int64_t(x[i]) * x[i];
        sxy += int64_t(x[i]) * y[i];
    }
    int64_t den = int64_t(count) * sxx - sx * sx;
    // Zero when all x are equal, which covers a single point; the caller then leaves its values as
    // they are.
    if (den == 0) {
        *slope = *intercept = 0;
        return false;
    }
    *slope = double(int64_t(count) * sxy - sx * sy) / double(den);
    *intercept = double(sy * sxx - sx * sxy) / double(den);
    // A slope that is too steep is cut to the limit and the line is laid through the first point
    // instead.
    if (*slope > kMaxSlope || *slope < -kMaxSlope) {
        *slope = *slope > 0 ? kMaxSlope : -kMaxSlope;
        *intercept = y[0] - x[0] * *slope;
    }
    return true;
}

// Without the item the defaults stay: no distance is below a safe limit of 0, and those under
// 65536 are maybe.
ShapeThresholds ReadShapeThresholds(ShapeEntryView entry) {
    ShapeThresholds t;
    if (const uint8_t* item = entry.FindItem(kItemThresholds)) {
        t.safe = uint32_t(ReadLe16(item + 2));
        t.maybe = uint32_t(ReadLe16(item + 4));
    }
    return t;
}

// Adds one group of lists to the distance: residual offsets of each list,
// half of their common trend (a slant) taken off, plus the length penalties.
static void CompareListGroup(const uint8_t*& ref, const uint8_t*& cand, int lists, uint64_t* distance,
                             uint64_t* runs, RunListBuffer* refBuffer, RunListBuffer* candBuffer) {
    // The list count comes from one byte, so 256 places are enough.
    int32_t index[256] = {}, residual[256] = {}, penalty[256] = {};
    for (int i = 0; i < lists; i++) {
        int refRuns = 0, pen = 0;
        index[i] = i;
        residual[i] = MatchRunLists(ref, cand, &pen, &refRuns, refBuffer, candBuffer);
        penalty[i] = pen;
        *runs += uint64_t(refRuns);
        // Both pointers are the caller's own, so the column group starts where the row group
        // ended.
        ref += ref[0];
        cand += cand[0];
    }
    double slope, intercept;
    if (FitLine(index, residual, lists, &slope, &intercept)) {
        for (int i = 0; i < lists; i++) {
            // Takes off half the fitted line. If all lists are off by 8, the trend is 16, n is 0
            // and each residual becomes 4.
            int32_t trend = int32_t(2 * (i * slope + intercept));
            int32_t n = 2 * residual[i] - trend;
            if (n % 2 != 0) n += n > 0 ? 1 : -1;
            residual[i] = (residual[i] + n / 2) / 2;
        }
    }
    for (int i = 0; i < lists; i++) *distance += uint64_t(std::abs(residual[i]) + penalty[i]);
}

uint32_t CompareShapes(const uint8_t* reference, const uint8_t* candidate, ShapeEntryView entry,
                       uint8_t* category, RunListBuffer* refBuffer, RunListBuffer* candBuffer) {
    ShapeThresholds t = ReadShapeThresholds(entry);
    *category = kShapeNone;
    // Different list counts would put the two walks out of step.
    if (reference[4] != candidate[4] || reference[5] != candidate[5]) return kNotComparable;
    uint64_t distance = 0, runs = 0;
    const uint8_t* ref = reference + kShapeHeaderBytes;
    const uint8_t* cand = candidate + kShapeHeaderBytes;
    CompareListGroup(ref, cand, reference[5], &distance, &runs, refBuffer, candBuffer);
    CompareListGroup(ref, cand, reference[4], &distance, &runs, refBuffer, candBuffer);
    // Ten times the distance per reference run: 24 over 20 runs gives 12. Dividing by the
    // reference's runs makes the result depend on which shape is the reference.
    uint32_t result = runs == 0 ? kNotComparable : uint32_t(10 * distance / runs);
    if (result < t.safe)
        *category = kShapeSafe;
    else if (result < t.maybe)
        *category = kShapeMaybe;
    return result;
}

int ScoreShapeEntry(const ShapeClassifierTables& tables, int32_t entryOffset, const uint8_t* candidate,
                    uint8_t* category, RunListBuffer* refBuffer, RunListBuffer* candBuffer) {
    ShapeEntryView entry{tables.entries.data() + entryOffset};
    ShapeThresholds t = ReadShapeThresholds(entry);
    int32_t shapes = entry.ShapeCount();
    uint8_t best = kShapeNone;
    uint32_t bestDistance = 0;
    for (int32_t s = 0; s < shapes; s++) {
        uint8_t c;
        uint32_t d = CompareShapes(tables.shapes.data() + entry.ShapeOffset(s), candidate, entry, &c,
                                   refBuffer, candBuffer);
        // The better category wins before the smaller distance. Shapes of category none never get
        // in, as bestDistance starts at 0.
        if (c > best || (c == best && d < bestDistance)) {
            best = c;
            bestDistance = d;
        }
    }
    *category = best;
    // With safe 20 and maybe 40, a distance of 30 scores 90 - 5 = 85. The category itself ensures
    // that maybe is above safe, so the divisor is not zero.
    if (best == kShapeMaybe) return int(90 - 10 * (bestDistance - t.safe) / (t.maybe - t.safe));
    if (best == kShapeSafe) return int(100 - 10 * bestDistance / t.safe);
    return 0;
}

const uint8_t* FindShapeHeader(const ShapeClassifierTables& tables, int32_t entryOffset) {
    ShapeEntryView entry{tables.entries.data() + entryOffset};
    // Skips the item's type and length bytes. The pointer leads into tables.entries and lasts as
    // long as that data stays put.
    if (const uint8_t* item = entry.FindItem(kItemHeader)) return item + 2;
    ClassifierMessage("No music block found!");
    return nullptr;
}
