// symbolcandidates.cpp: the symbol candidates (see symbolcandidates.h).
#include "engine/symbols/symbolcandidates.h"

#include <algorithm>

#include "engine/core/arena.h"
#include "engine/core/bitimage.h"
#include "engine/core/fatal.h"
#include "engine/core/fixedmath.h"
#include "engine/core/units.h"
#include "engine/symbols/clustering.h"
#include "engine/symbols/stavemodel.h"

namespace engine {

namespace {

// Holds the symbol candidates and the recorded pairs in two growing tables, and groups nearby
// candidates through the clustering module. A cluster item carries only a candidate index; the
// callbacks turn a cluster back into indices and measure boxes and ink from the table. The
// distance of two groups comes from a recorded pair or from a coarse cell grid on which both are
// sampled. All of it shares one state object, so the window must be prepared before clustering or
// drawing, and the release returns everything to its empty start.
constexpr int32_t kCellRows = 50;
// At a fifth of the dominant stave space per cell, the grid covers ten spaces down and six across;
// ink of a box beyond that is not sampled.
constexpr int32_t kCellColumns = 30;
constexpr int32_t kScanReach = 7;  // steps; farther counts as not near

struct CandidateState {
    SymbolCandidate* candidates = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    CandidatePair* pairs = nullptr;
    int32_t pairCount = 0;
    int32_t pairCapacity = 0;
    // An empty table counts as sorted; each added pair clears this and the next lookup sorts
    // again.
    bool pairsSorted = true;
    int32_t windowWidth = 0;
    int32_t windowHeight = 0;
    uint8_t* image = nullptr;
    uint8_t cells[kCellRows][kCellColumns] = {};
};
CandidateState gCandidates;

template <class T>
void MakeRoom(T** table, int32_t* capacity, int32_t needed, const char* what) {
    // Grows at most once per call, so callers ask for a single entry more than they hold.
    if (needed <= *capacity) return;
    const int32_t grown = int32_t(GrownTableCount(*capacity, kSymbolCandidateStep));
    const int ok =
        *table ? ArenaResizeArray(reinterpret_cast<void**>(table), int64_t(sizeof(T)), *capacity, grown)
               : ArenaAllocZeroed(reinterpret_cast<void**>(table), int64_t(grown) * int64_t(sizeof(T)));
    if (!ok) RaiseEngineFatal(what);
    *capacity = grown;
}

bool CandidateBit(const SymbolCandidate& c, int32_t row, int32_t column) {
    const int32_t r = row - c.top;
    const int32_t x = column - c.left;
    if (r < 0 || x < 0 || r >= c.height || x >= c.width || !c.pixels) return false;
    // Rows follow each other without padding, lowest bit first: in a candidate 10 wide, row 3,
    // column 5 is bit 35, which is bit 3 of word 1.
    const int64_t bit = int64_t(r) * c.width + x;
    return (c.pixels[bit / 32] >> (bit % 32)) & 1u;
}

// One line of cells: the fewest steps from a 1 to the first 2 after it (a)
// and from a 2 to the first 1 after it (b).
void ScanCellLine(int32_t row, int32_t column, int32_t rowStep, int32_t columnStep, int32_t rows,
                  int32_t columns, int32_t* a, int32_t* b) {
    int32_t last1 = -1;
    int32_t last2 = -1;
    for (int32_t p = 0; row >= 0 && row < rows && column >= 0 && column < columns;
         p++, row += rowStep, column += columnStep) {
        const uint8_t cell = gCandidates.cells[row][column];
        if (cell == 2) {
            if (last1 >= 0 && last1 > last2) *a = std::min(*a, p - last1);
            last2 = p;
        } else if (cell == 1) {
            if (last2 >= 0 && last2 > last1) *b = std::min(*b, p - last2);
            last1 = p;
        }
    }
}

// Falls with the square of the distance: 1 step weighs 4194304 / 9 = 466033, 2 steps 4194304 / 25
// = 167772. The cut at the reach makes the starting value of the scans, 7, weigh nothing.
int32_t GapWeight(int32_t steps) {
    if (steps >= kScanReach) return 0;
    return 4194304 / ((2 * steps + 1) * (2 * steps + 1));
}

// The clustering's view of a cluster: its members' candidate indices.
int32_t ClusterMembers(const ClusterItem* cluster, int32_t* members) {
    int32_t n = 0;
    for (const ClusterItem* m = cluster; m; m = m->next) {
        // The callers' arrays hold exactly kMaxClusterMembers entries, so the check must come
        // before the write.
        if (n >= kMaxClusterMembers) RaiseEngineFatal("a symbol cluster of more than eight members");
        members[n++] = *static_cast<const int32_t*>(m->item);
    }
    return n;
}

CandidateBox ClusterBoxOf(const ClusterItem* cluster) {
    int32_t members[kMaxClusterMembers];
    const int32_t n = ClusterMembers(cluster, members);
    return SymbolCandidatesBox(members, n);
}

ClusterPoint CandidateClusterPosition(const ClusterItem* cluster) {
    const CandidateBox b = ClusterBoxOf(cluster);
    const ClusterPoint p{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
    // Bit 30 is set in values from 2^30 up and also in small negative ones, so a centre left of or
    // above the page is fatal as well.
    if ((p.x & (1 << 30)) || (p.y & (1 << 30))) RaiseEngineFatal("a symbol cluster far off the page");
    return p;
}

// The area that a partner must lie in for the union to fit the window. With columns 100 to 140 and
// a window 200 wide it runs from 140 - 200 = -60 to 100 + 200 = 300: a partner reaching past 300
// would make the union wider than 200.
void CandidateClusterSearchBox(ClusterBox* out, const ClusterItem* cluster) {
    const CandidateBox b = ClusterBoxOf(cluster);
    *out = {b.right - gCandidates.windowWidth, b.bottom - gCandidates.windowHeight,
            b.left + gCandidates.windowWidth, b.top + gCandidates.windowHeight};
}

}  // namespace

CandidateBox SymbolCandidatesBox(const int32_t* members, int32_t count) {
    CandidateBox box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int32_t i = 0; i < count; i++) {
        const CandidateBox b = SymbolCandidateBox(members[i]);
        box.left = std::min(box.left, b.left);
        box.top = std::min(box.top, b.top);
        box.right = std::max(box.right, b.right);
        box.bottom = std::max(box.bottom, b.bottom);
    }
    return box;
}

int32_t CandidateGroupDistance(const int32_t* a, int32_t na, const int32_t* b, int32_t nb);

namespace {

int32_t CandidateClusterDistance(const ClusterItem* c, const ClusterItem* d) {
    int32_t a[kMaxClusterMembers];
    int32_t b[kMaxClusterMembers];
    const int32_t na = ClusterMembers(c, a);
    const int32_t nb = ClusterMembers(d, b);
    return CandidateGroupDistance(a, na, b, nb);
}

// Nothing has to be updated on a merge, since boxes and distances are worked out afresh from the
// member list each time.
void NoMergeWork(ClusterItem*, ClusterItem*) {}

// Carries the caller's function to VisitCandidateCluster, as the clustering callback receives only
// the cluster. It is set just for the duration of the walk, so a visit must not start another
// clustering.
CandidateClusterVisit gVisit = nullptr;

void VisitCandidateCluster(ClusterItem* cluster) {
    int32_t members[kMaxClusterMembers];
    const int32_t n = ClusterMembers(cluster, members);
    gVisit(members, n);
}

}  // namespace

int32_t AddCandidateRegion(int32_t ownCost, int32_t regionFlag, int32_t top, int32_t left, int32_t height,
                           int32_t width, uint32_t* pixels, int32_t sourceKind, int32_t sourceIndex) {
    CandidateState& s = gCandidates;
    // Growing may move the table, so a reference obtained from SymbolCandidateAt must not be kept
    // across an append.
    MakeRoom(&s.candidates, &s.capacity, s.count + 1, "no memory for the symbol candidates");
    const int32_t index = s.count++;
    s.candidates[index] = {top,        left,        height,  width,      pixels,
                           sourceKind, sourceIndex, ownCost, regionFlag, index};
    return index;
}

void AddCandidatePair(int32_t first, int32_t second, int32_t value) {
    CandidateState& s = gCandidates;
    MakeRoom(&s.pairs, &s.pairCapacity, s.pairCount + 1, "no memory for the candidate pairs");
    s.pairs[s.pairCount++] = {first, second, value};
    s.pairsSorted = false;
}

// Sorts on the first lookup after an append, then searches by halves. The order of the two indices
// matters: (3, 7) does not find (7, 3). When a pair was recorded twice, the stable sort keeps the
// recording order and the earlier entry is returned. The pointer holds only until the next pair is
// added.
const CandidatePair* FindCandidatePair(int32_t first, int32_t second) {
    CandidateState& s = gCandidates;
    auto less = [](const CandidatePair& p, const CandidatePair& q) {
        return p.first != q.first ? p.first < q.first : p.second < q.second;
    };
    if (!s.pairsSorted) {
        std::stable_sort(s.pairs, s.pairs + s.pairCount, less);
        s.pairsSorted = true;
    }
    const CandidatePair key{first, second, 0};
    const CandidatePair* end = s.pairs + s.pairCount;
    const CandidatePair* found = std::lower_bound(static_cast<const CandidatePair*>(s.pairs), end, key, less);
    if (found == end || found->first != first || found->second != second) return nullptr;
    return found;
}

int32_t CandidatePairCount() { return gCandidates.pairCount; }

int32_t SymbolCandidateCount() { return gCandidates.count; }

const SymbolCandidate& SymbolCandidateAt(int32_t index) {
    if (index < 0 || index >= gCandidates.count) RaiseEngineFatal("a symbol candidate outside the table");
    return gCandidates.candidates[index];
}

CandidateBox SymbolCandidateBox(int32_t index) {
    const SymbolCandidate& c = SymbolCandidateAt(index);
    // Right and bottom are exclusive, so a width is simply right - left.
    return {c.left, c.top, c.left + c.width, c.top + c.height};
}

bool SymbolCandidatePixel(int32_t index, int32_t row, int32_t column) {
    return CandidateBit(SymbolCandidateAt(index), row, column);
}

// Only the pointer to each pixel block is copied, so the block changes owner here and must not be
// freed with the component list.
void CopyPageComponentsToCandidates() {
    const int32_t n = GetPageComponentCount();
    for (int32_t i = 0; i < n; i++) {
        const PageComponent c = GetPageComponent(i);
        AddCandidateRegion(-1, kCandidateComponent, c.top, c.left, c.height, c.width, c.pixels, c.state,
                           c.index);
    }
    // The blocks are the candidates' now: free the list alone.
    FreeComponentArray();
}

bool IsCandidateSpeck(const PageComponent& component) {
    const int32_t s = DominantSpace;
    const int32_t b = std::max(1, SpacePercentToPixels(8, s));
    const int32_t e = std::max(1, SpacePercentToPixels(100, s));
    const int32_t g = std::max(1, SpacePercentToPixels(173, s));
    if (component.height < b || component.width < b) return true;
    if (component.height > e || component.width > e) return false;
    // About 3 % of a squared space: for a space of 100 pixels g is 173 and the limit 29929 / 100,
    // rounded to 299 pixels.
    const int64_t limit = RoundDiv(int64_t(g) * g, 100);
    const int64_t area = int64_t(component.height) * component.width;
    // A box smaller than the limit cannot hold enough ink, which saves counting the bits.
    if (area < limit) return true;
    return component.pixels && CountSetBits(component.pixels, 0, area) < limit;
}

int32_t CandidateProximityCost(const int32_t* a, int32_t aCount, const int32_t* b, int32_t bCount,
                               const CandidateBox& box) {
    CandidateState& s = gCandidates;
    // The stave space is in 1/1024 pixel, and so is the cell size: a space of 20 pixels gives
    // 20480 / 5 = 4096, four pixels. Keeping the fraction stops rounding errors from adding up
    // across the grid.
    const int32_t c = int32_t(RoundDiv(DominantSpace, 5));
    if (c <= 0) RaiseEngineFatal("a proximity cost without a stave space");
    const int32_t height = box.bottom - box.top;
    const int32_t width = box.right - box.left;
    // Each cell's two sample rows and two sample columns, the same for every
    // member.
    int32_t r0[kCellRows], r1[kCellRows], n0[kCellColumns], n1[kCellColumns];
    int32_t cellRows = 0, cellColumns = 0;
    for (; cellRows < kCellRows && (int64_t(cellRows) * c + 512) / 1024 < height; cellRows++) {
        // One sample at the start of the cell and one half a cell on: with four-pixel cells, cell
        // 3 samples rows 12 and 14 of the box. The second may fall past the box, where
        // CandidateBit answers false.
        r0[cellRows] = box.top + int32_t((int64_t(cellRows) * c + 512) / 1024);
        r1[cellRows] = box.top + int32_t((int64_t(cellRows) * c + c / 2 + 512) / 1024);
    }
    for (; cellColumns < kCellColumns && (int64_t(cellColumns) * c + 512) / 1024 < width; cellColumns++) {
        n0[cellColumns] = box.left + int32_t((int64_t(cellColumns) * c + 512) / 1024);
        n1[cellColumns] = box.left + int32_t((int64_t(cellColumns) * c + c / 2 + 512) / 1024);
    }
    // The scans below read only the cells of the rows and columns marked.
    for (int32_t m = 0; m < cellRows; m++) std::fill(s.cells[m], s.cells[m] + cellColumns, uint8_t(0));
    int32_t rows = 0;
    int32_t columns = 0;
    for (int32_t group = 1; group <= 2; group++) {
        const int32_t* members = group == 1 ? a : b;
        const int32_t count = group == 1 ? aCount : bCount;
        for (int32_t k = 0; k < count; k++) {
            const SymbolCandidate& cand = SymbolCandidateAt(members[k]);
            if (!cand.pixels) continue;  // no bit of it is set
            const auto inRows = [&cand](int32_t r) { return r >= cand.top && r - cand.top < cand.height; };
            for (int32_t m = 0; m < cellRows; m++) {
                if (!inRows(r0[m]) && !inRows(r1[m])) continue;
                for (int32_t n = 0; n < cellColumns; n++) {
                    if (CandidateBit(cand, r0[m], n0[n]) || CandidateBit(cand, r1[m], n0[n]) ||
                        CandidateBit(cand, r0[m], n1[n]) || CandidateBit(cand, r1[m], n1[n])) {
                        // Group 2 is drawn last and takes over a cell that both groups touch.
                        s.cells[m][n] = uint8_t(group);
                        rows = std::max(rows, m + 1);
                        columns = std::max(columns, n + 1);
                    }
                }
            }
        }
    }
    // Suffix h is along rows, v along columns, d diagonally down and u diagonally up; a and b are
    // the two orders, 1 before 2 and 2 before 1.
    int32_t ah = kScanReach, bh = kScanReach, av = kScanReach, bv = kScanReach;
    int32_t ad = kScanReach, bd = kScanReach, au = kScanReach, bu = kScanReach;
    for (int32_t r = 0; r < rows; r++) {
        ScanCellLine(r, 0, 0, 1, rows, columns, &ah, &bh);
        ScanCellLine(r, 0, 1, 1, rows, columns, &ad, &bd);
        ScanCellLine(r, 0, -1, 1, rows, columns, &au, &bu);
    }
    // The rows above started the diagonals at the left edge; these start at the top and bottom
    // edges to reach the rest. A corner diagonal is scanned twice, which changes no minimum.
    for (int32_t n = 0; n < columns; n++) {
        ScanCellLine(0, n, 1, 0, rows, columns, &av, &bv);
        ScanCellLine(0, n, 1, 1, rows, columns, &ad, &bd);
        ScanCellLine(rows - 1, n, -1, 1, rows, columns, &au, &bu);
    }
    // Diagonals count half, as a diagonal step is longer by the root of two and the weight goes by
    // the squared distance.
    const int32_t sum = GapWeight(ah) + GapWeight(bh) + GapWeight(av) + GapWeight(bv) + GapWeight(ad) / 2 +
                        GapWeight(bd) / 2 + GapWeight(au) / 2 + GapWeight(bu) / 2;
    int32_t v = IntSqrt(sum);
    // No weight at all means nothing within reach; dividing by 1 then yields kCandidateNeverNear
    // itself.
    if (v == 0) v = 1;
    // A rounded division, so more or nearer contacts cost less. One contact at 2 steps has a root
    // of about 410 and costs 250, against 150 at 1 step.
    return (v / 2 + kCandidateNeverNear) / v;
}

int32_t CandidateGroupDistance(const int32_t* a, int32_t na, const int32_t* b, int32_t nb) {
    if (na < 1 || nb < 1) RaiseEngineFatal("an empty symbol cluster");
    // Each pair of clusters is measured one way only.
    if (a[0] >= b[0]) return kClusterNever;
    const CandidateBox ua = SymbolCandidatesBox(a, na);
    const CandidateBox ub = SymbolCandidatesBox(b, nb);
    const CandidateBox box{std::min(ua.left, ub.left), std::min(ua.top, ub.top), std::max(ua.right, ub.right),
                           std::max(ua.bottom, ub.bottom)};
    const int32_t width = box.right - box.left;
    const int32_t W = gCandidates.windowWidth;
    if (width > W || box.bottom - box.top > gCandidates.windowHeight) return kClusterNever;
    // Refusing here keeps a merged cluster within what ClusterMembers accepts.
    if (na + nb > kMaxClusterMembers) return kClusterNever;
    int32_t penalty = 0;
    // With a window 120 wide, a union of 100 adds (100 - 60) * 600 / 120 = 200.
    if (width > W / 2) penalty = int32_t(RoundDiv(int64_t(width - W / 2) * 600, W));
    // Since a[0] is below b[0] here, a pair counts only if it was recorded with its lower index
    // first. The window test comes earlier, so a recorded pair too far apart still stays separate.
    if (na == 1 && nb == 1 && FindCandidatePair(a[0], b[0])) return 0;
    return CandidateProximityCost(a, na, b, nb, box) + penalty;
}

void PrepareCandidateWindow() {
    CandidateState& s = gCandidates;
    // The lower bound of 1 leaves a width of 0 to mean that no window was prepared. For a largest
    // space of 20 pixels the window is 120 by 200; at 100 pixels both sides stop at 499.
    s.windowWidth = std::clamp(SpacePercentToPixels(600, LargestSpace), 1, 499);
    s.windowHeight = std::clamp(SpacePercentToPixels(1000, LargestSpace), 1, 499);
    // A repeated call replaces the image, so the former one is freed first.
    ArenaFree(&s.image);
    if (!ArenaAllocZeroed(reinterpret_cast<void**>(&s.image), int64_t(s.windowWidth) * s.windowHeight))
        RaiseEngineFatal("no memory for the candidate image");
}

int32_t CandidateWindowWidth() { return gCandidates.windowWidth; }
int32_t CandidateWindowHeight() { return gCandidates.windowHeight; }
uint8_t* CandidateByteImage() { return gCandidates.image; }

void DrawCandidatesIntoImage(const int32_t* members, int32_t count, const CandidateBox& box) {
    CandidateState& s = gCandidates;
    const int32_t width = box.right - box.left;
    const int32_t height = box.bottom - box.top;
    if (!s.image || width <= 0 || height <= 0 || width > s.windowWidth || height > s.windowHeight)
        RaiseEngineFatal("a symbol subset outside the candidate window");
    // Rows are packed to the box's own width, not the window's, so only this part needs clearing
    // and readers must step by right - left.
    std::fill(s.image, s.image + int64_t(width) * height, uint8_t(0));
    for (int32_t k = 0; k < count; k++) {
        const SymbolCandidate& c = SymbolCandidateAt(members[k]);
        for (int32_t r = 0; r < c.height; r++)
            for (int32_t x = 0; x < c.width; x++) {
                const int32_t row = c.top + r - box.top;
                const int32_t column = c.left + x - box.left;
                // A member may reach outside the box; its ink there is left out, since writing it
                // would land in another row or past the image.
                if (row < 0 || column < 0 || row >= height || column >= width) continue;
                if (CandidateBit(c, c.top + r, c.left + x)) s.image[int64_t(row) * width + column] = 1;
            }
    }
}

void ClusterSymbolCandidates(CandidateClusterVisit visit) {
    CandidateState& s = gCandidates;
    if (!visit || s.windowWidth <= 0) RaiseEngineFatal("symbol candidates clustered without a window");
    ClusterBegin();
    int32_t items = 0;
    for (int32_t i = 0; i < s.count; i++) {
        // A candidate as wide or as high as the window is left out too, and so never reaches
        // `visit`.
        if (s.candidates[i].width >= s.windowWidth || s.candidates[i].height >= s.windowHeight) continue;
        *static_cast<int32_t*>(ClusterNewItem(4)) = i;
        items++;
    }
    if (items == 0) {
        ClusterRelease();
        return;
    }
    // The build must follow the last new item, and the merge needs what was built; both use the
    // same distance and search box, so they agree on which groups may meet.
    ClusterBuild(CandidateClusterDistance, CandidateClusterPosition, CandidateClusterSearchBox, 8, 8);
    ClusterMerge(CandidateClusterDistance, NoMergeWork, CandidateClusterSearchBox, nullptr,
                 kCandidateMergeThreshold);
    gVisit = visit;
    ClusterForEach(VisitCandidateCluster);
    gVisit = nullptr;
    ClusterRelease();
}

void ReleaseSymbolCandidates() {
    CandidateState& s = gCandidates;
    // The pixel blocks go first, because the pointers to them are in the candidate table freed
    // next.
    for (int32_t i = 0; i < s.count; i++) ArenaFree(&s.candidates[i].pixels);
    ArenaFree(&s.candidates);
    ArenaFree(&s.pairs);
    ArenaFree(&s.image);
    s.count = s.capacity = s.pairCount = s.pairCapacity = 0;
    s.pairsSorted = true;
    // A zero width makes the next clustering fatal until PrepareCandidateWindow has run again.
    s.windowWidth = s.windowHeight = 0;
}

}  // namespace engine
