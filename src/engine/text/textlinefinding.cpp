// textlinefinding.cpp: text line finding (see textlinefinding.h).
#include "engine/text/textlinefinding.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/filters.h"
#include "engine/core/fixedmath.h"
#include "engine/core/pagebitmap.h"
#include "engine/core/runs.h"
#include "engine/core/units.h"
#include "engine/symbols/clustering.h"
#include "engine/symbols/stavemodel.h"
#include "engine/text/languagemodel.h"
#include "engine/text/linebuilding.h"
#include "engine/text/pagecomponents.h"
#include "engine/text/textreset.h"
#include "engine/text/wordcost.h"

namespace engine {

namespace {

// Turns the page's live components into lyric and text line records. BuildTextLines clusters
// components into groups and reads them once, only to score the rows on which their words stand.
// FindTextBaselines then looks for rows where the page's ink drops sharply, keeps those backed by
// enough word score, and reads the components around each one again as a chord line, a lyric line
// or both. Components taken that way are flagged in `used`; when texts are wanted, the rest are
// grouped and read a last time. The steps share gFind, and their order matters: the scores must be
// taken before the group lines are freed, and the flags set before the final grouping.
struct ComponentGroup {
    // Falls to 0 when another group absorbs this one; the members array stays allocated until
    // FreeGroups.
    int32_t count;
    int32_t* members;
};

// What a cluster item carries: only the component's number, so boxes are looked up when needed.
struct GroupItem {
    int32_t component;
};

struct FindingState {
    int32_t* used;  // one flag a component
    int32_t componentCount;
    ComponentGroup* groups;
    int32_t groupCount;
    LineRecognitionResult* groupLines;  // each with its own words
    int32_t groupLineCount;
    // Length of inkProfile, peaks and wordScores, and the most entries baselines can hold. It can
    // be 0, though the arrays then still have one element.
    int32_t profileRows;  // P
    // Holds ink per deskewed row at first; FindTextBaselines later overwrites it with the drop
    // from each row to the next.
    int32_t* inkProfile;
    int32_t* peaks;
    int32_t* wordScores;
    // Row numbers in ascending order; BaselineDistance relies on m - 1 and m + 1 being the
    // neighbours above and below.
    int32_t* baselines;
    int32_t baselineCount;
    int32_t* members;    // of one baseline
    uint32_t* lineRows;  // the current line image's rows
    TextLineObject* textLines;
    // The capacity is fixed before any line is made, and lines beyond it are dropped.
    int32_t textLineCount, textLineCapacity;
    TextLineObject* lyricLines;
    // The capacity is the baseline count, as a baseline gives at most one lyric line.
    int32_t lyricLineCount, lyricLineCapacity;
};
// Not released at the end of BuildTextLines, so the baselines can still be queried afterwards.
FindingState gFind;

const int32_t kGroupGridCell = 32;
const int32_t kGroupMergeThreshold = 1024;
// One past the merge threshold: the distance given to pairs that must not join.
const int32_t kGroupApart = 1025;
// The word score near a peak must exceed this. A lone word of four letters at a fitting size
// scores 600 and falls short; one of five scores 700 and passes (see BuildWordScoreProfile).
const int32_t kPeakScoreFloor = 665;
// Start value for a minimum over stave edges, so that the first real edge below it wins.
const int32_t kNoStaveLeft = 15000;
// The widest text component, in percent of a space: a heavy print joins the
// letters of a word of five into one component (a bold tempo word's "Adag" of 6.6
// spaces), which must stay text or its bowls are read as noteheads.
const int32_t kMaxTextComponentWidthPct = 800;

// Percent of the dominant stave space in pixels. The floor of 1 lets callers divide by the result.
int32_t SP(int32_t percent) { return std::max(1, SpacePercentToPixels(percent, DominantSpace)); }

// The box before deskewing. Right and bottom are exclusive, so right - left is the width.
LineItemBox RawBox(int32_t component) {
    const ComponentBox b = GetPageComponentBox(component);
    return {b.x0, b.y0, b.x1, b.y1};
}

bool IsLive(int32_t component) { return GetPageComponent(component).state == kComponentLive; }

// The member arrays go first, as their pointers live in the groups array.
void FreeGroups() {
    for (int32_t g = 0; g < gFind.groupCount; g++) ArenaFree(&gFind.groups[g].members);
    ArenaFree(&gFind.groups);
    gFind.groupCount = 0;
}

void FreeGroupLines() {
    for (int32_t i = 0; i < gFind.groupLineCount; i++) ArenaFree(&gFind.groupLines[i].words);
    ArenaFree(&gFind.groupLines);
    gFind.groupLineCount = 0;
}

// Also frees the items of each line, so a record copied into a list hands its items over to that
// list.
void FreeLineList(TextLineObject** lines, int32_t* count) {
    if (*lines)
        for (int32_t i = 0; i < *count; i++) ArenaFree(&(*lines)[i].items);
    ArenaFree(lines);
    *count = 0;
}

int32_t RoundHalfAway(int64_t n, int64_t d) { return static_cast<int32_t>(RoundDiv(n, d)); }

// ---------------------------------------------------------------- grouping

LineItemBox ClusterComponentBox(const ClusterItem* cluster) {
    // The box is rebuilt from the member chain at every call. No joined box is stored, which is
    // why GroupMergeNoop has nothing to update.
    LineItemBox box = RawBox(static_cast<const GroupItem*>(cluster->item)->component);
    for (const ClusterItem* m = cluster->next; m; m = m->next) {
        const LineItemBox b = RawBox(static_cast<const GroupItem*>(m->item)->component);
        box = {std::min(box.left, b.left), std::min(box.top, b.top), std::max(box.right, b.right),
               std::max(box.bottom, b.bottom)};
    }
    return box;
}

// Scores a pair in reading order: a must not begin to the right of b. The result adds a vertical
// misfit and a horizontal gap, each scaled so that 1024 alone uses up the merge threshold.
int32_t GroupDistance(const ClusterItem* a, const ClusterItem* b) {
    const LineItemBox p = ClusterComponentBox(a), q = ClusterComponentBox(b);
    if (q.left < p.left) return kGroupApart;
    // Joining may not make a group taller than four spaces, which keeps stacked lines apart.
    if (std::max(p.bottom, q.bottom) - std::min(p.top, q.top) > SP(400)) return kGroupApart;
    const int64_t overlap = std::min(p.bottom - q.top, q.bottom - p.top);
    if (overlap <= 0) return kGroupApart;
    const int64_t h = int64_t{p.bottom - p.top} + (q.bottom - q.top);
    // The two spans compared in `overlap` add up to h, so this equals 1024 x twice the offset of
    // the box centres / h and cannot be negative. Two boxes 20 high and 5 rows apart: overlap 15,
    // h 40, giving 1024 x 10 / 40 = 256. A small mark centred on a tall letter costs 0.
    const int64_t vertical = RoundDiv(1024 * (h - 2 * overlap), h);
    // A gap of two spaces costs the full 1024, one space about 512; boxes that overlap in columns
    // cost nothing.
    const int64_t horizontal = RoundDiv(1024 * int64_t{std::max(q.left - p.right, 0)}, SP(200));
    // The cap keeps a large sum below the value kClusterNever.
    return static_cast<int32_t>(std::min<int64_t>(vertical + horizontal, kClusterNever - 1));
}

ClusterPoint GroupPosition(const ClusterItem* cluster) {
    const LineItemBox b = ClusterComponentBox(cluster);
    return {b.left, (b.top + b.bottom) / 2};
}

void GroupReachBox(ClusterBox* out, const ClusterItem* cluster) {
    // Reaches two spaces up and down and four to the right, but not to the left, since
    // GroupDistance refuses a partner that begins further left.
    const LineItemBox b = ClusterComponentBox(cluster);
    *out = {b.left, b.top - SP(200), b.right + SP(400), b.bottom + SP(200)};
}

void GroupMergeNoop(ClusterItem*, ClusterItem*) {}

// Called once a cluster by ClusterForEach. Copies the component numbers out, because the cluster
// items do not outlast ClusterRelease.
void AppendComponentGroup(ClusterItem* cluster) {
    ComponentGroup& group = gFind.groups[gFind.groupCount];
    group.count = ClusterMemberCount(cluster);
    if (!ArenaAlloc(&group.members, int64_t{std::max(1, group.count)} * int64_t{sizeof(int32_t)}))
        RaiseEngineFatal("no memory for a component group");
    int32_t k = 0;
    // The bound on k keeps the chain walk inside the array just sized from the member count.
    for (const ClusterItem* m = cluster; m && k < group.count; m = m->next)
        group.members[k++] = static_cast<const GroupItem*>(m->item)->component;
    gFind.groupCount++;
}

// Runs twice a page: first with no component flagged, so over all of text size, then over what the
// baselines left. Earlier groups are freed on entry.
void GroupTextComponents(int32_t componentCount) {
    // `used` was allocated for the count taken at the start of BuildTextLines; a list that has
    // changed since would be indexed wrongly.
    if (componentCount != GetPageComponentCount())
        RaiseEngineFatal("a group count that is not the component count");
    FreeGroups();
    ClusterBegin();
    for (int32_t i = 0; i < componentCount; i++) {
        if (gFind.used[i] || !IsLive(i) || !IsTextComponentSize(RawBox(i))) continue;
        static_cast<GroupItem*>(ClusterNewItem(sizeof(GroupItem)))->component = i;
    }
    const int32_t items = ClusterItemCount();
    if (items > 0) {
        ClusterBuild(GroupDistance, GroupPosition, GroupReachBox, kGroupGridCell, kGroupGridCell);
        ClusterMerge(GroupDistance, GroupMergeNoop, GroupReachBox, nullptr, kGroupMergeThreshold);
        // One slot an item is enough, since each cluster holds at least one item.
        if (!ArenaAllocZeroed(&gFind.groups, int64_t{items} * int64_t{sizeof(ComponentGroup)}))
            RaiseEngineFatal("no memory for the component groups");
        ClusterForEach(AppendComponentGroup);
    }
    ClusterRelease();
}

// ---------------------------------------------------------------- reading

void CopyWords(const LineRecognitionResult& from, LineRecognitionResult* to) {
    *to = from;
    // The struct copy shares the source's words. The pointer is dropped before the early return,
    // as FreeGroupLines would otherwise free words this line does not own.
    to->words = nullptr;
    if (from.wordCount <= 0) return;
    if (!ArenaAlloc(&to->words, int64_t{from.wordCount} * int64_t{sizeof(RecognisedWord)}))
        RaiseEngineFatal("no memory for a group line's words");
    std::memcpy(to->words, from.words, size_t(from.wordCount) * sizeof(RecognisedWord));
}

// Moves into group i the components of other groups whose boxes lie inside `box`, allowing
// `margin` rows above it. The box is not widened as groups join, so one absorbed group cannot pull
// in another. With box.top 100 and margin 15, a group starting at row 90 can join, one at row 80
// cannot.
bool AbsorbEnclosedGroups(int32_t i, int32_t margin, const LineItemBox& box) {
    bool absorbed = false;
    for (int32_t k = 0; k < gFind.groupCount; k++) {
        ComponentGroup& other = gFind.groups[k];
        if (k == i || other.count == 0) continue;
        const LineItemBox b = ComponentListBox(other.members, other.count);
        if (b.left < box.left || b.right > box.right || b.bottom > box.bottom || b.top < box.top - margin)
            continue;
        ComponentGroup& group = gFind.groups[i];
        if (!ArenaResizeArray(&group.members, sizeof(int32_t), std::max(1, group.count),
                              group.count + other.count))
            RaiseEngineFatal("no memory for a component group");
        std::memcpy(group.members + group.count, other.members, size_t(other.count) * sizeof(int32_t));
        group.count += other.count;
        // An emptied group is passed over if its turn to be read is still to come.
        other.count = 0;
        absorbed = true;
    }
    return absorbed;
}

// Reads one group and keeps the line only if it has words and a text size of one to three spaces.
void RecogniseGroupLine(int32_t g, int32_t mode, const LineItemBox& box) {
    LineRecognitionResult r = {};
    RecogniseComponentList(gFind.groups[g].members, gFind.groups[g].count, &r, mode);
    const int32_t s = r.textSize;
    if (r.wordCount == 0 || s < SP(100) || s > SP(300)) return;
    bool high = false;
    // Word baselines count from the image's top. One less than a text size down leaves no room for
    // a full-height letter, a sign that marks above it were grouped apart: size 30 with baseline
    // 24 triggers the search, with a margin of 15 rows.
    for (int32_t w = 0; w < r.wordCount; w++) high = high || r.words[w].baseline < s;
    if (high && AbsorbEnclosedGroups(g, s / 2, box))
        RecogniseComponentList(gFind.groups[g].members, gFind.groups[g].count, &r, kAbsorbedGroupMode);
    // There is a slot for each group and a group adds at most one line, so the index stays in
    // range.
    CopyWords(r, &gFind.groupLines[gFind.groupLineCount++]);
}

void RecogniseComponentGroups(int32_t mode) {
    FreeGroupLines();
    if (gFind.groupCount == 0) return;
    if (!ArenaAllocZeroed(&gFind.groupLines,
                          int64_t{gFind.groupCount} * int64_t{sizeof(LineRecognitionResult)}))
        RaiseEngineFatal("no memory for the group lines");
    for (int32_t g = 0; g < gFind.groupCount; g++) {
        // Tested at each turn, not beforehand, because reading an earlier group may have emptied
        // this one.
        if (gFind.groups[g].count == 0) continue;
        const LineItemBox box = ComponentListBox(gFind.groups[g].members, gFind.groups[g].count);
        if (IsGroupBoxSize(box)) RecogniseGroupLine(g, mode, box);
    }
}

// ---------------------------------------------------------------- baselines

void BuildWordScoreProfile() {
    // Each word adds to the row of its baseline a score that grows with the share of letters in
    // its line, the fit of the text size and the word's length. FindTextBaselines sums these
    // around each ink peak.
    std::memset(gFind.wordScores, 0, size_t(gFind.profileRows) * sizeof(int32_t));
    for (int32_t i = 0; i < gFind.groupLineCount; i++) {
        const LineRecognitionResult& line = gFind.groupLines[i];
        // A line without a size tells nothing of its words' height.
        if (line.textSize <= 0) continue;
        int64_t c = 0, d = 0;
        for (int32_t w = 0; w < line.wordCount; w++)
            for (const unsigned char* p = reinterpret_cast<const unsigned char*>(line.words[w].text); *p;
                 p++) {
                c++;
                if (HasCharacterClass(*p, kMustBeWordClass)) d++;
            }
        // Positive only while letters make up nearly half the line: 7 letters of 7 give 9, but 3
        // of 8 give 0 and the line is skipped.
        const int64_t b = d > 0 ? 2 * d - c + 2 : 0;
        // The size is compared with 1.25 spaces. Up to a factor of 1.5 either way h stays 100,
        // then it falls by 300 for each further unit: factor 1.6 gives about 70, and near 1.83 the
        // line stops counting.
        const double x = double(line.textSize) / SP(125);
        const double q = std::max(x, 1 / x) - 1.5;
        const int64_t h = static_cast<int64_t>(100 - std::max(q, 0.0) * 300);
        if (b <= 0 || h <= 0 || c <= 0) continue;
        for (int32_t w = 0; w < line.wordCount; w++) {
            // Baselines are relative to the line image, so its top turns them into page rows.
            const int64_t row = int64_t{line.words[w].baseline} + line.top;
            if (row < 0 || row >= gFind.profileRows) continue;
            const int64_t length = int64_t(std::strlen(line.words[w].text));
            // c / 2 rounds the division. A line of one word with 5 letters at h = 100 has b = 7
            // and scores (2 + 100 x 5 x 7) / 5 = 700.
            gFind.wordScores[row] += static_cast<int32_t>((c / 2 + h * length * b) / c);
        }
    }
}

// Measures from a point 0.6 space above the baseline to the farther of the box's top and bottom,
// so a box centred on that point and small scores best. A neighbour that does not exist counts as
// ten spaces away.
int32_t BaselineDistance(int32_t m, const LineItemBox& box) {
    if (m < 0 || m >= gFind.baselineCount) return SP(1000);
    const int32_t y = gFind.baselines[m] - SP(60);
    return std::max(std::abs(y - box.top), std::abs(y - box.bottom));
}

// Callers test the capacity before they allocate a line's items, since the items of a line dropped
// here would have no owner.
void AppendTextLine(const TextLineObject& line) {
    if (gFind.textLineCount >= gFind.textLineCapacity) return;
    gFind.textLines[gFind.textLineCount++] = line;
}

// Whether the line reads like lyrics: at least two words made mostly of letters, these being more
// than a quarter of the words, and letters more than half of the characters. Words that are a lone
// hyphen are left out of both totals, so widely hyphenated syllables do not count against the
// line.
bool IsLetterWordLine(const LineRecognitionResult& r) {
    int32_t mostlyLetters = 0, hyphens = 0, letters = 0, characters = 0;
    for (int32_t w = 0; w < r.wordCount; w++) {
        const char* text = r.words[w].text;
        int32_t k = 0, x = 0;
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++, k++)
            if (HasCharacterClass(*p, kMustBeWordClass)) x++;
        // Single characters do not qualify, and more than half must be letters: 3 of 4, or 3 of 5.
        if (k > 1 && x > k / 2) mostlyLetters++;
        if (std::strcmp(text, "-") == 0) hyphens++;
        letters += x;
        characters += k;
    }
    return mostlyLetters > 1 && mostlyLetters > (r.wordCount - hyphens) / 4 &&
           letters > (characters - hyphens) / 2;
}

// Reads the components around one baseline as chords, lyrics or both, and stores the preferred
// reading. Lyrics are tied to the stave above, chords to the stave below.
void BuildLinesAtBaseline(int32_t m, int32_t lyricsWanted, int32_t textsWanted) {
    const int32_t row = gFind.baselines[m];
    const int32_t j = StaveAbove(row, CurrentPage().width / 2);
    // The stave below: the first when none lies above, -1 when the one above is the last. s then
    // falls back to the stave above, so with 4 staves j = 1 gives s = 2, and j = 3 gives s = 3.
    const int32_t k = j < 0 ? 0 : (j + 1 < StaveCount ? j + 1 : -1);
    const int32_t s = k >= 0 ? k : j;
    const bool lyric = lyricsWanted && j >= 0;
    // Without staves s may be 0, and the test against StaveCount turns chords off.
    const bool chord = textsWanted && s >= 0 && s < StaveCount;
    if (!lyric && !chord) return;
    int32_t left = kNoStaveLeft, right = 0;
    if (lyric) {
        left = StaveFirstX(j);
        right = StaveEndX(j) - 1;
    }
    if (chord) {
        left = std::min(left, StaveFirstX(s));
        right = std::max(right, StaveEndX(s) - 1);
    }

    int32_t n = 0;
    for (int32_t c = 0; c < gFind.componentCount; c++) {
        if (!IsLive(c)) continue;
        const LineItemBox box = DeskewBox(RawBox(c));
        if (!IsTextComponentSize(box) || box.left < left || box.right > right) continue;
        // The top may lie from 2.2 spaces above the baseline to half a space below it, the bottom
        // from 1.5 above to 1.1 below. This leaves room for raised marks and descenders.
        if (box.top < row - SP(220) || box.top > row + SP(50)) continue;
        if (box.bottom < row - SP(150) || box.bottom > row + SP(110)) continue;
        const int32_t here = BaselineDistance(m, box);
        // The component must be strictly nearer to this baseline than to both neighbours, so two
        // baselines cannot both claim it; on a tie neither does.
        if (here >= BaselineDistance(m - 1, box) || here >= BaselineDistance(m + 1, box)) continue;
        gFind.members[n++] = c;
    }
    if (n == 0) return;

    TextLineObject chordLine = {}, lyricLine = {};
    if (chord) {
        LineRecognitionResult r2 = {};
        RecogniseComponentList(gFind.members, n, &r2, kChordLineMode);
        if (r2.wordCount > 0 && HasChordSymbolWords(r2) && !LineMeetsStave(r2, 0))
            MakeTextLineRecord(&chordLine, r2, kChordTextKind);
    }
    if (lyric) {
        LineRecognitionResult r0 = {};
        RecogniseComponentList(gFind.members, n, &r0, kLyricLineMode);
        if (r0.wordCount > 0 && IsLetterWordLine(r0)) {
            LinePoint start, end;
            LineEndpoints(r0, &start, &end);
            const int32_t z = StaveAbove((start.y + end.y) / 2, (start.x + end.x) / 2);
            // Text under the last stave is accepted as lyrics only if a baseline higher up has
            // already given a lyric line.
            const bool waits = gFind.lyricLineCount == 0 && z == StaveCount - 1;
            if (!waits && !LineMeetsStave(r0, 0)) MakeTextLineRecord(&lyricLine, r0, kLyricTextKind);
        }
    }
    if (lyricLine.itemCount > 0 || chordLine.itemCount > 0) {
        if (PreferLyricLine(lyricLine, chordLine)) {
            if (gFind.lyricLineCount < gFind.lyricLineCapacity) {
                gFind.lyricLines[gFind.lyricLineCount++] = lyricLine;
                lyricLine.items = nullptr;  // the list owns them now
            }
        } else {
            // Each chord symbol becomes a line of its own, its end heights taken from the slope of
            // the whole chord line. With startX 100, startY 500, dx 400 and dy 8, a symbol
            // starting at x = 200 gets startY 500 + 100 x 8 / 400 = 502.
            const int64_t dy = int64_t{chordLine.endY} - chordLine.startY;
            const int64_t dx = int64_t{chordLine.endX} - chordLine.startX;
            for (int32_t i = 0; i < chordLine.itemCount && gFind.textLineCount < gFind.textLineCapacity;
                 i++) {
                const TextLineItem& item = chordLine.items[i];
                TextLineObject one = {};
                one.startX = item.box.left;
                one.endX = item.box.right;
                one.startY = chordLine.startY +
                             static_cast<int32_t>(dx != 0 ? (item.box.left - chordLine.startX) * dy / dx : 0);
                one.endY = chordLine.startY +
                           static_cast<int32_t>(dx != 0 ? (item.box.right - chordLine.startX) * dy / dx : 0);
                one.textSize = chordLine.textSize;
                one.reserved = chordLine.reserved;
                one.textKind = kChordTextKind;
                one.itemCount = 1;
                // The item is copied into an array of its own, because chordLine's array is freed
                // below.
                if (!ArenaAlloc(&one.items, int64_t{sizeof(TextLineItem)}))
                    RaiseEngineFatal("no memory for a chord symbol's line");
                one.items[0] = item;
                AppendTextLine(one);
            }
        }
        // All components gathered here are flagged, whichever reading won, so ReadLeftOverTexts
        // does not read them again.
        for (int32_t i = 0; i < n; i++) gFind.used[gFind.members[i]] = 1;
    }
    // Frees the items of whichever record was not handed to a list.
    ArenaFree(&lyricLine.items);
    ArenaFree(&chordLine.items);
}

// Builds the ink profile, reduces it to baselines and reads the lines at each of them.
void FindTextBaselines(int32_t lyricsWanted, int32_t textsWanted) {
    const int32_t rows = gFind.profileRows;
    int32_t* ink = gFind.inkProfile;
    for (int32_t c = 0; c < gFind.componentCount; c++) {
        if (!IsLive(c)) continue;
        const PageComponent comp = GetPageComponent(c);
        // Large shapes and thin tall strokes are kept out, as their ink would hide the edge of a
        // text row.
        if (!IsProfileComponentSize(comp.height, comp.width) || !comp.pixels) continue;
        const LineItemBox box = DeskewBox(RawBox(c));
        for (int32_t r = 0; r < comp.height; r++) {
            const int64_t at = int64_t{box.top} + r;
            if (at < 0 || at >= rows) continue;
            const int64_t first = int64_t{r} * comp.width;
            ink[at] += CountSetBits(comp.pixels, first, first + comp.width);
        }
    }
    // The smoothing width follows the stave space, a twelfth of it. Above 8, which means spaces
    // over 96 pixels, the wide filter takes over, with the width capped at 255.
    const double sigma = SP(100) / 12.0;
    if (sigma > 8)
        GaussSmoothProfileWide(ink, rows, std::min(sigma, 255.0), false);
    else
        GaussSmoothProfile(ink, rows, sigma, false);
    // A text row loses most of its ink just below its baseline, so the drop peaks there: 90, 80,
    // 10 becomes 10, 70, 10. Going upwards in j matters, since ink[j] must still be the unchanged
    // ink. The last row has no successor and keeps its ink.
    for (int32_t j = 1; j < rows; j++) ink[j - 1] = ink[j - 1] - ink[j];
    if (rows > 0) FindLocalMaxima(gFind.peaks, ink, rows, SP(125));
    for (int32_t i = 0; i < rows; i++) {
        if (gFind.peaks[i] == 0) continue;
        int64_t sum = 0;
        // Scores count within three quarters of a space either way, as a word's read baseline and
        // the ink edge need not fall on the same row.
        for (int32_t r = std::max(0, i - SP(75)); r <= std::min(rows - 1, i + SP(75)); r++)
            sum += gFind.wordScores[r];
        if (sum <= kPeakScoreFloor) gFind.peaks[i] = 0;
    }
    gFind.baselineCount = 0;
    // Leaves out the first and last rows; the last one holds plain ink, not a drop. Scanning
    // downwards keeps the baselines sorted.
    for (int32_t i = 1; i + 1 < rows; i++)
        if (gFind.peaks[i] > SP(25) + 8) gFind.baselines[gFind.baselineCount++] = i;
    gFind.lyricLineCapacity = gFind.baselineCount;
    if (gFind.baselineCount > 0 &&
        !ArenaAllocZeroed(&gFind.lyricLines, int64_t{gFind.baselineCount} * int64_t{sizeof(TextLineObject)}))
        RaiseEngineFatal("no memory for the lyric lines");
    for (int32_t m = 0; m < gFind.baselineCount; m++) BuildLinesAtBaseline(m, lyricsWanted, textsWanted);

    // Gives all lyric lines one text size, the mean weighted by item count: size 30 with 6 items
    // and 34 with 2 give 248 / 8 = 31.
    int64_t sized = 0, items = 0;
    for (int32_t i = 0; i < gFind.lyricLineCount; i++) {
        sized += int64_t{gFind.lyricLines[i].textSize} * gFind.lyricLines[i].itemCount;
        items += gFind.lyricLines[i].itemCount;
    }
    if (items > 0) {
        const int32_t common = RoundHalfAway(sized, items);
        for (int32_t i = 0; i < gFind.lyricLineCount; i++) gFind.lyricLines[i].textSize = common;
    }
}

// Whether some word has two letters or two digits side by side, which scattered marks read as
// single characters do not show.
bool HasAdjacentPair(const LineRecognitionResult& r) {
    for (int32_t w = 0; w < r.wordCount; w++) {
        const unsigned char* t = reinterpret_cast<const unsigned char*>(r.words[w].text);
        for (int32_t i = 0; t[i] && t[i + 1]; i++) {
            if (HasCharacterClass(t[i], kMustBeWordClass) && HasCharacterClass(t[i + 1], kMustBeWordClass))
                return true;
            if (HasCharacterClass(t[i], kMustBeNumberClass) &&
                HasCharacterClass(t[i + 1], kMustBeNumberClass))
                return true;
        }
    }
    return false;
}

// Runs after the baselines, when `used` hides the components already read. What remains becomes
// plain text or a lone chord symbol.
void ReadLeftOverTexts() {
    GroupTextComponents(gFind.componentCount);
    RecogniseComponentGroups(kFinalGroupMode);
    for (int32_t i = 0; i < gFind.groupLineCount && gFind.textLineCount < gFind.textLineCapacity; i++) {
        const LineRecognitionResult& r = gFind.groupLines[i];
        if (r.wordCount == 0 || LineMeetsStave(r, 1)) continue;
        // A single chord symbol is kept even without an adjacent pair, so one of a single letter
        // is not lost.
        const bool single = r.wordCount == 1 &&
                            std::strlen(r.words[0].text) <= size_t(kMaxChordSymbolLength) &&
                            IsChordSymbol(r.words[0].text);
        if (!single && !HasAdjacentPair(r)) continue;
        TextLineObject line = {};
        MakeTextLineRecord(&line, r, single ? kChordTextKind : kPlainTextKind);
        AppendTextLine(line);
    }
    FreeGroupLines();
    FreeGroups();
}

}  // namespace

