// styledialogsupport.cpp: the style dialogs' option grid and example, painted
// on the dialog over their static controls, and the styles file.
#include "handwriting/window/styledialogsupport.h"

#include <windows.h>
// clang-format off
#include <gdiplus.h>
// clang-format on

#include <cwchar>

#include "handwriting/window/stylepreview.h"
#include "resources/resourceids.h"
#include "foundation/datafile.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"

std::vector<StyleOptionHitBox> StyleOptionHitBoxes;

namespace {

namespace gp = Gdiplus::DllExports;

const int kBackgroundColour = 0, kInkColour = 7;
const int kPresetChangedColour = 60, kSelectedColour = 56;
const int kLabelInset = 2;  // the option label's distance from its box's left edge
const int kLabelChars = 128;
const Gdiplus::ARGB kPreviewBlack = 0xFF000000;
const Gdiplus::SmoothingMode kPreviewSmoothing = Gdiplus::SmoothingModeAntiAlias;  // mode 4
const wchar_t kStylesFileName[] = L"QHWStyles.txt";

// White inside, a black frame one pixel outside.
void FillFramed(HDC dc, const RECT& r) {
    HBRUSH fill = CreateSolidBrush(ColourTable[kBackgroundColour]);
    FillRect(dc, &r, fill);
    DeleteObject(fill);
    RECT frame = r;
    InflateRect(&frame, 1, 1);
    HBRUSH ink = CreateSolidBrush(ColourTable[kInkColour]);
    FrameRect(dc, &frame, ink);
    DeleteObject(ink);
}

int StateColour(uint8_t state) {
    return state == kOptionSelected  ? kSelectedColour
           : state == kPresetChanged ? kPresetChangedColour
                                     : kInkColour;
}

// The row label and the option label of an option: a string-table text split
// at the broken bar (without one, all of it labels the option), or the name.
void OptionLabels(const StyleOptionDef* d, wchar_t (&row)[kLabelChars], wchar_t (&option)[kLabelChars]) {
    row[0] = option[0] = L'\0';
    if (!d) return;
    if (!d->labelId) {
        wcsncpy(option, d->name, kLabelChars - 1);
        option[kLabelChars - 1] = L'\0';
        return;
    }
    wchar_t text[2 * kLabelChars] = L"";
    LoadResourceText(d->labelId, text, 2 * kLabelChars);
    wchar_t* bar = wcschr(text, kStyleLabelSeparator);
    if (!bar) {
        wcsncpy(option, text, kLabelChars - 1);
        option[kLabelChars - 1] = L'\0';
        return;
    }
    *bar = L'\0';
    wcsncpy(row, text, kLabelChars - 1);
    row[kLabelChars - 1] = L'\0';
    wcsncpy(option, bar + 1, kLabelChars - 1);
    option[kLabelChars - 1] = L'\0';
}

void DrawText(HDC dc, int x, int y, const wchar_t* text, int colour) {
    SetTextColor(dc, ColourTable[colour]);
    TextOutW(dc, x, y, text, int(wcslen(text)));
}

Gdiplus::GpPointF* ToPoints(const PreviewShape& s, const RECT& r, std::vector<Gdiplus::PointF>& out) {
    out.clear();
    for (const PreviewPoint& q : s.points)
        out.push_back(Gdiplus::PointF(float(r.left + q.x), float(r.top + q.y)));
    return out.data();
}

}  // namespace

