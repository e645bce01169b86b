// fonts.cpp: scaled fonts and the music font sizes (see fonts.h).
#include "render/fonts.h"

#include <cmath>
#include <cstdlib>
#include <cwchar>

#include "render/scoreunits.h"

// Turns sizes in tenths of a point into GDI fonts at the current zoom and drawing scale, and keeps
// three music fonts ready between draws. ScaledLogFont fills in the description, CreateScaledFont
// makes a font from it and fits a width if one is asked for, and UpdateMusicFonts runs that for
// the three sizes when the zoom has changed. The outcome of the face search is shared through
// gMusicFace until ForgetMusicFaceCheck clears it.
const wchar_t kMusicFaceName[] = L"Merrowdale Extra";
const int kMusicFontSizes[kMusicFontVariants] = {72, 48, 32};
HFONT MusicFonts[kMusicFontVariants] = {};
double MusicFontZoom = 0;

namespace {

// A point is 90/72 score units at zoom 1 (the score view's 90 units an inch).
const float kUnitsPerPoint = 90.0f / 72.0f;
const int kFontTenths = 10;
const int kBoldWeight = 700, kNormalWeight = 400;
// The product-named face is drawn smoothed whatever the system's setting.
const wchar_t kSmoothedFace[] = L"Merrowdale";

enum class FaceCheck { kNotDone, kFound, kMissing };
FaceCheck gMusicFace = FaceCheck::kNotDone;

bool SameFace(const wchar_t* a, const wchar_t* b) {
    return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

int CALLBACK OnFontFound(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM found) {
    const auto* full = reinterpret_cast<const ENUMLOGFONTEXW*>(font);
    if (!SameFace(full->elfFullName, kMusicFaceName)) return 1;
    *reinterpret_cast<bool*>(found) = true;
    // Zero ends the enumeration at the first match; the 1 above lets it go on to the next font.
    return 0;
}

bool MusicFaceAvailable(HDC dc, const LOGFONTW& font) {
    // A missing face is remembered as well as a found one, so the enumeration is not repeated for
    // every font made.
    if (gMusicFace == FaceCheck::kNotDone) {
        bool found = false;
        LOGFONTW query = font;
        HDC screen = dc ? nullptr : GetDC(nullptr);
        EnumFontFamiliesExW(dc ? dc : screen, &query, OnFontFound, reinterpret_cast<LPARAM>(&found), 0);
        if (screen) ReleaseDC(nullptr, screen);
        gMusicFace = found ? FaceCheck::kFound : FaceCheck::kMissing;
    }
    return gMusicFace == FaceCheck::kFound;
}

// trunc(trunc(tenths x 90 / 72, in single precision) x scale)
int ScaledTenths(int tenths, double scale) {
    // Both casts cut toward zero: 125 tenths give 156.25, kept as 156, and a scale of 1.5 makes
    // that 234.
    return int(double(int(float(tenths) * kUnitsPerPoint)) * scale);
}

double FontScale(bool useDrawScale, bool useZoom) {
    return (useDrawScale ? MaxDrawScale() : 1) * (useZoom ? DrawingZoom() : 1);
}

}  // namespace

void ForgetMusicFaceCheck() { gMusicFace = FaceCheck::kNotDone; }

LOGFONTW ScaledLogFont(const wchar_t* face, int height, int style, bool useDrawScale, bool useZoom) {
    int h = ScaledTenths(height, FontScale(useDrawScale, useZoom));
    LOGFONTW lf{};
    // A negative lfHeight asks GDI for the character height without internal leading. 720 tenths
    // at scale 1 become 900, so the height is -90.
    lf.lfHeight = -int(std::abs(h) / double(kFontTenths) + 0.5);
    lf.lfWeight = (style & kFontBold) ? kBoldWeight : kNormalWeight;
    lf.lfItalic = (style & kFontItalic) ? 1 : 0;
    lf.lfUnderline = (style & kFontUnderline) ? 1 : 0;
    lf.lfStrikeOut = (style & kFontStrikeOut) ? 1 : 0;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = face && SameFace(face, kSmoothedFace) ? ANTIALIASED_QUALITY : DEFAULT_QUALITY;
    if (face) lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
    return lf;
}

HFONT CreateScaledFont(HDC dc, const wchar_t* face, int height, int width, int style, bool useDrawScale,
                       bool useZoom) {
    if (!face) return nullptr;
    LOGFONTW lf = ScaledLogFont(face, height, style, useDrawScale, useZoom);
    if (SameFace(face, kMusicFaceName) && !MusicFaceAvailable(dc, lf)) return nullptr;
    HFONT font = CreateFontIndirectW(&lf);
    if (width == 0 || !font || !dc) return font;

    // Fit the width: the face's average character width at height h, stretched to size w.
    double scale = FontScale(useDrawScale, useZoom);
    int h = std::abs(ScaledTenths(height, scale)), w = std::abs(ScaledTenths(width, scale));
    TEXTMETRICW metrics{};
    HGDIOBJ previous = SelectObject(dc, font);
    bool measured = previous && GetTextMetricsW(dc, &metrics);
    // GDI does not delete a font that is still selected into a dc, so the earlier one goes back
    // before DeleteObject.
    if (previous) SelectObject(dc, previous);
    DeleteObject(font);
    // With w 450, h 900 and an average width of 40 the result is 20, half the natural width. If
    // measuring failed, lfWidth stays 0 and the font keeps its natural width.
    if (measured && h > 0) lf.lfWidth = int(double(w) * metrics.tmAveCharWidth / h + 0.5);
    return CreateFontIndirectW(&lf);
}

void UpdateMusicFonts(HDC dc, bool force) {
    double zoom = DrawingZoom();
    // The first font stands for all three: while it is null, every call tries to make them again,
    // whatever the zoom.
    if (MusicFonts[0]) {
        if (!force && zoom == MusicFontZoom) return;
        for (HFONT& font : MusicFonts)
            if (font) {
                DeleteObject(font);
                font = nullptr;
            }
    }
    for (int i = 0; i < kMusicFontVariants; i++)
        MusicFonts[i] = CreateScaledFont(dc, kMusicFaceName, kFontTenths * kMusicFontSizes[i],
                                         kFontTenths * kMusicFontSizes[i], 0, true, true);
    MusicFontZoom = zoom;
}