// From 0.15 space each way up to 8 spaces wide and 4 high (both exclusive), and not much flatter
// than 3 to 1. With a space of 20 pixels, a component 10 high may be 3 x 10 + 10 = 40 wide.
bool IsTextComponentSize(const LineItemBox& box) {
    const int32_t w = box.right - box.left, h = box.bottom - box.top;
    return w > 1 && h > 1 && SP(15) <= w && w < SP(kMaxTextComponentWidthPct) && SP(15) <= h && h < SP(400) &&
           w <= 3 * h + SP(50);
}

// Refuses groups under 0.7 space either way, over 4 spaces high, or narrower than half their
// height.
bool IsGroupBoxSize(const LineItemBox& box) {
    const int32_t w = box.right - box.left, h = box.bottom - box.top;
    return SP(70) <= h && h <= SP(400) && w >= SP(70) && w >= h / 2;
}

// Has no lower limit, unlike IsTextComponentSize, so small marks add their ink too. At width 2 a
// height of 24 passes and 25 does not.
bool IsProfileComponentSize(int32_t height, int32_t width) {
    return height <= SP(400) && width <= SP(500) && int64_t{height} <= 12 * int64_t{width};
}

// At least two spaces wide and very flat. Up to a quarter space of height the second test always
// holds; with a space of 20 pixels, a height of 7 needs width 20 x (7 - 5) = 40, a height of 10
// needs 100.
bool IsLongFlatComponent(int32_t component) {
    const LineItemBox b = RawBox(component);
    const int32_t w = b.right - b.left, h = b.bottom - b.top;
    return w >= SP(200) && int64_t{w} >= 20 * (int64_t{h} - SP(25));
}

