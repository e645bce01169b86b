// writerprofile.cpp: the writer's profile block, read field by field, and
// what one read teaches it.
#include "platform/qhw/writerprofile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/qhw/qhwrecords.h"

namespace {

const uint8_t kMark[4] = {'Q', 'H', 'W', 'P'};
const size_t kBlockBytes = size_t(kQHWStatsProfileBytes);
const size_t kCrcAt = kBlockBytes - 4;
const size_t kClassesAt = 40;
const size_t kClassBytes = 4 + 4 * size_t(kRecogniserFeatures);
static_assert(kClassesAt + kRecogniserClasses * kClassBytes <= kCrcAt);

// Limits a profile's values keep to; a block beyond them is no profile of ours.
const float kMaxOffset = 4.0f;
const float kMaxSlant = 60.0f;
const float kMaxSize = 8.0f;
const float kMaxPenWidth = 255.0f;
// An offset counts fully once measured on many more elements than this.
const double kOffsetPrior = 6.0;
// A confident element's nearest other class lies at least this much further
// (squared distances).
const double kConfidentMargin = 1.6;

uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
float F32(const uint8_t* p) {
    const uint32_t u = U32(p);
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}
void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
void PutU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void PutF32(uint8_t* p, float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    PutU32(p, u);
}

bool Within(float v, float low, float high) { return std::isfinite(v) && v >= low && v <= high; }

// A running mean over at most kWriterProfileMaxSamples values.
void TakeIn(float* mean, uint32_t* samples, double value) {
    *samples = std::min(*samples + 1, kWriterProfileMaxSamples);
    *mean = float(*mean + (value - *mean) / *samples);
}

bool Bit(const RecogniserStroke& s, int32_t x, int32_t y) {
    if (x < s.left || x >= s.right || y < s.top || y >= s.bottom) return false;
    const int32_t dx = x - s.left;
    return (s.bits[size_t(y - s.top) * size_t(s.stride) + size_t(dx >> 3)] & (0x80 >> (dx & 7))) != 0;
}

// The mean x of a candidate's ink in rows [from, to), and how many pixels.
double MeanX(const RecogniserInput& in, const RecogniserCandidate& c, int32_t from, int32_t to, int64_t* n) {
    double sum = 0;
    *n = 0;
    for (const CandidatePart& part : c.parts) {
        const RecogniserStroke& s = in.strokes[size_t(part.stroke)];
        const int32_t y0 = std::max({from, part.rowFrom, s.top}), y1 = std::min({to, part.rowTo, s.bottom});
        for (int32_t y = y0; y < y1; y++)
            for (int32_t x = std::max(c.left, s.left); x < std::min(c.right, s.right); x++)
                if (Bit(s, x, y)) {
                    sum += x;
                    ++*n;
                }
    }
    return *n ? sum / double(*n) : 0;
}

// How far right of upright a stem leans, in degrees: its top quarter's ink
// against its bottom quarter's.
bool StemSlant(const RecogniserInput& in, const RecogniserCandidate& c, double* degrees) {
    const int32_t h = c.bottom - c.top, quarter = std::max(1, h / 4);
    int64_t nTop = 0, nBottom = 0;
    const double top = MeanX(in, c, c.top, c.top + quarter, &nTop);
    const double bottom = MeanX(in, c, c.bottom - quarter, c.bottom, &nBottom);
    if (nTop == 0 || nBottom == 0 || h < 2 * quarter) return false;
    *degrees = std::atan2(top - bottom, double(h - quarter)) * 180.0 / 3.14159265358979323846;
    return std::isfinite(*degrees);
}

// A stem's width: the median count of ink in its rows.
bool StemWidth(const RecogniserInput& in, const RecogniserCandidate& c, double* width) {
    std::vector<int32_t> rows;
    for (int32_t y = c.top; y < c.bottom; y++) {
        int32_t ink = 0;
        for (const CandidatePart& part : c.parts) {
            if (y < part.rowFrom || y >= part.rowTo) continue;
            const RecogniserStroke& s = in.strokes[size_t(part.stroke)];
            for (int32_t x = std::max(c.left, s.left); x < std::min(c.right, s.right); x++)
                ink += Bit(s, x, y);
        }
        if (ink > 0) rows.push_back(ink);
    }
    if (rows.empty()) return false;
    std::nth_element(rows.begin(), rows.begin() + std::ptrdiff_t(rows.size() / 2), rows.end());
    *width = rows[rows.size() / 2];
    return true;
}

// Whether a candidate's ink carries a label: it is part of an element handed out.
bool Labelled(const RecogniserInput& in, const RecogniserCandidate& c, const std::vector<uint16_t>& labels) {
    if (labels.size() != size_t(in.width) * size_t(in.height)) return false;
    for (const CandidatePart& part : c.parts) {
        const RecogniserStroke& s = in.strokes[size_t(part.stroke)];
        const int32_t y0 = std::max({c.top, part.rowFrom, s.top}),
                      y1 = std::min({c.bottom, part.rowTo, s.bottom});
        for (int32_t y = y0; y < y1; y++)
            for (int32_t x = std::max(c.left, s.left); x < std::min(c.right, s.right); x++)
                if (Bit(s, x, y) && labels[size_t(y) * size_t(in.width) + size_t(x)] != 0xFFFF) return true;
    }
    return false;
}

double Distance(const RecogniserFeatureVector& f, const RecogniserFeatureVector& p,
                const RecogniserFeatureVector& weights) {
    double d = 0;
    for (size_t i = 0; i < f.size(); i++) {
        const double diff = (f[i] - p[i]) * weights[i];
        d += diff * diff;
    }
    return d;
}

// A duration code's length in 64ths, a dot adding half.
int32_t Length(int32_t code, bool dotted) {
    const int32_t base = 1 << std::clamp(code - 1, 0, 6);
    return base + (dotted ? base / 2 : 0);
}

// The rests the bar's metre asks for: where what was read of a staff falls
// short of its time signature, pieces read as nothing handed out (a rest
// written at a slant read as a flag that met no stem, say) that could be
// rests and make up the time exactly, each no further from its rest than
// kMetreReach times its nearest reading. A piece whose rows count two flags
// or more (restFlags) can only be the rest of that many flags: the prototypes
// of those rests tell them from anything else but count flags poorly, so any
// of the three stands for its distance. Answers the classes they take, -1
// for every other candidate; nothing when the time is not made up exactly.
const double kMetreReach = 4.0;
std::vector<int> RestsTheMetreAsks(const RecogniserInput& in,
                                   const std::vector<RecogniserCandidate>& candidates,
                                   const RecogniserOutput& out, const RecogniserPrototypes& adapted) {
    std::vector<int> taught(candidates.size(), -1);
    if (in.timeDenominator < 1 || in.timeNumerator < 1 || 64 % in.timeDenominator != 0) return taught;
    const int32_t metre = in.timeNumerator * (64 / in.timeDenominator);
    for (int staff = 0; staff < int(in.staves.size()) && staff < 2; staff++) {
        int32_t read = 0;
        for (const std::vector<uint8_t>& r : out.chords[staff])
            read += Length(QHWInt32(r.data(), kQHWChordDuration), r[kQHWChordDots] != 0);
        for (const std::vector<uint8_t>& r : out.rests[staff])
            read += Length(QHWInt32(r.data(), kQHWRestDuration), QHWInt32(r.data(), kQHWRestDots) != 0);
        int32_t missing = metre - read;
        if (missing < 0) continue;
        std::vector<int> chosen(candidates.size(), -1);
        while (missing > 0) {
            int best = -1, bestClass = -1;
            int32_t bestLength = 0;
            double bestRatio = kMetreReach;
            for (size_t i = 0; i < candidates.size(); i++) {
                const RecogniserCandidate& c = candidates[i];
                // A line or a dot is no rest, however far a bar being written is from full.
                const bool lineOrDot =
                    c.cls == kClassStem || c.cls == kClassBeam || c.cls == kClassLedger || c.cls == kClassDot;
                if (chosen[i] >= 0 || c.staff != staff || !c.active || !c.usable || c.cls < 0 || lineOrDot ||
                    Labelled(in, c, out.labels))
                    continue;
                double nearest = HUGE_VAL, rest[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, flagged = HUGE_VAL;
                for (const RecogniserPrototype& p : adapted.prototypes) {
                    const double d = Distance(c.features, p.features, adapted.weights);
                    nearest = std::min(nearest, d);
                    if (p.cls >= kClassQuarterRest && p.cls <= kClassBlockRest)
                        rest[p.cls - kClassQuarterRest] = std::min(rest[p.cls - kClassQuarterRest], d);
                    if (p.cls >= kClassSixteenthRest && p.cls <= kClassSixtyFourthRest)
                        flagged = std::min(flagged, d);
                }
                const RecogniserStaff& lines = in.staves[size_t(staff)];
                const double spaces =
                    (0.5 * (c.top + c.bottom) - lines.topLineY) / std::max<int32_t>(lines.lineSpacing, 1);
                const int flags = std::min(c.restFlags, 4);
                // clang-format off
                const struct { int cls; int32_t length; double distance; } readings[] = {
                    {kClassQuarterRest, Length(5, false), rest[0]},
                    {kClassEighthRest, Length(4, false), rest[1]},
                    {kClassBlockRest, Length(spaces - std::round(spaces) < 0 ? 6 : 7, false), rest[2]},
                    {kClassSixteenthRest + flags - 2, Length(5 - flags, false), flagged},
                };
                // clang-format on
                // Rows counting flags leave only the last reading; rows that count none, the others.
                const int first = flags >= 2 ? 3 : 0, end = flags >= 2 ? 4 : 3;
                for (int k = first; k < end; k++) {
                    const double ratio = readings[k].distance / std::max(nearest, 1e-9);
                    if (readings[k].length <= missing && ratio < bestRatio) {
                        best = int(i);
                        bestClass = readings[k].cls;
                        bestLength = readings[k].length;
                        bestRatio = ratio;
                    }
                }
            }
            if (best < 0) break;
            chosen[size_t(best)] = bestClass;
            missing -= bestLength;
        }
        if (missing != 0) continue;
        for (size_t i = 0; i < chosen.size(); i++)
            if (chosen[i] >= 0) taught[i] = chosen[i];
    }
    return taught;
}

}  // namespace

WriterProfileRead ReadWriterProfile(const uint8_t* bytes, size_t size, WriterProfile* out) {
    if (!bytes || size != kBlockBytes || std::memcmp(bytes, kMark, sizeof kMark) != 0)
        return WriterProfileRead::kForeign;
    const uint32_t version = U32(bytes + 4);
    if (version == uint32_t(kFirstWriterProfileVersion)) {
        // The first library's block carried nothing learnt: mark, version, size, zeros.
        if (U32(bytes + 8) != kBlockBytes) return WriterProfileRead::kForeign;
        for (size_t i = 12; i < kBlockBytes; i++)
            if (bytes[i]) return WriterProfileRead::kForeign;
        *out = WriterProfile{};
        return WriterProfileRead::kMigrated;
    }
    if (version != uint32_t(kWriterProfileVersion)) return WriterProfileRead::kForeign;
    if (U32(bytes + kCrcAt) != RecogniserCrc32(bytes, kCrcAt)) return WriterProfileRead::kForeign;
    // A profile kept before the 16th, 32nd and 64th rests (or accents, common
    // time or cross heads) were read holds the classes before them: the later
    // ones start from nothing.
    const size_t classes = bytes[12];
    if (classes < size_t(kClassSixteenthRest) || classes > size_t(kRecogniserClasses) || bytes[13] != 0 ||
        bytes[14] != kRecogniserFeatures || bytes[15] != 0)
        return WriterProfileRead::kForeign;
    WriterProfile p;
    const uint32_t results = U32(bytes + 8);
    if (results > uint32_t(INT32_MAX)) return WriterProfileRead::kForeign;
    p.results = int32_t(results);
    p.slant = F32(bytes + 16);
    p.size = F32(bytes + 20);
    p.penWidth = F32(bytes + 24);
    p.slantSamples = U32(bytes + 28);
    p.sizeSamples = U32(bytes + 32);
    p.penSamples = U32(bytes + 36);
    if (!Within(p.slant, -kMaxSlant, kMaxSlant) || !Within(p.size, 0, kMaxSize) ||
        !Within(p.penWidth, 0, kMaxPenWidth))
        return WriterProfileRead::kForeign;
    for (uint32_t n : {p.slantSamples, p.sizeSamples, p.penSamples})
        if (n > kWriterProfileMaxSamples) return WriterProfileRead::kForeign;
    for (size_t c = 0; c < classes; c++) {
        const uint8_t* at = bytes + kClassesAt + kClassBytes * c;
        WriterClassOffset& k = p.classes[c];
        k.samples = U32(at);
        if (k.samples > kWriterProfileMaxSamples) return WriterProfileRead::kForeign;
        for (size_t i = 0; i < k.offset.size(); i++) {
            k.offset[i] = F32(at + 4 + 4 * i);
            if (!Within(k.offset[i], -kMaxOffset, kMaxOffset)) return WriterProfileRead::kForeign;
        }
    }
    // What lies after the classes is zero: a block that reads is the block written.
    for (size_t i = kClassesAt + classes * kClassBytes; i < kCrcAt; i++)
        if (bytes[i]) return WriterProfileRead::kForeign;
    *out = p;
    return WriterProfileRead::kRead;
}

std::vector<uint8_t> WriterProfileBytes(const WriterProfile& p) {
    std::vector<uint8_t> b(kBlockBytes, 0);
    std::memcpy(b.data(), kMark, sizeof kMark);
    PutU32(&b[4], uint32_t(kWriterProfileVersion));
    PutU32(&b[8], uint32_t(std::max(p.results, 0)));
    PutU16(&b[12], uint16_t(kRecogniserClasses));
    PutU16(&b[14], uint16_t(kRecogniserFeatures));
    PutF32(&b[16], p.slant);
    PutF32(&b[20], p.size);
    PutF32(&b[24], p.penWidth);
    PutU32(&b[28], p.slantSamples);
    PutU32(&b[32], p.sizeSamples);
    PutU32(&b[36], p.penSamples);
    for (size_t c = 0; c < p.classes.size(); c++) {
        uint8_t* at = &b[kClassesAt + kClassBytes * c];
        PutU32(at, p.classes[c].samples);
        for (size_t i = 0; i < p.classes[c].offset.size(); i++)
            PutF32(at + 4 + 4 * i, p.classes[c].offset[i]);
    }
    PutU32(&b[kCrcAt], RecogniserCrc32(b.data(), kCrcAt));
    return b;
}

RecogniserPrototypes AdaptedPrototypes(const RecogniserPrototypes& base, const WriterProfile& profile,
                                       unsigned leftOut) {
    RecogniserPrototypes out;
    out.weights = base.weights;
    out.prototypes.reserve(base.prototypes.size());
    for (const RecogniserPrototype& p : base.prototypes) {
        if (p.cls < kRecogniserClasses && ((leftOut >> p.cls) & 1)) continue;
        RecogniserPrototype moved = p;
        if (p.cls < kRecogniserClasses) {
            const WriterClassOffset& k = profile.classes[p.cls];
            const double weight = double(k.samples) / (k.samples + kOffsetPrior);
            for (size_t i = 0; i < moved.features.size(); i++)
                moved.features[i] = float(moved.features[i] + weight * k.offset[i]);
        }
        out.prototypes.push_back(moved);
    }
    return out;
}

WriterProfile AdaptWriterProfile(const WriterProfile& before, const RecogniserInput& in,
                                 const std::vector<RecogniserCandidate>& candidates,
                                 const RecogniserOutput& out, const RecogniserPrototypes& base,
                                 const RecogniserPrototypes& adapted, bool penMeasured) {
    WriterProfile p = before;
    bool learnt = false;
    const std::vector<int> metreRests = RestsTheMetreAsks(in, candidates, out, adapted);
    for (size_t i = 0; i < candidates.size(); i++) {
        const RecogniserCandidate& c = candidates[i];
        const int cls = metreRests[i];
        if (cls < 0) continue;
        // The offset from the class's nearest prototype as first trained,
        // found as the class is compared now.
        const WriterClassOffset& k = p.classes[size_t(cls)];
        const double weight = double(k.samples) / (k.samples + kOffsetPrior);
        const RecogniserPrototype* nearest = nullptr;
        double best = HUGE_VAL;
        for (const RecogniserPrototype& proto : base.prototypes) {
            if (proto.cls != cls) continue;
            RecogniserFeatureVector moved = proto.features;
            for (size_t f = 0; f < moved.size(); f++) moved[f] = float(moved[f] + weight * k.offset[f]);
            const double d = Distance(c.features, moved, base.weights);
            if (d < best) {
                best = d;
                nearest = &proto;
            }
        }
        if (!nearest) continue;
        WriterClassOffset& into = p.classes[size_t(cls)];
        into.samples = std::min(into.samples + 1, kWriterProfileMaxSamples);
        for (size_t f = 0; f < into.offset.size(); f++) {
            const double residual = std::clamp(double(c.features[f]) - nearest->features[f],
                                               double(-kMaxOffset), double(kMaxOffset));
            into.offset[f] = std::clamp(float(into.offset[f] + (residual - into.offset[f]) / into.samples),
                                        -kMaxOffset, kMaxOffset);
        }
        learnt = true;
    }
    // The writer's measures, from stems and filled heads handed out and read
    // clearly as such.
    for (const RecogniserCandidate& c : candidates) {
        if (!c.active || !c.usable || (c.cls != kClassStem && c.cls != kClassFilledHead)) continue;
        double own = HUGE_VAL, other = HUGE_VAL;
        for (const RecogniserPrototype& proto : adapted.prototypes) {
            const double d = Distance(c.features, proto.features, adapted.weights);
            (proto.cls == c.cls ? own : other) = std::min(proto.cls == c.cls ? own : other, d);
        }
        if (!(own < HUGE_VAL) || other < kConfidentMargin * own || !Labelled(in, c, out.labels)) continue;
        if (c.cls == kClassStem && c.bottom - c.top >= 2 * c.space) {
            double degrees = 0, width = 0;
            if (StemSlant(in, c, &degrees) && std::fabs(degrees) <= kMaxSlant)
                TakeIn(&p.slant, &p.slantSamples, degrees);
            if (penMeasured && StemWidth(in, c, &width) && width <= kMaxPenWidth)
                TakeIn(&p.penWidth, &p.penSamples, width);
        }
        if (c.cls == kClassFilledHead) {
            const double size = (c.bottom - c.top) / c.space;
            if (size > 0 && size <= kMaxSize) TakeIn(&p.size, &p.sizeSamples, size);
        }
        learnt = true;
    }
    if (learnt && p.results < INT32_MAX) p.results++;
    return p;
}
