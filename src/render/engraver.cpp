// engraver.cpp: the page walk of RenderScorePage (see engraver.h): the
// page's limits in every staff stream, the rows of the page, the staff walk
// row by row, the token loop and the drawer table.
#include "render/engraver.h"

#include <algorithm>
#include <cstdlib>

#include "midi/playbackpositions.h"
#include "render/barlines.h"
#include "render/chordparts.h"
#include "render/chords.h"
#include "render/engraverstate.h"
#include "render/hitboxes.h"
#include "render/hitboxlookups.h"
#include "render/placement.h"
#include "render/scoreunits.h"
#include "render/signatures.h"
#include "render/texts.h"
#include "score/scorefile.h"
#include "score/tokenfields.h"
#include "score/tokens.h"

ScoreWindowMetricsRecord ScoreWindowMetrics;
int32_t CurrentRow = -1;
RowRecordTable RowRecords;
int32_t RowRecordCount = 0;
StaffRowTable EngravedRows;
PageExtent EngravedPageExtent;
int32_t RowRightEnd = 0;

namespace {

const uint8_t kEngraverRowEnd = 0x80;
const uint8_t kRowStartByte = 0x87;
// Colour indices: a selected object, a played one, and red for a played one
// while every row is drawn as current.
const int kSelectedColour = 56, kPlayedColour = 54, kAlertColour = 11;
// The engraver's first row and staff lie this far in from the page corner.
const int kPageInset = 60;
// Systems stand 20 units further apart than the rows within them.
const int kSystemGap = 20;
// Stave heights in tenths of a millimetre map to 24 score units (a five-line staff).
const double kStaffUnits = 24;
const int kDefaultStaveSize254 = 80;
// A row reaches this far above and below its middle when there is no image strip.
const int kEngraverRowHalfHeight = 40;

// The drawers of the token kinds; a test may put another in gDrawers.
TokenDrawer gDrawers[8] = {};
const TokenDrawer kDrawers[8] = {nullptr,        DrawClefToken, DrawKeyToken,       DrawTimeToken,
                                 DrawChordToken, DrawRestToken, DrawAttributeToken, DrawTextToken};

// ---- The page's limits and rows.

struct PageLimits {
    int staves = 0;
    int32_t start[kScoreSlotCount] = {};
    int32_t end[kScoreSlotCount] = {};
};

PageLimits FindPageLimits(const ScoreRecord& score, const ScoreStreamTable& streams) {
    PageLimits limits;
    limits.staves = std::clamp(int(score.staveCount), 0, kScoreSlotCount);
    bool paged = &score == &MainScore && ScorePages.pageCount > 0;
    int p = std::clamp(int(ScorePages.currentPage), 1, kMaxScorePages);
    for (int s = 0; s < limits.staves; s++) {
        int32_t used = streams.block[s] ? std::max(0, streams.used[s]) : 0;
        int32_t start = paged ? ScorePages.pageStarts[p][s] : 0;
        int32_t end =
            paged && p < ScorePages.pageCount && p < kMaxScorePages ? ScorePages.pageStarts[p + 1][s] : used;
        limits.start[s] = std::clamp(start, 0, used);
        limits.end[s] = std::clamp(end, limits.start[s], used);
    }
    return limits;
}

// The end of the segment that starts at `at`: after its row end, or the
// staff's end. *makesRow: the segment ends a row (a row end after a token).
int32_t ScanSegment(const uint8_t* stream, int32_t at, int32_t end, bool* makesRow) {
    *makesRow = false;
    for (bool first = true; at < end; first = false) {
        if (!TokenFitsBefore(stream, at, end)) return end;
        if (stream[at] == kEngraverRowEnd) {
            *makesRow = !first;
            return at + 1;
        }
        at += ScoreTokenLength(stream + at);
    }
    return end;
}

// The rows the walk will make, in its order, with their staff and system, so
// that a row can ask whether the next one continues its part.
void ScanRows(const PageLimits& limits, const ScoreStreamTable& streams) {
    EngravedRows.count = 0;
    int32_t at[kScoreSlotCount];
    std::copy(std::begin(limits.start), std::end(limits.start), at);
    auto segment = [&](int s, int system) {
        bool makesRow = false;
        at[s] = ScanSegment(streams.block[s], at[s], limits.end[s], &makesRow);
        if (!makesRow || StaveAttributes.hidden[s]) return;
        if (EngravedRows.count < kMaxLayoutRows) {
            EngravedRows.staff[EngravedRows.count] = s;
            EngravedRows.system[EngravedRows.count] = int16_t(system);
        }
        EngravedRows.count++;
    };
    int system = 0;
    for (bool any = true; any; system++) {
        any = false;
        for (int s = 1; s < limits.staves; s++)
            if (at[s] < limits.end[s]) {
                any = true;
                segment(s, system);
            }
    }
    while (limits.staves > 0 && at[0] < limits.end[0]) segment(0, system);
    EngravedRows.count = std::min(EngravedRows.count, int32_t(kMaxLayoutRows));
}

// ---- Working buffers.

void* (*gAllocate)(size_t) = malloc;

template <class T>
bool Allocate(T** p, size_t bytes) {
    *p = static_cast<T*>(gAllocate(bytes));
    return *p != nullptr;
}

void FreeBuffers(Engraver& e) {
    for (void* p : {static_cast<void*>(e.beamX), static_cast<void*>(e.beamY),
                    static_cast<void*>(e.beamCounts), static_cast<void*>(e.beamColours),
                    static_cast<void*>(e.beamObjects), static_cast<void*>(e.articulationX),
                    static_cast<void*>(e.articulationY), static_cast<void*>(e.articulationCodes),
                    static_cast<void*>(e.beamStemDown), static_cast<void*>(e.beamMarks)})
        free(p);
}

bool AllocateBuffers(Engraver& e) {
    const size_t n = size_t(kBeamGroups) * kNotesPerGroup;
    bool ok = Allocate(&e.beamX, n * sizeof(double)) & Allocate(&e.beamY, n * sizeof(double)) &
              Allocate(&e.beamCounts, n * sizeof(int)) & Allocate(&e.beamColours, n * sizeof(int)) &
              Allocate(&e.beamObjects, n * sizeof(int)) & Allocate(&e.articulationX, n * sizeof(int)) &
              Allocate(&e.articulationY, n * sizeof(int)) & Allocate(&e.articulationCodes, n * sizeof(int)) &
              Allocate(&e.beamStemDown, n) & Allocate(&e.beamMarks, n);
    if (!ok) FreeBuffers(e);
    return ok;
}

// ---- The walk.

// Engraves staff s from `at` to the end of its row (or of the page); returns
// where the staff goes on.
int32_t EngraveSegment(Engraver& e, int s, int32_t at, int32_t end) {
    SetStaffUnits(e, s);
    e.stream = e.streams->block[s];
    e.end = end;
    e.visible = true;  // Performance Mode shows every row until it has screens of its own
    std::fill(std::begin(e.beamGroupCount), std::end(e.beamGroupCount), 0);
    std::fill(std::begin(e.articulationCount), std::end(e.articulationCount), 0);
    std::fill(std::begin(e.beamContinues), std::end(e.beamContinues), false);
    ClearPendingSlots(e);
    e.restLow = e.restHigh = 14;
    e.previousCross = 0;
    e.firstToken = true;
    e.previousKind = -1;
    e.previousByte = 0;
    e.segmentEnded = false;
    e.x = e.HasEntryTable() ? 0 : e.rowX + 8;
    e.previousColumnX = e.x;
    e.previousMaxPosition = -2;
    e.timeNumerator = e.systemTimeNumerator;
    e.timeDenominatorCode = e.systemTimeDenominatorCode;
    e.systemOpenAtSegmentStart = e.systemOpen;
    e.rowBarCount = 0;
    if (e.rowCounter >= 0 && e.rowCounter < kMaxStaffRows) {
        // A row without a row-start token stands where the cursor left it; a
        // row-start token replaces these.
        StaffRowExtent& row = StaffRowExtents.rows[e.rowCounter];
        int middle = e.staffY + e.units.staffHeight / 2;
        row = {e.rowX,
               e.rowX,
               middle - kEngraverRowHalfHeight,
               middle,
               middle + kEngraverRowHalfHeight,
               ObjectHitBoxCount,
               ObjectHitBoxCount};
    }
    while (!e.segmentEnded && at < end) {
        if (!TokenFitsBefore(e.stream, at, end)) return end;  // a damaged stream ends the staff here
        const uint8_t* token = e.stream + at;
        int kind = token[0] & 7;
        e.offset = at;
        e.nextOffset = at + ScoreTokenLength(token);
        e.selected = false;
        if (kind == 0) {
            EngraveControlByte(e, token);
        } else if (token[0] == kRowStartByte) {
            EngraveRowStart(e, token);
        } else {
            TokenDrawer drawer = gDrawers[kind] ? gDrawers[kind] : kDrawers[kind];
            e.tokenBox = ObjectHitBoxCount;
            // Only the main score's boxes are what the selection names.
            e.selected = e.score == &MainScore && ObjectDrawnSelected(e.tokenBox, kind == kChordToken);
            if (e.selected) e.greyColour = kSelectedColour;
            drawer(e, token);
        }
        e.previousKind = kind;
        e.previousByte = token[0];
        SelectEngraverColours(e, TokenMarked(e));
        e.greyColour = 3;
        at = std::max(e.nextOffset, at + 1);
        e.firstToken = false;
    }
    return std::min(at, end);
}

bool ShadeOtherRows(const EngraveOptions& o);

}  // namespace

