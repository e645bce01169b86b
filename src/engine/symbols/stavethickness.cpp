// stavethickness.cpp: run chains and the page's line thickness and skew.
// After ClusterRunChains(): LineThickness, ThicknessSpread, ChainSkew and
// PageSkew hold the estimates of the chains that passed all three filters; no
// clustering run is left open.
#include "engine/symbols/stavethickness.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/core/fatal.h"
#include "engine/core/fixedmath.h"
#include "engine/core/pagebitmap.h"
#include "engine/symbols/columnscan.h"
#include "engine/symbols/stavemodel.h"

namespace engine {

static const int32_t kSearchRows = 8;           // rows above and below the tail's top
static const int32_t kMinChainRuns = 5;         // shorter chains are never stave lines
static const int32_t kStraightDriftRatio = 20;  // 20 x drift may not exceed length + 20
static const int32_t kStraightAllowance = 20;
static const int32_t kThickRunShare = 100;  // fewer than 1 run in 100 may be too thick
static const int32_t kSkewDriftRatio = 50;  // 50 x drift below 2 x length + 200
static const int32_t kSkewAllowance = 200;
static const int32_t kSpreadFloor = 512;

static const VerticalRun& RunOf(const ClusterItem* record) {
    return *static_cast<const VerticalRun*>(record->item);
}

// ---------------------------------------------------------------- callbacks

int32_t RunChainDistance(const ClusterItem* chain, const ClusterItem* candidate) {
    const VerticalRun& q = RunOf(chain->tail);
    const VerticalRun& r = RunOf(candidate);
    if (r.x != q.x + 1) return kClusterNever;
    return std::abs(q.top - r.top) + std::abs(q.end - r.end);
}

ClusterPoint RunPosition(const ClusterItem* run) { return {RunOf(run).x, RunOf(run).top}; }

void RunChainSearchBox(ClusterBox* out, const ClusterItem* chain) {
    const VerticalRun& q = RunOf(chain->tail);
    *out = {q.x + 1, q.top - kSearchRows, q.x + 2, q.top + kSearchRows};
}

void RunChainNoMerge(ClusterItem*, ClusterItem*) {}

// ---------------------------------------------------------------- linking

namespace {

struct RunPair {
    int32_t left, right, distance;
};

struct LinkWork {
    std::vector<RunPair> pairs;
    std::vector<uint8_t> followed;  // per run: a run of the column before leads to it
    std::vector<int32_t> offered;   // per run: the last round that offered it a pair
    int32_t round;
    bool decided;  // no tie between open pairs so far
};

// Links the runs of column [a0, a1) to those of the next column [a1, b1).
void LinkColumnPair(const VerticalRun* const* runs, int32_t a0, int32_t a1, int32_t b1, int32_t* successor,
                    LinkWork& w) {
    // A distance below the threshold keeps the tops within it.
    const int32_t reach = kRunChainThreshold - 1;
    w.pairs.clear();
    int32_t from = a1;
    for (int32_t a = a0; a < a1; a++) {
        const VerticalRun& q = *runs[a];
        while (from < b1 && runs[from]->top < q.top - reach) from++;
        for (int32_t b = from; b < b1 && runs[b]->top <= q.top + reach; b++) {
            const int32_t d = std::abs(q.top - runs[b]->top) + std::abs(q.end - runs[b]->end);
            if (d < kRunChainThreshold) w.pairs.push_back({a, b, d});
        }
    }
    auto open = [&](const RunPair& p) { return successor[p.left] < 0 && !w.followed[size_t(p.right)]; };
    for (int32_t level = 0; level < kRunChainThreshold && !w.pairs.empty(); level++) {
        // Open pairs of one distance that share no run are all linked, in
        // whatever order the clustering takes them.
        w.round++;
        for (const RunPair& p : w.pairs) {
            if (p.distance != level || !open(p)) continue;
            if (w.offered[size_t(p.left)] == w.round || w.offered[size_t(p.right)] == w.round)
                w.decided = false;
            w.offered[size_t(p.left)] = w.offered[size_t(p.right)] = w.round;
        }
        // Of two that share one, the first is taken: the upper left run's,
        // then the upper right run's.
        for (const RunPair& p : w.pairs) {
            if (p.distance != level || !open(p)) continue;
            successor[p.left] = p.right;
            w.followed[size_t(p.right)] = 1;
        }
    }
}

}  // namespace

bool LinkRunChains(const VerticalRun* const* runs, int32_t count, int32_t* successor) {
    if (count < 0) RaiseEngineFatal("a negative run count to link");
    LinkWork w{{}, std::vector<uint8_t>(size_t(count), 0), std::vector<int32_t>(size_t(count), 0), 0, true};
    for (int32_t i = 0; i < count; i++) successor[i] = -1;
    for (int32_t a0 = 0; a0 < count;) {
        int32_t a1 = a0 + 1;
        for (; a1 < count && runs[a1]->x == runs[a0]->x; a1++)
            if (runs[a1]->top <= runs[a1 - 1]->top) RaiseEngineFatal("runs to link out of order");
        if (a1 < count && runs[a1]->x < runs[a0]->x) RaiseEngineFatal("runs to link out of order");
        if (a1 < count && runs[a1]->x == runs[a0]->x + 1) {
            int32_t b1 = a1 + 1;
            while (b1 < count && runs[b1]->x == runs[a1]->x) b1++;
            LinkColumnPair(runs, a0, a1, b1, successor, w);
        }
        a0 = a1;
    }
    return w.decided;
}

// ---------------------------------------------------------------- filters

int32_t KeepLongStraightChains(const ClusterItem* chain) {
    if (ClusterMemberCount(chain) < kMinChainRuns) return 0;
    const VerticalRun& head = RunOf(chain);
    const VerticalRun& tail = RunOf(chain->tail);
    int64_t length = int64_t(tail.x) - head.x;
    return kStraightDriftRatio * std::llabs(int64_t(tail.top) - head.top) <= length + kStraightAllowance &&
           kStraightDriftRatio * std::llabs(int64_t(tail.end) - head.end) <= length + kStraightAllowance;
}

int32_t KeepThinChains(const ClusterItem* chain) {
    int64_t limit = (int64_t(LineThickness) + 3 * int64_t(ThicknessSpread) + 1024) / 1024;
    int64_t runs = 0, thick = 0;
    for (const ClusterItem* r = chain; r; r = r->next) {
        runs++;
        if (RunOf(r).end - RunOf(r).top > limit) thick++;
    }
    return thick * kThickRunShare < runs;
}

// The doubled centre's drift from head to tail of a chain.
static int64_t DoubledDrift(const ClusterItem* chain) {
    const VerticalRun& head = RunOf(chain);
    const VerticalRun& tail = RunOf(chain->tail);
    return (int64_t(tail.top) + tail.end) - (int64_t(head.top) + head.end);
}

int32_t KeepChainsAlongSkew(const ClusterItem* chain) {
    int64_t length = int64_t(RunOf(chain->tail).x) - RunOf(chain).x;
    int64_t drift = DoubledDrift(chain) - ((2 * int64_t(ChainSkew) * length + 512) >> 10);
    return kSkewDriftRatio * std::llabs(drift) < 2 * length + kSkewAllowance;
}

// ---------------------------------------------------------------- estimators

int32_t EstimateLineThickness() {
    int32_t histogram[kThicknessBins] = {};
    const ClusterItem* records = ClusterRecords();
    for (int32_t i = 0; i < ClusterCount(); i++) {
        if (!records[i].tail) continue;
        for (const ClusterItem* r = &records[i]; r; r = r->next) {
            int32_t height = RunOf(r).end - RunOf(r).top;
            if (height >= 0 && height < kThicknessBins) histogram[height]++;
        }
    }
    int mode = ArgMaxRange(histogram, 1, kThicknessBins - 1);
    int limit = (3 * mode + 4) / 2;
    if (limit > kThicknessBins - 1) limit = kThicknessBins - 1;
    double n = 0, sum = 0, squares = 0;
    for (int i = 1; i <= limit; i++) {
        n += histogram[i];
        sum += double(i) * histogram[i];
        squares += double(i) * i * histogram[i];
    }
    if (n == 0) return ThicknessSpread;  // nothing measured: keep the last estimate
    double mean = sum / n;
    double variance = (squares - n * mean * mean) / n;
    if (variance < 0) variance = 0;
    LineThickness = int32_t(std::lround(1024 * mean));
    int32_t spread = int32_t(std::lround(1024 * std::sqrt(variance)));
    if (spread < LineThickness / 8) spread = LineThickness / 8;
    if (spread < kSpreadFloor) spread = kSpreadFloor;
    ThicknessSpread = spread;
    return ThicknessSpread;
}

int32_t EstimateSkew() {
    double drift = 0, length = 0;
    const ClusterItem* records = ClusterRecords();
    for (int32_t i = 0; i < ClusterCount(); i++) {
        if (!records[i].tail) continue;
        drift += double(DoubledDrift(&records[i]));
        length += double(RunOf(records[i].tail).x - RunOf(&records[i]).x);
    }
    if (length == 0) return ChainSkew;  // nothing measured: keep the last estimate
    ChainSkew = int32_t(std::lround(1024 * drift / (2 * length)));
    PageSkew = ChainSkew;
    return ChainSkew;
}

// ---------------------------------------------------------------- the sequence

static bool Stopped(RunScanCancel cancel) { return cancel && cancel(1) == 0; }

// Which runs are chained: those whose top row lies in a band of rows that
// `stride` keeps (every stride-th band from the first).
struct ChainedBands {
    int32_t stride;
    int64_t runs;  // the runs of the kept bands
};

static bool BandKept(int32_t top, int32_t stride) { return (top / kChainBandRows) % stride == 0; }

// Every band when the page holds no more runs than its chaining budget; else
// the smallest stride whose kept bands fit in it. Stave lines run along the
// rows, so a kept band keeps whole chains, and evenly spread bands give the
// same thickness and skew as the whole of a page so alike throughout. A band
// holds at most 32 runs a column, so from 1024 rows on the first band alone
// always fits; a smaller page may keep it over the budget.
static ChainedBands ChooseChainedBands() {
    const PageBitmap& page = CurrentPage();
    const int64_t budget = RunChainingBudget(page.width, page.height);
    const int32_t count = VerticalRunCount();
    if (count <= budget) return {1, count};
    const int32_t bands = page.height / kChainBandRows + 1;
    std::vector<int64_t> perBand(size_t(bands), 0);
    const VerticalRun* runs = VerticalRunList();
    for (int32_t i = 0; i < count; i++) perBand[size_t(runs[i].top / kChainBandRows)]++;
    ChainedBands chosen{1, count};
    while (chosen.runs > budget && chosen.stride < bands) {
        chosen.stride++;
        chosen.runs = 0;
        for (int32_t b = 0; b < bands; b += chosen.stride) chosen.runs += perBand[size_t(b)];
    }
    return chosen;
}

// Opens the clustering run with the chained runs as its items, also listed
// in `chained`.
static int64_t ChainPageRuns(std::vector<const VerticalRun*>* chained) {
    ClusterBegin();
    VerticalRun* runs = VerticalRunList();
    const ChainedBands bands = runs ? ChooseChainedBands() : ChainedBands{1, 0};
    if (runs) {
        ClusterReserveItems(int32_t(bands.runs));
        chained->reserve(size_t(bands.runs));
    }
    for (int32_t i = 0; runs && i < VerticalRunCount(); i++)
        if (BandKept(runs[i].top, bands.stride)) {
            ClusterAddItem(&runs[i]);
            chained->push_back(&runs[i]);
        }
    StaveSearchWork counted{};
    counted.runsChained = ClusterItemCount();
    CountStaveSearchWork(counted);
    return counted.runsChained;
}

int64_t RunChainingBudget(int32_t width, int32_t height) {
    return int64_t(width) * height / kPixelsPerChainedRun;
}

bool PageRunsAreTexture() {
    const PageBitmap& page = CurrentPage();
    return int64_t(VerticalRunCount()) * kMinPixelsPerRun > int64_t(page.width) * page.height;
}

// The estimates the last chaining ended with, and what they came from: the
// page's runs and the estimates it started with (a chaining that measures
// nothing keeps those). A page read starts the engine twice, stave search and
// recognition, and the recognition would chain the very same runs again only
// to find the same four values. Kept across EngineRelease: it holds no block.
struct ChainingRecord {
    bool valid;
    uint64_t runsHash;
    int32_t runCount;
    int64_t runsChained;
    int32_t before[4], after[4];  // LineThickness, ThicknessSpread, ChainSkew, PageSkew
};
static ChainingRecord gLastChaining;

static uint64_t HashPageRuns() {
    uint64_t h = 1469598103934665603ull;  // FNV-1a over each run's three values
    const VerticalRun* runs = VerticalRunList();
    for (int32_t i = 0; runs && i < VerticalRunCount(); i++)
        for (int32_t v : {runs[i].x, runs[i].top, runs[i].end}) h = (h ^ uint32_t(v)) * 1099511628211ull;
    return h;
}

static void ReadEstimates(int32_t (&out)[4]) {
    out[0] = LineThickness;
    out[1] = ThicknessSpread;
    out[2] = ChainSkew;
    out[3] = PageSkew;
}

static bool SameChainingAsLast(const ChainingRecord& now) {
    const ChainingRecord& last = gLastChaining;
    if (!last.valid || last.runsHash != now.runsHash || last.runCount != now.runCount) return false;
    for (int32_t i = 0; i < 4; i++)
        if (last.before[i] != now.before[i]) return false;
    return true;
}

// The polls of a whole chaining after its first: a cancel is asked for as
// often and at the same points whether the estimates are worked out or taken.
static const int32_t kChainingPollsAfterFirst = 9;

// The last chaining's estimates when its runs and starting values are this
// page's: 0 when taken, 1 when cancelled on the way, -1 when they differ. The
// work is still counted as chained.
static int32_t TakeLastChaining(ChainingRecord* now, RunScanCancel cancel) {
    now->runsHash = HashPageRuns();
    now->runCount = VerticalRunCount();
    ReadEstimates(now->before);
    if (!SameChainingAsLast(*now)) return -1;
    for (int32_t i = 0; i < kChainingPollsAfterFirst; i++)
        if (Stopped(cancel)) return 1;
    const int32_t* v = gLastChaining.after;
    LineThickness = v[0];
    ThicknessSpread = v[1];
    ChainSkew = v[2];
    PageSkew = v[3];
    StaveSearchWork counted{};
    counted.runsChained = gLastChaining.runsChained;
    CountStaveSearchWork(counted);
    StaveCount = 0;
    return 0;
}

int32_t ClusterRunChains(RunScanCancel cancel) {
    if (Stopped(cancel)) return 1;
    ChainingRecord now{};
    const int32_t taken = TakeLastChaining(&now, cancel);
    if (taken >= 0) return taken;
    gLastChaining.valid = false;
    std::vector<const VerticalRun*> chained;
    now.runsChained = ChainPageRuns(&chained);
    if (Stopped(cancel)) return 1;
    // The chains are linked column by column, as the clustering would link
    // them, at a fraction of its cost: its heap and grid over every run of
    // the page miss the cache at nearly every step.
    std::vector<int32_t> successor(chained.size());
    LinkRunChains(chained.data(), int32_t(chained.size()), successor.data());
    ClusterBuildChains(successor.data());
    if (Stopped(cancel)) return 1;
    using Step = void (*)();
    static const Step kSteps[] = {
        [] { ClusterFilter(KeepLongStraightChains); },
        [] { EstimateLineThickness(); },
        [] { ClusterFilter(KeepThinChains); },
        [] { EstimateSkew(); },
        [] { ClusterFilter(KeepChainsAlongSkew); },
        [] { EstimateLineThickness(); },
        [] { EstimateSkew(); },
    };
    for (Step step : kSteps) {
        step();
        if (Stopped(cancel)) return 1;
    }
    ClusterRelease();
    StaveCount = 0;
    now.valid = true;
    ReadEstimates(now.after);
    gLastChaining = now;
    return 0;
}

}  // namespace engine
