// fonts.h: every font the program draws with is made by CreateScaledFont, at
// the current zoom and sub-pixel scale; the three sizes of the music font the
// engraver uses are kept ready for the zoom by UpdateMusicFonts. UI thread,
// under GdiMutex where the painters hold it.
#pragma once

#include <windows.h>

#include <cstdint>

// The face of the program's music font, loaded privately at start-up by the
// shell; nothing here registers, writes or deletes a font file.
extern const wchar_t kMusicFaceName[];

// Style bits of CreateScaledFont.
const int kFontBold = 1, kFontItalic = 2, kFontUnderline = 4, kFontStrikeOut = 8;

// A GDI font of `face`, height and width in tenths of a point (width 0: the
// face's natural width; otherwise the glyphs as wide as at that size while
// keeping the height), scaled by MaxDrawScale when useDrawScale is set and by
// the view zoom when useZoom is set. The music face is looked for once a run
// among the dc's fonts; when it is missing the result is null. Null on failure.
HFONT CreateScaledFont(HDC dc, const wchar_t* face, int height, int width, int style, bool useDrawScale,
                       bool useZoom);
// The LOGFONT CreateScaledFont starts from (before any width is fitted).
LOGFONTW ScaledLogFont(const wchar_t* face, int height, int style, bool useDrawScale, bool useZoom);
// The next music font made looks for the face again, for use after fonts were
// added or removed.
void ForgetMusicFaceCheck();

// The music font for size variants 0, 1, 2 (normal, small, smallest): 72, 48
// and 32 points at zoom 1. Null until first made; replaced only by UpdateMusicFonts.
const int kMusicFontVariants = 3;
extern const int kMusicFontSizes[kMusicFontVariants];
extern HFONT MusicFonts[kMusicFontVariants];
extern double MusicFontZoom;  // the zoom MusicFonts were made for

// Makes MusicFonts for the current zoom; unless forced, an unchanged zoom
// keeps the fonts as they are (one comparison: it runs before every glyph).
void UpdateMusicFonts(HDC dc, bool force);
