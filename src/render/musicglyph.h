// musicglyph.h: a symbol of the music font put on the page by its name.
#pragma once

#include "render/glyphlookup.h"
#include "score/niffwritererror.h"

// Draws the glyph `name` of the symbol glyph table (plus codeOffset) with its
// reference point at (x, y) in score units, in CurrentDrawColour.
// sizeVariant: -1 automatic (reduced on a small staff, and again for cue
// size), 0 full, 1 reduced, 2 more reduced; larger values draw as 2.
// On screen at zoom 1.5 and below a "dot" is a filled square of about two
// pixels instead of the glyph. In LayoutOnlyMode nothing is drawn, but the
// music fonts still follow the zoom. A music font selection left open throws
// CNiffWriterError; PaintCatchingDrawingErrors is the painters' guard.
void DrawMusicGlyph(const char* name, int codeOffset, int sizeVariant, double x, double y);

// Tests see every glyph asked for, before any drawing: name, code offset and
// the point as given. Null ends the recording.
using MusicGlyphRecorder = void (*)(const char* name, int codeOffset, double x, double y);
void SetMusicGlyphRecorderForTesting(MusicGlyphRecorder recorder);

// The variant -1 stands for: min(2, small staff + cue size).
int AutomaticSizeVariant();

// Runs a painting step; a broken glyph calling order (CNiffWriterError) ends
// the step, the open music font selection is released so that the next paint
// starts clean, and the result is false. Window procedures call their painting
// through it, so that the exception never crosses into the system.
template <class Paint>
bool PaintCatchingDrawingErrors(Paint&& paint) {
    try {
        paint();
        return true;
    } catch (const CNiffWriterError&) {
        ReleaseMusicFontSelection();
        return false;
    }
}
