// pageimage.cpp: a score page engraved off-screen (see pageimage.h).
#include "render/pageimage.h"

#include <windows.h>

#include "render/barlines.h"
#include "render/canvas.h"
#include "render/drawingresources.h"
#include "render/engraver.h"
#include "render/fonts.h"
#include "render/scoreunits.h"
#include "render/textstyles.h"
#include "score/score.h"
#include "score/scorefile.h"
#include "foundation/viewwindows.h"

namespace {

// Engraves a single page of the main score into an off-screen canvas and copies the pixels out.
// The renderer works on shared global state, so the current page, zoom source, window metrics and
// view origin are set before the canvas exists. RenderScorePage then runs twice over the same
// canvas, first measuring and then drawing, with one run state carried between the passes. The
// zoom sits in a file variable because the zoom source is a plain function without arguments.
double gZoom = 1;
double PageZoom() { return gZoom; }

// Ticks are divided by the counter's frequency: 25,000 ticks at 10,000,000 per second give 2.5 ms.
double Milliseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return double(to.QuadPart - from.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

}  // namespace

void UseClassicScoreColours() {
    const ButtonColours classic = {RGB(212, 208, 200), RGB(255, 255, 255), RGB(128, 128, 128), RGB(0, 0, 0),
                                   RGB(128, 128, 128)};
    BuildInterfaceColours(DisplayKind::kTrueColour, classic, ColourTable);
    // The score's own 32 colours go into entries 32 to 63, after the interface colours are built.
    for (int i = 0; i < 32; i++) ColourTable[32 + i] = kScoreColours[i];
}

bool RenderScorePageImage(int page, double zoom, RgbImage* image, PagePassTimes* times) {
    // A bad page number is refused before any global state changes.
    if (page < 1 || page > ScorePages.pageCount) return false;
    ScorePages.currentPage = page;
    ClearColumnPositionMemory();  // as the score view does when a page comes into view
    FindPrevailingTimeSignature();
    gZoom = zoom;
    SetDrawingZoomSource(PageZoom);
    ComputeScoreWindowMetrics(zoom);
    ViewOrigin = {};
    ViewPixelOffset = {};
    ViewScoreBounds = {-1e6, 1e6, -1e6, 1e6};
    bool ok = false;
    {
        DrawingCanvas canvas(ScoreWindowMetrics.pageWidthPixels, ScoreWindowMetrics.pageHeightPixels);
        if (canvas.ok()) {
            canvas.UseScoreViewMapping(MaxDrawScale());
            DrawStyledText(nullptr, 0, 0, true, false, true, -1, 0, 0);
            UpdateMusicFonts(canvas.dc(), true);
            EngraveRunState run;
            run.measureOnly = true;
            const EngraveOptions o = run.Options();
            LARGE_INTEGER start, measured, drawn;
            QueryPerformanceCounter(&start);
            EngravedPageExtent = PageExtent();
            ok = RenderScorePage(o, &MainScore);
            QueryPerformanceCounter(&measured);
            run.measureOnly = false;
            run.backgroundDone = true;
            run.rowRecordCount = 0;
            // The extent is cleared before each pass, so the drawing pass does not start from what
            // the measuring pass left.
            EngravedPageExtent = PageExtent();
            // A failed measuring pass skips the drawing pass, and *image is then left as it was.
            ok = ok && RenderScorePage(o, &MainScore);
            QueryPerformanceCounter(&drawn);
            if (times) *times = {Milliseconds(start, measured), Milliseconds(measured, drawn)};
            DrawStyledText(nullptr, 0, 0, true, false, true, -1, 0, 0);
            if (ok) *image = canvas.Image();
        }
    }
    // Every path past the page check comes through here, so PageZoom does not stay installed after
    // a failed canvas or render.
    SetDrawingZoomSource(nullptr);
    return ok;
}
