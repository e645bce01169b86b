// musicglyph.cpp: music glyph drawing (see musicglyph.h).
#include "render/musicglyph.h"

#include <algorithm>
#include <cstring>

#include "render/fonts.h"
#include "render/glyphlookup.h"
#include "render/scoreunits.h"
#include "score/score.h"
#include "foundation/viewwindows.h"

namespace {

// Draws one named music symbol at a score point, either as a filled square for dots at low zoom on
// screen or as a character of the music font. The font path refreshes the fonts, picks a size and
// looks up the name before it opens a selection, which DrawGlyphText closes.
const char kDotName[] = "dot";
// At this zoom and below a font dot is too small to read: a square is drawn.
const double kLargestSquareDotZoom = 1.5;
const double kSquareDotPixels = 2 * 1.000000000000001;
const int kSmallestVariant = 2;
MusicGlyphRecorder gGlyphRecorder = nullptr;

bool OnSmallStaff() {
    return CurrentDrawStaff >= 0 && CurrentDrawStaff < kScoreSlotCount &&
           StaveAttributes.smallStave[CurrentDrawStaff];
}

}  // namespace

void SetMusicGlyphRecorderForTesting(MusicGlyphRecorder recorder) { gGlyphRecorder = recorder; }

// A small stave and the cue flag each move one size down, so both together give variant 2.
int AutomaticSizeVariant() { return std::min(kSmallestVariant, int(OnSmallStaff()) + int(CueSizeFlag != 0)); }

void DrawMusicGlyph(const char* name, int codeOffset, int sizeVariant, double x, double y) {
    if (!name) return;
    if (gGlyphRecorder) gGlyphRecorder(name, codeOffset, x, y);
    double zoom = DrawingZoom();
    if (std::strcmp(name, kDotName) == 0 && !PrintingMode && zoom <= kLargestSquareDotZoom) {
        if (LayoutOnlyMode) return;
        // Dividing by the zoom cancels the view's scaling: at zoom 0.5 the side is about 4 score
        // units.
        double side = kSquareDotPixels / zoom;
        FillScoreRect(x - 1, y - 1, side, side);
        return;
    }
    UpdateMusicFonts(CurrentDrawDC, false);
    int variant = sizeVariant < 0 ? AutomaticSizeVariant() : std::min(sizeVariant, kSmallestVariant);
    if (LayoutOnlyMode) return;
    const SymbolGlyphEntry* glyph = FindGlyphByName(name);
    // Leaving after SelectMusicFont would keep the selection open, and the next glyph would throw.
    if (!glyph) return;
    SelectMusicFont(MusicFonts[variant]);
    DrawGlyphText(glyph, codeOffset, x, y);
}
