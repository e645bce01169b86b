// train.cpp: trains the engine's notehead and symbol prototypes from rendered
// glyph samples and measures them on held-out samples.
//
//   orvak_train SAMPLES... OUT-FOLDER
//
// SAMPLES are files that tools/render-glyph-samples.py and
// tools/render-musescore-samples.py write. Every feature is
// computed by the engine's own code, on the image the engine itself would
// compare: the notehead box cut as the notehead stage cuts it, the brace region
// with every fourth row kept, the symbol's ink box. The samples of each class
// are clustered (k-means over the features); each cluster becomes one
// prototype: the features' mean values, and weight codes from their spread.
// Writes OUT-FOLDER/nhOLD and OUT-FOLDER/fssOLD and prints the held-out report;
// symbols are measured (and their spread scale chosen) by the engine's own
// classifier, ClassifySymbolImage.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/core/fatal.h"
#include "engine/core/fixedmath.h"
#include "engine/symbols/braces.h"
#include "engine/symbols/glyphfeatures.h"
#include "engine/symbols/prototypes.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/symbolclassifier.h"
#include "engine/core/arena.h"
#include "kmeans.h"

namespace {

using engine::kGlyphFeatureCount;
using engine::kSymbolFeatureCount;

enum SampleKind { kSymbol = 0, kNotehead = 1, kBrace = 2 };

// Clustering and weights.
const int kSamplesPerPrototype = 40;  // a cluster needs this many samples for a trustworthy spread
const int kMostSymbolPrototypes = 8;  // per class
const int kMostNoteheadPrototypes = 8;
const int kMostBracePrototypes = 4;
const int kKMeansRounds = 30;
const double kLeastSpread = 3.0;     // the penalty table's own floor: weight code 0
const double kSpreadFloorAdd = 1.0;  // added to every measured spread, so a feature that never moved
                                     // in training still tolerates a pixel's change
const int kWindowMarginPct = 12;     // size windows widen the trained extremes by this share
const int kWindowMarginPoints = 3;   // and by this many percent of a space

// The notehead stage's constants and the classifier's shape weight, for measuring.
const int32_t kShapeWeight = 8;
const int32_t kLargestNoteheadBox = 10000;  // pixels
const int kNoteheadTypes[] = {0, 1, 2, 4};

struct Sample {
    int kind = 0, heldOut = 0, cls = 0;
    int32_t spaceX1024 = 0, width = 0, height = 0, x0 = 0, x1 = 0, row = 0;
    std::string name;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> features;  // 94 for symbols and braces, 90 for noteheads
    bool usable = false;
};

int32_t ReadI32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
}

bool ReadSamples(const char* path, std::vector<Sample>* out) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    const size_t kHeader = 9 * 4 + 32;
    const int32_t kLargestSide = 4000;
    uint8_t header[kHeader];
    bool ok = true;
    for (;;) {
        size_t got = std::fread(header, 1, kHeader, file);
        if (got == 0 && std::feof(file)) break;  // the end, between records
        ok = got == kHeader;
        if (!ok) break;
        Sample s;
        s.kind = ReadI32(header);
        s.heldOut = ReadI32(header + 4);
        s.cls = ReadI32(header + 8);
        s.spaceX1024 = ReadI32(header + 12);
        s.width = ReadI32(header + 16);
        s.height = ReadI32(header + 20);
        s.x0 = ReadI32(header + 24);
        s.x1 = ReadI32(header + 28);
        s.row = ReadI32(header + 32);
        s.name.assign(reinterpret_cast<const char*>(header + 36),
                      strnlen(reinterpret_cast<const char*>(header + 36), 32));
        ok = s.width > 0 && s.height > 0 && s.width < kLargestSide && s.height < kLargestSide &&
             s.spaceX1024 > 0;
        if (!ok) break;
        s.pixels.resize(size_t(s.width) * size_t(s.height));
        ok = std::fread(s.pixels.data(), 1, s.pixels.size(), file) == s.pixels.size();
        if (!ok) break;
        out->push_back(std::move(s));
    }
    std::fclose(file);
    return ok;
}

