// overlaytexts.cpp: the title line over the handwriting view (see overlaytexts.h).
#include "handwriting/window/overlaytexts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <iterator>

#include "building/trackfile.h"
#include "building/tracks.h"
#include "foundation/windowslots.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/ink/area.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/window/controls.h"
#include "handwriting/window/popupmenus.h"
#include "midi/generalmidi.h"
#include "score/streams.h"

namespace {

// Composes the title line from the score's name and the part or page text, draws it with GDI and
// remembers where its two halves landed. GetTitleTexts builds the texts from the hooks and the
// current part; DrawHandwritingTitle lays them out, stores the two tap boxes and the drawn flag in
// file-level state, then paints. GetTitleBoxes reads that state back, so it depends on the last
// draw call. GetCompactHeaderMode decides whether the score's name is dropped from the line.
OverlayTextHooks gTextHooks;
RECT gScoreNameBox{}, gPartNameBox{};
bool gTitleDrawn = false;

const int32_t kTitlePoints = 16;
const int32_t kTitleBoxLeast = 44;    // a tap box is at least a button tall
const double kTitleBoxHeight = 17.5;  // the text's own height above its line
const int32_t kCompactHeight = 300, kVeryCompactHeight = 170;
const int32_t kTitleGreyLeast = 96;  // the title's grey at full alpha

bool OverlayFormatted() { return gTextHooks.formattedShown && gTextHooks.formattedShown(); }

// A negative height asks GDI for the character height without internal leading: 16 points at 96
// dpi give -21. The caller owns the font and must deselect it before deleting it.
HFONT TitleFont(HDC dc) {
    const int height = -MulDiv(kTitlePoints, GetDeviceCaps(dc, LOGPIXELSY), 72);
    return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, L"Times New Roman");
}

int32_t TextWidth(HDC dc, const wchar_t* text) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text, int(std::wcslen(text)), &size);
    return size.cx;
}

// Grown top and bottom alike to at least a button's height.
RECT TapBox(int32_t left, int32_t right, int32_t line) {
    // Half the missing height goes on each side: (44 - 17.5) / 2 = 13.25. For a line at 100 the
    // box runs from floor(69.25) = 69 to ceil(113.25) = 114.
    const double grow = std::max(0.0, (kTitleBoxLeast - kTitleBoxHeight) / 2);
    return {left, int32_t(std::floor(line - kTitleBoxHeight - grow)), right, int32_t(std::ceil(line + grow))};
}

}  // namespace

void SetOverlayTextHooks(const OverlayTextHooks& hooks) { gTextHooks = hooks; }

int32_t GetCompactHeaderMode() {
    if (OverlayFormatted()) return 0;
    const int32_t visible = HandwritingVisibleHeight();
    RECT menu{};
    // A visible height of 300 gives 0, 200 gives 1 and 169 gives 2. An open menu or a score
    // without parts keeps the normal header whatever the height.
    if (visible >= kCompactHeight || InkPartCount() <= 0 || OpenMenuBox(&menu)) return 0;
    return visible < kVeryCompactHeight ? 2 : 1;
}

bool GetTitleTexts(TitleTexts* texts) {
    texts->scoreName[0] = texts->partText[0] = 0;
    const wchar_t* name = gTextHooks.scoreName ? gTextHooks.scoreName() : nullptr;
    if (!name || !name[0]) return false;
    std::swprintf(texts->scoreName, std::size(texts->scoreName), L"%ls", name);
    if (OverlayFormatted()) {
        std::swprintf(texts->partText, std::size(texts->partText), L"Page %d of %d",
                      int(ScorePages.currentPage), int(ScorePages.pageCount));
    } else if (CurrentInkPart >= 0 && CurrentInkPart < InkPartCount()) {
        const wchar_t* part = NoteTracks[CurrentInkPart].name;
        int8_t t = 0;
        // The lookup is made only when both flags are set; otherwise t stays 0 and the name gets
        // no suffix.
        if (TransposedPitchScore && TransposedPitchAsked)
            LookUpGeneralMidiInstrument(part, &t, -1, nullptr, nullptr);
        // The sign is turned round for display: t = -2 prints "(+2)" and t = 3 prints "(-3)", the
        // minus coming from %d itself. Whole octaves such as 12 or -12 leave remainder 0 and print
        // the bare name.
        if (t % 12 != 0)
            std::swprintf(texts->partText, std::size(texts->partText), L"%ls (%ls%d)", part,
                          t < 0 ? L"+" : L"", -t);
        else
            std::swprintf(texts->partText, std::size(texts->partText), L"%ls", part);
    }
    return true;
}

