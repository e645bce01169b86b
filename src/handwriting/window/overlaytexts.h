// overlaytexts.h: the title line drawn over the handwriting view: the score's
// name and the current part (with its transposition when the score is shown
// at transposed pitch), or the page shown in the formatted display; and the
// boxes a tap on its two halves is tested against. UI thread.
#pragma once

#include <windows.h>

#include <cstdint>

// How compactly the header is drawn: 0 normal, 1 small, 2 very small (the
// title shows only the part and is centred on the window).
int32_t GetCompactHeaderMode();

// What the title needs of the documents. Unset: no score name, so no title.
struct OverlayTextHooks {
    // The current stored score's name (empty: none).
    const wchar_t* (*scoreName)() = nullptr;
    bool (*formattedShown)() = nullptr;
};
void SetOverlayTextHooks(const OverlayTextHooks& hooks);

// The title's two texts: the score's name and the part text ("Page n of m"
// in the formatted display, else the current part's name with its
// transposition in semitones when it is not whole octaves).
struct TitleTexts {
    wchar_t scoreName[260];
    wchar_t partText[300];
};
bool GetTitleTexts(TitleTexts* texts);

// Draws the title centred in a box (window pixels) at the text alpha
// `alpha` (0: nothing), greyer as the alpha drops, with a white halo; keeps
// the tap boxes of its two halves (each at least 44 pixels tall).
void DrawHandwritingTitle(HDC dc, const RECT& box, int32_t alpha);
// The tap boxes of the title drawn last; false while none is drawn.
bool GetTitleBoxes(RECT* scoreName, RECT* partName, int32_t* compactLevel);
// The formatted display's title box: between its Play and Menu buttons.
RECT FormattedTitleBox();