void SetTokenDrawer(int kind, TokenDrawer drawer) {
    if (kind >= 1 && kind < 8) gDrawers[kind] = drawer;
}

void SetEngraverAllocatorForTesting(void* (*allocate)(size_t)) { gAllocate = allocate ? allocate : malloc; }

void SetStaffUnits(Engraver& e, int staff) {
    StaffUnits& u = e.units;
    u.staff = staff;
    CurrentDrawStaff = staff;
    bool small = StaveAttributes.smallStave[staff];
    u.space = small ? 4 : 6;
    u.halfSpace = u.space / 2.0;
    u.tabSpace = int(1.5 * u.space + 0.5);
    u.halfTab = int(u.tabSpace * 0.5);
    u.lineSpacing = StaveAttributes.tablature[staff] ? u.tabSpace : u.space;
    u.lines = std::clamp(int(StaveAttributes.lineCount[staff]), 1, kMaxStaveLines);
    u.staffHeight = (u.lines < 4 ? 2 * u.lines - 2 : u.lines - 1) * u.lineSpacing;
}

bool TokenMarked(const Engraver& e) {
    return e.options.entryMarks != -2 && IsEntryMarked(e.objectIndex, *e.score);
}

float TokenEntryMark(const Engraver& e) {
    const ScoreRecord& s = *e.score;
    if (e.objectIndex < 0 || e.objectIndex >= s.entryCount || e.objectIndex >= kMaxScoreIndexEntries)
        return 0;
    return s.entryMarks[e.objectIndex];
}

