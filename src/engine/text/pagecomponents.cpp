// pagecomponents.cpp: flood fills over horizontal runs, a word at a time.
// After FindPageComponents(): the list holds the components found since the
// last reset and the page image holds none of the pixels the pass visited.
#include "engine/text/pagecomponents.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/core/arena.h"
#include "engine/core/bitimage.h"
#include "engine/core/units.h"
#include "engine/core/fatal.h"
#include "engine/core/pagebitmap.h"
#include "engine/core/spatialgrid.h"
#include "engine/symbols/stavemodel.h"

namespace engine {

// Collects connected groups of black page pixels as bit images in one module-wide list and can
// fold small marks into larger ones. A pass scans for a black pixel, spreads from it through a
// queue of horizontal runs, erasing each run before it is queued, and copies the queued runs into
// a new record if the limits hold. The list has to be reset before a pass. Merging looks up
// neighbours in a temporary grid keyed by list index, so the list is compacted only after that
// grid is released.
static const int32_t kSpeckPct = 10;           // of the dominant space
static const int32_t kEncloserReachPct = 500;  // how far left an enclosing box may start
static const int32_t kEncloserRisePct = 900;   // how far above
static const int32_t kMergeCandidates = 100;
static const int32_t kMergeGridCell = 32;
static const int32_t kQueueDropOldest = 100;  // runs given up when the queue is full and none was processed

struct ComponentRun {
    int32_t row, start, end;  // end exclusive
};

struct ComponentState {
    PageComponent* list;
    int32_t count, capacity;
    // Bounds for the merge grid. Removing components does not lower them; they go back to zero
    // only when the whole state is released.
    int32_t extentX, extentY;  // largest left + width and top + height since the reset
    int32_t widthLimit, heightLimit, runLimit;
    ComponentRun* queue;
    // Runs before queueRead have had their neighbours taken but stay queued, because
    // StoreQueuedComponent needs them to draw the pixels.
    int32_t queueRead, queueCount;
    // Set once a fill exceeds the run limit. The fill still goes on, to erase the rest of the
    // group, but nothing is stored.
    bool overflow;
    SpatialGrid grid;
    int32_t* candidates;
    SharpWorkBuffers sharps;
};
static ComponentState gComponents;

// ---------------------------------------------------------------- page bits

static uint32_t* PageRow(int32_t row) {
    const PageBitmap& page = CurrentPage();
    return page.rows + int64_t(row) * page.wordsPerRow;
}

// Bits start .. end - 1 of one word set, the rest clear; 0 <= start < end <= 32.
static uint32_t WordMask(int32_t start, int32_t end) {
    // Shifting a 32-bit value by 32 is undefined, so a mask that reaches the end of the word is
    // taken as all ones. Start 4 and end 8 give 0xFF & ~0x0F = 0xF0.
    uint32_t high = end >= 32 ? ~0u : (1u << end) - 1u;
    return high & ~((1u << start) - 1u);
}

// From a black pixel: the leftmost column of its run.
static int32_t RunStart(const uint32_t* row, int32_t x) {
    for (;;) {
        int32_t bit = x % 32;
        // Zeros shifted in below cannot be mistaken for white pixels. With bits 3 to 5 black and x
        // = 5, the white bit 2 moves up to bit 28, three leading zeros are counted, and 5 - 3 + 1
        // = 3 is the start.
        uint32_t white = ~row[x / 32] << (31 - bit);  // bit x at the top
        if (white != 0) return x - int32_t(std::countl_zero(white)) + 1;
        if (x < 32) return 0;
        // The run fills this word down to bit 0, so the search resumes at the last bit of the
        // previous word. If that pixel is white the count is 0 and x + 1, the first column of the
        // word just left, is returned.
        x = (x / 32) * 32 - 1;
    }
}

// Works word by word: start 30 and end 70 clear bits 30 and 31, one full word, then bits 0 to 5.
// An empty range changes nothing.
static void ClearRun(uint32_t* row, int32_t start, int32_t end) {
    while (start < end) {
        int32_t word = start / 32, wordEnd = std::min(end, (word + 1) * 32);
        row[word] &= ~WordMask(start % 32, wordEnd - word * 32);
        start = wordEnd;
    }
}

// Sets bits first .. first + count - 1 of an unpadded bit buffer.
static void SetBitRange(uint32_t* bits, int64_t first, int64_t count) {
    for (int64_t k = first, end = first + count; k < end;) {
        int64_t word = k / 32, wordEnd = std::min(end, (word + 1) * 32);
        bits[word] |= WordMask(int32_t(k - word * 32), int32_t(wordEnd - word * 32));
        k = wordEnd;
    }
}

// Rounds up to whole words: 5 rows of 7 pixels are 35 bits and take 2 words. The product is formed
// in 64 bits so a large box does not overflow.
static int64_t ComponentWords(int32_t height, int32_t width) { return (int64_t(height) * width + 31) / 32; }

SharpWorkBuffers GetSharpWorkBuffers() {
    SharpWorkBuffers& w = gComponents.sharps;
    // The image pointer stands for the whole set: the four buffers are allocated together and
    // released together.
    if (!w.image) {
        if (!ArenaAllocZeroed(&w.image, kSharpWorkBytes) || !ArenaAllocZeroed(&w.piece, kSharpWorkBytes) ||
            !ArenaAllocZeroed(&w.columnCounts, int64_t{kSharpWorkColumns} * int64_t{sizeof(int32_t)}) ||
            !ArenaAllocZeroed(&w.columnMeans, int64_t{kSharpWorkColumns} * int64_t{sizeof(double)}))
            RaiseEngineFatal("no memory for the sharp splitter");
    }
    return w;
}

static void ReleaseSharpWorkBuffers() {
    SharpWorkBuffers& w = gComponents.sharps;
    ArenaFree(&w.image);
    ArenaFree(&w.piece);
    ArenaFree(&w.columnCounts);
    ArenaFree(&w.columnMeans);
}

void PackWorkBytes(uint32_t* bits, int32_t n) {
    if (n > kSharpWorkBytes) RaiseEngineFatal("a packed piece larger than the work buffer");
    if (n <= 0) return;
    const uint8_t* piece = GetSharpWorkBuffers().piece;
    // The loop below only sets bits, so whatever the target held before has to be cleared first.
    ClearBitRange(bits, 0, n);
    for (int32_t i = 0; i < n; i++)
        if (piece[i]) bits[i / 32] |= 1u << (i % 32);
}

bool ComponentPixel(const PageComponent& c, int32_t row, int32_t column) {
    if (!c.pixels || row < 0 || row >= c.height || column < 0 || column >= c.width) return false;
    int64_t k = int64_t(row) * c.width + column;
    return (c.pixels[k / 32] >> (k % 32)) & 1u;
}

// ---------------------------------------------------------------- the list

void ResetPageComponents() {
    // The release also zeroes the count and both extents, so only the capacity needs setting after
    // the allocation.
    ReleasePageComponents();
    if (!ArenaAllocZeroed(&gComponents.list, int64_t{kComponentListStep} * int64_t{sizeof(PageComponent)}))
        RaiseEngineFatal("no memory for the page components");
    gComponents.capacity = kComponentListStep;
}

uint32_t* AddPageComponent(int32_t top, int32_t left, int32_t height, int32_t width) {
    ComponentState& s = gComponents;
    if (!s.list) RaiseEngineFatal("a page component stored without a list");
    if (height < 0 || width < 0) RaiseEngineFatal("a page component of negative size");
    if (s.count == s.capacity) {
        const int32_t grown = int32_t(GrownTableCount(s.capacity, kComponentListStep));
        // Growing may move the records, so no reference to a list entry may be held across a call
        // to this function. The pixel buffers are separate allocations and stay where they are.
        if (!ArenaResizeArray(&s.list, sizeof(PageComponent), s.capacity, grown))
            RaiseEngineFatal("no memory for the page components");
        s.capacity = grown;
    }
    PageComponent& c = s.list[s.count];
    // The last field records the position at which the component was added. Sorting carries it
    // along with the record and does not renumber it.
    c = {top, left, height, width, nullptr, kComponentLive, s.count};
    if (!ArenaAllocZeroed(&c.pixels, ComponentWords(height, width) * 4))
        RaiseEngineFatal("no memory for a page component's pixels");
    s.count++;
    s.extentX = std::max(s.extentX, left + width);
    s.extentY = std::max(s.extentY, top + height);
    return c.pixels;
}

int32_t GetPageComponentCount() { return gComponents.count; }

static const PageComponent& ComponentAt(int32_t index) {
    if (index < 0 || index >= gComponents.count) RaiseEngineFatal("a page component outside the list");
    return gComponents.list[index];
}

PageComponent GetPageComponent(int32_t index) { return ComponentAt(index); }

void CropPageComponent(int32_t index) {
    // Called for its range check alone; it returns a const reference, so the record is reached
    // again by index to be changed.
    ComponentAt(index);
    CropBitImage(&gComponents.list[index]);
}

void RemovePageComponent(int32_t index) {
    ComponentAt(index);
    // Only marks the record, so other indices stay valid; its pixels are freed at the next
    // compaction or release.
    gComponents.list[index].state = kComponentRemoved;
}

ComponentBox GetPageComponentBox(int32_t index) {
    const PageComponent& c = ComponentAt(index);
    return {c.left, c.top, c.left + c.width, c.top + c.height};
}

bool IsSmallOrThinComponent(const PageComponent& c) {
    // With a dominant space of 20 pixels n is 2. The floor of 1 keeps one-pixel lines counted as
    // thin however small the space is.
    int32_t n = std::max(1, SpacePercentToPixels(kSpeckPct, DominantSpace));
    return c.height <= n || c.width <= n;
}

// ---------------------------------------------------------------- finding

static void QueueRun(int32_t row, int32_t start, int32_t end) {
    ComponentState& s = gComponents;
    // Tested before the run is added, so a group of exactly runLimit runs is still kept and the
    // next run marks it as too large.
    if (s.queueCount == s.runLimit) s.overflow = true;
    if (s.queueCount == kComponentRunQueueRuns) {
        // Processed runs are no longer needed; with none processed, the oldest go
        // and their unexplored neighbours are left for later fills.
        int32_t drop = s.queueRead > 0 ? s.queueRead : kQueueDropOldest;
        // For a run limit from 0 to the queue size, overflow is already set by now, so the
        // discarded runs are never needed for storing. Dropping them only makes room to go on
        // erasing.
        std::memmove(s.queue, s.queue + drop, size_t(s.queueCount - drop) * sizeof(ComponentRun));
        s.queueCount -= drop;
        s.queueRead = std::max(0, s.queueRead - drop);
    }
    s.queue[s.queueCount++] = {row, start, end};
}

// Takes the runs of `row` that touch columns first .. end - 1.
static void TakeNeighbourRuns(int32_t row, int32_t first, int32_t end) {
    const PageBitmap& page = CurrentPage();
    if (row < 0 || row >= page.height) return;
    uint32_t* bits = PageRow(row);
    // The caller widens the range by one column on each side for diagonal contact, which can step
    // off the page at its edges.
    first = std::max(0, first);
    end = std::min(page.width, end);
    for (int32_t x = NextSetBitInRow(bits, first, end); x < end; x = NextSetBitInRow(bits, x, end)) {
        // The black pixel found may lie inside a run that begins before first or goes on past end,
        // so the run is followed both ways and taken whole.
        int32_t start = RunStart(bits, x), runEnd = NextClearBitInRow(bits, x, page.width);
        // Erasing before queueing marks the run as visited; otherwise the rows above and below
        // would keep handing it back to each other.
        ClearRun(bits, start, runEnd);
        QueueRun(row, start, runEnd);
        x = runEnd;
    }
}

static void StoreQueuedComponent() {
    ComponentState& s = gComponents;
    int32_t top = s.queue[0].row, bottom = top, left = s.queue[0].start, right = s.queue[0].end;
    for (int32_t i = 1; i < s.queueCount; i++) {
        const ComponentRun& r = s.queue[i];
        top = std::min(top, r.row);
        bottom = std::max(bottom, r.row);
        left = std::min(left, r.start);
        right = std::max(right, r.end);
    }
    int32_t height = bottom - top + 1, width = right - left;
    // The pixels are already erased from the page, so a group rejected here is gone from both the
    // page and the list.
    if (height > s.heightLimit || width > s.widthLimit) return;
    uint32_t* pixels = AddPageComponent(top, left, height, width);
    for (int32_t i = 0; i < s.queueCount; i++) {
        const ComponentRun& r = s.queue[i];
        // In a box 10 wide, a run two rows below the top and three columns from the left starts at
        // bit 2 x 10 + 3 = 23.
        SetBitRange(pixels, int64_t(r.row - top) * width + (r.start - left), r.end - r.start);
    }
}

static void FillFromSeed(int32_t row, int32_t column) {
    ComponentState& s = gComponents;
    const PageBitmap& page = CurrentPage();
    uint32_t* bits = PageRow(row);
    if (!((bits[column / 32] >> (column % 32)) & 1u)) RaiseEngineFatal("a component seed that is not black");
    s.overflow = false;
    s.queueRead = s.queueCount = 0;
    // The row scan reaches the leftmost black pixel first, so the seed is the start of its run and
    // no search to the left is needed.
    int32_t end = NextClearBitInRow(bits, column, page.width);
    ClearRun(bits, column, end);
    QueueRun(row, column, end);
    while (s.queueRead < s.queueCount) {
        // Copied by value, because QueueRun may shift the queue's contents while the neighbours
        // are being taken.
        ComponentRun r = s.queue[s.queueRead++];
        TakeNeighbourRuns(r.row + 1, r.start - 1, r.end + 1);
        TakeNeighbourRuns(r.row - 1, r.start - 1, r.end + 1);
    }
    if (!s.overflow) StoreQueuedComponent();
}

void FindPageComponents(int32_t widthLimit, int32_t heightLimit, int32_t runLimit) {
    ComponentState& s = gComponents;
    if (runLimit > kComponentRunQueueRuns) RaiseEngineFatal("a component run limit above the queue");
    const PageBitmap& page = CurrentPage();
    if (!page.rows) RaiseEngineFatal("page components without a page");
    ArenaFree(&s.queue);
    if (!ArenaAlloc(&s.queue, int64_t{kComponentRunQueueRuns} * int64_t{sizeof(ComponentRun)}))
        RaiseEngineFatal("no memory for the component run queue");
    s.widthLimit = widthLimit;
    s.heightLimit = heightLimit;
    s.runLimit = runLimit;
    // Rows 0 and height - 1 are never seeds: ink that lies only there is not found.
    for (int32_t row = page.height - 2; row >= 1; row--) {
        uint32_t* bits = PageRow(row);
        // The search resumes at x itself, since the fill has erased the seed's run. The fill may
        // also have erased runs further along this row, so the bits are read afresh each time.
        for (int32_t x = NextSetBitInRow(bits, 0, page.width); x < page.width;
             x = NextSetBitInRow(bits, x, page.width))
            FillFromSeed(row, x);
    }
    ArenaFree(&s.queue);
    s.queueRead = s.queueCount = 0;
}

// ---------------------------------------------------------------- merging

static GridPoint ComponentCorner(int32_t key) {
    const PageComponent& c = gComponents.list[key];
    return {c.left, c.top};
}

// Shared edges count as enclosed, so a component encloses itself and two equal boxes enclose each
// other.
static bool Encloses(const PageComponent& outer, const PageComponent& inner) {
    return outer.left <= inner.left && inner.left + inner.width <= outer.left + outer.width &&
           outer.top <= inner.top && inner.top + inner.height <= outer.top + outer.height;
}

// The source box must lie within the target box, as Encloses checks; otherwise the computed bit
// would fall in a wrong row or outside the buffer.
static void OrComponentInto(const PageComponent& from, PageComponent* into) {
    for (int32_t r = 0; r < from.height; r++)
        for (int32_t c = 0; c < from.width; c++)
            if (ComponentPixel(from, r, c))
                SetBitRange(into->pixels,
                            int64_t(r + from.top - into->top) * into->width + (c + from.left - into->left),
                            1);
}

static void ReleaseMergeBuffers() {
    GridRelease(&gComponents.grid);
    ArenaFree(&gComponents.candidates);
}

void MergeEnclosedComponents(ComponentPredicate accept) {
    ComponentState& s = gComponents;
    if (s.count == 0) return;
    ReleaseMergeBuffers();
    GridCreate(&s.grid, ComponentCorner, kMergeGridCell, kMergeGridCell, s.extentX, s.extentY);
    for (int32_t i = 0; i < s.count; i++) GridInsert(&s.grid, i);
    if (!ArenaAlloc(&s.candidates, int64_t{kMergeCandidates} * int64_t{sizeof(int32_t)}))
        RaiseEngineFatal("no memory for the merge candidates");
    // With a space of 20 pixels, reach is 100 and rise is 180, so a speck at left 300, top 400
    // looks for corners from column 200 and row 220 up to its own.
    const int32_t reach = std::max(1, SpacePercentToPixels(kEncloserReachPct, DominantSpace));
    const int32_t rise = std::max(1, SpacePercentToPixels(kEncloserRisePct, DominantSpace));
    for (int32_t i = 0; i < s.count; i++) {
        PageComponent& speck = s.list[i];
        if (!accept(speck)) continue;
        int32_t found = GridQuery(&s.grid, s.candidates, kMergeCandidates, speck.left - reach,
                                  speck.top - rise, speck.left, speck.top);
        for (int32_t k = 0; k < found; k++) {
            PageComponent& outer = s.list[s.candidates[k]];
            // The query matches corners only, so a candidate may be too small to hold the speck
            // and its box still has to be tested.
            if (s.candidates[k] == i || !Encloses(outer, speck)) continue;
            OrComponentInto(speck, &outer);
            break;
        }
        speck.state = kComponentRemoved;
    }
    ReleaseMergeBuffers();
    CompactPageComponents();
}

void CompactPageComponents() {
    ComponentState& s = gComponents;
    if (!s.list) return;
    // Records move with their pixel pointers, so indices taken earlier no longer name the same
    // components. Records with equal top and left come out in no fixed order.
    std::sort(s.list, s.list + s.count, [](const PageComponent& a, const PageComponent& b) {
        bool aLive = a.state != kComponentRemoved, bLive = b.state != kComponentRemoved;
        if (aLive != bLive) return aLive;
        if (a.top != b.top) return a.top < b.top;
        return a.left < b.left;
    });
    int32_t live = 0;
    while (live < s.count && s.list[live].state != kComponentRemoved) live++;
    // Removed records now sit together at the end, so freeing them and lowering the count is
    // enough to drop them.
    for (int32_t i = live; i < s.count; i++) {
        ArenaFree(&s.list[i].pixels);
        s.list[i] = {};
    }
    s.count = live;
}

// ---------------------------------------------------------------- release

void FreeComponentArray() {
    // With the list gone, a later ReleasePageComponents skips its pixel loop, and adding a
    // component is fatal until the next reset.
    ArenaFree(&gComponents.list);
    gComponents.count = gComponents.capacity = 0;
}

void FreeComponentPixels(int32_t index) {
    if (index < 0 || index >= gComponents.count) RaiseEngineFatal("a page component outside the list");
    ArenaFree(&gComponents.list[index].pixels);
}

void ReleasePageComponents() {
    ComponentState& s = gComponents;
    // The pixel buffers are reachable only through the records, so they have to be freed before
    // the list itself.
    if (s.list)
        for (int32_t i = 0; i < s.count; i++) ArenaFree(&s.list[i].pixels);
    ArenaFree(&s.list);
    ArenaFree(&s.queue);
    ReleaseMergeBuffers();
    ReleaseSharpWorkBuffers();
    s = {};
}

}  // namespace engine