// The notehead box as the notehead stage cuts it for a candidate of `type`;
// false when the stage would reject it for its size.
bool CutNoteheadBox(const Sample& s, int type, std::vector<uint8_t>* box, int32_t* width, int32_t* height) {
    const double e = type == 2 ? 0.66 : type == 4 ? 0.41 : 0.62;
    const double m = type == 4 ? 0.07 : 0.105;
    const int32_t g = int32_t(std::lround(s.spaceX1024 * e));
    const int32_t top = (s.row * 1024 - g + 512) >> 10;
    *height = ((s.row * 1024 + g + 512) >> 10) - top;
    const int32_t left = int32_t(std::lround(s.x0 - (s.x1 - s.x0) * m));
    const int32_t right = int32_t(std::lround(s.x1 + (s.x1 - s.x0) * m));
    *width = right - left + 1;
    if (*width <= 0 || *height <= 0 || int64_t(*width) * *height > kLargestNoteheadBox) return false;
    box->assign(size_t(*width) * size_t(*height), 0);
    for (int32_t y = 0; y < *height; y++)
        for (int32_t x = 0; x < *width; x++) {
            int32_t py = top + y, px = left + x;
            if (py >= 0 && py < s.height && px >= 0 && px < s.width)
                (*box)[size_t(y) * size_t(*width) + size_t(x)] =
                    s.pixels[size_t(py) * size_t(s.width) + size_t(px)];
        }
    return true;
}

bool NoteheadFeatures(const Sample& s, int type, uint8_t* features) {
    std::vector<uint8_t> box;
    int32_t w = 0, h = 0;
    if (!CutNoteheadBox(s, type, &box, &w, &h)) return false;
    engine::ComputeGlyphFeatures(features, nullptr, nullptr, box.data(), w, h);
    return true;
}

// The brace stage compares its region with every fourth row kept.
int32_t BraceKeptRows(const Sample& s) { return s.height / 4; }

bool BraceFeatures(const Sample& s, uint8_t* features) {
    const int32_t r = BraceKeptRows(s);
    if (r < 2 || r > 250 || s.width < 2 || s.width > 250) return false;
    std::vector<uint8_t> kept(size_t(r) * size_t(s.width));
    for (int32_t i = 0; i < r; i++)
        std::copy_n(s.pixels.begin() + std::ptrdiff_t(4 * i) * s.width, s.width,
                    kept.begin() + std::ptrdiff_t(i) * s.width);
    engine::ComputeSymbolFeatures(features, kept.data(), s.width, r, s.spaceX1024);
    return true;
}

void ComputeFeatures(Sample* s) {
    if (s->kind == kNotehead) {
        if (s->cls < 0) return;  // lookalikes are cut per type when measured
        s->features.resize(kGlyphFeatureCount);
        s->usable = NoteheadFeatures(*s, s->cls, s->features.data());
    } else if (s->kind == kBrace) {
        s->features.resize(kSymbolFeatureCount);
        s->usable = BraceFeatures(*s, s->features.data());
    } else {
        if (s->width >= engine::kGlyphSizeLimit || s->height >= engine::kGlyphSizeLimit) return;
        s->features.resize(kSymbolFeatureCount);
        engine::ComputeSymbolFeatures(s->features.data(), s->pixels.data(), s->width, s->height,
                                      s->spaceX1024);
        s->usable = true;
    }
}

// The size the size window measures: width and height in percent of the space
// (the brace's height in kept rows, as the brace stage measures it).
int32_t WidthPct(const Sample& s) { return int32_t(int64_t(s.width) * 102400 / s.spaceX1024); }
int32_t HeightPct(const Sample& s) {
    return int32_t(int64_t(s.kind == kBrace ? BraceKeptRows(s) : s.height) * 102400 / s.spaceX1024);
}

// A small deterministic generator, so a re-run writes the same files anywhere.
struct Lcg {
    uint64_t state;
    uint32_t Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33);
    }
};