// The union of the deskewed boxes; an empty list gives a box of zeros.
LineItemBox ComponentListBox(const int32_t* components, int32_t count) {
    LineItemBox box = {0, 0, 0, 0};
    for (int32_t i = 0; i < count; i++) {
        if (components[i] < 0 || components[i] >= GetPageComponentCount())
            RaiseEngineFatal("a component index outside the list");
        const LineItemBox b = DeskewBox(RawBox(components[i]));
        // The first box replaces the zeros, which would otherwise stretch the union to the page's
        // corner.
        box = i == 0 ? b
                     : LineItemBox{std::min(box.left, b.left), std::min(box.top, b.top),
                                   std::max(box.right, b.right), std::max(box.bottom, b.bottom)};
    }
    return box;
}

// Draws the components into one bit image at their deskewed places and reads it as a text line.
// The result stays empty when the list or its box is empty, or when too many components were left
// out as long and flat.
void RecogniseComponentList(const int32_t* components, int32_t count, LineRecognitionResult* result,
                            int32_t mode) {
    *result = {};
    if (count <= 0) return;
    const LineItemBox box = ComponentListBox(components, count);
    const int32_t w = box.right - box.left, h = box.bottom - box.top;
    if (w <= 0 || h <= 0) return;
    ArenaFree(&gFind.lineRows);
    if (!ArenaAllocZeroed(&gFind.lineRows, BitImageDataBytes(w, h)))
        RaiseEngineFatal("no memory for a line image");
    PageBitmap image = {};
    InitBitImageHeader(&image, gFind.lineRows, w, h, kTextLineImageName);
    int32_t copied = 0;
    for (int32_t i = 0; i < count; i++) {
        const int32_t c = components[i];
        if (IsLongFlatComponent(c)) continue;
        const PageComponent comp = GetPageComponent(c);
        const LineItemBox at = DeskewBox(RawBox(c));
        const int32_t dy = at.top - box.top, dx = at.left - box.left;
        // Guards the bit writes below, which do no bounds check of their own.
        if (dy < 0 || dx < 0 || dy + comp.height > h || dx + comp.width > w)
            RaiseEngineFatal("a component outside its line image");
        for (int32_t r = 0; r < comp.height; r++)
            for (int32_t x = 0; x < comp.width; x++) {
                // Component bits run on from row to row without padding, lowest bit first, while
                // each image row starts on a new word. With width 10, row 3 and column 4 are bit
                // 34: word 1, bit 2.
                const int64_t bit = int64_t{r} * comp.width + x;
                if (!((comp.pixels[bit / 32] >> (bit % 32)) & 1u)) continue;
                const int32_t px = dx + x;
                image.rows[int64_t{dy + r} * image.wordsPerRow + px / 32] |= 1u << (px % 32);
            }
        copied++;
    }
    // Half of the list, rounded down, must have been drawn: 2 of 5 are enough, 2 of 6 are not.
    if (copied >= 1 && copied >= count / 2) {
        if (ListImageVerticalRuns(image) < 0) RaiseEngineFatal("no memory for a line image's runs");
        RecogniseTextLineImage(w, h, mode, result);
        ReleaseTextLineImageRuns();
        // Set after the reading, as the page position is known only here. Users add it to the
        // words' positions to get page rows.
        result->top = box.top;
        result->left = box.left;
    }
    ArenaFree(&gFind.lineRows);
}