void DrawHandwritingTitle(HDC dc, const RECT& box, int32_t alpha) {
    // Cleared before the early return, so a call that draws no title also withdraws the old tap
    // boxes.
    gTitleDrawn = false;
    TitleTexts texts;
    if (!dc || alpha <= 0 || !GetTitleTexts(&texts)) return;
    const int32_t compact = GetCompactHeaderMode();
    const bool partShown = CurrentInkPart >= 0 || OverlayFormatted();
    const bool nameOnly = !partShown || (InkPartCount() <= 0 && ScorePages.pageCount <= 0);
    // Room for the longest join: 259 + 3 + 299 characters and the terminator.
    wchar_t line[600];
    if (nameOnly)
        std::swprintf(line, std::size(line), L"%ls", texts.scoreName);
    else if (compact == 2)
        std::swprintf(line, std::size(line), L"%ls", texts.partText);
    else
        std::swprintf(line, std::size(line), L"%ls - %ls", texts.scoreName, texts.partText);

    HFONT font = TitleFont(dc);
    HGDIOBJ kept = SelectObject(dc, font);
    int32_t left = box.left, right = box.right;
    if (compact == 2 && !nameOnly && HandwritingWindow) {
        RECT client{};
        GetClientRect(HandwritingWindow, &client);
        left = 0;
        right = client.right;
    }
    const int32_t width = TextWidth(dc, line);
    const int32_t x = (left + right - width) / 2;
    // The baseline sits a third of the height above the bottom, plus 2 pixels: a box from 0 to 44
    // gives 31.
    const int32_t y = int32_t(std::lround(box.bottom - (box.bottom - box.top) / 3.0 + 2));
    const bool partOnly = compact == 2 && !nameOnly;
    const int32_t nameWidth = partOnly ? 0 : TextWidth(dc, texts.scoreName);
    const int32_t partWidth = nameOnly ? 0 : TextWidth(dc, texts.partText);
    // The name's box starts at the line's left end and the part's box ends at its right end, so
    // the " - " between belongs to neither. A half that is not shown gets a box of zero width.
    gScoreNameBox = TapBox(x, x + nameWidth, y);
    gPartNameBox = TapBox(x + width - partWidth, x + width, y);
    // Set before the palette test: the boxes stay available even when the covered line is left
    // unpainted.
    gTitleDrawn = true;
    const RECT lineBox{x, gScoreNameBox.top, x + width, gScoreNameBox.bottom};
    if (IsCoveredByPaletteRow(lineBox)) {
        SelectObject(dc, kept);
        DeleteObject(font);
        return;
    }

    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const UINT oldAlign = SetTextAlign(dc, TA_LEFT | TA_BASELINE);
    const COLORREF oldColour = GetTextColor(dc);
    const int n = int(std::wcslen(line));
    SetTextColor(dc, RGB(255, 255, 255));
    // Four white copies shifted diagonally by one pixel form the halo; they must come before the
    // grey text, which is drawn over them.
    for (const POINT d : {
             POINT{-1, -1},
             POINT{1,  -1},
             POINT{-1, 1 },
             POINT{1,  1 }
    })
        TextOutW(dc, x + d.x, y + d.y, line, n);
    // Alpha 255 gives grey 96, and 128 gives 96 + 159 * 127 / 255 = 175, nearing white as alpha
    // falls.
    const int grey = kTitleGreyLeast + (255 - kTitleGreyLeast) * (255 - std::min(alpha, 255)) / 255;
    SetTextColor(dc, RGB(grey, grey, grey));
    TextOutW(dc, x, y, line, n);
    SetTextColor(dc, oldColour);
    SetTextAlign(dc, oldAlign);
    SetBkMode(dc, oldMode);
    SelectObject(dc, kept);
    DeleteObject(font);
}

// On false the outputs are left untouched. The compact level is worked out at the time of the
// call, not kept from the draw.
bool GetTitleBoxes(RECT* scoreName, RECT* partName, int32_t* compactLevel) {
    if (!gTitleDrawn) return false;
    *scoreName = gScoreNameBox;
    *partName = gPartNameBox;
    *compactLevel = GetCompactHeaderMode();
    return true;
}

RECT FormattedTitleBox() {
    RECT play{}, menu{};
    const bool hasPlay = GetControlRect(kFormattedSet, kFormattedPlayControl, &play);
    const bool hasMenu = GetControlRect(kFormattedSet, kFormattedMenuControl, &menu);
    // The toolbar's middle box stands in for any side whose button has no rectangle; the height is
    // taken from Play alone.
    RECT box = ToolbarMiddleBox;
    if (hasPlay) box.left = play.right + kButtonGap;
    if (hasMenu) box.right = menu.left - kButtonGap;
    if (hasPlay) {
        box.top = play.top;
        box.bottom = play.bottom;
    }
    return box;
}