// k-means with the farthest-point start from a sample the seed picks.
std::vector<int> Cluster(const std::vector<const Sample*>& samples, int k, uint64_t seed) {
    Lcg rng{seed};
    const size_t first = rng.Next() % samples.size();
    return train::Cluster(
        samples, first, k, kKMeansRounds, [](const Sample& s) -> const auto& { return s.features; });
}

uint8_t WeightCode(double sigma) { return train::WeightCode(sigma, kLeastSpread); }

// One prototype of a cluster: (value, weight code) pairs of `dims` features.
struct Trained {
    int cls = 0;
    std::vector<uint8_t> values, weights;
    int32_t minW = 0, maxW = 0, minH = 0, maxH = 0;
    int samples = 0;
    std::string name;
};

Trained FitPrototype(const std::vector<const Sample*>& members, int cls, double spreadScale) {
    Trained t;
    t.cls = cls;
    t.samples = int(members.size());
    const size_t dims = members[0]->features.size();
    for (size_t j = 0; j < dims; j++) {
        double sum = 0, sq = 0;
        for (const Sample* s : members) sum += s->features[j], sq += double(s->features[j]) * s->features[j];
        double mean = sum / members.size();
        double sd = std::sqrt(std::max(0.0, sq / members.size() - mean * mean));
        t.values.push_back(uint8_t(std::clamp(std::lround(mean), 0l, 255l)));
        t.weights.push_back(WeightCode(spreadScale * sd + kSpreadFloorAdd));
    }
    std::vector<int32_t> w, h;
    std::map<std::string, int> names;
    for (const Sample* s : members) w.push_back(WidthPct(*s)), h.push_back(HeightPct(*s)), names[s->name]++;
    auto widen = [](int32_t v, int sign) {
        return v + sign * (v * kWindowMarginPct / 100 + kWindowMarginPoints);
    };
    t.minW = std::max(0, widen(*std::min_element(w.begin(), w.end()), -1));
    t.maxW = widen(*std::max_element(w.begin(), w.end()), 1);
    t.minH = std::max(0, widen(*std::min_element(h.begin(), h.end()), -1));
    t.maxH = widen(*std::max_element(h.begin(), h.end()), 1);
    t.name = std::max_element(names.begin(), names.end(), [](auto& a, auto& b) {
                 return a.second < b.second;
             })->first;
    return t;
}

std::vector<Trained> TrainClass(const std::vector<const Sample*>& samples, int cls, int most,
                                double spreadScale) {
    int k = std::clamp(int(samples.size()) / kSamplesPerPrototype, 1, most);
    std::vector<int> member = Cluster(samples, k, uint64_t(cls) * 7919 + 17);
    std::vector<Trained> out;
    for (int c = 0; c < k; c++) {
        std::vector<const Sample*> members;
        for (size_t i = 0; i < samples.size(); i++)
            if (member[i] == c) members.push_back(samples[i]);
        if (!members.empty()) out.push_back(FitPrototype(members, cls, spreadScale));
    }
    // The larger cluster first: where the engine takes the first of equals, the
    // commoner look wins.
    std::stable_sort(out.begin(), out.end(),
                     [](const Trained& a, const Trained& b) { return a.samples > b.samples; });
    return out;
}

std::vector<uint32_t> Packed(const Trained& t, size_t from, size_t count) {
    std::vector<uint32_t> words;
    for (size_t j = from; j < from + count; j += 2)
        words.push_back(uint32_t(t.values[j]) | uint32_t(t.weights[j]) << 8 |
                        uint32_t(t.values[j + 1]) << 16 | uint32_t(t.weights[j + 1]) << 24);
    return words;
}

// ---- Measuring ----