bool TokenPlayed(const Engraver& e) {
    const EngraveOptions& o = e.options;
    return (o.overlay || o.performanceMode) && !o.printing && !PrintingMode &&
           TokenEntryMark(e) == kEntryPlayed;
}

int PlayedColour(const Engraver& e) { return e.options.allRowsCurrent ? kAlertColour : kPlayedColour; }

void SelectEngraverColours(Engraver& e, bool marked) {
    bool current = e.rowCounter == CurrentRow || e.options.allRowsCurrent;
    SelectTokenColours(&e.currentColour, &e.rowColour, false, e.selected, marked, current);
}

void SkipHitBoxSlot(const Engraver& e) {
    AddObjectHitBox(-100, -100, -100, -100, -1, e.units.staff, e.offset);
}

void SkipToken(Engraver& e) {
    SkipHitBoxSlot(e);
    if (e.HasEntryTable()) e.objectIndex = std::min(e.objectIndex + 1, kMaxScoreIndexEntries - 1);
}

void AddTokenHitBox(const Engraver& e, int x0, int x1, int y0, int y1) {
    AddObjectHitBox(x0, x1, y0, y1, e.rowCounter, e.units.staff, e.offset);
}

namespace {
const ScoreRecord* gTemporaryScore = nullptr;
ScoreStreamTable* gTemporaryStreams = nullptr;
}  // namespace

void SetTemporaryScoreStreams(const ScoreRecord* score, ScoreStreamTable* streams) {
    gTemporaryScore = streams ? score : nullptr;
    gTemporaryStreams = score ? streams : nullptr;
}

ScoreStreamTable& StreamsOfScore(const ScoreRecord& score) {
    if (gTemporaryScore && &score == gTemporaryScore) return *gTemporaryStreams;
    return &score == &ReadingScore ? PageStaffStreams : ScoreStreams;
}

void ComputeScoreWindowMetrics(double zoom) {
    int size = MainScore.typicalStaveSize > 0 ? MainScore.typicalStaveSize : kDefaultStaveSize254;
    ScoreWindowMetricsRecord& m = ScoreWindowMetrics;
    m.scoreUnitScale = kStaffUnits / size;
    m.pageWidthPixels = int32_t(ScorePageWidth254 * m.scoreUnitScale * zoom);
    m.pageHeightPixels = int32_t(ScorePageHeight254 * m.scoreUnitScale * zoom);
}

namespace {

bool ShadeOtherRows(const EngraveOptions& o) {
    return ShadeUnhighlightedMusic() && !(o.performanceMode && !o.overlay);
}

}  // namespace

