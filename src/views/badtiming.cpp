// badtiming.cpp: the Bad Timing Navigator (see badtiming.h).
#include "views/badtiming.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "pages/currentpages.h"
#include "render/drawingresources.h"
#include "resources/resourceids.h"
#include "score/score.h"
#include "score/streams.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/viewhooks.h"

// Runs the bar check again at each painting, lists the bars it reports and turns a click on a line
// into a jump to that bar. Painting fills the records and works out how many lines fit; a click is
// read against the lines of the last painting. The clicked line is kept as an index and mirrored
// in SelectedBadBar as staff and offset, which painting, clicking and clearing all bring up to
// date.
BadTimingNavigatorState BadTimingNavigator;

namespace {

const int kListBackground = 7;  // of DibColourTable: black
// The highlighted line's band: the find match's highlight colour, so that
// its black text stays readable.
const int kListHighlightBand = 15;
const COLORREF kWrongBarText = RGB(0xFF, 0x20, 0x20), kHighlightText = RGB(0, 0, 0);
const COLORREF kAllRightText = RGB(0x00, 0xA0, 0x00);
const int kListTextX = 4, kFirstBaseline = 14, kListTop = 2, kMinimumLines = 2;

COLORREF DibEntry(int index) {
    const RGBQUAD& q = DibColourTable[index];
    return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

void FillBand(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

std::wstring StaffName(int staff) {
    const std::wstring& name = GetStaffDisplayName(staff);
    if (!name.empty()) return name;
    wchar_t text[64];
    swprintf(text, 64, L"%ls %d", ResourceString(IDS_STAFF_NUMBERED).c_str(), staff);
    return text;
}

// Bars are stored counting from 0 and shown from 1, so bar 11 is listed as 12; the page number is
// shown as stored.
std::wstring EntryText(const BadTimingRecord& r) {
    return ResourceString(IDS_BAD_TIMING_PAGE) + std::to_wstring(r.page) +
           ResourceString(IDS_BAD_TIMING_BAR) + std::to_wstring(r.bar + 1) +
           ResourceString(IDS_BAD_TIMING_STAFF_SEP) + StaffName(r.staff);
}

void DrawLine(HDC dc, int line, const std::wstring& text, COLORREF colour) {
    SetTextColor(dc, colour);
    TextOutW(dc, kListTextX, kFirstBaseline + kBadTimingLineHeight * line, text.c_str(), int(text.size()));
}

void ListEntries(HDC dc, const RECT& client) {
    BadTimingNavigatorState& n = BadTimingNavigator;
    // When the bars do not fit, one line is given up for the remainder text. A client area 100
    // pixels high holds 6 lines: of 9 wrong bars 5 are listed and the sixth line tells of 4 more.
    const int lines = std::max(kMinimumLines, int(client.bottom - client.top) / kBadTimingLineHeight);
    n.shown = std::min(n.count, kMaxBadTimingRecords);
    if (n.shown > lines) n.shown = lines - 1;
    // The new check may have shortened the list; a highlight beyond it would pick a record that
    // has no line.
    if (n.highlight >= n.shown) n.highlight = -1;
    for (int i = 0; i < n.shown; i++) {
        const bool highlighted = i == n.highlight;
        if (highlighted) {
            RECT band = {client.left, kListTop + kBadTimingLineHeight * i, client.right,
                         kListTop + kBadTimingLineHeight * (i + 1)};
            FillBand(dc, band, ColourTable[kListHighlightBand]);
        }
        DrawLine(dc, i, EntryText(n.records[i]), highlighted ? kHighlightText : kWrongBarText);
    }
    if (n.shown < n.count) {
        wchar_t more[96];
        // The resource text serves as the format and has to take one int.
        swprintf(more, 96, ResourceString(IDS_BAD_TIMING_MORE).c_str(), n.count - n.shown);
        DrawLine(dc, n.shown, more, kWrongBarText);
    }
}

}  // namespace

void PaintBadTimingList(int, int) {
    HDC dc = CurrentDrawDC;
    if (!dc) return;
    RECT client = {0, 0, 0, 0};
    if (RhythmErrorWindow) GetClientRect(RhythmErrorWindow, &client);
    FillBand(dc, client, DibEntry(kListBackground));
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const UINT oldAlign = SetTextAlign(dc, TA_BASELINE | TA_LEFT);

    BadTimingNavigatorState& n = BadTimingNavigator;
    int bad = 0, records = 0;
    bool timeSeen = false;
    CheckBarTimings(false, &bad, &records, &timeSeen, -1, n.records, nullptr);
    n.count = records;
    if (n.count > 0) {
        ListEntries(dc, client);
    } else {
        n.shown = 0;
        n.highlight = -1;
        DrawLine(dc, 0, ResourceString(IDS_NO_BAD_TIMING), kAllRightText);
    }
    // Derived anew after the check, because the highlighted line may now stand for a different
    // bar.
    SelectedBadBar = n.highlight >= 0
                         ? SelectedBadBarRecord{n.records[n.highlight].staff, n.records[n.highlight].offset}
                         : SelectedBadBarRecord{};
    SetTextAlign(dc, oldAlign);
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldFont);
}

void BadTimingListClick(const PaneMouseEvent& event) {
    if (event.flags != kPaneEventAltClick) return;
    BadTimingNavigatorState& n = BadTimingNavigator;
    int line = (-event.y - kListTop) / kBadTimingLineHeight;
    if (-event.y - kListTop < 0 || line >= n.shown) line = -1;
    if (line >= 0) {
        const BadTimingRecord& r = n.records[line];
        if (r.page != ScorePages.currentPage) SetCurrentScorePage(false, r.page, true, false);
        const ViewHooks& h = GetViewHooks();
        if (h.showObjectOfToken) h.showObjectOfToken(r.staff, r.offset);
    }
    // A second press on the highlighted line still jumps to its bar, but there is no mark to
    // change and so no repaint.
    if (line == n.highlight) return;
    n.highlight = line;
    SelectedBadBar = line >= 0 ? SelectedBadBarRecord{n.records[line].staff, n.records[line].offset}
                               : SelectedBadBarRecord{};
    if (RhythmErrorWindow) InvalidateRect(RhythmErrorWindow, nullptr, TRUE);
    if (ScoreViewWindow) InvalidateRect(ScoreViewWindow, nullptr, FALSE);
}

bool IsHighlightedBadBar(int page, int bar) {
    const BadTimingNavigatorState& n = BadTimingNavigator;
    if (n.highlight < 0 || n.highlight >= n.shown) return false;
    return n.records[n.highlight].page == page && n.records[n.highlight].bar == bar;
}

// The records stay in place; with no lines shown and no highlight, neither a click nor
// IsHighlightedBadBar reaches them.
void ClearBadTimingList() {
    BadTimingNavigator.shown = 0;
    BadTimingNavigator.count = 0;
    BadTimingNavigator.highlight = -1;
    SelectedBadBar = {};
}