// The engine's own symbol classifier over a prototype table: every sample is
// classified by ClassifySymbolImage on a page holding one level stave of the
// sample's space, lying far enough below the box that no box reads as a
// numeric time signature. The engine's acceptance thresholds, flag counter and
// result filling thus decide, not a copy of them here.
class EngineClassifier {
public:
    explicit EngineClassifier(const std::vector<uint8_t>& symbolFile) {
        const size_t count = (symbolFile.size() - 4) / sizeof(engine::SymbolPrototype);
        std::vector<engine::SymbolPrototype> records(count);
        std::memcpy(records.data(), symbolFile.data() + 4, count * sizeof(engine::SymbolPrototype));
        engine::SetSymbolPrototypesForTest(records.data(), int32_t(count));
    }
    ~EngineClassifier() {
        engine::ReleaseSymbolClassifier();
        engine::ReleaseSymbolPrototypes();
        engine::ReleaseStaveModel();
    }
    EngineClassifier(const EngineClassifier&) = delete;
    EngineClassifier& operator=(const EngineClassifier&) = delete;

    // The classes named, best first (at most five); none when rejected.
    engine::PrototypeResult Classify(const Sample& s) const {
        const int32_t spacePx = std::max(1, (s.spaceX1024 + 512) >> 10);
        const int32_t topLine = s.height + kStaveDistanceSpaces * spacePx;
        engine::StaveModelRecord* r = engine::PrepareStaveRecord(0, 5, s.width);
        for (int32_t k = 0; k < 5; k++)
            for (int32_t x = 0; x < s.width; x++)
                r->lineRows[k][x] = int32_t((int64_t(topLine) * 1024 + int64_t(k) * s.spaceX1024));
        r->firstColumn = 0;
        r->endColumn = s.width;
        r->space = s.spaceX1024;
        r->lineThickness = 2048;
        r->thicknessTolerance = 512;
        engine::StaveCount = 1;
        engine::DominantSpace = engine::LargestSpace = s.spaceX1024;
        int32_t row = 0;
        return engine::ClassifySymbolImage(s.pixels.data(), {0, 0, s.width, s.height}, &row);
    }

private:
    static constexpr int32_t kStaveDistanceSpaces = 4;
};

bool InWindow(int32_t pct, int32_t lo, int32_t hi) { return pct >= lo && pct <= hi; }

// The classifier's raw score: the glyph distance plus 8 times the shape distance.
uint32_t RawScore(const Sample& s, const std::vector<uint32_t>& main, const std::vector<uint32_t>& shape) {
    return engine::PrototypeDistance(s.features.data(), main.data(), kGlyphFeatureCount) +
           kShapeWeight * engine::PrototypeDistance(s.features.data() + kGlyphFeatureCount, shape.data(), 4);
}

struct Packs {
    std::vector<uint32_t> main, shape;
};

// The best raw score of the sample's own class among the prototypes whose size
// window holds it; -1 when no window of its class does.
int64_t OwnClassRawScore(const Sample& s, const std::vector<Trained>& protos,
                         const std::vector<Packs>& packs) {
    int64_t best = -1;
    for (size_t i = 0; i < protos.size(); i++) {
        const Trained& t = protos[i];
        if (t.cls != s.cls) continue;
        if (!InWindow(WidthPct(s), t.minW, t.maxW) || !InWindow(HeightPct(s), t.minH, t.maxH)) continue;
        const int64_t raw = RawScore(s, packs[i].main, packs[i].shape);
        if (best < 0 || raw < best) best = raw;
    }
    return best;
}

bool IsBrace(const Sample& s, const std::vector<Trained>& protos, const std::vector<Packs>& packs) {
    for (size_t i = 0; i < protos.size(); i++) {
        const Trained& t = protos[i];
        if (t.cls != engine::kBracePrototypeClass) continue;
        if (!InWindow(WidthPct(s), t.minW, t.maxW) || !InWindow(HeightPct(s), t.minH, t.maxH)) continue;
        if (RawScore(s, packs[i].main, packs[i].shape) < engine::kBraceScoreLimit) return true;
    }
    return false;
}

// Classes that share one engraved shape; the engine tells them apart by where
// they stand, so naming either is right here.
int ShapeGroup(int cls) {
    switch (cls) {
    case 42: return 41;
    case 150: return 140;
    case 170: return 120;
    case 171: return 122;
    case 172: return 121;
    default: return cls;
    }
}