bool RenderScorePage(const EngraveOptions& options, ScoreRecord* score) {
    Engraver e;
    e.options = options;
    e.score = score;
    e.streams = &StreamsOfScore(*score);
    e.measureOnly = options.measureOnly && *options.measureOnly;
    e.backgroundDone = options.backgroundDone && *options.backgroundDone;

    ObjectHitBoxCount = 0;
    HitBoxListBuilds++;
    StaffRowExtents.count = 0;
    if (score == &MainScore) CursorChordGeometry = CursorChordRecord();
    if (!AllocateBuffers(e)) return false;

    e.rowColour = ShadeOtherRows(options) ? 3 : 7;
    e.ending.colour = e.rowColour;
    e.rowX = e.staffY = kPageInset;
    e.clef = options.clef;
    e.systemTimeNumerator = e.timeNumerator = PrevailingTimeNumerator;
    e.systemTimeDenominatorCode = e.timeDenominatorCode = PrevailingTimeDenominatorCode;
    int key = options.initialKey;
    std::fill(std::begin(e.keyCount), std::end(e.keyCount), key == 0 ? -1 : std::abs(key));
    std::fill(std::begin(e.keySense), std::end(e.keySense), key > 0 ? 1 : 0);
    SetOutputDrawColour(e.rowColour);

    PageLimits limits = FindPageLimits(*score, *e.streams);
    ScanRows(limits, *e.streams);
    int32_t at[kScoreSlotCount];
    std::copy(std::begin(limits.start), std::end(limits.start), at);
    for (bool any = true; any;) {
        any = false;
        for (int s = 1; s < limits.staves; s++) {
            if (at[s] >= limits.end[s]) continue;
            any = true;
            at[s] = EngraveSegment(e, s, at[s], limits.end[s]);
        }
        if (!any) break;
        e.staffY += kSystemGap;
        e.systemNumber++;
        e.systemTimeNumerator = e.timeNumerator;
        e.systemTimeDenominatorCode = e.timeDenominatorCode;
        e.systemOpen = false;
        e.firstStaff = -1;
    }
    while (limits.staves > 0 && at[0] < limits.end[0]) at[0] = EngraveSegment(e, 0, at[0], limits.end[0]);

    FreeBuffers(e);
    return true;
}

namespace {
void (*gRelayoutFollowUp)() = nullptr;
}

void SetRelayoutFollowUp(void (*followUp)()) { gRelayoutFollowUp = followUp; }

void RelayoutScoreView() {
    uint8_t kept = LayoutOnlyMode;
    LayoutOnlyMode = 1;
    EngraveRunState run;
    EngravedPageExtent = PageExtent();
    RenderScorePage(run.Options(), &MainScore);
    LayoutOnlyMode = kept;
    if (gRelayoutFollowUp) gRelayoutFollowUp();
}

namespace {

// Where the MIDI writer's chords and rests are drawn: their hit boxes on the
// page, after laying that page out.
bool PlaceOfPlaybackObject(int stave, int32_t streamOffset, int page, PlaybackObjectPlace* place) {
    int i = FindHitBoxOfPosition(page, stave, streamOffset, MainScore);
    if (i < 0) return false;
    const ObjectHitBox& box = ObjectHitBoxes[i];
    place->left = box.x0;
    place->right = box.x1;
    place->top = box.y0;
    place->bottom = box.y1;
    int row = box.row;
    if (row >= 0 && row < std::min(int(StaffRowExtents.count), kMaxStaffRows)) {
        place->top = StaffRowExtents.rows[row].upper;
        place->bottom = StaffRowExtents.rows[row].lower;
    }
    place->page = uint16_t(page);
    place->staffRow = uint16_t(std::max(0, row));
    return true;
}

void (*gPreviousAfterLoad)(const wchar_t*, bool, bool) = nullptr;

void ForgetDrawnObjects(const wchar_t* path, bool backupMagic, bool restore) {
    ObjectHitBoxCount = 0;
    MainScore.entryCount = 0;
    if (gPreviousAfterLoad) gPreviousAfterLoad(path, backupMagic, restore);
}

}  // namespace

void ConnectEngraverServices() {
    SetPlaybackObjectPlaceLookup(PlaceOfPlaybackObject);
    ScoreFileHooks hooks = GetScoreFileHooks();
    if (hooks.afterLoad != ForgetDrawnObjects) gPreviousAfterLoad = hooks.afterLoad;
    hooks.afterLoad = ForgetDrawnObjects;
    SetScoreFileHooks(hooks);
}