RECT StyleControlRect(HWND control) {
    RECT r = {};
    if (!control) return r;
    GetClientRect(control, &r);
    MapWindowPoints(control, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

void DrawStyleOptionGrid(HWND grid, int objectType) {
    HDC dc = CurrentDrawDC;
    RECT r = StyleControlRect(grid);
    StyleOptionHitBoxes = LayOutStyleOptionGrid(objectType, StyleWorkingCopy);
    if (!dc || !grid) return;
    FillFramed(dc, r);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    int oldMode = SetBkMode(dc, TRANSPARENT);
    UINT oldAlign = SetTextAlign(dc, TA_LEFT | TA_BASELINE);
    COLORREF oldColour = GetTextColor(dc);
    for (size_t i = 0; i < StyleOptionHitBoxes.size(); i++) {
        const StyleOptionHitBox& box = StyleOptionHitBoxes[i];
        wchar_t row[kLabelChars], option[kLabelChars];
        OptionLabels(FindStyleOption(objectType, int(i)), row, option);
        int baseline = r.top + box.baseline;
        if (box.startsRow) DrawText(dc, r.left + kGridRowLabelX, baseline, row, kInkColour);
        int colour = StateColour(box.state);
        RECT outline = {r.left + box.left, r.top + box.top, r.left + box.left + kGridBoxWidth,
                        r.top + box.top + kGridBoxHeight};
        HBRUSH brush = CreateSolidBrush(ColourTable[colour]);
        FrameRect(dc, &outline, brush);
        DeleteObject(brush);
        DrawText(dc, r.left + box.left + kLabelInset, baseline, option, colour);
    }
    SetTextColor(dc, oldColour);
    SetTextAlign(dc, oldAlign);
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldFont);
}

void ToggleStyleOption(HWND dialog, int x, int y, int objectType) {
    // The click as grid client pixels: the drawn boxes are what the user aims at.
    POINT p = {x, y};
    HWND grid = GetDlgItem(dialog, IDC_EDIT_HW_STYLE_GRID);
    if (!grid) return;
    MapWindowPoints(dialog, grid, &p, 1);
    if (!ToggleStyleOptionAt(StyleWorkingCopy, StyleOptionHitBoxes, objectType, p.x, p.y)) return;
    InvalidateStyleControl(dialog, IDC_EDIT_HW_STYLE_GRID);
    InvalidateStyleControl(dialog, IDC_EDIT_HW_STYLE_EXAMPLE);
}

void DrawStylePreview(HWND preview, const HandwritingStyle& style) {
    HDC dc = CurrentDrawDC;
    if (!dc || !preview) return;
    RECT r = StyleControlRect(preview);
    FillFramed(dc, r);
    std::vector<PreviewShape> shapes =
        LayOutStylePreview(PreviewParametersOf(style), int(r.right - r.left), int(r.bottom - r.top));
    Gdiplus::GpGraphics* g = nullptr;
    if (gp::GdipCreateFromHDC(dc, &g) != Gdiplus::Ok) return;
    gp::GdipSetSmoothingMode(g, kPreviewSmoothing);
    Gdiplus::GpPen* pen = nullptr;
    Gdiplus::GpSolidFill* brush = nullptr;
    gp::GdipCreatePen1(kPreviewBlack, 1.0f, Gdiplus::UnitPixel, &pen);
    gp::GdipCreateSolidFill(kPreviewBlack, &brush);
    std::vector<Gdiplus::PointF> points;
    for (const PreviewShape& s : shapes) {
        if (s.points.empty()) continue;
        Gdiplus::GpPointF* pts = ToPoints(s, r, points);
        int n = int(points.size());
        if (pen) gp::GdipSetPenWidth(pen, float(s.penWidth));
        switch (s.paint) {
        case PreviewPaint::Fill:
            if (brush) gp::GdipFillPolygon(g, brush, pts, n, Gdiplus::FillModeAlternate);
            break;
        case PreviewPaint::Outline:
            if (pen) gp::GdipDrawPolygon(g, pen, pts, n);
            break;
        case PreviewPaint::Polyline:
            if (pen) gp::GdipDrawLines(g, pen, pts, n);
            break;
        }
    }
    if (brush) gp::GdipDeleteBrush(brush);
    if (pen) gp::GdipDeletePen(pen);
    gp::GdipDeleteGraphics(g);
}

bool IsPointInDialogControl(HWND dialog, int control, int x, int y) {
    HWND item = GetDlgItem(dialog, control);
    if (!item) return false;
    RECT r = StyleControlRect(item);
    return x > r.left && x < r.right && y > r.top && y < r.bottom;
}

void InvalidateStyleControl(HWND dialog, int control) {
    HWND item = GetDlgItem(dialog, control);
    if (!item) return;
    RECT r = StyleControlRect(item);
    InflateRect(&r, 1, 1);  // the frame
    InvalidateViewArea(dialog, r.left, -r.bottom, r.right, -r.top);
}

void RedrawStyleControl(HWND dialog, int control) { InvalidateStyleControl(dialog, control); }

bool WriteHandwritingStylesFile() {
    wchar_t path[MAX_PATH];
    if (!BuildPagesPath(path, kStylesFileName)) return false;
    FILE* file = OpenDataFile(path, kFileModeWrite, true, 0);
    if (!file) return false;
    static const uint8_t kByteOrderMark[] = {0xFF, 0xFE};
    bool ok = WriteDataBytes(file, kByteOrderMark, sizeof kByteOrderMark) == nullptr;
    for (const std::wstring& line : ComposeStylesFileLines()) WriteDataTextLineUtf16(file, line.c_str());
    return CloseDataFile(file) == nullptr && ok;
}
