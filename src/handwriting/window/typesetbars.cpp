// typesetbars.cpp: the recognised bars engraved in the handwriting area (see typesetbars.h).
#include "handwriting/window/typesetbars.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/viewwindows.h"
#include "handwriting/documents/typesetstaves.h"
#include "handwriting/ink/area.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/scoring/inkscore.h"
#include "handwriting/window/controls.h"
#include "render/engraver.h"
#include "render/primitives.h"
#include "render/scoreunits.h"
#include "render/textstyles.h"

namespace {

// The zoom the renderer draws the temporary score at: the ink's pixels per
// ink unit over the score units per ink unit.
double gTypesetZoom = 1;
double TypesetZoom() { return gTypesetZoom; }
// The renderer keeps this much (score units) between a stave's end and the page's.
const double kRendererPageMargin = 40;
const double kBoundsMargin = 50;

// Forgets the text fonts made at another zoom.
void ResetTypesetTexts() { DrawStyledText(nullptr, 0, 0, true, false, true, -1, 0, 0); }

// Pixels for the system line: the area painter runs under the view's scaled mapping.
class TypesetPixelMapping {
public:
    explicit TypesetPixelMapping(HDC dc) : dc_(dc), saved_(dc ? SaveDC(dc) : 0) {
        if (!saved_) return;
        SetMapMode(dc_, MM_TEXT);
        SetWindowOrgEx(dc_, 0, 0, nullptr);
        SetViewportOrgEx(dc_, 0, 0, nullptr);
    }
    ~TypesetPixelMapping() {
        if (saved_) RestoreDC(dc_, saved_);
    }
    TypesetPixelMapping(const TypesetPixelMapping&) = delete;
    TypesetPixelMapping& operator=(const TypesetPixelMapping&) = delete;

private:
    HDC dc_;
    int saved_;
};

// Whether a rectangle of window pixels reaches what this paint draws: a small
// repaint leaves the parts and bars it does not reach alone.
bool PixelsReachPaint(const RECT& r) {
    if (!CurrentDrawDC) return true;
    TypesetPixelMapping pixels(CurrentDrawDC);
    return ReachesPaintedArea(CurrentDrawDC, r);
}

int32_t TypesetPartCount() { return std::clamp<int32_t>(TrackCount, 0, kMaxInkParts); }

int32_t BandHeight(int32_t part) { return AreaPartHeight(part); }

bool IsContinuation(int32_t part) {
    const NoteTrack* t = InkPartAt(part);
    return t && (t->flags & kTrackContinuationFlag);
}

// The parts engraved last: the current part, or its whole instrument while the
// part-edit buttons show and the current part fits in the view.
void HighlightedParts(int32_t* first, int32_t* last) {
    *first = *last = CurrentInkPart;
    if (CurrentInkPart < 0 || CurrentInkPart >= TypesetPartCount()) return;
    if (!ArePartEditButtonsShown() || BandHeight(CurrentInkPart) >= HandwritingVisibleHeight()) return;
    while (*first > 0 && IsContinuation(*first)) --*first;
    while (*last + 1 < TypesetPartCount() && IsContinuation(*last + 1)) ++*last;
}

int32_t BarlineStyleOf(const InkBar* bar) {
    for (const InkStroke* s = bar->firstStroke; s; s = s->next) {
        if (s->link && s->link->kind == kBarlineLink && s->link->payload) {
            int32_t style;
            std::memcpy(&style, static_cast<const uint8_t*>(s->link->payload) + kBarlineStyleAt, 4);
            return style;
        }
        if (s == bar->committedStroke) break;
    }
    return 0;
}

struct EngravedBand {
    int32_t top = 0, bottom = 0;  // window pixels of the first staff's top line and the last's bottom
};

int32_t StavesOf(const InkBar* bar) { return std::clamp<int32_t>(bar->staffCount, 1, 2); }

// Writes one run of the part's bars into the score: from the bar at index
// `from` on, every bar with as many staves as that one, on those staves. A
// part read from a file may change its staff count from bar to bar, and each
// bar is engraved on its own staves: the run's staves begin where its first
// bar begins (the first run's under the label column) and end where its last
// bar ends (the part's last run's a window further on).
// After this: *next is the index of the bar after the run, or -1 when the run
// reaches the part's end or the window's right edge; clef and key are those in
// force before the first bar written. False when the run is not engraved (no
// bars, or all of it left of the window).
bool WriteRunStaves(int32_t part, int32_t from, const RECT& view, double scale, int32_t windowTop,
                    int32_t band, TypesetScore& score, int* clef, int* key, int32_t* next) {
    InkStoreLock lock;
    *next = -1;
    NoteTrack* track = InkPartAt(part);
    if (!track || !track->firstBar || scale <= 0) return false;
    const int32_t label = int32_t(PartLabelWidth / scale + 0.5);
    const int32_t bars = CutBarWidths(track->firstBar);
    int32_t start = label, index = 0;
    InkBar* first = track->firstBar;
    // The renderer sees none of the bars before the run: their clef and key hold at its start.
    for (; first && index < from; start += first->width, first = first->next, index++)
        GetBarStaffClefAndKey(first, 0, clef, key);
    if (!first) return false;
    const int32_t staves = StavesOf(first);
    int32_t end = start;
    InkBar* after = first;
    for (; after && StavesOf(after) == staves; after = after->next, index++) end += after->width;
    if (after) *next = index;
    // Window x is ink x at the scale plus view.left (the scroll, negated); the window is
    // view.right - view.left wide.
    const double windowRight = view.right - view.left;
    if (start * scale + view.left >= windowRight) {
        *next = -1;
        return false;
    }
    if (after && end * scale + view.left <= 0) return false;

    const PartStaffGeometry& geometry = StaffGeometryForCount(staves);
    TypesetStaveSetup setup;
    setup.staffCount = staves;
    for (int32_t i = 0; i < staves; i++) {
        setup.staffTop[i] = geometry.staves[i].top;
        setup.staffBottom[i] = geometry.staves[i].bottom;
    }
    setup.left = from == 0 ? 0 : start;
    // The renderer ends a stave at its row's right, which the setup's width gives.
    setup.width = after ? end
                        : TypesetStaveWidth(label, bars, int32_t(AreaWindowWidth() / scale + 0.5), first,
                                            track->voiceCount);
    const int made = SetUpTypesetStaves(score, 1, setup);
    for (int i = 0; i < made; i++) {
        const int slot = 1 + i;
        WriteStavePositionRecord(score, slot, setup.left, setup.staffTop[i]);
        int32_t x = start;
        for (InkBar* bar = first; bar != after; x += bar->width, bar = bar->next) {
            if (x * scale + view.left >= windowRight) {
                *next = -1;
                break;
            }
            // What reaches out of a bar's box (heads, beams, slurs) stays within two spaces.
            const int32_t reach = int32_t(2 * kInkStaffSpace * scale) + 2;
            const RECT pixels{int32_t(x * scale + view.left) - reach, windowTop - reach,
                              int32_t((x + bar->width) * scale + view.left) + reach,
                              windowTop + band + reach};
            if ((x + bar->width) * scale + view.left <= 0 || !PixelsReachPaint(pixels)) {
                if (i == 0) GetBarStaffClefAndKey(bar, 0, clef, key);
                continue;
            }
            TypesetBarContext context;
            context.header = bar == track->firstBar;
            context.lastInPart = bar->next == nullptr;
            context.nextIsCodaGap = bar->next && BarlineStyleOf(bar->next) == kCodaGapStyle;
            WriteBarStaffTokens(bar, x, slot, i, score, context, setup.staffTop[i], setup.staffBottom[i]);
        }
        EndStaveStream(score, slot);
    }
    return made > 0;
}

// Engraves the score written for a part whose band starts at window y `windowTop`.
void EngraveTypesetScore(TypesetScore& score, const RECT& view, int32_t windowTop, int clef, int key,
                         bool highlighted) {
    // Without entries the renderer takes the stave's end from the page width.
    ScoreWindowMetrics.pageWidthPixels = int32_t(
        (score.record.layoutRows[0].right * kTypesetScoreUnitsPerInk + kRendererPageMargin) * gTypesetZoom);
    ViewOrigin = {view.left / gTypesetZoom, -windowTop / gTypesetZoom};
    ViewPixelOffset = {0, 0};
    // What lies in the window, score units with y up, and a margin for what reaches out of its box.
    const double width = view.right - view.left, height = view.bottom - view.top;
    ViewScoreBounds.left = -ViewOrigin.x - kBoundsMargin;
    ViewScoreBounds.right = width / gTypesetZoom - ViewOrigin.x + kBoundsMargin;
    ViewScoreBounds.top = kBoundsMargin - ViewOrigin.y;
    ViewScoreBounds.bottom = -(height / gTypesetZoom + ViewOrigin.y) - kBoundsMargin;
    SetDrawColour(7);
    ResetTypesetTexts();
    EngraveRunState run;
    EngraveOptions options = run.Options();
    options.clef = clef;
    options.initialKey = key;
    options.allRowsCurrent = highlighted;
    for (int pass = 0; pass < 2; pass++) {
        run.passAgain = false;
        EngravedPageExtent = PageExtent();
        if (!RenderScorePage(options, &score.record) || !run.passAgain) break;
    }
}

// Where the part's staves stand, for the system line.
void NoteEngravedBand(int32_t p, int32_t windowTop, double scale, EngravedBand* engraved, bool* drawn,
                      int32_t* drawnCount) {
    const PartStaffGeometry& g = PartGeometryOf(p);
    engraved[p].top = windowTop + int32_t(g.staves[0].top * scale);
    engraved[p].bottom = windowTop + int32_t(g.staves[std::max(g.staffCount - 1, 0)].bottom * scale);
    drawn[p] = true;
    ++*drawnCount;
}

}  // namespace

