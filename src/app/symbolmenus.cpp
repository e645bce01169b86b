// symbolmenus.cpp: the owner-drawn items of the bar-line, clef and symbol
// popups: bar lines and clefs are pictures of the shared image lists, symbols
// are glyphs of the music font.
#include <windows.h>
#include <commctrl.h>

#include "app/menuhandlers.h"
#include "app/windowclasses.h"
#include "render/fonts.h"
#include "render/glyphlookup.h"
#include "resources/resourceids.h"

namespace {

// Sizes and paints owner-drawn menu items whose command ids lie in one of three blocks of 100.
// RangeOf sorts an id into its block, and both entry points branch on the result; an id outside
// the blocks is left untouched. The distance of the id from the start of its block picks the
// picture in an image list or the glyph name, so the order of ids must match both. Drawing fills
// the item's background first and puts the picture or glyph over it.
const UINT kRangeSize = 100;
const int kSymbolWidth = 25, kSymbolHeight = 35, kSymbolCell = 25, kSymbolBaseline = 23;
const int kSymbolFontTenths = 720;
const int kClefWidth = 23, kClefHeight = 58, kBarLineWidth = 25, kBarLineHeight = 27;
const int kClefList = 2, kBarLineList = 3;  // in SharedPictures.imageLists

// The glyph of each symbol item, by id - IDM_FIRST_SYMBOL.
const char* SymbolGlyphName(UINT id) {
    static const char* const names[] = {"segno", "coda",  "trill",       "mordentu",    "mordentl",
                                        "turn",  "turni", "pedalengage", "pedalrelease"};
    // The subtraction is unsigned, so an id below the first symbol wraps to a huge index and fails
    // the same bounds test as one past the end.
    UINT index = id - IDM_FIRST_SYMBOL;
    return index < sizeof names / sizeof names[0] ? names[index] : nullptr;
}

enum class MenuRange { kNone, kBarLine, kClef, kSymbol };

MenuRange RangeOf(UINT id) {
    if (id >= IDM_FIRST_BAR_LINE && id < IDM_FIRST_BAR_LINE + kRangeSize) return MenuRange::kBarLine;
    if (id >= IDM_FIRST_CLEF && id < IDM_FIRST_CLEF + kRangeSize) return MenuRange::kClef;
    if (id >= IDM_FIRST_SYMBOL && id < IDM_FIRST_SYMBOL + kRangeSize) return MenuRange::kSymbol;
    return MenuRange::kNone;
}

// The pen has the brush's colour because Rectangle outlines with the current pen, and another
// colour would leave a frame. The old objects go back into the DC before the new ones are deleted,
// as GDI objects must not be deleted while selected.
void FillItem(HDC dc, const RECT& box, COLORREF colour) {
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HBRUSH brush = CreateSolidBrush(colour);
    HGDIOBJ oldPen = SelectObject(dc, pen), oldBrush = SelectObject(dc, brush);
    Rectangle(dc, box.left, box.top, box.right, box.bottom);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

// The symbol block spans 100 ids but has nine names; for the others, or a name without a glyph,
// the item stays a plain filled box.
void DrawSymbolGlyph(const DRAWITEMSTRUCT& item, COLORREF text) {
    HFONT font = CreateScaledFont(item.hDC, kMusicFaceName, kSymbolFontTenths, 0, 0, false, false);
    if (!font) return;
    const char* name = SymbolGlyphName(item.itemID);
    const SymbolGlyphEntry* glyph = name ? FindGlyphByName(name) : nullptr;
    if (glyph) {
        HGDIOBJ oldFont = SelectObject(item.hDC, font);
        // An opaque background would paint a box around the glyph over the highlight colour.
        SetBkMode(item.hDC, TRANSPARENT);
        SetTextAlign(item.hDC, TA_LEFT | TA_BASELINE);
        SetTextColor(item.hDC, text);
        const RECT& r = item.rcItem;
        int x = r.left + (r.right - r.left - kSymbolCell) / 2;
        // Centres the cell, then goes down to the baseline: an item 35 high with top 0 gives (35 -
        // 25) / 2 + 23 = 28.
        int y = r.top + (r.bottom - r.top - kSymbolCell) / 2 + kSymbolBaseline;
        wchar_t character = wchar_t(glyph->code);
        TextOutW(item.hDC, x, y, &character, 1);
        SelectObject(item.hDC, oldFont);
    }
    DeleteObject(font);
}

// Without an image list the item keeps its filled background and no picture.
void DrawListPicture(const DRAWITEMSTRUCT& item, int list, int index, int width, int height) {
    HIMAGELIST images = SharedPictures.imageLists[list];
    if (!images) return;
    const RECT& r = item.rcItem;
    int x = r.left + (r.right - r.left - width) / 2;
    int y = r.top + (r.bottom - r.top - height) / 2;
    ImageList_DrawEx(images, index, item.hDC, x, y, width, height, CLR_NONE, CLR_NONE, ILD_NORMAL);
}

}  // namespace

bool MeasureSymbolMenuItem(MEASUREITEMSTRUCT* item) {
    if (!item) return false;
    switch (RangeOf(item->itemID)) {
    case MenuRange::kSymbol: item->itemWidth = kSymbolWidth, item->itemHeight = kSymbolHeight; return true;
    case MenuRange::kClef: item->itemWidth = kClefWidth, item->itemHeight = kClefHeight; return true;
    case MenuRange::kBarLine: item->itemWidth = kBarLineWidth, item->itemHeight = kBarLineHeight; return true;
    case MenuRange::kNone: break;
    }
    return false;
}

bool DrawSymbolMenuItem(DRAWITEMSTRUCT* item) {
    if (!item) return false;
    MenuRange range = RangeOf(item->itemID);
    if (range == MenuRange::kNone) return false;
    bool selected = (item->itemState & ODS_SELECTED) != 0;
    COLORREF back = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_MENU);
    COLORREF text = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
    FillItem(item->hDC, item->rcItem, back);
    if (range == MenuRange::kSymbol) {
        DrawSymbolGlyph(*item, text);
        return false;
    }
    if (range == MenuRange::kClef)
        DrawListPicture(*item, kClefList, int(item->itemID - IDM_FIRST_CLEF), kClefWidth, kClefHeight);
    else
        DrawListPicture(*item, kBarLineList, int(item->itemID - IDM_FIRST_BAR_LINE), kBarLineWidth,
                        kBarLineHeight);
    return true;
}
