// panepainting.cpp: the pane dispatcher, the off-screen surface and the score
// view's painter (see panepainting.h).
#include "views/panepainting.h"
#include "views/playcursor.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "pages/currentpages.h"
#include "pages/pagedata.h"
#include "render/barlines.h"
#include "render/bartiming.h"
#include "render/drawingresources.h"
#include "render/engraver.h"
#include "render/fonts.h"
#include "render/hitboxes.h"
#include "render/musicglyph.h"
#include "render/primitives.h"
#include "render/scoreunits.h"
#include "render/stafflabels.h"
#include "render/textstyles.h"
#include "resources/resourceids.h"
#include "score/score.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/panesurface.h"
#include "views/scorewindowlayout.h"
#include "views/stavegeometry.h"
#include "views/toolbar.h"
#include "views/viewcoords.h"
#include "views/viewhooks.h"

// Paints the panes. PaintPane points CurrentDrawDC at the given context, picks the painter by
// window and restores the context afterwards, even when a painter throws. The score view and the
// handwriting view draw on an off-screen surface and copy it to the window at the end, while
// ScorePaintState undoes their changes to shared drawing state on every way out. PaintScoreView
// also serves printing and layout-only runs, and may render a page several times before the result
// is final. PrintingMode, LayoutOnlyMode and the row records are globals shared by these paths.
RECT PaintClipRect = {};
// When set, it narrows the handwriting view's clip further; null leaves the clip as it is.
HRGN PaintClipRegion = nullptr;
// Nonzero makes the next render forget the remembered column positions. The first successful
// render of a paint clears it.
uint8_t NewPageShown = 0;
// While nonzero, each rendering pass calls the tidyPageNotes hook, whose true result asks for
// another pass. A paint that rendered a page clears it at the end.
uint8_t TidyNotesPending = 0;
uint8_t FormattedScoreDisplay = 0;