void PaintTypesetBars(const RECT& view) {
    const int32_t parts = TypesetPartCount();
    if (!CurrentDrawDC || parts <= 0) return;
    auto score = std::unique_ptr<TypesetScore>(new (std::nothrow) TypesetScore);
    if (!score) return;
    {
        InkStoreLock lock;
        NoteTrack* list[kMaxInkParts] = {};
        for (int32_t p = 0; p < parts; p++) list[p] = InkPartAt(p);
        const NoteTrack* current = InkPartAt(kCurrentInkPart);
        AlignTypesetTimeSlices(list, parts, current ? current->currentBar : nullptr, false, kInkStaffSpace);
    }
    SavedScoreView* saved = SaveScoreViewGlobals();
    if (!saved) return;
    int32_t first = -1, last = -1;
    HighlightedParts(&first, &last);

    int32_t tops[kMaxInkParts] = {};
    for (int32_t p = 1; p < parts; p++) tops[p] = tops[p - 1] + BandHeight(p - 1);
    const int32_t visibleTop = view.top, visibleBottom = view.bottom;
    EngravedBand engraved[kMaxInkParts];
    bool drawn[kMaxInkParts] = {};
    int32_t drawnCount = 0;
    int32_t lineX = 0;
    // Window y of the content's top. Overlaid, the current part's ink is written in the
    // panel, wherever it stands: its staves are engraved there, the other parts around them.
    int32_t origin = -view.top;
    if (IsOverlaidPlacement(HandwritingPlacement) && CurrentInkPart >= 0 && CurrentInkPart < parts &&
        OverlaidPanelTop >= 0)
        origin = OverlaidPanelTop - tops[CurrentInkPart];

    SetTemporaryScoreStreams(&score->record, &score->streams);
    SetDrawingZoomSource(TypesetZoom);
    ScoreWindowMetrics.scoreUnitScale =
        kTypesetScoreUnitsPerInk / 2;  // the row start's page units are ink units
    ScoreWindowMetrics.imageScaleX = ScoreWindowMetrics.imageScaleY = 100 * kTypesetScoreUnitsPerInk;
    CurrentRow = -1;
    const COLORREF keptColour = CurrentDrawColour;
    for (int round = 0; round < 2; round++) {
        for (int32_t p = 0; p < parts; p++) {
            const bool highlighted = p >= first && p <= last;
            if (highlighted != (round == 1)) continue;
            const int32_t top = tops[p], bottom = top + BandHeight(p);
            if (bottom < visibleTop || top > visibleBottom) continue;
            const double scale = GetPartScale(p);
            const int32_t windowTop = top + origin;
            // A part this paint does not reach is still counted for the system line.
            if (!PixelsReachPaint(
                    RECT{0, windowTop, int32_t(view.right - view.left), windowTop + bottom - top})) {
                InkStoreLock lock;
                const NoteTrack* track = InkPartAt(p);
                if (!track || !track->firstBar || scale <= 0) continue;
                gTypesetZoom = scale / kTypesetScoreUnitsPerInk;
                NoteEngravedBand(p, windowTop, scale, engraved, drawn, &drawnCount);
                lineX = view.left;
                continue;
            }
            bool engravedAny = false;
            for (int32_t from = 0; from >= 0;) {
                int clef = 1, key = 0;
                if (!WriteRunStaves(p, from, view, scale, windowTop, bottom - top, *score, &clef, &key,
                                    &from))
                    continue;
                gTypesetZoom = scale / kTypesetScoreUnitsPerInk;
                EngraveTypesetScore(*score, view, windowTop, clef, key, highlighted);
                engravedAny = true;
            }
            if (!engravedAny) continue;
            NoteEngravedBand(p, windowTop, scale, engraved, drawn, &drawnCount);
            lineX = view.left;
        }
    }
    RestoreScoreViewGlobals(saved);
    ResetTypesetTexts();

    if (drawnCount >= 2) {
        TypesetPixelMapping pixels(CurrentDrawDC);
        int32_t a = -1, b = -1, ha = -1, hb = -1;
        for (int32_t p = 0; p < parts; p++) {
            if (!drawn[p]) continue;
            if (a < 0) a = p;
            b = p;
            if (p >= first && p <= last) {
                if (ha < 0) ha = p;
                hb = p;
            }
        }
        const int32_t w = std::max(1, int32_t(0.4 * gTypesetZoom + 0.5));
        SetDrawColour(3);
        DrawLineBetween(lineX, -engraved[a].top, lineX, -engraved[b].bottom, w, kCapFlat, nullptr);
        if (ha >= 0 && CurrentInkPart >= 0) {
            SetDrawColour(7);
            DrawLineBetween(lineX, -engraved[ha].top, lineX, -engraved[hb].bottom, w, kCapFlat, nullptr);
        }
    }
    CurrentDrawColour = keptColour;
}