int32_t TextBaselineCount() { return gFind.baselineCount; }
int32_t TextBaselineRow(int32_t index) {
    if (index < 0 || index >= gFind.baselineCount) RaiseEngineFatal("a baseline outside the list");
    return gFind.baselines[index];
}

// The lists are freed through their counts, so the state may be cleared only at the end.
void ReleaseTextLineFinding() {
    FreeGroups();
    FreeGroupLines();
    ArenaFree(&gFind.used);
    ArenaFree(&gFind.inkProfile);
    ArenaFree(&gFind.peaks);
    ArenaFree(&gFind.wordScores);
    ArenaFree(&gFind.baselines);
    ArenaFree(&gFind.members);
    ArenaFree(&gFind.lineRows);
    FreeLineList(&gFind.textLines, &gFind.textLineCount);
    FreeLineList(&gFind.lyricLines, &gFind.lyricLineCount);
    gFind = {};
}

// Runs the whole search for one page and installs the two line tables. The tables must be empty on
// entry, even when neither kind is wanted.
void BuildTextLines(int32_t lyricsWanted, int32_t textsWanted) {
    if (TextLines.lines || LyricLines.lines)
        RaiseEngineFatal("the text lines of another page are still there");
    if (!lyricsWanted && !textsWanted) return;
    // Clears what the previous page left, including its baselines.
    ReleaseTextLineFinding();
    const PageBitmap& page = CurrentPage();
    gFind.componentCount = GetPageComponentCount();
    gFind.profileRows = std::max(0, page.height + DeskewShift(0));
    // At least one element each, so that an empty page does not ask for arrays of size zero.
    const int64_t rows = std::max(1, gFind.profileRows);
    const int64_t components = std::max(1, gFind.componentCount);
    if (!ArenaAllocZeroed(&gFind.inkProfile, rows * 4) || !ArenaAllocZeroed(&gFind.peaks, rows * 4) ||
        !ArenaAllocZeroed(&gFind.wordScores, rows * 4) || !ArenaAllocZeroed(&gFind.baselines, rows * 4) ||
        !ArenaAllocZeroed(&gFind.used, components * 4) || !ArenaAllocZeroed(&gFind.members, components * 4))
        RaiseEngineFatal("no memory for the text line profiles");

    GroupTextComponents(gFind.componentCount);
    RecogniseComponentGroups(kFirstGroupMode);
    // Must come before FreeGroupLines, which sets the line count to 0; the same goes for the
    // scores below, which are read from the group lines.
    gFind.textLineCapacity = gFind.groupLineCount + kTextLineSpare;
    BuildWordScoreProfile();
    FreeGroupLines();
    FreeGroups();
    if (!ArenaAllocZeroed(&gFind.textLines,
                          int64_t{gFind.textLineCapacity} * int64_t{sizeof(TextLineObject)}))
        RaiseEngineFatal("no memory for the text lines");

    // Baselines come first: they flag their components, and the left-over reading takes only what
    // is unflagged.
    FindTextBaselines(lyricsWanted, textsWanted);
    if (textsWanted) ReadLeftOverTexts();

    // The tables are installed before both lists and their items are freed.
    InstallLineTable(kLyricItemKind, gFind.lyricLines, gFind.lyricLineCount);
    InstallLineTable(kTextItemKind, gFind.textLines, gFind.textLineCount);
    FreeLineList(&gFind.textLines, &gFind.textLineCount);
    FreeLineList(&gFind.lyricLines, &gFind.lyricLineCount);
    ReleaseTextReading();
}

}  // namespace engine