namespace {

const int kStripMargin = 2;  // the Play and Stop strip's distance from the pane's corner

// Bounds the rendering loop, so that a hook which keeps asking for another pass cannot hold up the
// paint for good.
const int kMaxPasses = 10;
// The score view's document origin lies below the strip and the 26-pixel toolbar.
const int kPaneToolbarHeight = 26;
const int kPaneHintColour = 11, kHintStyle = 27;
const int kPaneHintX = 16, kPaneHintY = 32;
const int kFontSetupColour = 7, kFontSetupStyle = 28;
// The halo of the current row fades over twelve bands from white to the background.
const int kHaloBands = 12;
const double kHaloUpperBand = -1.5, kHaloLowerBand = 2.0;
const int kPaneSurround = 27, kPerformanceSurround = 2;
const double kPaneFarAway = 8191;
const double kEdgePen = 0.4;
// Performance Mode's caption and overview.
const int kCaptionSize = 480, kCaptionX = 4, kCaptionY = 48, kCaptionColour = 4;
const int kOverviewSide = 150, kOverviewX = 4, kOverviewY = -68;
const int kOverviewTop = -76, kOverviewInset = 17, kOverviewLineLeft = 12, kOverviewLineRight = 4;
const int kOverviewPen = 3;

PanePainters gPainters;
PrintPageFitter gFitter = nullptr;

bool PerformanceModeOn() { return HookSays(GetViewHooks().performanceMode); }

COLORREF DibColour(int index) {
    // RGBQUAD stores blue first and COLORREF red first, so the components are moved one by one.
    const RGBQUAD& q = DibColourTable[index];
    return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

void FillPlain(HDC dc, const RECT* r) {
    if (r) FillRect(dc, r, GetSysColorBrush(COLOR_BTNFACE));
}

// ---- The score view's background --------------------------------------------

void DrawHalo(COLORREF bg, double w, double z) {
    const StaffRowExtent& row = StaffRowExtents.rows[CurrentRow];
    const double a = row.upper, b = row.lower;
    for (int i = 0; i < kHaloBands; i++) {
        const int last = kHaloBands - 1;
        auto fade = [&](int component) {
            // Works on doubled values so that adding 1 before the halving rounds to nearest. For a
            // background component of 205, band 0 gives 511 >> 1 = 255, band 5 gives (278 + 186 +
            // 1) >> 1 = 232 and band 11 gives 411 >> 1 = 205.
            return ((last - i) * 510 / last + 2 * component * i / last + 1) >> 1;
        };
        CurrentDrawColour = RGB(fade(GetRValue(bg)), fade(GetGValue(bg)), fade(GetBValue(bg)));
        // Bands step outwards by one unit but are 1.5 and 2 units high, so neighbours overlap and
        // leave no gaps.
        FillScoreRect(1, i - a, w / z, kHaloUpperBand);
        FillScoreRect(1, -(b + i), w / z, kHaloLowerBand);
    }
    // The row itself is filled last, because the innermost bands reach into it. Its extents count
    // downwards, so a - b is a negative height.
    SetDrawColour(0);
    FillScoreRect(2, -a, (w - 2) / z, a - b);
}

void DrawPageEdge(double w, double ht, double z) {
    const struct {
        int colour;
        double x;
        double bottom;
    } lines[] = {
        {7, 0,     -ht   },
        {7, 1,     -ht   },
        {4, 2,     -ht   },
        {3, w,     1 - ht},
        {1, w + 1, 1 - ht},
        {2, w + 2, 2 - ht},
        {2, w + 3, 2 - ht},
        {4, w + 4, 3 - ht},
        {4, w + 5, 3 - ht},
    };
    // The table is in pixels; dividing by the zoom keeps the edge equally thick on screen. At zoom
    // 2, the line at x = 2 is drawn at score unit 1.
    for (const auto& line : lines) {
        SetDrawColour(line.colour);
        MoveToScorePoint(line.x / z, 0);
        LineToScorePoint(line.x / z, line.bottom / z, kEdgePen);
    }
    SetDrawColour(1);
    MoveToScorePoint(3 / z, (1 - ht) / z);
    LineToScorePoint((w + 1) / z, (1 - ht) / z, kEdgePen);
}

void DrawBackground(COLORREF bg, bool performance) {
    const double w = ScoreWindowMetrics.pageWidthPixels, ht = ScoreWindowMetrics.pageHeightPixels;
    const double z = CurrentViewZoom();
    CurrentDrawColour = bg;
    // In Performance Mode the fill also reaches left of and above the origin: a page 600 pixels
    // wide is covered from -600 to 602.
    if (performance)
        FillScoreRect(-w / z, ht / z, 2 * (w + 1) / z, -2 * ht / z);
    else
        FillScoreRect(0, 0, (w + 1) / z, -ht / z);
    if (MainScore.entryCount > 0) {
        // CurrentRow may be negative or lie past the recorded rows, and the row table holds no
        // more than kMaxStaffRows entries, so both limits are checked before DrawHalo indexes it.
        if (CurrentRow >= 0 && CurrentRow < std::min(int(StaffRowExtents.count), kMaxStaffRows) &&
            !performance)
            DrawHalo(bg, w, z);
    }
    SetDrawColour(performance ? kPerformanceSurround : kPaneSurround);
    if (!performance) {
        // Two oversized rectangles, one right of the page and one below it, cover the rest of the
        // pane.
        FillScoreRect(w / z, 0, kPaneFarAway / z, -kPaneFarAway / z);
        FillScoreRect(0, -ht / z, kPaneFarAway / z, -kPaneFarAway / z);
    }
    // Comes after the surround, which would otherwise paint over the edge lines from w + 1 to w +
    // 5. A width of 0 means there is no page to frame.
    if (w != 0 && !performance) DrawPageEdge(w, ht, z);
}

// ---- Performance Mode's caption and overview ----------------------------------

void DrawPageCaption() {
    HFONT font = CreateScaledFont(CurrentDrawDC, L"Times New Roman", kCaptionSize, 0, 0, false, false);
    if (!font) return;
    wchar_t text[128];
    swprintf(text, 128, L"%ls%d%ls%ls%ls%d", ResourceString(IDS_PAGE_CAPTION).c_str(),
             int(ScorePages.currentPage), ResourceString(IDS_SPACE).c_str(), ResourceString(IDS_OF).c_str(),
             L" ", int(ScorePages.pageCount));
    HGDIOBJ old = SelectObject(CurrentDrawDC, font);
    SetTextColor(CurrentDrawDC, ColourTable[kCaptionColour]);
    SetBkMode(CurrentDrawDC, TRANSPARENT);
    SetTextAlign(CurrentDrawDC, TA_BASELINE);
    TextOutW(CurrentDrawDC, kCaptionX, kCaptionY, text, int(wcslen(text)));
    // The font must be out of the context before it is deleted.
    SelectObject(CurrentDrawDC, old);
    DeleteObject(font);
}

void DrawPageOverview() {
    // At least 1 each, so that the divisions below cannot be by zero. The longer side gets the
    // full 150: a page of 2100 by 2970 gives a box of 106 by 150.
    int w = std::max(1, int(ScorePageWidth254)), h = std::max(1, int(ScorePageHeight254));
    int bw = kOverviewSide, bh = kOverviewSide;
    if (w >= h)
        bh = kOverviewSide * h / w;
    else
        bw = kOverviewSide * w / h;
    SetDrawColour(2);
    DrawRectangleOutline(kOverviewX, kOverviewY, bw, -bh, 0, nullptr);
    const int rows = std::min(int(StaffRowExtents.count), kMaxStaffRows);
    if (rows < 1) return;
    // Without the hook the range covers all rows, so all are drawn as being in view.
    int first = 0, last = rows - 1;
    const ViewHooks& hooks = GetViewHooks();
    if (hooks.performanceRows) hooks.performanceRows(&first, &last);
    auto middle = [](int i) { return StaffRowExtents.rows[i].middle; };
    auto yOf = [&](int i) {
        // Spreads the rows in proportion to their middles, from -76 for the first to -76 - (bh -
        // 17) for the last; with bh = 150 that is -209. A single row or a zero span would divide
        // by zero and gets the top position instead.
        int span = middle(rows - 1) - middle(0);
        if (rows == 1 || span == 0) return kOverviewTop;
        return kOverviewTop - (middle(i) - middle(0)) * (bh - kOverviewInset) / span;
    };
    const PageLayout& layout = MainPageLayout;
    int systemStart = yOf(0);
    for (int i = 0; i < rows; i++) {
        int y = yOf(i);
        SetDrawColour(i >= first && i <= last ? 7 : 1);
        DrawLineBetween(kOverviewLineLeft, y, bw - kOverviewLineRight, y, kOverviewPen, kCapFlat, nullptr);
        // A system ends at the last row or where the next stave belongs to another system. Rows
        // beyond staveCount have no stave to compare and do not close one.
        bool closes = i == rows - 1 || (i + 1 < layout.staveCount && i < layout.staveCount &&
                                        layout.staves[i].system != layout.staves[i + 1].system);
        if (closes) {
            // Joins the system's rows by a vertical line at the left, from its first row to this
            // one.
            DrawLineBetween(kOverviewLineLeft, systemStart, kOverviewLineLeft, y, kOverviewPen, kCapFlat,
                            nullptr);
            if (i + 1 < rows) systemStart = yOf(i + 1);
        }
    }
}

// ---- The score view -------------------------------------------------------------

// Everything one paint changed that must be put back on every way out,
// also when a drawing routine throws.
class ScorePaintState {
public:
    ScorePaintState() : remembered_(CurrentDrawDC) {}
    // Also clears LayoutOnlyMode, so a layout-only request holds for a single paint.
    ~ScorePaintState() {
        RestoreMapping();
        CurrentDrawDC = remembered_;
        if (suspended_) GetViewHooks().suspendDisplaySettings(false);
        LayoutOnlyMode = 0;
    }
    ScorePaintState(const ScorePaintState&) = delete;
    ScorePaintState& operator=(const ScorePaintState&) = delete;

    HDC remembered() const { return remembered_; }
    void SuspendSettings() {
        const ViewHooks& h = GetViewHooks();
        if (!h.suspendDisplaySettings) return;
        h.suspendDisplaySettings(true);
        // Recorded only when the hook was really called, so that each suspension is matched by one
        // resumption.
        suspended_ = true;
    }
    void RestoreSettings() {
        if (suspended_) GetViewHooks().suspendDisplaySettings(false);
        // Keeps the destructor from resuming the settings a second time.
        suspended_ = false;
    }
    void SetMapping(HDC dc, SIZE window, SIZE viewport) {
        mapped_ = dc;
        // The mode comes first, since extents are ignored in the fixed mapping modes; in
        // MM_ISOTROPIC the window extent must also be set before the viewport extent.
        oldMode_ = SetMapMode(dc, MM_ISOTROPIC);
        SetWindowExtEx(dc, window.cx, window.cy, nullptr);
        SetViewportExtEx(dc, viewport.cx, viewport.cy, nullptr);
    }
    void RestoreMapping() {
        // SetMapMode returns 0 on failure, in which case there is no old mode to return to.
        // Clearing mapped_ makes a second call harmless.
        if (mapped_ && oldMode_) SetMapMode(mapped_, oldMode_);
        mapped_ = nullptr;
    }

private:
    HDC remembered_;
    bool suspended_ = false;
    HDC mapped_ = nullptr;
    int oldMode_ = 0;
};

void ResetFontCache() { DrawStyledText(nullptr, 0, 0, true, false, true, -1, 0, 0); }

bool HasPageToRender() {
    // Pages count from 1, so a currentPage of 0 or one past pageCount leaves nothing to render, as
    // does a score with fewer than two staves.
    return MainScore.staveCount >= 2 && ScorePages.pageCount >= 1 && ScorePages.currentPage >= 1 &&
           ScorePages.currentPage <= ScorePages.pageCount;
}

void DrawPaneHint(HDC window, int x0, int y0) {
    // Draws straight to the window, so the styled-text font state is reset on both sides of the
    // change of context.
    HDC kept = CurrentDrawDC;
    CurrentDrawDC = window;
    ResetFontCache();
    std::wstring text = ResourceString(ScoreViewEmpty ? IDS_PAGE_NOT_EDITABLE : IDS_CLICK_TO_EDIT);
    DrawStyledText(text.c_str(), kPaneHintColour, kHintStyle, false, false, false, -1, x0 + kPaneHintX,
                   y0 - kPaneHintY);
    ResetFontCache();
    CurrentDrawDC = kept;
}

}  // namespace

void SetPanePainters(const PanePainters& painters) { gPainters = painters; }
const PanePainters& GetPanePainters() { return gPainters; }
void SetPrintPageFitter(PrintPageFitter fitter) { gFitter = fitter; }

// Runs in one of three ways: to the screen through the surface, to printDC directly, or layout
// only, which makes no surface and stops once the staff labels are laid out. A null rect stands
// for an area of 100 by 100.
void PaintScoreView(int x0, int y0, HDC printDC, const RECT* rect, bool printing) {
    // A screen paint arriving during printing would change the origin, viewport and context that
    // the print run uses.
    if (PrintingMode && !printing) return;
    const bool layoutOnly = LayoutOnlyMode != 0;
    const bool performance = PerformanceModeOn();
    const bool screen = !printing && !layoutOnly;
    const RECT area = rect ? *rect : RECT{0, 0, 100, 100};
    SetViewOriginFromZoom(x0, y0);
    SetScoreViewport(area);
    PaneSurface surface(x0, y0);
    // Declared after surface and therefore destroyed before it: the mapping and CurrentDrawDC are
    // put back while the surface's context still exists.
    ScorePaintState state;
    if (!layoutOnly && !surface.MakeHeader(area, 32)) return;
    PrintingMode = printing ? 1 : 0;
    SIZE windowExtent{}, viewportExtent{};
    POINT offset{};
    if (printing) {
        // Without a fitter, or when it fails, the page is not printed.
        if (!gFitter || !gFitter(printDC, &windowExtent, &viewportExtent, &offset)) return;
        state.SuspendSettings();
    }
    if (!layoutOnly) {
        HDC target = printDC;
        if (screen) {
            if (!surface.MakeContext()) return;
            target = surface.memory();
            const int w = std::abs(int(area.right - area.left)), h = std::abs(int(area.bottom - area.top));
            // One pixel holds MaxDrawScale() logical units, which lets positions be finer than a
            // pixel. At a scale of 16, a width of 300 pixels would span 4800 units.
            windowExtent = {LONG(w * MaxDrawScale()), LONG(h * MaxDrawScale())};
            viewportExtent = {w, h};
        }
        state.SetMapping(target, windowExtent, viewportExtent);
        if (printing) {
            const double z = CurrentViewZoom();
            // Sets the origin a second time, now with the fitter's offset turned into pixels; y
            // runs upwards, so its offset is subtracted.
            SetViewOriginFromZoom(int(x0 + 1 + offset.x * z), int(y0 + 1 - offset.y * z));
            SetScoreViewport(area);
        }
        GdiFlush();
    }
    if (screen) {
        if (!surface.MakeBitmap()) return;
        CurrentDrawDC = surface.memory();
    } else if (printing) {
        CurrentDrawDC = printDC;
    }
    CopyStavesToPageView(false);
    LayoutScoreWindow(false, true);
    const COLORREF bg = DibColour(ImageStripSize != kImageStripOff && !performance ? 1 : 0);

    EngraveRunState run;
    // On screen the first passes only measure; Performance Mode and printing draw from the first
    // pass on.
    run.measureOnly = screen && !performance;
    StaffRowList rows;
    EngraveOptions options = run.Options();
    options.x0 = x0;
    options.y0 = y0;
    options.printing = printing;
    options.rowList = &rows;
    options.backgroundColour = bg;
    options.performanceMode = performance;
    // Every pass starts again from this count, otherwise the row records would pile up from pass
    // to pass.
    const int32_t startRecords = RowRecordCount;
    bool rendered = false;
    for (int pass = 0; pass < kMaxPasses;) {
        // Repainted before each pass until measuring has settled; the drawing pass that follows
        // keeps the background already there.
        if (screen && !run.backgroundDone) DrawBackground(bg, performance);
        if (!HasPageToRender()) break;
        ResetFontCache();
        DrawStyledText(L" ", kFontSetupColour, kFontSetupStyle, true, false, true, -1, 0, 0);
        RowRecordCount = startRecords;
        run.rowRecordCount = 0;
        run.rowsChanged = false;
        run.passAgain = false;
        if (NewPageShown) ClearColumnPositionMemory();
        RecordedPairList.count = 0;
        rows.clear();
        EngravedPageExtent = PageExtent();
        // The window still shows its old content here, since nothing has been copied; the
        // destructors of state and surface clean up.
        if (!RenderScorePage(options, &MainScore)) return;  // the surface goes, the window stays as it was
        rendered = true;
        // Remembered before the flag is cleared, because the loop's end test still needs it.
        const bool newPage = NewPageShown != 0;
        NewPageShown = 0;
        if (TidyNotesPending && GetViewHooks().tidyPageNotes && GetViewHooks().tidyPageNotes(true))
            run.passAgain = true;
        pass++;
        // Paper cannot be wiped between passes, so a printed page gets exactly one.
        if (printing) break;
        // The measuring pass asked for no repeat, so one real drawing pass follows. A plain screen
        // paint thus takes two passes: one to measure, one to draw.
        if (!run.passAgain && run.measureOnly) {
            run.measureOnly = false;
            run.backgroundDone = true;
            run.passAgain = true;
        }
        // A new page of a score without entries earns an extra pass; NewPageShown is clear by
        // then, so this reason does not repeat by itself.
        if (!(run.passAgain || (newPage && MainScore.entryCount == 0))) break;
    }
    if (!rendered) {
        // No page to render: the background alone.
        if (screen) {
            // The copy needs the surface back in plain pixel mapping.
            state.RestoreMapping();
            CurrentDrawDC = state.remembered();
            surface.CopyTo(state.remembered(), area);
        }
        // No page was rendered, so row records from an earlier one are dropped and the labels laid
        // out again without them.
        if (RowRecordCount != 0 && !printing) {
            RowRecordCount = 0;
            LayoutStaffNameLabels();
        }
        return;
    }
    if (screen && performance) {
        DrawPageCaption();
        DrawPageOverview();
    }
    // Labels are laid out again only when this render changed the rows or their number.
    if (run.rowsChanged || run.rowRecordCount != RowRecordCount) {
        RowRecordCount = run.rowRecordCount;
        LayoutStaffNameLabels();
    }
    TidyNotesPending = 0;
    // Layout-only runs end here, with the row records and labels up to date and nothing further
    // drawn.
    if (layoutOnly) return;
    if (!performance) CheckBarTimings(true, nullptr, nullptr, nullptr, -1, nullptr, nullptr);
    LabelStripHalfHeight = ImageStripSize != kImageStripOff ? ImageStripSize / 2 : 0;
    DrawStaffLabelsAndBraces(rows, MainScore, performance);
    state.RestoreSettings();
    // From here on drawing is in pixels, as the strip and the copy below expect.
    state.RestoreMapping();
    if (screen && !performance) {
        // The Play and Stop strip floats over the pane's top-left corner.
        const int stripX = kStripMargin - int(area.left), stripY = kStripMargin - int(area.top);
        // The surface starts at the area's corner, so the strip is shifted back by it: with
        // area.left = 50, stripX is -48 and that part falls outside.
        DrawButtonStripBackdrop(stripX, stripY);
        DrawButtonStrip(stripX, stripY);
    }
    CurrentDrawDC = state.remembered();
    if (!screen) return;
    surface.CopyTo(state.remembered(), area);
    surface.Release();
    // The hint and the play cursor go directly onto the window, so they must follow the copy,
    // which would cover them.
    if (MainScore.entryCount == 0) DrawPaneHint(state.remembered(), x0, y0);
    DrawPlayCursor();
}

void PaintHandwritingView(RECT* rect, const RECT* update) {
    const RECT area = rect ? *rect : RECT{0, 0, 100, 100};
    const double z = CurrentViewZoom();
    ViewOrigin = {-1 / z, -1 / z};
    SetScoreViewport(area);
    const bool layoutOnly = LayoutOnlyMode != 0;
    PaneSurface surface(1, 1);
    // Declared after surface for the same reason as in PaintScoreView: it must be undone first.
    ScorePaintState state;
    if (!layoutOnly && !surface.MakeHeader(area, 32)) return;
    PrintingMode = 0;
    if (!layoutOnly) {
        if (!surface.MakeContext()) return;
        GdiFlush();
        if (!surface.MakeBitmap()) return;
        CurrentDrawDC = surface.memory();
        // Only the update rectangle is drawn: a pen's move invalidates its
        // newest segment, and the painters skip what does not reach the clip.
        RECT all = {0, 0, surface.width(), surface.height()};
        if (update && IntersectRect(&all, &all, update))
            IntersectClipRect(CurrentDrawDC, all.left, all.top, all.right, all.bottom);
        if (PaintClipRegion) ExtSelectClipRgn(CurrentDrawDC, PaintClipRegion, RGN_AND);
        // The area's background, the page white.
        HBRUSH brush = CreateSolidBrush(DibColour(0));
        // Filled after the clip is set, so pixels outside it are left alone.
        FillRect(CurrentDrawDC, &all, brush);
        DeleteObject(brush);
    }
    const int w = surface.width(), h = surface.height();
    const PanePainters& p = gPainters;
    // Called before the mapping is set, with the surface's size in pixels.
    if (p.prepareHandwriting) p.prepareHandwriting(w, h);
    const int aw = std::abs(int(area.right - area.left)), ah = std::abs(int(area.bottom - area.top));
    state.SetMapping(CurrentDrawDC, {LONG(aw * MaxDrawScale()), LONG(ah * MaxDrawScale())}, {aw, ah});
    CopyStavesToPageView(!FormattedScoreDisplay);
    if (FormattedScoreDisplay) {
        if (p.formattedScore) p.formattedScore(w, h);
        state.RestoreMapping();
    } else {
        if (p.handwritingInk) p.handwritingInk(w, h);
        // The writing panel is drawn in pixels and takes the client width, so the mapping has to
        // go first.
        state.RestoreMapping();
        if (p.writingPanel) {
            RECT client{};
            HWND owner = IsLiveWindow(HandwritingWindow) ? HandwritingWindow : MainFrameWindow;
            if (owner) GetClientRect(owner, &client);
            p.writingPanel(client.right, 0);
        }
    }
    if (layoutOnly) return;
    CurrentDrawDC = state.remembered();
    surface.CopyTo(state.remembered(), area);
}

void PaintPane(HWND window, int x0, int y0, HDC dc, RECT* paintRect) {
    if (!paintRect) return;
    // Keeps the update rectangle, because the handwriting branch overwrites *paintRect with the
    // whole client area.
    PaintClipRect = *paintRect;
    HDC kept = CurrentDrawDC;
    CurrentDrawDC = dc;
    const PanePainters& p = gPainters;
    auto paint = [&] {
        if (window == ScannedPageWindow) {
            if (p.scannedPage)
                p.scannedPage(x0, y0, window, paintRect);
            else
                FillPlain(dc, paintRect);
        }
        if (window == HandwritingWindow) {
            GetClientRect(window, paintRect);
            RECT copy = *paintRect;
            PaintHandwritingView(FormattedScoreDisplay ? paintRect : &copy, &PaintClipRect);
        }
        if (window == ImageStripWindow) PaintImageStrip(x0, y0, window, paintRect);
        if (window == ScoreViewWindow)
            PaintScoreView(x0, y0 - ImageStripHeightPixels() - kPaneToolbarHeight, dc, paintRect, false);
        if (window == PageListWindow) {
            if (p.pageList)
                p.pageList(x0, y0, window, paintRect);
            else
                FillPlain(dc, paintRect);
        }
        if (window == DetailWindow) {
            if (p.detail)
                p.detail(x0, y0);
            else
                FillPlain(dc, paintRect);
        }
        if (window == RhythmErrorWindow) {
            if (p.badTimingList)
                p.badTimingList(x0, y0);
            else
                FillPlain(dc, paintRect);
        }
    };
    try {
        PaintCatchingDrawingErrors(paint);
    } catch (...) {
        // Whatever a painter threw ends this paint; what it made is gone with it.
        ReleaseMusicFontSelection();
    }
    // Reached after a caught exception too, so the caller's context is always put back.
    CurrentDrawDC = kept;
}