int32_t NoteheadLimit(int type, int32_t spaceX1024) {
    const int32_t px = (spaceX1024 + 512) >> 10;
    switch (type) {
    case 0: return px <= 5 ? 3280 : 3440;
    case 1: return px <= 12 ? 3390 : 3280;
    default: return 3000;
    }
}
int32_t NoteheadBase(int type) { return type == 0 ? 1400 : type == 4 ? 1200 : 1800; }

// The smallest distance to the notehead prototypes of `type`, or -1 when the
// box is rejected before any distance.
int64_t NoteheadCost(const Sample& s, int type, const std::vector<Trained>& heads) {
    uint8_t f[kGlyphFeatureCount];
    if (!NoteheadFeatures(s, type, f)) return -1;
    int64_t best = INT64_MAX;
    for (const Trained& t : heads) {
        if (t.cls != type) continue;
        std::vector<uint32_t> words = Packed(t, 0, kGlyphFeatureCount);
        best = std::min<int64_t>(best, engine::PrototypeDistance(f, words.data(), kGlyphFeatureCount));
    }
    return best;
}

// ---- Writing the files, field by field, little-endian ----

void PutI32(std::vector<uint8_t>* out, int32_t v) {
    for (int i = 0; i < 4; i++) out->push_back(uint8_t(uint32_t(v) >> (8 * i)));
}
void PutPairs(std::vector<uint8_t>* out, const Trained& t, size_t from, size_t count) {
    for (size_t j = from; j < from + count; j++) out->push_back(t.values[j]), out->push_back(t.weights[j]);
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

std::vector<uint8_t> SymbolFile(const std::vector<Trained>& protos) {
    std::vector<uint8_t> out;
    PutI32(&out, int32_t(protos.size()));
    std::map<int, int> serial;
    for (const Trained& t : protos) {
        PutI32(&out, t.samples);        // training samples behind the prototype
        PutI32(&out, serial[t.cls]++);  // its number within its class
        char name[32] = {};
        std::strncpy(name, t.name.c_str(), sizeof name - 1);  // the glyph it was mostly drawn from
        out.insert(out.end(), name, name + sizeof name);
        PutI32(&out, t.cls);
        PutPairs(&out, t, 0, kSymbolFeatureCount);
        PutI32(&out, t.minW);
        PutI32(&out, t.maxW);
        PutI32(&out, t.minH);
        PutI32(&out, t.maxH);
    }
    return out;
}

const int32_t kNoteheadCategory = 0;  // compared always

std::vector<uint8_t> NoteheadFile(const std::vector<Trained>& heads) {
    std::vector<uint8_t> out;
    PutI32(&out, int32_t(heads.size()));
    for (const Trained& t : heads) {
        PutI32(&out, t.cls);
        PutI32(&out, t.samples);
        PutI32(&out, kNoteheadCategory);
        for (int i = 0; i < 3; i++) PutI32(&out, 0);
        PutPairs(&out, t, 0, kGlyphFeatureCount);
    }
    return out;
}

// ---- Training with a spread scale chosen on a validation share ----

const double kSpreadScales[] = {0.6, 0.8, 1.0, 1.25, 1.6, 2.0};
const int kValidationEvery = 5;  // every fifth training sample validates the scale

std::map<int, std::vector<const Sample*>> ByClass(const std::vector<Sample>& samples, int kind,
                                                  bool validation, bool all) {
    std::map<int, std::vector<const Sample*>> out;
    std::map<int, int> seen;
    for (const Sample& s : samples) {
        if (s.kind != kind || s.heldOut || !s.usable) continue;
        bool isValidation = seen[s.cls]++ % kValidationEvery == 0;
        if (all || isValidation == validation) out[s.cls].push_back(&s);
    }
    return out;
}

// Trains every class of a kind, each with its own spread scale when `scales`
// names one, else with `scale`.
std::vector<Trained> TrainKind(const std::vector<Sample>& samples, int kind, int most, double scale, bool all,
                               const std::map<int, double>& scales = {}) {
    std::vector<Trained> out;
    for (auto& [cls, members] : ByClass(samples, kind, false, all)) {
        auto own = scales.find(cls);
        std::vector<Trained> t = TrainClass(members, cls, most, own == scales.end() ? scale : own->second);
        out.insert(out.end(), t.begin(), t.end());
    }
    return out;
}

std::vector<Packs> PackAll(const std::vector<Trained>& protos) {
    std::vector<Packs> packs;
    for (const Trained& t : protos)
        packs.push_back({Packed(t, 0, kGlyphFeatureCount), Packed(t, kGlyphFeatureCount, 4)});
    return packs;
}

// The class the engine names first, -1 when it names none.
int FirstClass(const engine::PrototypeResult& r) { return r.count > 0 ? r.entries[0].typeCode : -1; }

// Share of samples the engine's classifier names right.
double SymbolScore(const std::vector<const Sample*>& test, const std::vector<Trained>& protos) {
    const EngineClassifier classifier(SymbolFile(protos));
    int right = 0;
    for (const Sample* s : test)
        right += ShapeGroup(FirstClass(classifier.Classify(*s))) == ShapeGroup(s->cls);
    return test.empty() ? 0 : double(right) / test.size();
}

// For one notehead type: the share of its noteheads accepted less the share of
// the lookalikes it accepts. A wider spread takes in more noteheads but also
// more of what only looks like one.
double NoteheadScore(int type, const std::vector<const Sample*>& test, const std::vector<Sample>& samples,
                     const std::vector<Trained>& heads) {
    int right = 0, looks = 0, looksAccepted = 0;
    for (const Sample* s : test) {
        int64_t cost = NoteheadCost(*s, type, heads);
        right += cost >= 0 && cost <= NoteheadLimit(type, s->spaceX1024);
    }
    for (const Sample& s : samples) {
        if (s.kind != kNotehead || s.cls >= 0 || s.heldOut) continue;
        int64_t cost = NoteheadCost(s, type, heads);
        looks++;
        looksAccepted += cost >= 0 && cost <= NoteheadLimit(type, s.spaceX1024);
    }
    return (test.empty() ? 0 : double(right) / test.size()) - (looks ? double(looksAccepted) / looks : 0);
}

// One spread scale for all symbol classes, the best share named right.
double ChooseSymbolScale(const std::vector<Sample>& samples) {
    std::vector<const Sample*> validation;
    for (auto& [cls, members] : ByClass(samples, kSymbol, true, false))
        validation.insert(validation.end(), members.begin(), members.end());
    double best = 1.0, bestScore = -1;
    for (double scale : kSpreadScales) {
        double score =
            SymbolScore(validation, TrainKind(samples, kSymbol, kMostSymbolPrototypes, scale, false));
        std::printf("  spread scale %.2f: validation %.1f %% named right\n", scale, 100 * score);
        if (score > bestScore + 1e-9) bestScore = score, best = scale;
    }
    return best;
}

// A spread scale per notehead type: the types differ in how much else their
// box can take for a notehead (a grace box is small and finds one in many
// glyphs).
std::map<int, double> ChooseNoteheadScales(const std::vector<Sample>& samples) {
    std::map<int, std::vector<const Sample*>> validation = ByClass(samples, kNotehead, true, false);
    std::map<int, double> best, bestScore;
    for (double scale : kSpreadScales) {
        std::vector<Trained> heads = TrainKind(samples, kNotehead, kMostNoteheadPrototypes, scale, false);
        std::printf("  spread scale %.2f: validation score by type", scale);
        for (int type : kNoteheadTypes) {
            double score = NoteheadScore(type, validation[type], samples, heads);
            std::printf(" %d: %.1f %%", type, 100 * score);
            if (!best.count(type) || score > bestScore[type] + 1e-9)
                bestScore[type] = score, best[type] = scale;
        }
        std::printf("\n");
    }
    return best;
}

// Where a sample comes from: the engraved scores name their program and font.
std::string Source(const Sample& s) {
    if (s.name.rfind("ms3 ", 0) != 0) return "font glyphs";
    return "musescore3 " + s.name.substr(4, s.name.find(' ', 4) - 4);
}

// One class's held-out symbols through the engine's classifier: named right,
// named another class, rejected (named none); and how its own prototypes
// scored them: the best raw score at or above the class's acceptance
// threshold, or no size window of the class holding the sample.
struct SymbolTally {
    int right = 0, wrong = 0, rejected = 0, ownOverThreshold = 0, ownOutOfWindow = 0;
    std::vector<int64_t> ownRaw;  // the best raw score of the own class, where a window holds it
};

// The median share of the threshold that the class's own best raw scores reach.
double MedianThresholdShare(std::vector<int64_t> raw, int cls) {
    if (raw.empty()) return 0;
    std::nth_element(raw.begin(), raw.begin() + std::ptrdiff_t(raw.size() / 2), raw.end());
    return double(raw[raw.size() / 2]) / engine::AcceptThreshold(cls);
}

void ReportSymbols(const std::map<int, SymbolTally>& perClass) {
    std::printf(
        "held-out symbols through ClassifySymbolImage: class, samples, right, wrong, rejected (%%); own "
        "class: "
        "best raw score at or above its threshold, outside every window (%%), median raw / threshold\n");
    int right = 0, total = 0;
    for (auto& [cls, t] : perClass) {
        const int n = t.right + t.wrong + t.rejected;
        const double pct = 100.0 / n;
        right += t.right, total += n;
        std::printf("  %4d %4d %6.1f %6.1f %6.1f   %6.1f %6.1f   %.2f\n", cls, n, pct * t.right,
                    pct * t.wrong, pct * t.rejected, pct * t.ownOverThreshold, pct * t.ownOutOfWindow,
                    MedianThresholdShare(t.ownRaw, cls));
    }
    std::printf("held-out symbols overall: %.1f %% of %d named right\n", total ? 100.0 * right / total : 0,
                total);
}

void Report(const std::vector<Sample>& samples, const std::vector<Trained>& symbols,
            const std::vector<Trained>& heads) {
    std::vector<Packs> packs = PackAll(symbols);
    const EngineClassifier classifier(SymbolFile(symbols));
    std::map<int, SymbolTally> perClass;
    std::map<std::string, std::array<int, 4>> bySource;  // symbols right, symbols, heads accepted, heads
    int braceRight = 0, braceCount = 0, falseBraces = 0, symbolCount = 0;
    for (const Sample& s : samples) {
        if (!s.heldOut || !s.usable) continue;
        if (s.kind == kSymbol) {
            const int named = FirstClass(classifier.Classify(s));
            const bool right = named >= 0 && ShapeGroup(named) == ShapeGroup(s.cls);
            SymbolTally& t = perClass[s.cls];
            (named < 0 ? t.rejected : right ? t.right : t.wrong)++;
            const int64_t own = OwnClassRawScore(s, symbols, packs);
            t.ownOutOfWindow += own < 0;
            t.ownOverThreshold += own >= engine::AcceptThreshold(s.cls);
            if (own >= 0) t.ownRaw.push_back(own);
            bySource[Source(s)][0] += right;
            bySource[Source(s)][1]++;
            uint8_t brace[kSymbolFeatureCount];
            Sample reduced = s;
            if (BraceFeatures(s, brace)) {
                reduced.features.assign(brace, brace + kSymbolFeatureCount);
                falseBraces += IsBrace(reduced, symbols, packs);
            }
            symbolCount++;
        } else if (s.kind == kBrace) {
            braceCount++;
            braceRight += IsBrace(s, symbols, packs);
        }
    }
    ReportSymbols(perClass);
    std::printf("held-out braces: %.1f %% of %d found; symbols taken for a brace: %d of %d\n",
                braceCount ? 100.0 * braceRight / braceCount : 0, braceCount, falseBraces, symbolCount);
    std::printf(
        "held-out noteheads: type, samples, accepted %%, own type cheapest %%, lookalikes accepted %%; "
        "accepted by source\n");
    for (int type : kNoteheadTypes) {
        int n = 0, accepted = 0, cheapest = 0, looks = 0, looksAccepted = 0;
        std::map<std::string, std::array<int, 2>> typeBySource;  // accepted, samples
        for (const Sample& s : samples) {
            if (!s.heldOut || s.kind != kNotehead) continue;
            if (s.cls < 0) {
                int64_t cost = NoteheadCost(s, type, heads);
                looks++;
                looksAccepted += cost >= 0 && cost <= NoteheadLimit(type, s.spaceX1024);
                continue;
            }
            if (s.cls != type) continue;
            n++;
            int64_t own = NoteheadCost(s, type, heads);
            bool ok = own >= 0 && own <= NoteheadLimit(type, s.spaceX1024);
            accepted += ok;
            bySource[Source(s)][2] += ok;
            bySource[Source(s)][3]++;
            typeBySource[Source(s)][0] += ok;
            typeBySource[Source(s)][1]++;
            bool best = own >= 0;
            for (int other : kNoteheadTypes) {
                int64_t c = other == type ? -1 : NoteheadCost(s, other, heads);
                if (best && c >= 0 && c - NoteheadBase(other) < own - NoteheadBase(type)) best = false;
            }
            cheapest += best;
        }
        std::printf("  %d %5d %6.1f %6.1f %6.1f;", type, n, n ? 100.0 * accepted / n : 0,
                    n ? 100.0 * cheapest / n : 0, looks ? 100.0 * looksAccepted / looks : 0);
        for (auto& [source, row] : typeBySource)
            std::printf(" %s %.1f (%d)", source.c_str(), 100.0 * row[0] / row[1], row[1]);
        std::printf("\n");
    }
    std::printf("held-out by source: symbols named right %%, noteheads accepted %% (samples)\n");
    for (auto& [source, row] : bySource)
        std::printf("  %-22s %6.1f (%d) %6.1f (%d)\n", source.c_str(), row[1] ? 100.0 * row[0] / row[1] : 0,
                    row[1], row[3] ? 100.0 * row[2] / row[3] : 0, row[3]);
}

int Run(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: orvak_train SAMPLES... OUT-FOLDER\n");
        return 2;
    }
    engine::ArenaCreate();
    engine::InitMathTables();
    engine::InitFeatureTables();
    std::vector<Sample> samples;
    for (int i = 1; i + 1 < argc; i++)
        if (!ReadSamples(argv[i], &samples)) {
            std::fprintf(stderr, "orvak_train: cannot read the samples in %s\n", argv[i]);
            return 1;
        }
    for (Sample& s : samples) ComputeFeatures(&s);
    std::printf("%zu samples read\n", samples.size());

    std::printf("symbols:\n");
    double symbolScale = ChooseSymbolScale(samples);
    std::printf("noteheads:\n");
    std::map<int, double> noteheadScales = ChooseNoteheadScales(samples);
    std::vector<Trained> symbols = TrainKind(samples, kSymbol, kMostSymbolPrototypes, symbolScale, true);
    std::vector<Trained> braces = TrainKind(samples, kBrace, kMostBracePrototypes, symbolScale, true);
    symbols.insert(symbols.end(), braces.begin(), braces.end());
    std::vector<Trained> heads =
        TrainKind(samples, kNotehead, kMostNoteheadPrototypes, 1.0, true, noteheadScales);
    std::printf("spread scales: symbols %.2f, notehead types", symbolScale);
    for (auto& [type, scale] : noteheadScales) std::printf(" %d: %.2f", type, scale);
    std::printf("; %zu symbol and %zu notehead prototypes\n", symbols.size(), heads.size());

    const std::string folder = argv[argc - 1];
    if (!WriteFile(folder + "/fssOLD", SymbolFile(symbols)) ||
        !WriteFile(folder + "/nhOLD", NoteheadFile(heads))) {
        std::fprintf(stderr, "orvak_train: cannot write the prototype files in %s\n", folder.c_str());
        return 1;
    }
    Report(samples, symbols, heads);
    engine::ArenaRelease();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const engine::EngineFatalError& e) {
        std::fprintf(stderr, "orvak_train: engine stop: %s\n", e.reason());
        return 1;
    }
}
